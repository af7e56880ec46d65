#version 450
// The 3D view's lines and wires (entry fs_line): the vertex colour.

layout(location = 0) in vec4 v_color;
layout(location = 1) in vec3 v_normal;

layout(location = 0) out vec4 frag;

void main() {
  frag = v_color;
}
