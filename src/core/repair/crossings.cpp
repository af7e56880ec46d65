#include "core/repair/crossings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <queue>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "core/model_edit.h"
#include "core/repair/box_grid.h"
#include "core/repair/box_index.h"
#include "core/repair/closest_points.h"
#include "core/repair/drawing_frame.h"
#include "core/repair/grid.h"
#include "core/repair/interval_forest.h"
#include "core/repair/joint_table.h"

namespace corvane {

namespace {

// A segment as the passes see it: its joints and their positions, and the
// box of its two ends in the drawing's frame (what every pair reads first
// comes first). Boxes and regions are all in that frame.
struct Piece {
  u64 id = 0, a = 0, b = 0;
  std::uint32_t touched = 0;  // the pass that last linked it, or made it
  std::uint32_t bag = 0xFFFFFFFFu;  // its partner bag, if it keeps one
  // The level of the index it was listed on, or that of the segment it was
  // cut from: where its own pieces go.
  int level = BoxGrid::kWide;
  bool listed = false;  // both joints exist: a segment of the passes
  bool alive = true;    // still in the model
  bool imported = false;  // made by the import, or cut from a segment it made
  // The segment its partners were found for (its own, or the one it was
  // cut from), which it keeps within `reach` of: the tolerance at first,
  // more for a piece that keeps moving away (see requery).
  std::uint32_t anchor = 0;
  double reach = 0;
  Vec3 pa{}, pb{};
  Box box;
  Box region;  // holds the box: every segment whose region passes the extent test with it is a partner
  // Where along the line of its partner list it may lie (see Linker::Bag):
  // the stretch of its own ends, grown by its reach, that a cut left it.
  double zone_lo = 0, zone_hi = 0;
};

// The extent test on the model's axes, from the segments' ends: the rule's
// own, whatever the frame of the boxes.
bool ends_near(const Piece& s, const Piece& w, double t) {
  for (int c = 0; c < 3; ++c) {
    const double s_lo = std::min(s.pa[c], s.pb[c]), s_hi = std::max(s.pa[c], s.pb[c]);
    const double w_lo = std::min(w.pa[c], w.pb[c]), w_hi = std::max(w.pa[c], w.pb[c]);
    if (!(s_lo - t <= w_hi && w_lo - t <= s_hi)) return false;
  }
  return true;
}

// Whether two segments are drawn over one another along one line: both
// ends of one within t of the other's line (as a line, beyond its ends
// too), and the stretches they cover along it sharing more than t. A link
// of such two is no crossing. Two that only meet end to end along a line
// touch: their link is a contact.
bool along_one_line(const Piece& s, const Piece& w, double t) {
  const auto on_line = [t](const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    const double length = norm(d);
    if (!(length > 0)) return norm(p - a) <= t;
    return norm(cross(p - a, d)) / length <= t;
  };
  if (!(on_line(w.pa, s.pa, s.pb) && on_line(w.pb, s.pa, s.pb)) &&
      !(on_line(s.pa, w.pa, w.pb) && on_line(s.pb, w.pa, w.pb))) {
    return false;
  }
  const Vec3 d = norm(s.pb - s.pa) >= norm(w.pb - w.pa) ? s.pb - s.pa : w.pb - w.pa;
  const double length = norm(d);
  if (!(length > 0)) return false;
  const auto at = [&](const Vec3& p) { return dot(p - s.pa, d) / length; };
  const double s0 = std::min(at(s.pa), at(s.pb)), s1 = std::max(at(s.pa), at(s.pb));
  const double w0 = std::min(at(w.pa), at(w.pb)), w1 = std::max(at(w.pa), at(w.pb));
  return std::min(s1, w1) - std::max(s0, w0) > t;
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
  const auto met = meeting_points(s.pa, s.pb, w.pa, w.pb, t);
  if (!met) return std::nullopt;
  std::tie(k.u, k.v, k.x1, k.x2) = *met;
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

Cut cut_segment(Model& m, Lineage& lineage, u64 segment, double u) {
  const u64 joint = split_segment_at(m, segment, u, LoadSharing::ByCaller).value();
  const Cut c{joint, segment, m.next_id - 1};
  lineage.cut(segment, u, c.far_piece);
  return c;
}

// merge_nodes(m, keep, cut.joint) for a joint that a cut has just made: only
// the two pieces name it and no load case does, so only they are re-pointed
// (merge_nodes would look through every segment: a file with many crossings
// would take a time growing as their square).
void merge_cut_joint(Model& m, Lineage& lineage, u64 keep, const Cut& cut) {
  if (keep == cut.joint || !m.nodes.count(keep) || !m.nodes.count(cut.joint)) return;
  MergeOutcome merged;
  for (u64 id : {std::min(cut.near_piece, cut.far_piece), std::max(cut.near_piece, cut.far_piece)}) {
    Segment& s = m.segments.at(id);
    if (s.a == cut.joint) s.a = keep;
    if (s.b == cut.joint) s.b = keep;
    if (s.a == s.b) merged.collapsed.push_back(id);
  }
  for (u64 id : merged.collapsed) {
    delete_segment(m, id);
    for (Configuration& conf : m.configurations) conf.deactivated.erase(id);
  }
  m.nodes.erase(cut.joint);
  bump_revision(m);
  lineage.merged(m, keep, merged);  // the loads were set aside: the lineage leaves the pieces' on the joint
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
// Every pair that may ever need a look is kept, once, in the partner lists
// of both its segments: the pairs whose regions pass the extent test (a
// segment's region being a box around it, its own grown by a margin, in
// the drawing's own frame: see DrawingFrame) and whose anchors lie close
// enough (a segment's anchor being the segment its partners were found
// for, which it stays within a margin of), unless they share a joint. The
// first pass finds them through a BoxIndex of the regions. A segment's
// list holds each partner by the stretch of the anchor's line that the
// partner may come near (see Bag), in an IntervalForest, and the segment
// keeps the stretch of that line it may lie in, its zone. A cut splits the
// list at the cut: the partners that lie on one side only go to that
// side's piece, those that reach both sides stay on one and are copied to
// the other, and the side with fewer partners of its own moves to a new
// list while the other keeps the old. So a cut costs the partners of the
// smaller side and those that span it, whatever the length of the others
// and whatever their angle to the segment: a line cut at each of many
// crossings in turn moves a few partners at each cut, and a long member
// beside it is copied once a cut, as the pieces it lies beside. Each piece
// takes the part of the zone on its side of the cut and a region narrowed
// to its own box grown by the margin, and keeps its parent's anchor; its
// partners are among its parent's. Pairs sharing a joint are not kept: the
// joint's list of segments gives them back when a cut takes the joint from
// one of them (so the two pieces of a cut, once a later cut parts them, are
// partners again). Only a piece that leaves its region, its zone or its
// anchor's margin (joints merged onto points nearby, again and again) is
// looked for again, in a BoxGrid of the regions, with its own segment as
// anchor and a margin twice as wide.
//
// A pass takes the pairs waiting for a look in the rule's order, by the
// identifier of the first segment then of the second. A waiting pair waits
// in the heap of one of its two segments' lists, ordered by the other's
// identifier; a heap of lists gives the first of all. A list whose segment
// or one of its joints the pass touched is left whole for the next pass,
// and a pair skipped for its other segment moves to that segment's heap:
// so a long line linked once a pass costs nothing for the crossings that
// wait for it, whichever segment was drawn first. A heap may hold a pair
// under an identifier below its partner's (the partner's list passed to
// the far piece of a cut, whose identifier is higher): such an entry is
// put right when it comes first.
class Linker {
 public:
  Linker(Model& m, const SearchLimits& limits, Lineage& lineage, const ImportedSegments* imported)
      : m_(m),
        t_(effective_tolerance(m.settings)),
        limits_(limits),
        work_{limits.work},
        lineage_(lineage),
        imported_(imported) {}

  CrossingLinkCounts run();
  u64 work_done() const { return limits_.work - work_.left; }
  u64 touching() const { return touching_; }
  bool counted_all() const { return counted_all_; }
  u64 counted_at() const { return counted_at_; }
  const std::vector<u64>& dropped() const { return dropped_; }

 private:
  enum class End { Done, IdentifiersOut, Limit };
  enum class Look { Apart, Skipped, Linked, IdentifiersOut };
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  using Node = IntervalForest::Node;
  static constexpr Node kNil = IntervalForest::kNil;
  // Units of work, as BoxIndex counts them (some 10 to 40 ns here): a node walked
  // is one, a pair handed out by an index and compared two; an operation on
  // a heap or a partner list (a pair listed, moved, looked at, set waiting
  // or settled) 24, for the memory it reaches far apart, half of that for a
  // pair looked at and found sharing a joint (read no further) and a pair
  // settled for good (left where it lies) two; a pair kept four times 24,
  // for the memory it holds (some 150 bytes) until the linking ends; a cut
  // or a merge of joints in the model 256.
  static constexpr u64 kKeyed = 24;
  static constexpr u64 kKept = 4 * kKeyed;
  static constexpr u64 kEdit = 256;
  static constexpr u64 kCompared = kComparedWork;
  // A closest-point test of two segments (find_link's, or each of the two
  // that may_meet makes of the anchors) four, for its square roots and
  // divisions; whether a piece still lies within its reach of its anchor two.
  static constexpr u64 kClosest = 4;
  static constexpr u64 kMeet = 2 * kClosest;
  static constexpr u64 kHolds = 2;
  // A partner's stretch along a list's line two.
  static constexpr u64 kKey = 2;
  // Stretches along a list's line, and the distance they are found within,
  // grow by this much of the largest coordinate involved, for rounding.
  static constexpr double kLineRounding = 1e-9;
  // The furthest a piece's reach grows, in tolerances.
  static constexpr double kFurthest = 64;

  enum class State : std::uint8_t { Waiting, Settled, Dead };
  // A pair of segments, by their lists: its node in each, its state and,
  // while it waits, the side whose heap holds it. The stamp changes at every
  // change of state or heap, so that entries left behind are known.
  struct Pair {
    std::uint32_t bag[2] = {kNone, kNone};
    Node node[2] = {kNil, kNil};
    std::uint32_t stamp = 0;
    State state = State::Dead;
    std::uint8_t waits = 0;
  };
  struct Wait {
    u64 key;  // the partner's identifier, or one below it
    std::uint32_t pair, stamp;
  };
  struct WaitAfter {
    bool operator()(const Wait& x, const Wait& y) const { return x.key != y.key ? x.key > y.key : x.pair > y.pair; }
  };
  struct Mark {
    std::uint32_t pair, stamp;
  };
  // A segment's partner list. Partners are held by the stretch of the
  // list's line (a unit direction from an origin: the anchor of the segment
  // it was made for, which its pieces share) within which they may come
  // near any piece of that segment: the parameters along the line of the
  // points of the partner's anchor that lie within 2t and both reaches of
  // the line, grown by the partner's reach. A member crossing the segment
  // at any angle thus holds a short stretch around the crossing, and only
  // the cuts there split it.
  struct Bag {
    std::uint32_t owner = kNone;  // kNone: free
    Vec3 origin{}, dir{1, 0, 0};
    double reach = 0;  // that of the segment's pieces
    u64 owner_id = 0;  // its identifier, at hand for the heaps' order
    bool active = false;  // listed in active_
    Node root = kNil;
    std::vector<Wait> heap;     // pairs waiting here
    std::vector<Mark> settled;  // pairs settled since the segment last changed (some stale)
  };
  struct Next {
    u64 first, second;
    std::uint32_t bag;
    bool operator>(const Next& o) const {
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

  std::uint32_t new_bag(std::uint32_t owner, std::uint32_t like);
  void line_of(std::uint32_t b, std::uint32_t k);
  std::pair<double, double> along(std::uint32_t b, const Piece& p) const;
  std::pair<double, double> key_of(std::uint32_t b, std::uint32_t of);
  bool in_zone(const Piece& p) const;
  void free_bag(std::uint32_t b);
  std::uint32_t bag_of(std::uint32_t k);
  static int side_of(const Pair& p, std::uint32_t b) { return p.bag[0] == b ? 0 : 1; }
  std::uint32_t partner(std::uint32_t pair, std::uint32_t b) const {
    const Pair& p = pairs_[pair];
    return bags_[p.bag[1 - side_of(p, b)]].owner;
  }
  Node list(std::uint32_t b, std::uint32_t pair, std::uint32_t of);
  std::uint32_t new_pair(std::uint32_t x, std::uint32_t y);
  std::uint32_t make_pair(std::uint32_t x, std::uint32_t y);
  void link_pair(std::uint32_t x, std::uint32_t y);
  void link_lost(std::uint32_t k, u64 joint);
  std::uint32_t anchor_here(std::uint32_t k);
  bool holds(const Piece& p);
  bool may_meet(const Piece& p, const Piece& q);
  static bool share(const Piece& s, const Piece& w) { return s.b == w.b || s.b == w.a || s.a == w.a || s.a == w.b; }
  bool shares_joint(std::uint32_t pair) const {
    const Pair& p = pairs_[pair];
    return share(pieces_[bags_[p.bag[0]].owner], pieces_[bags_[p.bag[1]].owner]);
  }
  void wait(std::uint32_t pair, int side);
  void settle(std::uint32_t pair);
  void kill(std::uint32_t pair);
  void activate(std::uint32_t b);
  bool top(std::uint32_t b);
  void pop_top(std::uint32_t b);
  void wait_again(std::vector<Mark>& marks, std::uint32_t b0, std::uint32_t b1);
  void rekey(std::uint32_t b);
  void drop_pairs(std::uint32_t k);
  void changed(std::uint32_t k);
  void gone(std::uint32_t k);
  void joined_with(std::uint32_t k, std::vector<std::uint32_t>& out);
  void leave_out(std::uint32_t k, std::uint32_t kept);
  void drop_duplicates(std::vector<std::uint32_t> made);
  void split(std::uint32_t k, std::uint32_t f);
  void requery(std::uint32_t k);
  void regrid(std::uint32_t k);

  Model& m_;
  double t_;
  DrawingFrame frame_;
  u64 frame_work_ = 0;
  SearchLimits limits_;
  Budget work_;
  Lineage& lineage_;
  const ImportedSegments* imported_;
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
  IntervalForest forest_;
  std::vector<std::pair<Vec3, Vec3>> anchors_;
  std::vector<Pair> pairs_;
  std::vector<Bag> bags_;
  std::vector<std::uint32_t> free_bags_;
  std::vector<std::uint32_t> active_;  // lists that may hold waiting pairs
  std::vector<Node> nodes_;            // scratch
  double base_ = 1;                    // the finest cell of the first pass's index
  std::unique_ptr<BoxGrid> grid_;
  std::vector<std::uint32_t> regrid_;         // pieces whose region changed since the grid last saw them
  std::vector<std::uint32_t> requery_later_;  // pieces of a link that left their region
  // Segments left out as duplicates; the load cases and configurations
  // still name them until settle_duplicates.
  std::vector<u64> dropped_;
  std::vector<std::uint32_t> regrid_stamp_;
  std::uint32_t regrid_round_ = 1;
};

namespace {
bool box_within(const Box& inner, const Box& outer) {
  for (int a = 0; a < 3; ++a)
    if (!(outer.lo[a] <= inner.lo[a] && inner.hi[a] <= outer.hi[a])) return false;
  return true;
}

// The largest magnitude of the two positions' coordinates.
double magnitude(const Vec3& a, const Vec3& b) {
  double m = 0;
  for (int c = 0; c < 3; ++c) m = std::max({m, std::abs(a[c]), std::abs(b[c])});
  return m;
}

Box grown(const Box& b, double by) {
  Box g = b;
  for (int a = 0; a < 3; ++a) g.lo[a] -= by, g.hi[a] += by;
  return g;
}

// The region narrowed to the box grown by t: a piece's partners are those
// near its own stretch of the line, not near its parent's. Left as it is
// where the box does not lie within it.
void narrow(Box& region, const Box& box, double t) {
  for (int a = 0; a < 3; ++a) {
    const double lo = std::max(region.lo[a], box.lo[a] - t), hi = std::min(region.hi[a], box.hi[a] + t);
    if (lo <= box.lo[a] && box.hi[a] <= hi) region.lo[a] = lo, region.hi[a] = hi;
  }
}

}  // namespace

void Linker::load() {
  pieces_.reserve(m_.segments.size());
  const JointTable joints(m_);
  for (const auto& [id, s] : m_.segments) {
    Piece p;
    p.id = id, p.a = s.a, p.b = s.b;
    p.imported = imported_ && imported_->count(id) > 0;
    const Vec3 *pa = joints.find(s.a), *pb = joints.find(s.b);
    if (pa && pb) {
      p.listed = true;
      p.pa = *pa, p.pb = *pb;
      p.reach = t_;
      p.anchor = static_cast<std::uint32_t>(anchors_.size());
      anchors_.emplace_back(p.pa, p.pb);
    }
    pieces_.push_back(p);
  }
  // The anchors are the listed segments' ends: the frame is found from them.
  frame_ = drawing_frame(anchors_, frame_work_);
  for (Piece& p : pieces_) {
    if (!p.listed) continue;
    p.box = frame_.box_of(p.pa, p.pb);
    p.region = grown(p.box, t_);
  }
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
      p.box = frame_.box_of(p.pa, p.pb);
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
  p.imported = pieces_[parent].imported;
  p.anchor = pieces_[parent].anchor;
  p.reach = pieces_[parent].reach;
  p.touched = pass_;
  const auto ia = m_.nodes.find(p.a), ib = m_.nodes.find(p.b);
  p.listed = ia != m_.nodes.end() && ib != m_.nodes.end();
  if (p.listed) {
    p.pa = ia->second.pos, p.pb = ib->second.pos;
    p.box = frame_.box_of(p.pa, p.pb);
    p.region = p.box;
  }
  pieces_.push_back(p);
  list_at(p.a, k);
  if (p.b != p.a) list_at(p.b, k);
  spend(kEdit);
  return k;
}

// A list for piece `owner` on the line of list `like`, or (kNone) on its
// anchor's.
std::uint32_t Linker::new_bag(std::uint32_t owner, std::uint32_t like) {
  std::uint32_t b;
  if (!free_bags_.empty()) {
    b = free_bags_.back();
    free_bags_.pop_back();
  } else {
    if (bags_.size() >= kNone) throw std::length_error("too many segments");
    b = static_cast<std::uint32_t>(bags_.size());
    bags_.emplace_back();
  }
  Bag& bag = bags_[b];
  bag.owner = owner;
  bag.owner_id = pieces_[owner].id;
  bag.root = kNil;
  if (like != kNone) {
    const Bag& line = bags_[like];  // read after bags_ grew
    bag.origin = line.origin, bag.dir = line.dir, bag.reach = line.reach;
  } else {
    line_of(b, owner);
  }
  return b;
}

// List b's line from piece k's anchor, and k's zone along it.
void Linker::line_of(std::uint32_t b, std::uint32_t k) {
  Bag& bag = bags_[b];
  Piece& p = pieces_[k];
  const auto& [a0, a1] = anchors_[p.anchor];
  const Vec3 d = a1 - a0;
  const double length = norm(d);
  bag.origin = a0;
  // A point (or a segment whose length is not finite) has any line through it.
  bag.dir = length > 0 && std::isfinite(length) ? Vec3{d[0] / length, d[1] / length, d[2] / length} : Vec3{1, 0, 0};
  bag.reach = p.reach;
  double lo = std::min(dot(a0 - a0, bag.dir), dot(a1 - a0, bag.dir)) - p.reach;
  double hi = std::max(dot(a0 - a0, bag.dir), dot(a1 - a0, bag.dir)) + p.reach;
  if (!(lo <= hi)) lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
  p.zone_lo = lo - kLineRounding * magnitude(a0, a1);
  p.zone_hi = hi + kLineRounding * magnitude(a0, a1);
}

// The stretch of piece p's ends along list b's line.
std::pair<double, double> Linker::along(std::uint32_t b, const Piece& p) const {
  const Bag& bag = bags_[b];
  const double u = dot(p.pa - bag.origin, bag.dir), v = dot(p.pb - bag.origin, bag.dir);
  return {std::min(u, v), std::max(u, v)};
}

// Piece p lies within its zone along its list's line.
bool Linker::in_zone(const Piece& p) const {
  if (p.bag == kNone) return true;
  const auto [lo, hi] = along(p.bag, p);
  return p.zone_lo <= lo && hi <= p.zone_hi;
}

// The stretch of list b's line that piece `of` may come near (see Bag):
// the part of its anchor within R = 2t and both reaches of the line, found
// from its closest approach to the line (computed as a vector, so that no
// square cancels), R and the stretch grown for rounding. A stretch that
// is not finite reaches everywhere.
std::pair<double, double> Linker::key_of(std::uint32_t b, std::uint32_t of) {
  spend(kKey);
  const Bag& bag = bags_[b];
  const Piece& q = pieces_[of];
  const auto& [q0, q1] = anchors_[q.anchor];
  const Vec3& e = bag.dir;
  const double m = std::max(magnitude(q0, q1), magnitude(bag.origin, bag.origin));
  const double slack = kLineRounding * m;
  const double r = (2 * t_ + bag.reach + q.reach) * (1 + kLineRounding) + slack;
  const Vec3 d = q1 - q0, r0 = q0 - bag.origin;
  const Vec3 w0 = r0 - dot(r0, e) * e, w1 = d - dot(d, e) * e;  // across the line
  const double a = dot(w1, w1);
  double v0 = 0, v1 = 1;
  if (a > 0 && std::isfinite(a)) {
    const double at = -dot(w0, w1) / a;
    const Vec3 nearest = w0 + at * w1;
    const double left = r * r - dot(nearest, nearest);
    if (left >= 0) {
      const double h = std::sqrt(left / a);
      v0 = std::max(0.0, at - h), v1 = std::min(1.0, at + h);
    } else {
      v0 = v1 = clamp01(at);  // never within R: the nearest point
    }
    if (!(v0 <= v1)) v0 = 0, v1 = 1;
  }
  const double u0 = dot(point_at(q0, q1, v0) - bag.origin, e), u1 = dot(point_at(q0, q1, v1) - bag.origin, e);
  double lo = std::min(u0, u1) - q.reach - slack, hi = std::max(u0, u1) + q.reach + slack;
  if (std::isnan(lo)) lo = -std::numeric_limits<double>::infinity();
  if (std::isnan(hi)) hi = std::numeric_limits<double>::infinity();
  return {lo, hi};
}

// The list is empty; its index may still stand in active_ (the pass
// start drops it there unless it was taken again meanwhile).
void Linker::free_bag(std::uint32_t b) {
  Bag& bag = bags_[b];
  bag.owner = kNone;
  bag.root = kNil;
  std::vector<Wait>().swap(bag.heap);
  std::vector<Mark>().swap(bag.settled);
  free_bags_.push_back(b);
}

std::uint32_t Linker::bag_of(std::uint32_t k) {
  if (pieces_[k].bag == kNone) pieces_[k].bag = new_bag(k, kNone);
  return pieces_[k].bag;
}

// A node for the pair in list b, holding the stretch of the list's line
// that piece `of` may come near.
Linker::Node Linker::list(std::uint32_t b, std::uint32_t pair, std::uint32_t of) {
  const auto [lo, hi] = key_of(b, of);
  const Node n = forest_.make(lo, hi, pair);
  bags_[b].root = forest_.insert(bags_[b].root, n);
  return n;
}

// A pair of lists x and y, listed in neither yet, in no state.
std::uint32_t Linker::new_pair(std::uint32_t x, std::uint32_t y) {
  spend(kKept);
  if (pairs_.size() >= kNone) throw std::length_error("too many pairs");
  const auto pr = static_cast<std::uint32_t>(pairs_.size());
  pairs_.emplace_back();
  pairs_[pr].bag[0] = x, pairs_[pr].bag[1] = y;
  return pr;
}

// A pair of lists x and y, listed in both, in no state yet.
std::uint32_t Linker::make_pair(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t pr = new_pair(x, y);
  Pair& p = pairs_[pr];
  p.node[0] = list(x, pr, bags_[y].owner);
  p.node[1] = list(y, pr, bags_[x].owner);
  return pr;
}

// A new pair of lists x and y, of which x's piece has just changed: it
// waits in x's heap. Not kept when the two share a joint: the joint's
// list gives them back should a cut take it from one of them.
void Linker::link_pair(std::uint32_t x, std::uint32_t y) {
  if (share(pieces_[bags_[x].owner], pieces_[bags_[y].owner])) return;
  wait(make_pair(x, y), 0);
}

// Piece k, just cut, no longer names `joint`: the pieces that do, and that
// shared it with k's parent, are partners of k unless they share another
// joint with it or their regions do not meet.
void Linker::link_lost(std::uint32_t k, u64 joint) {
  const auto it = at_joint_.find(joint);
  if (it == at_joint_.end()) return;
  std::vector<std::uint32_t> named = it->second;
  spend(named.size());
  for (const std::uint32_t q : named) {
    if (q == k || !pieces_[q].alive || !pieces_[q].listed || share(pieces_[k], pieces_[q])) continue;
    if (extents_near(pieces_[k].region, pieces_[q].region, t_) && may_meet(pieces_[k], pieces_[q]))
      link_pair(bag_of(k), bag_of(q));
  }
}

// Piece k's own segment as its anchor, from now on.
std::uint32_t Linker::anchor_here(std::uint32_t k) {
  if (anchors_.size() >= kNone) throw std::length_error("too many segments");
  anchors_.emplace_back(pieces_[k].pa, pieces_[k].pb);
  return pieces_[k].anchor = static_cast<std::uint32_t>(anchors_.size() - 1);
}

// Both ends of the piece lie within its reach of its anchor, and so does
// all of it: the partners found for the anchor serve it.
bool Linker::holds(const Piece& p) {
  spend(kHolds);
  const auto& [a, b] = anchors_[p.anchor];
  const Vec3 d = b - a;
  const double dd = dot(d, d);
  for (const Vec3& x : {p.pa, p.pb}) {
    const double u = dd > 0 ? clamp01(dot(x - a, d) / dd) : 0.0;
    if (!(norm(x - point_at(a, b, u)) <= p.reach)) return false;
  }
  return true;
}

// Whether two pieces, each within its reach of its anchor, may ever come
// within the tolerance of each other while they are: unless their anchors
// lie further apart than the tolerance and both reaches (with room for
// rounding), they are partners. A member lying across a floor thus meets
// the columns it crosses, not all those its box holds.
bool Linker::may_meet(const Piece& p, const Piece& q) {
  spend(kMeet);
  const auto& [a0, a1] = anchors_[p.anchor];
  const auto& [b0, b1] = anchors_[q.anchor];
  double magnitude = 0;
  for (const Vec3& x : {a0, a1, b0, b1})
    for (int c = 0; c < 3; ++c) magnitude = std::max(magnitude, std::abs(x[c]));
  double least = std::numeric_limits<double>::infinity();
  for (const auto& [u, v] : {closest_parameters(a0, a1, b0, b1), closest_approach(a0, a1, b0, b1)})
    least = std::min(least, norm(point_at(b0, b1, v) - point_at(a0, a1, u)));
  return !(least > 2 * t_ + p.reach + q.reach + 1e-9 * magnitude);
}

void Linker::activate(std::uint32_t b) {
  if (bags_[b].active) return;
  bags_[b].active = true;
  active_.push_back(b);
}

// The pair waits in the heap of its list on `side`, under its partner's identifier.
void Linker::wait(std::uint32_t pair, int side) {
  spend(kKeyed);
  Pair& p = pairs_[pair];
  p.state = State::Waiting;
  p.waits = static_cast<std::uint8_t>(side);
  ++p.stamp;
  const std::uint32_t b = p.bag[side];
  bags_[b].heap.push_back({bags_[p.bag[1 - side]].owner_id, pair, p.stamp});
  std::push_heap(bags_[b].heap.begin(), bags_[b].heap.end(), WaitAfter());
  activate(b);
}

// Settled until one of its two pieces changes: noted in both lists.
void Linker::settle(std::uint32_t pair) {
  spend(kKeyed);
  Pair& p = pairs_[pair];
  p.state = State::Settled;
  ++p.stamp;
  for (const std::uint32_t b : p.bag) bags_[b].settled.push_back({pair, p.stamp});
}

// Never looked at again: its regions no longer meet, or a piece is gone,
// or the two share a joint. Its nodes stay in both lists, passed over by
// whatever walks them (a list's cut takes them out of the side it moves):
// taking them out of two trees at once would reach far more memory than
// the pair itself, most often for nothing (the last pass of a linking
// settles every pair left, and its lists are dropped whole at the end).
void Linker::kill(std::uint32_t pair) {
  spend(kCompared);
  Pair& p = pairs_[pair];
  p.state = State::Dead;
  ++p.stamp;
}

// Whether list b has a waiting pair, its heap then showing the first under
// its partner's identifier; entries left behind are dropped, those under an
// identifier below the partner's put right.
bool Linker::top(std::uint32_t b) {
  std::vector<Wait>& heap = bags_[b].heap;
  while (!heap.empty()) {
    const Wait w = heap.front();
    const Pair& p = pairs_[w.pair];
    if (p.state == State::Waiting && p.stamp == w.stamp && p.bag[p.waits] == b) {
      const u64 key = bags_[p.bag[1 - p.waits]].owner_id;
      if (key == w.key) return true;
      std::pop_heap(heap.begin(), heap.end(), WaitAfter());
      heap.back().key = key;
      std::push_heap(heap.begin(), heap.end(), WaitAfter());
    } else {
      std::pop_heap(heap.begin(), heap.end(), WaitAfter());
      heap.pop_back();
    }
    spend(kKeyed);
  }
  return false;
}

void Linker::pop_top(std::uint32_t b) {
  std::vector<Wait>& heap = bags_[b].heap;
  std::pop_heap(heap.begin(), heap.end(), WaitAfter());
  heap.pop_back();
}

// The settled pairs noted in `marks` (by lists b0 and b1, whose pieces have
// just changed) wait again, in their heaps, unless they share a joint.
void Linker::wait_again(std::vector<Mark>& marks, std::uint32_t b0, std::uint32_t b1) {
  spend(marks.size());
  for (const Mark& mk : marks) {
    const Pair& p = pairs_[mk.pair];
    if (p.state != State::Settled || p.stamp != mk.stamp) continue;
    const int side = p.bag[0] == b0 || p.bag[0] == b1 ? 0 : 1;
    if (shares_joint(mk.pair)) {
      kill(mk.pair);
    } else {
      wait(mk.pair, side);
    }
  }
}

// The pairs of list b waiting in their partners' heaps, under the
// identifier its piece has now: it passed to a piece whose identifier is
// below its parent's (a model whose counter lies below an identifier it holds).
void Linker::rekey(std::uint32_t b) {
  nodes_.clear();
  forest_.each(bags_[b].root, [&](Node n) { nodes_.push_back(n); });
  spend(nodes_.size());
  for (const Node n : nodes_) {
    const std::uint32_t pr = forest_.item(n);
    const Pair& p = pairs_[pr];
    if (p.state == State::Waiting && p.bag[p.waits] != b) wait(pr, p.waits);
  }
}

// Piece k's pairs, out of every list.
void Linker::drop_pairs(std::uint32_t k) {
  const std::uint32_t b = pieces_[k].bag;
  if (b == kNone) return;
  nodes_.clear();
  forest_.each(bags_[b].root, [&](Node n) { nodes_.push_back(n); });
  spend(nodes_.size());
  for (const Node n : nodes_)
    if (pairs_[forest_.item(n)].state != State::Dead) kill(forest_.item(n));
  bags_[b].root = kNil;
  bags_[b].heap.clear();
  bags_[b].settled.clear();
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
  drop_pairs(k);
  Piece& p = pieces_[k];
  // A piece that moves again and again (merges drag a line, a tolerance at
  // a time) reaches twice as far each time, up to a bound: it is looked for
  // a few times, not at every merge.
  p.reach = std::min(2 * p.reach, kFurthest * t_);
  p.region = grown(p.box, p.reach);
  anchor_here(k);
  if (p.bag != kNone) line_of(p.bag, k);
  bag_of(k);
  if (!grid_) {
    grid_ = std::make_unique<BoxGrid>(t_, base_);
    u64 placed = 0;
    for (std::uint32_t q = 0; q < pieces_.size(); ++q) {
      Piece& x = pieces_[q];
      if (!x.alive || !x.listed) continue;
      x.level = grid_->level_near(x.region, x.level);
      placed += 1 + grid_->place(q, x.region, x.level);
    }
    spend(placed);
  } else {
    regrid(k);
  }
  u64 placed = 0;
  for (const std::uint32_t q : regrid_) {
    Piece& x = pieces_[q];
    if (x.alive && x.listed) {
      x.level = grid_->level_near(x.region, x.level);
      placed += 1 + grid_->place(q, x.region, x.level);
    } else {
      grid_->remove(q);
      ++placed;
    }
  }
  spend(placed);
  regrid_.clear();
  if (++regrid_round_ == 0) {
    std::fill(regrid_stamp_.begin(), regrid_stamp_.end(), 0);
    regrid_round_ = 1;
  }
  std::vector<std::uint32_t> found;
  spend(grid_->near(k, [&](std::uint32_t q) { found.push_back(q); }));
  spend(found.size());
  for (const std::uint32_t q : found)
    if (pieces_[q].alive && pieces_[q].listed && may_meet(pieces_[k], pieces_[q])) link_pair(bag_of(k), bag_of(q));
}

// Piece k changed in place (a joint of it merged into another): its pairs
// wait for a look, unless it left its region.
void Linker::changed(std::uint32_t k) {
  Piece& p = pieces_[k];
  if (!p.alive || !p.listed) {
    gone(k);
    return;
  }
  if (!box_within(p.box, p.region) || !holds(p) || !in_zone(p)) {
    requery(k);
    return;
  }
  if (p.bag == kNone) return;
  std::vector<Mark> marks;
  marks.swap(bags_[p.bag].settled);
  wait_again(marks, p.bag, p.bag);
}

void Linker::gone(std::uint32_t k) {
  drop_pairs(k);
  if (pieces_[k].bag != kNone) free_bag(pieces_[k].bag);
  pieces_[k].bag = kNone;
  regrid(k);
}

// The other live pieces joining the two joints of piece k.
void Linker::joined_with(std::uint32_t k, std::vector<std::uint32_t>& out) {
  out.clear();
  const Piece& p = pieces_[k];
  if (!p.alive || !p.listed || p.a == p.b) return;
  const auto at_a = at_joint_.find(p.a), at_b = at_joint_.find(p.b);
  if (at_a == at_joint_.end() || at_b == at_joint_.end()) return;
  const std::vector<std::uint32_t>& fewer = at_a->second.size() <= at_b->second.size() ? at_a->second : at_b->second;
  spend(fewer.size());
  for (const std::uint32_t q : fewer) {
    const Piece& o = pieces_[q];
    if (q == k || !o.alive) continue;
    if ((o.a == p.a && o.b == p.b) || (o.a == p.b && o.b == p.a)) out.push_back(q);
  }
}

// Piece k leaves the model; `kept`, on the same two joints, takes what it bore.
void Linker::leave_out(std::uint32_t k, std::uint32_t kept) {
  const u64 id = pieces_[k].id;
  lineage_.left_out(id, pieces_[kept].id, pieces_[k].a != pieces_[kept].a);
  dropped_.push_back(id);
  m_.segments.erase(id);
  bump_revision(m_);
  reread(k);
  gone(k);
  ++total_.duplicates;
}

// The segments a link just made or moved (the pieces of a cut, those an end
// merge moved onto its joint), the higher identifiers first: each that
// joins two joints another segment already joins gives way to the lowest
// identifier of those it may give way to, so that of several alike moved
// onto one pair the lowest stays; where it may not, segments there that
// the import made give way to it; segments that carry different data both
// stay.
void Linker::drop_duplicates(std::vector<std::uint32_t> made) {
  std::sort(made.begin(), made.end(), [&](std::uint32_t x, std::uint32_t y) { return pieces_[x].id > pieces_[y].id; });
  std::vector<std::uint32_t> there;
  for (const std::uint32_t k : made) {
    joined_with(k, there);
    if (there.empty()) continue;
    // A comparison of data reads every case's and configuration's set.
    spend(kKeyed * (1 + m_.cases.size() + m_.configurations.size()) * there.size());
    const Piece& p = pieces_[k];
    std::optional<std::uint32_t> kept;
    for (const std::uint32_t q : there) {
      if ((!kept || pieces_[q].id < pieces_[*kept].id) &&
          gives_way(m_, p.id, p.imported, pieces_[q].id, pieces_[q].imported)) {
        kept = q;
      }
    }
    if (kept) {
      leave_out(k, *kept);
    } else if (!p.imported) {
      for (const std::uint32_t q : there)
        if (pieces_[q].imported) leave_out(q, k);
    }
  }
}

// Piece k was cut: k keeps the part from its joint a, f is the rest. Its
// list goes to the two pieces, split at the cut along its line.
void Linker::split(std::uint32_t k, std::uint32_t f) {
  Piece& pk = pieces_[k];
  Piece& pf = pieces_[f];
  const Box region = pk.region;
  const u64 joint_a = pk.a, joint_b = pf.b;  // the segment's, before the cut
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
  const std::uint32_t b = bag_of(k);
  const double zone_lo = pk.zone_lo, zone_hi = pk.zone_hi;
  const auto [k_from, k_to] = along(b, pk);
  const auto [f_from, f_to] = along(b, pf);
  const bool k_low = 0.5 * k_from + 0.5 * k_to <= 0.5 * f_from + 0.5 * f_to;
  const std::uint32_t low = k_low ? k : f, high = k_low ? f : k;
  const double slack = kLineRounding * magnitude(pk.pa, pk.pb) + kLineRounding * magnitude(pf.pb, bags_[b].origin);
  double hi_low = std::min((k_low ? k_to : f_to) + pk.reach + slack, zone_hi);
  double lo_high = std::max((k_low ? f_from : k_from) - pk.reach - slack, zone_lo);
  if (!(std::isfinite(hi_low) && std::isfinite(lo_high))) {
    // No cut to share along: each side keeps the whole stretch.
    hi_low = zone_hi;
    lo_high = zone_lo;
  }
  pieces_[low].zone_lo = zone_lo, pieces_[low].zone_hi = hi_low;
  pieces_[high].zone_lo = lo_high, pieces_[high].zone_hi = zone_hi;
  Box low_region = region, high_region = region;
  narrow(low_region, pieces_[low].box, pk.reach);
  narrow(high_region, pieces_[high].box, pk.reach);
  pieces_[low].region = low_region;
  pieces_[high].region = high_region;
  regrid(k);
  regrid(f);

  // The partners on the low side come first along the axis; of them, those
  // that reach the high side too span the cut.
  Node low_list, high_list;
  forest_.split(bags_[b].root, [&](double lo) { return lo - t_ <= hi_low; }, low_list, high_list);
  nodes_.clear();
  spend(forest_.reaching(low_list, [&](double hi) { return lo_high - t_ <= hi; }, [&](Node n) { nodes_.push_back(n); }));
  std::vector<Node> spanning;
  spanning.swap(nodes_);
  const std::size_t only_low = forest_.size(low_list) - spanning.size(), only_high = forest_.size(high_list);
  const bool low_small = only_low <= only_high;
  const std::uint32_t small = low_small ? low : high, large = low_small ? high : low;
  std::vector<Mark> marks;
  marks.swap(bags_[b].settled);
  bags_[b].owner = large;
  bags_[b].owner_id = pieces_[large].id;
  pieces_[large].bag = b;
  const std::uint32_t nb = new_bag(small, b);
  pieces_[small].bag = nb;
  // The smaller side's nodes go to the new list as they stand (the
  // spanning ones with the low side's), and the spanning ones are copied to
  // the side without them, where their regions still meet.
  const Node moving = low_small ? low_list : high_list;
  bags_[nb].root = moving;
  bags_[b].root = low_small ? high_list : low_list;
  nodes_.clear();
  forest_.each(moving, [&](Node n) { nodes_.push_back(n); });
  spend(kKeyed * nodes_.size());
  for (const Node n : nodes_) {
    const std::uint32_t pr = forest_.item(n);
    Pair& p = pairs_[pr];
    if (p.state == State::Dead) {
      bags_[nb].root = forest_.erase(bags_[nb].root, n);  // passed over until now
      continue;
    }
    const int s = side_of(p, b);
    p.bag[s] = nb;
    if (p.state == State::Waiting && p.waits == s) wait(pr, s);
  }
  // The copies hold the same stretches as the spanning ones (the two lists
  // share their line): made in their order, they join the list at once.
  const std::uint32_t copy_to = low_small ? b : nb;
  std::vector<Node> copies;
  for (const Node n : spanning) {
    const std::uint32_t pr = forest_.item(n);
    if (pairs_[pr].state == State::Dead) continue;
    const std::uint32_t q = partner(pr, low_small ? nb : b);
    if (pieces_[q].a == joint_a || pieces_[q].b == joint_a || pieces_[q].a == joint_b || pieces_[q].b == joint_b) {
      kill(pr);  // given back below to the piece that no longer shares that joint
      continue;
    }
    if (extents_near(pieces_[bags_[copy_to].owner].region, pieces_[q].region, t_) &&
        !share(pieces_[bags_[copy_to].owner], pieces_[q])) {
      const std::uint32_t y = bag_of(q);
      const std::uint32_t copy = new_pair(copy_to, y);
      Pair& c = pairs_[copy];
      c.node[0] = forest_.make(forest_.lo(n), forest_.hi(n), copy);
      copies.push_back(c.node[0]);
      c.node[1] = list(y, copy, bags_[copy_to].owner);
      wait(copy, 0);
    }
    // Not kept where its pieces now share a joint (the other segment of
    // the link, cut at the same joint).
    if (shares_joint(pr)) kill(pr);
  }
  bags_[copy_to].root = forest_.unite(bags_[copy_to].root, forest_.build(copies));
  // The pieces that shared a joint with the segment and no longer share
  // one with a piece of it (the two pieces share the cut joint).
  link_lost(f, joint_a);
  link_lost(k, joint_b);
  // A list that passed to a piece whose identifier is below its parent's
  // is waited for under that identifier.
  for (const std::uint32_t x : {b, nb})
    if (bags_[x].owner_id < pk.id) rekey(x);
  wait_again(marks, b, nb);
  for (const std::uint32_t x : {k, f})
    if (!box_within(pieces_[x].box, pieces_[x].region) || !holds(pieces_[x]) || !in_zone(pieces_[x]))
      requery_later_.push_back(x);
}

Linker::Look Linker::look_at(std::uint32_t sk, std::uint32_t wk) {
  const Piece& s = pieces_[sk];
  const Piece& w = pieces_[wk];
  if (s.b == w.b || s.b == w.a || s.a == w.a || s.a == w.b) return Look::Apart;
  spend(kKeyed - kKeyed / 2);
  if (s.touched == pass_ || w.touched == pass_) return Look::Skipped;
  if (!touched_joints_.empty()) {
    for (const u64 j : {s.a, s.b, w.a, w.b})
      if (touched_joints_.contains(j)) return Look::Skipped;
  }
  if (!ends_near(s, w, t_)) return Look::Apart;
  spend(kClosest);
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
  LinkMade told;
  told.s = s, told.w = w;
  told.cuts = static_cast<std::uint8_t>(k.cuts());
  told.end_merge = k.s_end && k.w_end;
  told.along = along_one_line(pieces_[sk], pieces_[wk], t_);
  told.own = imported_ != nullptr && !pieces_[sk].imported && !pieces_[wk].imported;
  if (k.s_end && k.w_end) {
    const u64 keep = std::min(k.js, k.jw), remove = std::max(k.js, k.jw);
    told.joint = keep;
    lineage_.joint_merged(remove, keep);
    std::vector<std::uint32_t> concerned = degenerate_;
    if (const auto it = at_joint_.find(remove); it != at_joint_.end())
      concerned.insert(concerned.end(), it->second.begin(), it->second.end());
    std::sort(concerned.begin(), concerned.end());
    concerned.erase(std::unique(concerned.begin(), concerned.end()), concerned.end());
    std::vector<u64> ids;
    ids.reserve(concerned.size());
    for (const std::uint32_t c : concerned) ids.push_back(pieces_[c].id);
    std::sort(ids.begin(), ids.end());
    lineage_.merged(m_, keep, merge_nodes(m_, keep, remove, ids));
    for (const std::uint32_t c : concerned) reread(c);
    drop_duplicates(concerned);
    if (std::none_of(concerned.begin(), concerned.end(), [&](std::uint32_t c) { return pieces_[c].alive; }))
      ++total_.void_links;
    degenerate_.clear();  // deleted, with the segments the merge collapsed
    for (const std::uint32_t c : concerned) changed(c);
    spend(kEdit + concerned.size());
    ++total_.end_merges;
  } else if (k.w_end) {
    told.joint = k.jw;
    const Cut c = cut_segment(m_, lineage_, s, k.u);
    merge_cut_joint(m_, lineage_, k.jw, c);
    reread(sk);
    const std::uint32_t fk = add_piece(c.far_piece, sk);
    split(sk, fk);
    drop_duplicates({sk, fk});
    if (!pieces_[sk].alive && !pieces_[fk].alive) ++total_.void_links;
    ++total_.splits;
  } else if (k.s_end) {
    told.joint = k.js;
    const Cut c = cut_segment(m_, lineage_, w, k.v);
    merge_cut_joint(m_, lineage_, k.js, c);
    reread(wk);
    const std::uint32_t fk = add_piece(c.far_piece, wk);
    split(wk, fk);
    drop_duplicates({wk, fk});
    if (!pieces_[wk].alive && !pieces_[fk].alive) ++total_.void_links;
    ++total_.splits;
  } else {
    const Cut cs = cut_segment(m_, lineage_, s, k.u);
    const Cut cw = cut_segment(m_, lineage_, w, k.v);
    merge_cut_joint(m_, lineage_, cs.joint, cw);
    told.joint = cs.joint;
    m_.nodes.at(cs.joint).pos = {(k.x1[0] + k.x2[0]) * 0.5, (k.x1[1] + k.x2[1]) * 0.5, (k.x1[2] + k.x2[2]) * 0.5};
    reread(sk);
    reread(wk);
    const std::uint32_t fs = add_piece(cs.far_piece, sk);
    const std::uint32_t fw = add_piece(cw.far_piece, wk);
    split(sk, fs);
    split(wk, fw);
    total_.splits += 2;
  }
  lineage_.linked(told);
  // Once every piece of the link has its region: those that left it.
  std::vector<std::uint32_t> later;
  later.swap(requery_later_);
  for (const std::uint32_t x : later)
    if (pieces_[x].alive && pieces_[x].listed) requery(x);
}

// Every pair of segments whose boxes pass the extent test, through a
// BoxIndex, listed by both and waiting for its first look in the list of
// the segment with more partners (the one a pass is likelier to touch).
bool Linker::gather() {
  std::vector<std::uint32_t> snap;
  std::vector<Box> boxes;
  snap.reserve(pieces_.size());
  boxes.reserve(pieces_.size());
  for (std::uint32_t k = 0; k < pieces_.size(); ++k) {
    if (!pieces_[k].listed) continue;  // names a missing joint: left out
    snap.push_back(k);
    boxes.push_back(pieces_[k].region);
  }
  if (!spend(kKeyed * snap.size() + frame_work_)) return false;
  const auto most = [&](u64 units) { return work_.left / units > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(work_.left / units); };
  // The index holds the pairs it keeps across levels (16 bytes each) only
  // while it lives; those kept for linking are charged as they are found.
  BoxIndex index(boxes, t_, most(kKeyed), most(1));
  if (!spend(index.work()) || index.crowded()) {
    spend(work_.left + 1);  // gave up: all the work allowed is spent
    return false;
  }
  for (std::size_t i = 0; i < snap.size(); ++i) pieces_[snap[i]].level = index.level_of(i);
  base_ = index.base_cell();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  std::vector<std::uint32_t> count(pieces_.size(), 0);
  for (std::size_t i = 0; i < snap.size(); ++i) {
    const std::size_t before = index.work();
    const std::vector<std::size_t>& candidates = index.after(i);
    if (!spend(index.work() - before + kCompared * candidates.size())) return false;
    for (const std::size_t j : candidates) {
      if (!extents_near(boxes[i], boxes[j], t_)) continue;  // their regions do not meet
      const Piece& s = pieces_[snap[i]];
      const Piece& w = pieces_[snap[j]];
      if (share(s, w)) continue;  // never linked while they share it
      if (!may_meet(s, w)) {
        if (out_) return false;
        continue;  // too far apart
      }
      if (!spend(kKept + kClosest)) return false;
      found.emplace_back(snap[i], snap[j]);
      ++count[snap[i]];
      ++count[snap[j]];
      if (find_link(s, w, t_)) ++touching_;
    }
  }
  // The lists, each made at once from its nodes in order.
  if (found.size() >= kNone) throw std::length_error("too many pairs");
  pairs_.resize(found.size());
  std::vector<std::vector<Node>> nodes(pieces_.size());
  for (std::uint32_t k = 0; k < pieces_.size(); ++k) {
    if (count[k] == 0) continue;
    bag_of(k);
    nodes[k].reserve(count[k]);
  }
  for (std::uint32_t pr = 0; pr < found.size(); ++pr) {
    const auto [x, y] = found[pr];
    Pair& p = pairs_[pr];
    p.bag[0] = pieces_[x].bag, p.bag[1] = pieces_[y].bag;
    for (int s = 0; s < 2; ++s) {
      const std::uint32_t of = s == 0 ? y : x;
      const auto [lo, hi] = key_of(p.bag[s], of);
      p.node[s] = forest_.make(lo, hi, pr);
      nodes[s == 0 ? x : y].push_back(p.node[s]);
    }
    p.state = State::Waiting;
    p.stamp = 1;
    p.waits = count[y] > count[x] ? 1 : 0;
    Bag& bag = bags_[p.bag[p.waits]];
    bag.heap.push_back({pieces_[p.waits == 0 ? y : x].id, pr, 1});
  }
  found = {};
  for (std::uint32_t k = 0; k < pieces_.size(); ++k) {
    if (nodes[k].empty()) continue;
    std::sort(nodes[k].begin(), nodes[k].end(), [&](Node a, Node b) {
      return forest_.lo(a) < forest_.lo(b) || (!(forest_.lo(b) < forest_.lo(a)) && forest_.item(a) < forest_.item(b));
    });
    Bag& bag = bags_[pieces_[k].bag];
    bag.root = forest_.build(nodes[k]);
    std::vector<Node>().swap(nodes[k]);
    if (!bag.heap.empty()) {
      std::make_heap(bag.heap.begin(), bag.heap.end(), WaitAfter());
      activate(pieces_[k].bag);
    }
  }
  counted_all_ = true;
  counted_at_ = work_done();
  return true;
}

Linker::End Linker::pass() {
  // A list's first waiting pair, in the rule's order; its heap shows it.
  const auto next = [&](std::uint32_t b) {
    const u64 o = bags_[b].owner_id, p = bags_[b].heap.front().key;
    return Next{std::min(o, p), std::max(o, p), b};
  };
  // Each list under the first entry of its heap, which may be left behind
  // or stand below its partner's identifier: put right when it comes first.
  std::vector<Next> lists;
  {
    std::vector<std::uint32_t> still;
    for (const std::uint32_t b : active_) {
      if (bags_[b].owner == kNone || bags_[b].heap.empty()) {
        bags_[b].active = false;
        continue;
      }
      still.push_back(b);
      lists.push_back(next(b));
    }
    active_.swap(still);
    if (!spend(kKeyed * active_.size())) {
      total_.exhausted = true;
      return End::Limit;
    }
  }
  // The lists in order, and those put back during the pass in a heap.
  std::sort(lists.begin(), lists.end(), [](const Next& x, const Next& y) { return y > x; });
  std::size_t at_list = 0;
  std::priority_queue<Next, std::vector<Next>, std::greater<>> heap;
  const auto from_lists = [&] { return at_list < lists.size() && (heap.empty() || heap.top() > lists[at_list]); };
  // Whether another list's first pair comes before x.
  const auto beyond = [&](const Next& x) {
    return (at_list < lists.size() && x > lists[at_list]) || (!heap.empty() && x > heap.top());
  };
  End end = End::Done;
  while ((at_list < lists.size() || !heap.empty()) && !out_ && end == End::Done) {
    Next at;
    if (from_lists()) {
      at = lists[at_list++];
    } else {
      at = heap.top();
      heap.pop();
    }
    // The same list as long as its first pair comes first of all.
    for (const std::uint32_t b = at.bag; !out_;) {
      const std::uint32_t o = bags_[b].owner;
      if (o == kNone) break;
      const Piece& owner = pieces_[o];
      if (owner.touched == pass_ || touched_joints_.contains(owner.a) || touched_joints_.contains(owner.b)) {
        break;  // all its pairs wait for the next pass
      }
      if (!top(b)) break;
      const Next now = next(b);
      if (now.first != at.first || now.second != at.second) {
        if (beyond(now)) {
          heap.push(now);
          break;
        }
        at = now;
      }
      if (!spend(kKeyed / 2)) break;  // the rest once it is read beyond its joints
      const std::uint32_t pr = bags_[b].heap.front().pair;
      const std::uint32_t q = partner(pr, b);
      const Look look = owner.id < pieces_[q].id ? look_at(o, q) : look_at(q, o);
      if (look == Look::IdentifiersOut) {
        end = End::IdentifiersOut;
        break;
      }
      if (look == Look::Linked) break;  // the list's piece is touched: it waits whole
      pop_top(b);
      if (look == Look::Skipped) {
        // Its partner, or a joint of it, was touched: it waits with the partner's pairs.
        wait(pr, 1 - side_of(pairs_[pr], b));
      } else if (share(pieces_[o], pieces_[q]) || !extents_near(pieces_[o].region, pieces_[q].region, t_)) {
        kill(pr);
      } else {
        settle(pr);
      }
      if (!top(b)) break;
      at = next(b);
      if (beyond(at)) {
        heap.push(at);
        break;
      }
    }
  }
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
  // Each crossing found makes two pieces at most: room for them at once.
  pieces_.reserve(pieces_.size() + 2 * std::min<u64>(touching_, kNone / 4));
  for (;;) {
    pass_links_ = 0;
    touched_joints_.clear();
    const End end = pass();
    if (end == End::Limit || pass_links_ == 0) break;
    ++pass_;
  }
  return total_;
}

}  // namespace

CrossingLinkCounts link_crossings(Model& m, const SearchLimits& limits, LinkingWork* spent,
                                  const ImportedSegments* imported, RepairTrail* trail) {
  Lineage lineage(m);
  Linker linker(m, limits, lineage, imported);
  const CrossingLinkCounts counts = linker.run();
  settle_duplicates(m, linker.dropped());
  lineage.restore(m);
  if (trail) trail->append(lineage.trail());
  if (spent) *spent = {linker.work_done(), linker.touching(), linker.counted_all(), linker.counted_at()};
  return counts;
}

}  // namespace corvane
