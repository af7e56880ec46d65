// Geometry and texts of the overlays, the chips and the display options.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "app/jobs/model_stamp.h"
#include "app/panels/result_rows.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "app/state.h"
#include "app/viewport/display_bar.h"
#include "app/viewport/overlays.h"
#include "core/model_parts.h"
#include "core/solver/mod.h"
#include "framework/inline_icons.h"
#include "framework/theme.h"

namespace corvane {
namespace {

// Both hooks put the shared display settings back to language 0 and length unit 0, which the
// expected texts show to be French and millimetres. Tests switch either setting part-way through,
// so resetting in TearDown as well keeps one test's choice from reaching the next.
class OverlaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_language(0);
    set_length_display_unit(0);
  }
  void TearDown() override {
    set_ui_language(0);
    set_length_display_unit(0);
  }
};

// ---------------------------------------------------------------- pointer

TEST_F(OverlaysTest, FakePointerNeedsTwoNumbersAroundAComma) {
  // Each row pairs an input text with the expected parse; nullopt marks a text that must be
  // rejected.
  struct Row {
    std::string_view text;
    std::optional<std::pair<double, double>> expected;
  };
  const Row rows[] = {
      {"0.5,0.5", std::pair{0.5, 0.5}},
      {" 0.25 , 0.75 ", std::pair{0.25, 0.75}},
      {"1e-1,+1", std::pair{0.1, 1.0}},
      {"0.5", std::nullopt},
      {"a,0.5", std::nullopt},
      {"0.1,0.2,0.3", std::nullopt},  // split at the first comma: "0.2,0.3" is no number
      {",", std::nullopt},
      {"0.5,", std::nullopt},
      {"nan,0.5", std::nullopt},
      {"inf,0.5", std::nullopt},
      {"0.5,\xff", std::nullopt},
  };
  // The streamed text names the failing row, since the loop alone would not say which one broke.
  for (const Row& row : rows) EXPECT_EQ(parse_fake_pointer(row.text), row.expected) << row.text;

  // The view is 868 × 868 points with its corner at (312, 56).
  const ui::Rect view{{312, 56}, {1180, 924}};
  // A fake pointer, given as a fraction of the view, is placed even with the two flags set as they
  // are here: 312 + 0.5·868 = 746 and 56 + 0.5·868 = 490.
  EXPECT_EQ(hover_pointer(view, std::pair{0.5, 0.5}, std::nullopt, false, true), (ui::Vec2{746, 490}));
  EXPECT_EQ(hover_pointer(view, std::nullopt, ui::Vec2{400, 400}, true, false), (ui::Vec2{400, 400}));
  EXPECT_EQ(hover_pointer(view, std::nullopt, ui::Vec2{400, 400}, true, true), std::nullopt);   // dragged
  EXPECT_EQ(hover_pointer(view, std::nullopt, ui::Vec2{400, 400}, false, false), std::nullopt); // not over the view
}

// ---------------------------------------------------------------- gizmo and handles

// Eye on +X of the origin at 5 m, looking along −X, +Z up, +Y to the right.
OrbitCamera side_camera(double yaw = 0) {
  OrbitCamera c;
  c.yaw = yaw;
  c.pitch = 0;
  return c;
}

// The gizmo sits 56 points in from the right and top edges: 800 − 56 = 744.
TEST_F(OverlaysTest, GizmoArrowAlongTheViewAxisShrinksThenVanishes) {
  const ui::Rect view{{0, 0}, {800, 800}};
  const ui::Vec2 g = gizmo_centre(view);
  EXPECT_EQ(g, (ui::Vec2{744, 56}));
  // f is the projection's scale for a field of view of π/4, whose half angle is π/8. A unit vector
  // across the view projects to f times its sideways part.
  const double f = 1 / std::tan(std::numbers::pi / 8);

  // X points at the eye: no arrow; Y to the right and Z up, their projections
  // longer than 1, at the full 34 points.
  const auto head_on = gizmo_arrows(ScreenProjector::of(side_camera(), view), g);
  // With the eye on +X, the X arrow has zero length on screen, so only Y and Z are drawn. Screen y
  // grows downwards, so Z ends 34 points above the centre.
  ASSERT_EQ(head_on.size(), 2u);
  EXPECT_EQ(head_on[0].axis, 1);
  EXPECT_NEAR(head_on[0].end.x, g.x + 34, 1e-4);
  EXPECT_NEAR(head_on[0].end.y, g.y, 1e-4);
  EXPECT_EQ(head_on[1].axis, 2);
  EXPECT_NEAR(head_on[1].end.x, g.x, 1e-4);
  EXPECT_NEAR(head_on[1].end.y, g.y - 34, 1e-4);

  // Turned by 0.01 rad: X projects to n = sin(0.01)·f, drawn 34·(0.55 + 0.45 n) long.
  const auto tilted = gizmo_arrows(ScreenProjector::of(side_camera(0.01), view), g);
  // After the turn, X has a small sideways part and its arrow comes back.
  ASSERT_EQ(tilted.size(), 3u);
  // n ≈ 0.01 · 2.414 ≈ 0.0241, so the arrow is 34 · (0.55 + 0.45 · 0.0241) ≈ 19.07 points long.
  // This is well above the 0.55 floor share of 18.7 points.
  const double n = std::sin(0.01) * f;
  EXPECT_NEAR(std::hypot(tilted[0].end.x - g.x, tilted[0].end.y - g.y), 34 * (0.55 + 0.45 * n), 1e-3);

  // The disc: every channel × 0.85, alpha included.
  EXPECT_EQ(gizmo_disc_color({200, 100, 10, 255}), (ui::Color32{170, 85, 9, 217}));
}

TEST_F(OverlaysTest, HandlesWhoseTipsFallBehindTheCameraAreMissing) {
  const ui::Rect view{{0, 0}, {800, 800}};
  // This is the same side camera: the eye is 5000 mm out on +X.
  const ScreenProjector proj = ScreenProjector::of(side_camera(), view);
  // 10 mm in front of the eye: the X tip, 50 mm towards the eye, lies behind it.
  const FrameHandles near = joint_handles(proj, {4990, 0, 0}, 50);
  // The joint itself projects, so a missing handle comes from its tip, not from the joint.
  ASSERT_TRUE(proj.project({4990, 0, 0}));
  EXPECT_FALSE(near[0]);
  ASSERT_TRUE(near[1]);
  ASSERT_TRUE(near[2]);
  // The Y handle points right on screen. The Z handle points up, which is −1 in screen y.
  EXPECT_NEAR(near[1]->dir.x, 1, 1e-6);
  EXPECT_NEAR(near[2]->dir.y, -1, 1e-6);

  // At the target, 5 m away: 50 mm across 800 points of a view 2·5000·tan(π/8) mm high.
  const FrameHandles far = joint_handles(proj, {0, 0, 0}, 50);
  EXPECT_FALSE(far[0]);  // along the view axis: shorter than a point
  ASSERT_TRUE(far[1]);
  // 2 · 5000 · tan(π/8) ≈ 4142 mm fill 800 points, so 50 mm ≈ 9.66 points and one point ≈ 5.18 mm.
  const double points = 50 / (2 * 5000 * std::tan(std::numbers::pi / 8)) * 800;
  EXPECT_NEAR(far[1]->mm_per_pixel, 50 / points, 1e-5);  // screen points are single precision

  // Within 9 points of a handle, the last one listed wins.
  const ui::Vec2 p{400, 400};
  // The two probes differ only in height: 5 points below the pointer is within reach of handle 1,
  // and 12 points below is not.
  EXPECT_EQ(handle_under_pointer(p, far, {440, 405}), std::optional<std::size_t>(1));
  EXPECT_EQ(handle_under_pointer(p, far, {440, 412}), std::nullopt);
  EXPECT_EQ(handle_under_pointer(p, far, {402, 402}), std::optional<std::size_t>(2));  // near both: Z

  // The handle length follows the model: 50 with no joints, 1 with a single joint, and 250 once
  // the joints reach (3000, 4000, 0).
  Model m;
  EXPECT_EQ(handle_model_length(m), 50);
  (void)add_node(m, {0, 0, 0});
  EXPECT_EQ(handle_model_length(m), 1);
  (void)add_node(m, {3000, 4000, 0});
  EXPECT_EQ(handle_model_length(m), 250);
}

// ---------------------------------------------------------------- legend

TEST_F(OverlaysTest, LegendTicksAndTitles) {
  using A = std::array<std::string, 5>;
  // Ticks split the range into quarters. The safety factor always keeps two decimals. The other
  // modes change their decimals with the tick's size, so 0 becomes "0.000", 50 becomes "50.00" and
  // 150 becomes "150".
  EXPECT_EQ(legend_tick_labels(ColorMode::VonMises, 0, 200), (A{"0.000", "50.00", "100", "150", "200"}));
  EXPECT_EQ(legend_tick_labels(ColorMode::SafetyFactor, 1, 999), (A{"1.00", "250.50", "500.00", "749.50", "999.00"}));
  EXPECT_EQ(legend_tick_labels(ColorMode::StrainEnergy, -2, 2), (A{"-2.00", "-1.00", "0.000", "1.00", "2.00"}));
  set_length_display_unit(1);
  // Bounds are passed in millimetres and shown in metres once unit 1 is set: 0.5 mm becomes
  // 0.000500 m.
  EXPECT_EQ(legend_tick_labels(ColorMode::Displacement, 0, 2), (A{"0.000000", "0.000500", "0.00100", "0.00150", "0.00200"}));
  EXPECT_EQ(legend_title(ColorMode::Displacement), "Déplacement |u| [m]");
  set_length_display_unit(0);
  EXPECT_EQ(legend_title(ColorMode::VonMises), "σ von Mises [MPa]");
  EXPECT_EQ(legend_title(ColorMode::SafetyFactor), "Coefficient de sécurité");
  // Language 1 gives the English title.
  set_ui_language(1);
  EXPECT_EQ(legend_title(ColorMode::StrainEnergy), "Strain energy [N·mm]");
}

TEST_F(OverlaysTest, LegendBarRunsFromTheLowEndUpExceptForTheSafetyFactor) {
  const ui::Rect view{{312, 56}, {1180, 924}};
  const LegendLayout l = legend_layout(view, ColorMode::VonMises);
  // The bar is 18 points wide and 190 high. It sits 14 points in from the view's left edge (312 +
  // 14 = 326) and 14 up from its bottom (924 − 14 = 910).
  EXPECT_EQ(l.bar, (ui::Rect{{326, 720}, {344, 910}}));
  EXPECT_EQ(l.quads[0].rect.max.y, 910);
  // 48 quads fill the bar from the bottom up, each 190 / 48 ≈ 3.96 points high.
  EXPECT_NEAR(l.quads[0].rect.min.y, 910 - 190.0 / 48, 1e-4);
  EXPECT_EQ(l.quads[47].rect.min.y, 720);
  // The ramp at t = 0.5/48 and 47.5/48.
  EXPECT_EQ(legend_quad_color(l.quads[0].t), (ui::Color32{13, 57, 214, 255}));
  EXPECT_EQ(legend_quad_color(l.quads[47].t), (ui::Color32{242, 45, 13, 255}));
  const LegendLayout sf = legend_layout(view, ColorMode::SafetyFactor);
  // The safety factor's top quad takes the colour that von Mises has at its bottom, so that bar
  // runs the other way.
  EXPECT_EQ(legend_quad_color(sf.quads[47].t), (ui::Color32{13, 57, 214, 255}));
  // The title sits 20 points above the bar. The ticks sit 5 points right of it, tick 0 at the low
  // end and tick 4 at the top.
  EXPECT_EQ(l.title, (ui::Vec2{326, 700}));
  EXPECT_EQ(l.ticks[0], (ui::Vec2{349, 910}));
  EXPECT_EQ(l.ticks[4], (ui::Vec2{349, 720}));
  EXPECT_EQ(l.pinned_note, (ui::Vec2{326, 914}));
  EXPECT_EQ(l.sense, (ui::Rect{{312, 696}, {390, 924}}));  // clipped to the view on the left and below
}

TEST_F(OverlaysTest, ScaleEditorKeepsOnlyBoundsThatDoNotCross) {
  ViewState v;
  v.scale_editor_open = true;
  const auto pin = [&v] { return pinned_scale_for(v, ColorMode::Displacement); };
  pin_scale(v, ColorMode::Displacement, {10.0, 20.0});
  // The bounds come as max then min, in display units, and are divided by the unit factor back
  // into millimetres. A pair whose max is not above its min leaves the pinned scale unchanged.
  apply_scale_edit(v, ColorMode::Displacement, 1, 5, 5, false, false);  // max = min
  EXPECT_EQ(pin(), (std::pair{10.0, 20.0}));
  apply_scale_edit(v, ColorMode::Displacement, 1, 4, 6, false, false);  // max < min
  EXPECT_EQ(pin(), (std::pair{10.0, 20.0}));
  // 0.02 m / 0.001 = 20 mm for the max and 0 for the min. Without the closing flag, the editor
  // stays open.
  apply_scale_edit(v, ColorMode::Displacement, 0.001, 0.02, 0, false, false);  // metres back to millimetres
  EXPECT_EQ(pin(), (std::pair{0.0, 20.0}));
  EXPECT_TRUE(v.scale_editor_open);
  apply_scale_edit(v, ColorMode::Displacement, 1, 30, 10, false, true);  // closed: kept, window shut
  EXPECT_EQ(pin(), (std::pair{10.0, 30.0}));
  EXPECT_FALSE(v.scale_editor_open);
  v.scale_editor_open = true;
  // The automatic flag drops the pin and shuts the window, even though (10, 30) would be a valid
  // pair.
  apply_scale_edit(v, ColorMode::Displacement, 1, 30, 10, true, false);  // back to automatic
  EXPECT_FALSE(pin());
  EXPECT_FALSE(v.scale_editor_open);
}

// ---------------------------------------------------------------- chips

TEST_F(OverlaysTest, SelectionChipTexts) {
  CorvaneApp app;
  // Nothing is selected, so no chip is shown.
  EXPECT_EQ(selection_chip_text(app), std::nullopt);
  app.view.selected_segments = {7};
  // A single segment gets its identifier in the text, not a count.
  EXPECT_EQ(selection_chip_text(app), "Segment 7 sélectionné · Ctrl+clic pour étendre");
  // Each count agrees with its words: the singular for one, in both
  // languages.
  struct Row {
    std::set<u64> segments, joints;
    const char* fr;
    const char* en;
  };
  const Row rows[] = {
      {{7, 9}, {3}, "2 segments, 1 nœud · Ctrl+clic pour étendre", "2 segments, 1 joint · Ctrl+click to extend"},
      {{7}, {3}, "1 segment, 1 nœud · Ctrl+clic pour étendre", "1 segment, 1 joint · Ctrl+click to extend"},
      {{7, 9}, {3, 4}, "2 segments, 2 nœuds · Ctrl+clic pour étendre", "2 segments, 2 joints · Ctrl+click to extend"},
      {{7, 9}, {}, "2 segments, 0 nœuds · Ctrl+clic pour étendre", "2 segments, 0 joints · Ctrl+click to extend"},
      {{}, {3}, "1 nœud sélectionné · Ctrl+clic pour étendre", "1 joint selected · Ctrl+click to extend"},
      {{}, {3, 4}, "2 nœuds sélectionnés · Ctrl+clic pour étendre", "2 joints selected · Ctrl+click to extend"},
  };
  for (const Row& r : rows) {
    app.view.selected_segments = r.segments;
    app.view.selected_nodes = r.joints;
    // Every row is checked in both languages. The language stays switched afterwards, which the
    // fixture undoes.
    for (const int language : {0, 1}) {
      set_ui_language(language);
      EXPECT_EQ(selection_chip_text(app), language == 0 ? r.fr : r.en);
    }
  }
  set_ui_language(1);
  // A tool's prompt replaces the selection text, even though joints 3 and 4 are still selected
  // from the last row.
  app.view.tool_mode = tool::AddSensor{};
  EXPECT_EQ(selection_chip_text(app), "Sensor — click the joint to monitor (Escape to leave)");
}

TEST_F(OverlaysTest, SafetyFactorColourAndShowEverything) {
  // Below 1 is danger and exactly 1 is already warning. NaN, for which every comparison is false,
  // gets the success role.
  EXPECT_EQ(safety_factor_role(0.99), ui::role::danger);
  EXPECT_EQ(safety_factor_role(1), ui::role::warning);
  EXPECT_EQ(safety_factor_role(2), ui::role::success);
  EXPECT_EQ(safety_factor_role(std::nan("")), ui::role::success);

  const std::string text = show_everything_text(3);
  EXPECT_EQ(text, "👁 Tout réafficher (3)");
  // The eye glyph becomes an icon piece with empty text. The rest keeps its leading space.
  EXPECT_EQ(ui::split_inline_icons(text),
            (std::vector<ui::TextPiece>{{"", "eye"}, {" Tout réafficher (3)", ""}}));

  Model m;
  LoadCase lc;
  lc.name = "Vent";
  // The case's identifier is whatever add_case hands out, so it is read back rather than assumed.
  const u64 id = *add_case(m, lc);
  EXPECT_EQ(result_case_label(m, id), "Vent");
  EXPECT_EQ(result_case_label(m, 7), "7");  // deleted after the solve

  // The separator runs down the middle of the rect, (100 + 109) / 2 = 104.5, inset 2 points from
  // its top and bottom.
  EXPECT_EQ(bar_separator_line({{100, 10}, {109, 28}}), (std::array<ui::Vec2, 2>{{{104.5f, 12}, {104.5f, 26}}}));
}

// Cantilever of 1000 mm, root fixed, 1000 N down at the tip: a round section
// with A 1000, I 1e6, J 2e6, shear areas 500, W 2e4; steel E 210000, ν 0.3,
// fy 355; four elements.
struct Cantilever {
  CorvaneApp app;
  u64 segment = 0, case_id = 0;
  // The values are in newtons, millimetres and MPa, matching the hand formulas in the tests below.
  static constexpr double P = 1000, L = 1000, E = 210000, I = 1e6, As = 500, W = 2e4, A = 1000;
  // G = E / (2 (1 + ν)) with ν = 0.3, about 80 769 MPa.
  static constexpr double G = E / 2.6;

  Cantilever() {
    Model& m = app.model;
    SectionProperties p = test::cantilever_section_props();  // the figures above
    p.circular = true;
    const u64 section = *add_section(m, Section{"Rond", shape::Custom{p}});
    const u64 material = *add_material(m, Material{"Acier", E, 0.3, 7.85e-9, 355});
    const u64 root = *add_node(m, {0, 0, 0});
    const u64 tip = *add_node(m, {L, 0, 0});
    segment = *add_segment(m, root, tip);
    m.segments.at(segment).section = section;
    m.segments.at(segment).material = material;
    // With four subdivisions, the mesh has nodes every 250 mm, so midspan falls on a node.
    m.segments.at(segment).subdivisions = 4;
    case_id = *add_case(m, test::tip_load_case("Bout", root, tip, P));
    // Solving needs the current mesh, so building it must succeed first.
    EXPECT_TRUE(make_mesh_current(app));
    // The results carry the current stamp. Changing the model afterwards makes them stale, which
    // the hover read-out test relies on.
    app.static_results = Stamped<StaticResults>{solve_cases(m, *current_mesh(app), {case_id}, {}), current_stamp(app)};
    app.view.active_case = case_id;
  }
  // This dereferences without a check, so callers first assert that a result exists.
  const CaseResult& result() const { return *current_case_result(app, case_id); }
};

TEST_F(OverlaysTest, CaseChipLinesOfASolvedCantilever) {
  Cantilever c;
  ASSERT_NE(current_case_result(c.app, c.case_id), nullptr);
  // δ = PL³/3EI + PL/GAs = 1.612 mm; σvm at the root = √((PL/W)² + 3(2P/A)²) =
  // 50.1 MPa; U = ½Pδ = 806.0 N·mm; SF = 355/σvm = 7.08.
  const double delta = c.P * std::pow(c.L, 3) / (3 * c.E * c.I) + c.P * c.L / (c.G * c.As);
  // PL³/3EI = 1e12 / 6.3e11 ≈ 1.5873 and PL/GAs ≈ 0.0248, for about 1.6121 mm in all.
  EXPECT_NEAR(c.result().max_displacement, delta, 1e-9);
  const auto lines = case_chip_lines(c.result());
  EXPECT_EQ(lines, (std::array<std::string, 4>{"|u| 1.612 mm", "σvm 50.1 MPa", "U 806.0 N·mm", "SF 7.08"}));
  set_length_display_unit(1);
  // 1.612 mm shows as 0.001612 m once unit 1 is set.
  EXPECT_EQ(case_chip_lines(c.result())[0], "|u| 0.001612 m");
}

// ---------------------------------------------------------------- read-out

// One element of segment 5 between mesh nodes 0 and 1, 1000 mm long.
struct OneElement {
  Mesh mesh;
  CaseResult result;
  OneElement() {
    mesh.nodes = {{0, 0, 0}, {1000, 0, 0}};
    mesh.elements = {MeshElement{0, 1, 0, 1, 5}};  // t0, t1, a, b, segment
    // Segment 5 maps to its only element, index 0.
    mesh.segment_elements[5] = {0};
    // Node 1 drops 2.468 mm. At t = 0.5, the read-out shows half of it, −1.234, so displacements
    // are interpolated along the element.
    result.displacements = {{0, 0, 0, 0, 0, 0}, {0, 0, -2.468, 0, 0, 0}};
    ElementResult er;
    // The stations sit at x = 0, 250 … 1000 with rising stresses. This gives each station values
    // distinct from those at t = 0.5.
    for (int i = 0; i < 5; ++i) {
      er.stations[i].x = 250.0 * i;
      er.stations[i].sigma_vm = 10.0 * i;
      er.stations[i].safety_factor = 100.0 / (i + 1);
    }
    // Station 2, at midspan, gets the figures the read-out must print.
    er.stations[2].sigma_vm = 50.1;
    er.stations[2].safety_factor = 7.08;
    result.elements = {er};
  }
};

TEST_F(OverlaysTest, ReadOutLines) {
  OneElement f;
  EXPECT_EQ(readout_text(f.mesh, f.result, 0, 0.5),
            "Segment 5\n|u| = 1.234 mm  (0.000, 0.000, -1.234)\nσvm = 50.1 MPa\nSF = 7.08");
  // An emptied element result means the element is deactivated in this case, and the text says so
  // instead of giving figures.
  f.result.elements[0].reset();
  EXPECT_EQ(readout_text(f.mesh, f.result, 0, 0.5), "Segment 5 — désactivé dans ce cas");
  set_ui_language(1);
  EXPECT_EQ(readout_text(f.mesh, f.result, 0, 0.5), "Segment 5 — deactivated in this case");
}

TEST_F(OverlaysTest, ReadOutChecksEveryIndex) {
  OneElement f;
  // There is no element 1.
  EXPECT_FALSE(readout_text(f.mesh, f.result, 1, 0.5));  // no such element
  OneElement short_result;
  short_result.result.elements.clear();
  // No element results exist for element 0.
  EXPECT_FALSE(readout_text(short_result.mesh, short_result.result, 0, 0.5));
  OneElement short_displacements;
  short_displacements.result.displacements.pop_back();
  // The displacement row of node 1 is missing.
  EXPECT_FALSE(readout_text(short_displacements.mesh, short_displacements.result, 0, 0.5));
}

TEST_F(OverlaysTest, StationNearestToThePointFirstOnTies) {
  OneElement f;
  const ElementResult& er = *f.result.elements[0];
  struct Row {
    double t;
    std::size_t station;
  };
  // The stations lie at t = 0, 0.25 … 1. At 0.125 and 0.375 two stations are equally near, and the
  // lower index wins.
  for (const Row& row : {Row{0.5, 2}, Row{0.125, 0}, Row{0.375, 1}, Row{0.9, 4}, Row{0, 0}, Row{1, 4}}) {
    EXPECT_EQ(nearest_station(er, row.t), row.station) << row.t;
  }
}

TEST_F(OverlaysTest, ElementUnderAPointOfASegment) {
  Mesh mesh;
  // The inner nodes are stored after the end nodes, so the elements' node indices do not run in
  // order.
  mesh.nodes = {{0, 0, 0}, {300, 0, 0}, {100, 0, 0}, {200, 0, 0}};
  mesh.elements = {MeshElement{0, 1.0 / 3, 0, 2, 9}, MeshElement{1.0 / 3, 2.0 / 3, 2, 3, 9},
                   MeshElement{2.0 / 3, 1, 3, 1, 9}};
  mesh.segment_elements[9] = {0, 1, 2};
  struct Row {
    double s;
    std::size_t element;
    double t;
  };
  // s = 1/3 lies on a boundary and goes to the earlier element at t = 1. s = 0.9 gives (0.9 − 2/3)
  // / (1/3) = 0.7. s = 1.2 is clamped to the end.
  for (const Row& row : {Row{0.5, 1, 0.5}, Row{1.0 / 3, 0, 1}, Row{0, 0, 0}, Row{0.9, 2, 0.7}, Row{1.2, 2, 1}}) {
    const auto at = element_at_segment_point(mesh, 9, row.s);
    ASSERT_TRUE(at) << row.s;
    EXPECT_EQ(at->element, row.element) << row.s;
    EXPECT_NEAR(at->t, row.t, 1e-9) << row.s;
  }
  // Segment 10 has no elements.
  EXPECT_FALSE(element_at_segment_point(mesh, 10, 0.5));
}

TEST_F(OverlaysTest, HoverReadOutOfTheCantileverAtMidSpan) {
  Cantilever c;
  const PickRay down{{500, 0, 10000}, {0, 0, -1}};
  // The two numbers are the field of view and the view height in points, used for the pick
  // tolerance.
  const auto r = hover_readout(c.app, down, std::numbers::pi / 4, 900);
  ASSERT_TRUE(r);
  // At x = 500: w = Px²(3L − x)/6EI + Px/GAs = 0.508 mm; M = P(L − x), σ =
  // M/W = 25, τ = 2P/A = 2, σvm = √(25² + 12) = 25.2 MPa, SF = 355/σvm = 14.07.
  const double x = 500;
  const double w = c.P * x * x * (3 * c.L - x) / (6 * c.E * c.I) + c.P * x / (c.G * c.As);
  const double svm = std::sqrt(std::pow(c.P * (c.L - x) / c.W, 2) + 3 * std::pow(2 * c.P / c.A, 2));
  EXPECT_EQ(r->text, fmt::format("Segment {}\n|u| = {:.3f} mm  (0.000, 0.000, -{:.3f})\nσvm = {:.1f} MPa\nSF = {:.2f}",
                                 c.segment, w, w, svm, 355 / svm));
  // The literal digits pin the rounding: 0.5084 → 0.508, 25.24 → 25.2 and 14.066 → 14.07.
  EXPECT_EQ(r->text, fmt::format("Segment {}\n|u| = 0.508 mm  (0.000, 0.000, -0.508)\nσvm = 25.2 MPa\nSF = 14.07",
                                 c.segment));
  EXPECT_NEAR(r->marker[0], 500, 1e-6);  // undeformed without the results view

  c.app.view.results_mode = true;  // now the deformed element is picked; the marker follows it
  // k stretches the largest displacement, 1.612 mm, to 100 mm. The ray is lowered by k · w so it
  // meets the drawn midspan.
  const double k = 0.1 * 1000 / c.result().max_displacement;
  const PickRay onto_deformed{{500, 0, 10000 - k * w}, {0, 0, -1}};
  const auto deformed = hover_readout(c.app, onto_deformed, std::numbers::pi / 4, 900);
  ASSERT_TRUE(deformed);
  // The marker's z is the scaled deflection.
  EXPECT_NEAR(deformed->marker[2], -k * w, 1e-6);

  c.app.view.tool_mode = tool::AddSensor{};  // only without a tool
  EXPECT_FALSE(hover_readout(c.app, down, std::numbers::pi / 4, 900));
  c.app.view.tool_mode = tool::NoTool{};
  (void)add_node(c.app.model, {0, 0, 500});  // the model changed: the result is no longer current
  EXPECT_FALSE(hover_readout(c.app, down, std::numbers::pi / 4, 900));
}

TEST_F(OverlaysTest, ReadOutBoxFlipsAtTheRightAndBottomEdges) {
  const ui::Rect view{{0, 0}, {1000, 800}};
  const ui::Vec2 size{200, 80};
  // The box's corner sits 18 points right of and below the pointer.
  EXPECT_EQ(readout_box_corner({500, 400}, size, view), (ui::Vec2{518, 418}));
  // 950 + 18 + 200 would pass the right edge at 1000, so the box moves left: 950 − 18 − 200 = 732.
  EXPECT_EQ(readout_box_corner({950, 100}, size, view), (ui::Vec2{732, 118}));
  // Likewise, 780 + 18 + 80 > 800, so it moves up to 780 − 18 − 80 = 682.
  EXPECT_EQ(readout_box_corner({100, 780}, size, view), (ui::Vec2{118, 682}));
  EXPECT_EQ(readout_box_corner({950, 780}, size, view), (ui::Vec2{732, 682}));
}

}  // namespace
}  // namespace corvane
