/*
 * Tests the orbit camera: where its eye and axes sit, its two projection matrices (one with
 * OpenGL's −1..1 depth range, one with 0..1 depth), the pick ray that inverts them, and how orbit,
 * zoom, pan, presets and fit change yaw, pitch, distance and target. The viewport's per-frame key
 * flags and the axis labels' palette colours are checked too. Expected values are either
 * hand-worked numbers or round trips between functions.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "app/shell/language.h"
#include "app/viewport/camera.h"
#include "framework/theme.h"

namespace corvane {
namespace {

constexpr double kPi = std::numbers::pi;

// M · (p, 1).
std::array<double, 4> apply(const Mat4& m, const Vec3& p) {
  // Homogeneous clip coordinates with no divide by w, so callers can compare w or divide
  // themselves.
  std::array<double, 4> out{};
  for (int r = 0; r < 4; ++r) {
    out[r] = mat4_at(m, r, 0) * p[0] + mat4_at(m, r, 1) * p[1] + mat4_at(m, r, 2) * p[2] + mat4_at(m, r, 3);
  }
  return out;
}

// Target off the origin and non-zero yaw and pitch, so a sign or axis mix-up cannot hide behind
// the symmetric default.
OrbitCamera some_camera() {
  OrbitCamera c;
  c.target = {120, -40, 300};
  c.yaw = 2.3;
  c.pitch = -0.4;
  c.distance = 2500;
  return c;
}

// With yaw and pitch zero the eye sits on +X at the default distance of 5000 from a target at the
// origin.
TEST(OrbitCamera, ZeroAnglesLookAlongMinusXWithZUp) {
  OrbitCamera c;
  c.yaw = c.pitch = 0;
  const CameraFrame f = camera_frame(c);
  EXPECT_NEAR(f.eye[0], 5000, 1e-9);
  EXPECT_NEAR(f.eye[1], 0, 1e-9);
  EXPECT_NEAR(f.eye[2], 0, 1e-9);
  const Mat4 v = camera_view(c);
  // The target straight ahead on −z; +Z upwards on the screen, +Y to the right.
  const auto target = apply(v, {0, 0, 0});
  EXPECT_NEAR(target[0], 0, 1e-9);
  EXPECT_NEAR(target[1], 0, 1e-9);
  EXPECT_NEAR(target[2], -5000, 1e-9);
  const auto up = apply(v, {0, 0, 100});
  EXPECT_NEAR(up[0], 0, 1e-9);
  EXPECT_NEAR(up[1], 100, 1e-9);
  const auto right = apply(v, {0, 100, 0});
  EXPECT_NEAR(right[0], 100, 1e-9);
  EXPECT_NEAR(right[1], 0, 1e-9);
  EXPECT_NEAR(apply(v, {-100, 0, 0})[2], -5100, 1e-9);  // −X is farther away
}

TEST(OrbitCamera, ProjectionEntriesWorkedByHand) {
  // fov π/4 gives 1/tan(π/8) = 2.414214 on (1,1), and 2.414214 / 1.5 = 1.609476 on (0,0); near 5
  // and far 500000 give the depth rows below.
  OrbitCamera c;  // distance 5000, fov π/4: near 5, far 500000
  const Mat4 gl = camera_projection_gl(c, 1.5);
  const Mat4 gpu = camera_projection(c, 1.5);
  // Both matrices share the x, y and w rows; only the depth row differs.
  for (const Mat4* p : {&gl, &gpu}) {
    EXPECT_NEAR(mat4_at(*p, 0, 0), 1.609476, 1e-6);
    EXPECT_NEAR(mat4_at(*p, 1, 1), 2.414214, 1e-6);
    EXPECT_EQ(mat4_at(*p, 3, 2), -1);
    EXPECT_EQ(mat4_at(*p, 3, 3), 0);
  }
  // OpenGL depth: −(f+n)/(f−n) = −500005/499995 and −2fn/(f−n) = −5000000/499995.
  EXPECT_NEAR(mat4_at(gl, 2, 2), -1.000020, 1e-6);
  EXPECT_NEAR(mat4_at(gl, 2, 3), -10.000100, 1e-6);
  // 0..1 depth: −f/(f−n) = −500000/499995 and −fn/(f−n) = −2500000/499995.
  EXPECT_NEAR(mat4_at(gpu, 2, 2), -1.000010, 1e-6);
  EXPECT_NEAR(mat4_at(gpu, 2, 3), -5.000050, 1e-6);
}

TEST(OrbitCamera, NearPlane) {
  struct Row {
    double distance, near;
  };
  // The rows show near = distance / 1000 with a floor of 0.1 (1000 gives 1, 100 stays 0.1), while
  // far is always 100 × distance.
  for (const Row r : {Row{1, 0.1}, Row{50, 0.1}, Row{100, 0.1}, Row{1000, 1.0}, Row{5000, 5.0}}) {
    OrbitCamera c;
    c.distance = r.distance;
    EXPECT_NEAR(camera_near(c), r.near, 1e-12) << r.distance;
    EXPECT_EQ(camera_far(c), 100 * r.distance);
  }
}

TEST(OrbitCamera, BothProjectionsGiveTheSameClipXAndY) {
  const OrbitCamera c = some_camera();
  const Mat4 gl = camera_view_projection_gl(c, 1.6);
  const Mat4 gpu = camera_view_projection(c, 1.6);
  for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{500, 200, -30}, Vec3{-1e4, 3e3, 7}}) {
    const auto a = apply(gl, p);
    const auto b = apply(gpu, p);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[1], b[1]);
    EXPECT_EQ(a[3], b[3]);
    // Depth is the only clip coordinate the two depth conventions change.
    EXPECT_NE(a[2], b[2]);
  }
}

TEST(OrbitCamera, RayThroughTheCentreLooksAtTheTarget) {
  const OrbitCamera c = some_camera();
  const CameraFrame f = camera_frame(c);
  const PickRay ray = camera_pick_ray(c, 0, 0, 1.6);
  EXPECT_EQ(ray.origin, f.eye);
  // The camera looks down its own −z axis, so the centre ray is the frame's z negated.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ray.direction[i], -f.z[i], 1e-15);
}

TEST(OrbitCamera, AProjectedPointLiesOnItsPickRay) {
  const double aspect = 1.6;
  for (const OrbitCamera& c : {some_camera(), OrbitCamera{}}) {
    const Mat4 vp = camera_view_projection(c, aspect);
    for (const Vec3& p : {Vec3{123, -45, 67}, Vec3{900, 800, -50}, Vec3{-300, 10, 420}}) {
      const auto clip = apply(vp, p);
      // Clip x and y divided by w are the normalised device coordinates the pick ray takes.
      const PickRay ray = camera_pick_ray(c, clip[0] / clip[3], clip[1] / clip[3], aspect);
      const Vec3 w = p - ray.origin;
      const double along = dot(w, ray.direction);
      EXPECT_GT(along, 0);
      // The point must sit in front of the eye, off the unit ray by no more than rounding relative
      // to its distance.
      EXPECT_LT(norm(w - along * ray.direction), 1e-9 * norm(w));
      EXPECT_NEAR(norm(ray.direction), 1.0, 1e-15);
    }
  }
}

TEST(OrbitCamera, OrbitPastThePoleReversesTheHorizontalDrag) {
  OrbitCamera c;
  c.yaw = 0.2;
  c.pitch = 1.5;
  // One point of horizontal drag turns yaw by 0.008 radians: 0.2 − 0.08 = 0.12.
  camera_orbit(c, 10, 0);  // upright: yaw − 0.008 · 10
  EXPECT_NEAR(c.yaw, 0.12, 1e-12);
  // 1.5 + 0.008 × 20 = 1.66, past π/2 ≈ 1.571, so the camera is now upside down.
  camera_orbit(c, 0, 20);  // over the top: pitch 1.66 > π/2
  EXPECT_NEAR(c.pitch, 1.66, 1e-12);
  camera_orbit(c, 10, 0);  // upside down: yaw + 0.008 · 10
  EXPECT_NEAR(c.yaw, 0.2, 1e-12);
}

TEST(OrbitCamera, AnglesWrapIntoMinusPiToPi) {
  struct Row {
    double in, out;
  };
  // wrap_angle maps into (−π, π]: −π becomes π, −1.5π becomes 0.5π, and 7 becomes 7 − 2π ≈ 0.717.
  const Row rows[] = {{-kPi, kPi}, {kPi, kPi}, {3 * kPi, kPi}, {-1.5 * kPi, 0.5 * kPi}, {0, 0}, {7, 7 - 2 * kPi}};
  for (const Row& r : rows) EXPECT_NEAR(wrap_angle(r.in), r.out, 1e-12) << r.in;
  EXPECT_EQ(wrap_angle(-kPi), kPi);  // exactly: −π becomes π

  OrbitCamera c;
  c.yaw = 3.1;
  c.pitch = 0.2;
  // 3.1 + 0.08 = 3.18 passes π and wraps to about −3.10; pitch wraps the same way instead of being
  // clamped.
  camera_orbit(c, -10, 0);  // yaw 3.18 comes back on the other side
  EXPECT_NEAR(c.yaw, 3.18 - 2 * kPi, 1e-12);
  c.pitch = -3.1;
  camera_orbit(c, 0, -10);
  EXPECT_NEAR(c.pitch, -3.18 + 2 * kPi, 1e-12);
}

TEST(OrbitCamera, ZoomStaysWithinItsRangeButTheFitDoesNot) {
  struct Row {
    double distance, scroll, after;
  };
  // Each 50 points of scroll scales the distance by 0.9, clamped to 1..1e7; 9e6 with −100 gives
  // 9e6 / 0.81 ≈ 1.11e7, clamped to 1e7.
  const Row rows[] = {
      {1, 100, 1},             // closer than 1 mm: stays 1
      {9e6, -100, 1e7},        // beyond 10 000 000: stays there
      {1000, 50, 900},         // one step of 50 points: × 0.9
      {1000, -50, 1000 / 0.9},
      {2e7, 0, 2e7},           // no scroll: nothing, even outside the range
  };
  for (const Row& r : rows) {
    OrbitCamera c;
    c.distance = r.distance;
    camera_zoom(c, r.scroll);
    EXPECT_NEAR(c.distance, r.after, 1e-9 * r.after) << r.distance << " " << r.scroll;
  }
  OrbitCamera c;
  // A half diagonal of 1e7 fits at 1.2e7 / sin(π/8), above the zoom limit; the next zoom pulls it
  // back to 1e7.
  camera_fit(c, Bounds{{0, 0, 0}, {2e7, 0, 0}});
  EXPECT_NEAR(c.distance, 1.2e7 / std::sin(kPi / 8), 1e-3);  // not clamped
  camera_zoom(c, 10);
  EXPECT_EQ(c.distance, 1e7);
}

TEST(OrbitCamera, PanFollowsThePointer) {
  OrbitCamera c;
  c.yaw = c.pitch = 0;  // x = +Y, u = +Z
  c.distance = 1000;
  // View height in millimetres at the target, 2 · distance · tan(fov/2), spread over the view's
  // height in points.
  const double s = 2 * 1000 * std::tan(kPi / 8);  // mm per point in a view 1 point high
  camera_pan(c, 1, 0, 0.5);                        // less than 1 point high: counts as 1
  EXPECT_NEAR(c.target[1], -s, 1e-9);
  // 4 points down in an 800-point view moves the target up Z by 4s/800; X, the view axis, is
  // untouched.
  camera_pan(c, 0, 4, 800);
  EXPECT_NEAR(c.target[2], 4 * s / 800, 1e-9);
  EXPECT_NEAR(c.target[0], 0, 1e-9);
}

TEST(OrbitCamera, Presets) {
  struct Row {
    ViewPreset preset;
    double yaw, pitch;
    const char* fr;
    const char* en;
  };
  const Row rows[] = {
      {ViewPreset::Isometric, -0.6, 0.5, "Isométrique", "Isometric"},
      {ViewPreset::Front, -kPi / 2, 0, "Face (−Y)", "Front (−Y)"},
      {ViewPreset::Right, 0, 0, "Droite (+X)", "Right (+X)"},
      {ViewPreset::Top, -kPi / 2, kPi / 2, "Dessus (+Z)", "Top (+Z)"},
  };
  // Labels are read in each language, so the current one is put back at the end.
  const std::uint8_t language = ui_language();
  for (const Row& r : rows) {
    OrbitCamera c = some_camera();
    camera_preset(c, r.preset);
    EXPECT_EQ(c.yaw, r.yaw);
    EXPECT_EQ(c.pitch, r.pitch);
    // A preset changes only yaw and pitch; target and distance stay as they were.
    EXPECT_EQ(c.target, some_camera().target);
    EXPECT_EQ(c.distance, some_camera().distance);
    set_ui_language(0);
    EXPECT_EQ(view_preset_label(r.preset), r.fr);
    set_ui_language(1);
    EXPECT_EQ(view_preset_label(r.preset), r.en);
  }
  set_ui_language(language);
}

TEST(OrbitCamera, FitOnBounds) {
  OrbitCamera c;
  // No bounds leaves the camera exactly at its default.
  camera_fit(c, std::nullopt);
  EXPECT_EQ(c, OrbitCamera{});
  camera_fit(c, Bounds{{10, 20, 30}, {10, 20, 30}});  // one joint: only the target moves
  EXPECT_EQ(c.target, (Vec3{10, 20, 30}));
  EXPECT_EQ(c.distance, 5000);
  // Corners 300 × 400 give a 500 diagonal, so the half diagonal is 250 and the distance is 1.2 ×
  // 250 / sin(π/8) ≈ 783.9; the fit also sets the isometric angles −0.6 and 0.5.
  camera_fit(c, Bounds{{0, 0, 0}, {300, 400, 0}});  // half diagonal 250
  EXPECT_EQ(c.target, (Vec3{150, 200, 0}));
  EXPECT_NEAR(c.distance, 1.2 * 250 / std::sin(kPi / 8), 1e-9);
  EXPECT_EQ(c.yaw, -0.6);
  EXPECT_EQ(c.pitch, 0.5);

  // Fitting a model must match fitting the bounds of its joints.
  Model m;
  m.nodes[1] = Node{{0, 0, 0}};
  m.nodes[2] = Node{{300, 400, 0}};
  OrbitCamera by_model;
  camera_fit(by_model, m);
  EXPECT_EQ(by_model, c);
}

TEST(ViewportInput, KeyPressesOfTheFrame) {
  auto press = [](ui::Key k, bool pressed = true) {
    ui::KeyEvent e;
    e.key = k;
    e.pressed = pressed;
    return ui::InputEvent(e);
  };
  struct Row {
    const char* what;
    std::vector<ui::InputEvent> events;
    ViewportInput expected;
  };
  // Each flag says only that the key was pressed at least once in the frame; releases and keys
  // other than H, Escape and Delete set nothing.
  const Row rows[] = {
      {"nothing", {}, {}},
      {"H twice (repeat)", {press(ui::Key::H), press(ui::Key::H)}, {.h_pressed = true}},
      {"Escape and Delete", {press(ui::Key::Escape), press(ui::Key::Delete)},
       {.escape_pressed = true, .delete_pressed = true}},
      {"a release is no press", {press(ui::Key::Delete, false)}, {}},
      {"other keys", {press(ui::Key::A), press(ui::Key::Enter)}, {}},
  };
  for (const Row& r : rows) {
    ui::Context ctx;
    ctx.begin_frame(0.0, ui::Rect{{0, 0}, {800, 600}}, 1.0f, r.events);
    EXPECT_EQ(viewport_keys(ctx), r.expected) << r.what;
  }
}

TEST(AxisLabels, ReadTheCurrentPaletteAtEachCall) {
  const std::uint8_t old = ui::current_palette();
  for (const std::uint8_t palette : {std::uint8_t{0}, std::uint8_t{1}}) {
    ui::set_current_palette(palette);
    const auto labels = axis_labels();
    EXPECT_EQ(labels[0].label, "X");
    EXPECT_EQ(labels[1].label, "Y");
    EXPECT_EQ(labels[2].label, "Z");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(labels[i].axis, i);
    // Colours come from the palette current at the call, by fixed index.
    EXPECT_EQ(labels[0].color, ui::PALETTES[palette].colors[29]);
    EXPECT_EQ(labels[1].color, ui::PALETTES[palette].colors[33]);
    EXPECT_EQ(labels[2].color, ui::PALETTES[palette].colors[25]);
  }
  // The two palettes differ here, so a colour kept from an earlier palette would fail the loop
  // above.
  EXPECT_NE(ui::PALETTES[0].colors[29], ui::PALETTES[1].colors[29]);
  ui::set_current_palette(old);
}

}  // namespace
}  // namespace corvane
