/*
 * Builds the orbit camera's matrices and moves the camera. camera_frame turns yaw, pitch, distance
 * and target into an orthonormal frame and an eye position. The view matrix, the pick ray and the
 * pan all start from that frame, and the projection adds near and far planes that scale with the
 * distance. Orbit, zoom, presets and fit write straight into the camera's fields, and
 * viewport_keys gathers one frame's input from ImGui and the context's events.
 */
#include "app/viewport/camera.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include <imgui.h>

#include "app/shell/language.h"
#include "framework/theme.h"

namespace corvane {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kOrbitRadPerPoint = 0.008;

// A zero vector is returned unchanged instead of being divided by zero.
Vec3 normalised(const Vec3& v) {
  const double n = norm(v);
  return n > 0 ? (1.0 / n) * v : v;
}

Mat4 projection(const OrbitCamera& camera, double aspect, bool gl_depth) {
  const double f = 1.0 / std::tan(camera.fov_y / 2);
  const double near = camera_near(camera);
  const double far = camera_far(camera);
  Mat4 p{};
  p[4 * 0 + 0] = f / aspect;
  p[4 * 1 + 1] = f;
  if (gl_depth) {
    // Maps eye depth −near to −1 and −far to +1; the other branch maps the same depths to 0 and 1.
    p[4 * 2 + 2] = (far + near) / (near - far);
    p[4 * 3 + 2] = 2 * far * near / (near - far);
  } else {
    p[4 * 2 + 2] = far / (near - far);
    p[4 * 3 + 2] = near * far / (near - far);
  }
  p[4 * 2 + 3] = -1;
  return p;
}

}  // namespace

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 c{};
  for (int col = 0; col < 4; ++col) {
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[4 * k + row] * b[4 * col + k];
      c[4 * col + row] = s;
    }
  }
  return c;
}

CameraFrame camera_frame(const OrbitCamera& camera) {
  const double cy = std::cos(camera.yaw), sy = std::sin(camera.yaw);
  const double cp = std::cos(camera.pitch), sp = std::sin(camera.pitch);
  CameraFrame f;
  f.z = normalised(Vec3{cp * cy, cp * sy, sp});
  // u is the derivative of z with respect to pitch, so it stays perpendicular to z and flips past
  // the pole instead of degenerating when the view looks straight down, where a fixed +Z up would
  // be parallel to z.
  f.u = Vec3{-sp * cy, -sp * sy, cp};
  f.x = normalised(cross(f.u, f.z));
  f.y = cross(f.z, f.x);
  f.eye = camera.target + camera.distance * f.z;
  return f;
}

Mat4 camera_view(const OrbitCamera& camera) {
  const CameraFrame f = camera_frame(camera);
  Mat4 v{};
  const Vec3* rows[3] = {&f.x, &f.y, &f.z};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) v[4 * c + r] = (*rows[r])[c];
    v[4 * 3 + r] = -dot(*rows[r], f.eye);
  }
  v[15] = 1;
  return v;
}

// Near grows with distance but never drops below 0.1 mm: at distance 5000 it is 5 mm and far is
// 500 000 mm; at 50 it would be 0.05, so 0.1 is used.
double camera_near(const OrbitCamera& camera) { return std::max(0.001 * camera.distance, 0.1); }
double camera_far(const OrbitCamera& camera) { return 100 * camera.distance; }

Mat4 camera_projection_gl(const OrbitCamera& camera, double aspect) { return projection(camera, aspect, true); }
Mat4 camera_projection(const OrbitCamera& camera, double aspect) { return projection(camera, aspect, false); }

Mat4 camera_view_projection_gl(const OrbitCamera& camera, double aspect) {
  return mat4_mul(camera_projection_gl(camera, aspect), camera_view(camera));
}

Mat4 camera_view_projection(const OrbitCamera& camera, double aspect) {
  return mat4_mul(camera_projection(camera, aspect), camera_view(camera));
}

PickRay camera_pick_ray(const OrbitCamera& camera, double ndc_x, double ndc_y, double aspect) {
  const CameraFrame f = camera_frame(camera);
  const double t = std::tan(camera.fov_y / 2);
  // Aims at a point on the plane one unit in front of the eye: −z points forward, x is scaled by
  // tan(fov/2)·aspect and u by tan(fov/2), so ndc (1, 1) hits the top right corner.
  const Vec3 d = (ndc_x * t * aspect) * f.x - f.z + (ndc_y * t) * f.u;
  return PickRay{f.eye, normalised(d)};
}

void camera_pan(OrbitCamera& camera, double dx, double dy, double height) {
  const CameraFrame f = camera_frame(camera);
  // s is millimetres per point at the target's depth: the visible height 2·distance·tan(fov/2)
  // divided by the view height, with heights below 1 taken as 1. For example, distance 5000, fov
  // π/4 and height 800 give about 5.18 mm per point.
  const double s = 2 * camera.distance * std::tan(camera.fov_y / 2) / std::max(height, 1.0);
  camera.target = camera.target - (dx * s) * f.x + (dy * s) * f.u;
}

double wrap_angle(double v) {
  // For example, 3.5 becomes about −2.78. fmod keeps the sign of its argument, hence the
  // correction for negative results, and the last test sends −π to π.
  double w = std::fmod(v + kPi, 2 * kPi);
  if (w < 0) w += 2 * kPi;
  w -= kPi;
  if (w <= -kPi) w += 2 * kPi;
  return w;
}

void camera_orbit(OrbitCamera& camera, double dx, double dy) {
  if (std::cos(camera.pitch) < 0) {
    camera.yaw += kOrbitRadPerPoint * dx;  // upside down: the drag turns the other way
  } else {
    camera.yaw -= kOrbitRadPerPoint * dx;
  }
  camera.pitch += kOrbitRadPerPoint * dy;
  camera.yaw = wrap_angle(camera.yaw);
  camera.pitch = wrap_angle(camera.pitch);
}

void camera_zoom(OrbitCamera& camera, double scroll) {
  if (scroll == 0) return;
  // A scroll of 50 points (one wheel step) multiplies the distance by 0.9, so 5000 becomes 4500; a
  // scroll of −50 gives about 5556.
  camera.distance = std::fmin(std::fmax(std::pow(0.9, scroll / 50) * camera.distance, 1.0), 10'000'000.0);
}

std::string_view view_preset_label(ViewPreset preset) {
  switch (preset) {
    case ViewPreset::Isometric: return tr("Isométrique", "Isometric");
    case ViewPreset::Front: return tr("Face (−Y)", "Front (−Y)");
    case ViewPreset::Right: return tr("Droite (+X)", "Right (+X)");
    case ViewPreset::Top: return tr("Dessus (+Z)", "Top (+Z)");
  }
  return "";
}

void camera_preset(OrbitCamera& camera, ViewPreset preset) {
  switch (preset) {
    case ViewPreset::Isometric: camera.yaw = -0.6; camera.pitch = 0.5; break;
    case ViewPreset::Front: camera.yaw = -kPi / 2; camera.pitch = 0; break;
    case ViewPreset::Right: camera.yaw = 0; camera.pitch = 0; break;
    case ViewPreset::Top: camera.yaw = -kPi / 2; camera.pitch = kPi / 2; break;
  }
}

void camera_fit(OrbitCamera& camera, const std::optional<Bounds>& bounds) {
  if (!bounds) return;
  camera.target = 0.5 * (bounds->min + bounds->max);
  const double half_diagonal = 0.5 * norm(bounds->max - bounds->min);
  // A box of zero size only recentres the camera. Otherwise the sphere around the half diagonal
  // fills the field of view with a 20 % margin; for example, half diagonal 1000 and fov π/4 give
  // about 3136 mm.
  if (half_diagonal > 1e-9) camera.distance = 1.2 * half_diagonal / std::sin(camera.fov_y / 2);
}

void camera_fit(OrbitCamera& camera, const Model& model) { camera_fit(camera, model_bounds(model)); }

ViewportInput viewport_keys(const ui::Context& ctx) {
  ViewportInput in;
  // Outside an ImGui frame only the key presses are read; scroll, buttons and modifiers keep their
  // defaults.
  if (ImGui::GetCurrentContext()) {
    const ImGuiIO& io = ImGui::GetIO();
    in.scroll_delta = io.MouseWheel * kScrollPointsPerLine;
    in.secondary_down = io.MouseDown[ImGuiMouseButton_Right];
    in.middle_down = io.MouseDown[ImGuiMouseButton_Middle];
    in.shift = io.KeyShift;
    in.alt = io.KeyAlt;
  }
  for (const ui::InputEvent& event : ctx.events()) {
    const auto* key = std::get_if<ui::KeyEvent>(&event);
    if (!key || !key->pressed) continue;
    if (key->key == ui::Key::Escape) in.escape_pressed = true;
    if (key->key == ui::Key::Delete) in.delete_pressed = true;
    if (key->key == ui::Key::H) in.h_pressed = true;
  }
  return in;
}

std::array<AxisLabel, 3> axis_labels() {
  return {AxisLabel{"X", 0, ui::color(ui::role::danger)}, AxisLabel{"Y", 1, ui::color(ui::role::success)},
          AxisLabel{"Z", 2, ui::color(ui::role::axis_z)}};
}

}  // namespace corvane
