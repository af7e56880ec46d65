#include "io/discretize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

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

// ---- pieces within an allowance, and the box of a curve before its points

namespace corvane {
namespace {

TEST(DiscretizeWithinAllowance, TheSamePointsWhenTheyFitElseTheCountReached) {
  // Counts in closed form: a line 1 piece, a polyline one fewer than its
  // points, the full circle of radius 50 at 1 mm 16 pieces (dθ = 0.4007);
  // the quarter circle B-spline at 0.01 mm 48 pieces (its point count worked
  // above); the B-spline quarter of radius 5e7 at 1e-9 mm stops at the
  // 65,536-piece limit of one curve.
  curve::Nurbs huge = quarter_circle();
  for (auto& p : huge.control_points) p = 1e6 * p;
  struct Row {
    const char* what;
    Curve curve;
    double tol;
    u64 allowance;
    u64 reached;  // 0: fits, the points are those of discretize_curve
  };
  const Row rows[] = {
      {"line within", curve::Line{{0, 0, 0}, {1, 0, 0}}, 1.0, 1, 0},
      {"line over", curve::Line{{0, 0, 0}, {1, 0, 0}}, 1.0, 0, 1},
      {"polyline within", curve::Polyline{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}}, 1.0, 4, 0},
      {"polyline over", curve::Polyline{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}}, 1.0, 3, 4},
      {"circle at its count", circle(50, 0, 2 * PI), 1.0, 16, 0},
      {"circle one short: its whole count", circle(50, 0, 2 * PI), 1.0, 15, 16},
      {"circle at the curve limit, far short", circle(50, 0, 2 * PI), 0.0, 1000, MAX_CURVE_PIECES},
      {"B-spline at its count", quarter_circle(), 0.01, 48, 0},
      {"B-spline one short stops one past", quarter_circle(), 0.01, 47, 48},
      {"B-spline refinement stops one past", quarter_circle(), 0.01, 10, 11},
      {"B-spline below its three first pieces", quarter_circle(), 0.01, 2, 3},
      {"B-spline at the curve limit: spread evenly as before", huge, 1e-9, MAX_CURVE_PIECES, 0},
      {"B-spline at the curve limit, one short", huge, 1e-9, MAX_CURVE_PIECES - 1, MAX_CURVE_PIECES},
      {"B-spline that would make 65,536 stops at 1,001", huge, 1e-9, 1000, 1001},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto got = discretize_curve(r.curve, r.tol, r.allowance);
    if (r.reached == 0) {
      ASSERT_TRUE(got.ok()) << got.error().reached;
      EXPECT_EQ(*got, discretize_curve(r.curve, r.tol));
      EXPECT_LE(got->size() - 1, r.allowance);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().reached, r.reached);
    }
  }
}

Vec3 unit(const Vec3& v) { return (1.0 / norm(v)) * v; }

TEST(CurveBox, ExtentsInClosedForm) {
  const double c45 = 10 * std::sqrt(0.5);
  // A circle of radius 10 about (1, 2, 3) whose axis has direction cosines
  // (0, 0.6, 0.8): its extent along each axis is c ± r √(1 − a²).
  const curve::Arc tilted{{1, 2, 3}, {0, 0.6, 0.8}, {1, 0, 0}, 10, 0, 2 * PI};
  struct Row {
    const char* what;
    Curve curve;
    Vec3 low, high;
  };
  const Row rows[] = {
      {"line", curve::Line{{1, 2, 3}, {-4, 5, 0}}, {-4, 2, 0}, {1, 5, 3}},
      {"polyline", curve::Polyline{{{0, 0, 0}, {3, -1, 2}, {-2, 4, 1}}}, {-2, -1, 0}, {3, 4, 2}},
      {"tilted full circle", tilted, {-9, 2 - 8, 3 - 6}, {11, 2 + 8, 3 + 6}},
      {"quarter: its ends", circle(10, 0, PI / 2), {0, 0, 0}, {10, 10, 0}},
      {"arc over the top: y extreme inside", circle(10, PI / 4, 3 * PI / 4), {-c45, c45, 0}, {c45, 10, 0}},
      {"clockwise quarter", circle(10, 0, -PI / 2), {0, -10, 0}, {10, 0, 0}},
      {"arc through 2π", circle(10, 3 * PI / 2 + 0.1, 5 * PI / 2 - 0.1),
       {10 * std::sin(0.1), -10 * std::cos(0.1), 0}, {10, 10 * std::cos(0.1), 0}},
      {"arc past several turns", circle(10, 20 * PI + PI / 4, 20 * PI + 3 * PI / 4), {-c45, c45, 0}, {c45, 10, 0}},
      {"negative radius: the opposite quarter", circle(-10, 0, PI / 2), {-10, -10, 0}, {0, 0, 0}},
      {"sweep over a turn: the whole circle", circle(10, 1, 1 + 2.5 * PI), {-10, -10, 0}, {10, 10, 0}},
      {"B-spline: its control points",
       curve::Nurbs{2, 0, 1, {{0, 0, 0}, {5, 9, -1}, {10, 0, 2}}, {1, 1, 1}, {0, 0, 0, 1, 1, 1}}, {0, 0, -1},
       {10, 9, 2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const CurveBox box = curve_box(r.curve);
    expect_point(box.low, r.low, 1e-12);
    expect_point(box.high, r.high, 1e-12);
  }
}

TEST(CurveBox, TheLimitAndValuesNotFinite) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Radius 1.2e9 about the origin from π/2 − 0.6 to π/2 + 0.6: both ends
  // within 1e9 (|x| = 1.2e9 sin 0.6, y = 1.2e9 cos 0.6 < 1e9), the top at
  // 1.2e9 between them.
  const curve::Arc over_the_top = circle(1.2e9, PI / 2 - 0.6, PI / 2 + 0.6);
  curve::Nurbs far_pole{3, 0, 1, {{0, 0, 0}, {100, 0, 0}, {200, 5.6e107, 0}, {300, 0, 0}}, {1, 1, 1, 1},
                        {0, 0, 0, 0, 1, 1, 1, 1}};
  curve::Nurbs nan_pole = far_pole;
  nan_pole.control_points[2] = {200, nan, 0};
  struct Row {
    const char* what;
    Curve curve;
    bool within;
  };
  const Row rows[] = {
      {"circle of radius 1e9 about the origin", circle(1e9, 0, 2 * PI), true},
      {"circle of radius 1e9 about x = 1", curve::Arc{{1, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1e9, 0, 2 * PI}, false},
      {"circle of radius 1e20", circle(1e20, 0, 2 * PI), false},
      {"arc whose ends are inside and top beyond", over_the_top, false},
      {"the same arc below the centre", circle(1.2e9, -PI / 2 - 0.6, -PI / 2 + 0.6), false},
      {"short arc near the bound", circle(1.2e9, PI / 4 - 0.01, PI / 4 + 0.01), true},
      {"radius not a number", circle(nan, 0, PI), false},
      {"infinite centre", curve::Arc{{inf, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 0, PI}, false},
      {"axis not a number", curve::Arc{{0, 0, 0}, {0, nan, 1}, {1, 0, 0}, 1, 0, PI}, false},
      {"infinite start angle", circle(1, -inf, 0), false},
      {"end angle not a number", circle(1, 0, nan), false},
      {"B-spline with a far control point", far_pole, false},
      {"B-spline with a control point not a number", nan_pole, false},
      {"polyline reaching -1e9 exactly", curve::Polyline{{{0, 0, 0}, {0, -1e9, 0}}}, true},
      {"line to 1.0000001e9", curve::Line{{0, 0, 0}, {0, 0, 1.0000001e9}}, false},
      {"empty polyline: nothing to set aside", curve::Polyline{}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(curve_within_limit(r.curve, 1e9), r.within);
  }
}

// The box against the plain way: many points of the curve, on random arcs
// of every size the readers pass on, and the points of the discretisation.
TEST(CurveBox, ArcsAgainstDenseSampling) {
  std::mt19937_64 rng(20260815);
  std::uniform_real_distribution<double> unit_interval(0.0, 1.0), signed_unit(-1.0, 1.0);
  const auto magnitude = [&](double lo_exp, double hi_exp) {
    return std::pow(10.0, lo_exp + (hi_exp - lo_exp) * unit_interval(rng));
  };
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    const Vec3 axis = unit({signed_unit(rng), signed_unit(rng), signed_unit(rng)});
    const Vec3 ref = unit(cross(axis, unit({signed_unit(rng), signed_unit(rng), signed_unit(rng)})));
    const double radius = (trial % 7 == 0 ? -1 : 1) * magnitude(-3, 20);
    const double spread = magnitude(-3, 12);
    const Vec3 centre{spread * signed_unit(rng), spread * signed_unit(rng), spread * signed_unit(rng)};
    const double start = 4 * PI * signed_unit(rng);
    const double sweep = (trial % 5 == 0 ? 2.5 : 1.0) * 2 * PI * signed_unit(rng);
    const curve::Arc arc{centre, axis, ref, radius, start, start + sweep};
    const CurveBox box = curve_box(arc);

    // Samples every 1e-3 rad: the box holds each of them, and no side of
    // it lies further out than r(1 − cos 5e-4) from the nearest.
    const int steps = static_cast<int>(std::ceil(std::abs(sweep) / 1e-3));
    Vec3 low{INFINITY, INFINITY, INFINITY}, high{-INFINITY, -INFINITY, -INFINITY};
    const Vec3 y = cross(axis, ref);
    const double hair = 1e-14 * (std::abs(radius) + spread);
    for (int i = 0; i <= steps; ++i) {
      const double theta = start + sweep * i / steps;
      const Vec3 p = centre + (radius * std::cos(theta)) * ref + (radius * std::sin(theta)) * y;
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], p[k]);
        high[k] = std::max(high[k], p[k]);
      }
    }
    const double gap = std::abs(radius) * (1 - std::cos(5e-4)) + hair;
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(box.low[k], low[k] + hair) << k;
      EXPECT_GE(box.high[k], high[k] - hair) << k;
      EXPECT_GE(box.low[k], low[k] - gap) << k;
      EXPECT_LE(box.high[k], high[k] + gap) << k;
    }
    std::size_t outside = 0;
    for (const Vec3& p : discretize_curve(arc, magnitude(-2, 2)))
      for (int k = 0; k < 3; ++k) outside += p[k] < box.low[k] - hair || p[k] > box.high[k] + hair;
    EXPECT_EQ(outside, 0u);
    if (HasFailure()) break;  // one arc's report is enough
  }
}

// A B-spline with positive weights lies in its control points' hull: the
// discretised points of random ones stay in their box.
TEST(CurveBox, BSplinePointsStayInTheBox) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> coord(-1.0, 1.0), weight(0.05, 20.0);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    const double scale = std::pow(10.0, -2 + 0.11 * trial);  // 1e-2 to 1e9
    curve::Nurbs c;
    c.degree = 1 + trial % 4;
    const std::size_t n = c.degree + 1 + trial % 5;
    for (std::size_t i = 0; i < n; ++i) {
      c.control_points.push_back({scale * coord(rng), scale * coord(rng), scale * coord(rng)});
      c.weights.push_back(weight(rng));
    }
    for (std::size_t i = 0; i <= c.degree; ++i) c.knots.push_back(0);
    for (std::size_t i = 1; i < n - c.degree; ++i) c.knots.push_back(static_cast<double>(i));
    for (std::size_t i = 0; i <= c.degree; ++i) c.knots.push_back(static_cast<double>(n - c.degree));
    c.t0 = 0;
    c.t1 = static_cast<double>(n - c.degree);
    const CurveBox box = curve_box(c);
    const double hair = 1e-12 * scale;
    std::size_t outside = 0;
    for (const Vec3& p : discretize_curve(c, 1e-3 * scale))
      for (int k = 0; k < 3; ++k) outside += p[k] < box.low[k] - hair || p[k] > box.high[k] + hair;
    EXPECT_EQ(outside, 0u);
  }
}

}  // namespace
}  // namespace corvane
