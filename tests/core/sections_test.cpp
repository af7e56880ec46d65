/*
 * Checks the section code against hand-worked numbers: section_properties for each shape, the text
 * of default_section_name, the built-in section and material tables, and the fallback in
 * section_color. Each property test builds one shape and compares its fields with closed-form
 * values under a relative tolerance. The degenerate cases fix the results that zero, NaN and
 * over-thick dimensions produce; none of them is rejected.
 */
#include "core/sections.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The allowed error is |want|·rel, so a want of zero demands an exact match. For want 62606.615 at
// rel 1e-7 the slack is about 0.0063.
void expect_rel(double got, double want, double rel = 1e-9) {
  EXPECT_NEAR(got, want, std::fabs(want) * rel) << "want " << want;
}

TEST(SectionProperties, RoundTube42x2_5) {
  // Outer diameter 42.4 and wall 2.5 give an area of π/4·(42.4² − 37.4²) = π/4·399 ≈ 313.374. The
  // expected values carry only eight digits, which is why rel is loosened to 1e-7.
  const auto p = section_properties(shape::RoundTube{42.4, 2.5});
  expect_rel(p.a, 313.37387, 1e-7);
  expect_rel(p.iy, 62606.615, 1e-7);
  expect_rel(p.iz, 62606.615, 1e-7);
  expect_rel(p.j, 125213.23, 1e-7);
  expect_rel(p.asy, p.a / 2);
  expect_rel(p.wy, p.iy / 21.2);
  expect_rel(p.wt, p.j / 21.2);
  EXPECT_TRUE(p.circular);
  EXPECT_TRUE(p.stress_points.empty());
}

TEST(SectionProperties, RoundBarAndTubeReachingCentre) {
  const auto bar = section_properties(shape::RoundBar{100});
  expect_rel(bar.a, 2500 * kPi);
  expect_rel(bar.iy, 1e8 * kPi / 64);
  expect_rel(bar.j, 2 * bar.iy);
  expect_rel(bar.asz, 0.9 * bar.a);
  expect_rel(bar.wy, bar.iy / 50);
  expect_rel(bar.wt, bar.j / 50);
  // A tube whose wall reaches the centre is the bar, except its shear factor.
  auto tube = section_properties(shape::RoundTube{100, 50});
  // A wall of 50 on a diameter of 100 leaves no hole. The tube's shear area stays half its area,
  // while the bar uses 0.9, so copying both shear areas makes every other field compare exactly.
  expect_rel(tube.asy, 0.5 * bar.a);
  tube.asy = bar.asy;
  tube.asz = bar.asz;
  EXPECT_EQ(tube, bar);
}

TEST(SectionProperties, RectTube100x60x5) {
  // Area 100·60 − 90·50 = 1500 and iy = (60·100³ − 50·90³)/12 = 1962500. So the first dimension is
  // the one bent about y: wy divides by its half, 50, and wz by 30.
  const auto p = section_properties(shape::RectTube{100, 60, 5});
  expect_rel(p.a, 1500);
  expect_rel(p.iy, 1962500);
  expect_rel(p.iz, 862500);
  expect_rel(p.j, 1820041.6666667, 1e-10);
  expect_rel(p.asy, 600);
  expect_rel(p.asz, 1000);
  expect_rel(p.wy, 1962500.0 / 50);
  expect_rel(p.wz, 862500.0 / 30);
  expect_rel(p.wt, 52250);
  // The corner order is fixed, (±30, ±50) with the first coordinate flipping first, and EXPECT_EQ
  // compares the order as well.
  const std::vector<std::pair<double, double>> pts{{30, 50}, {-30, 50}, {30, -50}, {-30, -50}};
  EXPECT_EQ(p.stress_points, pts);
  EXPECT_FALSE(p.circular);
}

TEST(SectionProperties, RectBarBothWays) {
  const auto p = section_properties(shape::RectBar{100, 60});
  expect_rel(p.a, 6000);
  expect_rel(p.iy, 5e6);
  expect_rel(p.iz, 1.8e6);
  // S = 60, L = 100: 60³·100·(1/3 − 0.21·0.6·(1 − 60⁴/(12·100⁴)))
  expect_rel(p.j, 21.6e6 * (1.0 / 3 - 0.126 * (1 - 0.0108)), 1e-12);
  // Torsion modulus L·S²/(3 + 1.8·S/L) = 100·3600/(3 + 1.08) for this flat.
  expect_rel(p.wt, 360000 / 4.08);
  expect_rel(p.asy, 5000);
  const auto q = section_properties(shape::RectBar{60, 100});
  // Swapping the two dimensions swaps the y and z results bit for bit and leaves the torsion
  // values unchanged.
  EXPECT_EQ(q.iy, p.iz);
  EXPECT_EQ(q.iz, p.iy);
  EXPECT_EQ(q.wy, p.wz);
  EXPECT_EQ(q.j, p.j);
  EXPECT_EQ(q.wt, p.wt);
  const std::vector<std::pair<double, double>> pts{{50, 30}, {-50, 30}, {50, -30}, {-50, -30}};
  EXPECT_EQ(q.stress_points, pts);
}

TEST(SectionProperties, IBeamIpe100) {
  const auto p = section_properties(shape::IBeam{100, 55, 4.1, 5.7});
  // Web height is 100 − 2·5.7 = 88.6. In the formulas below, 50.9 is the flange width less the
  // web, and 94.3 is the height less one flange.
  const double hw = 88.6;
  expect_rel(p.a, hw * 4.1 + 2 * 55 * 5.7);
  expect_rel(p.iy, (55 * 1e6 - 50.9 * hw * hw * hw) / 12);
  expect_rel(p.iz, (2 * 5.7 * 55 * 55 * 55 + hw * 4.1 * 4.1 * 4.1) / 12);
  expect_rel(p.j, (94.3 * 4.1 * 4.1 * 4.1 + 2 * 55 * 5.7 * 5.7 * 5.7) / 3);
  expect_rel(p.asy, 5.0 / 3 * 55 * 5.7);
  expect_rel(p.asz, 410);
  // j is divided by 5.7, the flange thickness, which is the thicker plate here.
  expect_rel(p.wt, p.j / 5.7);
  expect_rel(p.wz, p.iz / 27.5);
}

TEST(SectionProperties, DegenerateShapes) {
  const auto bar = section_properties(shape::RoundBar{0});
  EXPECT_EQ(bar.a, 0);
  // A zero diameter gives zero area and NaN moduli, the 0/0 of a zero property over a zero radius.
  EXPECT_TRUE(std::isnan(bar.wy) && std::isnan(bar.wz) && std::isnan(bar.wt));
  const auto thin = section_properties(shape::RoundTube{40, 0});
  // A zero wall on a real radius gives exact zeros instead, because the divisor is 20.
  EXPECT_EQ(thin.a, 0);
  EXPECT_EQ(thin.iy, 0);
  EXPECT_EQ(thin.wt, 0);
  const auto flat_i = section_properties(shape::IBeam{100, 50, 0, 0});
  EXPECT_TRUE(std::isnan(flat_i.wt));
  // NaN web thickness: the flange decides the torsion modulus.
  const auto nan_web = section_properties(shape::IBeam{100, 50, std::nan(""), 5});
  EXPECT_TRUE(std::isnan(nan_web.j));
  // A tube twice as thick as its radius has a negative area.
  EXPECT_LT(section_properties(shape::RoundTube{10, 12}).a, 0);
  SectionProperties custom;
  custom.a = 5;
  custom.stress_points = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
  EXPECT_EQ(section_properties(shape::Custom{custom}), custom);
}

TEST(SectionNames, Templates) {
  // Numbers print in shortest form with no exponent, so 1e-7 reads 0.0000001 and NaN prints as
  // NaN. RectBar keeps the order its dimensions were given in.
  const std::pair<SectionShape, const char*> cases[] = {
      {shape::RoundTube{42.4, 2.5}, "Tube Ø42.4×2.5"},
      {shape::RoundBar{100}, "Rond plein Ø100"},
      {shape::RectTube{100, 60, 5}, "Tube rect. 100×60×5"},
      {shape::RectBar{100, 60}, "Plat 100×60"},
      {shape::RectBar{60, 100}, "Plat 60×100"},
      {shape::IBeam{100, 55, 4.1, 5.7}, "Poutre I 100×55 (4.1/5.7)"},
      {shape::Custom{}, "Personnalisée"},
      {shape::RoundBar{std::nan("")}, "Rond plein ØNaN"},
      {shape::RoundTube{-20, 1e-7}, "Tube Ø-20×0.0000001"},
  };
  for (const auto& [s, name] : cases) EXPECT_EQ(default_section_name(s), name);
}

TEST(Libraries, RowsCallersRelyOn) {
  const auto secs = builtin_sections();
  const auto mats = builtin_materials();
  ASSERT_EQ(secs.size(), 24u);
  ASSERT_EQ(mats.size(), 10u);
  EXPECT_EQ(secs[0].name, "Tube Ø20×2");
  EXPECT_EQ(secs[3].name, "Tube Ø35×1.5");
  EXPECT_EQ(secs[8].name, "Tube Ø42.4×2.5");
  EXPECT_EQ(secs[8].shape, SectionShape(shape::RoundTube{42.4, 2.5}));
  EXPECT_FALSE(secs[8].color || secs[8].material);
  EXPECT_EQ(secs[15].name, "Tube carré 20×20×2");
  EXPECT_EQ(secs[21].name, "Plat 50×8");
  EXPECT_EQ(secs[22].name, "IPE 100");
  EXPECT_EQ(secs[23].shape, SectionShape(shape::IBeam{160, 82, 5, 7.4}));
  // Only rows 0 to 14 are checked against the generated names. Rows 15 and 22 carry names that
  // these templates do not produce ("Tube carré", "IPE").
  for (int i = 0; i <= 14; ++i) EXPECT_EQ(secs[i].name, default_section_name(secs[i].shape));
  EXPECT_EQ(mats[1], (Material{"Acier S355", 210000, 0.3, 7.85e-9, 355}));
  EXPECT_EQ(mats[3].name, "25CrMo4 (normalisé)");
  EXPECT_EQ(mats[4].name, "Inox 304");
  EXPECT_EQ(mats[4].nu, 0.29);
  EXPECT_EQ(mats[5].nu, 0.3);
  EXPECT_EQ(mats[9], (Material{"Titane Ti-6Al-4V", 113800, 0.342, 4.43e-9, 880}));
  // Each call is a fresh copy.
  auto first = builtin_materials();
  first[0].name = "changed";
  EXPECT_EQ(builtin_materials()[0].name, "Acier S235");
}

TEST(SectionColor, StoredElseTableByIdentifier) {
  Section s;
  // With no stored colour, the colour comes from a table keyed by the identifier passed. Once a
  // colour is stored, it overrides the table for any identifier.
  EXPECT_EQ(section_color(10, s), (Rgb{107, 194, 112}));
  EXPECT_EQ(section_color(8, s), (Rgb{92, 138, 219}));
  s.color = Rgb{1, 2, 3};
  EXPECT_EQ(section_color(10, s), (Rgb{1, 2, 3}));
}

}  // namespace
}  // namespace corvane
