#include "core/repair/box_grid.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

bool finite_box(const Box& b) {
  for (int a = 0; a < 3; ++a)
    if (!std::isfinite(b.lo[a]) || !std::isfinite(b.hi[a])) return false;
  return true;
}

}  // namespace

BoxGrid::BoxGrid(double t, double base) : t_(t), per_mm0_(1.0 / base), levels_(2 * kLevels + 1) {}

BoxGrid::~BoxGrid() = default;

double BoxGrid::per_mm(int level) const { return std::ldexp(per_mm0_, -level); }

BoxGrid::Level* BoxGrid::level_at(int level) const {
  if (level < -kLevels || level > kLevels) return nullptr;
  return levels_[static_cast<std::size_t>(level + kLevels)].get();
}

BoxGrid::Level& BoxGrid::make_level(int level) {
  auto& slot = levels_[static_cast<std::size_t>(level + kLevels)];
  if (!slot) slot = std::make_unique<Level>();
  return *slot;
}

// As BoxIndex: each end of the range is a monotone function of the bound,
// so two intervals passing the extent test share an index on every level,
// and on level e − 1 the indices are those of level e doubled or doubled
// plus one (k halves exactly from one level to the next).
bool BoxGrid::cell_range(const Box& b, int level, Range& r) const {
  const double k = per_mm(level);
  if (!(k >= std::numeric_limits<double>::min() && std::isfinite(k))) return false;
  for (int a = 0; a < 3; ++a) {
    const double lo = (b.lo[a] - t_) * k, hi = (b.hi[a] + t_) * k;
    if (!(std::abs(lo) <= kIndexBound && std::abs(hi) <= kIndexBound)) return false;
    r.first[a] = static_cast<i64>(std::floor(lo));
    r.second[a] = static_cast<i64>(std::floor(hi));
  }
  return true;
}

BoxGrid::Range BoxGrid::clamped_range(const Box& b, int level) const {
  const double k = per_mm(level);
  const auto clamp = [](double v) { return static_cast<i64>(std::clamp(std::floor(v), -kIndexBound - 1, kIndexBound + 1)); };
  Range r;
  for (int a = 0; a < 3; ++a) {
    r.first[a] = clamp((b.lo[a] - t_) * k);
    r.second[a] = clamp((b.hi[a] + t_) * k);
  }
  return r;
}

// Saturates: a box 2^22 × 2^22 × 2^20 cells large must not count as none.
std::size_t BoxGrid::cell_count(const Range& r) {
  constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
  std::size_t count = 1;
  for (int a = 0; a < 3; ++a) {
    const auto n = static_cast<std::size_t>(r.second[a] - r.first[a] + 1);  // 1 … 2^51 + 1
    if (count > most / n) return most;
    count *= n;
  }
  return count;
}

int BoxGrid::natural_level(const Box& b) const {
  if (!finite_box(b)) return kWide;
  double extent = 0, magnitude = 0;
  for (int a = 0; a < 3; ++a) {
    extent = std::max(extent, b.hi[a] - b.lo[a] + 2 * t_);
    magnitude = std::max({magnitude, std::abs(b.lo[a] - t_), std::abs(b.hi[a] + t_)});
  }
  if (!(std::isfinite(extent) && extent > 0 && std::isfinite(magnitude))) return kWide;
  // The smallest e with a cell of at least the extent: within one of
  // ilogb(extent · k0), even where that product overflows.
  int e = std::ilogb(extent) + std::ilogb(per_mm0_) - 1;
  e = std::clamp(e, -kLevels, kLevels);
  while (e < kLevels && std::isfinite(per_mm(e)) && extent * per_mm(e) > 1) ++e;
  while (e > -kLevels && !(extent * per_mm(e - 1) > 1)) --e;
  Range r;
  while (e <= kLevels && !cell_range(b, e, r)) ++e;
  return e > kLevels ? kWide : e;
}

int BoxGrid::level_near(const Box& b, int near) const {
  const int natural = natural_level(b);
  if (natural == kWide || near == kWide || near >= natural) return natural;
  Range r;
  int e = near;
  while (e < natural && !(cell_range(b, e, r) && cell_count(r) <= kMostCells)) ++e;
  return e;
}

std::size_t BoxGrid::raise_top(int level) {
  if (top_ != kWide && level <= top_) return 0;
  const int old = top_;
  top_ = level;
  if (old == kWide) return 0;
  // The cells of the old top level get their ancestors up to the new one.
  const Level* was = level_at(old);
  if (!was) return 0;
  std::size_t work = 0;
  for (std::size_t c = 0; c < was->index.size(); ++c) work += kCellWork16 + mark_ancestors(old, was->index.key(c));
  return work;
}

std::size_t BoxGrid::mark_ancestors(int level, CellKey key) {
  std::size_t marked = 0;
  for (int up = level + 1; up <= top_; ++up) {
    marked += kCellWork16;
    key = {key[0] >> 1, key[1] >> 1, key[2] >> 1};
    Level& l = make_level(up);
    const std::size_t c = l.index.insert(key);
    if (c == l.cells.size()) l.cells.emplace_back();
    if (l.cells[c].finer) return marked;  // its own ancestors are marked already
    l.cells[c].finer = true;
  }
  return marked;
}

std::size_t BoxGrid::place(std::uint32_t item, const Box& b, int level) {
  if (item >= items_.size()) {
    items_.resize(item + 1);
    stamps_.resize(item + 1, 0);
  }
  Item& it = items_[item];
  const std::uint32_t stamp = ++stamps_[item];
  it.box = b;
  it.listed = true;
  Range r;
  if (level != kWide && !cell_range(b, level, r)) level = kWide;  // not reached: the caller's level fits
  it.level = level;
  if (level == kWide) {
    wide_.push_back(item);
    return 1;  // a unit
  }
  it.range = r;
  std::size_t work = raise_top(level);
  Level& l = make_level(level);
  if (!l.own) {
    l.own = true;
    own_levels_.insert(std::lower_bound(own_levels_.begin(), own_levels_.end(), level), level);
  }
  for (i64 x = r.first[0]; x <= r.second[0]; ++x)
    for (i64 y = r.first[1]; y <= r.second[1]; ++y)
      for (i64 z = r.first[2]; z <= r.second[2]; ++z) {
        const CellKey key{x, y, z};
        const std::size_t c = l.index.insert(key);
        if (c == l.cells.size()) {
          l.cells.emplace_back();
          work += mark_ancestors(level, key);
        }
        l.cells[c].entries.push_back({item, stamp, b});
        ++entries_;
        work += kCellWork16;
      }
  return work / 16;
}

void BoxGrid::remove(std::uint32_t item) {
  if (item >= items_.size()) return;
  ++stamps_[item];
  items_[item].listed = false;
}

}  // namespace corvane
