#include "io/discretize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace corvane {

namespace {

constexpr u32 MAX_REFINE_DEPTH = 15;

using Homogeneous = std::array<double, 4>;

// De Boor's algorithm on the homogeneous points of the span holding t.
// The caller has checked the curve with nurbs_is_well_formed.
Vec3 eval_checked(const curve::Nurbs& c, double t) {
  const std::size_t p = c.degree;
  const std::size_t n = c.control_points.size();
  const std::vector<double>& U = c.knots;
  if (t < U[p]) t = U[p];
  if (t > U[n]) t = U[n];
  std::size_t k = p;
  while (k < n - 1 && t >= U[k + 1]) ++k;

  Homogeneous small[MAX_NURBS_DEGREE + 1];
  Homogeneous* d = small;
  for (std::size_t j = 0; j <= p; ++j) {
    const std::size_t i = k - p + j;
    const double w = c.weights[i];
    const Vec3& q = c.control_points[i];
    d[j] = {w * q[0], w * q[1], w * q[2], w};
  }
  for (std::size_t r = 1; r <= p; ++r) {
    for (std::size_t j = p; j >= r; --j) {
      const double lo = U[k - p + j];
      const double den = U[j + 1 + k - r] - lo;
      const double alpha = std::abs(den) < 1e-14 ? 0.0 : (t - lo) / den;
      for (int m = 0; m < 4; ++m) d[j][m] = (1.0 - alpha) * d[j - 1][m] + alpha * d[j][m];
    }
  }
  const Homogeneous& e = d[p];
  return {e[0] / e[3], e[1] / e[3], e[2] / e[3]};
}

// Subdivision with the end points handed down: each point is evaluated once,
// giving the same samples as evaluating both ends afresh at every level.
void refine(const curve::Nurbs& c, double a, const Vec3& pa, double b, const Vec3& pb, double tolerance,
            std::vector<NurbsSample>& samples, u32 depth) {
  if (depth > MAX_REFINE_DEPTH) return;
  const double m = (a + b) * 0.5;
  const Vec3 pm = eval_checked(c, m);
  const Vec3 mid = 0.5 * (pa + pb);
  const double deviation = norm(pm - mid);
  if (!(deviation > tolerance)) return;
  refine(c, a, pa, m, pm, tolerance, samples, depth + 1);
  samples.push_back({m, pm});
  refine(c, m, pm, b, pb, tolerance, samples, depth + 1);
}

std::vector<Vec3> discretize_arc(const curve::Arc& arc, double tolerance) {
  const double r = arc.radius;
  const double s = arc.start_angle, e = arc.end_angle;
  // A tolerance of zero or less asks for the finest cut: it is held at
  // zero, which the piece limit below bounds.
  const double tau = tolerance < 0 ? 0.0 : tolerance;
  double step = 1.5707963267948966;
  if (tau < r) step = 2.0 * std::acos(1.0 - tau / r);
  // NaN gives 0 and infinity the largest count: both end within [1, limit].
  const u32 pieces = std::clamp<u32>(saturate_u32(std::ceil(std::abs(e - s) / step)), 1, MAX_CURVE_PIECES);
  const Vec3 y = cross(arc.axis, arc.ref_dir);
  std::vector<Vec3> points;
  points.reserve(pieces + 1);
  for (u32 i = 0; i <= pieces; ++i) {
    const double theta = static_cast<double>(i) * (e - s) / static_cast<double>(pieces) + s;
    const Vec3 u = (r * std::cos(theta)) * arc.ref_dir;
    const Vec3 v = (r * std::sin(theta)) * y;
    points.push_back(arc.center + u + v);
  }
  return points;
}

}  // namespace

bool nurbs_is_well_formed(const curve::Nurbs& c) {
  const std::size_t n = c.control_points.size();
  const std::size_t p = c.degree;
  if (p > MAX_NURBS_DEGREE || p >= n) return false;
  if (c.weights.size() != n) return false;
  if (c.knots.size() < n + p + 1) return false;
  return c.knots[p] <= c.knots[n];
}

Vec3 eval_nurbs(const Curve& curve, double t) {
  const auto* c = std::get_if<curve::Nurbs>(&curve);
  if (!c) throw std::logic_error("eval_nurbs on non-NURBS curve");
  if (c->knots.size() <= c->control_points.size() + c->degree) throw std::logic_error("knot vector too short");
  if (!nurbs_is_well_formed(*c)) throw std::logic_error("eval_nurbs on a malformed B-spline");
  return eval_checked(*c, t);
}

void refine_nurbs(const curve::Nurbs& c, double a, double b, double tolerance, std::vector<NurbsSample>& samples,
                  u32 depth) {
  if (!nurbs_is_well_formed(c)) throw std::logic_error("refine_nurbs on a malformed B-spline");
  refine(c, a, eval_checked(c, a), b, eval_checked(c, b), tolerance, samples, depth);
}

std::vector<Vec3> discretize_curve(const Curve& curve, double tolerance) {
  if (const auto* line = std::get_if<curve::Line>(&curve)) return {line->a, line->b};
  if (const auto* poly = std::get_if<curve::Polyline>(&curve)) return poly->points;
  if (const auto* arc = std::get_if<curve::Arc>(&curve)) return discretize_arc(*arc, tolerance);
  const auto& c = std::get<curve::Nurbs>(curve);
  if (!nurbs_is_well_formed(c)) return {};
  std::vector<NurbsSample> samples;
  const Vec3 p0 = eval_checked(c, c.t0);
  const Vec3 p1 = eval_checked(c, c.t1);
  samples.push_back({c.t0, p0});
  refine(c, c.t0, p0, c.t1, p1, tolerance, samples, 0);
  samples.push_back({c.t1, p1});
  std::vector<Vec3> points;
  points.reserve(samples.size());
  for (const auto& s : samples) points.push_back(s.point);
  return points;
}

}  // namespace corvane
