#include "core/repair/weld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

#include "core/model_edit.h"
#include "core/model_parts.h"
#include "core/repair/closest_points.h"
#include "core/repair/crossings.h"
#include "core/repair/grid.h"
#include "support/drawn_frames.h"
#include "support/watchdog.h"

namespace corvane {
namespace {

// ================================================================ welding

// Five polylines and two isolated points, tolerance 0.5, into an empty model:
//   P1 (0,0,0) (100,0,0) (100,100,0)          → joints 1, 2, 3
//   P2 (100.2,100,0) (0,100,0) (0,0,0.3)       → 3, new joint 4, 1
//   P3 (0,0,0) (100,0,0)                       → 1, 2: a duplicate piece
//   P4 (50,50,0) (50,50,0.1)                   → joint 5 twice: degenerate
//   P5 (100,0,0.2) (200,0,0) (300,0,0)         → 2, joints 6, 7
//   points (300,0,0.4) → joint 7; (301,0,0) → joint 8, 1.0 from joint 7.
// Segments 9: 1→2, 10: 2→3, 11: 3→4, 12: 4→1, 13: 2→6, 14: 6→7.
TEST(WeldWireframe, WorkedExample) {
  Model m;
  const std::vector<Polyline> polylines = {
      {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}},
      {{100.2, 100, 0}, {0, 100, 0}, {0, 0, 0.3}},
      {{0, 0, 0}, {100, 0, 0}},
      {{50, 50, 0}, {50, 50, 0.1}},
      {{100, 0, 0.2}, {200, 0, 0}, {300, 0, 0}},
  };
  const std::vector<Vec3> points = {{300, 0, 0.4}, {301, 0, 0}};
  const WireframeImportReport r = weld_wireframe(m, polylines, points, std::string("cadre.stp"));

  WireframeImportReport want;
  want.near_misses = {{7, 8, 1.0}};
  want.near_miss_count = 1;
  want.dangling_nodes = {7};
  want.imported_points = 15;
  want.nodes_created = 8;
  want.merged_points = 7;  // (100.2,100,0), (0,0,0.3), both points of P3, (50,50,0.1), (100,0,0.2), (300,0,0.4)
  want.segments_created = 6;
  want.degenerate = 1;
  want.duplicates = 1;
  want.isolated_points = 2;
  EXPECT_EQ(r, want);

  const std::vector<std::pair<u64, Vec3>> joints = {{1, {0, 0, 0}},    {2, {100, 0, 0}}, {3, {100, 100, 0}},
                                                    {4, {0, 100, 0}},  {5, {50, 50, 0}}, {6, {200, 0, 0}},
                                                    {7, {300, 0, 0}},  {8, {301, 0, 0}}};
  ASSERT_EQ(m.nodes.size(), joints.size());
  for (const auto& [id, pos] : joints) EXPECT_EQ(m.nodes.at(id).pos, pos) << "joint " << id;
  const std::vector<std::pair<u64, std::pair<u64, u64>>> segments = {
      {9, {1, 2}}, {10, {2, 3}}, {11, {3, 4}}, {12, {4, 1}}, {13, {2, 6}}, {14, {6, 7}}};
  ASSERT_EQ(m.segments.size(), segments.size());
  for (const auto& [id, ends] : segments) {
    const Segment& s = m.segments.at(id);
    EXPECT_EQ(std::pair(s.a, s.b), ends) << "segment " << id;
    EXPECT_EQ(s.source, std::optional<std::string>("cadre.stp"));
    EXPECT_EQ(s.subdivisions, 4u);
  }
  EXPECT_EQ(m.next_id, 15u);
  EXPECT_EQ(m.revision, 14u);
}

TEST(WeldWireframe, GroupsAndJointsByTable) {
  struct Case {
    const char* what;
    double tolerance;
    std::vector<Vec3> existing;  // joints 1, 2, … of the model
    std::vector<Polyline> polylines;
    std::vector<Vec3> points;
    std::vector<Vec3> joints_after;  // every joint of the model, ascending
    u64 nodes_created, merged, segments, degenerate, duplicates;
  };
  const Case cases[] = {
      {"a chain within t becomes one joint at its first point", 0.5, {}, {},
       {{0, 0, 0}, {0.3, 0, 0}, {0.6, 0, 0}}, {{0, 0, 0}}, 1, 2, 0, 0, 0},
      {"exactly t apart is welded", 0.5, {}, {}, {{0, 0, 0}, {0.5, 0, 0}}, {{0, 0, 0}}, 1, 1, 0, 0, 0},
      {"ends of two polylines share the first point's joint", 0.5, {},
       {{{0, 0, 0}, {10, 0, 0}}, {{10.4, 0, 0}, {10, 10, 0}}}, {},
       {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, 3, 1, 2, 0, 0},
      {"a point on the second of two close joints goes to the first", 0.5, {{0, 0, 0}, {0.25, 0, 0}},
       {{{0.25, 0, 0}, {10, 0, 0}}}, {},
       {{0, 0, 0}, {0.25, 0, 0}, {10, 0, 0}}, 1, 1, 1, 0, 0},
      {"a polyline A, B, A gives one segment and one duplicate", 0.5, {}, {{{0, 0, 0}, {5, 0, 0}, {0, 0, 0}}}, {},
       {{0, 0, 0}, {5, 0, 0}}, 2, 1, 1, 0, 1},
      {"a polyline of two equal points is degenerate", 0.5, {}, {{{3, 3, 3}, {3, 3, 3}}}, {}, {{3, 3, 3}}, 1, 1, 0,
       1, 0},
      {"a polyline of one point gives a joint and no piece", 0.5, {}, {{{7, 0, 0}}, {}}, {}, {{7, 0, 0}}, 1, 0, 0,
       0, 0},
      {"tolerance 0 welds only within 1e-9", 0.0, {}, {}, {{0, 0, 0}, {1e-9, 0, 0}, {3e-9, 0, 0}},
       {{0, 0, 0}, {3e-9, 0, 0}}, 2, 1, 0, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Model m;
    m.settings.weld_tolerance = k.tolerance;
    for (const Vec3& p : k.existing) add_node(m, p);
    const u64 rev = m.revision;
    const WireframeImportReport r = weld_wireframe(m, k.polylines, k.points, std::nullopt);
    std::vector<Vec3> joints;
    for (const auto& [id, n] : m.nodes) joints.push_back(n.pos);
    EXPECT_EQ(joints, k.joints_after);
    EXPECT_EQ(r.nodes_created, k.nodes_created);
    EXPECT_EQ(r.merged_points, k.merged);
    EXPECT_EQ(r.segments_created, k.segments);
    EXPECT_EQ(r.degenerate, k.degenerate);
    EXPECT_EQ(r.duplicates, k.duplicates);
    EXPECT_EQ(m.revision, rev + k.nodes_created + k.segments);
    for (const auto& [id, s] : m.segments) EXPECT_FALSE(s.source.has_value());
  }
}

TEST(WeldWireframe, ExistingSegmentsCountAsJoinedAndNothingExistingChanges) {
  Model m;
  const u64 a = *add_node(m, {0, 0, 0});
  const u64 b = *add_node(m, {10, 0, 0});
  const u64 s = *add_segment(m, b, a);
  const Model before = m;
  const WireframeImportReport r = weld_wireframe(m, {{{0.1, 0, 0}, {10, 0, 0.2}, {20, 0, 0}}}, {}, std::nullopt);
  EXPECT_EQ(r.duplicates, 1u);
  EXPECT_EQ(r.segments_created, 1u);
  EXPECT_EQ(r.merged_points, 2u);
  EXPECT_EQ(m.segments.at(s), before.segments.at(s));
  EXPECT_EQ(m.nodes.at(a), before.nodes.at(a));
  EXPECT_EQ(m.nodes.at(b), before.nodes.at(b));
  EXPECT_EQ(r.dangling_nodes, (std::vector<u64>{a, 4}));  // the new joint at (20,0,0) is 4
}

TEST(WeldWireframe, EmptyInputStillDescribesTheModel) {
  Model m;
  add_node(m, {0, 0, 0});        // 1
  add_node(m, {2.5, 0, 0});      // 2: exactly 5t from 1
  add_node(m, {10, 0, 0});       // 3
  add_node(m, {12.5000001, 0, 0});  // 4: just above 5t from 3
  add_node(m, {50, 0, 0});       // 5: no segment
  add_segment(m, 1, 3);
  const Model before = m;
  const WireframeImportReport r = weld_wireframe(m, {}, {}, std::nullopt);
  EXPECT_EQ(m, before);
  using NearMiss = std::tuple<u64, u64, double>;
  EXPECT_EQ(r.near_misses, (std::vector<NearMiss>{{1, 2, 2.5}}));
  EXPECT_EQ(r.dangling_nodes, (std::vector<u64>{1, 3}));
  EXPECT_EQ(r.imported_points + r.nodes_created + r.merged_points + r.segments_created, 0u);
}

TEST(WeldWireframe, NearMissesOrderedByFirstJointThenCellThenSecond) {
  // Cells of 5t = 2.5: joint 1 in cell (0,0,0), joint 3 in the cell −x, joint
  // 4 in the cell +y, joint 2 in the cell +x.
  Model m;
  add_node(m, {2, 1, 0});      // 1
  add_node(m, {3, 1, 0});      // 2
  add_node(m, {-0.25, 1, 0});  // 3
  add_node(m, {2, 2.75, 0});   // 4
  const WireframeImportReport r = weld_wireframe(m, {}, {}, std::nullopt);
  using NearMiss = std::tuple<u64, u64, double>;
  const std::vector<NearMiss> want = {{1, 3, 2.25}, {1, 4, 1.75}, {1, 2, 1.0}, {2, 4, std::sqrt(4.0625)}};
  EXPECT_EQ(r.near_misses, want);
}

// ================================================================ against the plain rule

// The weld as the rule states it, pair by pair: the groups are the connected
// pieces of "within t" over every pair of points; a piece whose joints are
// joined already, by a segment or by a chain of segments of the model before
// the call lying within t of it, makes no segment; the near misses are every
// pair of joints of the model with t < d ≤ 5t, ordered by the first joint,
// the cell of the second around it (cells of 5t, dx outermost) and the
// second. Quadratic: for the small drawings of the tests.
WireframeImportReport plain_weld(Model& m, const std::vector<Polyline>& polylines, const std::vector<Vec3>& points,
                                 const std::optional<std::string>& source, u64* by_chains = nullptr,
                                 u64* to_ends = nullptr) {
  WireframeImportReport r;
  const double t = effective_tolerance(m.settings);
  std::vector<Vec3> pts;
  std::vector<u64> existing;
  for (const auto& [id, node] : m.nodes) existing.push_back(id), pts.push_back(node.pos);
  const std::size_t n_existing = pts.size();
  std::vector<std::size_t> first;
  for (const Polyline& pl : polylines) {
    first.push_back(pts.size());
    pts.insert(pts.end(), pl.begin(), pl.end());
  }
  pts.insert(pts.end(), points.begin(), points.end());
  r.imported_points = pts.size() - n_existing;
  r.isolated_points = points.size();

  // Each group under its first point, found by a search over all pairs.
  constexpr std::size_t none = ~std::size_t{0};
  std::vector<std::size_t> root(pts.size(), none);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    if (root[i] != none) continue;
    root[i] = i;
    std::vector<std::size_t> stack{i};
    while (!stack.empty()) {
      const std::size_t u = stack.back();
      stack.pop_back();
      for (std::size_t v = 0; v < pts.size(); ++v) {
        if (root[v] == none && norm(pts[v] - pts[u]) <= t) {
          root[v] = i;
          stack.push_back(v);
        }
      }
    }
  }
  std::map<std::size_t, u64> joint;
  for (std::size_t i = 0; i < n_existing; ++i) joint.emplace(root[i], existing[i]);

  // The segments there before, and the distance of a point from a piece.
  const std::vector<std::pair<u64, u64>> before = [&] {
    std::vector<std::pair<u64, u64>> ends;
    for (const auto& [id, s] : m.segments)
      if (s.a != s.b && m.nodes.count(s.a) && m.nodes.count(s.b)) ends.emplace_back(s.a, s.b);
    return ends;
  }();
  const auto distance = [](const Vec3& p, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a, w = p - a;
    const double length2 = dot(d, d);
    double s = length2 > 0 ? dot(w, d) / length2 : 0.0;
    s = std::clamp(std::isnan(s) ? 0.0 : s, 0.0, 1.0);
    return norm(Vec3{w[0] - s * d[0], w[1] - s * d[1], w[2] - s * d[2]});
  };
  const auto at = [&](u64 j) { return m.nodes.at(j).pos; };
  // Whether joint j lies within t of the piece from a to b, or within 2t
  // of it where linking may have put it on a line along the piece: the end
  // of a segment there whose closest approach to the piece, within t of
  // it, lies within t of j; or within t of the segment between the other
  // ends of two segments at j, both within t of the piece.
  const auto along = [&](u64 j, const Vec3& a, const Vec3& b) {
    const double d = distance(at(j), a, b);
    if (d <= t) return true;
    if (!(d <= 2 * t)) return false;
    std::vector<Vec3> next;  // the other ends of the segments at j
    for (const auto& [sa, sb] : before)
      if (sa == j || sb == j) next.push_back(at(sa == j ? sb : sa));
    for (const Vec3& x : next) {
      const auto met = meeting_points(a, b, at(j), x, t);
      if (met && norm(std::get<3>(*met) - at(j)) <= t) return true;
    }
    for (std::size_t i = 0; i < next.size(); ++i)
      for (std::size_t k = i + 1; k < next.size(); ++k)
        if (distance(next[i], a, b) <= t && distance(next[k], a, b) <= t && distance(at(j), next[i], next[k]) <= t)
          return true;
    return false;
  };
  // The joints connected to `from` through segments whose two ends lie
  // along the piece from a to b (from itself counts as along).
  const auto connected = [&](u64 from, const Vec3& a, const Vec3& b) {
    const auto near = [&](u64 j) { return j == from || along(j, a, b); };
    std::set<u64> reached{from};
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [sa, sb] : before) {
        if (!near(sa) || !near(sb)) continue;
        if (reached.count(sa) != reached.count(sb)) reached.insert({sa, sb}), grew = true;
      }
    }
    return reached;
  };
  // Joints joined by a chain of those segments, each along the piece from
  // a to b (by default, between the two joints).
  const auto chained = [&](u64 ja, u64 jb, std::optional<std::pair<Vec3, Vec3>> piece = std::nullopt) {
    const auto [a, b] = piece.value_or(std::pair(at(ja), at(jb)));
    const auto near = [&](u64 j) { return j == jb || along(j, a, b); };
    std::set<u64> reached{ja};
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [sa, sb] : before) {
        if (!near(sa) || !near(sb)) continue;
        if (reached.count(sa) != reached.count(sb)) reached.insert({sa, sb}), grew = true;
      }
    }
    return reached.count(jb) > 0;
  };
  // Whether the end p of a line lies where linking leaves it when it merges
  // the end into joint v, the chain arriving at v from u: within t of u–v,
  // or within t of its line and at most t past v; or within t of a segment
  // at v at a point within t of v.
  const auto foot = [](const Vec3& q, const Vec3& a, const Vec3& b) {
    const Vec3 d = b - a;
    const double s = std::clamp(dot(q - a, d) / dot(d, d), 0.0, 1.0);
    return Vec3{a[0] + s * d[0], a[1] + s * d[1], a[2] + s * d[2]};
  };
  const auto ends_at = [&](const Vec3& p, const Vec3& u, const Vec3& v) {
    if (distance(p, u, v) <= t) return true;
    // Along the line of u–v from u, and across it.
    const Vec3 d = v - u, w = p - u;
    const double length = norm(d), along = dot(w, d) / length;
    const double across = std::sqrt(std::max(0.0, dot(w, w) - along * along));
    return along >= 0 && along <= length + t && across <= t;
  };
  const auto merges_into = [&](const Vec3& p, u64 v) {
    for (const auto& [sa, sb] : before) {
      if (sa != v && sb != v) continue;
      const Vec3 f = foot(p, at(v), at(sa == v ? sb : sa));
      if (norm(f - at(v)) <= t && norm(p - f) <= t) return true;
    }
    return false;
  };
  // From the existing joint e to the point p where no joint is: a segment
  // u–v from a joint u so connected, v within 3t of p, where p ends.
  const auto reached_end = [&](u64 e, const Vec3& p) {
    const std::set<u64> reached = connected(e, at(e), p);
    for (const auto& [sa, sb] : before) {
      for (const auto& [u, v] : {std::pair(sa, sb), std::pair(sb, sa)})
        if (reached.count(u) && norm(at(v) - p) <= 3 * t && (ends_at(p, at(u), at(v)) || merges_into(p, v)))
          return true;
    }
    return false;
  };
  // Between the points p and q where no joint is: from a joint e within 3t
  // of p where p ends (the chain leaving e along a segment at e), to q.
  const auto reached_between = [&](const Vec3& p, const Vec3& q) {
    for (const auto& [e, node] : m.nodes) {
      if (!(norm(node.pos - p) <= 3 * t)) continue;
      bool ends = merges_into(p, e);
      for (const auto& [sa, sb] : before)
        if (sa == e || sb == e) ends = ends || ends_at(p, at(sa == e ? sb : sa), at(e));
      if (ends && reached_end(e, q)) return true;
    }
    return false;
  };

  // Pieces drawn already to a joint nearby; the groups that make a joint.
  std::vector<std::vector<char>> drawn(polylines.size());
  std::set<std::size_t> needed;
  for (std::size_t p = 0; p < polylines.size(); ++p) {
    if (polylines[p].size() < 2) {
      for (std::size_t k = 0; k < polylines[p].size(); ++k) needed.insert(root[first[p] + k]);
      continue;
    }
    drawn[p].assign(polylines[p].size() - 1, 0);
    for (std::size_t k = 0; k + 1 < polylines[p].size(); ++k) {
      const std::size_t ra = root[first[p] + k], rb = root[first[p] + k + 1];
      if (ra != rb && !joint.count(ra) && !joint.count(rb) && !before.empty()) {
        drawn[p][k] = reached_between(pts[ra], pts[rb]);
      } else if (ra != rb && joint.count(ra) != joint.count(rb)) {
        const bool a_there = joint.count(ra) > 0;
        drawn[p][k] = reached_end(joint.at(a_there ? ra : rb), pts[a_there ? rb : ra]);
      } else if (ra != rb && joint.count(ra) && joint.count(rb)) {
        // Both on joints that no segment joins, nor a chain along the piece
        // between them: a chain along the piece as drawn.
        const u64 ja = joint.at(ra), jb = joint.at(rb);
        const std::pair<u64, u64> pair{std::min(ja, jb), std::max(ja, jb)};
        const bool direct = std::any_of(before.begin(), before.end(), [&](const auto& e) {
          return std::pair(std::min(e.first, e.second), std::max(e.first, e.second)) == pair;
        });
        if (ja != jb && !direct && !chained(ja, jb) &&
            chained(ja, jb, std::pair(pts[first[p] + k], pts[first[p] + k + 1])))
          drawn[p][k] = 2;
      }
      if (!drawn[p][k]) needed.insert({ra, rb});
    }
  }
  for (std::size_t i = pts.size() - points.size(); i < pts.size(); ++i) needed.insert(root[i]);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const bool makes = joint.count(root[i]) || needed.count(root[i]);
    if (!joint.count(root[i]) && makes) {
      joint[root[i]] = *add_node(m, pts[root[i]]);
      ++r.nodes_created;
    }
    if (i >= n_existing && (i != root[i] || !makes)) ++r.merged_points;
  }

  std::set<std::pair<u64, u64>> joined;
  for (const auto& [id, seg] : m.segments) joined.insert({std::min(seg.a, seg.b), std::max(seg.a, seg.b)});
  for (std::size_t p = 0; p < polylines.size(); ++p) {
    for (std::size_t k = 0; k + 1 < polylines[p].size(); ++k) {
      if (drawn[p][k]) {
        ++r.duplicates;
        if (drawn[p][k] == 1 && to_ends) ++*to_ends;
        if (drawn[p][k] == 2 && by_chains) ++*by_chains;
        continue;
      }
      const u64 ja = joint.at(root[first[p] + k]), jb = joint.at(root[first[p] + k + 1]);
      if (ja == jb) {
        ++r.degenerate;
        continue;
      }
      if (!joined.insert({std::min(ja, jb), std::max(ja, jb)}).second) {
        ++r.duplicates;
        continue;
      }
      if (chained(ja, jb)) {
        ++r.duplicates;
        if (by_chains) ++*by_chains;
        continue;
      }
      const u64 id = *add_segment(m, ja, jb);
      if (source) m.segments.at(id).source = *source;
      ++r.segments_created;
    }
  }

  std::vector<std::pair<u64, Vec3>> joints(m.nodes.size());
  std::transform(m.nodes.begin(), m.nodes.end(), joints.begin(), [](const auto& e) {
    return std::pair(e.first, e.second.pos);
  });
  std::vector<std::tuple<std::size_t, int, std::size_t, double>> near;
  for (std::size_t i = 0; i < joints.size(); ++i) {
    const CellKey ki = cell_key(joints[i].second, 5 * t);
    for (std::size_t q = i + 1; q < joints.size(); ++q) {
      const double d = norm(joints[q].second - joints[i].second);
      if (!(t < d && d <= 5 * t)) continue;
      const CellKey kq = cell_key(joints[q].second, 5 * t);
      int cell = 0;
      for (int x = 0; x < 3; ++x) {
        const i64 o = kq[x] - ki[x];
        EXPECT_LE(std::abs(o), 1) << "a near miss beyond the neighbouring cells";
        cell = cell * 3 + static_cast<int>(o + 1);
      }
      near.emplace_back(i, cell, q, d);
    }
  }
  std::sort(near.begin(), near.end());
  for (const auto& [i, cell, q, d] : near) r.near_misses.emplace_back(joints[i].first, joints[q].first, d);
  r.near_miss_count = near.size();

  std::map<u64, int> ends;
  for (const auto& [id, s] : m.segments) ++ends[s.a], ++ends[s.b];
  for (const auto& [id, node] : m.nodes)
    if (ends[id] == 1) r.dangling_nodes.push_back(id);
  return r;
}

// A drawing to weld: its polylines and its isolated points.
struct Drawing {
  std::vector<Polyline> polylines;
  std::vector<Vec3> points;
};

// Points cut into polylines of one to four points, one in six left isolated.
Drawing drawing_of(const std::vector<Vec3>& pts, std::mt19937_64& rng) {
  Drawing d;
  std::uniform_int_distribution<int> length(1, 4), pick(0, 5);
  for (std::size_t i = 0; i < pts.size();) {
    if (pick(rng) == 0) {
      d.points.push_back(pts[i++]);
      continue;
    }
    Polyline pl;
    for (int k = length(rng); k > 0 && i < pts.size(); --k) pl.push_back(pts[i++]);
    d.polylines.push_back(std::move(pl));
  }
  return d;
}

// Random points of one of the layouts that weld in many ways, around t:
// spread, in clusters, along chains, on a lattice exactly t apart, near the
// coordinate limit with the smallest tolerance (duplicates a few units of
// the last place apart), in a crowd a few t across, or on a lattice just
// beyond t apart.
std::vector<Vec3> layout_points(int kind, std::size_t n, double t, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Vec3> pts;
  const auto around = [&](const Vec3& c, double r) {
    return Vec3{c[0] + r * (2 * unit(rng) - 1), c[1] + r * (2 * unit(rng) - 1), c[2] + r * (2 * unit(rng) - 1)};
  };
  switch (kind) {
    case 0:  // spread, a few t apart on average
      for (std::size_t i = 0; i < n; ++i) pts.push_back(around({0, 0, 0}, 4 * t * std::cbrt(double(n))));
      break;
    case 1:  // clusters from a point to 1.5 t across
      while (pts.size() < n) {
        const Vec3 c = around({0, 0, 0}, 30 * t);
        const double r = 0.75 * t * unit(rng);
        for (int k = 1 + static_cast<int>(20 * unit(rng)); k > 0 && pts.size() < n; --k) pts.push_back(around(c, r));
      }
      break;
    case 2:  // chains of points 0.9 t to 1.1 t apart
      while (pts.size() < n) {
        Vec3 p = around({0, 0, 0}, 40 * t);
        Vec3 dir = around({0, 0, 0}, 1);
        dir = (1 / norm(dir)) * dir;
        for (int k = 1 + static_cast<int>(30 * unit(rng)); k > 0 && pts.size() < n; --k) {
          pts.push_back(p);
          p = p + (t * (0.9 + 0.2 * unit(rng))) * dir;
        }
      }
      break;
    case 3: {  // a lattice exactly t apart (t a power of two), some points missing
      std::uniform_int_distribution<int> at(-6, 6);
      for (std::size_t i = 0; i < n; ++i) pts.push_back({t * at(rng), t * at(rng), t * at(rng)});
      break;
    }
    case 6: {  // a lattice just beyond t apart: nothing welds, every cell's box is a point
      std::uniform_int_distribution<int> at(-6, 6);
      const double gap = t * (1 + 0x1p-30);
      for (std::size_t i = 0; i < n; ++i) pts.push_back({gap * at(rng), gap * at(rng), gap * at(rng)});
      break;
    }
    case 4: {  // near the coordinate limit, the smallest tolerance: equal or a few ulps apart
      std::uniform_int_distribution<int> ulps(-3, 3), which(0, 7);
      std::vector<Vec3> seeds;
      for (int k = 0; k < 8; ++k) seeds.push_back(around({9e8, -9e8, 5e8}, 1e8 * unit(rng)));
      for (std::size_t i = 0; i < n; ++i) {
        Vec3 p = seeds[which(rng)];
        for (double& c : p)
          for (int u = ulps(rng); u != 0; u += u > 0 ? -1 : 1) c = std::nextafter(c, u > 0 ? 2e9 : -2e9);
        pts.push_back(p);
      }
      // And a few far beyond, whose cells are saturated: equal or apart.
      for (int k = 0; k < 6; ++k) pts.push_back({k % 2 == 0 ? 1e300 : std::nextafter(1e300, 0.0), -1e300, 7});
      break;
    }
    default:  // a crowd a few t across: every point welds with many
      for (std::size_t i = 0; i < n; ++i) pts.push_back(around({3, -2, 1}, 2.5 * t));
      break;
  }
  return pts;
}

TEST(WeldWireframe, GivesThePlainRulesWeldOnRandomDrawings) {
  // Into an empty model and into one holding an earlier weld, linked (whose
  // lines the new drawing draws again, a little off, so that chains of its
  // pieces join the new pieces' joints): the model, the report and the near
  // misses are those of the plain rule, also within a share of work that
  // holds the weld, with the near-miss list cut short.
  std::mt19937_64 rng(1111);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double tolerances[] = {0.5, 0.0, 2.0, 0.125};
  int merging = 0, dropping = 0, missing = 0, chaining = 0, ending = 0;
  for (int round = 0; round < 210; ++round) {
    const int kind = round % 7;
    const double tolerance = kind == 4 ? 0.0 : kind == 3 || kind == 6 ? 0.5 : tolerances[round / 7 % 4];
    SCOPED_TRACE(::testing::Message() << "round " << round << ", layout " << kind << ", tolerance " << tolerance);
    Model start;
    start.settings.weld_tolerance = tolerance;
    const double t = effective_tolerance(start.settings);
    const std::size_t n = 20 + static_cast<std::size_t>(unit(rng) * (kind == 5 ? 1500 : 700));
    std::vector<Vec3> pts = layout_points(kind, n, t, rng);
    Drawing second = drawing_of(pts, rng);
    if (round % 3 != 0) {
      // An earlier drawing of the same kind, welded (and linked where its
      // lines are few to a place); the new one draws lines over several of
      // its polylines again, a little off.
      Drawing earlier = drawing_of(layout_points(kind, std::min<std::size_t>(n / 2, 250), t, rng), rng);
      (void)weld_wireframe(start, earlier.polylines, earlier.points, std::string("avant.stp"));
      if (kind <= 2) (void)link_crossings(start);  // the crowds and lattices linked would take long
      for (const Polyline& pl : earlier.polylines) {
        if (pl.size() < 3 || unit(rng) < 0.3) continue;
        const Vec3 off = layout_points(0, 1, 0.1 * t, rng)[0];
        second.polylines.push_back({pl.front() + off, pl.back() - off});
      }
    }
    if (round % 10 == 7) second.points.push_back({std::nan(""), 0, 0});  // welds with nothing
    Model plain = start, fast = start, shared = start;
    u64 by_chains = 0, to_ends = 0;
    const WireframeImportReport want =
        plain_weld(plain, second.polylines, second.points, std::string("b.stp"), &by_chains, &to_ends);
    const WireframeImportReport got = weld_wireframe(fast, second.polylines, second.points, std::string("b.stp"));
    EXPECT_EQ(got, want);
    // A joint at a point that is not a number compares unequal to itself:
    // such coordinates are compared as a mark.
    const auto marked = [](Model model) {
      for (auto& [id, node] : model.nodes)
        for (double& c : node.pos)
          if (std::isnan(c)) c = -12345.5;
      return model;
    };
    EXPECT_EQ(marked(fast), marked(plain));
    // Within a share, near misses searched apart, eight of them kept.
    const WeldRun run = weld_within_work(shared, second.polylines, second.points, std::string("b.stp"), 1u << 30);
    ASSERT_FALSE(run.exhausted);
    EXPECT_EQ(marked(shared), marked(plain));
    const NearMissSearch near = find_near_misses(shared, 8, 1u << 30);
    ASSERT_FALSE(near.exhausted);
    EXPECT_EQ(near.count, want.near_miss_count);
    EXPECT_EQ(near.listed, std::vector(want.near_misses.begin(),
                                       want.near_misses.begin() + std::min<std::ptrdiff_t>(8, want.near_misses.size())));
    WireframeImportReport without = want;
    without.near_misses.clear();
    without.near_miss_count = 0;
    EXPECT_EQ(run.report, without);
    merging += want.merged_points > 0;
    dropping += want.duplicates > 0;
    missing += want.near_miss_count > 8;
    chaining += by_chains > 0;
    ending += to_ends > 0;
    if (::testing::Test::HasFailure()) return;
  }
  // Most drawings merge points and list more near misses than are kept;
  // many drop pieces, drawn already by a segment or a chain between their
  // joints, or by a chain to a joint near their end.
  EXPECT_GT(merging, 140);
  EXPECT_GT(missing, 100);
  EXPECT_GT(dropping, 70);
  EXPECT_GT(chaining, 20);
  EXPECT_GT(ending, 15);
}

TEST(WeldWireframe, SpecksAtOneSpotWeldInTheTimeOfTheirCells) {
  // 60,000 two-point lines 0.05 to 0.25 mm long, all within a 0.3 mm cube:
  // every piece degenerate, one joint. The plain rule would compare
  // 120,000² / 2 pairs; the cells of the weld grid (t / √3 wide) hold
  // points that weld uncompared, and neighbouring cells are compared until
  // their first pair within t: the work stays within a few dozen units a
  // point (a point placed, 62 cells looked for around each of its cell).
  std::mt19937_64 rng(60000);
  std::uniform_real_distribution<double> at(0.0, 0.3);
  std::vector<Polyline> specks;
  for (int k = 0; k < 60000; ++k) {
    const Vec3 a{at(rng), at(rng), at(rng)};
    specks.push_back({a, {std::min(a[0] + 0.05 + 0.05 * (k % 5), 0.3), a[1], a[2]}});
  }
  Model m;
  const WeldRun run = weld_within_work(m, specks, {}, std::nullopt);
  ASSERT_FALSE(run.exhausted);
  EXPECT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(run.report.degenerate, 60000u);
  EXPECT_EQ(run.report.merged_points, 119999u);
  EXPECT_LE(run.work, 70u * 120000u);
}

TEST(WeldWireframe, WorkRunningOutLeavesTheModelUntouched) {
  // Two rows of points 0.25 mm long side by side, 0.505 mm apart across
  // them (t = 0.5), diagonal to the axes: each row in one cell, the rows'
  // boxes within t of each other, no pair within t: the two cells are
  // compared point by point, up to 1,000 × 1,000 pairs (those of a point
  // further than t from the other row's box left out). A share that does
  // not hold them stops the weld before it makes anything; a share that
  // does makes a joint of each row.
  const double s = std::sqrt(0.5);
  std::vector<Vec3> rows;
  for (int k = 0; k < 1000; ++k) {
    const double along = 0.02 + 0.25 * k / 1000;
    rows.push_back({along * s + 0.01, along * s + 0.01, 0.1});
    rows.push_back({along * s + 0.01 + 0.505 * s, along * s + 0.01 - 0.505 * s, 0.1});
  }
  Model m;
  (void)add_node(m, {5, 5, 5});
  const Model before = m;
  const WeldRun out = weld_within_work(m, {}, rows, std::nullopt, 500000);
  EXPECT_TRUE(out.exhausted);
  EXPECT_FALSE(out.on_chains);
  EXPECT_EQ(out.points, 2001u);  // the model's joint and the 2,000 points
  EXPECT_LE(out.work, 500000u);
  EXPECT_EQ(m, before);
  const WeldRun done = weld_within_work(m, {}, rows, std::nullopt, 1200000);
  ASSERT_FALSE(done.exhausted);
  EXPECT_GT(done.work, 500000u);
  EXPECT_EQ(done.report.nodes_created, 2u);
  EXPECT_EQ(m.nodes.size(), 3u);
}

TEST(WeldWireframe, ALineOverAChainWithinTheToleranceIsADuplicate) {
  // A chain 0–1000–2000–3000 along x whose middle joints lie 0.3 and 0.45
  // off the line (as linking leaves the joints of crossings): the line
  // 0–3000 welds onto its ends and is drawn already (t = 0.5); 0.55 off,
  // it is not, nor is a line whose chain turns away.
  struct Row {
    const char* what;
    double off1, off2;
    u64 duplicates, segments;
  };
  const Row rows[] = {{"within the tolerance", 0.3, -0.45, 1, 0},
                      {"a joint 0.55 off", 0.3, 0.55, 0, 1},
                      {"the chain turns away", 0.3, 400, 0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m;
    const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {1000, r.off1, 0});
    const u64 c = *add_node(m, {2000, 0, r.off2}), d = *add_node(m, {3000, 0, 0});
    (void)add_segment(m, a, b);
    (void)add_segment(m, c, b);  // in either direction
    (void)add_segment(m, c, d);
    const WireframeImportReport rep = weld_wireframe(m, {{{0.2, 0, 0}, {3000, 0.1, 0}}}, {}, std::nullopt);
    EXPECT_EQ(rep.duplicates, r.duplicates);
    EXPECT_EQ(rep.segments_created, r.segments);
    EXPECT_EQ(rep.merged_points, 2u);
  }
}

TEST(WeldWireframe, ALineWhoseEndLinkingMergedNearbyIsDrawnAlready) {
  // A column up to C = (0, 0, 3000) and a beam from B, 0.58 mm beside its
  // top, along y (t = 0.5): B welds onto nothing, but the beam passes
  // within t of the column where both closest points lie within t of their
  // ends: linking merges B into C. Welded again, B is 0.58 mm from the
  // nearest joint: the beam's line runs along the beam's segment, which
  // passes within t of B and ends within 3t of it: drawn already, and B
  // makes no joint. A line from B elsewhere is not drawn already: B makes a
  // joint.
  const Vec3 b{0.3, 0.35, 2999.65}, far{0.3, 5000, 2999.65};
  struct Row {
    const char* what;
    Polyline second;
    u64 nodes_created, duplicates, merged, segments;
  };
  const Row rows[] = {{"the same beam", {b, far}, 0, 1, 2, 0},
                      {"a line from B elsewhere", {b, {0.3, 5000, 2000}}, 2, 0, 0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m;
    const WireframeImportReport first = weld_wireframe(m, {{{0, 0, 0}, {0, 0, 3000}}, {b, far}}, {}, std::nullopt);
    ASSERT_EQ(first.nodes_created, 4u);
    ASSERT_EQ(link_crossings(m).end_merges, 1u);
    ASSERT_FALSE(m.nodes.count(3));  // B's joint, merged into C's
    const Model once = m;
    const WireframeImportReport again = weld_wireframe(m, {r.second}, {}, std::nullopt);
    EXPECT_EQ(again.nodes_created, r.nodes_created);
    EXPECT_EQ(again.duplicates, r.duplicates);
    EXPECT_EQ(again.merged_points, r.merged);
    EXPECT_EQ(again.segments_created, r.segments);
    if (r.nodes_created == 0) {
      EXPECT_EQ(m, once);
    }
  }
}

TEST(WeldWireframe, ALineBothOfWhoseEndsLinkingMergedNearbyIsDrawnAlready) {
  // Columns up to C1 = (0, 0, 3000) and C2 = (0, 5000, 3000), and a beam
  // along y from B1 = (0.3, 0.35, 2999.65) to B2 = (0.3, 4999.65, 2999.65),
  // t = 0.5: each end lies 0.58 from a column top (√0.335), and the beam
  // passes 0.46 (√0.2125) from each column at a point 0.35 below its top:
  // linking merges B1 into C1 and B2 into C2, and the beam's segment joins
  // C1 and C2. Welded again, neither end welds onto a joint; the beam is
  // drawn already (each end within t of the beam's segment, 0.58 from its
  // joint), in either direction. A line 0.6 mm beside it (its ends 0.97
  // from the beam's segment and from the columns), or from B1 elsewhere, is
  // another line: its ends make joints.
  const Vec3 b1{0.3, 0.35, 2999.65}, b2{0.3, 4999.65, 2999.65};
  const Vec3 side{0.6, 0, 0};
  struct Row {
    const char* what;
    Polyline second;
    bool drawn;
  };
  const Row rows[] = {{"the same beam", {b1, b2}, true},
                      {"the beam reversed", {b2, b1}, true},
                      {"0.6 mm beside the beam", {b1 + side, b2 + side}, false},
                      {"from B1 elsewhere", {b1, {0.3, 5000, 2000}}, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m;
    const WireframeImportReport first =
        weld_wireframe(m, {{{0, 0, 0}, {0, 0, 3000}}, {{0, 5000, 0}, {0, 5000, 3000}}, {b1, b2}}, {}, std::nullopt);
    ASSERT_EQ(first.nodes_created, 6u);
    ASSERT_EQ(link_crossings(m).end_merges, 2u);
    ASSERT_EQ(m.nodes.size(), 4u);
    const Model once = m;
    const WireframeImportReport again = weld_wireframe(m, {r.second}, {}, std::nullopt);
    EXPECT_EQ(again.duplicates, r.drawn ? 1u : 0u);
    EXPECT_EQ(again.segments_created, r.drawn ? 0u : 1u);
    EXPECT_EQ(again.nodes_created, r.drawn ? 0u : 2u);
    EXPECT_EQ(again.merged_points, r.drawn ? 2u : 0u);
    if (r.drawn) EXPECT_EQ(m, once);
  }
}

TEST(WeldWireframe, ALineEndingWhereLinkingMergedItsEndIsDrawnAlready) {
  // A member along x from A (0, 0, 0) through joints at 1000 and 2000 (0.2
  // and 0.1 above the axis) to V (3000, 0, 0), and a segment at V along y
  // to (3000, 1000, 0), t = 0.5 —
  // as a building's roof beam and the edge beam at its end once linked. The
  // member drawn again from A to an end P that welds onto no joint (more
  // than t from V): drawn already when P lies within t of the last piece's
  // line and no further than t past V, or within t of the edge beam at a
  // point within t of V (where linking merges an end into V); otherwise it
  // is another line, and P makes a joint. Distances in closed form from
  // the coordinates of P − V.
  struct Row {
    const char* what;
    Vec3 off;  // P − V
    bool drawn;
  };
  const Row rows[] = {
      // 0.35 past V, 0.4 across: 0.53 from the piece, 0.53 from V.
      {"just past the last piece", {0.35, 0, 0.4}, true},
      // 0.45 past, 0.3 across: 0.54 from V.
      {"0.45 past the last piece", {0.45, 0, 0.3}, true},
      // 0.1 past, 0.3 along the edge beam, 0.45 above it: 0.54 from the
      // piece's line, 0.46 from the edge beam at 0.3 from V.
      {"beside the edge beam near V", {0.1, 0.3, 0.45}, true},
      // 0.55 past V on the member's line.
      {"0.55 past the last piece", {0.55, 0, 0}, false},
      // 0.2 past, 0.55 across (above the beams).
      {"0.55 across the last piece's line", {0.2, 0, 0.55}, false},
      // 0.45 above the edge beam at 0.55 along it: its nearest point is
      // 0.55 from V, and P lies 0.71 across the member's line.
      {"beside the edge beam 0.55 from V", {0, 0.55, 0.45}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m;
    const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {1000, 0, 0.2});
    const u64 c = *add_node(m, {2000, 0, 0.1}), v = *add_node(m, {3000, 0, 0});
    const u64 edge = *add_node(m, {3000, 1000, 0});
    (void)add_segment(m, a, b);
    (void)add_segment(m, b, c);
    (void)add_segment(m, c, v);
    (void)add_segment(m, v, edge);
    const Model once = m;
    const Vec3 p{3000 + r.off[0], r.off[1], r.off[2]};
    ASSERT_GT(norm(p - Vec3{3000, 0, 0}), 0.5);
    const WireframeImportReport again = weld_wireframe(m, {{{0.1, 0, 0}, p}}, {}, std::nullopt);
    EXPECT_EQ(again.duplicates, r.drawn ? 1u : 0u);
    EXPECT_EQ(again.segments_created, r.drawn ? 0u : 1u);
    EXPECT_EQ(again.nodes_created, r.drawn ? 0u : 1u);
    EXPECT_EQ(again.merged_points, r.drawn ? 2u : 1u);
    if (r.drawn) EXPECT_EQ(m, once);
  }
}

TEST(WeldWireframe, ALineAlongAChainWithinTheToleranceOfItAsDrawnIsDrawnAlready) {
  // A chain from A (0, 0, −0.45) through B (1500, 0, 0.2 + `b`) to D (3000,
  // 0, −0.45), t = 0.5. The line (0, 0, 0)–(3000, 0, 0) welds onto A and D
  // (0.45 from each); B lies 0.65 + b from the piece between the joints,
  // at z = −0.45, but 0.2 + b from the line as drawn: the line is drawn
  // already while B lies within t of it, not beyond.
  struct Row {
    const char* what;
    double b;
    bool drawn;
  };
  const Row rows[] = {{"B 0.2 from the line", 0, true},
                      {"B 0.5 from the line", 0.3, true},
                      {"B 0.55 from the line", 0.35, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m;
    const u64 a = *add_node(m, {0, 0, -0.45}), b = *add_node(m, {1500, 0, 0.2 + r.b});
    const u64 d = *add_node(m, {3000, 0, -0.45});
    (void)add_segment(m, a, b);
    (void)add_segment(m, b, d);
    const Model once = m;
    const WireframeImportReport again = weld_wireframe(m, {{{0, 0, 0}, {3000, 0, 0}}}, {}, std::nullopt);
    EXPECT_EQ(again.merged_points, 2u);
    EXPECT_EQ(again.nodes_created, 0u);
    EXPECT_EQ(again.duplicates, r.drawn ? 1u : 0u);
    EXPECT_EQ(again.segments_created, r.drawn ? 0u : 1u);
    if (r.drawn) {
      EXPECT_EQ(m, once);
    }
  }
}

TEST(WeldWireframe, ALineAlongAChainThatLinkingPutOffItIsDrawnAlready) {
  // The line (0, 0, 0)–(3000, 0, 0) drawn again over a chain from A (0, 0,
  // 0) to B (3000, 0, 0), t = 0.5, whose other joints lie more than t from
  // it but within 2t, where linking put them:
  // - C, the top of a column (C down to z = −3000) that the line passed
  //   within t of, at a point within t of C: linking merged the line into
  //   C. The column's closest point to the line is at the line's height
  //   when C lies above it, C itself when below;
  // - V, cut on a piece that an earlier cut at W had moved off the line: V
  //   lies within t of the segment A–W, and A and W within t of the line.
  // Distances from the coordinates (the line along x): C or V at (y, z) is
  // √(y² + z²) from it; the foot of V on A–W is (1000, wy/2, wz/2) to 1e-7.
  struct Row {
    const char* what;
    std::vector<Vec3> chain;  // between A and B
    std::optional<Vec3> column;  // its top, the chain's only joint
    bool drawn;
  };
  const Row rows[] = {
      // C 0.54 from the line; the column 0.45 from it, 0.3 below C.
      {"beside a column top, the line just below it", {{1500, 0.45, 0.3}}, Vec3{1500, 0.45, 0.3}, true},
      // C 0.54 from the line, which passes 0.3 above it: nearest is C.
      {"beside a column top, the line just above it", {{1500, 0.45, -0.3}}, Vec3{1500, 0.45, -0.3}, false},
      // The column 0.55 from the line.
      {"beside a column 0.55 from the line", {{1500, 0.55, 0.3}}, Vec3{1500, 0.55, 0.3}, false},
      // The column 0.3 from the line, 0.6 below C (C 0.67 from the line).
      {"a column top 0.6 above the line", {{1500, 0.3, 0.6}}, Vec3{1500, 0.3, 0.6}, false},
      // V 0.57 from the line, 0.36 from A–W; W 0.42 from the line.
      {"cut off the line on a piece an earlier cut moved", {{1000, 0.45, 0.35}, {2000, 0.3, 0.3}}, std::nullopt, true},
      // V 0.73 from the line, 0.55 from A–W.
      {"0.55 from the piece an earlier cut moved", {{1000, 0.7, 0.2}, {2000, 0.3, 0.3}}, std::nullopt, false},
      // V and W both 0.57 from the line: neither lies between two joints
      // within t of it.
      {"two joints in a row off the line", {{1000, 0.45, 0.35}, {2000, 0.45, 0.35}}, std::nullopt, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m;
    u64 last = *add_node(m, {0, 0, 0});
    for (const Vec3& p : r.chain) {
      const u64 j = *add_node(m, p);
      (void)add_segment(m, last, j);
      last = j;
    }
    (void)add_segment(m, last, *add_node(m, {3000, 0, 0}));
    if (r.column) (void)add_segment(m, *add_node(m, {(*r.column)[0], (*r.column)[1], -3000}), last);
    const Model once = m;
    const WireframeImportReport again = weld_wireframe(m, {{{0, 0, 0}, {3000, 0, 0}}}, {}, std::nullopt);
    EXPECT_EQ(again.merged_points, 2u);
    EXPECT_EQ(again.nodes_created, 0u);
    EXPECT_EQ(again.duplicates, r.drawn ? 1u : 0u);
    EXPECT_EQ(again.segments_created, r.drawn ? 0u : 1u);
    if (r.drawn) {
      EXPECT_EQ(m, once);
    }
  }
}

TEST(WeldWireframe, ABeamLinkedIntoAColumnTopBesideItAddsNothingWhenDrawnAgain) {
  // A beam (0, 0, 0)–(3000, 0, 0) and a column up to C = (1500, 0.45,
  // 0.3), t = 0.5: the beam passes 0.45 from the column, at a point 0.3
  // below C, so linking cuts the beam there and merges the cut into C,
  // 0.54 from the beam's line. The beam and the column drawn again add
  // nothing, in either order.
  const Polyline beam{{0, 0, 0}, {3000, 0, 0}}, column{{1500, 0.45, -3000}, {1500, 0.45, 0.3}};
  for (const bool beam_first : {true, false}) {
    SCOPED_TRACE(beam_first ? "beam first" : "column first");
    const std::vector<Polyline> drawing = beam_first ? std::vector{beam, column} : std::vector{column, beam};
    Model m;
    (void)weld_wireframe(m, drawing, {}, std::nullopt);
    const CrossingLinkCounts linked = link_crossings(m);
    ASSERT_EQ(linked.splits, 1u);
    ASSERT_EQ(m.segments.size(), 3u);
    ASSERT_EQ(m.nodes.size(), 4u);  // the beam's ends and the column's
    const Model once = m;
    const WireframeImportReport again = weld_wireframe(m, drawing, {}, std::nullopt);
    EXPECT_EQ(again.duplicates, 2u);
    EXPECT_EQ(again.segments_created, 0u);
    EXPECT_EQ(again.nodes_created, 0u);
    EXPECT_EQ(m, once);
  }
}

TEST(WeldWireframe, TheSegmentsAtAJointNearALineEndAreChargedToTheWeld) {
  // The member of ALineEndingWhereLinkingMergedItsEndIsDrawnAlready with
  // 200 more segments at V, drawn again to an end 0.6 mm from V beside
  // none of them: the walk looks at V's 201 segments, eight units each, for
  // one the line passes near V and for the end; within less than the whole
  // weld's work it runs out, and the model is left as it was.
  Model m;
  const u64 a = *add_node(m, {0, 0, 0}), v = *add_node(m, {3000, 0, 0});
  (void)add_segment(m, a, v);
  for (int k = 0; k < 200; ++k) (void)add_segment(m, v, *add_node(m, {3000, -1000, -1000.0 - k}));
  const std::vector<Polyline> line{{{0, 0, 0}, {3000.1, 0, 0.6}}};
  Model full = m;
  const WeldRun done = weld_within_work(full, line, {}, std::nullopt);
  ASSERT_FALSE(done.exhausted);
  EXPECT_EQ(done.report.segments_created, 1u);
  Model less = m;
  const WeldRun short_run = weld_within_work(less, line, {}, std::nullopt, done.work - 1);
  EXPECT_TRUE(short_run.exhausted);
  EXPECT_TRUE(short_run.on_chains);
  EXPECT_EQ(less, m);
  // Without the 200 segments, 200 × 16 units less: V's segments are looked
  // at twice, eight units each: for a segment there that the line passes
  // within t of near V (V lies 0.6 from the line, within 2t: linking may
  // have merged the line into it), and for the end; V is not walked from.
  Model bare;
  const u64 a2 = *add_node(bare, {0, 0, 0}), v2 = *add_node(bare, {3000, 0, 0});
  (void)add_segment(bare, a2, v2);
  for (int k = 0; k < 200; ++k) (void)add_node(bare, {3000, -1000, -1000.0 - k});
  const WeldRun plain_run = weld_within_work(bare, line, {}, std::nullopt);
  EXPECT_EQ(done.work - plain_run.work, 200u * 16);
}

// The pairs of a cubic lattice of n³ points `gap` apart whose distance d
// satisfies t < d ≤ 5t: for each lattice vector v ≠ 0 of one half-space
// with t < gap·|v| ≤ 5t, (n − |vx|)(n − |vy|)(n − |vz|) pairs.
u64 lattice_near_misses(int n, double gap, double t) {
  u64 count = 0;
  for (int x = -n + 1; x < n; ++x)
    for (int y = -n + 1; y < n; ++y)
      for (int z = -n + 1; z < n; ++z) {
        if (!(x > 0 || (x == 0 && (y > 0 || (y == 0 && z > 0))))) continue;
        const double length = gap * std::sqrt(double(x * x + y * y + z * z));
        if (t < length && length <= 5 * t) count += u64(n - std::abs(x)) * (n - std::abs(y)) * (n - std::abs(z));
      }
  return count;
}

TEST(WeldWireframe, APointCloudCountsAllItsNearMissesAndListsTheFirst) {
  // 27,000 isolated points 0.51 mm apart (t = 0.5): 27,000 joints, each
  // within 5t of hundreds of others. All are counted; eight are kept, the
  // first of the plain rule's list (the first joint's, by cell then joint).
  std::vector<Vec3> cloud;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 30; ++j)
      for (int k = 0; k < 30; ++k) cloud.push_back({0.51 * i, 0.51 * j, 0.51 * k});
  Model m;
  const WeldRun run = weld_within_work(m, {}, cloud, std::nullopt);
  ASSERT_EQ(m.nodes.size(), 27000u);
  const NearMissSearch near = find_near_misses(m, 8);
  EXPECT_EQ(near.count, lattice_near_misses(30, 0.51, 0.5));
  EXPECT_GT(near.count, 5000000u);
  // The first joint's pairs, as the plain rule orders them.
  std::vector<std::tuple<int, u64, double>> first;
  const CellKey k1 = cell_key(m.nodes.at(1).pos, 2.5);
  for (const auto& [id, node] : m.nodes) {
    const double d = norm(node.pos - m.nodes.at(1).pos);
    if (id == 1 || !(0.5 < d && d <= 2.5)) continue;
    const CellKey k = cell_key(node.pos, 2.5);
    first.emplace_back(((k[0] - k1[0] + 1) * 3 + (k[1] - k1[1] + 1)) * 3 + (k[2] - k1[2] + 1), id, d);
  }
  std::sort(first.begin(), first.end());
  ASSERT_EQ(near.listed.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(std::get<0>(near.listed[i]), 1u);
    EXPECT_EQ(std::get<1>(near.listed[i]), std::get<1>(first[i]));
    EXPECT_EQ(std::get<2>(near.listed[i]), std::get<2>(first[i]));
  }
  // Within a share that does not hold them, the search stops.
  const NearMissSearch short_of_work = find_near_misses(m, 8, near.work / 2);
  EXPECT_TRUE(short_of_work.exhausted);
  EXPECT_LE(short_of_work.work, near.work / 2);
  (void)run;
}

}  // namespace
}  // namespace corvane
