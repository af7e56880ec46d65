#include "core/weld.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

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

}  // namespace corvane
