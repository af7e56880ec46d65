#include "core/repair/closest_points.h"

#include <cmath>
#include <limits>

namespace corvane {

double clamp01(double x) {
  if (x < 0 || std::isnan(x)) return 0;
  if (x > 1) return 1;
  return x;
}

std::pair<double, double> closest_parameters(const Vec3& P0, const Vec3& P1, const Vec3& Q0, const Vec3& Q1) {
  const Vec3 d1 = P1 - P0, d2 = Q1 - Q0, r = P0 - Q0;
  const double A = dot(d1, d1), E = dot(d2, d2), F = dot(d2, r);
  double u = 0, v = 0;
  if (A <= 1e-12) {
    v = E > 1e-12 ? clamp01(F / E) : 0.0;
    return {u, v};
  }
  const double C = dot(d1, r);
  if (E <= 1e-12) return {clamp01(-C / A), 0.0};
  const double B = dot(d1, d2);
  const double D = A * E - B * B;
  u = D > (1e-12 * A) * E ? clamp01((B * F - C * E) / D) : 0.0;
  v = (B * u + F) / E;
  if (!(v >= 0)) {
    v = 0;
    u = clamp01(-C / A);
  } else if (v > 1) {
    v = 1;
    u = clamp01((B - C) / A);
  }
  return {u, v};
}

Vec3 point_at(const Vec3& p0, const Vec3& p1, double u) {
  const Vec3 d = p1 - p0;
  return {p0[0] + u * d[0], p0[1] + u * d[1], p0[2] + u * d[2]};
}

std::pair<double, double> closest_approach(const Vec3& P0, const Vec3& P1, const Vec3& Q0, const Vec3& Q1) {
  const Vec3 d1 = P1 - P0, d2 = Q1 - Q0, r = P0 - Q0;
  const double A = dot(d1, d1), E = dot(d2, d2);
  const auto on_s = [&](const Vec3& x) { return A > 0 ? clamp01(dot(x - P0, d1) / A) : 0.0; };
  const auto on_w = [&](const Vec3& x) { return E > 0 ? clamp01(dot(x - Q0, d2) / E) : 0.0; };
  std::pair<double, double> best{0.0, 0.0};
  double least = std::numeric_limits<double>::quiet_NaN();
  const auto consider = [&](double u, double v) {
    const double d = norm(point_at(Q0, Q1, v) - point_at(P0, P1, u));
    if (d < least || (std::isnan(least) && !std::isnan(d))) {
      least = d;
      best = {u, v};
    }
  };
  consider(0.0, on_w(P0));
  consider(1.0, on_w(P1));
  consider(on_s(Q0), 0.0);
  consider(on_s(Q1), 1.0);
  const Vec3 n = cross(d1, d2);
  const double nn = dot(n, n);
  if (nn > 0 && std::isfinite(nn)) {
    // From cross products, n·n being A·E − B² without its cancellation: u
    // keeps a relative precision of about the double's over the angle,
    // which moves the foot along s and its distance from w by no more than
    // rounding. v is not taken from the like formula: its own error along
    // w can part the two points by far more than the tolerance (42 mm for
    // lines 1e9 mm long at 1e-9 rad that cross 0.4 mm apart).
    const double u = dot(n, cross(d2, r)) / nn;
    if (u >= 0 && u <= 1) consider(u, on_w(point_at(P0, P1, u)));
  }
  return best;
}

std::optional<std::tuple<double, double, Vec3, Vec3>> meeting_points(const Vec3& P0, const Vec3& P1, const Vec3& Q0,
                                                                     const Vec3& Q1, double t) {
  auto [u, v] = closest_parameters(P0, P1, Q0, Q1);
  Vec3 x1 = point_at(P0, P1, u), x2 = point_at(Q0, Q1, v);
  if (!(norm(x2 - x1) <= t)) {
    // Further apart than t there: make sure of it.
    std::tie(u, v) = closest_approach(P0, P1, Q0, Q1);
    x1 = point_at(P0, P1, u);
    x2 = point_at(Q0, Q1, v);
    if (!(norm(x2 - x1) <= t)) return std::nullopt;
  }
  return std::tuple{u, v, x1, x2};
}

}  // namespace corvane
