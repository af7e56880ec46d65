#pragma once
// Cell keys of the uniform hash grids used to find points within a radius:
// a point falls in the cell (⌊x / cell⌋, ⌊y / cell⌋, ⌊z / cell⌋), each index
// saturated to the signed 64-bit range, NaN giving 0.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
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

// The largest double whose square root is r at most (r ≥ 0): √ being
// correctly rounded and monotonic, √x ≤ r exactly when x is at most it.
inline double largest_square_within(double r) {
  double x = r * r;
  // Beyond, every finite square has its root below r.
  if (!std::isfinite(x)) return std::numeric_limits<double>::max();
  while (x > 0 && std::sqrt(x) > r) x = std::nextafter(x, 0.0);
  for (;;) {
    const double up = std::nextafter(x, std::numeric_limits<double>::infinity());
    if (!(std::sqrt(up) <= r)) return x;
    x = up;
  }
}

inline CellKey cell_key(const Vec3& p, double cell) {
  return {saturate_i64(std::floor(p[0] / cell)), saturate_i64(std::floor(p[1] / cell)),
          saturate_i64(std::floor(p[2] / cell))};
}

struct CellKeyHash {
  static std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
  }
  std::size_t operator()(const CellKey& k) const {
    // Any hash keeps the visiting order, which lives in the lists; this one
    // spreads neighbouring cells over the whole table.
    std::uint64_t h = mix(static_cast<std::uint64_t>(k[0]));
    h = mix(h ^ static_cast<std::uint64_t>(k[1]));
    h = mix(h ^ static_cast<std::uint64_t>(k[2]));
    return static_cast<std::size_t>(h);
  }
};

inline bool same_cell(const CellKey& a, const CellKey& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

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
// The table holds only a cell number and 32 bits of the key's hash per slot,
// the keys themselves lie in a dense array. In front of it, an occupancy
// filter keeps one 64-bit word per block of 4 × 4 × 4 cells (blocks hashed
// onto the words), one bit per cell: the 27 cells around a point fall in at
// most eight blocks, so most look-ups of empty cells cost one cached word.
class CellIndex {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit CellIndex(std::size_t expected = 0) {
    keys_.reserve(expected);
    reset(capacity_for(expected));
  }

  std::size_t size() const { return keys_.size(); }
  const CellKey& key(std::size_t cell) const { return keys_[cell]; }

  // The number of the key's cell, a new one when the key is new.
  std::size_t insert(const CellKey& k) {
    if (2 * (keys_.size() + 1) > slots_.size()) grow();
    const std::uint64_t h = CellKeyHash()(k);
    const std::uint32_t tag = static_cast<std::uint32_t>(h >> 32);
    std::size_t i = h & mask_;
    while (slots_[i].cell != kEmpty) {
      if (slots_[i].tag == tag && same_cell(keys_[slots_[i].cell], k)) return slots_[i].cell;
      i = (i + 1) & mask_;
    }
    if (keys_.size() >= kEmpty) throw std::length_error("grid too large");
    slots_[i] = {static_cast<std::uint32_t>(keys_.size()), tag};
    keys_.push_back(k);
    filter_[block_word(k)] |= block_bit(k);
    return keys_.size() - 1;
  }

  std::size_t find(const CellKey& k) const {
    if (!(filter_[block_word(k)] & block_bit(k))) return kNone;
    return lookup(k);
  }

  // Calls visit(key, cell number) for each occupied cell among the 27 around
  // k, in the order of for_each_neighbour. The filter words of the (at most
  // eight) blocks they fall in are read once each. When k's own cell number
  // is known, pass it as `own` to spare its look-up.
  template <class Visit>
  void for_each_occupied_neighbour(const CellKey& k, Visit&& visit, std::size_t own = kNone) const {
    std::uint64_t words[27];
    std::uint32_t loaded = 0;
    for_each_neighbour(k, [&](const CellKey& n) {
      const int w = static_cast<int>((((n[0] >> 2) - (k[0] >> 2) + 1) * 3 + ((n[1] >> 2) - (k[1] >> 2) + 1)) * 3 +
                                     ((n[2] >> 2) - (k[2] >> 2) + 1));
      if (!(loaded >> w & 1)) {
        words[w] = filter_[block_word(n)];
        loaded |= std::uint32_t{1} << w;
      }
      if (!(words[w] & block_bit(n))) return;
      const std::size_t c = (own != kNone && w == 13 && same_cell(n, k)) ? own : lookup(n);
      if (c != kNone) visit(n, c);
    });
  }

  // True when no cell among the 27 around k but k itself can be occupied,
  // by the filter alone (a word shared by blocks may say no more than
  // "maybe": false then): for_each_occupied_neighbour would visit k's own
  // cell at most. Reads the words of the (at most eight) blocks once each,
  // without looking any cell up: a lone point in a sparse drawing costs a
  // few words instead of 27 cells.
  bool alone(const CellKey& k) const {
    constexpr i64 lo = std::numeric_limits<i64>::min();
    constexpr i64 hi = std::numeric_limits<i64>::max();
    // The cells of one axis in a block: a run of bits of a nibble.
    i64 first[3], last[3];
    for (int a = 0; a < 3; ++a) {
      if (k[a] == lo || k[a] == hi) return false;  // offsets left out there: the plain walk tells
      first[a] = (k[a] - 1) >> 2, last[a] = (k[a] + 1) >> 2;
    }
    const auto run = [&](int a, i64 block) {
      const int from = block == first[a] ? static_cast<int>((k[a] - 1) & 3) : 0;
      const int to = block == last[a] ? static_cast<int>((k[a] + 1) & 3) : 3;
      return ((1u << (to + 1)) - 1) & ~((1u << from) - 1);
    };
    // A nibble's bits spread 4 or 16 bits apart: the product of a run along
    // x by them is the run repeated at each y, or at each z, without carries.
    static constexpr std::uint64_t spread4[16] = {
        0x0, 0x1, 0x10, 0x11, 0x100, 0x101, 0x110, 0x111, 0x1000, 0x1001, 0x1010, 0x1011, 0x1100, 0x1101, 0x1110, 0x1111};
    static constexpr std::uint64_t spread16[16] = {0x0,
                                                   0x1,
                                                   0x10000,
                                                   0x10001,
                                                   0x100000000,
                                                   0x100000001,
                                                   0x100010000,
                                                   0x100010001,
                                                   0x1000000000000,
                                                   0x1000000000001,
                                                   0x1000000010000,
                                                   0x1000000010001,
                                                   0x1000100000000,
                                                   0x1000100000001,
                                                   0x1000100010000,
                                                   0x1000100010001};
    const CellKey own{k[0] >> 2, k[1] >> 2, k[2] >> 2};
    // The blocks' words as block_word finds them, the hash of each
    // block's key taken on from that of its first one or two indices.
    for (i64 bx = first[0]; bx <= last[0]; ++bx) {
      const std::uint64_t mx = run(0, bx), hx = CellKeyHash::mix(static_cast<std::uint64_t>(bx));
      for (i64 by = first[1]; by <= last[1]; ++by) {
        const std::uint64_t xy = mx * spread4[run(1, by)], hxy = CellKeyHash::mix(hx ^ static_cast<std::uint64_t>(by));
        for (i64 bz = first[2]; bz <= last[2]; ++bz) {
          std::uint64_t cells = xy * spread16[run(2, bz)];
          if (bx == own[0] && by == own[1] && bz == own[2]) cells &= ~block_bit(k);
          const std::size_t word =
              static_cast<std::size_t>(CellKeyHash::mix(hxy ^ static_cast<std::uint64_t>(bz))) & filter_mask_;
          if (filter_[word] & cells) return false;
        }
      }
    }
    return true;
  }

 private:
  std::size_t lookup(const CellKey& k) const {
    const std::uint64_t h = CellKeyHash()(k);
    const std::uint32_t tag = static_cast<std::uint32_t>(h >> 32);
    std::size_t i = h & mask_;
    while (slots_[i].cell != kEmpty) {
      if (slots_[i].tag == tag && same_cell(keys_[slots_[i].cell], k)) return slots_[i].cell;
      i = (i + 1) & mask_;
    }
    return kNone;
  }

  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    std::uint32_t cell = kEmpty;
    std::uint32_t tag = 0;
  };

  static std::size_t capacity_for(std::size_t expected) {
    std::size_t cap = 16;
    while (cap < 2 * expected + 2) cap *= 2;
    return cap;
  }

  // Block of 4 × 4 × 4 cells (arithmetic shifts floor negative indices) and
  // the cell's bit within it.
  std::size_t block_word(const CellKey& k) const {
    return CellKeyHash()(CellKey{k[0] >> 2, k[1] >> 2, k[2] >> 2}) & filter_mask_;
  }
  static std::uint64_t block_bit(const CellKey& k) {
    return std::uint64_t{1} << ((k[0] & 3) | (k[1] & 3) << 2 | (k[2] & 3) << 4);
  }

  void reset(std::size_t cap) {
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
    filter_.assign(cap / 4, 0);  // at most about two occupied blocks per word
    filter_mask_ = cap / 4 - 1;
  }

  void grow() {
    reset(slots_.size() * 2);
    for (std::size_t c = 0; c < keys_.size(); ++c) {
      const std::uint64_t h = CellKeyHash()(keys_[c]);
      std::size_t i = h & mask_;
      while (slots_[i].cell != kEmpty) i = (i + 1) & mask_;
      slots_[i] = {static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(h >> 32)};
      filter_[block_word(keys_[c])] |= block_bit(keys_[c]);
    }
  }

  std::vector<Slot> slots_;
  std::vector<CellKey> keys_;
  std::vector<std::uint64_t> filter_;
  std::size_t mask_ = 0;
  std::size_t filter_mask_ = 0;
};

// Open-addressing map from unordered joint pairs, stored as (lower, higher),
// to a value. A pair of equal joints is never stored.
class PairMap {
 public:
  explicit PairMap(std::size_t expected = 0) {
    std::size_t cap = 16;
    while (cap < 2 * expected + 2) cap *= 2;
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
  }

  // Enters the pair of a and b with the value unless the pair is there;
  // false when it was there (its value is kept).
  bool emplace(std::uint64_t a, std::uint64_t b, std::uint64_t value) {
    if (a == b) return true;
    if (2 * (size_ + 1) > slots_.size()) grow();
    const Key k = key(a, b);
    std::size_t i = hash(k) & mask_;
    while (slots_[i].k != kFree) {
      if (slots_[i].k == k) return false;
      i = (i + 1) & mask_;
    }
    slots_[i] = {k, value};
    ++size_;
    return true;
  }

  const std::uint64_t* find(std::uint64_t a, std::uint64_t b) const {
    const Key k = key(a, b);
    std::size_t i = hash(k) & mask_;
    while (slots_[i].k != kFree) {
      if (slots_[i].k == k) return &slots_[i].value;
      i = (i + 1) & mask_;
    }
    return nullptr;
  }

 private:
  using Key = std::pair<std::uint64_t, std::uint64_t>;
  // (max, max) would be a pair of equal joints: it marks a free slot.
  static constexpr Key kFree{~std::uint64_t{0}, ~std::uint64_t{0}};
  struct Slot {
    Key k = kFree;
    std::uint64_t value = 0;
  };
  static Key key(std::uint64_t a, std::uint64_t b) { return a < b ? Key{a, b} : Key{b, a}; }
  static std::size_t hash(const Key& k) {
    return static_cast<std::size_t>(CellKeyHash::mix(CellKeyHash::mix(k.first) ^ k.second));
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.k == kFree) continue;
      std::size_t i = hash(s.k) & mask_;
      while (slots_[i].k != kFree) i = (i + 1) & mask_;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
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

  // Calls visit(q) for every point q of the 27 cells around point i's cell,
  // in the neighbour order of for_each_neighbour and ascending within a cell.
  template <class Visit>
  void for_each_near(std::size_t i, Visit&& visit) const {
    const std::size_t own = cell_of[i];
    index.for_each_occupied_neighbour(
        index.key(own),
        [&](const CellKey&, std::size_t c) {
          for (std::size_t m = start[c]; m < start[c + 1]; ++m) visit(members[m]);
        },
        own);
  }
};

}  // namespace corvane
