#version 450
// The least a frame of the view can do with its primitives: positions only,
// transformed; wires drawn as four instances one pixel apart as the view's.

layout(set = 0, binding = 0, std140) uniform Uniforms {
  mat4 view_proj;
  vec4 light_dir;
  vec4 px;
} u;

layout(location = 0) in vec3 pos;

void main() {
  vec4 p = u.view_proj * vec4(pos, 1.0);
  vec2 o = vec2(float(gl_InstanceIndex & 1), float(gl_InstanceIndex >> 1));
  gl_Position = vec4(p.xy + o * u.px.xy * p.w, p.z, p.w);
}
