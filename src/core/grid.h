#pragma once
// Cell keys of the uniform hash grids used to find points within a radius:
// a point falls in the cell (⌊x / cell⌋, ⌊y / cell⌋, ⌊z / cell⌋), each index
// saturated to the signed 64-bit range, NaN giving 0.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/model.h"

namespace corvane {

using i64 = std::int64_t;
using CellKey = std::array<i64, 3>;

inline i64 saturate_i64(double v) {
  if (std::isnan(v)) return 0;
  // 2^63 is exactly representable; everything at or beyond it saturates.
  if (v >= 9223372036854775808.0) return std::numeric_limits<i64>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<i64>::min();
  return static_cast<i64>(v);
}

inline CellKey cell_key(const Vec3& p, double cell) {
  return {saturate_i64(std::floor(p[0] / cell)), saturate_i64(std::floor(p[1] / cell)),
          saturate_i64(std::floor(p[2] / cell))};
}

struct CellKeyHash {
  std::size_t operator()(const CellKey& k) const {
    // Mix the three indices; any hash keeps the visiting order, which lives in the lists.
    std::uint64_t h = static_cast<std::uint64_t>(k[0]) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(k[1]) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(k[2]) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    return static_cast<std::size_t>(h);
  }
};

// Calls visit(neighbour key) for the 27 cells around k, dx outermost and dz
// innermost, each running −1, 0, +1. Offsets that would leave the 64-bit range
// are left out, so no cell is visited twice.
template <class Visit>
void for_each_neighbour(const CellKey& k, Visit&& visit) {
  constexpr i64 lo = std::numeric_limits<i64>::min();
  constexpr i64 hi = std::numeric_limits<i64>::max();
  auto inside = [&](i64 c, int d) { return !((d < 0 && c == lo) || (d > 0 && c == hi)); };
  for (int dx = -1; dx <= 1; ++dx) {
    if (!inside(k[0], dx)) continue;
    for (int dy = -1; dy <= 1; ++dy) {
      if (!inside(k[1], dy)) continue;
      for (int dz = -1; dz <= 1; ++dz) {
        if (!inside(k[2], dz)) continue;
        visit(CellKey{k[0] + dx, k[1] + dy, k[2] + dz});
      }
    }
  }
}

// Open-addressing map from cell keys to cell numbers 0, 1, 2, … in order of
// first insertion; the grids keep their point lists in flat arrays beside it.
class CellIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit CellIndex(std::size_t expected = 0) {
    std::size_t cap = 16;
    while (cap < 2 * expected + 2) cap *= 2;
    keys_.resize(cap);
    values_.assign(cap, kNone);
    mask_ = cap - 1;
  }

  std::size_t size() const { return size_; }

  // The number of the key's cell, a new one when the key is new.
  std::size_t insert(const CellKey& k) {
    if (2 * (size_ + 1) > keys_.size()) grow();
    std::size_t i = CellKeyHash()(k) & mask_;
    while (values_[i] != kNone) {
      if (keys_[i] == k) return values_[i];
      i = (i + 1) & mask_;
    }
    keys_[i] = k;
    values_[i] = size_;
    return size_++;
  }

  std::size_t find(const CellKey& k) const {
    std::size_t i = CellKeyHash()(k) & mask_;
    while (values_[i] != kNone) {
      if (keys_[i] == k) return values_[i];
      i = (i + 1) & mask_;
    }
    return kNone;
  }

 private:
  void grow() {
    std::vector<CellKey> keys = std::move(keys_);
    std::vector<std::size_t> values = std::move(values_);
    keys_.assign(keys.size() * 2, CellKey{});
    values_.assign(keys.size() * 2, kNone);
    mask_ = keys_.size() - 1;
    for (std::size_t j = 0; j < keys.size(); ++j) {
      if (values[j] == kNone) continue;
      std::size_t i = CellKeyHash()(keys[j]) & mask_;
      while (values_[i] != kNone) i = (i + 1) & mask_;
      keys_[i] = keys[j];
      values_[i] = values[j];
    }
  }

  std::vector<CellKey> keys_;
  std::vector<std::size_t> values_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

// Points bucketed by cell: the indices of the points of cell c are
// members[start[c]] … members[start[c + 1] − 1], in ascending order.
struct PointGrid {
  double cell = 1;
  CellIndex index;
  std::vector<std::size_t> start;
  std::vector<std::size_t> members;
  std::vector<std::size_t> cell_of;  // cell number of each point

  PointGrid(const std::vector<Vec3>& points, double cell_size) : cell(cell_size), index(points.size()) {
    cell_of.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) cell_of[i] = index.insert(cell_key(points[i], cell));
    start.assign(index.size() + 1, 0);
    for (std::size_t c : cell_of) ++start[c + 1];
    for (std::size_t c = 0; c < index.size(); ++c) start[c + 1] += start[c];
    members.resize(points.size());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < points.size(); ++i) members[fill[cell_of[i]]++] = i;
  }

  // Calls visit(q) for every point q of the 27 cells around point p's key, in
  // the neighbour order of for_each_neighbour and ascending within a cell.
  template <class Visit>
  void for_each_near(const Vec3& p, Visit&& visit) const {
    for_each_neighbour(cell_key(p, cell), [&](const CellKey& k) {
      const std::size_t c = index.find(k);
      if (c == CellIndex::kNone) return;
      for (std::size_t m = start[c]; m < start[c + 1]; ++m) visit(members[m]);
    });
  }
};

}  // namespace corvane
