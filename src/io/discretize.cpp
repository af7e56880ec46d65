#include "io/discretize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/value_limits.h"

namespace corvane {

namespace {

constexpr u32 MAX_REFINE_DEPTH = 15;

// Samples taken along a curve to find the point nearest to another one.
constexpr std::size_t NEAREST_SAMPLES = 4096;

using Homogeneous = std::array<double, 4>;

// De Boor's algorithm on the homogeneous points of the span holding t.
// Built on a curve checked with nurbs_is_well_formed. When the knots that
// bound the spans are in order (the usual case) the span is found by
// bisection, otherwise by the plain walk.
class Evaluator {
 public:
  explicit Evaluator(const curve::Nurbs& c)
      : c_(c), p_(c.degree), n_(c.control_points.size()),
        sorted_(std::is_sorted(c.knots.begin() + static_cast<std::ptrdiff_t>(p_),
                               c.knots.begin() + static_cast<std::ptrdiff_t>(n_) + 1)) {}

  const curve::Nurbs& curve() const { return c_; }
  double first() const { return c_.knots[p_]; }
  double last() const { return c_.knots[n_]; }

  Vec3 operator()(double t) const {
    const std::size_t p = p_, n = n_;
    const std::vector<double>& U = c_.knots;
    if (t < U[p]) t = U[p];
    if (t > U[n]) t = U[n];
    std::size_t k = p;
    if (sorted_ && !std::isnan(t)) {
      const auto it = std::upper_bound(U.begin() + static_cast<std::ptrdiff_t>(p) + 1,
                                       U.begin() + static_cast<std::ptrdiff_t>(n), t);
      k = std::max<std::size_t>(p, static_cast<std::size_t>(it - U.begin()) - 1);
    } else {
      while (k < n - 1 && t >= U[k + 1]) ++k;
    }

    Homogeneous d[MAX_NURBS_DEGREE + 1];
    for (std::size_t j = 0; j <= p; ++j) {
      const std::size_t i = k - p + j;
      const double w = c_.weights[i];
      const Vec3& q = c_.control_points[i];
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

  // The distinct knot values strictly between a and b, in increasing order.
  std::vector<double> inner_knots(double a, double b) const {
    std::vector<double> out;
    for (std::size_t i = p_ + 1; i < n_; ++i)
      if (c_.knots[i] > a && c_.knots[i] < b) out.push_back(c_.knots[i]);
    if (!sorted_) std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  const curve::Nurbs& c_;
  std::size_t p_, n_;
  bool sorted_;
};

double deviation(const Vec3& pm, const Vec3& pa, const Vec3& pb) { return norm(pm - 0.5 * (pa + pb)); }

// Midpoint subdivision of (a, b), depth first. Each split takes one piece
// from `budget`; when a split is due and none is left, gives up (false).
bool refine(const Evaluator& P, double a, const Vec3& pa, double b, const Vec3& pb, double tolerance,
            std::vector<NurbsSample>& samples, u32 depth, u64& budget) {
  if (depth > MAX_REFINE_DEPTH) return true;
  const double m = (a + b) * 0.5;
  const Vec3 pm = P(m);
  if (!(deviation(pm, pa, pb) > tolerance)) return true;
  if (budget == 0) return false;
  --budget;
  if (!refine(P, a, pa, m, pm, tolerance, samples, depth + 1, budget)) return false;
  samples.push_back({m, pm});
  return refine(P, m, pm, b, pb, tolerance, samples, depth + 1, budget);
}

// The same subdivision level by level, so that a piece budget too small for
// the whole refinement is spent evenly along the curve. Without running out
// it gives the same samples as the depth-first walk.
std::vector<NurbsSample> refine_by_levels(const Evaluator& P, const std::vector<NurbsSample>& start, double tolerance,
                                          u64 budget) {
  struct Node {
    NurbsSample s;
    bool open;  // the interval to the next node is still to be tested
  };
  std::vector<Node> cur, next;
  cur.reserve(start.size());
  for (const auto& s : start) cur.push_back({s, true});
  for (u32 depth = 0; depth <= MAX_REFINE_DEPTH; ++depth) {
    bool any = false;
    next.clear();
    for (std::size_t i = 0; i < cur.size(); ++i) {
      Node node = cur[i];
      if (i + 1 < cur.size() && node.open) {
        const double m = (node.s.t + cur[i + 1].s.t) * 0.5;
        const Vec3 pm = P(m);
        if (deviation(pm, node.s.point, cur[i + 1].s.point) > tolerance && budget > 0) {
          --budget;
          next.push_back(node);
          next.push_back({{m, pm}, true});
          any = true;
          continue;
        }
        node.open = false;
      }
      next.push_back(node);
    }
    std::swap(cur, next);
    if (!any) break;
  }
  std::vector<NurbsSample> out;
  out.reserve(cur.size());
  for (const auto& node : cur) out.push_back(node.s);
  return out;
}

using Points = Result<std::vector<Vec3>, PieceAllowanceExceeded>;

// One piece past the allowance: where a B-spline's discretisation stops.
Points past(u64 allowance) {
  return fail(PieceAllowanceExceeded{allowance == UINT64_MAX ? allowance : allowance + 1});
}

Points discretize_nurbs(const curve::Nurbs& c, double tolerance, u64 allowance) {
  const Evaluator P(c);
  if (std::isnan(c.t0) || std::isnan(c.t1)) {
    if (allowance == 0) return past(allowance);
    return std::vector<Vec3>{P(c.t0), P(c.t1)};
  }
  // Parameters outside [U[p], U[n]] all evaluate to an end point: the
  // range is clamped to that interval, which keeps the end points.
  const double lo = std::clamp(std::min(c.t0, c.t1), P.first(), P.last());
  const double hi = std::clamp(std::max(c.t0, c.t1), P.first(), P.last());

  std::vector<double> breaks{lo};
  for (double k : P.inner_knots(lo, hi)) breaks.push_back(k);
  breaks.push_back(hi);
  const u64 spans = breaks.size() - 1;
  u64 per_span = c.degree >= 2 ? u64{c.degree} + 1 : 1;
  if (spans * per_span > MAX_CURVE_PIECES) per_span = std::max<u64>(1, MAX_CURVE_PIECES / spans);
  const u64 initial = spans * per_span;
  if (initial > allowance) return past(allowance);

  std::vector<NurbsSample> start;
  start.reserve(spans * per_span + 1);
  for (u64 s = 0; s < spans; ++s) {
    const double u = breaks[s], v = breaks[s + 1];
    for (u64 j = 0; j < per_span; ++j) {
      const double t = j == 0 ? u : u + static_cast<double>(j) * (v - u) / static_cast<double>(per_span);
      start.push_back({t, P(t)});
    }
  }
  start.push_back({hi, P(hi)});

  // Splits the curve may still make: up to the per-curve limit, spread
  // evenly when it is reached; or up to the allowance, which when it binds
  // first stops the refinement at the first split beyond it.
  const u64 budget = initial < MAX_CURVE_PIECES ? MAX_CURVE_PIECES - initial : 0;
  const u64 allowed = allowance - initial;
  std::vector<NurbsSample> samples;
  samples.reserve(start.size() * 2);
  u64 left = std::min(budget, allowed);
  bool complete = true;
  for (std::size_t i = 0; i + 1 < start.size() && complete; ++i) {
    samples.push_back(start[i]);
    complete = refine(P, start[i].t, start[i].point, start[i + 1].t, start[i + 1].point, tolerance, samples, 0, left);
  }
  if (complete) {
    samples.push_back(start.back());
  } else if (allowed < budget) {
    return past(allowance);
  } else {
    samples = refine_by_levels(P, start, tolerance, budget);
  }

  std::vector<Vec3> points;
  points.reserve(samples.size());
  for (const auto& s : samples) points.push_back(s.point);
  if (c.t0 > c.t1) std::reverse(points.begin(), points.end());
  return points;
}

u32 arc_pieces(const curve::Arc& arc, double tolerance) {
  const double r = arc.radius;
  // A tolerance of zero or less asks for the finest cut: it is held at
  // zero, which the piece limit below bounds.
  const double tau = tolerance < 0 ? 0.0 : tolerance;
  double step = 1.5707963267948966;
  if (tau < r) step = 2.0 * std::acos(1.0 - tau / r);
  // NaN gives 0 and infinity the largest count: both end within [1, limit].
  return std::clamp<u32>(saturate_u32(std::ceil(std::abs(arc.end_angle - arc.start_angle) / step)), 1,
                         MAX_CURVE_PIECES);
}

std::vector<Vec3> discretize_arc(const curve::Arc& arc, u32 pieces) {
  const double r = arc.radius;
  const double s = arc.start_angle, e = arc.end_angle;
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

double distance2(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return dot(d, d);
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
  return Evaluator(*c)(t);
}

void refine_nurbs(const curve::Nurbs& c, double a, double b, double tolerance, std::vector<NurbsSample>& samples,
                  u32 depth) {
  if (!nurbs_is_well_formed(c)) throw std::logic_error("refine_nurbs on a malformed B-spline");
  const Evaluator P(c);
  u64 unlimited = UINT64_MAX;
  refine(P, a, P(a), b, P(b), tolerance, samples, depth, unlimited);
}

double nurbs_nearest_parameter(const curve::Nurbs& c, const Vec3& q) {
  if (!nurbs_is_well_formed(c)) throw std::logic_error("nurbs_nearest_parameter on a malformed B-spline");
  const Evaluator P(c);
  const double lo = P.first(), hi = P.last();
  const double hair = 1e-12 * (1.0 + std::max({std::abs(q[0]), std::abs(q[1]), std::abs(q[2])}));
  const double d_lo = distance2(P(lo), q), d_hi = distance2(P(hi), q);
  if (d_lo <= hair * hair && !(d_hi < d_lo)) return lo;
  if (d_hi <= hair * hair) return hi;

  // Samples along every knot span (a bounded number in all), then a golden
  // section search between the neighbours of the nearest one.
  std::vector<double> ts;
  const std::vector<double> inner = P.inner_knots(lo, hi);
  const std::size_t spans = inner.size() + 1;
  if (spans >= NEAREST_SAMPLES) {
    for (std::size_t i = 0; i <= NEAREST_SAMPLES; ++i)
      ts.push_back(lo + static_cast<double>(i) * (hi - lo) / static_cast<double>(NEAREST_SAMPLES));
  } else {
    const std::size_t per_span = std::clamp<std::size_t>(NEAREST_SAMPLES / spans, 1, 4 * (std::size_t{c.degree} + 1));
    double u = lo;
    for (std::size_t s = 0; s < spans; ++s) {
      const double v = s + 1 < spans ? inner[s] : hi;
      for (std::size_t j = 0; j < per_span; ++j)
        ts.push_back(u + static_cast<double>(j) * (v - u) / static_cast<double>(per_span));
      u = v;
    }
    ts.push_back(hi);
  }
  std::size_t best = 0;
  double best_d = distance2(P(ts[0]), q);
  for (std::size_t i = 1; i < ts.size(); ++i) {
    const double d = distance2(P(ts[i]), q);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  double a = ts[best > 0 ? best - 1 : 0], b = ts[std::min(best + 1, ts.size() - 1)];
  const double g = 0.6180339887498949;
  double x1 = b - g * (b - a), x2 = a + g * (b - a);
  double f1 = distance2(P(x1), q), f2 = distance2(P(x2), q);
  for (int iter = 0; iter < 200 && b - a > 4e-16 * std::max({std::abs(a), std::abs(b), hi - lo}); ++iter) {
    if (f1 <= f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - g * (b - a);
      f1 = distance2(P(x1), q);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + g * (b - a);
      f2 = distance2(P(x2), q);
    }
  }
  const double t = f1 <= f2 ? x1 : x2;
  return std::min(f1, f2) < best_d ? t : ts[best];
}

bool nurbs_is_closed(const curve::Nurbs& c, double tolerance) {
  if (!nurbs_is_well_formed(c)) return false;
  const Evaluator P(c);
  return norm(P(P.last()) - P(P.first())) <= tolerance;
}

std::vector<Vec3> discretize_curve(const Curve& curve, double tolerance) {
  return discretize_curve(curve, tolerance, UINT64_MAX).value();
}

Result<std::vector<Vec3>, PieceAllowanceExceeded> discretize_curve(const Curve& curve, double tolerance,
                                                                   u64 allowance) {
  const auto within = [&](u64 pieces) { return pieces <= allowance; };
  if (const auto* line = std::get_if<curve::Line>(&curve)) {
    if (!within(1)) return fail(PieceAllowanceExceeded{1});
    return std::vector<Vec3>{line->a, line->b};
  }
  if (const auto* poly = std::get_if<curve::Polyline>(&curve)) {
    const u64 pieces = poly->points.empty() ? 0 : poly->points.size() - 1;
    if (!within(pieces)) return fail(PieceAllowanceExceeded{pieces});
    return poly->points;
  }
  if (const auto* arc = std::get_if<curve::Arc>(&curve)) {
    const u32 pieces = arc_pieces(*arc, tolerance);
    if (!within(pieces)) return fail(PieceAllowanceExceeded{pieces});
    return discretize_arc(*arc, pieces);
  }
  const auto& c = std::get<curve::Nurbs>(curve);
  if (!nurbs_is_well_formed(c)) return std::vector<Vec3>{};
  return discretize_nurbs(c, tolerance, allowance);
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTwoPi = 6.283185307179586;

// Beyond this magnitude an angle's place on the circle is not worked out
// here (reducing it by 2π would lose its fraction of a turn): the arc is
// given its whole circle's box, which holds it.
constexpr double kReducibleAngle = 1e6;

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

struct BoxBuilder {
  CurveBox box{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
  bool broken = false;
  void add(const Vec3& p) {
    if (!finite(p)) broken = true;
    for (int k = 0; k < 3; ++k) {
      box.low[k] = std::min(box.low[k], p[k]);
      box.high[k] = std::max(box.high[k], p[k]);
    }
  }
  CurveBox done() const { return broken ? CurveBox{{kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}} : box; }
};

// Whether φ + 2πm lies in [lo, hi] for some whole m.
bool holds_angle(double lo, double hi, double phi) {
  const double m = std::ceil((lo - phi) / kTwoPi);
  return phi + m * kTwoPi <= hi;
}

CurveBox arc_box(const curve::Arc& a) {
  const double r = a.radius, s = a.start_angle, e = a.end_angle;
  BoxBuilder b;
  if (!finite(a.center) || !finite(a.axis) || !finite(a.ref_dir) || !std::isfinite(r) || !std::isfinite(s) ||
      !std::isfinite(e)) {
    b.broken = true;
    return b.done();
  }
  // Coordinate k of the point at θ is c + r (u cos θ + v sin θ) =
  // c + |r| A cos(θ − φ), with A = |(u, v)| and φ the angle of (u, v),
  // turned by π when r < 0: its extremes c ± |r| A lie at φ and φ + π.
  const Vec3 u = a.ref_dir, v = cross(a.axis, a.ref_dir);
  const auto at = [&](double theta) {
    return a.center + (r * std::cos(theta)) * u + (r * std::sin(theta)) * v;
  };
  b.add(at(s));
  b.add(at(e));
  const double lo = std::min(s, e), hi = std::max(s, e);
  const bool whole = !(hi - lo < kTwoPi) || std::max(std::abs(s), std::abs(e)) > kReducibleAngle;
  for (int k = 0; k < 3; ++k) {
    const double amplitude = std::abs(r) * std::hypot(u[k], v[k]);
    const double phi = std::atan2(v[k], u[k]) + (r < 0 ? kTwoPi / 2 : 0.0);
    if (whole || holds_angle(lo, hi, phi)) b.box.high[k] = std::max(b.box.high[k], a.center[k] + amplitude);
    if (whole || holds_angle(lo, hi, phi + kTwoPi / 2)) b.box.low[k] = std::min(b.box.low[k], a.center[k] - amplitude);
  }
  return b.done();
}

}  // namespace

CurveBox curve_box(const Curve& curve) {
  BoxBuilder b;
  if (const auto* line = std::get_if<curve::Line>(&curve)) {
    b.add(line->a);
    b.add(line->b);
  } else if (const auto* poly = std::get_if<curve::Polyline>(&curve)) {
    for (const Vec3& p : poly->points) b.add(p);
  } else if (const auto* arc = std::get_if<curve::Arc>(&curve)) {
    return arc_box(*arc);
  } else {
    for (const Vec3& p : std::get<curve::Nurbs>(curve).control_points) b.add(p);
  }
  return b.done();
}

bool curve_within_limit(const Curve& curve, double limit) {
  const CurveBox box = curve_box(curve);
  for (int k = 0; k < 3; ++k) {
    if (box.low[k] > box.high[k]) continue;  // no point at all
    if (!within_limit(box.low[k], limit) || !within_limit(box.high[k], limit)) return false;
  }
  return true;
}

}  // namespace corvane
