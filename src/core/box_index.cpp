#include "core/box_index.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvane {

Box box_of(const Vec3& p, const Vec3& q) {
  Box b;
  for (int a = 0; a < 3; ++a) {
    b.lo[a] = std::min(p[a], q[a]);
    b.hi[a] = std::max(p[a], q[a]);
  }
  return b;
}

bool extents_near(const Box& s, const Box& w, double t) {
  for (int a = 0; a < 3; ++a) {
    if (!(s.lo[a] - t <= w.hi[a] && w.lo[a] - t <= s.hi[a])) return false;
  }
  return true;
}

namespace {

constexpr std::size_t kNever = static_cast<std::size_t>(-1);

bool is_finite(const Box& b) {
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(b.lo[a]) || !std::isfinite(b.hi[a])) return false;
  return true;
}

// The extents of the box grown by t on every side, largest first.
std::array<double, 3> grown_extents(const Box& b, double t) {
  std::array<double, 3> e = {b.hi[0] - b.lo[0] + 2 * t, b.hi[1] - b.lo[1] + 2 * t, b.hi[2] - b.lo[2] + 2 * t};
  std::sort(e.begin(), e.end(), std::greater<>());
  return e;
}

// The smallest even e with base·2^e ≥ size (size ≥ base > 0): the cell, of
// one to four times the size, in which a box of that size covers at most two
// cells per axis. Levels four times apart rather than two: half as many
// levels to look into, for cells at most twice as wide.
int level_exponent(double size, double base) {
  int e = 0;
  const double m = std::frexp(size / base, &e);
  if (m == 0.5) --e;  // an exact power of two
  e = std::max(e, 0);
  while (std::ldexp(base, e) < size) ++e;  // the division may have rounded down
  return e + (e & 1);
}

// Cell lists in flat arrays from (cell, box) entries, boxes ascending within a cell.
template <class Lists>
void fill_lists(Lists& lists, std::size_t cells, const std::vector<std::pair<std::size_t, std::size_t>>& entries) {
  lists.start.assign(cells + 1, 0);
  for (const auto& e : entries) ++lists.start[e.first + 1];
  for (std::size_t c = 0; c < cells; ++c) lists.start[c + 1] += lists.start[c];
  lists.members.resize(entries.size());
  std::vector<std::size_t> fill(lists.start.begin(), lists.start.end() - 1);
  for (const auto& e : entries) lists.members[fill[e.first]++] = e.second;
}

}  // namespace

BoxIndex::BoxIndex(const std::vector<Box>& boxes, double t)
    : boxes_(boxes), t_(t), level_of_(boxes.size(), kWide), own_range_(boxes.size()), seen_(boxes.size(), kNever) {
  const std::size_t n = boxes.size();
  // The finest cell: the smallest grown box (t > 0 keeps it above zero).
  std::vector<std::array<double, 3>> extents(n);
  std::vector<char> usable(n, 0);
  double base = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_finite(boxes[i])) continue;
    extents[i] = grown_extents(boxes[i], t);
    if (!(std::isfinite(extents[i][0]) && extents[i][0] > 0)) continue;
    usable[i] = 1;
    base = std::min(base, extents[i][0]);
  }
  constexpr int kNoLevel = std::numeric_limits<int>::min();
  std::vector<int> exponent(n, kNoLevel);
  std::vector<int> exponents;
  Range r;
  for (std::size_t i = 0; i < n; ++i) {
    if (!usable[i]) continue;
    int e = level_exponent(extents[i][0], base);
    // A long thin box (a straight segment along an axis, or nearly) goes
    // down to finer cells as long as it covers few of them, so that its
    // cells follow its length instead of making a cube of it.
    if (extents[i][0] >= kThin * extents[i][1]) {
      while (cell_range(boxes[i], 1.0 / std::ldexp(base, e - 1), r) && cell_count(r) <= kThinCells) --e;
    }
    exponent[i] = e;
    exponents.push_back(e);
  }
  std::sort(exponents.begin(), exponents.end());
  exponents.erase(std::unique(exponents.begin(), exponents.end()), exponents.end());
  for (std::size_t i = 0; i < n; ++i) {
    if (exponent[i] == kNoLevel) continue;
    level_of_[i] =
        static_cast<std::uint32_t>(std::lower_bound(exponents.begin(), exponents.end(), exponent[i]) - exponents.begin());
  }

  // Each box in the cells of its own level.
  levels_.resize(exponents.size());
  std::vector<std::size_t> per_level(levels_.size(), 0);
  for (std::size_t i = 0; i < n; ++i)
    if (level_of_[i] != kWide) ++per_level[level_of_[i]];
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> entries(levels_.size());  // (cell, box)
  for (std::size_t k = 0; k < levels_.size(); ++k) {
    levels_[k].per_mm = 1.0 / std::ldexp(base, exponents[k]);
    levels_[k].cells = CellIndex(per_level[k]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (level_of_[i] == kWide) continue;
    Level& level = levels_[level_of_[i]];
    if (!cell_range(boxes[i], level.per_mm, r) || cell_count(r) > kThinCells) {
      // Only saturated indices (coordinates far beyond any model) get here:
      // such a box is compared with every other one.
      level_of_[i] = kWide;
      continue;
    }
    own_range_[i] = r;
    for (i64 x = r.first[0]; x <= r.second[0]; ++x)
      for (i64 y = r.first[1]; y <= r.second[1]; ++y)
        for (i64 z = r.first[2]; z <= r.second[2]; ++z)
          entries[level_of_[i]].emplace_back(level.cells.insert({x, y, z}), i);
  }
  for (std::size_t k = 0; k < levels_.size(); ++k) {
    fill_lists(levels_[k].own, levels_[k].cells.size(), entries[k]);
    entries[k] = {};
  }

  // Pairs across levels: each box looks for the boxes of every coarser level
  // in its cells there, and the pairs passing the extent test are kept
  // under their lower index.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (lower, higher)
  if (n > 0xFFFFFFFFu) throw std::length_error("too many boxes");
  for (std::size_t i = 0; i < n; ++i) {
    if (level_of_[i] == kWide) continue;
    for (std::size_t k = level_of_[i] + 1; k < levels_.size(); ++k) {
      const Level& level = levels_[k];
      if (!cell_range(boxes[i], level.per_mm, r)) {
        level_of_[i] = kWide;  // saturated indices, as above
        break;
      }
      visit_cells(level, r, [&](std::size_t c) {
        for (std::size_t m = level.own.start[c]; m < level.own.start[c + 1]; ++m) {
          const std::size_t j = level.own.members[m];
          if (!extents_near(boxes[i], boxes[j], t)) continue;
          pairs.emplace_back(static_cast<std::uint32_t>(std::min(i, j)), static_cast<std::uint32_t>(std::max(i, j)));
        }
      });
    }
  }
  cross_start_.assign(n + 1, 0);
  for (const auto& p : pairs) ++cross_start_[p.first + 1];
  for (std::size_t i = 0; i < n; ++i) cross_start_[i + 1] += cross_start_[i];
  cross_.resize(pairs.size());
  {
    std::vector<std::size_t> fill(cross_start_.begin(), cross_start_.end() - 1);
    for (const auto& p : pairs) cross_[fill[p.first]++] = p.second;
  }
  pairs = {};
  for (std::size_t i = 0; i < n; ++i) {
    const auto first = cross_.begin() + static_cast<std::ptrdiff_t>(cross_start_[i]);
    const auto last = cross_.begin() + static_cast<std::ptrdiff_t>(cross_start_[i + 1]);
    std::sort(first, last);  // a pair met in several cells stays several times: `after` skips repeats
  }
  for (std::size_t i = 0; i < n; ++i)
    if (level_of_[i] == kWide) wide_.push_back(i);
}

bool BoxIndex::cell_range(const Box& b, double per_mm, Range& r) const {
  // Any rounding of the product keeps the cells of an interval contiguous
  // and in order, which is all that two overlapping intervals need to meet.
  for (int a = 0; a < 3; ++a) {
    r.first[a] = saturate_i64(std::floor((b.lo[a] - t_) * per_mm));
    r.second[a] = saturate_i64(std::floor((b.hi[a] + t_) * per_mm));
    // Compared as doubles so that saturated indices cannot overflow.
    if (static_cast<double>(r.second[a]) - static_cast<double>(r.first[a]) >= static_cast<double>(kThinCells))
      return false;
  }
  return true;
}

std::size_t BoxIndex::cell_count(const Range& r) {
  std::size_t count = 1;
  for (int a = 0; a < 3; ++a) count *= static_cast<std::size_t>(r.second[a] - r.first[a] + 1);
  return count;
}

template <class Visit>
void BoxIndex::visit_cells(const Level& level, const Range& r, Visit&& visit) const {
  for (i64 x = r.first[0]; x <= r.second[0]; ++x)
    for (i64 y = r.first[1]; y <= r.second[1]; ++y)
      for (i64 z = r.first[2]; z <= r.second[2]; ++z) {
        const std::size_t c = level.cells.find({x, y, z});
        if (c != CellIndex::kNone) visit(c);
      }
}

const std::vector<std::size_t>& BoxIndex::after(std::size_t i) {
  out_.clear();
  if (level_of_[i] == kWide) {
    for (std::size_t j = i + 1; j < boxes_.size(); ++j) out_.push_back(j);
    return out_;
  }
  auto take = [&](std::size_t j) {
    if (j > i && seen_[j] != i) {
      seen_[j] = i;
      out_.push_back(j);
    }
  };
  const Level& level = levels_[level_of_[i]];
  visit_cells(level, own_range_[i], [&](std::size_t c) {
    for (std::size_t m = level.own.start[c]; m < level.own.start[c + 1]; ++m) take(level.own.members[m]);
  });
  for (std::size_t k = cross_start_[i]; k < cross_start_[i + 1]; ++k) take(cross_[k]);
  for (std::size_t j : wide_) take(j);
  std::sort(out_.begin(), out_.end());
  return out_;
}

std::size_t BoxIndex::listed() const {
  std::size_t total = cross_.size();
  for (const Level& level : levels_) total += level.own.members.size();
  return total;
}

}  // namespace corvane
