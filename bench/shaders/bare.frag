#version 450
// One constant colour.

layout(location = 0) out vec4 frag;

void main() { frag = vec4(0.25, 0.45, 0.65, 1.0); }
