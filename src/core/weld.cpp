#include "core/weld.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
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
  std::uint32_t touched = 0;  // the pass that last linked it
  std::uint32_t changed = 0;  // the pass that last changed it
  std::uint32_t queued = 0;   // the pass that looks at all its pairs again
  // The level of the index it was listed on, or that of the segment it was
  // cut from: where its own pieces go.
  int level = BoxGrid::kWide;
  bool listed = false;  // both joints exist: a segment of the passes
  bool alive = true;    // still in the model
  Vec3 pa{}, pb{};
  Box box;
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
// the segments that name it). So the first pass looks at every pair, through
// a BoxIndex, and each later pass only at the pairs that the previous one
// skipped because it had linked one of their segments or touched one of
// their joints, and at the pairs of the segments it changed or made, or
// whose pairs it passed over, found through a BoxGrid that changed segments
// move in. In the order of the rule, by the identifier of the first segment
// then of the second, they give exactly the links of a pass over every pair.
class Linker {
 public:
  Linker(Model& m, const SearchLimits& limits)
      : m_(m), t_(effective_tolerance(m.settings)), limits_(limits), near_{limits.near_pairs},
        compared_{limits.comparisons} {}

  CrossingLinkCounts run();

 private:
  enum class End { Done, IdentifiersOut, Limit };
  enum class Look { Apart, Skipped, Linked, IdentifiersOut };
  // A pair of pieces, the one with the lower identifier in the high half.
  using PairKey = std::uint64_t;
  static PairKey pair_key(std::uint32_t sk, std::uint32_t wk) { return PairKey{sk} << 32 | wk; }
  static std::uint32_t first(PairKey p) { return static_cast<std::uint32_t>(p >> 32); }
  static std::uint32_t second(PairKey p) { return static_cast<std::uint32_t>(p); }
  // The rule's order of pairs: by the identifier of the first, then of the
  // second. Pieces are numbered in the order of their identifiers (the
  // model's order, then new identifiers, each above all others) unless the
  // model's counter lies below an identifier it holds.
  bool before(PairKey x, PairKey y) const {
    if (ids_ascending_) return x < y;
    const u64 xs = pieces_[first(x)].id, ys = pieces_[first(y)].id;
    return xs != ys ? xs < ys : pieces_[second(x)].id < pieces_[second(y)].id;
  }

  void load();
  End first_pass();
  End later_pass();
  Look look_at(std::uint32_t sk, std::uint32_t wk);
  void make(const Link& k, std::uint32_t sk, std::uint32_t wk);
  void track();
  void reread(std::uint32_t k);
  void add_piece(u64 id, int level);
  void unlist_at(u64 joint, std::uint32_t k);
  void list_at(u64 joint, std::uint32_t k);
  void requery(std::uint32_t k);
  void carry(std::uint32_t sk, std::uint32_t wk) { carried_.push_back(pair_key(sk, wk)); }
  bool run_out(bool& flag);
  void settle_pass();

  Model& m_;
  double t_;
  SearchLimits limits_;
  Budget near_, compared_;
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
  std::vector<std::uint32_t> changed_;   // by this pass
  std::vector<std::uint32_t> requery_;   // for the next pass: segments all of whose pairs it looks at
  std::vector<PairKey> carried_;         // for the next pass: the pairs this one skipped
  std::vector<PairKey> pairs_;           // a pass's pairs (kept for its memory)
  bool ids_ascending_ = true;            // pieces_ in the order of their identifiers
  u64 top_id_ = 0;                       // the highest identifier among them
  bool full_next_ = false;               // a pass ended early: the next looks at every pair
  double base_ = 1;                      // the finest cell of the first pass's index
  std::unique_ptr<BoxGrid> grid_;
};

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
    }
    pieces_.push_back(p);
  }
  if (!pieces_.empty()) top_id_ = pieces_.back().id;
}

void Linker::track() {
  if (tracking_) return;
  tracking_ = true;
  at_joint_.reserve(2 * pieces_.size());
  for (std::uint32_t k = 0; k < pieces_.size(); ++k) {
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
  if (p.changed != pass_) {
    p.changed = pass_;
    changed_.push_back(k);
  }
}

void Linker::add_piece(u64 id, int level) {
  if (pieces_.size() >= 0xFFFFFFFFu) throw std::length_error("too many segments");
  const auto k = static_cast<std::uint32_t>(pieces_.size());
  const Segment& s = m_.segments.at(id);
  Piece p;
  p.id = id, p.a = s.a, p.b = s.b;
  p.level = level;
  if (!pieces_.empty() && id < top_id_) ids_ascending_ = false;
  top_id_ = std::max(top_id_, id);
  pieces_.push_back(p);
  list_at(s.a, k);
  if (s.b != s.a) list_at(s.b, k);
  reread(k);
}

void Linker::requery(std::uint32_t k) {
  Piece& p = pieces_[k];
  if (p.queued == pass_ + 1) return;
  p.queued = pass_ + 1;
  requery_.push_back(k);
}

// A budget ran out: the search gives up, saying why, unless it was only
// counting what linking would reach.
bool Linker::run_out(bool& flag) {
  if (!counting_) flag = true;
  return true;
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
    std::vector<u64> ids;
    ids.reserve(concerned.size());
    for (const std::uint32_t c : concerned) ids.push_back(pieces_[c].id);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    merge_nodes(m_, keep, remove, ids);
    for (const std::uint32_t c : concerned) reread(c);
    degenerate_.clear();  // deleted, with the segments the merge collapsed
    ++total_.end_merges;
    return;
  }
  if (k.w_end) {
    const Cut c = cut_segment(m_, s, k.u);
    merge_cut_joint(m_, k.jw, c);
    reread(sk);
    add_piece(c.far_piece, pieces_[sk].level);
    ++total_.splits;
  } else if (k.s_end) {
    const Cut c = cut_segment(m_, w, k.v);
    merge_cut_joint(m_, k.js, c);
    reread(wk);
    add_piece(c.far_piece, pieces_[wk].level);
    ++total_.splits;
  } else {
    const Cut cs = cut_segment(m_, s, k.u);
    const Cut cw = cut_segment(m_, w, k.v);
    merge_cut_joint(m_, cs.joint, cw);
    m_.nodes.at(cs.joint).pos = {(k.x1[0] + k.x2[0]) * 0.5, (k.x1[1] + k.x2[1]) * 0.5, (k.x1[2] + k.x2[2]) * 0.5};
    reread(sk);
    reread(wk);
    add_piece(cs.far_piece, pieces_[sk].level);
    add_piece(cw.far_piece, pieces_[wk].level);
    total_.splits += 2;
  }
}

Linker::End Linker::first_pass() {
  std::vector<std::uint32_t> snap;
  std::vector<Box> boxes;
  snap.reserve(pieces_.size());
  boxes.reserve(pieces_.size());
  for (std::uint32_t k = 0; k < pieces_.size(); ++k) {
    if (!pieces_[k].listed) continue;  // names a missing joint: left out
    snap.push_back(k);
    boxes.push_back(pieces_[k].box);
  }
  BoxIndex index(boxes, t_, near_.left);
  if (index.crowded() || !near_.take(index.cross_pairs())) {
    total_.crowded = true;
    return End::Limit;
  }
  for (std::size_t i = 0; i < snap.size(); ++i) pieces_[snap[i]].level = index.level_of(i);
  base_ = index.base_cell();

  for (std::size_t i = 0; i < snap.size(); ++i) {
    const std::uint32_t sk = snap[i];
    const Piece& s = pieces_[sk];
    if (s.touched == pass_ || touched_joints_.contains(s.a) || touched_joints_.contains(s.b)) {
      requery(sk);  // none of its pairs with later segments is looked at
      continue;
    }
    const std::vector<std::size_t>& candidates = index.after(i);
    if (!compared_.take(candidates.size()) && run_out(total_.dense)) return End::Limit;
    for (const std::size_t j : candidates) {
      if (!extents_near(boxes[i], boxes[j], t_)) continue;
      if (!near_.take(1) && run_out(total_.crowded)) return End::Limit;
      const Look look = look_at(sk, snap[j]);
      if (look == Look::Skipped) carry(sk, snap[j]);
      if (look == Look::IdentifiersOut) return End::IdentifiersOut;
      if (look == Look::Linked) {
        requery(sk);  // s is touched: its later pairs are passed over
        break;
      }
    }
  }
  return counting_ ? End::Limit : End::Done;
}

// After a pass that linked: the grid follows the segments the pass changed,
// whose pairs the next pass looks at again.
void Linker::settle_pass() {
  if (!grid_) {
    grid_ = std::make_unique<BoxGrid>(t_, base_);
    for (std::uint32_t k = 0; k < pieces_.size(); ++k) {
      Piece& p = pieces_[k];
      if (!p.alive || !p.listed || p.changed == pass_) continue;  // placed below
      p.level = grid_->level_near(p.box, p.level);
      grid_->place(k, p.box, p.level);
    }
  }
  for (const std::uint32_t k : changed_) {
    Piece& p = pieces_[k];
    if (p.alive && p.listed) {
      p.level = grid_->level_near(p.box, p.level);
      grid_->place(k, p.box, p.level);
      requery(k);
    } else {
      grid_->remove(k);
    }
  }
  changed_.clear();
  if (full_next_) {
    for (std::uint32_t k = 0; k < pieces_.size(); ++k)
      if (pieces_[k].alive && pieces_[k].listed) requery(k);
    full_next_ = false;
  }
}

Linker::End Linker::later_pass() {
  // The pairs carried over, in order, but those of the segments looked at
  // again in full: found again below if they still pass the extent test.
  std::vector<PairKey>& pairs = pairs_;
  pairs.clear();
  std::swap(pairs, carried_);
  std::erase_if(pairs, [&](PairKey p) {
    const Piece& s = pieces_[first(p)];
    const Piece& w = pieces_[second(p)];
    return s.queued == pass_ || w.queued == pass_ || !s.listed || !w.listed;
  });
  // The pairs of those segments, each once: a pair of two of them from the
  // one numbered first. The budget is checked as they come, so that a crowd
  // is given up before its pairs fill the memory.
  for (const std::uint32_t d : requery_) {
    const Piece& p = pieces_[d];
    if (!p.alive || !p.listed) continue;
    const u64 met = grid_->near(d, [&](std::uint32_t x) {
      const Piece& q = pieces_[x];
      if (q.queued == pass_ && x < d) return;
      pairs.push_back(p.id < q.id ? pair_key(d, x) : pair_key(x, d));
    });
    if (!compared_.take(met) && run_out(total_.dense)) return End::Limit;
    if (pairs.size() > near_.left && run_out(total_.crowded)) return End::Limit;
  }
  requery_.clear();
  std::sort(pairs.begin(), pairs.end(), [this](PairKey x, PairKey y) { return before(x, y); });
  if (!near_.take(pairs.size()) && run_out(total_.crowded)) return End::Limit;
  for (const PairKey pr : pairs) {
    const Look look = look_at(first(pr), second(pr));
    if (look == Look::Skipped) carried_.push_back(pr);
    if (look == Look::IdentifiersOut) return End::IdentifiersOut;
  }
  return counting_ ? End::Limit : End::Done;
}

CrossingLinkCounts Linker::run() {
  load();
  End end = first_pass();
  while (end != End::Limit && pass_links_ > 0) {
    // A pass that ended for want of identifiers left pairs unseen: the next
    // looks at every pair again.
    full_next_ = end == End::IdentifiersOut;
    settle_pass();
    ++pass_;
    pass_links_ = 0;
    touched_joints_.clear();
    end = later_pass();
  }
  return total_;
}

}  // namespace

CrossingLinkCounts link_crossings(Model& m, const SearchLimits& limits) {
  Linker linker(m, limits);
  return linker.run();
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
  Budget near{limits.near_pairs}, compared{limits.comparisons};
  OverlapSearch search;
  BoxIndex index(boxes, t, near.left);
  if (index.crowded() || !near.take(index.cross_pairs())) {
    search.crowded = true;
    return search;
  }

  std::vector<SegmentOverlap>& out = search.pairs;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const Candidate& ci = cands[i];
    const Vec3 dir = ci.b - ci.a;
    const Vec3 e = {dir[0] / ci.length, dir[1] / ci.length, dir[2] / ci.length};
    const std::vector<std::size_t>& candidates = index.after(i);
    if (!compared.take(candidates.size())) {
      search.dense = true;
      return search;
    }
    for (std::size_t j : candidates) {
      if (!extents_near(boxes[i], boxes[j], t)) continue;
      if (!near.take(1)) {
        search.crowded = true;
        return search;
      }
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
        if (out.size() > most) return search;
      }
    }
  }
  return search;
}

}  // namespace corvane
