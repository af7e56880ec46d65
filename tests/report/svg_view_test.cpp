/*
 * Tests for `svg_wireframe_view` and `utilisation_color`, which parse the emitted line elements
 * and compare their coordinates, strokes and widths. `lines_of` pulls the attributes of each line
 * element, in drawing order. `one_segment` builds a single steel beam 1000 mm along x. The cases
 * check the empty canvas, fitting the model into a 640 × 420 canvas with a 24 px margin, the
 * colour ramp, the amplified deformed view drawn over a light reference, inactive elements and
 * back-to-front ordering.
 */
#include "report/svg_view.h"

#include <gtest/gtest.h>

#include <regex>

#include "report_fixture.h"

namespace corvane {
namespace {

using test::beam;
using test::joint;

struct LineText {
  std::string x1, y1, x2, y2, stroke, width;
};

std::vector<LineText> lines_of(const std::string& svg) {
  // The attributes must appear in exactly this order and end with a round linecap; a line element
  // written any other way is not counted.
  static const std::regex re(
      R"re(<line x1="([^"]*)" y1="([^"]*)" x2="([^"]*)" y2="([^"]*)" stroke="([^"]*)" stroke-width="([^"]*)" stroke-linecap="round"/>)re");
  std::vector<LineText> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    out.push_back({m[1], m[2], m[3], m[4], m[5], m[6]});
  }
  return out;
}

// One steel segment from (0,0,0) to (1000,0,0).
Model one_segment() {
  Model m;
  m.materials[1] = test::report_steel();
  m.next_id = 2;
  const u64 a = joint(m, {0, 0, 0});
  const u64 b = joint(m, {1000, 0, 0});
  beam(m, a, b, std::nullopt, 1);
  return m;
}

TEST(SvgView, NoSegmentGivesAnEmptyCanvas) {
  Model m;
  // With no mesh and no result only the model's segments are drawn, and a lone joint is not a
  // segment.
  EXPECT_EQ(svg_wireframe_view(m, nullptr, nullptr, 640, 420), "<svg width=\"640\" height=\"420\"></svg>");
  joint(m, {1, 2, 3});
  EXPECT_EQ(svg_wireframe_view(m, nullptr, nullptr, 640, 420), "<svg width=\"640\" height=\"420\"></svg>");
}

TEST(SvgView, OneSegmentModelViewFillsTheHeight) {
  // Projected x-range 564.64 and y-range 358.99: s = min(592/564.64, 372/358.99).
  const std::string svg = svg_wireframe_view(one_segment(), nullptr, nullptr, 640, 420);
  // rfind starting at position 0 can only match at 0, which makes this a starts-with check.
  EXPECT_EQ(svg.rfind("<svg width=\"640\" height=\"420\" viewBox=\"0 0 640 420\" "
                      "xmlns=\"http://www.w3.org/2000/svg\" "
                      "style=\"background:#fafbfc;border:1px solid #e0e3e8;border-radius:6px\">\n<line ",
                      0),
            0u);
  const auto lines = lines_of(svg);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].x1, "24.0");
  EXPECT_EQ(lines[0].y1, "24.0");
  EXPECT_EQ(lines[0].x2, "609.1");
  EXPECT_EQ(lines[0].y2, "396.0");
  EXPECT_EQ(lines[0].stroke, "#5a6472");
  EXPECT_EQ(lines[0].width, "2.2");
  EXPECT_TRUE(svg.ends_with("stroke-linecap=\"round\"/></svg>"));
}

TEST(SvgView, UtilisationRamp) {
  const struct {
    double u;
    const char* rgb;
  } rows[] = {
      {0.0, "rgb(40,170,220)"},  {0.25, "rgb(130,170,130)"}, {0.5, "rgb(220,170,40)"},
      {0.75, "rgb(232,105,30)"}, {1.0, "rgb(245,40,20)"},    {3.0, "rgb(245,40,20)"},
      {-1.0, "rgb(40,170,220)"},
  };
  // Values are clamped to 0..1, so 3.0 gives the colour of 1.0 and −1.0 gives the colour of 0.0.
  for (const auto& r : rows) EXPECT_EQ(utilisation_color(r.u), r.rgb) << r.u;
}

TEST(SvgView, CaseViewAmplifiesTheLargestDisplacementToEightPercentOfTheDiagonal) {
  // Diagonal 1000 → d = 80; a tip deflection of −2 mm in z is drawn as −80 mm.
  // Projected: tip (564.64, −358.99), deformed tip (564.64, −431.03):
  // s = min(592/564.64, 372/431.03) = 0.86304.
  const Model m = one_segment();
  const Mesh mesh = build_mesh(m).value();
  CaseResult r = test::empty_result(mesh, 9);
  r.displacements[1] = {0, 0, -2, 0, 0, 0};
  r.max_displacement = 2;
  // A stress of 177.5 against fy = 355 gives utilisation 0.5.
  r.elements[0] = test::uniform_element(177.5);  // half of fy = 355

  // With s = 0.86304 the reference tip lies at 564.64 × s + 24 = 511.3 and 358.99 × s + 24 =
  // 333.8; the deformed tip lies at 431.03 × s + 24 = 396.0.
  const auto lines = lines_of(svg_wireframe_view(m, &mesh, &r, 640, 420));
  ASSERT_EQ(lines.size(), 2u);
  // Reference wireframe first, light.
  EXPECT_EQ(lines[0].stroke, "#c8ccd4");
  EXPECT_EQ(lines[0].width, "1.2");
  EXPECT_EQ(lines[0].x2, "511.3");
  EXPECT_EQ(lines[0].y2, "333.8");
  // Deformed element on top, coloured by utilisation 0.5.
  EXPECT_EQ(lines[1].stroke, "rgb(220,170,40)");
  EXPECT_EQ(lines[1].width, "2.6");
  EXPECT_EQ(lines[1].x1, "24.0");
  EXPECT_EQ(lines[1].y1, "24.0");
  EXPECT_EQ(lines[1].x2, "511.3");
  EXPECT_EQ(lines[1].y2, "396.0");
}

TEST(SvgView, ZeroDisplacementDrawsTheDeformedLineOverTheReference) {
  const Model m = one_segment();
  const Mesh mesh = build_mesh(m).value();
  CaseResult r = test::empty_result(mesh, 9);
  // 400 / 355 is above 1, so the colour clamps to the top of the ramp.
  r.elements[0] = test::uniform_element(400);  // beyond yield
  const auto lines = lines_of(svg_wireframe_view(m, &mesh, &r, 640, 420));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].stroke, "#c8ccd4");
  EXPECT_EQ(lines[1].stroke, "rgb(245,40,20)");
  // With no displacement the deformed line takes the undeformed layout of the one-segment view.
  EXPECT_EQ(lines[1].x2, "609.1");
  EXPECT_EQ(lines[1].y2, "396.0");
}

TEST(SvgView, InactiveElementsKeepOnlyTheirReferenceLine) {
  Model m = one_segment();
  const u64 c = joint(m, {1000, 1000, 0});
  beam(m, 2, c, std::nullopt, std::nullopt);  // no material: coloured against 355 MPa
  const Mesh mesh = build_mesh(m).value();
  CaseResult r = test::empty_result(mesh, 9);
  // Element 0 has no result, so only its reference line is drawn; element 1 at 355 / 355 = 1 is
  // drawn red.
  r.elements[0].reset();
  r.elements[1] = test::uniform_element(355);
  const auto lines = lines_of(svg_wireframe_view(m, &mesh, &r, 640, 420));
  ASSERT_EQ(lines.size(), 3u);
  int light = 0, coloured = 0;
  for (const auto& l : lines) {
    if (l.stroke == "#c8ccd4") ++light;
    if (l.stroke == "rgb(245,40,20)") ++coloured;
  }
  EXPECT_EQ(light, 2);
  EXPECT_EQ(coloured, 1);
}

TEST(SvgView, LinesAreDrawnFromBackToFront) {
  // Two parallel segments along x; the one at y = +1000 lies deeper
  // (depth grows with y), so it is drawn last although added first.
  Model m;
  const u64 a = joint(m, {0, 1000, 0});
  const u64 b = joint(m, {1000, 1000, 0});
  const u64 c = joint(m, {0, 0, 0});
  const u64 d = joint(m, {1000, 0, 0});
  beam(m, a, b, std::nullopt, std::nullopt);
  beam(m, c, d, std::nullopt, std::nullopt);
  const auto lines = lines_of(svg_wireframe_view(m, nullptr, nullptr, 640, 420));
  ASSERT_EQ(lines.size(), 2u);
  // The segment at y = 0 starts at the left margin.
  EXPECT_EQ(lines[0].x1, "24.0");
  EXPECT_NE(lines[1].x1, "24.0");
}

}  // namespace
}  // namespace corvane
