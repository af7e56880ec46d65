// The overlays, chips and handles drawn headless over the 3D view and
// driven with the pointer.

#include <gtest/gtest.h>

#include <cmath>

#include "app/harness.h"
#include "app/jobs/model_stamp.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/viewport/viewport.h"
#include "core/model_parts.h"
#include "core/solver/mod.h"
#include "framework/panels.h"

namespace corvane {
namespace {

// Two joints 1 m apart along X on one segment, fixed at the first, pulled
// down at the second; solved.
struct Solved {
  CorvaneApp app;
  u64 a = 0, b = 0, segment = 0, case_id = 0;
  Solved() {
    set_ui_language(0);
    app.model = new_project_model(Preferences{});
    Model& m = app.model;
    a = *add_node(m, {0, 0, 0});
    b = *add_node(m, {1000, 0, 0});
    segment = *add_segment(m, a, b);
    m.segments.at(segment).section = 2;
    m.segments.at(segment).material = 1;
    case_id = *add_case(m, test::tip_load_case("Bout", a, b, 1000));
    raise_model_epoch(app);
    camera_fit(app.camera, app.model);
    EXPECT_TRUE(make_mesh_current(app));
    app.static_results = Stamped<StaticResults>{solve_cases(m, *current_mesh(app), {case_id}, {}), current_stamp(app)};
    app.view.active_case = case_id;
  }
};

TEST(OverlaysPanel, DisplayBarTogglesAndShowsHiddenSegmentsAgain) {
  Solved f;
  test::Harness h([&](ui::Context& ctx) { ui::central_panel(ctx, [&](ui::Rect r) { show_viewport(f.app, ctx, r); }); });
  h.frame(2);
  ASSERT_TRUE(h.has("display_bar"));
  const ui::Rect bar = h.item("display_bar").rect;
  EXPECT_NEAR(0.5f * (bar.min.x + bar.max.x), 750, 1);  // centred, 18 above the bottom
  EXPECT_NEAR(bar.max.y, 950 - 18, 1);
  EXPECT_FALSE(h.has("case_chip"));  // neither the results view nor a result colour mode
  h.click("Déformée");
  EXPECT_TRUE(f.app.view.results_mode);
  h.frame();
  ASSERT_TRUE(h.has("case_chip"));
  const ui::Rect chip = h.item("case_chip").rect;
  EXPECT_NEAR(chip.max.x, 1500 - 18, 1);
  EXPECT_NEAR(chip.min.y, 112, 1);

  f.app.view.hidden_segments = {41, 42, 43};
  h.click("…");
  h.frame();
  ASSERT_TRUE(h.has("show_everything"));
  EXPECT_EQ(h.item("show_everything").text, "👁 Tout réafficher (3)");
  h.click("show_everything");
  EXPECT_TRUE(f.app.view.hidden_segments.empty());
}

TEST(OverlaysPanel, LegendDoubleClickPinsTheScaleAndOpensTheEditor) {
  Solved f;
  f.app.view.color_mode = ColorMode::VonMises;
  test::Harness h([&](ui::Context& ctx) { ui::central_panel(ctx, [&](ui::Rect r) { show_viewport(f.app, ctx, r); }); });
  h.frame(2);
  ASSERT_TRUE(h.has("color_legend"));
  EXPECT_FALSE(f.app.view.pinned_scale);
  h.double_click("color_legend");
  h.frame(2);
  ASSERT_TRUE(f.app.view.pinned_scale);
  EXPECT_TRUE(f.app.view.scale_editor_open);
  const CaseResult* r = current_case_result(f.app, f.case_id);
  ASSERT_NE(r, nullptr);
  EXPECT_NEAR(f.app.view.pinned_scale->second, r->max_von_mises, 1e-9 * r->max_von_mises);
  ASSERT_TRUE(h.has("color_scale"));
  const ui::Rect editor = h.item("color_scale").rect;
  EXPECT_NEAR(editor.min.x, 40, 1);          // 40 in from the left of the central area
  EXPECT_NEAR(editor.max.y, 950 - 180, 1);   // 180 up from its bottom
  h.click("automatic");
  h.frame();
  EXPECT_FALSE(f.app.view.pinned_scale);
  EXPECT_FALSE(f.app.view.scale_editor_open);
  EXPECT_FALSE(h.has("color_scale"));
}

TEST(OverlaysPanel, TheScaleEditorComesBackWithTheLegend) {
  Solved f;
  f.app.view.color_mode = ColorMode::VonMises;
  f.app.view.results_mode = true;
  f.app.view.scale_editor_open = true;
  f.app.view.pinned_scale = std::pair{2.0, 40.0};
  f.app.splash_open = false;
  test::Harness h([&](ui::Context& ctx) { f.app.update(ctx); });
  h.frame(3);
  ASSERT_TRUE(h.has("color_scale"));
  // "Préparation": the property colours, no legend, no editor; the editor's
  // flag stays.
  h.click("step#0/Préparation");
  h.frame(2);
  EXPECT_FALSE(is_result_mode(f.app.view.color_mode));
  EXPECT_FALSE(h.has("color_legend"));
  EXPECT_FALSE(h.has("color_scale"));
  EXPECT_TRUE(f.app.view.scale_editor_open);
  // "Résultats": the legend, and the editor with it, the same bounds pinned.
  h.click("results/Résultats");
  h.frame(2);
  EXPECT_TRUE(h.has("color_legend"));
  ASSERT_TRUE(h.has("color_scale"));
  EXPECT_EQ(f.app.view.pinned_scale, (std::pair{2.0, 40.0}));
}

TEST(OverlaysPanel, DraggingAHandleMovesTheJointInOneUndoStep) {
  Solved f;
  f.app.camera.target = f.app.model.nodes.at(f.b).pos;  // the joint at the centre of the view
  f.app.view.selected_nodes = {f.b};
  test::Harness h([&](ui::Context& ctx) { ui::central_panel(ctx, [&](ui::Rect r) { show_viewport(f.app, ctx, r); }); });
  h.frame();
  const OrbitCamera before = f.app.camera;
  // At the centre every handle is within reach: the last one, Z, is taken.
  h.drag("viewport", {{0, -20}, {0, -60}, {0, -60}});
  EXPECT_EQ(f.app.handle_drag.kind, HandleDragKind::Idle);
  EXPECT_GT(f.app.model.nodes.at(f.b).pos[2], 1);
  EXPECT_EQ(f.app.model.nodes.at(f.b).pos[0], 1000);
  EXPECT_EQ(f.app.undo_stack.size(), 1u);
  EXPECT_EQ(f.app.status.rfind("Nœud déplacé selon Z : ", 0), 0u) << f.app.status;
  EXPECT_EQ(f.app.camera, before);  // the camera stays while a handle is dragged
}

}  // namespace
}  // namespace corvane
