#version 450
// Interface triangles: vertex colour times the texture.

layout(set = 0, binding = 0) uniform sampler2D tex;

layout(location = 0) in vec2 v_uv;
layout(location = 1) in vec4 v_color;

layout(location = 0) out vec4 frag;

void main() {
  frag = v_color * texture(tex, v_uv);
}
