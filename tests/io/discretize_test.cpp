#include "io/discretize.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

constexpr double PI = 3.141592653589793;

void expect_point(const Vec3& got, const Vec3& want, double tol = 1e-9) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

curve::Arc circle(double radius, double start, double end) {
  return curve::Arc{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, radius, start, end};
}

// Quarter circle of radius 50 from (50,0,0) to (0,50,0), rational quadratic.
curve::Nurbs quarter_circle() {
  return curve::Nurbs{2, 0.0, 1.0, {{50, 0, 0}, {50, 50, 0}, {0, 50, 0}}, {1.0, std::sqrt(0.5), 1.0},
                      {0, 0, 0, 1, 1, 1}};
}

TEST(Discretize, LineAndPolylineAsTheyAre) {
  EXPECT_EQ(discretize_curve(curve::Line{{1, 2, 3}, {4, 5, 6}}, 1.0), (std::vector<Vec3>{{1, 2, 3}, {4, 5, 6}}));
  const std::vector<Vec3> pts{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 5, 0}};
  EXPECT_EQ(discretize_curve(curve::Polyline{pts}, 100.0), pts);
}

TEST(Discretize, ArcPieceCountsBySagitta) {
  // dθ = 2·acos(1 − τ/r); pieces = ceil(|sweep| / dθ).
  struct Case {
    const char* what;
    double radius, start, end, tol;
    std::size_t points;
  };
  const Case cases[] = {
      {"full circle r50 τ1: dθ 0.4007, 16 pieces", 50, 0, 2 * PI, 1.0, 17},
      {"full circle r50 τ0.1: dθ 0.1265, 50 pieces", 50, 0, 2 * PI, 0.1, 51},
      {"quarter r50 τ1: 4 pieces", 50, 0, PI / 2, 1.0, 5},
      {"clockwise quarter counts the same", 50, 0, -PI / 2, 1.0, 5},
      {"τ = r: quarter-circle pieces", 50, 0, 2 * PI, 50.0, 5},
      {"τ > r, 60°: one piece", 5, 0, PI / 3, 10.0, 2},
      {"NaN tolerance: quarter-circle pieces", 50, 0, 2 * PI, std::nan(""), 5},
      {"zero sweep: one piece", 50, 1, 1, 1.0, 2},
      {"zero tolerance stops at the piece limit", 50, 0, 2 * PI, 0.0, MAX_CURVE_PIECES + 1},
      {"negative tolerance as zero", 50, 0, 2 * PI, -1.0, MAX_CURVE_PIECES + 1},
      {"tiny tolerance on a huge circle", 1e9, 0, 2 * PI, 1e-9, MAX_CURVE_PIECES + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto pts = discretize_curve(circle(c.radius, c.start, c.end), c.tol);
    ASSERT_EQ(pts.size(), c.points);
    expect_point(pts.front(), {c.radius * std::cos(c.start), c.radius * std::sin(c.start), 0}, 1e-9 * c.radius);
    expect_point(pts.back(), {c.radius * std::cos(c.end), c.radius * std::sin(c.end), 0}, 1e-9 * c.radius);
  }
}

TEST(Discretize, ArcFollowsItsFrame) {
  // Axis +X, reference +Y: the in-plane second axis is X × Y = +Z.
  const curve::Arc arc{{10, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2.0, 0.0, PI / 2};
  const auto pts = discretize_curve(arc, 10.0);
  ASSERT_EQ(pts.size(), 2u);
  expect_point(pts[0], {10, 2, 0});
  expect_point(pts[1], {10, 0, 2});
  // Clockwise: from +Y towards −Z.
  const auto back = discretize_curve(curve::Arc{{10, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2.0, 0.0, -PI / 2}, 10.0);
  expect_point(back[1], {10, 0, -2});
}

TEST(EvalNurbs, RationalQuarterCircle) {
  const Curve c = quarter_circle();
  // The point at 0.5 lies at 45°: 50·(√½, √½).
  expect_point(eval_nurbs(c, 0.5), {25 * std::sqrt(2.0), 25 * std::sqrt(2.0), 0});
  expect_point(eval_nurbs(c, 0.0), {50, 0, 0});
  expect_point(eval_nurbs(c, 1.0), {0, 50, 0});
  // Clamped to [U[p], U[n]].
  expect_point(eval_nurbs(c, -3.0), {50, 0, 0});
  expect_point(eval_nurbs(c, 7.0), {0, 50, 0});
  // Every point lies on the circle.
  for (double t = 0; t <= 1.0; t += 0.125) EXPECT_NEAR(norm(eval_nurbs(c, t)), 50.0, 1e-9) << t;
}

TEST(EvalNurbs, CoincidentInnerKnotsStayFinite) {
  // Degree 2 with a double inner knot: spans of zero length give α = 0.
  const curve::Nurbs c{2, 0, 2, {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}, {3, 2, 0}, {4, 0, 0}}, std::vector<double>(5, 1.0),
                       {0, 0, 0, 1, 1, 2, 2, 2}};
  for (double t : {0.0, 0.5, 1.0, 1.5, 2.0}) {
    const Vec3 p = eval_nurbs(c, t);
    for (double x : p) EXPECT_TRUE(std::isfinite(x)) << t;
  }
  // The double knot makes the curve pass through control point 2.
  expect_point(eval_nurbs(c, 1.0), {2, 0, 0});
}

TEST(EvalNurbs, BrokenInvariantsThrow) {
  EXPECT_THROW(eval_nurbs(curve::Line{}, 0.0), std::logic_error);
  curve::Nurbs shortk = quarter_circle();
  shortk.knots.pop_back();
  EXPECT_THROW(eval_nurbs(shortk, 0.5), std::logic_error);
}

TEST(Discretize, QuarterCirclePointCounts) {
  // Midpoint subdivision of the rational quarter circle: worked by hand from
  // its closed form (1−t)²P0 + 2t(1−t)wP1 + t²P2 over (1−t)² + 2t(1−t)w + t².
  struct Case {
    double tol;
    std::size_t points;
  };
  for (const auto& c : {Case{1.0, 7}, Case{0.1, 17}, Case{0.01, 65}}) {
    const auto pts = discretize_curve(quarter_circle(), c.tol);
    EXPECT_EQ(pts.size(), c.points) << c.tol;
    expect_point(pts.front(), {50, 0, 0});
    expect_point(pts.back(), {0, 50, 0});
    for (const auto& p : pts) EXPECT_NEAR(norm(p), 50.0, 1e-9);
  }
}

TEST(Discretize, NurbsEdgeCases) {
  // Degree 1, two points: the midpoint is the chord's midpoint.
  const curve::Nurbs segment{1, 0, 1, {{0, 0, 0}, {10, 0, 0}}, {1, 1}, {0, 0, 1, 1}};
  EXPECT_EQ(discretize_curve(segment, 1e-12), (std::vector<Vec3>{{0, 0, 0}, {10, 0, 0}}));

  // A tolerance never reached stops at 2^16 pieces.
  curve::Nurbs big = quarter_circle();
  for (auto& p : big.control_points) p = 1e6 * p;
  EXPECT_EQ(discretize_curve(big, 1e-9).size(), 65537u);
  EXPECT_EQ(discretize_curve(big, 0.0).size(), 65537u);

  // t0 below U[p] starts at P(U[p]).
  curve::Nurbs early = quarter_circle();
  early.t0 = -1.0;
  expect_point(discretize_curve(early, 1.0).front(), {50, 0, 0});
}

TEST(Discretize, MalformedNurbsGiveNothing) {
  // Shapes that would make the evaluation read outside its lists.
  auto degree_too_high = quarter_circle();
  degree_too_high.degree = 3;
  degree_too_high.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  auto weights_short = quarter_circle();
  weights_short.weights.pop_back();
  auto weights_long = quarter_circle();
  weights_long.weights.push_back(1.0);
  auto knots_reversed = quarter_circle();
  knots_reversed.knots = {1, 1, 1, 0, 0, 0};
  auto knot_nan = quarter_circle();
  knot_nan.knots[2] = std::nan("");
  auto too_few_knots = quarter_circle();
  too_few_knots.knots.pop_back();
  for (const auto* c : {&degree_too_high, &weights_short, &weights_long, &knots_reversed, &knot_nan, &too_few_knots}) {
    EXPECT_FALSE(nurbs_is_well_formed(*c));
    EXPECT_TRUE(discretize_curve(*c, 1.0).empty());
    EXPECT_THROW(eval_nurbs(*c, 0.5), std::logic_error);
  }
  EXPECT_TRUE(nurbs_is_well_formed(quarter_circle()));
}

}  // namespace
}  // namespace corvane
