#version 450
// The 3D view's vertex stage of animations (entry vs_motion), the same
// maths as the WGSL module: every vertex moved by the frame's factor times
// its motion, then as vs_main.

layout(set = 0, binding = 0, std140) uniform Uniforms {
  mat4 view_proj;
  vec4 light_dir;
  vec4 px;
} u;

layout(set = 1, binding = 0, std140) uniform Motion {
  vec4 factor;
} m;

layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 color;
layout(location = 3) in vec3 motion_pos;
layout(location = 4) in vec3 motion_normal;

layout(location = 0) out vec4 v_color;
layout(location = 1) out vec3 v_normal;

void main() {
  vec4 p = u.view_proj * vec4(pos + m.factor.x * motion_pos, 1.0);
  // Instance 1 moves one pixel right, 2 one pixel up, 3 both.
  vec2 o = vec2(float(gl_InstanceIndex & 1), float(gl_InstanceIndex >> 1));
  gl_Position = vec4(p.xy + o * u.px.xy * p.w, p.z, p.w);
  v_color = color;
  v_normal = normal + m.factor.x * motion_normal;
}
