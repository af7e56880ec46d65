#pragma once
// The largest magnitudes a model value may take. Beyond them, sums and
// squares of the analysis (lengths, stiffnesses, loads times lever arms)
// leave the range of double precision, so a typed value beyond its limit is
// refused, and a case using one (read from a file) is not solved.

#include <array>
#include <cmath>

namespace corvane {

inline constexpr double kCoordinateLimit = 1e9;  // mm: joint coordinates and lengths
inline constexpr double kForceLimit = 1e15;       // N: nodal forces, total force of a distributed load
inline constexpr double kMomentLimit = 1e18;      // N·mm: nodal moments
inline constexpr double kLineLoadLimit = 1e12;    // N/mm: intensity of a distributed load
inline constexpr double kScaleBoundLimit = 1e30;  // bounds of a pinned colour scale, in their own unit

// A finite value whose magnitude is at most `limit` (NaN is not).
inline bool within_limit(double value, double limit) { return std::abs(value) <= limit; }
// Each of the three components within `limit` (a point, a force, a moment).
inline bool within_limit(const std::array<double, 3>& v, double limit) {
  return within_limit(v[0], limit) && within_limit(v[1], limit) && within_limit(v[2], limit);
}

}  // namespace corvane
