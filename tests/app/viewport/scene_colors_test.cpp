/*
 * Checks how the viewport colours segments and elements: the result ramp on its own, then the
 * model pass and the results pass through the SceneColors and ResultColors fixtures. Each fixture
 * test runs under palette 0 on a row of three segments, changes the model or the view in place,
 * then asks for one segment's colour through scene_coloring followed by segment_model_color or
 * element_result_color. ResultColors adds a mesh built from that model and a uniform result whose
 * stresses differ per element, so the colour modes that read results have values to spread over
 * the ramp.
 */
#include "app/viewport/scene_colors.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "app/viewport/scene_fixture.h"

namespace corvane {
namespace {

using test::bytes;
using test::colour_near;
using test::rgb01;

// The ramp's two ends; kMiddle is where t 0.5 lands, and the colour for equal bounds.
const SceneColor kBlue = rgb01(0.05, 0.20, 0.85);
const SceneColor kRed = rgb01(0.95, 0.15, 0.05);
const SceneColor kMiddle = rgb01(0.30, 0.80, 0.10);

TEST(ResultColorRamp, StopsPiecesAndEdges) {
  struct Row {
    const char* what;
    double value, min, max;
    ColorMode mode;
    SceneColor expected;
  };
  // The rows give the ramp's stops: t 0.25 is (0.05, 0.80, 0.55), and halfway to red at t 0.875
  // makes the 0.75 stop (0.95, 0.75, 0.10). Safety factor runs the ramp backwards, so 3 in [0, 4]
  // is t 0.75 read as 0.25.
  const Row rows[] = {
      {"equal bounds: the middle of the ramp", 5, 5, 5, ColorMode::VonMises, kMiddle},
      {"bounds 1e-13 apart count as equal", 7, 1, 1 + 1e-13, ColorMode::Displacement, kMiddle},
      {"t exactly 0.25 takes the upper piece", 25, 0, 100, ColorMode::VonMises, rgb01(0.05, 0.80, 0.55)},
      {"t 0.125: halfway along the first piece", 0.125, 0, 1, ColorMode::VonMises, rgb01(0.05, 0.50, 0.70)},
      {"t 0.875: halfway along the last piece", 0.875, 0, 1, ColorMode::StrainEnergy, rgb01(0.95, 0.45, 0.075)},
      {"minimum", 3, 3, 9, ColorMode::VonMises, kBlue},
      {"maximum", 9, 3, 9, ColorMode::VonMises, kRed},
      {"below the range clamps", -100, 0, 1, ColorMode::Displacement, kBlue},
      {"above the range clamps", 100, 0, 1, ColorMode::Displacement, kRed},
      {"smallest safety factor is red", 1.2, 1.2, 999, ColorMode::SafetyFactor, kRed},
      {"largest safety factor is blue", 999, 1.2, 999, ColorMode::SafetyFactor, kBlue},
      {"safety factor at three quarters of the range: the 0.25 stop", 3, 0, 4, ColorMode::SafetyFactor,
       rgb01(0.05, 0.80, 0.55)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_TRUE(colour_near(result_color_ramp(r.value, r.min, r.max, r.mode), r.expected, 1e-6));
  }
  // A value that is not a number still gives a colour of the ramp.
  const SceneColor nan = result_color_ramp(std::nan(""), 0, 1, ColorMode::VonMises);
  EXPECT_TRUE(std::isfinite(nan[0]) && std::isfinite(nan[1]) && std::isfinite(nan[2]));
}

class SceneColors : public ::testing::Test {
 protected:
  test::ScopedPalette paper{0};
  Model model = test::segment_row(3);  // segments 101, 102, 103
  ViewState view;
  // Only the model and the view are set, with no mesh or result, so any mode that reads results
  // has nothing to read here.
  SceneInput input() const { return SceneInput{.model = model, .view = view}; }
  // The colouring summary comes from the same input as the colour, so a changed overlap pair or
  // unassigned colour reaches both.
  SceneColor model_color(u64 id, const SceneInput& in) const {
    return segment_model_color(in, scene_coloring(in), id, model.segments.at(id));
  }
  SceneColor model_color(u64 id) const { return model_color(id, input()); }
};

TEST_F(SceneColors, ModelPassRuleOrder) {
  model.cases[50] = LoadCase{"C"};
  // Segment 102 is switched off in case 50 only, and the end of the test checks it against the
  // active case.
  model.cases[50].deactivated = {102};
  view.active_case = 50;
  struct Row {
    const char* what;
    std::function<void(Segment&, ViewState&)> change;
    SceneColor expected;
  };
  const Row rows[] = {
      {"complete segment, uniform", [](Segment&, ViewState&) {}, rgb01(0.49, 0.51, 0.58)},
      {"rigid without section: rigid before unassigned",
       [](Segment& s, ViewState&) { s.rigid = true; s.section.reset(); }, rgb01(0.52, 0.20, 0.65)},
      {"without material: unassigned", [](Segment& s, ViewState&) { s.material.reset(); }, rgb01(0.70, 0.14, 0.44)},
      {"disabled and rigid: deactivated", [](Segment& s, ViewState&) { s.disabled = true; s.rigid = true; },
       rgb01(0.72, 0.74, 0.79)},
      {"selected and disabled: selected",
       [](Segment& s, ViewState& v) { s.disabled = true; v.selected_segments = {101}; }, rgb01(0.12, 0.23, 0.54)},
      {"by section, section 4 without colour: entry 4", [](Segment&, ViewState& v) { v.color_mode = ColorMode::BySection; },
       bytes(89, 189, 194)},
      {"by material 3: entry 3", [](Segment&, ViewState& v) { v.color_mode = ColorMode::ByMaterial; },
       bytes(204, 107, 184)},
      {"von Mises without results: neutral", [](Segment&, ViewState& v) { v.color_mode = ColorMode::VonMises; },
       rgb01(0.49, 0.51, 0.58)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row changes one segment and the view, and is undone afterwards, so every row starts
    // from the same complete, uniform segment.
    const Model saved_model = model;
    const ViewState saved_view = view;
    r.change(model.segments.at(101), view);
    EXPECT_TRUE(colour_near(model_color(101), r.expected));
    model = saved_model;
    view = saved_view;
  }
  // Deactivated in the active case only.
  EXPECT_TRUE(colour_near(model_color(102), rgb01(0.72, 0.74, 0.79)));
  view.active_case.reset();
  EXPECT_TRUE(colour_near(model_color(102), rgb01(0.49, 0.51, 0.58)));
}

TEST_F(SceneColors, OverlapPairComesFirst) {
  view.selected_segments = {101, 102};
  SceneInput in = input();
  // The pair is ordered: its first member (102) takes the orange and its second (101) the teal,
  // over their selection, while 103 stays neutral.
  in.overlap_pair = std::pair<u64, u64>{102, 101};
  EXPECT_TRUE(colour_near(model_color(102, in), rgb01(0.78, 0.38, 0.02)));
  EXPECT_TRUE(colour_near(model_color(101, in), rgb01(0.03, 0.45, 0.55)));
  EXPECT_TRUE(colour_near(model_color(103, in), rgb01(0.49, 0.51, 0.58)));
}

TEST_F(SceneColors, SectionAndMaterialTable) {
  model.sections[9] = Section{"Sans couleur", shape::RoundBar{20}};
  model.sections[12] = Section{"Colorée", shape::RoundBar{20}, Rgb{1, 2, 3}};
  // Section 9 has no colour of its own and takes a table entry; section 12 keeps its own bytes.
  EXPECT_TRUE(colour_near(section_color(model.sections, 9), bytes(219, 153, 64)));
  EXPECT_TRUE(colour_near(section_color(model.sections, 12), bytes(1, 2, 3)));
  EXPECT_TRUE(colour_near(material_color(16), bytes(92, 138, 219)));
  EXPECT_TRUE(colour_near(material_color(7), bytes(140, 148, 204)));
  // An id naming no section: the default unassigned colour, never the preference.
  SceneInput in = input();
  in.unassigned_color = Rgb{10, 20, 30};
  // Id 77 names no section, yet it gets the built-in unassigned colour and not the preference set
  // on the input.
  EXPECT_TRUE(colour_near(section_color(model.sections, 77), rgb01(0.70, 0.14, 0.44)));
  EXPECT_TRUE(colour_near(fallback_color(in), bytes(10, 20, 30)));
  // The preference colours a segment without section.
  model.segments.at(101).section.reset();
  EXPECT_TRUE(colour_near(model_color(101, in), bytes(10, 20, 30)));
}

TEST_F(SceneColors, ThemeIsReadAtEachBuild) {
  model.segments.at(101).section.reset();
  model.segments.at(102).rigid = true;
  // Both builds use the same input, so any difference between them comes only from the palette
  // that is current during each build.
  const SceneMesh light = build_scene_mesh(input(), 1);
  SceneMesh dark;
  {
    test::ScopedPalette night(1);
    dark = build_scene_mesh(input(), 2);
  }
  // Only the colours change with the theme; the vertex count and order stay the same.
  ASSERT_EQ(light.triangles.size(), dark.triangles.size());
  // Segment 101's prism first (48 vertices), then 102's, then 103's.
  EXPECT_TRUE(colour_near(light.triangles[0].rgba, rgb01(0.70, 0.14, 0.44)));
  EXPECT_TRUE(colour_near(dark.triangles[0].rgba, rgb01(0.85, 0.25, 0.60)));
  EXPECT_TRUE(colour_near(light.triangles[48].rgba, rgb01(0.52, 0.20, 0.65)));
  EXPECT_TRUE(colour_near(dark.triangles[48].rgba, rgb01(0.72, 0.35, 0.85)));
  EXPECT_TRUE(colour_near(light.triangles[96].rgba, rgb01(0.49, 0.51, 0.58)));
  EXPECT_TRUE(colour_near(dark.triangles[96].rgba, rgb01(0.62, 0.66, 0.72)));
  // A palette index above 4 reads the first (light) palette.
  test::ScopedPalette beyond(9);
  EXPECT_FALSE(scene_theme_is_dark());
}

// Three segments in a row with a static result: 101 at 10 MPa, 102 at 30,
// 103 at 20.
class ResultColors : public SceneColors {
 protected:
  // Element 0 (segment 101) keeps the 10 MPa from uniform_result; elements 1 and 2 are set to 30
  // and 20.
  void SetUp() override {
    mesh = build_mesh(model).value();
    result = test::uniform_result(mesh);
    test::set_element_stress(result, 1, 30);
    test::set_element_stress(result, 2, 20);
  }
  SceneInput results_input() const {
    return SceneInput{.model = model, .view = view, .mesh = &mesh, .case_result = &result};
  }
  Mesh mesh;
  CaseResult result;
};

TEST_F(ResultColors, ValueRangePerMode) {
  view.color_mode = ColorMode::VonMises;
  auto values = result_value_range(results_input());
  ASSERT_TRUE(values);
  EXPECT_EQ(values->min, 10);
  EXPECT_EQ(values->max, 30);
  EXPECT_EQ(values->values.size(), 3u);

  view.color_mode = ColorMode::SafetyFactor;
  values = result_value_range(results_input());
  ASSERT_TRUE(values);
  // 355 / 30 ≈ 11.83 is the smallest factor and comes from the most stressed segment; 355 / 10 =
  // 35.5 is the largest.
  EXPECT_DOUBLE_EQ(values->min, 355.0 / 30);
  EXPECT_DOUBLE_EQ(values->max, 355.0 / 10);

  // An inactive element: its segment gets no stress value but a displacement.
  result.elements[1].reset();
  result.displacements[2] = {3, 4, 0, 0, 0, 0};  // joint 3, shared by 102 and 103: |u| = 5
  view.color_mode = ColorMode::VonMises;
  values = result_value_range(results_input());
  ASSERT_TRUE(values);
  EXPECT_EQ(values->values.count(102), 0u);
  view.color_mode = ColorMode::Displacement;
  values = result_value_range(results_input());
  ASSERT_TRUE(values);
  // 101 runs from joint 1 to joint 2 and both stay at rest, so 0; each of 102 and 103 has joint 3
  // at one end and reads sqrt(3² + 4²) = 5.
  EXPECT_EQ(values->values, (std::map<u64, double>{{101, 0}, {102, 5}, {103, 5}}));

  // NaN is ignored by the extremes.
  view.color_mode = ColorMode::VonMises;
  // Element 1 was reset above, so only 101 at 10 is still a number, and min equals max.
  test::set_element_stress(result, 2, std::nan(""));
  values = result_value_range(results_input());
  ASSERT_TRUE(values);
  EXPECT_EQ(values->min, 10);
  EXPECT_EQ(values->max, 10);

  // Property modes, no result, or a result of another mesh: nothing.
  view.color_mode = ColorMode::BySection;
  EXPECT_FALSE(result_value_range(results_input()));
  view.color_mode = ColorMode::VonMises;
  EXPECT_FALSE(result_value_range(input()));
  // One displacement fewer than the mesh has nodes, so the result is taken as another mesh's.
  result.displacements.pop_back();
  EXPECT_FALSE(result_value_range(results_input()));
}

TEST_F(ResultColors, StrainEnergyWithoutEnergyGivesNothing) {
  view.color_mode = ColorMode::StrainEnergy;
  // No element has a result, so there is no energy to range over.
  result.elements.assign(mesh.elements.size(), std::nullopt);
  EXPECT_FALSE(result_value_range(results_input()));
  result = test::uniform_result(mesh);
  // A single non-finite energy voids the whole range, not just that element.
  result.elements[0]->strain_energy = -std::numeric_limits<double>::infinity();
  EXPECT_FALSE(result_value_range(results_input()));
  result.elements[0]->strain_energy = 4;
  const auto values = result_value_range(results_input());
  ASSERT_TRUE(values);
  // The two elements left as uniform_result made them read 0, which becomes the minimum.
  EXPECT_EQ(values->min, 0);
  EXPECT_EQ(values->max, 4);
}

TEST_F(ResultColors, ModelPassRampAndPinnedScale) {
  view.color_mode = ColorMode::VonMises;
  EXPECT_TRUE(colour_near(model_color(101, results_input()), kBlue));
  EXPECT_TRUE(colour_near(model_color(102, results_input()), kRed));
  // (20 − 10) / (30 − 10) = 0.5, which is the middle stop.
  EXPECT_TRUE(colour_near(model_color(103, results_input()), rgb01(0.30, 0.80, 0.10)));  // t 0.5

  // Reversed: 102 at 30 MPa has factor 11.83, the minimum, and so shows red.
  view.color_mode = ColorMode::SafetyFactor;  // the most stressed segment has the smallest factor
  EXPECT_TRUE(colour_near(model_color(102, results_input()), kRed));
  EXPECT_TRUE(colour_near(model_color(101, results_input()), kBlue));

  // A pinned scale narrower than the values: both ends clamp.
  view.color_mode = ColorMode::VonMises;
  // 10 lies below 15 and 30 above 25, so both clamp; 20 is still the middle of [15, 25].
  pin_scale(view, ColorMode::VonMises, {15.0, 25.0});
  EXPECT_TRUE(colour_near(model_color(101, results_input()), kBlue));
  EXPECT_TRUE(colour_near(model_color(102, results_input()), kRed));
  EXPECT_TRUE(colour_near(model_color(103, results_input()), rgb01(0.30, 0.80, 0.10)));

  // All values equal: the middle colour.
  unpin_scale(view, ColorMode::VonMises);
  // Every station reads 42, so min equals max and the ramp gives its middle colour.
  result = test::uniform_result(mesh, 42);
  EXPECT_TRUE(colour_near(model_color(101, results_input()), kMiddle));
}

TEST_F(ResultColors, ResultsPassRules) {
  view.results_mode = true;
  // Asks for one element's colour in the results pass, passing the segment that owns it in the
  // mesh.
  auto element_color = [&](std::size_t i) {
    const SceneInput in = results_input();
    const u64 id = mesh.elements[i].segment;
    return element_result_color(in, scene_coloring(in), i, id, model.segments.at(id));
  };
  const SceneColor deformed = rgb01(0.12, 0.23, 0.54);
  view.color_mode = ColorMode::Uniform;
  EXPECT_TRUE(colour_near(element_color(0), deformed));
  view.color_mode = ColorMode::BySection;
  EXPECT_TRUE(colour_near(element_color(0), bytes(89, 189, 194)));
  model.segments.at(101).section.reset();
  // Without a section, BySection falls back to the deformed-shape colour and not to the unassigned
  // one.
  EXPECT_TRUE(colour_near(element_color(0), deformed));
  view.color_mode = ColorMode::ByMaterial;
  EXPECT_TRUE(colour_near(element_color(1), bytes(204, 107, 184)));
  view.color_mode = ColorMode::VonMises;
  EXPECT_TRUE(colour_near(element_color(1), kRed));
  EXPECT_TRUE(colour_near(element_color(0), kBlue));
  view.selected_segments = {102};
  // Selection wins over the von Mises ramp in the results pass and gives the deformed colour.
  EXPECT_TRUE(colour_near(element_color(1), deformed));
  // Under a deformed shape the model pass draws the ghost.
  view.selected_segments.clear();
  EXPECT_TRUE(colour_near(model_color(103, results_input()), rgb01(0.64, 0.67, 0.72)));
}

}  // namespace
}  // namespace corvane
