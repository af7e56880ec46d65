#include "core/weld.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <queue>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "core/box_grid.h"
#include "core/box_index.h"
#include "core/grid.h"
#include "core/model_edit.h"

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

}  // namespace

WireframeImportReport weld_wireframe(Model& m, const std::vector<Polyline>& polylines,
                                     const std::vector<Vec3>& points, const std::optional<std::string>& source) {
  WireframeImportReport report;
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

  // Weld groups: points within t of each other, through the grid of cell t.
  WeldGroups groups(pts.size());
  {
    const PointGrid grid(pts, t);
    for (std::size_t i = 0; i < pts.size(); ++i) {
      grid.for_each_near(i, [&](std::size_t q) {
        if (q > i && norm(pts[q] - pts[i]) <= t) groups.join(i, q);
      });
    }
  }

  // One joint per group: the lowest existing joint of the group, else a new
  // joint at the group's first point.
  std::vector<u64> joint_of(pts.size(), 0);
  std::vector<char> has_joint(pts.size(), 0);
  for (std::size_t i = 0; i < n_existing; ++i) {
    const std::size_t r = groups.find(i);
    if (!has_joint[r]) joint_of[r] = existing[i], has_joint[r] = 1;
  }
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const std::size_t r = groups.find(i);
    if (!has_joint[r]) {
      if (const auto id = add_node(m, pts[r])) {
        joint_of[r] = *id;
        has_joint[r] = 1;
        ++report.nodes_created;
      }
    }
    if (i >= n_existing && i != r) ++report.merged_points;
  }

  // Pieces: one segment per pair of joints not yet joined.
  PairMap joined(m.segments.size() + total);
  for (const auto& [id, s] : m.segments) joined.emplace(s.a, s.b, 0);
  for (std::size_t p = 0; p < polylines.size(); ++p) {
    const std::size_t base = first_point[p];
    for (std::size_t k = 0; k + 1 < polylines[p].size(); ++k) {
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
      const auto sid = add_segment(m, ja, jb);
      if (!sid) continue;
      if (source) m.segments.at(*sid).source = *source;
      ++report.segments_created;
    }
  }
  joined = PairMap(0);
  groups = WeldGroups(0);

  // Near misses over every joint of the model, through the grid of cell 5t.
  std::vector<u64> ids;
  std::vector<Vec3> pos;
  ids.reserve(m.nodes.size());
  pos.reserve(m.nodes.size());
  for (const auto& [id, node] : m.nodes) {
    ids.push_back(id);
    pos.push_back(node.pos);
  }
  {
    const PointGrid grid(pos, 5 * t);
    for (std::size_t i = 0; i < pos.size(); ++i) {
      grid.for_each_near(i, [&](std::size_t q) {
        if (q <= i) return;
        const double d = norm(pos[q] - pos[i]);
        if (t < d && d <= 5 * t) report.near_misses.emplace_back(ids[i], ids[q], d);
      });
    }
  }

  report.dangling_nodes = dangling_joints(m);
  return report;
}

std::vector<u64> dangling_joints(const Model& m) {
  std::vector<u64> ids;
  ids.reserve(m.nodes.size());
  for (const auto& [id, node] : m.nodes) ids.push_back(id);
  std::vector<u64> ends(ids.size(), 0);
  auto count_end = [&](u64 joint) {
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

// ================================================================ crossings and overlaps

namespace {

// A segment as the passes see it: its joints and their positions, and the
// box of its two ends (what every pair reads first comes first).
struct Piece {
  u64 id = 0, a = 0, b = 0;
  std::uint32_t touched = 0;  // the pass that last linked it, or made it
  std::uint32_t bag = 0xFFFFFFFFu;  // its partner bag, if it keeps one
  // The level of the index it was listed on, or that of the segment it was
  // cut from: where its own pieces go.
  int level = BoxGrid::kWide;
  bool listed = false;  // both joints exist: a segment of the passes
  bool alive = true;    // still in the model
  Vec3 pa{}, pb{};
  Box box;
  Box region;  // holds the box: every segment whose region passes the extent test with it is a partner
};

double clamp01(double x) {
  if (x < 0 || std::isnan(x)) return 0;
  if (x > 1) return 1;
  return x;
}

// Parameters u on s (P0→P1) and v on w (Q0→Q1) of the closest points of two segments.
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

// The parameters of the closest points of two segments, for a pair that
// closest_parameters leaves further apart than the tolerance although they
// may not be: for segments it takes as parallel it tries one candidate only
// (the start of s, or the end of w on that side), so an approach at the
// other end goes unseen; a little above that bound A·E − B² has lost most
// of its digits to rounding; and it takes a segment shorter than 1e-6 mm
// for its first point, whatever the tolerance. Here, the least distance of:
// each end of either segment projected onto the other (clamped to it); and,
// where the lines are not parallel, the foot on s of their common
// perpendicular, when it falls on s, projected onto w. The first of equal
// distances is kept.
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

bool end_joint(const Vec3& x, const Piece& e, double t, u64& joint) {
  if (norm(x - e.pa) <= t) {
    joint = e.a;
    return true;
  }
  if (norm(x - e.pb) <= t) {
    joint = e.b;
    return true;
  }
  return false;
}

// The link of two segments that pass within t of each other.
struct Link {
  double u = 0, v = 0;  // closest points: at u on s, at v on w
  Vec3 x1{}, x2{};
  bool s_end = false, w_end = false;  // the closest point is at a joint of s, of w
  u64 js = 0, jw = 0;                 // that joint
  u64 cuts() const { return (s_end ? 0 : 1) + (w_end ? 0 : 1); }
};

std::optional<Link> find_link(const Piece& s, const Piece& w, double t) {
  Link k;
  std::tie(k.u, k.v) = closest_parameters(s.pa, s.pb, w.pa, w.pb);
  k.x1 = point_at(s.pa, s.pb, k.u);
  k.x2 = point_at(w.pa, w.pb, k.v);
  if (!(norm(k.x2 - k.x1) <= t)) {
    // Further apart than t there: make sure of it.
    std::tie(k.u, k.v) = closest_approach(s.pa, s.pb, w.pa, w.pb);
    k.x1 = point_at(s.pa, s.pb, k.u);
    k.x2 = point_at(w.pa, w.pb, k.v);
    if (!(norm(k.x2 - k.x1) <= t)) return std::nullopt;
  }
  // End test: at joint a, else at joint b, else interior.
  k.s_end = end_joint(k.x1, s, t, k.js);
  k.w_end = end_joint(k.x2, w, t, k.jw);
  return k;
}

// A cut of a segment for a link: the new joint and the segment of the far
// piece (split_segment_at takes its identifier right after the joint's).
struct Cut {
  u64 joint = 0;
  u64 near_piece = 0, far_piece = 0;
};

Cut cut_segment(Model& m, u64 segment, double u) {
  const u64 joint = split_segment_at(m, segment, u).value();
  return {joint, segment, m.next_id - 1};
}

// merge_nodes(m, keep, cut.joint) for a joint that a cut has just made: only
// the two pieces name it and no load case does, so only they are re-pointed
// (merge_nodes would look through every segment: a file with many crossings
// would take a time growing as their square).
void merge_cut_joint(Model& m, u64 keep, const Cut& cut) {
  if (keep == cut.joint || !m.nodes.count(keep) || !m.nodes.count(cut.joint)) return;
  std::vector<u64> collapsed;
  for (u64 id : {std::min(cut.near_piece, cut.far_piece), std::max(cut.near_piece, cut.far_piece)}) {
    Segment& s = m.segments.at(id);
    if (s.a == cut.joint) s.a = keep;
    if (s.b == cut.joint) s.b = keep;
    if (s.a == s.b) collapsed.push_back(id);
  }
  for (u64 id : collapsed) delete_segment(m, id);
  m.nodes.erase(cut.joint);
  bump_revision(m);
}

// The joints a pass touched: a set of identifiers emptied at each pass, at
// the cost of the entries it held.
class JointSet {
 public:
  bool empty() const { return used_.empty(); }
  bool contains(u64 j) const {
    if (used_.empty()) return false;
    for (std::size_t i = slot(j);; i = (i + 1) & mask_) {
      if (slots_[i] == j) return true;
      if (slots_[i] == kFree) return false;
    }
  }
  void insert(u64 j) {
    if (2 * (used_.size() + 1) > slots_.size()) grow();
    std::size_t i = slot(j);
    for (; slots_[i] != kFree; i = (i + 1) & mask_)
      if (slots_[i] == j) return;
    slots_[i] = j;
    used_.push_back(i);
  }
  void clear() {
    for (const std::size_t i : used_) slots_[i] = kFree;
    used_.clear();
  }
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (const std::size_t i : used_) visit(slots_[i]);
  }

 private:
  static constexpr u64 kFree = ~u64{0};  // never an identifier: take_id stops below it
  std::size_t slot(u64 j) const { return static_cast<std::size_t>(CellKeyHash::mix(j)) & mask_; }
  void grow() {
    std::vector<u64> kept;
    kept.reserve(used_.size());
    for (const std::size_t i : used_) kept.push_back(slots_[i]);
    slots_.assign(std::max<std::size_t>(64, 2 * slots_.size()), kFree);
    mask_ = slots_.size() - 1;
    used_.clear();
    for (const u64 j : kept) insert(j);
  }
  std::vector<u64> slots_;
  std::vector<std::size_t> used_;
  std::size_t mask_ = 0;
};

// The units of work of a pair of boxes handed out by an index and compared.
constexpr u64 kComparedWork = 2;

// What a search may still look at.
struct Budget {
  u64 left = kUnlimited;
  // Takes n; false (nothing taken) when fewer are left.
  bool take(u64 n) {
    if (n > left) return false;
    left -= n;
    return true;
  }
};

// The passes of link_crossings, over working copies of the segments (the
// model's own records change only through the editing operations).
//
// A pair of segments needs looking at in a pass only when it was not looked
// at yet with the joints and positions its segments have now: a pass that
// found it apart, or sharing a joint, settled it until one of the two
// segments changes (a joint does not move once made; cuts and merges change
// the segments that name it). A pass that skipped it, because it had linked
// one of the two segments or touched one of their joints, leaves it for the
// next.
//
// Every pair that may ever need a look is kept once, in the partner bag of
// one of its two segments (the one with more partners when it is found):
// the pairs whose regions pass the extent test, a segment's region being a
// box around it. The first pass finds them through a BoxIndex. A cut hands
// a segment's bag to its two pieces without looking for their partners
// again: a piece lies within its parent's region, so its partners are among
// its parent's, and each piece takes the part of the region on its side of
// the cut, the bag going whole to the side with more partners and the other
// side taking copies of its own (so a line cut at each of many crossings
// in turn moves few partners at each cut). Only a piece that leaves its
// region (a joint moved onto a point nearby) is looked for again, in a
// BoxGrid of the regions, with a region grown by the tolerance.
//
// A pass takes the pairs waiting for a look in the rule's order, by the
// identifier of the first segment then of the second: each bag gives its
// first waiting pair (the rule's order within a bag is that of the
// partners' identifiers), a heap the first of all; a bag whose segment or
// one of its joints the pass touched is left whole for the next pass, so a
// long line linked once a pass costs nothing for the crossings it waits for.
class Linker {
 public:
  Linker(Model& m, const SearchLimits& limits)
      : m_(m), t_(effective_tolerance(m.settings)), limits_(limits), work_{limits.work} {}

  CrossingLinkCounts run();
  u64 work_done() const { return limits_.work - work_.left; }
  u64 touching() const { return touching_; }
  bool counted_all() const { return counted_all_; }
  u64 counted_at() const { return counted_at_; }
  const std::vector<std::pair<u64, u64>>& dropped() const { return dropped_; }

 private:
  enum class End { Done, IdentifiersOut, Limit };
  enum class Look { Apart, Skipped, Linked, IdentifiersOut };
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // Units of work: a cell or a list entry walked is one, a pair handed out
  // by an index and compared two; an operation on a bag's keyed lists (a pair moved, set waiting,
  // looked at or settled) takes the time of some sixteen, and a pair kept
  // twice that, for the memory it holds (some 200 bytes) until the linking
  // ends.
  static constexpr u64 kKeyed = 16;
  static constexpr u64 kKept = 2 * kKeyed;
  static constexpr u64 kCompared = kComparedWork;

  // A partner in a bag: its region's extent along the bag's axis, and
  // whether the pair waits for a look (deferred: skipped by this pass).
  struct Entry {
    double lo = 0, hi = 0;
    bool dirty = false, deferred = false;
  };
  struct Bag {
    std::uint32_t owner = kNone;
    int axis = 0;
    double reach = 0;  // no partner's extent along the axis is longer
    bool active = false;
    std::unordered_map<std::uint32_t, Entry> entries;
    std::set<std::pair<double, std::uint32_t>> along;  // by the middle of the extent
    std::set<std::pair<u64, std::uint32_t>> waiting;   // by the partner's identifier
    std::vector<std::uint32_t> settled;                // looked at since the bag last changed (some stale)
  };
  struct Waiting {
    u64 first, second;
    std::uint32_t bag;
    bool operator>(const Waiting& o) const {
      return first != o.first ? first > o.first : second != o.second ? second > o.second : bag > o.bag;
    }
  };

  void load();
  bool gather();
  End pass();
  Look look_at(std::uint32_t sk, std::uint32_t wk);
  void make(const Link& k, std::uint32_t sk, std::uint32_t wk);
  void track();
  void reread(std::uint32_t k);
  std::uint32_t add_piece(u64 id, std::uint32_t parent);
  void unlist_at(u64 joint, std::uint32_t k);
  void list_at(u64 joint, std::uint32_t k);

  // The work done: false once the budget has run out.
  bool spend(u64 n) {
    if (work_.take(n)) return true;
    work_.left = 0;
    out_ = true;
    return false;
  }
  Bag& bag_of(std::uint32_t k);
  std::size_t partners(std::uint32_t k) const {
    const std::uint32_t b = pieces_[k].bag;
    return b == kNone ? 0 : bags_[b]->entries.size();
  }
  void add_pair(std::uint32_t x, std::uint32_t y);
  void insert_entry(std::uint32_t bag, std::uint32_t p);
  void erase_entry(std::uint32_t bag, std::uint32_t p);
  void set_waiting(std::uint32_t bag, std::uint32_t p);
  void wait_all(std::uint32_t bag);
  void activate(std::uint32_t bag);
  void drop_bag(std::uint32_t k);
  std::vector<std::uint32_t> holders(std::uint32_t p);
  void changed(std::uint32_t k);
  void gone(std::uint32_t k);
  std::optional<u64> joined_elsewhere(std::uint32_t k);
  void drop_duplicates(std::vector<std::uint32_t> made);
  void split(std::uint32_t k, std::uint32_t f);
  void split_bag(std::uint32_t low, std::uint32_t high, double hi_low, double lo_high);
  void requery(std::uint32_t k);
  void regrid(std::uint32_t k);

  Model& m_;
  double t_;
  SearchLimits limits_;
  Budget work_;
  bool out_ = false;
  u64 touching_ = 0;  // pairs of the first pass within the tolerance, no joint in common
  bool counted_all_ = false;
  u64 counted_at_ = 0;
  CrossingLinkCounts total_;
  std::vector<Piece> pieces_;  // in the model's order at the start, then new pieces as made
  std::uint32_t pass_ = 1;
  u64 pass_links_ = 0;
  bool counting_ = false;  // the new segments ran out: the rest of the pass is only counted
  JointSet touched_joints_;
  // From the first link on: the segments naming each joint, and those whose
  // two ends are one joint (any merge of joints deletes them).
  bool tracking_ = false;
  std::unordered_map<u64, std::vector<std::uint32_t>> at_joint_;
  std::vector<std::uint32_t> degenerate_;
  std::vector<std::unique_ptr<Bag>> bags_;
  std::vector<std::vector<std::uint32_t>> held_;  // per piece: bags that may list it
  std::vector<std::uint32_t> bag_seen_;
  std::uint32_t seen_stamp_ = 0;
  std::vector<std::uint32_t> active_;                           // bags that may hold waiting pairs
  std::vector<std::pair<std::uint32_t, std::uint32_t>> deferred_;  // (bag, partner) skipped by this pass
  double base_ = 1;  // the finest cell of the first pass's index
  std::unique_ptr<BoxGrid> grid_;
  std::vector<std::uint32_t> regrid_;  // pieces whose region changed since the grid last saw them
  std::vector<std::uint32_t> requery_later_;  // pieces of a link that left their region
  // Segments left out as duplicates, each with the segment kept in its
  // place; the load cases still name them until settle_duplicates.
  std::vector<std::pair<u64, u64>> dropped_;
  std::vector<std::uint32_t> regrid_stamp_;
  std::uint32_t regrid_round_ = 1;
};

namespace {

bool box_within(const Box& inner, const Box& outer) {
  for (int a = 0; a < 3; ++a)
    if (!(outer.lo[a] <= inner.lo[a] && inner.hi[a] <= outer.hi[a])) return false;
  return true;
}

Box grown(const Box& b, double by) {
  Box g = b;
  for (int a = 0; a < 3; ++a) g.lo[a] -= by, g.hi[a] += by;
  return g;
}

int longest_axis(const Box& b) {
  int best = 0;
  double extent = -1;
  for (int a = 0; a < 3; ++a) {
    const double e = b.hi[a] - b.lo[a];
    if (e > extent) best = a, extent = e;
  }
  return best;
}

}  // namespace

void Linker::load() {
  pieces_.reserve(m_.segments.size());
  for (const auto& [id, s] : m_.segments) {
    Piece p;
    p.id = id, p.a = s.a, p.b = s.b;
    const auto ia = m_.nodes.find(s.a), ib = m_.nodes.find(s.b);
    if (ia != m_.nodes.end() && ib != m_.nodes.end()) {
      p.listed = true;
      p.pa = ia->second.pos, p.pb = ib->second.pos;
      p.box = box_of(p.pa, p.pb);
      p.region = p.box;
    }
    pieces_.push_back(p);
  }
  held_.resize(pieces_.size());
}

void Linker::track() {
  if (tracking_) return;
  tracking_ = true;
  at_joint_.reserve(2 * pieces_.size());
  for (std::uint32_t k = 0; k < pieces_.size(); ++k) {
    if (!pieces_[k].alive) continue;
    list_at(pieces_[k].a, k);
    if (pieces_[k].b != pieces_[k].a) list_at(pieces_[k].b, k);
    if (pieces_[k].a == pieces_[k].b) degenerate_.push_back(k);
  }
}

void Linker::list_at(u64 joint, std::uint32_t k) { at_joint_[joint].push_back(k); }

void Linker::unlist_at(u64 joint, std::uint32_t k) {
  const auto it = at_joint_.find(joint);
  if (it == at_joint_.end()) return;
  std::erase(it->second, k);
  if (it->second.empty()) at_joint_.erase(it);
}

// The piece as the model now holds it.
void Linker::reread(std::uint32_t k) {
  Piece& p = pieces_[k];
  const u64 old_a = p.a, old_b = p.b;
  const auto it = m_.segments.find(p.id);
  if (it == m_.segments.end()) {
    p.alive = p.listed = false;
  } else {
    p.a = it->second.a, p.b = it->second.b;
    const auto ia = m_.nodes.find(p.a), ib = m_.nodes.find(p.b);
    p.listed = ia != m_.nodes.end() && ib != m_.nodes.end();
    if (p.listed) {
      p.pa = ia->second.pos, p.pb = ib->second.pos;
      p.box = box_of(p.pa, p.pb);
    }
  }
  if (!p.alive || old_a != p.a || old_b != p.b) {
    unlist_at(old_a, k);
    if (old_b != old_a) unlist_at(old_b, k);
    if (p.alive) {
      list_at(p.a, k);
      if (p.b != p.a) list_at(p.b, k);
    }
  }
}

// A piece cut from `parent`: it takes part from the next pass on.
std::uint32_t Linker::add_piece(u64 id, std::uint32_t parent) {
  if (pieces_.size() >= kNone) throw std::length_error("too many segments");
  const auto k = static_cast<std::uint32_t>(pieces_.size());
  const Segment& s = m_.segments.at(id);
  Piece p;
  p.id = id, p.a = s.a, p.b = s.b;
  p.level = pieces_[parent].level;
  p.touched = pass_;
  const auto ia = m_.nodes.find(p.a), ib = m_.nodes.find(p.b);
  p.listed = ia != m_.nodes.end() && ib != m_.nodes.end();
  if (p.listed) {
    p.pa = ia->second.pos, p.pb = ib->second.pos;
    p.box = box_of(p.pa, p.pb);
    p.region = p.box;
  }
  pieces_.push_back(p);
  held_.emplace_back();
  list_at(p.a, k);
  if (p.b != p.a) list_at(p.b, k);
  spend(1);
  return k;
}

Linker::Bag& Linker::bag_of(std::uint32_t k) {
  Piece& p = pieces_[k];
  if (p.bag == kNone) {
    p.bag = static_cast<std::uint32_t>(bags_.size());
    bags_.push_back(std::make_unique<Bag>());
    bags_.back()->owner = k;
    bags_.back()->axis = longest_axis(p.region);
  }
  return *bags_[p.bag];
}

void Linker::activate(std::uint32_t b) {
  Bag& bag = *bags_[b];
  if (bag.active) return;
  bag.active = true;
  active_.push_back(b);
}

// A pair found: kept by the segment with more partners.
void Linker::add_pair(std::uint32_t x, std::uint32_t y) {
  const bool by_x = partners(x) >= partners(y);
  const std::uint32_t owner = by_x ? x : y, partner = by_x ? y : x;
  bag_of(owner);
  insert_entry(pieces_[owner].bag, partner);
}

void Linker::insert_entry(std::uint32_t b, std::uint32_t p) {
  Bag& bag = *bags_[b];
  spend(kKept);
  const auto [it, fresh] = bag.entries.try_emplace(p);
  if (!fresh) {
    set_waiting(b, p);
    return;
  }
  Entry& e = it->second;
  e.lo = pieces_[p].region.lo[bag.axis];
  e.hi = pieces_[p].region.hi[bag.axis];
  if (std::isnan(e.lo)) e.lo = -std::numeric_limits<double>::infinity();
  if (std::isnan(e.hi)) e.hi = std::numeric_limits<double>::infinity();
  // The middle orders the partners along the axis; a partner of no finite
  // extent stands at 0 with an extent that reaches everywhere.
  double middle = 0, length = std::numeric_limits<double>::infinity();
  if (std::isfinite(e.lo) && std::isfinite(e.hi)) {
    middle = 0.5 * e.lo + 0.5 * e.hi;
    length = e.hi - e.lo;
  }
  bag.reach = std::max(bag.reach, length);
  bag.along.insert({middle, p});
  held_[p].push_back(b);
  e.dirty = true;
  bag.waiting.insert({pieces_[p].id, p});
  activate(b);
}

void Linker::erase_entry(std::uint32_t b, std::uint32_t p) {
  Bag& bag = *bags_[b];
  const auto it = bag.entries.find(p);
  if (it == bag.entries.end()) return;
  spend(kKeyed);
  const Entry& e = it->second;
  double middle = 0;
  if (std::isfinite(e.lo) && std::isfinite(e.hi)) middle = 0.5 * e.lo + 0.5 * e.hi;
  bag.along.erase({middle, p});
  if (e.dirty && !e.deferred) bag.waiting.erase({pieces_[p].id, p});
  bag.entries.erase(it);
}

void Linker::set_waiting(std::uint32_t b, std::uint32_t p) {
  Bag& bag = *bags_[b];
  const auto it = bag.entries.find(p);
  if (it == bag.entries.end() || it->second.dirty) return;
  // A pair sharing a joint is settled however its segments lie: a look
  // would find it apart again.
  const Piece& o = pieces_[bag.owner];
  const Piece& q = pieces_[p];
  if (o.b == q.b || o.b == q.a || o.a == q.a || o.a == q.b) {
    spend(1);
    bag.settled.push_back(p);
    return;
  }
  spend(kKeyed);
  it->second.dirty = true;
  bag.waiting.insert({pieces_[p].id, p});
  activate(b);
}

// The bag's segment changed: every pair it keeps waits for a look.
void Linker::wait_all(std::uint32_t b) {
  Bag& bag = *bags_[b];
  std::vector<std::uint32_t> settled;
  settled.swap(bag.settled);
  spend(settled.size());
  for (const std::uint32_t p : settled) set_waiting(b, p);
}

void Linker::drop_bag(std::uint32_t k) {
  const std::uint32_t b = pieces_[k].bag;
  if (b == kNone) return;
  spend(bags_[b]->entries.size());
  bags_[b].reset();
  pieces_[k].bag = kNone;
}

// The bags that list p, each once; p's list is pruned to them.
std::vector<std::uint32_t> Linker::holders(std::uint32_t p) {
  if (bag_seen_.size() < bags_.size()) bag_seen_.resize(bags_.size(), 0);
  if (++seen_stamp_ == 0) {
    std::fill(bag_seen_.begin(), bag_seen_.end(), 0);
    seen_stamp_ = 1;
  }
  std::vector<std::uint32_t>& list = held_[p];
  spend(list.size());
  std::vector<std::uint32_t> out;
  for (const std::uint32_t b : list) {
    if (bag_seen_[b] == seen_stamp_) continue;
    bag_seen_[b] = seen_stamp_;
    if (bags_[b] && bags_[b]->entries.count(p)) out.push_back(b);
  }
  list = out;
  return out;
}

void Linker::regrid(std::uint32_t k) {
  if (!grid_) return;
  if (regrid_stamp_.size() < pieces_.size()) regrid_stamp_.resize(pieces_.size(), 0);
  if (regrid_stamp_[k] == regrid_round_) return;
  regrid_stamp_[k] = regrid_round_;
  regrid_.push_back(k);
}

// Every pair of piece k, from the grid of the regions, with a region grown
// by the tolerance around it.
void Linker::requery(std::uint32_t k) {
  drop_bag(k);
  for (const std::uint32_t b : holders(k)) erase_entry(b, k);
  held_[k].clear();
  Piece& p = pieces_[k];
  p.region = grown(p.box, t_);
  if (!grid_) {
    grid_ = std::make_unique<BoxGrid>(t_, base_);
    for (std::uint32_t q = 0; q < pieces_.size(); ++q) {
      Piece& x = pieces_[q];
      if (!x.alive || !x.listed) continue;
      x.level = grid_->level_near(x.region, x.level);
      grid_->place(q, x.region, x.level);
    }
    spend(pieces_.size());
  } else {
    regrid(k);
  }
  for (const std::uint32_t q : regrid_) {
    Piece& x = pieces_[q];
    if (x.alive && x.listed) {
      x.level = grid_->level_near(x.region, x.level);
      grid_->place(q, x.region, x.level);
    } else {
      grid_->remove(q);
    }
  }
  spend(regrid_.size());
  regrid_.clear();
  if (++regrid_round_ == 0) {
    std::fill(regrid_stamp_.begin(), regrid_stamp_.end(), 0);
    regrid_round_ = 1;
  }
  std::vector<std::uint32_t> found;
  const u64 met = grid_->near(k, [&](std::uint32_t q) { found.push_back(q); });
  spend(kCompared * met);
  for (const std::uint32_t q : found)
    if (pieces_[q].alive && pieces_[q].listed) add_pair(k, q);
}

// Piece k changed in place (a joint of it merged into another): its pairs
// wait for a look, unless it left its region.
void Linker::changed(std::uint32_t k) {
  Piece& p = pieces_[k];
  if (!p.alive || !p.listed) {
    gone(k);
    return;
  }
  if (!box_within(p.box, p.region)) {
    requery(k);
    return;
  }
  if (p.bag != kNone) wait_all(p.bag);
  for (const std::uint32_t b : holders(k)) set_waiting(b, k);
}

void Linker::gone(std::uint32_t k) {
  drop_bag(k);
  for (const std::uint32_t b : holders(k)) erase_entry(b, k);
  held_[k].clear();
  regrid(k);
}

// Another segment joining the two joints of piece k: the lowest identifier.
std::optional<u64> Linker::joined_elsewhere(std::uint32_t k) {
  const Piece& p = pieces_[k];
  if (!p.alive || !p.listed || p.a == p.b) return std::nullopt;
  const auto at_a = at_joint_.find(p.a), at_b = at_joint_.find(p.b);
  if (at_a == at_joint_.end() || at_b == at_joint_.end()) return std::nullopt;
  const std::vector<std::uint32_t>& fewer = at_a->second.size() <= at_b->second.size() ? at_a->second : at_b->second;
  spend(fewer.size());
  std::optional<u64> kept;
  for (const std::uint32_t q : fewer) {
    const Piece& o = pieces_[q];
    if (q == k || !o.alive) continue;
    if (((o.a == p.a && o.b == p.b) || (o.a == p.b && o.b == p.a)) && (!kept || o.id < *kept)) kept = o.id;
  }
  return kept;
}

// The segments a link just made or moved (the pieces of a cut, those an end
// merge moved onto its joint): each that joins two joints another segment
// already joins leaves the model, the higher identifiers first, so that of
// several moved onto one pair the lowest stays.
void Linker::drop_duplicates(std::vector<std::uint32_t> made) {
  std::sort(made.begin(), made.end(), [&](std::uint32_t x, std::uint32_t y) { return pieces_[x].id > pieces_[y].id; });
  for (const std::uint32_t k : made) {
    const std::optional<u64> kept = joined_elsewhere(k);
    if (!kept) continue;
    dropped_.emplace_back(pieces_[k].id, *kept);
    m_.segments.erase(pieces_[k].id);
    bump_revision(m_);
    reread(k);
    gone(k);
    ++total_.duplicates;
  }
}

// The bag of the segment cut into `low` and `high` (one of them keeps its
// index and bag for now) goes to them, split at the cut along its axis.
void Linker::split_bag(std::uint32_t low, std::uint32_t high, double hi_low, double lo_high) {
  const std::uint32_t old_owner = pieces_[low].bag != kNone ? low : high;
  const std::uint32_t b = pieces_[old_owner].bag;
  if (b == kNone) return;
  pieces_[old_owner].bag = kNone;
  Bag& bag = *bags_[b];
  // Partners that may belong to the low side have their middle at most
  // hi_low + t + reach, those of the high side at least lo_high − t − reach
  // (with room for rounding). Walking in from both ends at once finds the
  // smaller side at the cost of its own length.
  const double slack_low = hi_low + t_ + bag.reach, slack_high = lo_high - t_ - bag.reach;
  const double low_bound = slack_low + std::abs(slack_low) * 1e-9;
  const double high_bound = slack_high - std::abs(slack_high) * 1e-9;
  auto left = bag.along.begin();
  auto right = bag.along.end();
  u64 steps = 0;
  bool low_smaller = false;
  for (;;) {
    if (left == bag.along.end() || !(left->first <= low_bound)) {
      low_smaller = true;
      break;
    }
    ++left;
    ++steps;
    if (right == bag.along.begin() || !(std::prev(right)->first >= high_bound)) break;
    --right;
    ++steps;
  }
  spend(steps);
  // The smaller side takes copies of its partners into a new bag; those
  // that do not reach the other side leave the old one.
  const std::uint32_t small = low_smaller ? low : high, large = low_smaller ? high : low;
  std::vector<std::uint32_t> range;
  if (low_smaller) {
    for (auto it = bag.along.begin(); it != left; ++it) range.push_back(it->second);
  } else {
    for (auto it = right; it != bag.along.end(); ++it) range.push_back(it->second);
  }
  bag.owner = large;
  pieces_[large].bag = b;
  spend(kKeyed * range.size());
  if (range.empty()) return;
  const int axis = bag.axis;
  const auto nb = static_cast<std::uint32_t>(bags_.size());
  bags_.push_back(std::make_unique<Bag>());
  Bag& fresh = *bags_[nb];
  Bag& old = *bags_[b];
  fresh.owner = small;
  fresh.axis = axis;
  pieces_[small].bag = nb;
  std::vector<std::uint32_t> leave;
  for (const std::uint32_t p : range) {
    const Entry e = old.entries.at(p);
    const bool on_low = e.lo - t_ <= hi_low, on_high = lo_high - t_ <= e.hi;
    if (low_smaller ? on_low : on_high) insert_entry(nb, p);
    if (!(low_smaller ? on_high : on_low)) leave.push_back(p);
  }
  for (const std::uint32_t p : leave) erase_entry(b, p);
  (void)fresh;
}

// Piece k was cut: k keeps the part from its joint a, f is the rest.
void Linker::split(std::uint32_t k, std::uint32_t f) {
  Piece& pk = pieces_[k];
  Piece& pf = pieces_[f];
  const Box region = pk.region;
  const std::vector<std::uint32_t> holding = holders(k);
  if (!pk.alive || !pk.listed || !pf.alive || !pf.listed) {
    // Not reached: a cut leaves both pieces between existing joints.
    pf.region = pk.alive && pk.listed ? pk.region : pf.box;
    for (const std::uint32_t x : {k, f}) {
      if (pieces_[x].alive && pieces_[x].listed) {
        requery_later_.push_back(x);
      } else {
        gone(x);
      }
    }
    return;
  }
  const int axis = pk.bag != kNone ? bags_[pk.bag]->axis : longest_axis(region);
  const bool k_low = 0.5 * pk.box.lo[axis] + 0.5 * pk.box.hi[axis] <= 0.5 * pf.box.lo[axis] + 0.5 * pf.box.hi[axis];
  const std::uint32_t low = k_low ? k : f, high = k_low ? f : k;
  double hi_low = std::min(pieces_[low].box.hi[axis], region.hi[axis]);
  double lo_high = std::max(pieces_[high].box.lo[axis], region.lo[axis]);
  if (!(std::isfinite(hi_low) && std::isfinite(lo_high))) {
    // No cut to share along: each side keeps the whole region.
    hi_low = region.hi[axis];
    lo_high = region.lo[axis];
  }
  Box low_region = region, high_region = region;
  low_region.hi[axis] = hi_low;
  high_region.lo[axis] = lo_high;
  pieces_[low].region = low_region;
  pieces_[high].region = high_region;
  split_bag(low, high, hi_low, lo_high);
  // The bags that list the segment list the pieces that reach their own region.
  for (const std::uint32_t b : holding) {
    if (!bags_[b]) continue;
    const Box& own = pieces_[bags_[b]->owner].region;
    erase_entry(b, k);
    if (extents_near(own, pieces_[k].region, t_)) insert_entry(b, k);
    if (extents_near(own, pieces_[f].region, t_)) insert_entry(b, f);
  }
  for (const std::uint32_t x : {k, f}) {
    regrid(x);
    if (pieces_[x].bag != kNone) wait_all(pieces_[x].bag);
  }
  // The two pieces share the cut joint: their pair is settled, and their
  // own pieces lie more than the tolerance apart along them.
  for (const std::uint32_t x : {k, f})
    if (!box_within(pieces_[x].box, pieces_[x].region)) requery_later_.push_back(x);
}

Linker::Look Linker::look_at(std::uint32_t sk, std::uint32_t wk) {
  const Piece& s = pieces_[sk];
  const Piece& w = pieces_[wk];
  if (s.b == w.b || s.b == w.a || s.a == w.a || s.a == w.b) return Look::Apart;
  if (s.touched == pass_ || w.touched == pass_) return Look::Skipped;
  if (!touched_joints_.empty()) {
    for (const u64 j : {s.a, s.b, w.a, w.b})
      if (touched_joints_.contains(j)) return Look::Skipped;
  }
  if (!extents_near(s.box, w.box, t_)) return Look::Apart;
  const std::optional<Link> k = find_link(s, w, t_);
  if (!k) return Look::Apart;
  if (!counting_) {
    if (!ids_available(m_, 2 * k->cuts())) return Look::IdentifiersOut;
    if (k->cuts() > limits_.new_segments - total_.splits) {
      // The rest of the pass is only counted, for what linking would reach.
      total_.stopped = true;
      total_.splits_reached = total_.splits;
      counting_ = true;
    }
  }
  for (const u64 j : {s.a, s.b, w.a, w.b}) touched_joints_.insert(j);
  pieces_[sk].touched = pieces_[wk].touched = pass_;
  if (counting_) {
    total_.splits_reached += k->cuts();
  } else {
    make(*k, sk, wk);
    ++total_.links;
    ++pass_links_;
  }
  return Look::Linked;
}

void Linker::make(const Link& k, std::uint32_t sk, std::uint32_t wk) {
  track();
  const u64 s = pieces_[sk].id, w = pieces_[wk].id;
  if (k.s_end && k.w_end) {
    const u64 keep = std::min(k.js, k.jw), remove = std::max(k.js, k.jw);
    std::vector<std::uint32_t> concerned = degenerate_;
    if (const auto it = at_joint_.find(remove); it != at_joint_.end())
      concerned.insert(concerned.end(), it->second.begin(), it->second.end());
    std::sort(concerned.begin(), concerned.end());
    concerned.erase(std::unique(concerned.begin(), concerned.end()), concerned.end());
    std::vector<u64> ids;
    ids.reserve(concerned.size());
    for (const std::uint32_t c : concerned) ids.push_back(pieces_[c].id);
    std::sort(ids.begin(), ids.end());
    merge_nodes(m_, keep, remove, ids);
    for (const std::uint32_t c : concerned) reread(c);
    drop_duplicates(concerned);
    degenerate_.clear();  // deleted, with the segments the merge collapsed
    for (const std::uint32_t c : concerned) changed(c);
    ++total_.end_merges;
    return;
  }
  if (k.w_end) {
    const Cut c = cut_segment(m_, s, k.u);
    merge_cut_joint(m_, k.jw, c);
    reread(sk);
    const std::uint32_t fk = add_piece(c.far_piece, sk);
    split(sk, fk);
    drop_duplicates({sk, fk});
    ++total_.splits;
  } else if (k.s_end) {
    const Cut c = cut_segment(m_, w, k.v);
    merge_cut_joint(m_, k.js, c);
    reread(wk);
    const std::uint32_t fk = add_piece(c.far_piece, wk);
    split(wk, fk);
    drop_duplicates({wk, fk});
    ++total_.splits;
  } else {
    const Cut cs = cut_segment(m_, s, k.u);
    const Cut cw = cut_segment(m_, w, k.v);
    merge_cut_joint(m_, cs.joint, cw);
    m_.nodes.at(cs.joint).pos = {(k.x1[0] + k.x2[0]) * 0.5, (k.x1[1] + k.x2[1]) * 0.5, (k.x1[2] + k.x2[2]) * 0.5};
    reread(sk);
    reread(wk);
    const std::uint32_t fs = add_piece(cs.far_piece, sk);
    const std::uint32_t fw = add_piece(cw.far_piece, wk);
    split(sk, fs);
    split(wk, fw);
    total_.splits += 2;
  }
  // Once every piece of the link has its region: those that left it.
  std::vector<std::uint32_t> later;
  later.swap(requery_later_);
  for (const std::uint32_t x : later)
    if (pieces_[x].alive && pieces_[x].listed) requery(x);
}

// Every pair of segments whose boxes pass the extent test, through a
// BoxIndex, each kept in a bag and waiting for its first look.
bool Linker::gather() {
  std::vector<std::uint32_t> snap;
  std::vector<Box> boxes;
  snap.reserve(pieces_.size());
  boxes.reserve(pieces_.size());
  for (std::uint32_t k = 0; k < pieces_.size(); ++k) {
    if (!pieces_[k].listed) continue;  // names a missing joint: left out
    snap.push_back(k);
    boxes.push_back(pieces_[k].box);
  }
  if (!spend(kKeyed * snap.size())) return false;
  const std::size_t most = work_.left > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(work_.left);
  BoxIndex index(boxes, t_, most);
  if (index.crowded() || !spend(kCompared * index.cross_pairs())) {
    out_ = true;
    return false;
  }
  for (std::size_t i = 0; i < snap.size(); ++i) pieces_[snap[i]].level = index.level_of(i);
  base_ = index.base_cell();
  for (std::size_t i = 0; i < snap.size(); ++i) {
    const std::vector<std::size_t>& candidates = index.after(i);
    if (!spend(kCompared * candidates.size())) return false;
    for (const std::size_t j : candidates) {
      if (!extents_near(boxes[i], boxes[j], t_)) continue;
      add_pair(snap[i], snap[j]);
      const Piece& s = pieces_[snap[i]];
      const Piece& w = pieces_[snap[j]];
      if (s.b != w.b && s.b != w.a && s.a != w.a && s.a != w.b && find_link(s, w, t_)) ++touching_;
    }
    if (out_) return false;
  }
  counted_all_ = true;
  counted_at_ = work_done();
  return true;
}

Linker::End Linker::pass() {
  std::priority_queue<Waiting, std::vector<Waiting>, std::greater<>> heap;
  const auto order = [&](std::uint32_t o, std::uint32_t p) {
    const u64 a = pieces_[o].id, b = pieces_[p].id;
    return std::pair{std::min(a, b), std::max(a, b)};
  };
  const auto push = [&](std::uint32_t b) {
    const Bag& bag = *bags_[b];
    if (bag.waiting.empty()) return;
    const auto [first, second] = order(bag.owner, bag.waiting.begin()->second);
    heap.push({first, second, b});
  };
  {
    std::vector<std::uint32_t> still;
    for (const std::uint32_t b : active_) {
      if (!bags_[b]) continue;
      if (bags_[b]->waiting.empty()) {
        bags_[b]->active = false;
        continue;
      }
      still.push_back(b);
      push(b);
    }
    active_.swap(still);
    if (!spend(active_.size())) {
      total_.exhausted = true;
      return End::Limit;
    }
  }
  End end = End::Done;
  while (!heap.empty()) {
    const Waiting top = heap.top();
    heap.pop();
    if (!bags_[top.bag]) continue;
    Bag& bag = *bags_[top.bag];
    if (bag.waiting.empty()) continue;
    const std::uint32_t o = bag.owner, p = bag.waiting.begin()->second;
    const auto [first, second] = order(o, p);
    if (first != top.first || second != top.second) {
      heap.push({first, second, top.bag});
      continue;
    }
    const Piece& owner = pieces_[o];
    if (owner.touched == pass_ || touched_joints_.contains(owner.a) || touched_joints_.contains(owner.b))
      continue;  // all its pairs wait for the next pass
    if (!spend(kKeyed)) break;
    const bool o_first = owner.id < pieces_[p].id;
    const std::uint32_t b = top.bag;
    const Look look = o_first ? look_at(o, p) : look_at(p, o);
    if (look == Look::IdentifiersOut) {
      end = End::IdentifiersOut;
      break;
    }
    if (look == Look::Linked) {
      if (out_) break;
      continue;
    }
    if (!bags_[b]) continue;
    Bag& same = *bags_[b];
    const auto it = same.entries.find(p);
    if (it != same.entries.end() && it->second.dirty && !it->second.deferred) {
      same.waiting.erase({pieces_[p].id, p});
      if (look == Look::Skipped) {
        it->second.deferred = true;
        deferred_.push_back({b, p});
      } else {
        it->second.dirty = false;
        same.settled.push_back(p);
      }
    }
    push(b);
  }
  for (const auto& [b, p] : deferred_) {
    if (!bags_[b]) continue;
    Bag& bag = *bags_[b];
    const auto it = bag.entries.find(p);
    if (it == bag.entries.end() || !it->second.deferred) continue;
    it->second.deferred = false;
    if (it->second.dirty) {
      bag.waiting.insert({pieces_[p].id, p});
      activate(b);
    }
  }
  deferred_.clear();
  if (out_ && !counting_) {
    total_.exhausted = true;
    return End::Limit;
  }
  if (counting_) return End::Limit;
  return end;
}

CrossingLinkCounts Linker::run() {
  load();
  if (!gather()) {
    total_.exhausted = true;
    return total_;
  }
  for (;;) {
    pass_links_ = 0;
    touched_joints_.clear();
    const End end = pass();
    if (end == End::Limit || pass_links_ == 0) break;
    ++pass_;
  }
  return total_;
}

// What deleting them would have done to the load cases, for the segments
// the links left out as duplicates, in one sweep: their distributed loads go
// to the segment kept in their place (the one still there, when that one
// left too), so the loads the model carries stay, and they leave every
// case's deactivated set.
void settle_duplicates(Model& m, const std::vector<std::pair<u64, u64>>& dropped) {
  if (dropped.empty()) return;
  std::unordered_map<u64, u64> kept(dropped.begin(), dropped.end());
  const auto still_there = [&](u64 id) {
    for (auto it = kept.find(id); it != kept.end(); it = kept.find(id)) id = it->second;
    return id;
  };
  for (auto& [cid, lc] : m.cases) {
    for (const auto& [id, by] : dropped) lc.deactivated.erase(id);
    // A segment kept in the place of another may have been merged away
    // since, its loads with it.
    std::vector<Load> loads;
    loads.reserve(lc.loads.size());
    for (Load& l : lc.loads) {
      if (auto* d = std::get_if<load::Distributed>(&l); d && kept.count(d->segment)) {
        d->segment = still_there(d->segment);
        if (!m.segments.count(d->segment)) continue;
      }
      loads.push_back(std::move(l));
    }
    lc.loads = std::move(loads);
  }
}

}  // namespace

CrossingLinkCounts link_crossings(Model& m, const SearchLimits& limits, LinkingWork* spent) {
  Linker linker(m, limits);
  const CrossingLinkCounts counts = linker.run();
  settle_duplicates(m, linker.dropped());
  if (spent) *spent = {linker.work_done(), linker.touching(), linker.counted_all(), linker.counted_at()};
  return counts;
}

std::vector<SegmentOverlap> find_overlapping_segments(const Model& m) {
  return find_overlapping_segments(m, SIZE_MAX, {}).pairs;
}

OverlapSearch find_overlapping_segments(const Model& m, std::size_t most, const SearchLimits& limits) {
  const double t = effective_tolerance(m.settings);
  struct Candidate {
    u64 id;
    Vec3 a, b;
    double length;
  };
  std::vector<Candidate> cands;
  for (const auto& [id, s] : m.segments) {
    const auto ia = m.nodes.find(s.a), ib = m.nodes.find(s.b);
    if (ia == m.nodes.end() || ib == m.nodes.end()) continue;
    const double len = norm(ib->second.pos - ia->second.pos);
    if (len > t) cands.push_back({id, ia->second.pos, ib->second.pos, len});
  }
  std::vector<Box> boxes;
  boxes.reserve(cands.size());
  for (const auto& c : cands) boxes.push_back(box_of(c.a, c.b));
  Budget work{limits.work};
  OverlapSearch search;
  const auto spent = [&] { search.work = limits.work - work.left; };
  if (!work.take(cands.size())) {
    search.exhausted = true;
    search.work = limits.work;
    return search;
  }
  BoxIndex index(boxes, t, work.left > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(work.left));
  if (index.crowded() || index.cross_pairs() > work.left / kComparedWork ||
      !work.take(kComparedWork * index.cross_pairs())) {
    search.exhausted = true;
    search.work = limits.work;
    return search;
  }

  std::vector<SegmentOverlap>& out = search.pairs;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const Candidate& ci = cands[i];
    const Vec3 dir = ci.b - ci.a;
    const Vec3 e = {dir[0] / ci.length, dir[1] / ci.length, dir[2] / ci.length};
    const std::vector<std::size_t>& candidates = index.after(i);
    if (!work.take(kComparedWork * candidates.size())) {
      search.exhausted = true;
      search.work = limits.work;
      return search;
    }
    for (std::size_t j : candidates) {
      if (!extents_near(boxes[i], boxes[j], t)) continue;
      const Candidate& cj = cands[j];
      const Vec3 ra = cj.a - ci.a;
      const double sa = dot(ra, e);
      if (!(norm(ra - sa * e) <= t)) continue;
      const Vec3 rb = cj.b - ci.a;
      const double sb = dot(rb, e);
      if (!(norm(rb - sb * e) <= t)) continue;
      const double overlap = std::min(std::max(sa, sb), ci.length) - std::max(std::min(sa, sb), 0.0);
      if (overlap > t) {
        out.push_back({ci.id, cj.id, overlap});
        if (out.size() > most) {
          spent();
          return search;
        }
      }
    }
  }
  spent();
  return search;
}

}  // namespace corvane
