#include "core/repair/box_index.h"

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

// The largest magnitude of the grown box's bounds.
double grown_magnitude(const Box& b, double t) {
  double m = 0;
  for (int a = 0; a < 3; ++a) m = std::max({m, std::abs(b.lo[a] - t), std::abs(b.hi[a] + t)});
  return m;
}

// The smallest even e with base·2^e ≥ size (size ≥ base > 0, both finite):
// the cell, of one to four times the size, in which a box of that size
// covers at most two cells per axis. Levels four times apart rather than
// two: half as many levels to look into, for cells at most twice as wide.
int level_exponent(double size, double base, int base_exponent) {
  // Within one of the answer, even when size / base would overflow.
  int e = std::max(std::ilogb(size) - base_exponent - 1, 0);
  while (std::ldexp(base, e) < size) ++e;  // at most three steps
  return e + (e & 1);
}

// An entry of a cell list: the cell, the box, and the axes on which the
// box's cells begin at that cell (bit a: its first index on axis a is the
// cell's).
struct Entry {
  std::size_t cell, box;
  std::uint8_t starts;
};

// Cell lists in flat arrays from the entries: within a cell, by the axes on
// which their boxes begin there, then boxes ascending.
template <class Lists>
void fill_lists(Lists& lists, std::size_t cells, const std::vector<Entry>& entries) {
  lists.start.assign(cells + 1, 0);
  for (const Entry& e : entries) ++lists.start[e.cell + 1];
  for (std::size_t c = 0; c < cells; ++c) lists.start[c + 1] += lists.start[c];
  // Entries of every cell by their axes first (they come by box), then
  // placed in their cells in that order.
  std::array<std::size_t, 9> by_starts{};
  for (const Entry& e : entries) ++by_starts[e.starts + 1u];
  for (std::size_t m = 0; m < 8; ++m) by_starts[m + 1] += by_starts[m];
  std::vector<std::size_t> order(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) order[by_starts[entries[k].starts]++] = k;
  lists.members.resize(entries.size());
  lists.starts.resize(entries.size());
  std::vector<std::size_t> fill(lists.start.begin(), lists.start.end() - 1);
  for (const std::size_t k : order) {
    const Entry& e = entries[k];
    lists.members[fill[e.cell]] = e.box;
    lists.starts[fill[e.cell]++] = e.starts;
  }
}

// The axes on which the cell (x, y, z) is the first of the range.
std::uint8_t starts_at(i64 x, i64 y, i64 z, const std::pair<CellKey, CellKey>& r) {
  return static_cast<std::uint8_t>((x == r.first[0] ? 1 : 0) | (y == r.first[1] ? 2 : 0) | (z == r.first[2] ? 4 : 0));
}

}  // namespace

BoxIndex::BoxIndex(const std::vector<Box>& boxes, double t, std::size_t most_pairs, std::size_t most_work)
    : boxes_(boxes), t_(t), level_of_(boxes.size(), kWide), own_range_(boxes.size()) {
  const std::size_t n = boxes.size();
  work16_ = kUnitWork16 * n;
  // The finest cell: the smallest grown box (t > 0 keeps it above zero).
  // Boxes that are not finite, or whose grown extent or bounds overflow, are
  // compared with every box.
  std::vector<std::array<double, 3>> extents(n);
  std::vector<double> magnitude(n, 0);  // of the grown box's bounds; 0: not usable
  double base = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_finite(boxes[i])) continue;
    extents[i] = grown_extents(boxes[i], t);
    const double m = grown_magnitude(boxes[i], t);
    if (!(std::isfinite(extents[i][0]) && extents[i][0] > 0 && std::isfinite(m) && m > 0)) continue;
    magnitude[i] = m;
    base = std::min(base, extents[i][0]);
  }
  // Cells per millimetre of level e, computed once per level: the exponents
  // of finite doubles keep e within ±kExponents.
  constexpr int kExponents = 2200;
  std::vector<double> per_mm_of(2 * kExponents + 1, -1.0);
  const auto per_mm = [&](int e) {
    if (e < -kExponents || e > kExponents) return 1.0 / std::ldexp(base, e);
    double& k = per_mm_of[static_cast<std::size_t>(e + kExponents)];
    if (k < 0) k = 1.0 / std::ldexp(base, e);
    return k;
  };
  if (std::isfinite(base)) base_ = base;
  const int base_exponent = std::ilogb(base);  // meaningless when no box is usable, and then unused
  std::vector<int> exponent(n, kNoLevel), finest(n, kNoLevel);
  std::vector<std::size_t> held;  // thin boxes held where they stopped that could go finer
  Range r;
  // A thin box goes down from level e, by halves, as long as it covers at
  // most `most` cells, to level `last` at the finest.
  const auto descend = [&](std::size_t i, int e, int last, std::size_t most) {
    while (e > last && cell_range(boxes[i], per_mm(e - 1), r) && cell_count(r) <= most) --e, work16_ += kUnitWork16;
    return e;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (magnitude[i] == 0) continue;
    // The finest level whose cell indices stay within ±kIndexBound at the
    // box's coordinates. With 2^a ≤ magnitude < 2^(a+1) and 2^b ≤ base <
    // 2^(b+1), the magnitude times the cells per millimetre of level
    // a − b − 51 exceeds 2^50 (but for rounding, which makes that level the
    // answer), and that of level a − b − 49 does not: up from the first.
    int f = std::ilogb(magnitude[i]) - base_exponent - 51;
    while (!indices_fit(boxes[i], per_mm(f))) ++f;
    finest[i] = f;
    int e = std::max(level_exponent(extents[i][0], base, base_exponent), f);
    if (extents[i][0] >= kThin * extents[i][1]) {
      // A long thin box (a straight segment along an axis, or nearly) goes
      // down to finer cells, so that its cells follow its length instead of
      // making a cube of it: for the moment to level 0, the cell of the
      // smallest box, or to cells of about its thickness (kFreeCells along
      // it), whichever comes first. Finer cells only pay where other boxes
      // crowd its cells (below): one short box anywhere in the drawing
      // makes level 0 fine, and then every member of a frame would cover
      // up to kThinCells cells of it for nothing.
      e = descend(i, e, std::max(f, 0), kFreeCells);
      if (e > f && cell_range(boxes[i], per_mm(e - 1), r) && cell_count(r) <= kThinCells) held.push_back(i);
    }
    exponent[i] = e;
  }
  if (!held.empty()) {
    // The boxes met in the cells of the levels where boxes are held: a held
    // box goes on down, as long as it covers at most kThinCells cells, when
    // more than kThinCells other entries share its cells there (a bundle of
    // parallel bars, a long member among many short ones), and stays when
    // they are few (the members of a frame, about as long as its bays): the
    // up to kThinCells entries of finer cells would then cost more than the
    // few boxes they keep it from.
    std::vector<int> held_levels;
    for (const std::size_t i : held) held_levels.push_back(exponent[i]);
    std::sort(held_levels.begin(), held_levels.end());
    held_levels.erase(std::unique(held_levels.begin(), held_levels.end()), held_levels.end());
    struct Counted {
      CellIndex cells;
      std::vector<std::size_t> count;
    };
    std::vector<Counted> counted(held_levels.size());
    const auto level_index = [&](int e) {
      const auto it = std::lower_bound(held_levels.begin(), held_levels.end(), e);
      return it != held_levels.end() && *it == e ? static_cast<std::size_t>(it - held_levels.begin()) : SIZE_MAX;
    };
    const auto for_each_cell = [&](std::size_t i, auto&& visit) {
      if (!cell_range(boxes[i], per_mm(exponent[i]), r)) return;
      work16_ += kListWork16 * cell_count(r);
      for (i64 x = r.first[0]; x <= r.second[0]; ++x)
        for (i64 y = r.first[1]; y <= r.second[1]; ++y)
          for (i64 z = r.first[2]; z <= r.second[2]; ++z) visit(CellKey{x, y, z});
    };
    for (std::size_t i = 0; i < n; ++i) {
      if (exponent[i] == kNoLevel) continue;
      const std::size_t k = level_index(exponent[i]);
      if (k == SIZE_MAX) continue;
      Counted& level = counted[k];
      for_each_cell(i, [&](const CellKey& c) {
        const std::size_t at = level.cells.insert(c);
        if (at == level.count.size()) level.count.push_back(0);
        ++level.count[at];
      });
    }
    for (const std::size_t i : held) {
      const Counted& level = counted[level_index(exponent[i])];
      std::size_t others = 0;
      for_each_cell(i, [&](const CellKey& c) { others += level.count[level.cells.find(c)] - 1; });
      if (others > kThinCells) exponent[i] = descend(i, exponent[i], finest[i], kThinCells);
    }
  }
  // The levels in use, finest first, found without sorting the boxes.
  std::vector<char> in_use(per_mm_of.size(), 0);
  std::vector<int> exponents;
  for (std::size_t i = 0; i < n; ++i) {
    const int e = exponent[i];
    if (e == kNoLevel) continue;
    if (e < -kExponents || e > kExponents) {
      exponents.push_back(e);
    } else if (!in_use[static_cast<std::size_t>(e + kExponents)]) {
      in_use[static_cast<std::size_t>(e + kExponents)] = 1;
      exponents.push_back(e);
    }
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
  std::vector<std::vector<Entry>> entries(levels_.size());
  for (std::size_t k = 0; k < levels_.size(); ++k) {
    levels_[k].exponent = exponents[k];
    levels_[k].per_mm = per_mm(exponents[k]);
    levels_[k].cells = CellIndex(per_level[k]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (level_of_[i] == kWide) continue;
    Level& level = levels_[level_of_[i]];
    if (!cell_range(boxes[i], level.per_mm, r) || cell_count(r) > kThinCells) {
      // Not reached: on its level a box's indices fit and it covers at most
      // three cells per axis, or the cells its descent counted. Should
      // rounding ever prove that wrong, the box is still met by every box.
      level_of_[i] = kWide;
      continue;
    }
    own_range_[i] = r;
    work16_ += kListWork16 * cell_count(r);
    for (int a = 0; a < 3; ++a) {
      level.bounds.first[a] = std::min(level.bounds.first[a], r.first[a]);
      level.bounds.second[a] = std::max(level.bounds.second[a], r.second[a]);
    }
    for (i64 x = r.first[0]; x <= r.second[0]; ++x)
      for (i64 y = r.first[1]; y <= r.second[1]; ++y)
        for (i64 z = r.first[2]; z <= r.second[2]; ++z)
          entries[level_of_[i]].push_back({level.cells.insert({x, y, z}), i, starts_at(x, y, z, r)});
  }
  for (std::size_t k = 0; k < levels_.size(); ++k) {
    fill_lists(levels_[k].own, levels_[k].cells.size(), entries[k]);
    entries[k] = {};
  }
  if (work() > most_work) {
    crowded_ = true;
    return;
  }

  // Pairs across levels: each box looks for the boxes of every coarser level
  // in its cells there (when it reaches into the cells that level holds),
  // and the pairs passing the extent test are kept under their lower index.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (lower, higher)
  if (n > 0xFFFFFFFFu) throw std::length_error("too many boxes");
  for (std::size_t i = 0; i < n; ++i) {
    if (level_of_[i] == kWide) continue;
    for (std::size_t k = level_of_[i] + 1; k < levels_.size(); ++k) {
      const Level& level = levels_[k];
      // Coarser cells than its own: the indices stay within the bound and
      // the box covers fewer cells than on its own level (not reached, as
      // above).
      if (!cell_range(boxes[i], level.per_mm, r)) {
        level_of_[i] = kWide;
        break;
      }
      work16_ += kUnitWork16;
      bool inside = true;
      for (int a = 0; a < 3; ++a)
        inside = inside && r.first[a] <= level.bounds.second[a] && level.bounds.first[a] <= r.second[a];
      if (!inside) continue;
      work16_ += kLookupWork16 * cell_count(r);
      visit_cells(level, r, [&](std::size_t c, unsigned need) {
        walk(level.own, c, need, [&](std::size_t j) {
          if (!extents_near(boxes[i], boxes[j], t)) return;
          pairs.emplace_back(static_cast<std::uint32_t>(std::min(i, j)), static_cast<std::uint32_t>(std::max(i, j)));
        });
      });
      if (pairs.size() > most_pairs || work() > most_work) {
        crowded_ = true;
        return;
      }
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
  work16_ += kUnitWork16 * pairs.size();
  pairs = {};
  for (std::size_t i = 0; i < n; ++i) {
    const auto first = cross_.begin() + static_cast<std::ptrdiff_t>(cross_start_[i]);
    const auto last = cross_.begin() + static_cast<std::ptrdiff_t>(cross_start_[i + 1]);
    std::sort(first, last);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (level_of_[i] == kWide) wide_.push_back(i);
}

// Cell indices ⌊(lo − t)·k⌋ … ⌊(hi + t)·k⌋ per axis. Each end is a monotone
// function of the bound (subtraction, product and floor all keep the order
// whatever their rounding), so the cells of two intervals that pass the
// extent test, lo − t ≤ hi′ ≤ hi′ + t, share at least one index: this holds
// on every level, whatever the magnitudes. The bound on the indices keeps
// their arithmetic exact and the loops over them finite.
bool BoxIndex::indices_fit(const Box& b, double per_mm) const {
  for (int a = 0; a < 3; ++a) {
    // Written so that NaN (an infinite product times zero) fails.
    if (!(std::abs((b.lo[a] - t_) * per_mm) <= kIndexBound && std::abs((b.hi[a] + t_) * per_mm) <= kIndexBound))
      return false;
  }
  return true;
}

bool BoxIndex::cell_range(const Box& b, double per_mm, Range& r) const {
  for (int a = 0; a < 3; ++a) {
    const double lo = (b.lo[a] - t_) * per_mm, hi = (b.hi[a] + t_) * per_mm;
    if (!(std::abs(lo) <= kIndexBound && std::abs(hi) <= kIndexBound)) return false;  // as indices_fit
    const double first = std::floor(lo), last = std::floor(hi);
    if (last - first >= static_cast<double>(kThinCells)) return false;
    r.first[a] = static_cast<i64>(first);
    r.second[a] = static_cast<i64>(last);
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
        if (c != CellIndex::kNone) visit(c, 7u & ~unsigned{starts_at(x, y, z, r)});
      }
}

// Two boxes whose ranges of cells meet share a first cell: on each axis the
// later of their first indices. There one of them begins on each axis, so
// the boxes of cell c that meet a range there for the first time are those
// that begin at c on every axis on which the range does not (`need`).
template <class Take>
void BoxIndex::walk(const Lists& lists, std::size_t c, unsigned need, Take&& take) {
  const std::size_t first = lists.start[c], last = lists.start[c + 1];
  if (need == 0 || last - first <= kShortList) {
    work16_ += kEntryWork16 * (last - first);
    for (std::size_t m = first; m < last; ++m)
      if ((lists.starts[m] & need) == need) take(lists.members[m]);
    return;
  }
  // A long list: only the runs of the axes that hold `need`, found by
  // halving (the list is ordered by them).
  const auto begin = lists.starts.begin();
  for (unsigned axes = need; axes < 8; axes = (axes + 1) | need) {
    work16_ += kUnitWork16;
    const auto run = std::equal_range(begin + static_cast<std::ptrdiff_t>(first), begin + static_cast<std::ptrdiff_t>(last),
                                      static_cast<std::uint8_t>(axes));
    const std::size_t from = static_cast<std::size_t>(run.first - begin), to = static_cast<std::size_t>(run.second - begin);
    work16_ += kEntryWork16 * (to - from);
    for (std::size_t m = from; m < to; ++m) take(lists.members[m]);
  }
}

const std::vector<std::size_t>& BoxIndex::after(std::size_t i) {
  out_.clear();
  if (level_of_[i] == kWide) {
    for (std::size_t j = i + 1; j < boxes_.size(); ++j) out_.push_back(j);
    work16_ += kUnitWork16 * (out_.size() + 1);
    return out_;
  }
  // Each later box once: those of its level in the first cell it shares
  // with them, those of other levels from the pairs kept, the wide ones.
  const auto take = [&](std::size_t j) {
    if (j > i) out_.push_back(j);
  };
  const Level& level = levels_[level_of_[i]];
  work16_ += kLookupWork16 * cell_count(own_range_[i]) +
             kUnitWork16 * (cross_start_[i + 1] - cross_start_[i] + wide_.size());
  visit_cells(level, own_range_[i], [&](std::size_t c, unsigned need) { walk(level.own, c, need, take); });
  for (std::size_t k = cross_start_[i]; k < cross_start_[i + 1]; ++k) take(cross_[k]);
  for (std::size_t j : wide_) take(j);
  std::sort(out_.begin(), out_.end());
  // A box found too coarse for its level after it was listed there (not
  // reached) is both listed and wide.
  out_.erase(std::unique(out_.begin(), out_.end()), out_.end());
  return out_;
}

std::size_t BoxIndex::listed() const {
  std::size_t total = cross_.size();
  for (const Level& level : levels_) total += level.own.members.size();
  return total;
}

}  // namespace corvane
