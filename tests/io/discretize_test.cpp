#include "io/discretize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "reader_checks.h"

namespace corvane {
namespace {

using test::expect_point;

constexpr double PI = 3.141592653589793;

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
  // The single span of degree 2 starts as three equal parameter pieces,
  // then the midpoint subdivision: counts worked beforehand from the closed
  // form (1−t)²P0 + 2t(1−t)wP1 + t²P2 over (1−t)² + 2t(1−t)w + t².
  struct Case {
    double tol;
    std::size_t points;
  };
  const Vec3 third = [] {  // the closed form at t = 1/3
    const double t = 1.0 / 3.0, w = std::sqrt(0.5);
    const double b0 = (1 - t) * (1 - t), b1 = 2 * t * (1 - t) * w, b2 = t * t, den = b0 + b1 + b2;
    return Vec3{(50 * b0 + 50 * b1) / den, (50 * b1 + 50 * b2) / den, 0};
  }();
  for (const auto& c : {Case{1.0, 7}, Case{0.1, 23}, Case{0.01, 49}}) {
    SCOPED_TRACE(c.tol);
    const auto pts = discretize_curve(quarter_circle(), c.tol);
    EXPECT_EQ(pts.size(), c.points);
    expect_point(pts.front(), {50, 0, 0});
    expect_point(pts.back(), {0, 50, 0});
    for (const auto& p : pts) EXPECT_NEAR(norm(p), 50.0, 1e-9);
    EXPECT_TRUE(std::any_of(pts.begin(), pts.end(), [&](const Vec3& p) { return norm(p - third) < 1e-9; }));
    // On a circle a chord's sagitta is r(1 − cos(Δθ/2)): never above the
    // tolerance, and the count stays within twice the fewest pieces that
    // could hold it (ceil(sweep / 2·acos(1 − τ/r))) plus the initial cuts.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const double dtheta = std::acos(std::clamp(dot(pts[i], pts[i + 1]) / 2500.0, -1.0, 1.0));
      EXPECT_LE(50.0 * (1 - std::cos(dtheta / 2)), c.tol * (1 + 1e-12)) << i;
    }
    const double fewest = std::ceil((PI / 2) / (2 * std::acos(1 - c.tol / 50)));
    EXPECT_LE(static_cast<double>(pts.size() - 1), 2 * fewest + 3);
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
  const auto capped = discretize_curve(big, 0.0);
  ASSERT_EQ(capped.size(), 65537u);
  // The limited pieces are spread over the whole quarter, none much longer
  // than the average of (π/2) / 65536.
  double widest = 0;
  for (std::size_t i = 0; i + 1 < capped.size(); ++i)
    widest = std::max(widest, std::acos(std::clamp(dot(capped[i], capped[i + 1]) / 2.5e15, -1.0, 1.0)));
  EXPECT_LE(widest, 2.5 * (PI / 2) / 65536);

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

namespace corvane {
namespace {

// Points of a polynomial B-spline span (one Bézier piece) by the Bernstein
// closed form, independent of the de Boor evaluation.
Vec3 bezier(const std::vector<Vec3>& cp, double t) {
  const std::size_t n = cp.size() - 1;
  Vec3 p{0, 0, 0};
  double binom = 1;
  for (std::size_t i = 0; i <= n; ++i) {
    const double b = binom * std::pow(1 - t, static_cast<double>(n - i)) * std::pow(t, static_cast<double>(i));
    p = p + b * cp[i];
    binom = binom * static_cast<double>(n - i) / static_cast<double>(i + 1);
  }
  return p;
}

double distance_to_polyline(const Vec3& q, const std::vector<Vec3>& pts) {
  double best = INFINITY;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const Vec3 ab = pts[i + 1] - pts[i];
    const double len2 = dot(ab, ab);
    const double s = len2 > 0 ? std::clamp(dot(q - pts[i], ab) / len2, 0.0, 1.0) : 0.0;
    best = std::min(best, norm(q - (pts[i] + s * ab)));
  }
  return best;
}

TEST(DiscretizeChordRule, SShapedSpansStayWithinTheSagitta) {
  // Cubic spans whose curve midpoint lies on the chord's midpoint: a single
  // chord would be 17 mm (and 58 mm) off. Every one of 4001 points of the
  // exact curve must lie within the tolerance of the polyline.
  const std::vector<std::vector<Vec3>> spans = {
      {{0, 0, 0}, {100, 60, 0}, {200, -60, 0}, {300, 0, 0}},
      {{0, 0, 0}, {100, 200, 0}, {200, -200, 0}, {300, 0, 0}},
      {{0, 0, 0}, {100, 60, 30}, {200, -60, -30}, {300, 0, 0}},
  };
  for (const auto& cp : spans) {
    const curve::Nurbs c{3, 0, 1, cp, std::vector<double>(4, 1.0), {0, 0, 0, 0, 1, 1, 1, 1}};
    for (double tol : {1.0, 0.1, 0.01}) {
      SCOPED_TRACE(testing::Message() << "control point 1 " << cp[1][1] << ", tolerance " << tol);
      const auto pts = discretize_curve(c, tol);
      double worst = 0;
      for (int k = 0; k <= 4000; ++k) worst = std::max(worst, distance_to_polyline(bezier(cp, k / 4000.0), pts));
      EXPECT_LE(worst, tol);
      EXPECT_GT(pts.size(), 4u);
    }
  }
}

TEST(DiscretizeChordRule, KnotsAreKept) {
  struct Case {
    const char* what;
    curve::Nurbs curve;
    std::vector<Vec3> want;
  };
  const std::vector<Vec3> zigzag = {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 0, 0}};
  const Case cases[] = {
      // The middle of the whole range lies on the chord's midpoint; the
      // corners are knots and every straight span stays whole.
      {"degree-1 zigzag", {1, 0, 3, zigzag, std::vector<double>(4, 1.0), {0, 0, 1, 2, 3, 3}}, zigzag},
      {"restricted to part of it", {1, 0.5, 2.5, zigzag, std::vector<double>(4, 1.0), {0, 0, 1, 2, 3, 3}},
       {{0.5, 0.5, 0}, {1, 1, 0}, {2, -1, 0}, {2.5, -0.5, 0}}},
      {"run backwards", {1, 3, 0, zigzag, std::vector<double>(4, 1.0), {0, 0, 1, 2, 3, 3}},
       {{3, 0, 0}, {2, -1, 0}, {1, 1, 0}, {0, 0, 0}}},
      {"parameters beyond the knots", {1, -5, 9, zigzag, std::vector<double>(4, 1.0), {0, 0, 1, 2, 3, 3}}, zigzag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto pts = discretize_curve(c.curve, 1e-6);
    ASSERT_EQ(pts.size(), c.want.size());
    for (std::size_t i = 0; i < pts.size(); ++i) expect_point(pts[i], c.want[i], 1e-12);
  }
  // A cubic with inner knots: each knot's point is a sample.
  const curve::Nurbs cubic{3, 0, 2, {{0, 0, 0}, {10, 20, 0}, {20, -20, 0}, {30, 20, 0}, {40, 0, 0}},
                           std::vector<double>(5, 1.0), {0, 0, 0, 0, 1, 2, 2, 2, 2}};
  const Vec3 at_knot = eval_nurbs(cubic, 1.0);
  const auto pts = discretize_curve(cubic, 100.0);
  EXPECT_EQ(pts.size(), 9u);  // two spans of four pieces, no refinement at 100 mm
  EXPECT_TRUE(std::any_of(pts.begin(), pts.end(), [&](const Vec3& p) { return norm(p - at_knot) == 0.0; }));
}

TEST(NurbsNearestParameter, OnAndOffTheCurve) {
  const curve::Nurbs c = quarter_circle();
  struct Case {
    const char* what;
    Vec3 query;
    Vec3 nearest;
    double tol;  // off the curve the search compares squared distances: ~1e-8 of the distance
  };
  const double deg = PI / 180;
  const Case cases[] = {
      {"on the curve at 30°", {50 * std::cos(30 * deg), 50 * std::sin(30 * deg), 0},
       {50 * std::cos(30 * deg), 50 * std::sin(30 * deg), 0}, 1e-9},
      {"outside at 60°, radius 70", {70 * std::cos(60 * deg), 70 * std::sin(60 * deg), 0},
       {50 * std::cos(60 * deg), 50 * std::sin(60 * deg), 0}, 20 * 1e-8},
      {"above the plane at 45°", {50 * std::sqrt(0.5), 50 * std::sqrt(0.5), 12}, {50 * std::sqrt(0.5), 50 * std::sqrt(0.5), 0}, 12 * 1e-8},
      {"beyond the start", {80, -30, 0}, {50, 0, 0}, 1e-9},
      {"the end itself", {0, 50, 0}, {0, 50, 0}, 1e-9},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const double t = nurbs_nearest_parameter(c, k.query);
    EXPECT_GE(t, 0.0);
    EXPECT_LE(t, 1.0);
    expect_point(eval_nurbs(c, t), k.nearest, k.tol);
  }
  EXPECT_EQ(nurbs_nearest_parameter(c, {0, 50, 0}), 1.0);
  EXPECT_EQ(nurbs_nearest_parameter(c, {50, 0, 0}), 0.0);

  EXPECT_FALSE(nurbs_is_closed(c, 1e-6));
  // Three quarters of the square's corners and back: a closed degree-1 loop.
  const curve::Nurbs loop{1, 0, 4, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}},
                          std::vector<double>(5, 1.0), {0, 0, 1, 2, 3, 4, 4}};
  EXPECT_TRUE(nurbs_is_closed(loop, 1e-6));
}

}  // namespace
}  // namespace corvane
