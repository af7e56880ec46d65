#version 450
// The 3D view's triangles (entry fs_tri): a two-sided Lambert term with an
// ambient floor, the light fixed to the model.

layout(set = 0, binding = 0, std140) uniform Uniforms {
  mat4 view_proj;
  vec4 light_dir;
  vec4 px;
} u;

layout(location = 0) in vec4 v_color;
layout(location = 1) in vec3 v_normal;

layout(location = 0) out vec4 frag;

void main() {
  vec3 n = normalize(v_normal);
  vec3 l = normalize(u.light_dir.xyz);
  float diffuse = abs(dot(n, l));
  float shade = 0.45 + 0.55 * diffuse;
  frag = vec4(v_color.rgb * shade, v_color.a);
}
