#include "app/viewport/viewport.h"
#include "framework/theme.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include <gtest/gtest.h>

#include "app/harness.h"
#include "app/platform/memory_retry.h"
#include "app/platform/paths.h"
#include "app/state.h"
#include "app/test_env.h"
#include "app/viewport/scene_fixture.h"
#include "core/project/project.h"
#include "framework/panels.h"

namespace corvane {
namespace {

// Two segments in a row, meshed, with a current static result of case 50
// (the tip joint moves down) and a current modal result of two modes.
void prepare(CorvaneApp& app) {
  app.model = test::segment_row(2);
  app.model.cases[50] = LoadCase{"C"};
  raise_model_epoch(app);
  EXPECT_TRUE(make_mesh_current(app).ok());
  const Mesh& mesh = app.mesh->value;
  StaticResults results;
  CaseResult r = test::uniform_result(mesh);
  r.displacements[2] = {0, 0, -4, 0, 0, 0};
  r.max_displacement = 4;
  results.cases[50] = r;
  app.static_results = Stamped<StaticResults>{results, current_stamp(app)};
  ModalResults modal;
  modal.frequencies = {10, 20};
  modal.shapes.assign(2, std::vector<std::array<double, 6>>(mesh.nodes.size(), {0, 0, 1, 0, 0, 0}));
  modal.stamp = current_stamp(app);
  app.modal_results = modal;
  app.view.active_case = 50;
}

u64 step(CorvaneApp& app, double time = 1.0) {
  prepare_viewport_scene(app, time);
  return app.scene_generation;
}

class ViewportScene : public ::testing::Test {
 protected:
  void SetUp() override { prepare(app); }
  u64 step(double time = 1.0) { return corvane::step(app, time); }
  CorvaneApp app;
};

TEST_F(ViewportScene, SceneIsRebuiltOnlyWhenItsKeyChanges) {
  struct Row {
    const char* what;
    std::function<void(CorvaneApp&)> change;
    u64 rebuilds;
  };
  const Row rows[] = {
      {"nothing", [](CorvaneApp&) {}, 0},
      {"joint numbers", [](CorvaneApp& a) { a.view.node_numbers = true; }, 0},
      {"continuous tube", [](CorvaneApp& a) { a.view.continuous_tube = true; }, 0},
      {"left tab and library", [](CorvaneApp& a) { a.view.left_tab = LeftTab::Cases; a.view.library_shows_materials = true; }, 0},
      {"animation period while still", [](CorvaneApp& a) { a.view.animation_period = 5; }, 0},
      {"camera", [](CorvaneApp& a) { camera_orbit(a.camera, 10, 10); }, 0},
      {"an overlap pair naming a missing segment", [](CorvaneApp& a) { a.overlap_pairs = {{101, 999}}; }, 0},
      {"modal results with the window closed", [](CorvaneApp& a) { a.modal_results->selected_mode = 1; }, 0},
      {"colour mode", [](CorvaneApp& a) { a.view.color_mode = ColorMode::BySection; }, 1},
      {"selection", [](CorvaneApp& a) { a.view.selected_segments.insert(102); }, 1},
      {"hidden segments", [](CorvaneApp& a) { a.view.hidden_segments.insert(101); }, 1},
      {"amplitude", [](CorvaneApp& a) { a.view.amplitude = 12.5; }, 1},
      {"results view", [](CorvaneApp& a) { a.view.results_mode = true; }, 1},
      {"local axes", [](CorvaneApp& a) { a.view.local_axes = true; }, 1},
      {"wireframe", [](CorvaneApp& a) { a.view.wireframe_display = true; }, 1},
      {"ghost", [](CorvaneApp& a) { a.view.ghost = false; }, 1},
      {"mesh markers", [](CorvaneApp& a) { a.view.show_mesh = true; }, 1},
      {"active case", [](CorvaneApp& a) { a.view.active_case.reset(); }, 1},
      {"a scale pinned for a colour mode not shown", [](CorvaneApp& a) { pin_scale(a.view, ColorMode::VonMises, {0.0, 1.0}); }, 0},
      {"unassigned colour", [](CorvaneApp& a) { a.prefs.unassigned_color = Rgb{1, 2, 3}; }, 1},
      {"model revision", [](CorvaneApp& a) { bump_revision(a.model); }, 1},
      {"model epoch", [](CorvaneApp& a) { raise_model_epoch(a); }, 1},
      {"static results replaced", [](CorvaneApp& a) { a.static_results->stamp.revision += 7; }, 1},
      {"static results dropped", [](CorvaneApp& a) { a.static_results.reset(); }, 1},
      {"modal window opened on a mode", [](CorvaneApp& a) { a.modal_open = true; a.modal_results->selected_mode = 0; }, 1},
      {"overlap pair", [](CorvaneApp& a) { a.overlap_pairs = {{101, 999}, {102, 101}}; }, 1},
      {"phase imposed by a capture", [](CorvaneApp& a) { a.view.animation_phase = 0.25; }, 1},
      {"another light theme", [](CorvaneApp&) { ui::set_current_palette(3); }, 0},
      {"a dark theme", [](CorvaneApp&) { ui::set_current_palette(1); }, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp a;
    prepare(a);
    const u64 before = corvane::step(a);
    r.change(a);
    EXPECT_EQ(corvane::step(a) - before, r.rebuilds);
    EXPECT_EQ(corvane::step(a) - before, r.rebuilds);  // and not again on the next frame
    ui::set_current_palette(0);
  }
}

TEST_F(ViewportScene, OverlapPairWaitsForTheImportReport) {
  app.overlap_pairs = {{101, 999}, {102, 101}, {101, 102}};
  EXPECT_EQ(viewport_overlap_pair(app), (std::optional<std::pair<u64, u64>>{{102, 101}}));
  app.import_report = WireframeImportReport{};
  EXPECT_FALSE(viewport_overlap_pair(app));
  app.import_report.reset();
  app.model.segments.erase(102);
  EXPECT_FALSE(viewport_overlap_pair(app));
}

TEST_F(ViewportScene, OnlyThePinOfTheColourModeDrawnRebuildsTheScene) {
  app.view.color_mode = ColorMode::Displacement;
  const u64 g = step();
  pin_scale(app.view, ColorMode::VonMises, {0.0, 200.0});
  EXPECT_EQ(step(), g);
  pin_scale(app.view, ColorMode::Displacement, {0.0, 8.0});
  EXPECT_EQ(step(), g + 1);
  // Back to von Mises: its own pin is drawn.
  app.view.color_mode = ColorMode::VonMises;
  EXPECT_EQ(step(), g + 2);
  EXPECT_EQ(app.scene_cache->key.pinned_scale, (std::pair{0.0, 200.0}));
  unpin_scale(app.view, ColorMode::Displacement);
  EXPECT_EQ(step(), g + 2);
}

TEST_F(ViewportScene, ModalKeyFollowsTheModeAndItsGeneration) {
  app.modal_open = true;
  app.modal_results->selected_mode = 0;
  const u64 g = step();
  app.modal_results->selected_mode = 1;
  EXPECT_EQ(step(), g + 1);
  ++app.modal_generation;
  EXPECT_EQ(step(), g + 2);
}

TEST_F(ViewportScene, RunningAnimationRebuildsEveryFrame) {
  app.view.animate = true;
  const u64 g = step(0.0);
  EXPECT_EQ(step(0.1), g);  // the results view is off: nothing animates
  app.view.results_mode = true;
  EXPECT_EQ(step(0.2), g + 1);
  EXPECT_EQ(step(0.3), g + 2);
  EXPECT_EQ(step(0.4), g + 3);
  std::optional<double> phase;
  prepare_viewport_scene(app, 0.5, &phase);
  ASSERT_TRUE(phase);
  EXPECT_DOUBLE_EQ(*phase, 0.25);  // 0.5 s of a 2 s period
  // Stale results do not animate.
  bump_revision(app.model);
  prepare_viewport_scene(app, 0.6, &phase);
  EXPECT_FALSE(phase);
  // A phase imposed by a capture animates even with the flag off.
  app.view.animate = false;
  app.view.animation_phase = 0.75;
  prepare_viewport_scene(app, 0.7, &phase);
  EXPECT_EQ(phase, std::optional<double>(0.75));
}

TEST_F(ViewportScene, ResultsReachTheSceneOnlyWhenCurrent) {
  app.view.results_mode = true;
  app.view.wireframe_display = true;
  app.view.ghost = false;
  auto scene = prepare_viewport_scene(app, 0);
  // Two deformed elements; the tip joint down by 0.1 L / 4 × 4 = 0.1 × 2000.
  ASSERT_EQ(scene->wires.size(), 4u);
  EXPECT_NEAR(scene->wires[3].position[2], -200, 1e-3);
  // After an edit the results are stale: the undeformed model.
  bump_revision(app.model);
  scene = prepare_viewport_scene(app, 0);
  ASSERT_EQ(scene->wires.size(), 4u);
  EXPECT_EQ(scene->wires[3].position[2], 0);
  // The mesh was rebuilt for the new revision.
  EXPECT_TRUE(mesh_is_current(app));
  // A mode shape reaches it only with the window open and the results current.
  app.model.revision = app.static_results->stamp.revision;
  app.modal_open = true;
  app.modal_results->selected_mode = 1;
  scene = prepare_viewport_scene(app, 0);
  EXPECT_NEAR(scene->wires[3].position[2], 200, 1e-3);  // + 0.1 L along the shape's +Z
  raise_model_epoch(app);
  scene = prepare_viewport_scene(app, 0);
  EXPECT_EQ(scene->wires[3].position[2], 0);
}

TEST_F(ViewportScene, CachedSceneIsShared) {
  const auto first = prepare_viewport_scene(app, 0);
  EXPECT_EQ(first.get(), prepare_viewport_scene(app, 0).get());
  EXPECT_EQ(first->generation, app.scene_generation);
  app.view.color_mode = ColorMode::ByMaterial;
  const auto next = prepare_viewport_scene(app, 0);
  EXPECT_NE(next.get(), first.get());
  EXPECT_EQ(next->generation, first->generation + 1);
  EXPECT_EQ(first.use_count(), 1);  // a callback could still hold the old one; the cache dropped it
}

// The renderer's buffers refused for lack of memory: the view says so, and
// asks for one frame once a wait is over (each paint tries again; input
// brings one sooner). The frame of the wake-up tries, and sets the next
// wait: 1 s, then 2, 4 …, at most a minute.
TEST(ViewMemory, RendererRefusalsAskForOneFrameAfterAWaitThatDoubles) {
  CorvaneApp app;
  EXPECT_FALSE(view_short_of_memory(app));
  EXPECT_FALSE(view_memory_retry_time(app, 10.0));
  app.render_report->set(true, 1);
  EXPECT_TRUE(view_short_of_memory(app));
  EXPECT_EQ(view_memory_retry_time(app, 10.0), 11.0);
  EXPECT_EQ(view_memory_retry_time(app, 10.5), 11.0);  // a frame of input meanwhile: the same wake-up
  app.render_report->set(true, 2);
  EXPECT_EQ(view_memory_retry_time(app, 11.0), 13.0);  // the wake-up's frame
  app.render_report->set(true, 3);
  EXPECT_EQ(view_memory_retry_time(app, 13.0), 17.0);
  app.render_report->set(false, 3);  // drawn
  EXPECT_FALSE(view_short_of_memory(app));
  EXPECT_FALSE(view_memory_retry_time(app, 17.5));
  app.render_report->set(true, 4);  // a new shortage waits 1 s again
  EXPECT_EQ(view_memory_retry_time(app, 20.0), 21.0);

  struct Row {
    std::uint32_t refusals;
    long long ms;
  };
  for (const Row& r : {Row{1, 1000}, Row{2, 2000}, Row{3, 4000}, Row{6, 32000}, Row{7, 60000}, Row{1000, 60000}}) {
    EXPECT_EQ(platform::memory_retry_delay(r.refusals).count(), r.ms) << r.refusals;
  }
}

TEST(ViewMemory, TheViewSaysMemoryRanShortInTheInterfaceLanguage) {
  for (const auto& [language, text] :
       {std::pair<std::uint8_t, const char*>{0, "Mémoire insuffisante : la vue 3D n'a pas pu être dessinée ; elle "
                                                "réessaiera dans un instant."},
        std::pair<std::uint8_t, const char*>{1, "Not enough memory: the 3D view could not be drawn; it will try "
                                                "again shortly."}}) {
    test::ScopedLanguage lang(language);
    EXPECT_EQ(view_memory_note(), text);
  }
}

TEST(ViewportGestures, DragsAndWheelMoveTheCamera) {
  enum class Expect { None, Orbit, Pan };
  struct Row {
    const char* what;
    bool middle, secondary, shift, alt, dragged, handle_drag;
    Expect expect;
  };
  const Row rows[] = {
      {"middle: orbit", true, false, false, false, true, false, Expect::Orbit},
      {"middle and Shift: pan", true, false, true, false, true, false, Expect::Pan},
      {"middle and secondary: pan", true, true, false, false, true, false, Expect::Pan},
      {"secondary: pan", false, true, false, false, true, false, Expect::Pan},
      {"secondary and Alt: pan", false, true, false, true, true, false, Expect::Pan},
      {"Alt with the primary button: orbit", false, false, false, true, true, false, Expect::Orbit},
      {"primary alone: nothing", false, false, false, false, true, false, Expect::None},
      {"middle held without a drag: nothing", true, false, false, false, false, false, Expect::None},
      {"a handle drag runs: nothing", true, false, false, false, true, true, Expect::None},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    OrbitCamera camera;
    ViewportInput in;
    in.middle_down = r.middle;
    in.secondary_down = r.secondary;
    in.shift = r.shift;
    in.alt = r.alt;
    ViewportResponse resp;
    resp.dragged = r.dragged;
    resp.drag_delta = {10, -5};
    apply_camera_gestures(camera, in, resp, 600, r.handle_drag);
    switch (r.expect) {
      case Expect::None:
        EXPECT_EQ(camera, OrbitCamera{});
        break;
      case Expect::Orbit:  // 0.008 rad per point
        EXPECT_NEAR(camera.yaw, -0.6 - 0.08, 1e-12);
        EXPECT_NEAR(camera.pitch, 0.5 - 0.04, 1e-12);
        EXPECT_EQ(camera.target, OrbitCamera{}.target);
        break;
      case Expect::Pan: {  // 2 d tan(fov/2) / h mm per point, along x = (−sin yaw, cos yaw, 0) and up
        const double s = 2 * 5000 * std::tan(std::numbers::pi / 8) / 600;
        EXPECT_NEAR(norm(camera.target), s * std::hypot(10.0, 5.0), 1e-9);
        EXPECT_EQ(camera.yaw, -0.6);
        EXPECT_EQ(camera.distance, 5000);
        break;
      }
    }
  }
  // The wheel zooms only over the view: 50 points bring the eye 10 % closer.
  OrbitCamera camera;
  ViewportInput in;
  in.scroll_delta = 50;
  ViewportResponse resp;
  apply_camera_gestures(camera, in, resp, 600, false);
  EXPECT_EQ(camera.distance, 5000);
  resp.hovered = true;
  apply_camera_gestures(camera, in, resp, 600, false);
  EXPECT_NEAR(camera.distance, 4500, 1e-9);
  // Even under a handle drag.
  apply_camera_gestures(camera, in, resp, 600, true);
  EXPECT_NEAR(camera.distance, 4050, 1e-9);
}

TEST(ViewportGestures, ClickRayThroughTheCentreLooksAtTheTarget) {
  OrbitCamera camera;
  const ui::Rect rect{{100, 50}, {900, 650}};
  const PickRay ray = viewport_click_ray(camera, rect, {500, 350});
  const CameraFrame f = camera_frame(camera);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(ray.origin[k], f.eye[k], 1e-9);
    EXPECT_NEAR(ray.direction[k], -f.z[k], 1e-12);
  }
  // The top edge: tan(fov / 2) above the axis.
  const PickRay top = viewport_click_ray(camera, rect, {500, 50});
  EXPECT_NEAR(dot(top.direction, f.u) / dot(top.direction, -1.0 * f.z), std::tan(camera.fov_y / 2), 1e-12);
}

TEST(ViewportGestures, ViewProjectionUsesAspectOfTheRectangle) {
  OrbitCamera camera;
  const auto m = viewport_view_proj_gl(camera, ui::Rect{{0, 0}, {800, 400}});
  const Mat4 expected = camera_view_projection_gl(camera, 2.0);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], static_cast<float>(expected[i]));
  // A rectangle without height counts as 1 point high.
  const auto flat = viewport_view_proj_gl(camera, ui::Rect{{0, 0}, {800, 0}});
  EXPECT_FLOAT_EQ(flat[0], static_cast<float>(camera_view_projection_gl(camera, 800.0)[0]));
}

// The project of the end-to-end screenshots: each state in its colour.
TEST(ViewportFixture, StatesProjectShowsEachStateInItsColour) {
  test::ScopedPalette paper(0);
  const auto text = platform::read_file(platform::path_from_utf8(CORVANE_SOURCE_DIR "/tests/app/data/states.corvane"));
  ASSERT_TRUE(text.ok());
  const auto loaded = load_project(*text);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  ViewState view;
  view.wireframe_display = true;
  view.active_case = loaded->cases.begin()->first;
  const SceneMesh s = build_scene_mesh(SceneInput{.model = *loaded, .view = view}, 1);
  ASSERT_EQ(s.wires.size(), 8u);
  const SceneColor expected[4] = {test::rgb01(0.49, 0.51, 0.58), test::rgb01(0.70, 0.14, 0.44),
                                  test::rgb01(0.52, 0.20, 0.65), test::rgb01(0.72, 0.74, 0.79)};
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(test::colour_near(s.wires[2 * k].rgba, expected[k])) << k;
  // A fixed support (pyramid and cross), then a nodal force.
  ASSERT_EQ(s.lines.size(), 2u * (10 + 3));
  EXPECT_TRUE(test::colour_near(s.lines[0].rgba, test::rgb01(0.07, 0.48, 0.31)));
  EXPECT_TRUE(test::colour_near(s.lines[20].rgba, test::rgb01(0.78, 0.20, 0.16)));
  EXPECT_EQ(loaded->nodes.size(), 5u);  // with the isolated joint
}

TEST(ViewportPanel, ClaimsTheCentralAreaAndRepaintsOnlyWhileAnimating) {
  CorvaneApp app;
  app.model = test::two_joint_model();
  raise_model_epoch(app);
  test::Harness h([&](ui::Context& ctx) {
    ui::central_panel(ctx, [&](ui::Rect r) { show_viewport(app, ctx, r); });
  });
  h.frame();
  EXPECT_EQ(app.viewport_rect, (ViewportRect{0, 0, 1500, 950}));
  EXPECT_EQ(app.scene_generation, 1u);
  ASSERT_TRUE(app.scene_cache);
  EXPECT_EQ(app.scene_cache->scene->triangles.size(), 96u);
  auto animation_repaints = [&] {
    const std::vector<std::string> causes = h.ctx.repaint_causes();
    return std::count(causes.begin(), causes.end(), "animation");
  };
  EXPECT_EQ(animation_repaints(), 0);
  h.frame(3);
  EXPECT_EQ(app.scene_generation, 1u);
  EXPECT_EQ(animation_repaints(), 0);
  // A phase imposed by a capture asks for the next frame at once.
  app.view.animation_phase = 0.5;
  h.frame();
  EXPECT_EQ(app.scene_generation, 2u);
  EXPECT_EQ(animation_repaints(), 1);
  // A drag with the primary button alone moves neither the camera nor the scene.
  const OrbitCamera before = app.camera;
  h.move_to({700, 400});
  h.drag("viewport", {{40, 0}, {80, 30}});
  EXPECT_EQ(app.camera, before);
}

}  // namespace
}  // namespace corvane
