// B-spline curves of the STEP reader beyond the plain knot list: knots
// implied by the curve's form (uniform, quasi-uniform), and closed curves
// trimmed across their seam.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "io/discretize.h"
#include "io/step.h"
#include "reader_checks.h"

namespace corvane {
namespace {

using test::expect_point;
using test::step_file;

constexpr double PI = 3.141592653589793;
constexpr const char* MM_UNIT = "#900=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";

ImportResult read_ok(const std::string& text) { return test::imported(read_step(text)); }

// ---------------------------------------------------------------- an evaluation of our own

// A B-spline as the test writes it down: knots in full, weights by point.
struct Spline {
  unsigned degree = 0;
  std::vector<Vec3> points;
  std::vector<double> weights;  // empty: all 1
  std::vector<double> knots;

  double lo() const { return knots[degree]; }
  double hi() const { return knots[points.size()]; }
};

// Basis function N(i, p) at t by the Cox–de Boor recursion (0/0 taken as
// 0). The spans are half-open on the right, except at the end of the
// domain, which belongs to the span on its left.
double basis(const Spline& s, std::size_t i, unsigned p, double t) {
  const std::vector<double>& U = s.knots;
  if (p == 0) {
    if (t == s.hi()) return U[i] < t && t <= U[i + 1] ? 1.0 : 0.0;
    return U[i] <= t && t < U[i + 1] ? 1.0 : 0.0;
  }
  double v = 0;
  if (U[i + p] > U[i]) v += (t - U[i]) / (U[i + p] - U[i]) * basis(s, i, p - 1, t);
  if (U[i + p + 1] > U[i + 1]) v += (U[i + p + 1] - t) / (U[i + p + 1] - U[i + 1]) * basis(s, i + 1, p - 1, t);
  return v;
}

// The point at t: the weighted sum of the control points over the basis.
Vec3 point_at(const Spline& s, double t) {
  Vec3 sum{0, 0, 0};
  double w_sum = 0;
  for (std::size_t i = 0; i < s.points.size(); ++i) {
    const double w = (s.weights.empty() ? 1.0 : s.weights[i]) * basis(s, i, s.degree, t);
    sum = sum + w * s.points[i];
    w_sum += w;
  }
  return (1 / w_sum) * sum;
}

// Arc length from a to b, by chords on a fine parameter grid (the error
// falls with the square of the step: far below the checks' tolerance).
double length_between(const Spline& s, double a, double b) {
  constexpr int STEPS = 4000;
  double length = 0;
  Vec3 prev = point_at(s, a);
  for (int i = 1; i <= STEPS; ++i) {
    const Vec3 p = point_at(s, a + (b - a) * i / STEPS);
    length += norm(p - prev);
    prev = p;
  }
  return length;
}

double polyline_length(const std::vector<Vec3>& pts) {
  double length = 0;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) length += norm(pts[i + 1] - pts[i]);
  return length;
}

std::string point_lines(const std::vector<Vec3>& points, int first_number) {
  std::string out;
  for (std::size_t i = 0; i < points.size(); ++i)
    out += fmt::format("#{}=CARTESIAN_POINT('',({:.17g},{:.17g},{:.17g}));\n", first_number + static_cast<int>(i),
                       points[i][0], points[i][1], points[i][2]);
  return out;
}

// "#a,#b,..." for the instance numbers given.
std::string refs(const std::vector<int>& numbers) {
  std::string out;
  for (const int n : numbers) out += (out.empty() ? "#" : ",#") + std::to_string(n);
  return out;
}

// ---------------------------------------------------------------- implied knots

// Knots implied by the form of a curve of n control points and degree d:
// a uniform curve has knots -d, -d+1, ... spaced 1 (n + d + 1 of them, all
// simple), so that its domain runs from 0 to n - d; a quasi-uniform curve
// has 0 and n - d each d + 1 times and the integers between once. Each form
// is read as a simple instance, as a complex one, and as a complex one
// with weights.
TEST(StepCurveForms, KnotsImpliedByTheForm) {
  // Five points in a zigzag, #1 to #5, and their weights when rational.
  const std::vector<Vec3> P = {{0, 0, 0}, {100, 50, 0}, {200, -50, 10}, {300, 50, 20}, {400, 0, 0}};
  const std::vector<double> W = {1.0, 1.5, 0.5, 2.0, 1.25};
  struct Case {
    const char* what;
    const char* keyword;
    unsigned degree;
    std::size_t n;
    std::vector<double> knots;
    Vec3 start, end;  // closed forms of the ends of the polynomial curve
  };
  const Case cases[] = {
      // A uniform curve of degree 1 is the polyline through its points.
      {"uniform, degree 1", "UNIFORM_CURVE", 1, 4, {-1, 0, 1, 2, 3, 4}, P[0], P[3]},
      // Degree 2 starts halfway between its first two points.
      {"uniform, degree 2", "UNIFORM_CURVE", 2, 4, {-2, -1, 0, 1, 2, 3, 4}, 0.5 * (P[0] + P[1]), 0.5 * (P[2] + P[3])},
      // Degree 3 starts at (P0 + 4 P1 + P2) / 6.
      {"uniform, degree 3", "UNIFORM_CURVE", 3, 5, {-3, -2, -1, 0, 1, 2, 3, 4, 5},
       (1.0 / 6) * (P[0] + 4 * P[1] + P[2]), (1.0 / 6) * (P[2] + 4 * P[3] + P[4])},
      // A quasi-uniform curve runs from its first point to its last.
      {"quasi-uniform, degree 1", "QUASI_UNIFORM_CURVE", 1, 4, {0, 0, 1, 2, 3, 3}, P[0], P[3]},
      {"quasi-uniform, degree 2", "QUASI_UNIFORM_CURVE", 2, 4, {0, 0, 0, 1, 2, 2, 2}, P[0], P[3]},
      {"quasi-uniform, degree 3", "QUASI_UNIFORM_CURVE", 3, 5, {0, 0, 0, 0, 1, 2, 2, 2, 2}, P[0], P[4]},
      {"quasi-uniform, degree 3, one span", "QUASI_UNIFORM_CURVE", 3, 4, {0, 0, 0, 0, 1, 1, 1, 1}, P[0], P[3]},
  };
  enum class Variant { Simple, Complex, Rational };
  for (const auto& c : cases) {
    for (const Variant variant : {Variant::Simple, Variant::Complex, Variant::Rational}) {
      SCOPED_TRACE(testing::Message() << c.what << (variant == Variant::Simple    ? ", simple"
                                                    : variant == Variant::Complex ? ", complex"
                                                                                  : ", rational"));
      std::vector<int> numbers;
      std::string weights;
      for (std::size_t i = 0; i < c.n; ++i) {
        numbers.push_back(static_cast<int>(i + 1));
        weights += fmt::format("{}{}", i ? "," : "", W[i]);
      }
      std::string curve;
      if (variant == Variant::Simple) {
        curve = fmt::format("#20={}('',{},({}),.UNSPECIFIED.,.F.,.F.);", c.keyword, c.degree, refs(numbers));
      } else {
        curve = fmt::format(
            "#20=(BOUNDED_CURVE()B_SPLINE_CURVE({},({}),.UNSPECIFIED.,.F.,.F.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
            "{}(){}REPRESENTATION_ITEM(''));",
            c.degree, refs(numbers), c.keyword,
            variant == Variant::Rational ? "RATIONAL_B_SPLINE_CURVE((" + weights + "))" : "");
      }
      const auto r = read_ok(step_file(std::string(MM_UNIT) + point_lines(P, 1) + curve +
                                       "\n#40=GEOMETRIC_CURVE_SET('',(#20));\n"));
      EXPECT_TRUE(r.unsupported.empty());
      EXPECT_TRUE(r.warnings.empty());
      ASSERT_EQ(r.curves.size(), 1u);
      const auto& n = std::get<curve::Nurbs>(r.curves[0]);
      EXPECT_EQ(n.degree, c.degree);
      EXPECT_EQ(n.knots, c.knots);
      Spline exact{c.degree, {P.begin(), P.begin() + static_cast<std::ptrdiff_t>(c.n)}, {}, c.knots};
      if (variant == Variant::Rational) exact.weights.assign(W.begin(), W.begin() + static_cast<std::ptrdiff_t>(c.n));
      EXPECT_EQ(n.weights, exact.weights.empty() ? std::vector<double>(c.n, 1.0) : exact.weights);
      EXPECT_EQ(n.t0, 0.0);
      EXPECT_EQ(n.t1, static_cast<double>(c.n - c.degree));
      const auto pts = discretize_curve(n, 0.01);
      if (variant != Variant::Rational || std::string(c.keyword) == "QUASI_UNIFORM_CURVE") {
        expect_point(pts.front(), c.start, 1e-9);
        expect_point(pts.back(), c.end, 1e-9);
      }
      expect_point(pts.front(), point_at(exact, exact.lo()), 1e-9);
      expect_point(pts.back(), point_at(exact, exact.hi()), 1e-9);
      // Inside, the curve agrees with the one evaluated here from the same
      // knots and weights.
      for (double t = 0.125; t < exact.hi(); t += 0.25) expect_point(eval_nurbs(n, t), point_at(exact, t), 1e-9);
    }
  }
}

TEST(StepCurveForms, RationalFormsKeepTheirWeights) {
  // A quarter circle of radius 100 about the origin as a rational quadratic
  // with weights 1, √2/2, 1: every point lies on the circle.
  const double w = std::sqrt(0.5);
  const std::vector<Vec3> quarter = {{100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
  const std::string weights = fmt::format("RATIONAL_B_SPLINE_CURVE((1.,{:.17g},1.))", w);
  const auto read = [&](const std::string& form) {
    return read_ok(step_file(std::string(MM_UNIT) + point_lines(quarter, 1) +
                             "#20=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#1,#2,#3),.CIRCULAR_ARC.,.F.,.F.)CURVE()"
                             "GEOMETRIC_REPRESENTATION_ITEM()" +
                             form + "REPRESENTATION_ITEM(''));\n#40=GEOMETRIC_CURVE_SET('',(#20));\n"));
  };

  auto r = read("QUASI_UNIFORM_CURVE()" + weights);
  ASSERT_EQ(r.curves.size(), 1u);
  auto n = std::get<curve::Nurbs>(r.curves[0]);
  EXPECT_EQ(n.weights, (std::vector<double>{1, w, 1}));
  EXPECT_EQ(n.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
  const auto pts = discretize_curve(n, 0.01);
  expect_point(pts.front(), quarter[0]);
  expect_point(pts.back(), quarter[2]);
  for (const Vec3& p : pts) EXPECT_NEAR(norm(p), 100.0, 1e-9);

  // Uniform (the parts in another order): at t = 0 the basis gives 1/2 to
  // each of the first two points, so the point is (P0 + w P1) / (1 + w).
  r = read(weights + "UNIFORM_CURVE()");
  ASSERT_EQ(r.curves.size(), 1u);
  n = std::get<curve::Nurbs>(r.curves[0]);
  EXPECT_EQ(n.weights, (std::vector<double>{1, w, 1}));
  EXPECT_EQ(n.knots, (std::vector<double>{-2, -1, 0, 1, 2, 3}));
  expect_point(discretize_curve(n, 0.01).front(), (1 / (1 + w)) * (quarter[0] + w * quarter[1]));
}

TEST(StepCurveForms, WhereverABsplineIsRead) {
  // Free-standing, as the basis of a trimmed curve, as the geometry of an
  // edge, and with too high a degree for its points.
  const std::vector<Vec3> P = {{0, 0, 0}, {10, 10, 0}, {20, 0, 0}, {30, 10, 0}};
  const std::string points = std::string(MM_UNIT) + point_lines(P, 1) +
                             "#20=QUASI_UNIFORM_CURVE('',2,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.);\n";
  auto r = read_ok(step_file(points));
  ASSERT_EQ(r.curves.size(), 1u);
  EXPECT_TRUE(r.unsupported.empty());

  r = read_ok(step_file(points + "#21=TRIMMED_CURVE('',#20,(PARAMETER_VALUE(0.5)),(PARAMETER_VALUE(1.5)),.T.,"
                                 ".PARAMETER.);\n#40=GEOMETRIC_CURVE_SET('',(#21));\n"));
  ASSERT_EQ(r.curves.size(), 1u);
  EXPECT_EQ(std::get<curve::Nurbs>(r.curves[0]).t0, 0.5);
  EXPECT_EQ(std::get<curve::Nurbs>(r.curves[0]).t1, 1.5);

  r = read_ok(step_file(points + "#30=VERTEX_POINT('',#1);\n#31=VERTEX_POINT('',#4);\n"
                                 "#32=EDGE_CURVE('',#30,#31,#20,.T.);\n#40=CONNECTED_EDGE_SET('',(#32));\n"));
  ASSERT_EQ(r.curves.size(), 1u);
  const auto pts = discretize_curve(r.curves[0], 0.01);
  expect_point(pts.front(), P[0]);
  expect_point(pts.back(), P[3]);

  r = read_ok(step_file(std::string(MM_UNIT) + point_lines(P, 1) +
                        "#20=UNIFORM_CURVE('',4,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.);\n"
                        "#21=QUASI_UNIFORM_CURVE('',4000000000,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.);\n"
                        "#40=GEOMETRIC_CURVE_SET('',(#20,#21));\n"));
  EXPECT_TRUE(r.curves.empty());
  EXPECT_TRUE(r.unsupported.empty());
}

// ---------------------------------------------------------------- closed curves across their seam

// A closed cubic round a pentagon of radius 100 mm: five points, and the
// first three again after them (a periodic curve written out), on uniform
// knots -3 ... 8; its domain is [0, 5] and its ends meet.
const std::vector<Vec3> PENTAGON = [] {
  std::vector<Vec3> p;
  for (int k = 0; k < 5; ++k) p.push_back({100 * std::cos(2 * PI * k / 5), 100 * std::sin(2 * PI * k / 5), 0});
  return p;
}();

Spline periodic_pentagon() {
  Spline s{3, {}, {}, {}};
  for (int i = 0; i < 8; ++i) s.points.push_back(PENTAGON[i % 5]);
  for (int k = -3; k <= 8; ++k) s.knots.push_back(k);
  return s;
}

// The same pentagon as a clamped cubic that starts and ends at its first
// point (repeated at the end), on quasi-uniform knots: domain [0, 3].
Spline clamped_pentagon(const Vec3& last) {
  Spline s{3, {PENTAGON[0], PENTAGON[1], PENTAGON[2], PENTAGON[3], PENTAGON[4], last}, {}, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}};
  return s;
}

TEST(StepCurveForms, ClosedBsplineTrimmedAcrossItsSeam) {
  const std::string periodic_points = point_lines(PENTAGON, 1);  // #1 to #5
  const std::string explicit_knots =
      "(1,1,1,1,1,1,1,1,1,1,1,1),(-3.,-2.,-1.,0.,1.,2.,3.,4.,5.,6.,7.,8.),.UNIFORM_KNOTS.";
  const auto with_knots = [&](const char* closed) {
    return fmt::format("#20=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4,#5,#1,#2,#3),.UNSPECIFIED.,{},.F.,{});\n",
                       closed, explicit_knots);
  };
  const std::string uniform = "#20=UNIFORM_CURVE('',3,(#1,#2,#3,#4,#5,#1,#2,#3),.UNSPECIFIED.,.T.,.F.);\n";
  const std::string clamped = "#20=QUASI_UNIFORM_CURVE('',3,(#1,#2,#3,#4,#5,#1),.UNSPECIFIED.,.T.,.F.);\n";
  // Flagged closed, its ends 0.05 mm apart: the flag is believed.
  const Vec3 near_first = PENTAGON[0] + Vec3{0, 0.05, 0};
  const std::string flagged = point_lines({near_first}, 6) +
                              "#20=QUASI_UNIFORM_CURVE('',3,(#1,#2,#3,#4,#5,#6),.UNSPECIFIED.,.T.,.F.);\n";
  const std::string open = point_lines({near_first}, 6) +
                           "#20=QUASI_UNIFORM_CURVE('',3,(#1,#2,#3,#4,#5,#6),.UNSPECIFIED.,.F.,.F.);\n";

  struct Piece {
    double a, b;  // parameters of the piece on the curve's own domain
  };
  struct Case {
    const char* what;
    std::string curve;  // #20
    Spline exact;
    double trim1, trim2;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {"periodic knots, closed flag: 4.5 to 6.5 is 4.5 to 5 and 0 to 1.5", with_knots(".T."), periodic_pentagon(),
       4.5, 6.5, {{4.5, 5}, {0, 1.5}}},
      {"periodic knots, no closed flag: the ends meet", with_knots(".U."), periodic_pentagon(), 4.5, 6.5,
       {{4.5, 5}, {0, 1.5}}},
      {"a trim before the domain", with_knots(".T."), periodic_pentagon(), -0.5, 1.5, {{4.5, 5}, {0, 1.5}}},
      {"both trims a period on", with_knots(".T."), periodic_pentagon(), 6, 7, {{1, 2}}},
      {"two periods on, and back to the seam", with_knots(".T."), periodic_pentagon(), 12, 15, {{2, 5}}},
      {"across the seam within the domain", with_knots(".T."), periodic_pentagon(), 4.5, 1.5, {{4.5, 5}, {0, 1.5}}},
      {"a uniform curve: the same knots implied", uniform, periodic_pentagon(), 4.5, 6.5, {{4.5, 5}, {0, 1.5}}},
      {"clamped, its first point repeated", clamped, clamped_pentagon(PENTAGON[0]), 2.5, 3.5, {{2.5, 3}, {0, 0.5}}},
      {"clamped, the closed flag over a small gap", flagged, clamped_pentagon(near_first), 2.5, 3.5,
       {{2.5, 3}, {0, 0.5}}},
      {"an open curve is not wrapped", open, clamped_pentagon(near_first), 2.5, 3.5, {{2.5, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_ok(step_file(
        std::string(MM_UNIT) + periodic_points + c.curve +
        fmt::format("#21=TRIMMED_CURVE('',#20,(PARAMETER_VALUE({})),(PARAMETER_VALUE({})),.T.,.PARAMETER.);\n",
                    c.trim1, c.trim2) +
        "#40=GEOMETRIC_CURVE_SET('',(#21));\n"));
    ASSERT_EQ(r.curves.size(), c.pieces.size());
    double length = 0, exact = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      SCOPED_TRACE(i);
      const auto pts = discretize_curve(r.curves[i], 1e-4);
      expect_point(pts.front(), point_at(c.exact, c.pieces[i].a), 1e-7);
      expect_point(pts.back(), point_at(c.exact, c.pieces[i].b), 1e-7);
      length += polyline_length(pts);
      exact += length_between(c.exact, c.pieces[i].a, c.pieces[i].b);
    }
    EXPECT_NEAR(length, exact, 1e-3);
  }
}

}  // namespace
}  // namespace corvane
