// The 3D view: lit triangles, one-pixel lines and thick wires drawn as four
// instances one pixel apart.

struct Uniforms {
  view_proj: mat4x4<f32>,
  light_dir: vec4<f32>,
  px: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;

struct VsIn {
  @location(0) pos: vec3<f32>,
  @location(1) normal: vec3<f32>,
  @location(2) color: vec4<f32>,
};

struct VsOut {
  @builtin(position) pos: vec4<f32>,
  @location(0) color: vec4<f32>,
  @location(1) normal: vec3<f32>,
};

@vertex
fn vs_main(v: VsIn, @builtin(instance_index) instance_index: u32) -> VsOut {
  let p = u.view_proj * vec4<f32>(v.pos, 1.0);
  // Instance 1 moves one pixel right, 2 one pixel up, 3 both.
  let o = vec2<f32>(f32(instance_index & 1u), f32(instance_index >> 1u));
  var out: VsOut;
  out.pos = vec4<f32>(p.xy + o * u.px.xy * p.w, p.z, p.w);
  out.color = v.color;
  out.normal = v.normal;
  return out;
}

// Animations: the frame's factor (in x) and, per vertex, how far its
// position and normal move at factor 1. A frame draws vertex + factor × motion.
struct Motion {
  factor: vec4<f32>,
};

@group(1) @binding(0) var<uniform> m: Motion;

struct MotionIn {
  @location(0) pos: vec3<f32>,
  @location(1) normal: vec3<f32>,
  @location(2) color: vec4<f32>,
  @location(3) motion_pos: vec3<f32>,
  @location(4) motion_normal: vec3<f32>,
};

@vertex
fn vs_motion(v: MotionIn, @builtin(instance_index) instance_index: u32) -> VsOut {
  let p = u.view_proj * vec4<f32>(v.pos + m.factor.x * v.motion_pos, 1.0);
  let o = vec2<f32>(f32(instance_index & 1u), f32(instance_index >> 1u));
  var out: VsOut;
  out.pos = vec4<f32>(p.xy + o * u.px.xy * p.w, p.z, p.w);
  out.color = v.color;
  out.normal = v.normal + m.factor.x * v.motion_normal;
  return out;
}

// Two-sided Lambert term with an ambient floor, the light fixed to the model.
@fragment
fn fs_tri(v: VsOut) -> @location(0) vec4<f32> {
  let n = normalize(v.normal);
  let l = normalize(u.light_dir.xyz);
  let diffuse = abs(dot(n, l));
  let shade = 0.45 + 0.55 * diffuse;
  return vec4<f32>(v.color.rgb * shade, v.color.a);
}

@fragment
fn fs_line(v: VsOut) -> @location(0) vec4<f32> {
  return v.color;
}
