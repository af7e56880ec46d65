#pragma once
// The orbit camera of the 3D view: target, yaw, pitch, distance and vertical
// field of view; its view and projection matrices for both renderers, the
// pick ray through a point of the view, orbit, pan, zoom, the fixed
// orientations of the View menu and the fit on a box. Also the input sample
// the viewport reads each frame and the table of axis labels.
//
// Matrices are 4 × 4 of f64 stored column by column and act on column
// vectors (clip = P · V · position); they become f32 only in a renderer.

#include <array>
#include <numbers>
#include <optional>
#include <string_view>

#include "core/model.h"
#include "framework/context.h"

namespace corvane {

struct OrbitCamera {
  Vec3 target{0, 0, 0};
  double yaw = -0.6;      // radians, about +Z from +X towards +Y
  double pitch = 0.5;     // radians, above the horizontal plane; not clamped
  double distance = 5000; // mm
  double fov_y = std::numbers::pi / 4;
  bool operator==(const OrbitCamera&) const = default;
};

// Column-major: element (row r, column c) is m[4 * c + r].
using Mat4 = std::array<double, 16>;
inline double mat4_at(const Mat4& m, int row, int column) { return m[4 * column + row]; }

// a · b.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

// The camera's frame: `z` from the target towards the eye, `u` the up
// direction following the pitch, `x` to the right (= (−sin yaw, cos yaw, 0)),
// `y` = z × x, and the eye.
struct CameraFrame {
  Vec3 z{}, u{}, x{}, y{}, eye{};
};
CameraFrame camera_frame(const OrbitCamera& camera);

// Look-at from the eye towards the target with up `u`.
Mat4 camera_view(const OrbitCamera& camera);
// Perspective along −z, f = 1/tan(fov_y/2), near = max(0.001 · distance,
// 0.1) mm, far = 100 · distance: clip depth −1..1 (OpenGL) or 0..1 (GPU layer).
Mat4 camera_projection_gl(const OrbitCamera& camera, double aspect);
Mat4 camera_projection(const OrbitCamera& camera, double aspect);
double camera_near(const OrbitCamera& camera);
double camera_far(const OrbitCamera& camera);

// P_gl · V for the OpenGL renderer.
Mat4 camera_view_projection_gl(const OrbitCamera& camera, double aspect);
// P_gpu · V for the GPU-layer renderer; also used to project overlay points
// (both forms give the same clip x and y).
Mat4 camera_view_projection(const OrbitCamera& camera, double aspect);

struct PickRay {
  Vec3 origin{};     // the eye
  Vec3 direction{};  // unit length
  bool operator==(const PickRay&) const = default;
};

// The ray through normalised viewport coordinates (x right, y up, −1..1).
PickRay camera_pick_ray(const OrbitCamera& camera, double ndc_x, double ndc_y, double aspect);

// Moves the target by a drag of (dx, dy) points (screen y down) in a view
// `height` points high, so that the model follows the pointer.
void camera_pan(OrbitCamera& camera, double dx, double dy, double height);
// Turns the camera by a drag of (dx, dy) points, 0.008 rad per point; both
// angles stay in (−π, π]. Past the pole a horizontal drag turns the other way.
void camera_orbit(OrbitCamera& camera, double dx, double dy);
// A positive scroll (points) brings the eye closer: distance × 0.9^(scroll/50),
// kept within 1 … 10 000 000 mm.
void camera_zoom(OrbitCamera& camera, double scroll);

// An angle wrapped to (−π, π].
double wrap_angle(double v);

enum class ViewPreset { Isometric, Front, Right, Top };
// Label in the View menu, in the interface language.
std::string_view view_preset_label(ViewPreset preset);
// Sets yaw and pitch of the preset; target and distance stay.
void camera_preset(OrbitCamera& camera, ViewPreset preset);

// Frames the box: target at its centre, distance 1.2 × half diagonal /
// sin(fov_y / 2) when the half diagonal exceeds 1e-9 mm (not clamped to the
// zoom range). Nothing without a box.
void camera_fit(OrbitCamera& camera, const std::optional<Bounds>& bounds);
// The same on the bounding box of the model's joints.
void camera_fit(OrbitCamera& camera, const Model& model);

// The input sample of one frame.
struct ViewportInput {
  float scroll_delta = 0;  // points, positive away from the user
  bool middle_down = false;
  bool secondary_down = false;
  bool shift = false;
  bool alt = false;
  bool escape_pressed = false;  // a press of the key arrived this frame (repeats count)
  bool delete_pressed = false;
  bool h_pressed = false;
  bool operator==(const ViewportInput&) const = default;
};

// Points of scroll per wheel step.
inline constexpr float kScrollPointsPerLine = 50.0f;

// The frame's sample: key presses from the frame's events, pointer buttons,
// modifiers and scroll from the toolkit's input state (none outside a frame).
ViewportInput viewport_keys(const ui::Context& ctx);

struct AxisLabel {
  std::string_view label;
  int axis = 0;
  ui::Color32 color;
};
// X, Y, Z with the current palette's colours of roles 29, 33 and 25, read at each call.
std::array<AxisLabel, 3> axis_labels();

}  // namespace corvane
