/*
 * Checks weld_wireframe, which brings polylines and isolated points into a Model: each point joins
 * a joint within the model's weld tolerance or becomes a new joint, consecutive joints of a
 * polyline become segments unless the piece is degenerate or already present, and a
 * WireframeImportReport counts the outcome. Each test builds a Model, sometimes with add_node and
 * add_segment first, calls weld_wireframe once and compares the report with the model's joints,
 * segments, ids and revision. The report also lists near misses between joints and dangling
 * joints, and these are filled in even when nothing is imported.
 */
#include "core/weld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

#include "core/model_edit.h"
#include "core/model_parts.h"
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
  // The tolerance is left at the model's default, 0.5 by the comment above, and the name passed
  // last becomes the source of every segment created.
  const WireframeImportReport r = weld_wireframe(m, polylines, points, std::string("cadre.stp"));

  WireframeImportReport want;
  // Joints 7 at (300,0,0) and 8 at (301,0,0) are 1.0 apart: over t = 0.5, so they are not welded,
  // but close enough to be listed with their distance.
  want.near_misses = {{7, 8, 1.0}};
  want.near_miss_count = 1;
  // Joint 7 ends only segment 14, while joints 5 and 8 have no segment at all and are not listed.
  want.dangling_nodes = {7};
  // 3 + 3 + 2 + 2 + 3 polyline points plus the 2 isolated ones; each is either a new joint or
  // merged, 8 + 7 = 15.
  want.imported_points = 15;
  want.nodes_created = 8;
  want.merged_points = 7;  // (100.2,100,0), (0,0,0.3), both points of P3, (50,50,0.1), (100,0,0.2), (300,0,0.4)
  want.segments_created = 6;
  want.degenerate = 1;
  want.duplicates = 1;
  want.isolated_points = 2;
  EXPECT_EQ(r, want);

  // A joint keeps the position of the point that created it: joint 3 stays at (100,100,0) though
  // (100.2,100,0) merged into it, and joint 1 stays at (0,0,0) though (0,0,0.3) did.
  const std::vector<std::pair<u64, Vec3>> joints = {{1, {0, 0, 0}},    {2, {100, 0, 0}}, {3, {100, 100, 0}},
                                                    {4, {0, 100, 0}},  {5, {50, 50, 0}}, {6, {200, 0, 0}},
                                                    {7, {300, 0, 0}},  {8, {301, 0, 0}}};
  ASSERT_EQ(m.nodes.size(), joints.size());
  for (const auto& [id, pos] : joints) EXPECT_EQ(m.nodes.at(id).pos, pos) << "joint " << id;
  // Segment ids start at 9, after all eight joints, so every joint, including those of the
  // isolated points, is numbered before any segment.
  const std::vector<std::pair<u64, std::pair<u64, u64>>> segments = {
      {9, {1, 2}}, {10, {2, 3}}, {11, {3, 4}}, {12, {4, 1}}, {13, {2, 6}}, {14, {6, 7}}};
  ASSERT_EQ(m.segments.size(), segments.size());
  for (const auto& [id, ends] : segments) {
    const Segment& s = m.segments.at(id);
    EXPECT_EQ(std::pair(s.a, s.b), ends) << "segment " << id;
    EXPECT_EQ(s.source, std::optional<std::string>("cadre.stp"));
    EXPECT_EQ(s.subdivisions, 4u);
  }
  // Joints and segments share one id counter: ids 1 to 14 are used, so the next is 15.
  EXPECT_EQ(m.next_id, 15u);
  // One revision step per created joint or segment, 8 + 6, from an empty model.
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
    // Expected report counts; nodes_created and segments also fix the revision step checked below.
    u64 nodes_created, merged, segments, degenerate, duplicates;
  };
  // In the first case 0.3 is within 0.5 of 0, and 0.6 is within 0.5 of 0.3 though 0.6 from 0, so
  // the chain ends as one joint with 2 merges. With tolerance 0, 1e-9 still welds to 0, while
  // 3e-9, 2e-9 from it, gets its own joint.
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
    // Existing joints are added before the revision is read, so the check below counts only what
    // the weld adds; in the fourth case those two joints stay apart though they lie within t of
    // each other.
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
    // With no source given, no new segment carries one.
    for (const auto& [id, s] : m.segments) EXPECT_FALSE(s.source.has_value());
  }
}

TEST(WeldWireframe, ExistingSegmentsCountAsJoinedAndNothingExistingChanges) {
  Model m;
  const u64 a = *add_node(m, {0, 0, 0});
  const u64 b = *add_node(m, {10, 0, 0});
  const u64 s = *add_segment(m, b, a);
  const Model before = m;
  // The first two points weld to a and b; the piece a→b matches the existing b→a, so direction
  // does not matter for duplicates, and only the piece to (20,0,0) is created.
  const WireframeImportReport r = weld_wireframe(m, {{{0.1, 0, 0}, {10, 0, 0.2}, {20, 0, 0}}}, {}, std::nullopt);
  EXPECT_EQ(r.duplicates, 1u);
  EXPECT_EQ(r.segments_created, 1u);
  EXPECT_EQ(r.merged_points, 2u);
  // Welding moves no existing joint and leaves the existing segment as it was.
  EXPECT_EQ(m.segments.at(s), before.segments.at(s));
  EXPECT_EQ(m.nodes.at(a), before.nodes.at(a));
  EXPECT_EQ(m.nodes.at(b), before.nodes.at(b));
  // a and b took ids 1 and 2 and s took 3; a ends only s, while b ends both s and the new segment.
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
  // An empty input leaves the model equal to its copy.
  EXPECT_EQ(m, before);
  using NearMiss = std::tuple<u64, u64, double>;
  // Joints 1 and 2 at exactly 2.5 are listed, so the limit is inclusive; joints 3 and 4 at
  // 2.5000001 are not.
  EXPECT_EQ(r.near_misses, (std::vector<NearMiss>{{1, 2, 2.5}}));
  // Joints 2, 4 and 5 have no segment and are not listed.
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
  // Distances: 1–3 is 2.25, 1–4 is 1.75, 1–2 is 1.0, 2–4 is √(1² + 1.75²) = √4.0625 ≈ 2.02; 3–4 at
  // √8.125 ≈ 2.85 and 2–3 at 3.25 lie beyond 2.5. Joint 1's pairs come in the order cell −x, then
  // +y, then +x, not by distance.
  const std::vector<NearMiss> want = {{1, 3, 2.25}, {1, 4, 1.75}, {1, 2, 1.0}, {2, 4, std::sqrt(4.0625)}};
  EXPECT_EQ(r.near_misses, want);
}

}  // namespace
}  // namespace corvane
