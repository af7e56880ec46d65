#include "core/weld.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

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

  // Dangling joints: exactly one segment end.
  std::vector<u64> ends(ids.size(), 0);
  auto count_end = [&](u64 joint) {
    const auto it = std::lower_bound(ids.begin(), ids.end(), joint);
    if (it != ids.end() && *it == joint) ++ends[it - ids.begin()];
  };
  for (const auto& [id, s] : m.segments) {
    count_end(s.a);
    count_end(s.b);
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ends[i] == 1) report.dangling_nodes.push_back(ids[i]);
  }
  return report;
}

// ================================================================ crossings and overlaps

namespace {

struct SnapshotEntry {
  u64 id, a, b;
  Vec3 pa, pb;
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

bool end_joint(const Vec3& x, const SnapshotEntry& e, double t, u64& joint) {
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

// A cut of a segment for a link: the new joint and the segment of the far
// piece (split_segment_at gives it the newest identifier).
struct Cut {
  u64 joint = 0;
  u64 near_piece = 0, far_piece = 0;
};

Cut cut_segment(Model& m, u64 segment, double u) {
  const u64 joint = split_segment_at(m, segment, u).value();
  return {joint, segment, m.segments.rbegin()->first};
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

// The near pairs a search may still look at: the pairs the index keeps
// across levels, and each box's candidates as they are asked for.
struct NearPairBudget {
  u64 left = kUnlimited;
  // Takes n; false (nothing taken) when fewer are left.
  bool take(u64 n) {
    if (n > left) return false;
    left -= n;
    return true;
  }
};

// One pass; returns the counts of the links it made. `allowance`: the new
// segments it may still add.
CrossingLinkCounts link_pass(Model& m, double t, u64 allowance, NearPairBudget& near) {
  CrossingLinkCounts counts;
  std::vector<SnapshotEntry> snap;
  snap.reserve(m.segments.size());
  for (const auto& [id, s] : m.segments) {
    const auto ia = m.nodes.find(s.a), ib = m.nodes.find(s.b);
    if (ia == m.nodes.end() || ib == m.nodes.end()) continue;  // names a missing joint: left out
    snap.push_back({id, s.a, s.b, ia->second.pos, ib->second.pos});
  }
  std::vector<Box> boxes;
  boxes.reserve(snap.size());
  for (const auto& e : snap) boxes.push_back(box_of(e.pa, e.pb));
  BoxIndex index(boxes, t, near.left);
  if (index.crowded() || !near.take(index.cross_pairs())) {
    counts.crowded = true;
    return counts;
  }

  std::vector<char> touched_seg(snap.size(), 0);
  std::unordered_set<u64> touched_joint;
  auto joint_touched = [&](u64 j) { return !touched_joint.empty() && touched_joint.count(j) != 0; };

  for (std::size_t i = 0; i < snap.size(); ++i) {
    const SnapshotEntry& s = snap[i];
    if (touched_seg[i] || joint_touched(s.a) || joint_touched(s.b)) continue;
    const std::vector<std::size_t>& candidates = index.after(i);
    if (!near.take(candidates.size())) {
      counts.crowded = true;
      return counts;
    }
    for (std::size_t j : candidates) {
      const SnapshotEntry& w = snap[j];
      if (s.b == w.b || s.b == w.a || s.a == w.a || s.a == w.b) continue;
      if (touched_seg[j] || joint_touched(w.a) || joint_touched(w.b)) continue;
      if (!extents_near(boxes[i], boxes[j], t)) continue;
      const auto [u, v] = closest_parameters(s.pa, s.pb, w.pa, w.pb);
      const Vec3 x1 = point_at(s.pa, s.pb, u), x2 = point_at(w.pa, w.pb, v);
      if (!(norm(x2 - x1) <= t)) continue;

      // End test: at joint a, else at joint b, else interior.
      u64 js = 0, jw = 0;
      const bool s_end = end_joint(x1, s, t, js);
      const bool w_end = end_joint(x2, w, t, jw);
      if (!ids_available(m, (s_end ? 0 : 2) + (w_end ? 0 : 2))) return counts;  // identifiers exhausted
      const u64 cuts = (s_end ? 0 : 1) + (w_end ? 0 : 1);
      if (cuts > allowance - counts.splits) {
        counts.stopped = true;
        return counts;
      }
      if (s_end && w_end) {
        merge_nodes(m, std::min(js, jw), std::max(js, jw));
        ++counts.end_merges;
      } else if (w_end) {
        merge_cut_joint(m, jw, cut_segment(m, s.id, u));
        ++counts.splits;
      } else if (s_end) {
        merge_cut_joint(m, js, cut_segment(m, w.id, v));
        ++counts.splits;
      } else {
        const u64 p = cut_segment(m, s.id, u).joint;
        merge_cut_joint(m, p, cut_segment(m, w.id, v));
        m.nodes.at(p).pos = {(x1[0] + x2[0]) * 0.5, (x1[1] + x2[1]) * 0.5, (x1[2] + x2[2]) * 0.5};
        counts.splits += 2;
      }
      ++counts.links;
      touched_seg[i] = touched_seg[j] = 1;
      touched_joint.insert({s.a, s.b, w.a, w.b});
      break;  // s is touched: no later pair with it can pass
    }
  }
  return counts;
}

}  // namespace

CrossingLinkCounts link_crossings(Model& m, const SearchLimits& limits) {
  const double t = effective_tolerance(m.settings);
  CrossingLinkCounts total;
  NearPairBudget near{limits.near_pairs};
  for (int pass = 0; pass < 32; ++pass) {
    const CrossingLinkCounts c = link_pass(m, t, limits.new_segments - total.splits, near);
    total.links += c.links;
    total.splits += c.splits;
    total.end_merges += c.end_merges;
    total.stopped = c.stopped;
    total.crowded = c.crowded;
    if (c.stopped || c.crowded || c.links == 0) break;
  }
  return total;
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
  NearPairBudget near{limits.near_pairs};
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
    if (!near.take(candidates.size())) {
      search.crowded = true;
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
        if (out.size() > most) return search;
      }
    }
  }
  return search;
}

}  // namespace corvane
