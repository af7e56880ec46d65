// The overlays, chips and handles drawn headless over the 3D view and
// driven with the pointer.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "app/halved_cantilever.h"
#include "app/harness.h"
#include "app/jobs/model_stamp.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/viewport/scene_colors.h"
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
  EXPECT_TRUE(f.app.view.pinned_scale.empty());
  h.double_click("color_legend");
  h.frame(2);
  const auto pinned = pinned_scale_for(f.app.view, ColorMode::VonMises);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(f.app.view.pinned_scale.size(), 1u);
  EXPECT_TRUE(f.app.view.scale_editor_open);
  const CaseResult* r = current_case_result(f.app, f.case_id);
  ASSERT_NE(r, nullptr);
  EXPECT_NEAR(pinned->second, r->max_von_mises, 1e-9 * r->max_von_mises);
  ASSERT_TRUE(h.has("color_scale"));
  const ui::Rect editor = h.item("color_scale").rect;
  EXPECT_NEAR(editor.min.x, 40, 1);          // 40 in from the left of the central area
  EXPECT_NEAR(editor.max.y, 950 - 180, 1);   // 180 up from its bottom
  h.click("automatic");
  h.frame();
  EXPECT_TRUE(f.app.view.pinned_scale.empty());
  EXPECT_FALSE(f.app.view.scale_editor_open);
  EXPECT_FALSE(h.has("color_scale"));
}

TEST(OverlaysPanel, TheScaleEditorComesBackWithTheLegend) {
  Solved f;
  f.app.view.color_mode = ColorMode::VonMises;
  f.app.view.results_mode = true;
  f.app.view.scale_editor_open = true;
  pin_scale(f.app.view, ColorMode::VonMises, {2.0, 40.0});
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
  EXPECT_EQ(f.app.view.pinned_scale, (PinnedScales{{ColorMode::VonMises, {2.0, 40.0}}}));
}

// ---------------------------------------------------------------- pinned scales

// The numbers of a legend's lowest and highest labels, as it reads them
// ("0.496 … 1.59", maybe followed by the pinned-scale note).
std::pair<double, double> legend_ends(std::string_view text) {
  const auto number = [](std::string_view t) {
    double v = NAN;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
  };
  constexpr std::string_view dots = " … ";
  const std::size_t at = text.find(dots);
  if (at == std::string_view::npos) return {NAN, NAN};
  return {number(text), number(text.substr(at + dots.size()))};
}

bool same_colour(const SceneColor& a, const SceneColor& b) {
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(a[k] - b[k]) > 1e-6f) return false;
  }
  return true;
}

// The colour of a segment in the scene drawn from the state as it is.
SceneColor segment_colour(const CorvaneApp& app, u64 id) {
  const SceneInput in = viewport_scene_input(app, std::nullopt);
  return segment_model_color(in, scene_coloring(in), id, app.model.segments.at(id));
}

void show_view(CorvaneApp& app, ui::Context& ctx) {
  ui::central_panel(ctx, [&](ui::Rect r) { show_viewport(app, ctx, r); });
}

TEST(OverlaysPanel, APinnedScaleOnlyHoldsInTheColourModeItWasPinnedIn) {
  set_ui_language(0);
  using Beam = test::HalvedCantilever;
  Beam f;
  test::Harness h([&](ui::Context& ctx) { show_view(f.app, ctx); });
  h.frame(2);
  // Pinned in von Mises: the double click pins the bounds shown and opens the
  // editor, where 0 … 200 MPa are typed.
  h.double_click("color_legend");
  h.frame(2);
  ASSERT_TRUE(h.has("color_scale"));
  h.type("color_scale/scale_edit/max", "200");
  h.type("color_scale/scale_edit/min", "0");
  h.frame();
  const PinnedScales von_mises_pin{{ColorMode::VonMises, {0.0, 200.0}}};
  ASSERT_EQ(f.app.view.pinned_scale, von_mises_pin);
  EXPECT_EQ(h.item("color_legend").text, "0.000 … 200 · échelle imposée");

  // Every other quantity in its own automatic range, its two segments at the
  // two ends of the ramp; the editor, still open, waits for von Mises.
  struct Row {
    ColorMode mode;
    double bottom, top;  // the legend's lowest and highest values
    double tolerance;    // relative: the labels' rounding, the shear in the von Mises stress
    u64 Beam::*low_colour;
    u64 Beam::*high_colour;
  };
  const Row rows[] = {
      {ColorMode::Displacement, Beam::inner_displacement, Beam::outer_displacement, 0.005, &Beam::inner, &Beam::outer},
      {ColorMode::StrainEnergy, Beam::outer_energy, Beam::inner_energy, 0.005, &Beam::outer, &Beam::inner},
      // The smallest factor is red: the top of the ramp goes to the bottom of the bar.
      {ColorMode::SafetyFactor, Beam::fy / Beam::inner_bending, Beam::fy / Beam::outer_bending, 0.02, &Beam::outer,
       &Beam::inner},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(color_mode_label(r.mode));
    f.app.view.color_mode = r.mode;
    h.frame(2);
    const std::string text = h.item("color_legend").text;
    EXPECT_EQ(text.find("échelle imposée"), std::string::npos) << text;
    const auto [bottom, top] = legend_ends(text);
    EXPECT_NEAR(bottom, r.bottom, r.tolerance * r.bottom) << text;
    EXPECT_NEAR(top, r.top, r.tolerance * r.top) << text;
    const SceneInput in = viewport_scene_input(f.app, std::nullopt);
    const SceneColoring coloring = scene_coloring(in);
    EXPECT_NEAR(coloring.range_min, r.bottom, r.tolerance * r.bottom);
    EXPECT_NEAR(coloring.range_max, r.top, r.tolerance * r.top);
    EXPECT_TRUE(same_colour(segment_colour(f.app, f.*r.low_colour), ramp_color(0)));
    EXPECT_TRUE(same_colour(segment_colour(f.app, f.*r.high_colour), ramp_color(1)));
    EXPECT_FALSE(h.has("color_scale"));
    EXPECT_TRUE(f.app.view.scale_editor_open);
    EXPECT_EQ(f.app.view.pinned_scale, von_mises_pin);  // nothing pinned on the way
  }

  // Back in von Mises: its pin, and the editor with it.
  f.app.view.color_mode = ColorMode::VonMises;
  h.frame(2);
  EXPECT_EQ(h.item("color_legend").text, "0.000 … 200 · échelle imposée");
  EXPECT_TRUE(h.has("color_scale"));
  EXPECT_EQ(scene_coloring(viewport_scene_input(f.app, std::nullopt)).range_max, 200.0);
  EXPECT_EQ(f.app.view.pinned_scale, von_mises_pin);
}

TEST(OverlaysPanel, EachColourModeIsPinnedAndReleasedOnItsOwn) {
  set_ui_language(0);
  using Beam = test::HalvedCantilever;
  Beam f;
  pin_scale(f.app.view, ColorMode::VonMises, {2.0, 40.0});
  f.app.view.scale_editor_open = true;
  test::Harness h([&](ui::Context& ctx) { show_view(f.app, ctx); });
  h.frame(2);
  ASSERT_TRUE(h.has("color_scale"));
  // The displacement legend pinned in its turn: its own bounds.
  f.app.view.color_mode = ColorMode::Displacement;
  h.frame(2);
  EXPECT_FALSE(h.has("color_scale"));
  h.double_click("color_legend");
  h.frame(2);
  const auto displacement = pinned_scale_for(f.app.view, ColorMode::Displacement);
  ASSERT_TRUE(displacement);
  EXPECT_NEAR(displacement->first, Beam::inner_displacement, 1e-6);
  EXPECT_NEAR(displacement->second, Beam::outer_displacement, 1e-6);
  EXPECT_EQ(h.item("color_legend").text, "0.496 … 1.59 · échelle imposée");
  ASSERT_TRUE(h.has("color_scale"));
  // Back to automatic there: von Mises keeps its bounds.
  h.click("color_scale/automatic");
  h.frame(2);
  EXPECT_EQ(f.app.view.pinned_scale, (PinnedScales{{ColorMode::VonMises, {2.0, 40.0}}}));
  EXPECT_FALSE(f.app.view.scale_editor_open);
  EXPECT_EQ(h.item("color_legend").text, "0.496 … 1.59");
  f.app.view.color_mode = ColorMode::VonMises;
  h.frame(2);
  EXPECT_EQ(h.item("color_legend").text, "2.00 … 40.00 · échelle imposée");
  EXPECT_FALSE(h.has("color_scale"));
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
