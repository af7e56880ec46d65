#include "core/repair/collinear.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/model_edit.h"
#include "core/repair/box_index.h"
#include "core/repair/drawing_frame.h"
#include "core/repair/grid.h"
#include "core/repair/joint_table.h"

namespace corvane {

namespace {

// Units of work, as the linking counts them: a pair of boxes handed out by
// the index and compared two; a pair kept, an end looked at on a segment or
// a piece claimed 24 (the memory they hold and reach); a change of the
// model 256.
constexpr u64 kKeyed = 24;
constexpr u64 kEdit = 256;

struct Entry {
  u64 id = 0, a = 0, b = 0;
  Vec3 pa{}, pb{};
  Vec3 e{};  // from pa towards pb, of unit length
  double length = 0;
  bool candidate = false;  // longer than the tolerance: may overlap another
};

bool finite(const Vec3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

double clamp01(double x) {
  if (x < 0 || std::isnan(x)) return 0;
  if (x > 1) return 1;
  return x;
}

Vec3 point_at(const Vec3& p0, const Vec3& p1, double u) {
  const Vec3 d = p1 - p0;
  return {p0[0] + u * d[0], p0[1] + u * d[1], p0[2] + u * d[2]};
}

// The ends of w lie within t of the line of s, and the stretch of s between
// their feet is longer than t (the overlap search's test, in its arithmetic:
// a distance d = √(x² + y² + z²) is t at most exactly when the sum of the
// squares is at most `square_t`, the largest whose root is).
bool covers(const Entry& s, const Entry& w, double t, double square_t) {
  const Vec3& e = s.e;
  const auto off_line = [&](const Vec3& r, double along) {
    const double x = r[0] - along * e[0], y = r[1] - along * e[1], z = r[2] - along * e[2];
    return !(x * x + y * y + z * z <= square_t);
  };
  const Vec3 ra = w.pa - s.pa, rb = w.pb - s.pa;
  double sa = 0, sb = 0;
  // An end on a joint of s lies on its line: the other end first.
  if (w.a == s.a || w.a == s.b) {
    sb = dot(rb, e);
    if (off_line(rb, sb)) return false;
    sa = dot(ra, e);
    if (off_line(ra, sa)) return false;
  } else {
    sa = dot(ra, e);
    if (off_line(ra, sa)) return false;
    sb = dot(rb, e);
    if (off_line(rb, sb)) return false;
  }
  const double overlap = std::min(std::max(sa, sb), s.length) - std::max(std::min(sa, sb), 0.0);
  return overlap > t;
}

// The least distance between two segments: of each end to the other
// segment, and of the closest points of their lines where both fall on the
// segments (from cross products, which keep their digits at small angles).
double segment_distance(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1) {
  const auto to = [](const Vec3& a, const Vec3& b, const Vec3& x) {
    const Vec3 d = b - a;
    const double dd = dot(d, d);
    return norm(x - point_at(a, b, dd > 0 ? clamp01(dot(x - a, d) / dd) : 0.0));
  };
  double least = std::min({to(q0, q1, p0), to(q0, q1, p1), to(p0, p1, q0), to(p0, p1, q1)});
  const Vec3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const Vec3 n = cross(d1, d2);
  const double nn = dot(n, n);
  if (nn > 0 && std::isfinite(nn)) {
    const double u = dot(n, cross(d2, r)) / nn, v = dot(n, cross(d1, r)) / nn;
    if (u >= 0 && u <= 1 && v >= 0 && v <= 1) least = std::min(least, norm(point_at(q0, q1, v) - point_at(p0, p1, u)));
  }
  return least;
}

bool share_joint(const Entry& x, const Entry& y) { return x.a == y.a || x.a == y.b || x.b == y.a || x.b == y.b; }

struct JointPair {
  u64 lo = 0, hi = 0;
  bool operator==(const JointPair&) const = default;
};
struct JointPairHash {
  std::size_t operator()(const JointPair& p) const {
    return static_cast<std::size_t>(CellKeyHash::mix(CellKeyHash::mix(p.lo) ^ p.hi));
  }
};
JointPair joint_pair(u64 x, u64 y) { return {std::min(x, y), std::max(x, y)}; }

// Who stays on a pair of joints, the least first: a segment unchanged (0),
// changed (1: moved by a merge, or cut and keeping its piece from joint a),
// a later piece of a cut (2), each by the identifier of its segment, then
// its place along it.
struct Rank {
  int category = 0;
  u64 id = 0;
  u64 piece = 0;
  bool operator==(const Rank&) const = default;
  bool operator<(const Rank& o) const { return std::tie(category, id, piece) < std::tie(o.category, o.id, o.piece); }
};
// A segment, or a piece of a cut, on a pair of joints.
struct Claimant {
  JointPair key;
  Rank rank;
  u64 data = 0;           // the segment whose data it carries
  bool imported = false;  // made by the import
  std::uint32_t keeper = 0;  // the claimant that stays in its place (itself when it stays)
  u64 made = 0;              // the identifier of a piece that stays, once made (category 2)
};

// A cut of a segment: at parameter u, where the joint lies on it; `own`
// when the segment and every partner whose end it is are the project's own
// (an import named the segments it made, and none of them is one).
struct Cut {
  double u = 0;
  u64 joint = 0;
  bool own = false;
};

class Settler {
 public:
  Settler(Model& m, const SearchLimits& limits, const std::vector<u64>* around, Lineage& lineage,
          const ImportedSegments* imported)
      : m_(m),
        t_(effective_tolerance(m.settings)),
        limits_(limits),
        around_(around),
        work_{limits.work},
        lineage_(lineage),
        imported_(imported) {}
  OverlapSettling run();

 private:
  bool spend(u64 n) {
    if (work_.take(n)) return true;
    work_.left = 0;
    return false;
  }
  OverlapSettling give_up(bool counted_all) {
    OverlapSettling out;
    out.exhausted = true;
    out.counted_all = counted_all;
    out.counted_at = counted_at_;
    out.pairs = pairs_.size();
    out.contact = contact_;
    out.work = limits_.work;
    return out;
  }
  bool load();
  bool find_pairs();
  u64 rep(u64 joint) const {
    const auto it = merged_.find(joint);
    return it == merged_.end() ? joint : it->second;
  }
  const Vec3& pos(u64 joint) const { return m_.nodes.at(joint).pos; }
  void cuts_of(std::uint32_t i, std::vector<Cut>& out);
  bool resolve(std::vector<Claimant>& claimants);
  bool imported(u64 id) const { return imported_ && imported_->count(id) > 0; }

  Model& m_;
  double t_;
  SearchLimits limits_;
  const std::vector<u64>* around_;
  Budget work_;
  Lineage& lineage_;
  const ImportedSegments* imported_;
  std::vector<Entry> entries_;
  std::size_t looked_ = 0;  // entries whose pairs are looked for
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs_;
  bool contact_ = false;
  u64 counted_at_ = 0;
  std::unordered_map<u64, u64> merged_;  // joint merged away → the joint it joins
  std::vector<std::size_t> adjacent_start_;
  std::vector<std::uint32_t> adjacent_;
};

// The segments to look at, in the index's order: with `around`, those
// segments first, then every other (for the contacts); else those that may
// overlap, ascending.
bool Settler::load() {
  if (!spend(m_.segments.size())) return false;
  const JointTable joints(m_);
  const auto entry = [&](u64 id, const Segment& s, Entry& e) {
    const Vec3 *pa = joints.find(s.a), *pb = joints.find(s.b);
    if (!pa || !pb) return false;
    e.id = id, e.a = s.a, e.b = s.b;
    e.pa = *pa, e.pb = *pb;
    if (!finite(e.pa) || !finite(e.pb)) return false;
    const Vec3 dir = e.pb - e.pa;
    e.length = norm(dir);
    e.e = {dir[0] / e.length, dir[1] / e.length, dir[2] / e.length};
    e.candidate = e.length > t_;
    return true;
  };
  if (around_) {
    std::vector<u64> focus = *around_;
    std::sort(focus.begin(), focus.end());
    focus.erase(std::unique(focus.begin(), focus.end()), focus.end());
    for (const u64 id : focus) {
      const auto it = m_.segments.find(id);
      Entry e;
      if (it != m_.segments.end() && entry(id, it->second, e)) entries_.push_back(e);
    }
    looked_ = entries_.size();
    for (const auto& [id, s] : m_.segments) {
      if (std::binary_search(focus.begin(), focus.end(), id)) continue;
      Entry e;
      if (entry(id, s, e)) entries_.push_back(e);
    }
  } else {
    for (const auto& [id, s] : m_.segments) {
      Entry e;
      if (entry(id, s, e) && e.candidate) entries_.push_back(e);
    }
    looked_ = entries_.size();
  }
  if (entries_.size() >= 0xFFFFFFFFu) throw std::length_error("too many segments");
  return true;
}

bool Settler::find_pairs() {
  // The index holds the boxes in the drawing's own frame (thin for members
  // at an angle to the model's axes); the pairs it yields pass the extent
  // test on the model's axes first, as the overlap search has them.
  u64 frame_work = 0;
  DrawingFrame frame;
  {
    std::vector<std::pair<Vec3, Vec3>> ends;
    ends.reserve(entries_.size());
    for (const Entry& e : entries_) ends.emplace_back(e.pa, e.pb);
    frame = drawing_frame(ends, frame_work);
  }
  if (!spend(frame_work)) return false;
  std::vector<Box> boxes, framed;
  boxes.reserve(entries_.size());
  framed.reserve(frame.turned ? entries_.size() : 0);
  for (const Entry& e : entries_) {
    boxes.push_back(box_of(e.pa, e.pb));
    if (frame.turned) framed.push_back(frame.box_of(e.pa, e.pb));
  }
  const auto within = [&](u64 units) {
    return work_.left / units > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(work_.left / units);
  };
  BoxIndex index(frame.turned ? framed : boxes, t_, within(kComparedWork), within(1));
  if (index.crowded() || index.cross_pairs() > work_.left / kComparedWork ||
      !spend(kComparedWork * index.cross_pairs()) || !spend(index.work())) {
    return false;
  }
  const double square_t = largest_square_within(t_);
  for (std::size_t i = 0; i < looked_; ++i) {
    const std::size_t before = index.work();
    const std::vector<std::size_t>& candidates = index.after(i);
    if (!spend(index.work() - before + kComparedWork * candidates.size())) return false;
    const Entry& x = entries_[i];
    for (const std::size_t j : candidates) {
      if (!extents_near(boxes[i], boxes[j], t_)) continue;
      const Entry& y = entries_[j];
      if (around_ && !contact_ && !share_joint(x, y) && segment_distance(x.pa, x.pb, y.pa, y.pb) <= t_) contact_ = true;
      if (!x.candidate || !y.candidate || !(covers(x, y, t_, square_t) || covers(y, x, t_, square_t))) continue;
      if (!spend(kKeyed)) return false;
      pairs_.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
    }
  }
  return true;
}

// Where member i is cut: the ends of its partners (as merged) that lie on
// it within the tolerance, further than that from its ends, ordered along
// it; of two such joints within the tolerance of each other the first only
// (the next round merges the other into it).
void Settler::cuts_of(std::uint32_t i, std::vector<Cut>& out) {
  out.clear();
  const Entry& x = entries_[i];
  const u64 ja = rep(x.a), jb = rep(x.b);
  if (ja == jb) return;
  const Vec3 pa = pos(ja), pb = pos(jb);
  const Vec3 d = pb - pa;
  const double dd = dot(d, d);
  for (std::size_t k = adjacent_start_[i]; k < adjacent_start_[i + 1]; ++k) {
    const Entry& y = entries_[adjacent_[k]];
    for (const u64 end : {rep(y.a), rep(y.b)}) {
      if (end == ja || end == jb) continue;
      const Vec3& p = pos(end);
      const double u = dot(p - pa, d) / dd;
      if (!(u > 0 && u < 1)) continue;
      if (!(norm(p - point_at(pa, pb, u)) <= t_) || !(norm(p - pa) > t_) || !(norm(p - pb) > t_)) continue;
      out.push_back({u, end, imported_ != nullptr && !imported(x.id) && !imported(y.id)});
    }
  }
  std::sort(out.begin(), out.end(),
            [](const Cut& p, const Cut& q) { return p.u < q.u || (p.u == q.u && p.joint < q.joint); });
  std::size_t kept = 0;
  for (const Cut& c : out) {
    if (kept > 0 && out[kept - 1].joint == c.joint) {
      out[kept - 1].own = out[kept - 1].own && c.own;
      continue;
    }
    if (kept > 0 && !(norm(pos(c.joint) - pos(out[kept - 1].joint)) > t_)) continue;
    out[kept++] = c;
  }
  out.resize(kept);
}

// Who stays on each pair of joints. Segments the user gave the same data
// (same_member_data) make one group, those the import made another: of a
// group the least by rank stays, the others give way to it; the import's
// give way to the least of the user's where there are any. Groups of the
// user's that differ all stay, for the user to choose. False when the work
// ran out.
bool Settler::resolve(std::vector<Claimant>& claimants) {
  std::vector<std::uint32_t> order(claimants.size());
  for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const Claimant& p = claimants[x];
    const Claimant& q = claimants[y];
    return std::tie(p.key.lo, p.key.hi, p.imported) < std::tie(q.key.lo, q.key.hi, q.imported) ||
           (std::tie(p.key.lo, p.key.hi, p.imported) == std::tie(q.key.lo, q.key.hi, q.imported) && p.rank < q.rank);
  });
  // A comparison of data reads every case's and configuration's set.
  const u64 compared = kKeyed * (1 + m_.cases.size() + m_.configurations.size());
  std::vector<std::uint32_t> kept;
  for (std::size_t g = 0; g < order.size();) {
    std::size_t end = g + 1;
    while (end < order.size() && claimants[order[end]].key == claimants[order[g]].key) ++end;
    kept.clear();
    std::optional<std::uint32_t> first_imported;
    for (std::size_t k = g; k < end; ++k) {
      Claimant& c = claimants[order[k]];
      c.keeper = order[k];
      if (c.imported) {
        if (!kept.empty()) {
          c.keeper = kept.front();
        } else if (first_imported) {
          c.keeper = *first_imported;
        } else {
          first_imported = order[k];
        }
        continue;
      }
      for (const std::uint32_t q : kept) {
        if (!spend(compared)) return false;
        if (same_member_data(m_, c.data, claimants[q].data)) {
          c.keeper = q;
          break;
        }
      }
      if (c.keeper == order[k]) kept.push_back(order[k]);
    }
    g = end;
  }
  return true;
}

OverlapSettling Settler::run() {
  OverlapSettling out;
  if (!load() || !find_pairs()) return give_up(false);
  counted_at_ = limits_.work - work_.left;
  out.counted_at = counted_at_;
  out.pairs = pairs_.size();
  out.contact = contact_;
  if (pairs_.empty()) {
    out.work = limits_.work - work_.left;
    return out;
  }

  // Ends within the tolerance of each other, in the pairs: each joint,
  // ascending, takes in the later ones it meets that nothing took in yet,
  // so that no joint is merged into one merged away (a row of joints a
  // little less than the tolerance apart does not fold into one).
  // A merge is the project's own when every pair that asks for it is.
  struct Near {
    JointPair ends;
    bool own = false;
  };
  std::vector<Near> near;
  for (const auto& [i, j] : pairs_) {
    const Entry& x = entries_[i];
    const Entry& y = entries_[j];
    const bool own = imported_ != nullptr && !imported(x.id) && !imported(y.id);
    for (const u64 e : {x.a, x.b})
      for (const u64 f : {y.a, y.b})
        if (e != f && norm(pos(e) - pos(f)) <= t_) near.push_back({joint_pair(e, f), own});
  }
  if (!spend(kKeyed * near.size())) return give_up(true);
  std::sort(near.begin(), near.end(), [](const Near& p, const Near& q) {
    return p.ends.lo < q.ends.lo || (p.ends.lo == q.ends.lo && p.ends.hi < q.ends.hi);
  });
  std::unordered_map<u64, bool> own_merge;  // joint merged away → whether the merge is the project's own
  for (const Near& n : near) {
    const JointPair& p = n.ends;
    if (!merged_.count(p.lo) && !merged_.count(p.hi)) {
      merged_.emplace(p.hi, p.lo);
      own_merge.emplace(p.hi, n.own);
    } else if (const auto it = merged_.find(p.hi); it != merged_.end() && it->second == p.lo) {
      own_merge[p.hi] = own_merge[p.hi] && n.own;
    }
  }

  // Each member's partners.
  adjacent_start_.assign(entries_.size() + 1, 0);
  for (const auto& [i, j] : pairs_) ++adjacent_start_[i + 1], ++adjacent_start_[j + 1];
  for (std::size_t k = 0; k < entries_.size(); ++k) adjacent_start_[k + 1] += adjacent_start_[k];
  adjacent_.resize(2 * pairs_.size());
  {
    std::vector<std::size_t> at(adjacent_start_.begin(), adjacent_start_.end() - 1);
    for (const auto& [i, j] : pairs_) adjacent_[at[i]++] = j, adjacent_[at[j]++] = i;
  }

  // The joints that pieces and segments settled here end at, and the
  // segments of the model on them: those a merge moves, those on two of
  // them that may join the same two joints as a piece.
  std::unordered_set<u64> joints;
  for (const auto& [i, j] : pairs_)
    for (const std::uint32_t k : {i, j}) joints.insert(rep(entries_[k].a)), joints.insert(rep(entries_[k].b));
  for (const auto& [gone, into] : merged_) joints.insert(gone);
  if (!spend(m_.segments.size())) return give_up(true);
  std::vector<u64> degenerate, local;
  std::unordered_map<u64, std::vector<u64>> naming;  // joint merged away → segments naming it, ascending
  std::unordered_set<u64> moved;
  for (const auto& [id, s] : m_.segments) {
    if (s.a == s.b) degenerate.push_back(id);
    const bool a_gone = merged_.count(s.a) > 0, b_gone = merged_.count(s.b) > 0;
    if (a_gone) naming[s.a].push_back(id);
    if (b_gone && s.b != s.a) naming[s.b].push_back(id);
    if (a_gone || b_gone) moved.insert(id);
    if (joints.count(s.a) && joints.count(s.b)) local.push_back(id);
  }

  // Where each member is cut.
  std::vector<std::uint32_t> members;
  for (std::uint32_t k = 0; k < entries_.size(); ++k)
    if (adjacent_start_[k + 1] > adjacent_start_[k]) members.push_back(k);
  std::sort(members.begin(), members.end(), [&](std::uint32_t p, std::uint32_t q) { return entries_[p].id < entries_[q].id; });
  std::vector<std::size_t> cut_start{0};
  std::vector<Cut> cuts, scratch;
  std::unordered_set<u64> cut_ids;
  std::vector<std::uint32_t> cut_members;
  for (const std::uint32_t i : members) {
    if (!spend(kKeyed * (adjacent_start_[i + 1] - adjacent_start_[i]))) return give_up(true);
    cuts_of(i, scratch);
    if (scratch.empty()) continue;
    if (!spend(kKeyed * (scratch.size() + 1))) return give_up(true);
    cut_ids.insert(entries_[i].id);
    cut_members.push_back(i);
    cuts.insert(cuts.end(), scratch.begin(), scratch.end());
    cut_start.push_back(cuts.size());
  }
  const auto pieces_of = [&](std::size_t c) {
    return std::span<const Cut>(cuts.data() + cut_start[c], cut_start[c + 1] - cut_start[c]);
  };
  const auto joint_of = [&](std::size_t c, std::size_t p) {
    const std::span<const Cut> at = pieces_of(c);
    return p == 0 ? rep(entries_[cut_members[c]].a) : at[p - 1].joint;
  };
  const auto joint_after = [&](std::size_t c, std::size_t p) {
    const std::span<const Cut> at = pieces_of(c);
    return p < at.size() ? at[p].joint : rep(entries_[cut_members[c]].b);
  };
  // Where piece p of cut member c starts and ends along the member.
  const auto from_of = [&](std::size_t c, std::size_t p) { return p == 0 ? 0.0 : pieces_of(c)[p - 1].u; };
  const auto to_of = [&](std::size_t c, std::size_t p) { return p < pieces_of(c).size() ? pieces_of(c)[p].u : 1.0; };

  // Who claims each pair of joints: the pieces of the members cut (each
  // member's first at cut_first[c]), then the segments there that no cut
  // changed (whole_first on).
  std::vector<Claimant> claimants;
  std::vector<std::size_t> cut_first;
  cut_first.reserve(cut_members.size());
  const auto whole_rank = [&](u64 id) { return Rank{moved.count(id) ? 1 : 0, id, 0}; };
  for (std::size_t c = 0; c < cut_members.size(); ++c) {
    const Entry& x = entries_[cut_members[c]];
    cut_first.push_back(claimants.size());
    for (std::size_t p = 0; p <= pieces_of(c).size(); ++p) {
      claimants.push_back({joint_pair(joint_of(c, p), joint_after(c, p)), p == 0 ? Rank{1, x.id, 0} : Rank{2, x.id, p},
                           x.id, imported(x.id)});
    }
  }
  const std::size_t whole_first = claimants.size();
  std::vector<u64> whole;
  for (const u64 id : local) {
    if (cut_ids.count(id)) continue;
    const Segment& s = m_.segments.at(id);
    const u64 a = rep(s.a), b = rep(s.b);
    if (a == b) continue;
    claimants.push_back({joint_pair(a, b), whole_rank(id), id, imported(id)});
    whole.push_back(id);
  }
  if (!spend(kKeyed * claimants.size()) || !resolve(claimants)) return give_up(true);
  const auto stays = [&](std::size_t k) { return claimants[k].keeper == k; };

  // What stays: the pieces kept and the segments left out.
  u64 kept_pieces = 0, left_pieces = 0, edits = merged_.size(), made_cuts = 0, left_whole = 0;
  // Of them, the project's own: cuts, and segments and pieces left out.
  u64 own_cuts = 0, own_left = 0;
  for (std::size_t c = 0; c < cut_members.size(); ++c) {
    made_cuts += pieces_of(c).size();
    for (const Cut& at : pieces_of(c)) own_cuts += at.own ? 1 : 0;
    ++edits;  // the segment shortened, or left out
    const bool own = imported_ != nullptr && !claimants[cut_first[c]].imported;
    for (std::size_t p = 0; p <= pieces_of(c).size(); ++p) {
      const bool kept = stays(cut_first[c] + p);
      if (p > 0) ++(kept ? kept_pieces : left_pieces);
      if (own && !kept) ++own_left;
    }
  }
  for (std::size_t k = whole_first; k < claimants.size(); ++k) {
    left_whole += stays(k) ? 0 : 1;
    if (imported_ != nullptr && !stays(k) && !claimants[k].imported) ++own_left;
  }
  edits += kept_pieces + left_whole;
  if (kept_pieces > limits_.new_segments) {
    out = {};
    out.stopped = true;
    out.pieces_reached = kept_pieces;
    out.pairs = pairs_.size();
    out.counted_at = counted_at_;
    out.work = limits_.work - work_.left;
    return out;
  }
  if (!spend(kEdit * edits)) return give_up(true);
  if (!ids_available(m_, kept_pieces)) {
    // A model whose identifiers run out: nothing is changed.
    out.unsettled = true;
    out.work = limits_.work - work_.left;
    return out;
  }

  // The merges, with the segments naming each joint merged away (and, at
  // the first, those whose two ends are one joint, which any merge deletes).
  std::vector<std::pair<u64, u64>> merges(merged_.begin(), merged_.end());
  std::sort(merges.begin(), merges.end());
  for (std::size_t k = 0; k < merges.size(); ++k) {
    std::vector<u64> segments = naming[merges[k].first];
    if (k == 0) {
      segments.insert(segments.end(), degenerate.begin(), degenerate.end());
      std::sort(segments.begin(), segments.end());
      segments.erase(std::unique(segments.begin(), segments.end()), segments.end());
    }
    lineage_.merged(m_, merges[k].second, merge_nodes(m_, merges[k].second, merges[k].first, segments));
    lineage_.joint_merged(merges[k].first, merges[k].second);
  }

  // The pieces kept beyond each segment's first, made as split_segment_at
  // makes them, in the order of the segments and along each.
  std::vector<u64> changed;
  std::vector<Segment> cut_segments;
  cut_segments.reserve(cut_members.size());
  for (const std::uint32_t i : cut_members) cut_segments.push_back(m_.segments.at(entries_[i].id));
  for (std::size_t c = 0; c < cut_members.size(); ++c) {
    const u64 id = entries_[cut_members[c]].id;
    for (std::size_t p = 1; p <= pieces_of(c).size(); ++p) {
      Claimant& cl = claimants[cut_first[c] + p];
      if (!stays(cut_first[c] + p)) continue;
      Segment part = cut_segments[c];
      part.a = joint_of(c, p);
      part.b = joint_after(c, p);
      const u64 made = take_id(m_).value();
      m_.segments.emplace(made, std::move(part));
      for (auto& [cid, lc] : m_.cases)
        if (lc.deactivated.count(id)) lc.deactivated.insert(made);
      for (Configuration& conf : m_.configurations)
        if (conf.deactivated.count(id)) conf.deactivated.insert(made);
      bump_revision(m_);
      cl.made = made;
      changed.push_back(made);
    }
  }
  const auto id_of = [&](std::size_t k) {
    const Claimant& cl = claimants[k];
    return cl.rank.category == 2 ? cl.made : cl.rank.id;
  };
  std::vector<u64> dropped;
  for (std::size_t c = 0; c < cut_members.size(); ++c) {
    const u64 id = entries_[cut_members[c]].id;
    if (stays(cut_first[c])) {
      m_.segments.at(id).b = joint_after(c, 0);
      changed.push_back(id);
    } else {
      m_.segments.erase(id);
      dropped.push_back(id);
    }
    bump_revision(m_);
  }
  // What each stretch of the members bore goes to the segment on it (the
  // pieces kept first, then those handed on); the segments left out whole
  // hand all they bore to the one kept.
  for (std::size_t c = 0; c < cut_members.size(); ++c) {
    const u64 id = entries_[cut_members[c]].id;
    for (std::size_t p = 0; p <= pieces_of(c).size(); ++p)
      if (stays(cut_first[c] + p)) lineage_.bears(id_of(cut_first[c] + p), id, from_of(c, p), to_of(c, p));
  }
  for (std::size_t c = 0; c < cut_members.size(); ++c) {
    const u64 id = entries_[cut_members[c]].id;
    for (std::size_t p = 0; p <= pieces_of(c).size(); ++p) {
      const std::size_t k = cut_first[c] + p;
      if (stays(k)) continue;
      const u64 kept = id_of(claimants[k].keeper);
      lineage_.hand(id, from_of(c, p), to_of(c, p), kept, joint_of(c, p) != m_.segments.at(kept).a);
    }
    if (!stays(cut_first[c])) lineage_.removed(id);
  }
  for (std::size_t k = whole_first; k < claimants.size(); ++k) {
    if (stays(k)) continue;
    const u64 id = whole[k - whole_first];
    const u64 kept = id_of(claimants[k].keeper);
    lineage_.left_out(id, kept, m_.segments.at(id).a != m_.segments.at(kept).a);
    dropped.push_back(id);
    m_.segments.erase(id);
    bump_revision(m_);
  }
  settle_duplicates(m_, dropped);
  for (const u64 id : moved)
    if (m_.segments.count(id)) changed.push_back(id);
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());

  // A pair of which neither segment changed is left as it was.
  std::unordered_set<u64> touched(changed.begin(), changed.end());
  touched.insert(dropped.begin(), dropped.end());
  for (const auto& [i, j] : pairs_) {
    if (!touched.count(entries_[i].id) && !touched.count(entries_[j].id) && m_.segments.count(entries_[i].id) &&
        m_.segments.count(entries_[j].id)) {
      out.unsettled = true;
      break;
    }
  }
  out.cuts = made_cuts;
  out.end_merges = merges.size();
  out.duplicates = dropped.size() + left_pieces;
  out.own_cuts = own_cuts;
  out.own_end_merges = static_cast<u64>(
      std::count_if(own_merge.begin(), own_merge.end(), [](const auto& entry) { return entry.second; }));
  out.own_duplicates = own_left;
  out.pieces = kept_pieces;
  out.changed = std::move(changed);
  out.work = limits_.work - work_.left;
  return out;
}

// The segments, by identifier, whose joints differ from `before` or that
// are new.
std::vector<u64> differing(const Model& m, const std::vector<std::tuple<u64, u64, u64>>& before) {
  std::vector<u64> out;
  auto it = before.begin();
  for (const auto& [id, s] : m.segments) {
    while (it != before.end() && std::get<0>(*it) < id) ++it;
    if (it == before.end() || std::get<0>(*it) != id || std::get<1>(*it) != s.a || std::get<2>(*it) != s.b)
      out.push_back(id);
  }
  return out;
}

}  // namespace

OverlapSettling settle_collinear_overlaps(Model& model, const SearchLimits& limits, const std::vector<u64>* around,
                                          const ImportedSegments* imported, RepairTrail* trail) {
  Lineage lineage(model);
  OverlapSettling out = Settler(model, limits, around, lineage, imported).run();
  lineage.restore(model);
  if (trail) trail->append(lineage.trail());
  return out;
}

namespace {

// The links of the trail told apart (see RepairTally), on the model every
// round left: a link stays when its joint (or the one it was merged into)
// ends a segment of each of its two segments' lines of descent.
void tell_links(LinkedTopology& out, const Model& m) {
  const RepairTrail& trail = out.trail;
  // The segment each piece was first cut from, the pieces in the order made.
  std::unordered_map<u64, u64> root;
  root.reserve(trail.pieces.size());
  for (const auto& [piece, from] : trail.pieces) {
    const auto it = root.find(from);
    root.insert_or_assign(piece, it == root.end() ? from : it->second);
  }
  const auto root_of = [&root](u64 id) {
    const auto it = root.find(id);
    return it == root.end() ? id : it->second;
  };
  std::unordered_map<u64, u64> merged(trail.merged_joints.begin(), trail.merged_joints.end());
  const auto joint_of = [&merged](u64 j) {
    for (std::size_t steps = 0; steps <= merged.size(); ++steps) {
      const auto it = merged.find(j);
      if (it == merged.end()) break;
      j = it->second;
    }
    return j;
  };
  std::unordered_map<u64, std::vector<u64>> roots_at;  // link joint → roots of the segments ending there
  for (const LinkMade& l : trail.links)
    if (!l.along) roots_at.try_emplace(joint_of(l.joint));
  if (!roots_at.empty()) {
    for (const auto& [id, seg] : m.segments) {
      for (const u64 j : {seg.a, seg.b}) {
        const auto it = roots_at.find(j);
        if (it != roots_at.end()) it->second.push_back(root_of(id));
        if (seg.b == seg.a) break;
      }
    }
  }
  for (const LinkMade& l : trail.links) {
    RepairTally& tally = l.own ? out.project : out.told;
    tally.new_joints += l.cuts == 2 ? 1 : 0;
    bool stays = false;
    if (!l.along) {
      const std::vector<u64>& roots = roots_at.at(joint_of(l.joint));
      const u64 rs = root_of(l.s), rw = root_of(l.w);
      stays = std::find(roots.begin(), roots.end(), rs) != roots.end() &&
              std::find(roots.begin(), roots.end(), rw) != roots.end();
    }
    if (stays) {
      ++tally.links;
      tally.link_splits += l.cuts;
      tally.link_merges += l.end_merge ? 1 : 0;
    } else {
      tally.overlap_cuts += l.cuts;
      tally.overlap_merges += l.end_merge ? 1 : 0;
    }
  }
}

}  // namespace

LinkedTopology link_and_settle(Model& m, const TopologyLimits& limits, std::optional<u64> imported_from) {
  LinkedTopology out;
  // The segments the import made, and the pieces cut from them, round after round.
  // Every identifier from imported_from on: the segments the weld made,
  // and those made later (each a piece of the trail, taken out below when
  // it was cut from a segment of the user's).
  ImportedSegments imported(imported_from.value_or(~u64{0}));
  const ImportedSegments* made_by_import = imported_from ? &imported : nullptr;
  // Follows a round's trail; the project's own segments it left out, when
  // an import named its own.
  const auto follow = [&](const RepairTrail& trail) {
    u64 own_left = 0;
    if (made_by_import) {
      for (const auto& [piece, parent] : trail.pieces) {
        if (imported.count(parent)) {
          imported.insert(piece);
        } else {
          imported.erase(piece);
        }
      }
      for (const u64 id : trail.left_out) {
        if (!imported.count(id)) ++own_left;
        imported.erase(id);
      }
    }
    out.trail.append(trail);
    return own_left;
  };
  u64 linking_left = limits.linking_work, settling_left = limits.settling_work, total_left = limits.total_work;
  u64 made = 0;  // segments added so far
  const auto allowance = [&] { return limits.new_segments - std::min(made, limits.new_segments); };
  // Each call may do what is left of its own share and of both together.
  const auto spend = [&](u64& own, u64 work) {
    own -= std::min(work, own);
    total_left -= std::min(work, total_left);
  };
  const auto link = [&]() {
    LinkingWork spent;
    RepairTrail trail;
    const CrossingLinkCounts c =
        link_crossings(m, {allowance(), std::min(linking_left, total_left)}, &spent, made_by_import, &trail);
    const u64 own_left = follow(trail);
    out.project.duplicates += own_left;
    out.told.duplicates += c.duplicates - std::min(own_left, c.duplicates);
    spend(linking_left, spent.work);
    const u64 work = out.linking.work + spent.work;
    out.linking = spent;
    out.linking.work = work;
    out.counts.links += c.links;
    out.counts.splits += c.splits;
    out.counts.end_merges += c.end_merges;
    out.counts.duplicates += c.duplicates;
    out.counts.void_links += c.void_links;
    out.crossings.links += c.links;
    out.crossings.splits += c.splits;
    out.crossings.end_merges += c.end_merges;
    out.crossings.duplicates += c.duplicates;
    out.crossings.void_links += c.void_links;
    if (c.stopped) {
      out.counts.stopped = true;
      out.counts.splits_reached = out.counts.splits - c.splits + c.splits_reached;
      out.new_segments_reached = made + c.splits_reached;
    }
    out.counts.exhausted = c.exhausted;
    made += c.splits;
    return c.links;
  };
  link();
  if (out.refused()) return out;
  std::vector<u64> around;
  bool focused = false, relink = true;
  for (;;) {
    if (out.rounds == kSettlingRounds) {
      out.overlaps_left = true;
      break;
    }
    ++out.rounds;
    RepairTrail trail;
    OverlapSettling s = settle_collinear_overlaps(m, {allowance(), std::min(settling_left, total_left)},
                                                  focused ? &around : nullptr, made_by_import, &trail);
    follow(trail);
    spend(settling_left, s.work);
    OverlapSettling& sum = out.settling;
    sum.cuts += s.cuts;
    sum.end_merges += s.end_merges;
    sum.duplicates += s.duplicates;
    sum.own_cuts += s.own_cuts;
    sum.own_end_merges += s.own_end_merges;
    sum.own_duplicates += s.own_duplicates;
    out.told.overlap_cuts += s.cuts - s.own_cuts;
    out.told.overlap_merges += s.end_merges - s.own_end_merges;
    out.told.duplicates += s.duplicates - s.own_duplicates;
    out.project.overlap_cuts += s.own_cuts;
    out.project.overlap_merges += s.own_end_merges;
    out.project.duplicates += s.own_duplicates;
    sum.pieces += s.pieces;
    sum.pairs = s.pairs;
    sum.work += s.work;
    sum.exhausted = s.exhausted;
    sum.counted_all = s.counted_all;
    sum.counted_at = s.counted_at;
    sum.stopped = s.stopped;
    sum.pieces_reached = s.pieces_reached;
    out.counts.links += s.cuts + s.end_merges;
    out.counts.splits += s.cuts;
    out.counts.end_merges += s.end_merges;
    out.counts.duplicates += s.duplicates;
    if (s.stopped) out.new_segments_reached = made + s.pieces_reached;
    if (s.stopped || s.exhausted) return out;
    made += s.pieces;
    if (s.unsettled) out.overlaps_left = true;
    around = std::move(s.changed);
    if (s.contact && relink) {
      std::vector<std::tuple<u64, u64, u64>> before;
      before.reserve(m.segments.size());
      for (const auto& [id, seg] : m.segments) before.emplace_back(id, seg.a, seg.b);
      const u64 linked = link();
      if (out.refused()) return out;
      if (linked > 0) {
        const std::vector<u64> more = differing(m, before);
        around.insert(around.end(), more.begin(), more.end());
      } else {
        relink = false;  // what it found does not link: linking again would not either
      }
    }
    if (around.empty()) break;
    focused = true;
  }
  tell_links(out, m);
  return out;
}

}  // namespace corvane
