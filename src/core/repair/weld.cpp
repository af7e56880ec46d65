#include "core/repair/weld.h"

#include <algorithm>
#include <cstdint>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "core/model_edit.h"
#include "core/repair/closest_points.h"
#include "core/repair/grid.h"

namespace corvane {

namespace {

// Disjoint sets over point indices; a group's root is its smallest index.
class WeldGroups {
 public:
  explicit WeldGroups(std::size_t n) : parent_(n) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
  }

  std::size_t find(std::size_t x) {
    std::size_t root = x;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[x] != root) {
      const std::size_t next = parent_[x];
      parent_[x] = root;
      x = next;
    }
    return root;
  }

  void join(std::size_t i, std::size_t q) {
    const std::size_t ri = find(i);
    const std::size_t rq = find(q);
    if (ri < rq) {
      parent_[rq] = ri;
    } else if (rq < ri) {
      parent_[ri] = rq;
    }
  }

 private:
  std::vector<std::size_t> parent_;
};

bool finite(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// The box of a cell's points.
struct Extent {
  Vec3 lo{}, hi{};
};

// Least distance between the points of two boxes, and between a point and a box.
double gap(const Extent& a, const Extent& b) {
  Vec3 g{};
  for (int x = 0; x < 3; ++x) g[x] = std::max({b.lo[x] - a.hi[x], a.lo[x] - b.hi[x], 0.0});
  return norm(g);
}
double gap(const Vec3& p, const Extent& b) {
  Vec3 g{};
  for (int x = 0; x < 3; ++x) g[x] = std::max({b.lo[x] - p[x], p[x] - b.hi[x], 0.0});
  return norm(g);
}
// Greatest distance between the points of two boxes.
double span(const Extent& a, const Extent& b) {
  Vec3 g{};
  for (int x = 0; x < 3; ++x) g[x] = std::max(b.hi[x] - a.lo[x], a.hi[x] - b.lo[x]);
  return norm(g);
}

// The key of the cell at `offset` from k; none where it leaves the 64-bit range.
std::optional<CellKey> offset_key(const CellKey& k, const std::array<int, 3>& offset) {
  CellKey out{};
  for (int x = 0; x < 3; ++x) {
    const i64 d = offset[x];
    if ((d > 0 && k[x] > std::numeric_limits<i64>::max() - d) || (d < 0 && k[x] < std::numeric_limits<i64>::min() - d))
      return std::nullopt;
    out[x] = k[x] + d;
  }
  return out;
}

// The finite points bucketed by the cells of a grid: the points of cell c
// are members[start[c]] … members[start[c + 1] − 1], ascending, within the
// box extent[c]. A point that is not finite lies within the tolerance of
// no point: it is in no cell. Cells are kept by blocks of 4 × 4 × 4, each
// block one word of occupancy (a bit per cell) and the number of its first
// cell, its cells numbered in the order of their bits: the cells around a
// cell fall in a few blocks, each looked up once.
class Cells {
 public:
  Cells(const std::vector<Vec3>& pts, double cell) : blocks_(pts.size() / 4) {
    std::vector<std::size_t> block_of(pts.size(), CellIndex::kNone);
    std::vector<std::uint8_t> bit_of(pts.size(), 0);
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (!finite(pts[i])) continue;
      const CellKey k = cell_key(pts[i], cell);
      const std::size_t b = blocks_.insert(block(k));
      if (b == bits_.size()) bits_.push_back(0);
      block_of[i] = b;
      bit_of[i] = bit(k);
      bits_[b] |= std::uint64_t{1} << bit_of[i];
    }
    first_.resize(bits_.size() + 1, 0);
    for (std::size_t b = 0; b < bits_.size(); ++b) first_[b + 1] = first_[b] + std::popcount(bits_[b]);
    const std::size_t cells = first_.back();
    start.assign(cells + 1, 0);
    key.resize(cells);
    extent.resize(cells);
    std::vector<std::size_t> cell_of(pts.size(), CellIndex::kNone);
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (block_of[i] == CellIndex::kNone) continue;
      const std::size_t c = number(block_of[i], bit_of[i]);
      cell_of[i] = c;
      ++start[c + 1];
    }
    for (std::size_t c = 0; c < cells; ++c) start[c + 1] += start[c];
    members.resize(start.back());
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const std::size_t c = cell_of[i];
      if (c == CellIndex::kNone) continue;
      if (fill[c] == start[c]) {
        extent[c] = {pts[i], pts[i]};
        const CellKey& bk = blocks_.key(block_of[i]);
        const int m = bit_of[i];
        key[c] = {bk[0] * 4 + (m & 3), bk[1] * 4 + (m >> 2 & 3), bk[2] * 4 + (m >> 4 & 3)};
      }
      for (int x = 0; x < 3; ++x) {
        extent[c].lo[x] = std::min(extent[c].lo[x], pts[i][x]);
        extent[c].hi[x] = std::max(extent[c].hi[x], pts[i][x]);
      }
      members[fill[c]++] = i;
    }
  }

  std::size_t size() const { return key.size(); }
  std::size_t count(std::size_t c) const { return start[c + 1] - start[c]; }
  const std::size_t* begin(std::size_t c) const { return members.data() + start[c]; }
  const std::size_t* end(std::size_t c) const { return members.data() + start[c + 1]; }

  // Calls visit(cell number) for each occupied cell at the offsets from
  // cell c, in their order; the blocks they fall in are looked up once.
  template <class Visit>
  void for_each_at(std::size_t c, const std::vector<std::array<int, 3>>& offsets, int reach, Visit&& visit) const {
    const CellKey& k = key[c];
    constexpr i64 room = i64{1} << 60;
    if (k[0] > -room && k[0] < room && k[1] > -room && k[1] < room && k[2] > -room && k[2] < room && reach <= 4) {
      // The (at most 3 × 3 × 3) blocks the cells within `reach` fall in.
      i64 lo[3];
      for (int x = 0; x < 3; ++x) lo[x] = (k[x] - reach) >> 2;
      std::array<std::size_t, 27> near;
      near.fill(CellIndex::kNone);
      for (i64 bx = lo[0]; bx <= (k[0] + reach) >> 2; ++bx)
        for (i64 by = lo[1]; by <= (k[1] + reach) >> 2; ++by)
          for (i64 bz = lo[2]; bz <= (k[2] + reach) >> 2; ++bz)
            near[static_cast<std::size_t>(((bx - lo[0]) * 3 + (by - lo[1])) * 3 + (bz - lo[2]))] =
                blocks_.find({bx, by, bz});
      for (const auto& d : offsets) {
        const CellKey n{k[0] + d[0], k[1] + d[1], k[2] + d[2]};
        const i64 at = (((n[0] >> 2) - lo[0]) * 3 + ((n[1] >> 2) - lo[1])) * 3 + ((n[2] >> 2) - lo[2]);
        const std::size_t b = near[static_cast<std::size_t>(at)];
        if (b == CellIndex::kNone) continue;
        const int m = bit(n);
        if (bits_[b] >> m & 1) visit(number(b, m));
      }
      return;
    }
    // Far out: offsets that would leave the 64-bit range are left out.
    struct Seen {
      CellKey key;
      std::size_t block;
    };
    std::array<Seen, 64> seen;
    std::size_t n_seen = 0;
    for (const auto& d : offsets) {
      const std::optional<CellKey> k = offset_key(key[c], d);
      if (!k) continue;
      const CellKey bk = block(*k);
      std::size_t b = CellIndex::kNone;
      std::size_t s = 0;
      while (s < n_seen && !same_cell(seen[s].key, bk)) ++s;
      if (s < n_seen) {
        b = seen[s].block;
      } else {
        b = blocks_.find(bk);
        if (n_seen < seen.size()) seen[n_seen++] = {bk, b};
      }
      if (b == CellIndex::kNone) continue;
      const int m = bit(*k);
      if (bits_[b] >> m & 1) visit(number(b, m));
    }
  }

  std::vector<std::size_t> start;
  std::vector<std::size_t> members;
  std::vector<CellKey> key;
  std::vector<Extent> extent;

 private:
  // Arithmetic shifts floor negative indices.
  static CellKey block(const CellKey& k) { return {k[0] >> 2, k[1] >> 2, k[2] >> 2}; }
  static int bit(const CellKey& k) {
    return static_cast<int>((k[0] & 3) | (k[1] & 3) << 2 | (k[2] & 3) << 4);
  }
  std::size_t number(std::size_t b, int m) const {
    return first_[b] + static_cast<std::size_t>(std::popcount(bits_[b] & ((std::uint64_t{1} << m) - 1)));
  }

  CellIndex blocks_;
  std::vector<std::uint64_t> bits_;
  std::vector<std::size_t> first_;
};

u64 pairs_of(u64 a, u64 b) {
  if (a != 0 && b > kUnlimited / a) return kUnlimited;
  return a * b;
}

// The weld groups of the plain rule, the connected pieces of the relation
// of lying within t of each other (computed distance ≤ t), found through a
// grid whose cells are small enough that any two points of one of them lie
// within t of each other: a cell's points form one group uncompared (each
// cell's box is checked, so that rounding never joins two points further
// apart), and two cells are compared only when their boxes come within t of
// each other and their points are not one group already; the first pair
// within t joins them. Cells whose box is wider than t (far out, where the
// coordinates' own spacing nears the cell) compare all their pairs. False
// when the work ran out.
bool weld_groups(const std::vector<Vec3>& pts, double t, Budget& budget, WeldGroups& groups) {
  const double near = t * (1 + 1e-9), within = t * (1 - 1e-9);
  // A cell a little smaller than t / √3, whose diagonal is below t.
  double cell = t * 0.5773502;
  // Where a coordinate is beyond 2^46 cells from the origin, its quotient by
  // the cell carries a rounding error of more than 1/256 of a cell: the cell
  // becomes a power of two, by which every quotient is exact.
  double largest = 0;
  for (const Vec3& p : pts)
    if (finite(p)) largest = std::max({largest, std::abs(p[0]), std::abs(p[1]), std::abs(p[2])});
  int reach = 2;
  if (largest / cell >= 0x1p46) {
    int e = 0;
    (void)std::frexp(cell, &e);
    cell = std::ldexp(0.5, e);
    reach = static_cast<int>(std::ceil(near / cell));
  }
  // Offsets of the neighbouring cells that may hold a point within t, each
  // unordered pair of cells met once: the half that comes after (0, 0, 0).
  // Within two cells of t / √3, every one; further (a power-of-two cell),
  // those whose nearest points come within t.
  std::vector<std::array<int, 3>> offsets;
  for (int dx = -reach; dx <= reach; ++dx)
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dz = -reach; dz <= reach; ++dz) {
        if (!(dx > 0 || (dx == 0 && (dy > 0 || (dy == 0 && dz > 0))))) continue;
        const auto outside = [](int d) { return static_cast<double>(std::max(std::abs(d) - 1, 0)); };
        const double least = cell * std::sqrt(outside(dx) * outside(dx) + outside(dy) * outside(dy) +
                                              outside(dz) * outside(dz));
        if (least <= near || reach == 2) offsets.push_back({dx, dy, dz});
      }

  // Whether the distance of two points, √(x² + y² + z²) as norm measures
  // it, is t at most: exactly when the sum of the squares is at most the
  // largest whose root is.
  const double square_t = largest_square_within(t);
  const auto close = [&](std::size_t i, std::size_t j) {
    const double x = pts[j][0] - pts[i][0], y = pts[j][1] - pts[i][1], z = pts[j][2] - pts[i][2];
    return x * x + y * y + z * z <= square_t;
  };

  if (!budget.take(pts.size())) return false;
  const Cells cells(pts, cell);
  const std::size_t n = cells.size();
  std::vector<char> tight(n, 0);
  for (std::size_t c = 0; c < n; ++c) {
    const Extent& e = cells.extent[c];
    tight[c] = norm(Vec3{e.hi[0] - e.lo[0], e.hi[1] - e.lo[1], e.hi[2] - e.lo[2]}) <= within;
  }

  // Within each cell.
  for (std::size_t c = 0; c < n; ++c) {
    const std::size_t* first = cells.begin(c);
    const std::size_t k = cells.count(c);
    if (tight[c]) {
      for (std::size_t m = 1; m < k; ++m) groups.join(first[0], first[m]);
      continue;
    }
    if (!budget.take(pairs_of(k, k) / 2)) return false;
    for (std::size_t i = 0; i < k; ++i)
      for (std::size_t j = i + 1; j < k; ++j)
        if (close(first[i], first[j])) groups.join(first[i], first[j]);
  }

  // Between neighbouring cells.
  bool out = false;
  for (std::size_t a = 0; a < n && !out; ++a) {
    if (!budget.take(offsets.size())) return false;
    const Extent& ea = cells.extent[a];
    const std::size_t *a0 = cells.begin(a), *a1 = cells.end(a);
    cells.for_each_at(a, offsets, reach, [&](std::size_t b) {
      if (out) return;
      const Extent& eb = cells.extent[b];
      if (!(gap(ea, eb) <= near)) return;
      const std::size_t *b0 = cells.begin(b), *b1 = cells.end(b);
      if (tight[a] && tight[b]) {
        if (groups.find(*a0) == groups.find(*b0)) return;
        if (span(ea, eb) <= within) {
          groups.join(*a0, *b0);
          return;
        }
        // One pair within t joins the two groups: each point of a near b's
        // box against b's points, until the first, as long as the work
        // left holds all of b's.
        const u64 per_point = static_cast<u64>(b1 - b0) + 1;
        for (const std::size_t* p = a0; p != a1; ++p) {
          if (budget.left < per_point) {
            out = true;
            return;
          }
          u64 compared = 1;
          bool met = false;
          if (gap(pts[*p], eb) <= near) {
            for (const std::size_t* q = b0; q != b1; ++q) {
              ++compared;
              if (close(*p, *q)) {
                groups.join(*p, *q);
                met = true;
                break;
              }
            }
          }
          (void)budget.take(compared);  // within what was left
          if (met) break;
        }
        return;
      }
      if (!budget.take(pairs_of(cells.count(a), cells.count(b)))) {
        out = true;
        return;
      }
      for (const std::size_t* p = a0; p != a1; ++p)
        for (const std::size_t* q = b0; q != b1; ++q)
          if (close(*p, *q)) groups.join(*p, *q);
    });
  }
  return !out;
}

double distance_to_piece(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 d = b - a, w = p - a;
  const double length2 = dot(d, d);
  double s = length2 > 0 ? dot(w, d) / length2 : 0.0;
  if (!(s > 0)) s = 0;
  if (s > 1) s = 1;
  return norm(Vec3{w[0] - s * d[0], w[1] - s * d[1], w[2] - s * d[2]});
}

// Where the end p of a line drawn again lies when linking merged the end of
// that line into the joint v, the chain that draws the line arriving at v
// from u (the merge moves the end up to 3t, in any direction):
// - ends_at: within t of the chain's last segment u–v, or within t of its
//   line and no further than t past v (the end lies just past the last
//   piece, which the merge shortened);
// - merges_into_end, for a segment v–x at v: within t of it at a point
//   within t of v, as linking merges the end of a line into the end of a
//   segment it touches.
bool ends_at(const Vec3& p, const Vec3& u, const Vec3& v, double t) {
  if (distance_to_piece(p, u, v) <= t) return true;
  const Vec3 d = v - u, w = p - u;
  const double length = norm(d);
  if (!(length > 0)) return false;
  const double along = dot(w, d) / length;
  const Vec3 across{w[0] - along * d[0] / length, w[1] - along * d[1] / length, w[2] - along * d[2] / length};
  return along >= 0 && along <= length + t && norm(across) <= t;
}
bool merges_into_end(const Vec3& p, const Vec3& v, const Vec3& x, double t) {
  const Vec3 d = x - v, w = p - v;
  const double length2 = dot(d, d);
  double s = length2 > 0 ? dot(w, d) / length2 : 0.0;
  if (!(s > 0)) s = 0;
  if (s > 1) s = 1;
  const Vec3 foot{s * d[0], s * d[1], s * d[2]};
  return norm(foot) <= t && norm(w - foot) <= t;
}

// The segments of the model before the weld, joint by joint (joints by their
// rank in ascending identifier order, pos[rank] their positions), to find
// the chains that already draw a piece.
class Chains {
 public:
  Chains(const Model& m, const std::vector<u64>& existing, const std::vector<Vec3>& pos)
      : existing_(existing), pos_(pos), stamp_(existing.size(), 0) {
    std::vector<std::pair<std::size_t, std::size_t>> ends;
    ends.reserve(m.segments.size());
    for (const auto& [id, s] : m.segments) {
      const auto ia = rank(s.a), ib = rank(s.b);
      if (ia && ib && *ia != *ib) ends.emplace_back(*ia, *ib);
    }
    start_.assign(existing.size() + 1, 0);
    for (const auto& [a, b] : ends) ++start_[a + 1], ++start_[b + 1];
    for (std::size_t i = 0; i < existing.size(); ++i) start_[i + 1] += start_[i];
    next_.resize(start_.back());
    std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
    for (const auto& [a, b] : ends) next_[fill[a]++] = b, next_[fill[b]++] = a;
  }

  std::size_t degree(std::size_t i) const { return start_[i + 1] - start_[i]; }

  // Whether joints ia and ib (ranks) are joined by a chain of segments
  // along the piece from a to b: a walk from the joint with fewer segments
  // through the joints along the piece (along()). False with `budget`
  // spent when the work ran out (`out` set).
  bool joined(std::size_t ia, std::size_t ib, const Vec3& a, const Vec3& b, double t, Budget& budget, bool& out) {
    if (degree(ia) == 0 || degree(ib) == 0) return false;
    if (degree(ib) < degree(ia)) std::swap(ia, ib);
    const Stretch piece{a, b, t, 6, budget, out};
    return walk(
        ia, 6, budget, out, [&](std::size_t, std::size_t v, bool) { return v == ib; },
        [this, &piece](std::size_t v) { return along(v, piece); });
  }

  // Whether a chain of segments along the piece (along()) from joint ia to
  // the point p (where no joint is) leads from ia to a joint v within 3t of
  // p where the line drawn already ends, whose end linking merged into v
  // (two ends within t of each other's segments can be up to 3t apart): p
  // lies as ends_at or merges_into_end says. The segments at v are looked
  // at once a walk, when v lies within 2t of p. False with `out` set when
  // the work ran out.
  bool reaches(std::size_t ia, const Vec3& p, double t, Budget& budget, bool& out) {
    if (degree(ia) == 0) return false;
    const Vec3 a = pos_[ia];
    const Stretch piece{a, p, t, 8, budget, out};
    return walk(
        ia, 8, budget, out,
        [&](std::size_t u, std::size_t v, bool first_met) {
          const double from_end = norm(pos_[v] - p);
          if (!(from_end <= 3 * t)) return false;
          if (ends_at(p, pos_[u], pos_[v], t)) return true;
          if (!first_met || !(from_end <= 2 * t)) return false;
          if (!budget.take(pairs_of(8, degree(v)))) {
            out = true;
            return true;  // ends the walk, which then fails
          }
          for (std::size_t e = start_[v]; e < start_[v + 1]; ++e)
            if (merges_into_end(p, pos_[v], pos_[next_[e]], t)) return true;
          return false;
        },
        [this, &piece](std::size_t v) { return along(v, piece); });
  }

  // Whether a line from p to q, two points where no joint is, is drawn
  // already by a chain whose two ends linking merged the line's ends into:
  // a joint v within 3t of p where p lies as ends_at or merges_into_end
  // says of a segment at v, from which reaches() leads to q. The joints
  // within 3t of p are found in a grid of cells of 3t, made for the first
  // line that needs it (a unit a joint); each costs a unit, its segments
  // eight units each. False with `out` set when the work ran out.
  bool reaches_between(const Vec3& p, const Vec3& q, double t, Budget& budget, bool& out) {
    if (!grid_) {
      if (!budget.take(existing_.size())) {
        out = true;
        return false;
      }
      grid_.emplace(std::vector<Vec3>(pos_.begin(), pos_.begin() + static_cast<std::ptrdiff_t>(existing_.size())),
                    3 * t);
    }
    if (!budget.take(27)) {
      out = true;
      return false;
    }
    bool found = false;
    grid_->index.for_each_occupied_neighbour(cell_key(p, grid_->cell), [&](const CellKey&, std::size_t c) {
      for (std::size_t k = grid_->start[c]; k < grid_->start[c + 1] && !found && !out; ++k) {
        const std::size_t v = grid_->members[k];
        if (!budget.take(1)) {
          out = true;
          return;
        }
        if (!(norm(pos_[v] - p) <= 3 * t)) continue;
        if (!budget.take(pairs_of(8, degree(v)))) {
          out = true;
          return;
        }
        bool ends = false;
        for (std::size_t e = start_[v]; e < start_[v + 1] && !ends; ++e)
          ends = ends_at(p, pos_[next_[e]], pos_[v], t) || merges_into_end(p, pos_[v], pos_[next_[e]], t);
        found = ends && reaches(v, q, t, budget, out);
      }
    });
    return found && !out;
  }

  // A piece that a walk goes along, and what the walk may spend.
  struct Stretch {
    const Vec3& a;
    const Vec3& b;
    double t;
    u64 cost;
    Budget& budget;
    bool& out;
  };

  // Whether a walk along the piece from a to b goes on from joint v: v lies
  // within t of the piece, or within 2t of it where linking may have put
  // it on a line drawn along the piece:
  // - where it merged the line into the end of another segment: a segment
  //   v–x at v whose closest approach to the piece, within t of it, lies
  //   within t of v (the top of a column that a beam passes beside and
  //   just below);
  // - where it cut at v a piece of the line that an earlier cut had moved
  //   off it: v lies within t of the segment between two joints next to
  //   it, each within t of the piece.
  // The segments at such a joint are looked at, `cost` units each, and the
  // pairs of the joints next to it within t of the piece; false with `out`
  // set when the work ran out.
  bool along(std::size_t v, const Stretch& s) {
    const double d = distance_to_piece(pos_[v], s.a, s.b);
    if (d <= s.t) return true;
    if (!(d <= 2 * s.t)) return false;
    return put_along(v, s.a, s.b, s.t, s.cost, s.budget, s.out);
  }

  // The rest of along() for a joint between t and 2t from the piece (rare:
  // kept out of the walks' loops).
  [[gnu::cold]] bool put_along(std::size_t v, const Vec3& a, const Vec3& b, double t, u64 cost, Budget& budget,
                               bool& out) {
    if (!budget.take(pairs_of(cost, degree(v)))) {
      out = true;
      return false;
    }
    near_.clear();
    for (std::size_t e = start_[v]; e < start_[v + 1]; ++e) {
      const Vec3& x = pos_[next_[e]];
      const auto met = meeting_points(a, b, pos_[v], x, t);
      if (met && norm(std::get<3>(*met) - pos_[v]) <= t) return true;
      if (distance_to_piece(x, a, b) <= t) near_.push_back(next_[e]);
    }
    if (!budget.take(pairs_of(cost, pairs_of(near_.size(), near_.size()) / 2))) {
      out = true;
      return false;
    }
    for (std::size_t i = 0; i < near_.size(); ++i)
      for (std::size_t k = i + 1; k < near_.size(); ++k)
        if (distance_to_piece(pos_[v], pos_[near_[i]], pos_[near_[k]]) <= t) return true;
    return false;
  }

  // Walks the chains of segments from joint ia: each segment u–v met ends
  // the walk when `found(u, v, first_met)` (first_met: v not met before in
  // this walk), and v is walked on from when `follow(v)` (once a walk).
  // Each joint walked from costs pairs_of(`cost`, its degree); false with
  // `out` set when the work ran out, by the walk, by `found` or by `follow`
  // (which leaves the walk to end as it would, each step still charged).
  template <class Found, class Follow>
  bool walk(std::size_t ia, u64 cost, Budget& budget, bool& out, Found found, Follow follow) {
    if (++round_ == 0) {
      std::fill(stamp_.begin(), stamp_.end(), 0);
      round_ = 1;
    }
    stack_.clear();
    stack_.push_back(ia);
    stamp_[ia] = round_;
    while (!stack_.empty()) {
      const std::size_t u = stack_.back();
      stack_.pop_back();
      if (!budget.take(pairs_of(cost, degree(u)))) {
        out = true;
        return false;
      }
      for (std::size_t e = start_[u], end = start_[u + 1]; e < end; ++e) {
        const std::size_t v = next_[e];
        if (found(u, v, stamp_[v] != round_)) return !out;
        if (stamp_[v] == round_) continue;
        stamp_[v] = round_;
        if (follow(v)) stack_.push_back(v);
      }
    }
    return false;
  }


  std::optional<std::size_t> rank(u64 id) const {
    const auto it = std::lower_bound(existing_.begin(), existing_.end(), id);
    if (it == existing_.end() || *it != id) return std::nullopt;
    return static_cast<std::size_t>(it - existing_.begin());
  }

 private:
  const std::vector<u64>& existing_;
  const std::vector<Vec3>& pos_;
  std::vector<std::size_t> start_, next_;
  std::vector<std::uint32_t> stamp_;
  std::uint32_t round_ = 0;
  std::vector<std::size_t> stack_;
  std::vector<std::size_t> near_;  // the joints next to one within t of a piece
  std::optional<PointGrid> grid_;  // the joints, in cells of 3t
};

}  // namespace

WeldRun weld_within_work(Model& m, const std::vector<Polyline>& polylines, const std::vector<Vec3>& points,
                         const std::optional<std::string>& source, u64 work) {
  WeldRun run;
  WireframeImportReport& report = run.report;
  Budget budget{work};
  const auto spent = [&] { return work - budget.left; };
  const double t = effective_tolerance(m.settings);

  // Point list: existing joints, then the polylines' points, then the isolated points.
  std::vector<Vec3> pts;
  std::vector<u64> existing;
  std::size_t total = m.nodes.size() + points.size();
  for (const Polyline& pl : polylines) total += pl.size();
  pts.reserve(total);
  existing.reserve(m.nodes.size());
  for (const auto& [id, node] : m.nodes) {
    existing.push_back(id);
    pts.push_back(node.pos);
  }
  const std::size_t n_existing = existing.size();
  std::vector<std::size_t> first_point;  // index of each polyline's first point
  first_point.reserve(polylines.size());
  for (const Polyline& pl : polylines) {
    first_point.push_back(pts.size());
    pts.insert(pts.end(), pl.begin(), pl.end());
  }
  pts.insert(pts.end(), points.begin(), points.end());
  report.imported_points = pts.size() - n_existing;
  report.isolated_points = points.size();
  run.points = pts.size();
  run.segments = m.segments.size();

  // Weld groups: points within t of each other.
  WeldGroups groups(pts.size());
  if (!weld_groups(pts, t, budget, groups)) {
    run.exhausted = true;
    run.work = spent();
    return run;
  }

  // One joint per group: the lowest existing joint of the group, else a new
  // joint at the group's first point.
  std::vector<u64> joint_of(pts.size(), 0);
  std::vector<char> has_joint(pts.size(), 0);
  for (std::size_t i = 0; i < n_existing; ++i) {
    const std::size_t r = groups.find(i);
    if (!has_joint[r]) joint_of[r] = existing[i], has_joint[r] = 1;
  }

  // Pieces drawn already, found before anything is made (a line drawn again
  // over what linking made of it): between two existing joints that no
  // segment joins, a chain of segments along the piece (Chains::along:
  // within t of it, or within 2t where linking put a joint), between the
  // joints or as drawn; from an existing joint to a point that welds onto
  // none, such a chain to a joint within 3t of the point where the line's
  // end lies as linking leaves it when it merges the end into a joint
  // nearby (Chains::reaches); between two points that weld onto none, such
  // a chain between two such joints (Chains::reaches_between). A point
  // whose every piece is drawn already, that is neither isolated nor alone
  // in its polyline, makes no joint.
  PairMap chained(0);
  std::size_t pieces = 0;
  for (const Polyline& pl : polylines) pieces += pl.size() < 2 ? 0 : pl.size() - 1;
  std::vector<char> drawn;
  if (!m.segments.empty()) {
    drawn.assign(pieces, 0);
    PairMap direct(m.segments.size());
    for (const auto& [id, s] : m.segments) direct.emplace(s.a, s.b, 0);
    std::optional<Chains> chains;  // made for the first piece that needs it
    const auto ran_out = [&] {
      run.exhausted = run.on_chains = true;
      run.work = spent();
    };
    std::size_t piece = 0;
    for (std::size_t p = 0; p < polylines.size(); ++p) {
      const std::size_t base = first_point[p];
      for (std::size_t k = 0; k + 1 < polylines[p].size(); ++k, ++piece) {
        const std::size_t ra = groups.find(base + k), rb = groups.find(base + k + 1);
        if (ra == rb) continue;
        // The first n_existing points are the joints, in rank order.
        if (!chains) chains.emplace(m, existing, pts);
        bool out = false;
        if (!has_joint[ra] && !has_joint[rb]) {
          drawn[piece] = chains->reaches_between(pts[ra], pts[rb], t, budget, out);
          if (out) return ran_out(), run;
          continue;
        }
        if (has_joint[ra] != has_joint[rb]) {
          const std::size_t at = has_joint[ra] ? ra : rb, far = has_joint[ra] ? rb : ra;
          drawn[piece] = chains->reaches(*chains->rank(joint_of[at]), pts[far], t, budget, out);
          if (out) return ran_out(), run;
          continue;
        }
        const u64 ja = joint_of[ra], jb = joint_of[rb];
        if (ja == jb || direct.find(ja, jb)) continue;
        // Along the piece between the two joints, once a pair; then, where
        // the piece as drawn lies elsewhere (its points welded onto joints
        // up to t away, or further along a chain of points), along it: the
        // chain that linking made of the line lies within t of the line as
        // drawn.
        const u64* known = chained.find(ja, jb);
        if (!known) {
          const std::size_t ia = *chains->rank(ja), ib = *chains->rank(jb);
          const bool joined = chains->joined(ia, ib, pts[ia], pts[ib], t, budget, out);
          if (out) return ran_out(), run;
          chained.emplace(ja, jb, joined ? 1 : 0);
          known = chained.find(ja, jb);
        }
        const Vec3 &pa = pts[base + k], &pb = pts[base + k + 1];
        if (*known == 0 && (pa != pts[*chains->rank(ja)] || pb != pts[*chains->rank(jb)])) {
          drawn[piece] = chains->joined(*chains->rank(ja), *chains->rank(jb), pa, pb, t, budget, out);
          if (out) return ran_out(), run;
        }
      }
    }
  }
  // The groups that make a joint when none is there.
  std::vector<char> needed(pts.size(), drawn.empty() ? 1 : 0);
  if (!drawn.empty()) {
    std::size_t piece = 0;
    for (std::size_t p = 0; p < polylines.size(); ++p) {
      const std::size_t base = first_point[p], n = polylines[p].size();
      if (n < 2) {
        for (std::size_t k = 0; k < n; ++k) needed[groups.find(base + k)] = 1;
        continue;
      }
      for (std::size_t k = 0; k + 1 < n; ++k, ++piece)
        if (!drawn[piece]) needed[groups.find(base + k)] = needed[groups.find(base + k + 1)] = 1;
    }
    for (std::size_t i = pts.size() - points.size(); i < pts.size(); ++i) needed[groups.find(i)] = 1;
  }

  for (std::size_t i = 0; i < pts.size(); ++i) {
    const std::size_t r = groups.find(i);
    if (!has_joint[r] && needed[r]) {
      if (const auto id = add_node(m, pts[r])) {
        joint_of[r] = *id;
        has_joint[r] = 1;
        ++report.nodes_created;
      }
    }
    // Points of a group that makes no joint lie on a line drawn already.
    if (i >= n_existing && (i != r || !needed[r])) ++report.merged_points;
  }

  // Pieces: one segment per pair of joints not yet joined.
  PairMap joined(m.segments.size() + total);
  for (const auto& [id, s] : m.segments) joined.emplace(s.a, s.b, 0);
  std::size_t piece = 0;
  for (std::size_t p = 0; p < polylines.size(); ++p) {
    const std::size_t base = first_point[p];
    for (std::size_t k = 0; k + 1 < polylines[p].size(); ++k, ++piece) {
      if (!drawn.empty() && drawn[piece]) {
        ++report.duplicates;  // drawn already, to a joint nearby
        continue;
      }
      const std::size_t ra = groups.find(base + k), rb = groups.find(base + k + 1);
      if (!has_joint[ra] || !has_joint[rb]) continue;  // no identifier was left for a joint
      const u64 ja = joint_of[ra], jb = joint_of[rb];
      if (ja == jb) {
        ++report.degenerate;
        continue;
      }
      if (!joined.emplace(ja, jb, 0)) {
        ++report.duplicates;
        continue;
      }
      if (const u64* chain = chained.find(ja, jb); chain && *chain == 1) {
        ++report.duplicates;  // drawn already by segments within t of it
        continue;
      }
      const auto sid = add_segment(m, ja, jb);
      if (!sid) continue;
      if (source) m.segments.at(*sid).source = *source;
      ++report.segments_created;
    }
  }
  joined = PairMap(0);
  chained = PairMap(0);
  groups = WeldGroups(0);

  report.dangling_nodes = dangling_joints(m);
  run.work = spent();
  return run;
}

NearMissSearch find_near_misses(const Model& m, std::size_t listed, u64 work) {
  NearMissSearch out;
  Budget budget{work};
  const auto stop = [&] {
    out.exhausted = true;
    out.work = work - budget.left;
    return std::move(out);
  };
  const double t = effective_tolerance(m.settings);
  const double reach = 5 * t;
  std::vector<u64> ids;
  std::vector<Vec3> pos;
  ids.reserve(m.nodes.size());
  pos.reserve(m.nodes.size());
  for (const auto& [id, node] : m.nodes) {
    ids.push_back(id);
    pos.push_back(node.pos);
  }
  if (!budget.take(pos.size())) return stop();
  const PointGrid grid(pos, reach);
  // The members' coordinates in the grid's order, read in runs.
  std::vector<double> xs(grid.members.size()), ys(xs.size()), zs(xs.size());
  for (std::size_t k = 0; k < xs.size(); ++k) {
    const Vec3& q = pos[grid.members[k]];
    xs[k] = q[0], ys[k] = q[1], zs[k] = q[2];
  }
  // d = √(x² + y² + z²) as norm measures it: t < d ≤ 5t exactly when the
  // sum of squares lies above the largest whose root is t at most, and at
  // most at the largest whose root is 5t at most.
  const double above_t = largest_square_within(t), within_reach = largest_square_within(reach);
  for (std::size_t i = 0; i < pos.size(); ++i) {
    if (!budget.take(27)) return stop();
    const Vec3 p = pos[i];
    bool out_of_work = false;
    const auto visit = [&](const CellKey&, std::size_t c) {
      if (out_of_work) return;
      // Those listed after i in the cell.
      const auto first = std::upper_bound(grid.members.begin() + static_cast<std::ptrdiff_t>(grid.start[c]),
                                          grid.members.begin() + static_cast<std::ptrdiff_t>(grid.start[c + 1]), i);
      std::size_t k = static_cast<std::size_t>(first - grid.members.begin());
      const std::size_t to = grid.start[c + 1];
      if (!budget.take(to - k + 1)) {
        out_of_work = true;
        return;
      }
      const auto square = [&](std::size_t j) {
        const double x = xs[j] - p[0], y = ys[j] - p[1], z = zs[j] - p[2];
        return x * x + y * y + z * z;
      };
      for (; k < to && out.listed.size() < listed; ++k) {
        const double d2 = square(k);
        if (!(d2 > above_t && d2 <= within_reach)) continue;
        ++out.count;
        out.listed.emplace_back(ids[i], ids[grid.members[k]], std::sqrt(d2));
      }
      // The list full, the rest is only counted.
      u64 found = 0;
      for (; k < to; ++k) {
        const double d2 = square(k);
        found += static_cast<u64>((d2 > above_t) & (d2 <= within_reach));
      }
      out.count += found;
    };
    // A joint with no other cell occupied around its own (most of them, in
    // a drawing whose joints lie further apart than the cells) is compared
    // with its own cell's only, as the walk would.
    const std::size_t own = grid.cell_of[i];
    if (grid.index.alone(grid.index.key(own))) {
      visit(grid.index.key(own), own);
    } else {
      grid.index.for_each_occupied_neighbour(grid.index.key(own), visit, own);
    }
    if (out_of_work) return stop();
  }
  out.work = work - budget.left;
  return out;
}

WireframeImportReport weld_wireframe(Model& m, const std::vector<Polyline>& polylines,
                                     const std::vector<Vec3>& points, const std::optional<std::string>& source) {
  WeldRun run = weld_within_work(m, polylines, points, source);
  NearMissSearch near = find_near_misses(m);
  run.report.near_misses = std::move(near.listed);
  run.report.near_miss_count = near.count;
  return std::move(run.report);
}

std::vector<u64> dangling_joints(const Model& m) {
  std::vector<u64> ids;
  ids.reserve(m.nodes.size());
  for (const auto& [id, node] : m.nodes) ids.push_back(id);
  std::vector<u64> ends(ids.size(), 0);
  // Joints numbered closely enough (as a model's are, joints and segments
  // taking their identifiers from one counter) are found by their
  // identifier's place in the range, others by a search.
  std::vector<std::uint32_t> place;
  if (!ids.empty() && ids.size() < 0xFFFFFFFFu && ids.back() - ids.front() < 8 * ids.size() + 64) {
    place.assign(ids.back() - ids.front() + 1, 0xFFFFFFFFu);
    for (std::size_t i = 0; i < ids.size(); ++i) place[ids[i] - ids.front()] = static_cast<std::uint32_t>(i);
  }
  auto count_end = [&](u64 joint) {
    if (!place.empty()) {
      if (joint >= ids.front() && joint - ids.front() < place.size() && place[joint - ids.front()] != 0xFFFFFFFFu)
        ++ends[place[joint - ids.front()]];
      return;
    }
    const auto it = std::lower_bound(ids.begin(), ids.end(), joint);
    if (it != ids.end() && *it == joint) ++ends[it - ids.begin()];
  };
  for (const auto& [id, s] : m.segments) {
    count_end(s.a);
    count_end(s.b);
  }
  std::vector<u64> dangling;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ends[i] == 1) dangling.push_back(ids[i]);
  }
  return dangling;
}

}  // namespace corvane
