#include "core/repair/drawing_frame.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>

#include "core/repair/grid.h"

namespace corvane {

namespace {

Vec3 scaled(const Vec3& v, double k) { return {v[0] * k, v[1] * k, v[2] * k}; }

Vec3 unit(const Vec3& v) { return scaled(v, 1 / norm(v)); }

// What the box of a segment along d, on the axes, holds beyond the segment
// itself: its length times the sum of the box's two smaller extents (the
// area of the box of a segment in a plane). An index meets about that much
// of the drawing around a long member at an angle, while the box of a short
// one holds little whatever its angle.
double across(const Vec3& d, const Vec3 (&axis)[3]) {
  const double e0 = std::abs(dot(d, axis[0])), e1 = std::abs(dot(d, axis[1])), e2 = std::abs(dot(d, axis[2]));
  return norm(d) * (e0 + e1 + e2 - std::max({e0, e1, e2}));
}

// Directions that differ by less than about this many radians fall together.
constexpr double kSteps = 1024;

}  // namespace

Box DrawingFrame::box_of(const Vec3& p, const Vec3& q) const {
  if (!turned) return corvane::box_of(p, q);
  const auto in_frame = [&](const Vec3& x) { return Vec3{dot(axis[0], x), dot(axis[1], x), dot(axis[2], x)}; };
  Box b = corvane::box_of(in_frame(p), in_frame(q));
  double m = 0;
  for (int c = 0; c < 3; ++c) m = std::max({m, std::abs(p[c]), std::abs(q[c])});
  const double margin = kRounding * m;
  for (int c = 0; c < 3; ++c) b.lo[c] -= margin, b.hi[c] += margin;
  return b;
}

DrawingFrame drawing_frame(const std::vector<std::pair<Vec3, Vec3>>& segments, u64& work) {
  const DrawingFrame own;
  work = 6 * static_cast<u64>(segments.size());
  // The directions, each with its sign chosen so that its largest component
  // is positive, gathered by their rounded components with their lengths.
  CellIndex directions(64);
  std::vector<double> weight;
  std::vector<Vec3> sum;
  double farthest = 0;  // of the coordinates
  // A drawing has few directions, met again and again: the last few found
  // are looked at before they are rounded and looked for in the index.
  constexpr std::size_t kNoCell = ~std::size_t{0};
  std::array<std::pair<Vec3, std::size_t>, 4> recent;
  recent.fill({Vec3{}, kNoCell});
  std::size_t next_recent = 0;
  for (const auto& [p, q] : segments) {
    for (int c = 0; c < 3; ++c) {
      if (!(std::abs(p[c]) <= 1e300 && std::abs(q[c]) <= 1e300)) return own;
      farthest = std::max({farthest, std::abs(p[c]), std::abs(q[c])});
    }
    const Vec3 d = q - p;
    const double length = norm(d);
    if (!(length > 0 && std::isfinite(length))) continue;
    Vec3 u = scaled(d, 1 / length);
    int largest = 0;
    for (int c = 1; c < 3; ++c)
      if (std::abs(u[c]) > std::abs(u[largest])) largest = c;
    if (u[largest] < 0) u = scaled(u, -1);
    std::size_t at = kNoCell;
    for (const auto& [v, c] : recent)
      if (c != kNoCell && v == u) at = c;
    if (at == kNoCell) {
      at = directions.insert(
          CellKey{std::llround(u[0] * kSteps), std::llround(u[1] * kSteps), std::llround(u[2] * kSteps)});
      recent[next_recent] = {u, at};
      next_recent = (next_recent + 1) % recent.size();
    }
    if (at == weight.size()) weight.push_back(0), sum.push_back({0, 0, 0});
    weight[at] += length;
    sum[at] = sum[at] + scaled(u, length);
  }
  if (weight.empty()) return own;
  const auto heaviest = [&](auto&& admits) {
    std::size_t best = weight.size();
    for (std::size_t k = 0; k < weight.size(); ++k)
      if (admits(k) && (best == weight.size() || weight[k] > weight[best])) best = k;
    return best;
  };
  DrawingFrame f;
  f.turned = true;
  f.axis[0] = unit(sum[heaviest([](std::size_t) { return true; })]);
  // Across it: the heaviest direction within about half a degree of square to it.
  const std::size_t second = heaviest([&](std::size_t k) { return std::abs(dot(unit(sum[k]), f.axis[0])) < 0.01; });
  Vec3 across_first;
  if (second < weight.size()) {
    across_first = unit(sum[second]);
  } else {
    // None (lines all one way): the model's axis nearest to square to it
    // for a start, turned below to the way the segments spread across it.
    int c = 0;
    for (int k = 1; k < 3; ++k)
      if (std::abs(f.axis[0][k]) < std::abs(f.axis[0][c])) c = k;
    across_first = own.axis[c];
  }
  f.axis[1] = unit(across_first - scaled(f.axis[0], dot(across_first, f.axis[0])));
  f.axis[2] = unit(cross(f.axis[0], f.axis[1]));
  if (second == weight.size()) {
    // Across the first axis, the direction along which the segments'
    // middles spread most: lines drawn side by side in a plane then lie
    // in rows along the frame's axes, as they do along the model's. From
    // the 2 × 2 covariance of the middles across it (their mean first).
    double n = 0, m1 = 0, m2 = 0;
    const auto middle = [](const Vec3& p, const Vec3& q) { return scaled(p + q, 0.5); };
    for (const auto& [p, q] : segments) {
      const Vec3 x = middle(p, q);
      n += 1, m1 += dot(x, f.axis[1]), m2 += dot(x, f.axis[2]);
    }
    m1 /= n, m2 /= n;
    double c11 = 0, c12 = 0, c22 = 0;
    for (const auto& [p, q] : segments) {
      const Vec3 x = middle(p, q);
      const double u = dot(x, f.axis[1]) - m1, v = dot(x, f.axis[2]) - m2;
      c11 += u * u, c12 += u * v, c22 += v * v;
    }
    const double angle = 0.5 * std::atan2(2 * c12, c11 - c22);
    if (std::isfinite(angle)) {
      const Vec3 spread = scaled(f.axis[1], std::cos(angle)) + scaled(f.axis[2], std::sin(angle));
      f.axis[1] = unit(spread - scaled(f.axis[0], dot(spread, f.axis[0])));
      f.axis[2] = unit(cross(f.axis[0], f.axis[1]));
    }
  }
  // A frame whose axes are the model's, in some order and either way, holds
  // the same boxes: the sums below would differ by rounding only (so long as
  // none of them comes near the largest double), and the model's is kept.
  const auto own_axis = [](const Vec3& a) {
    int zeros = 0, ones = 0;
    for (int c = 0; c < 3; ++c) zeros += a[c] == 0 ? 1 : 0, ones += std::abs(a[c]) == 1 ? 1 : 0;
    return zeros == 2 && ones == 1;
  };
  if (farthest <= 1e100 && own_axis(f.axis[0]) && own_axis(f.axis[1]) && own_axis(f.axis[2])) return own;
  double in_own = 0, in_frame = 0;
  for (const auto& [p, q] : segments) {
    const Vec3 d = q - p;
    if (!std::isfinite(norm(d))) continue;
    in_own += across(d, own.axis);
    in_frame += across(d, f.axis);
  }
  if (!(std::isfinite(in_frame) && in_frame < 0.5 * in_own)) return own;
  return f;
}

}  // namespace corvane
