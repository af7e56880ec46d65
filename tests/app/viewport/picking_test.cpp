/*
 * Checks picking by rays. The pick tolerance grows with depth and shrinks with view height, both
 * clamped to at least 1. A joint or segment is scored by its distance from the ray relative to
 * that tolerance, and the lowest score wins, with the lowest identifier winning ties. The tables
 * also cover which joints the selection and support tools may pick. Where a joint and a segment
 * compete, pick_point takes the joint first. Element picks on the deformed mesh ignore inactive
 * elements and results that do not cover every index. The closest-approach, screen-distance and
 * interpolation helpers are checked with small worked rows.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "app/state.h"
#include "app/viewport/picking.h"

namespace corvane {
namespace {

// This field of view makes tan(π/8) ≈ 0.4142 appear in every tolerance below.
constexpr double kFov = std::numbers::pi / 4;
constexpr double kHeight = 800;

// Looking straight down from 1000 mm above the point (x, y, 0).
PickRay down_at(double x, double y) { return PickRay{{x, y, 1000}, {0, 0, -1}}; }

// At depth 1000 and height 800, one factor unit is worth 1000 · 0.4142 / 800 ≈ 0.5178 mm. The two
// figures therefore belong to factors of 16 and 20.
TEST(Picking, TolerancesAtDepth) {
  // factor · depth · tan(π/8) / height
  EXPECT_NEAR(pick_tolerance(kSegmentPickFactor, 1000, kFov, kHeight), 8.284271, 1e-6);
  EXPECT_NEAR(pick_tolerance(kJointPickFactor, 1000, kFov, kHeight), 10.355339, 1e-6);
  // A depth of 0.3 is raised to 1.
  EXPECT_NEAR(pick_tolerance(16, 0.3, kFov, kHeight), 16 * std::tan(kFov / 2) / kHeight, 1e-15);  // depth 1
  // A height of 0.5 is raised to 1.
  EXPECT_NEAR(pick_tolerance(16, 1000, kFov, 0.5), 16 * 1000 * std::tan(kFov / 2), 1e-9);         // height 1

  Model m;
  m.nodes[1] = Node{{10.3, 0, 0}};
  m.nodes[2] = Node{{0, 10.4, 0}};
  const ViewState v;
  // Joint 1 is 10.3 mm off the ray, inside the 10.36 mm joint tolerance at depth 1000, while joint
  // 2 is 10.4 mm off, outside it.
  EXPECT_EQ(pick_node(m, v, down_at(0, 0), kFov, kHeight), std::optional<u64>(1));
  m.nodes.erase(1);
  // Only joint 2, at 10.4 mm, is left, and it is out of reach.
  EXPECT_FALSE(pick_node(m, v, down_at(0, 0), kFov, kHeight));

  m.nodes[3] = Node{{-100, 8.2, 0}};
  m.nodes[4] = Node{{100, 8.2, 0}};
  m.segments[5] = Segment{3, 4};
  // 8.2 mm lies inside the 8.28 mm segment tolerance, and 8.3 mm lies outside it.
  EXPECT_TRUE(pick_segment(m, down_at(0, 0), kFov, kHeight, {}));
  m.nodes[3].pos[1] = m.nodes[4].pos[1] = 8.3;
  EXPECT_FALSE(pick_segment(m, down_at(0, 0), kFov, kHeight, {}));
}

TEST(Picking, RaySegmentClosest) {
  struct Row {
    const char* what;
    Vec3 o, d, a, b;
    // The expected values are the distance, the ray parameter t and the segment fraction s, with s
    // clamped to [0, 1] and t to at least 0.
    RayApproach expected;
  };
  const Row rows[] = {
      {"crossing above the middle", {5, 1, 10}, {0, 0, -1}, {0, 0, 0}, {10, 0, 0}, {1, 10, 0.5}},
      {"parallel, same way: s is the origin's projection", {3, 2, 0}, {1, 0, 0}, {0, 0, 0}, {10, 0, 0}, {2, 0, 0.3}},
      {"parallel, other way: s = 0", {3, 2, 0}, {-1, 0, 0}, {0, 0, 0}, {10, 0, 0}, {2, 3, 0}},
      {"parallel, origin beyond the end: clamped", {15, 2, 0}, {1, 0, 0}, {0, 0, 0}, {10, 0, 0},
       {std::sqrt(29.0), 0, 1}},
      {"segment behind the origin: t = 0", {5, 1, -10}, {0, 0, -1}, {0, 0, 0}, {10, 0, 0}, {std::sqrt(101.0), 0, 0.5}},
      {"past the end b", {14, 0, 10}, {0, 0, -1}, {0, 0, 0}, {10, 0, 0}, {4, 10, 1}},
  };
  // The first row meets the segment at (5, 0, 0) after travelling 10 along the ray, 1 mm off and
  // halfway along.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const RayApproach got = ray_segment_closest(r.o, r.d, r.a, r.b);
    EXPECT_NEAR(got.distance, r.expected.distance, 1e-12);
    EXPECT_NEAR(got.t, r.expected.t, 1e-12);
    EXPECT_NEAR(got.s, r.expected.s, 1e-12);
  }
}

TEST(Picking, JointBehindTheEyeIsMeasuredFromTheEye) {
  Model m;
  const ViewState v;
  // Behind by 0.005 mm: q = 0, distance 0.005 < the tolerance at depth 1 (0.0104).
  m.nodes[1] = Node{{0, 0, 1000.005}};
  // The joint tolerance at the clamped depth 1 is 20 · 0.4142 / 800 ≈ 0.0104 mm.
  EXPECT_EQ(pick_node(m, v, down_at(0, 0), kFov, kHeight), std::optional<u64>(1));
  // Behind by 0.02 mm, exactly on the ray's line: too far from the eye.
  m.nodes[1] = Node{{0, 0, 1000.02}};
  EXPECT_FALSE(pick_node(m, v, down_at(0, 0), kFov, kHeight));
}

TEST(Picking, ScoreIsRelativeAndTiesKeepTheLowestId) {
  const ViewState v;
  Model m;
  m.nodes[7] = Node{{0, 0, 0}};
  m.nodes[4] = Node{{0, 0, 0}};
  // Two joints at the same spot: 4 wins over 7, although 7 was inserted first.
  EXPECT_EQ(pick_node(m, v, down_at(0, 0), kFov, kHeight), std::optional<u64>(4));

  // Joint 2 is 0.6 mm from the ray at depth 100 (tolerance 1.04: score 0.58),
  // joint 3 is 5 mm off at depth 1000 (tolerance 10.36: score 0.48): 3 wins.
  Model depth;
  depth.nodes[2] = Node{{0.6, 0, 900}};
  depth.nodes[3] = Node{{5, 0, 0}};
  // Joint 2 scores 0.6 / 1.036 ≈ 0.58 and joint 3 scores 5 / 10.36 ≈ 0.48, so the lower relative
  // score wins over the smaller absolute distance.
  EXPECT_EQ(pick_node(depth, v, down_at(0, 0), kFov, kHeight), std::optional<u64>(3));

  // The same for segments, and equal segments give the lower id.
  Model segs;
  segs.nodes[1] = Node{{-10, 0.6, 900}};
  segs.nodes[2] = Node{{10, 0.6, 900}};
  segs.nodes[3] = Node{{-10, 4, 0}};
  segs.nodes[4] = Node{{10, 4, 0}};
  segs.segments[11] = Segment{1, 2};
  segs.segments[12] = Segment{3, 4};
  // With the segment tolerances of 0.83 and 8.28 mm, the scores are 0.72 for segment 11 and 0.48
  // for segment 12.
  EXPECT_EQ(pick_segment(segs, down_at(0, 0), kFov, kHeight, {})->segment, 12u);
  // Segment 10 runs over the same joints in reverse, so it ties with 12 and the lower identifier
  // wins. The crossing is at its middle either way.
  segs.segments[10] = Segment{4, 3};
  const auto tie = pick_segment(segs, down_at(0, 0), kFov, kHeight, {});
  EXPECT_EQ(tie->segment, 10u);
  EXPECT_NEAR(tie->s, 0.5, 1e-12);
}

TEST(Picking, WhichJointsTheToolsMayPick) {
  // Joint 1 is under the ray; joint 2 ends its segment 10 far away.
  struct Row {
    const char* what;
    bool has_segment;
    bool hidden;
    bool disabled;
    bool deactivated;
    bool selection;       // pick_node
    bool support_tool;    // pick_node_for_case with the case
    bool support_no_case; // pick_node_for_case without a case
  };
  const Row rows[] = {
      {"visible segment", true, false, false, false, true, true, true},
      {"its only segment hidden", true, true, false, false, false, true, true},
      {"isolated joint", false, false, false, false, true, false, false},
      {"segment disabled", true, false, true, false, true, false, false},
      {"segment deactivated in the case", true, false, false, true, true, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app;
    Model& m = app.model;
    m.nodes[1] = Node{{0, 0, 0}};
    m.nodes[2] = Node{{0, 500, 0}};
    if (r.has_segment) {
      Segment s{1, 2};
      s.disabled = r.disabled;
      m.segments[10] = s;
    }
    LoadCase c;
    if (r.deactivated) c.deactivated.insert(10);
    m.cases[20] = c;
    if (r.hidden) app.view.hidden_segments.insert(10);

    // The selection check and pick_node agree in every row.
    EXPECT_EQ(node_is_pickable(app, 1), r.selection);
    EXPECT_EQ(pick_node(m, app.view, down_at(0, 0), kFov, kHeight).has_value(), r.selection);
    // With the case given, the support tool needs a segment that is enabled and not deactivated in
    // that case. Hiding does not matter to it.
    EXPECT_EQ(pick_node_for_case(m, down_at(0, 0), kFov, kHeight, &m.cases.at(20)).has_value(), r.support_tool);
    // Without a case, deactivation is not considered, but a disabled segment still excludes the
    // joint.
    EXPECT_EQ(pick_node_for_case(m, down_at(0, 0), kFov, kHeight, nullptr).has_value(), r.support_no_case);
  }
}

TEST(Picking, SegmentsLeftOut) {
  Model m;
  m.nodes[1] = Node{{-100, 0, 0}};
  m.nodes[2] = Node{{100, 0, 0}};
  m.segments[10] = Segment{1, 2};
  m.segments[9] = Segment{1, 99};  // its end joint is missing
  // Segment 9, whose end joint is missing, is passed over, and 10 is found.
  EXPECT_EQ(pick_segment(m, down_at(0, 0), kFov, kHeight, {})->segment, 10u);
  // Hiding segment 10 leaves nothing to pick.
  EXPECT_FALSE(pick_segment(m, down_at(0, 0), kFov, kHeight, {10}));

  // Identifiers far apart are found all the same.
  Model sparse;
  sparse.nodes[5] = Node{{-100, 0, 0}};
  sparse.nodes[1'000'000'000'000] = Node{{100, 0, 0}};
  sparse.segments[7] = Segment{5, 1'000'000'000'000};
  // Segment 8 ends on a joint that does not exist, so it is not a candidate.
  sparse.segments[8] = Segment{5, 999'999'999'999};
  EXPECT_EQ(pick_segment(sparse, down_at(0, 0), kFov, kHeight, {})->segment, 7u);
  sparse.segments.erase(7);
  EXPECT_FALSE(pick_segment(sparse, down_at(0, 0), kFov, kHeight, {}));
}

TEST(Picking, PickPoint) {
  CorvaneApp app;
  Model& m = app.model;
  m.nodes[1] = Node{{-100, 0, 0}};
  m.nodes[2] = Node{{100, 0, 0}};
  m.nodes[3] = Node{{0, 0, 0}};  // an isolated joint lying on segment 10
  m.segments[10] = Segment{1, 2};

  // Joint 3 lies on segment 10 under the ray, and the joint is taken before the segment.
  const PickPoint joint = pick_point(app, down_at(0, 0), kFov, kHeight);
  EXPECT_EQ(joint, (PickPoint{PickPoint::Kind::Node, 3, 0, {0, 0, 0}}));

  // x = 50 is (50 + 100) / 200 = 0.75 of the way from joint 1.
  const PickPoint on = pick_point(app, down_at(50, 0.5), kFov, kHeight);
  EXPECT_EQ(on.kind, PickPoint::Kind::OnSegment);
  EXPECT_EQ(on.id, 10u);
  EXPECT_NEAR(on.s, 0.75, 1e-12);
  EXPECT_NEAR(on.position[0], 50, 1e-9);

  // 300 mm off is beyond every tolerance.
  EXPECT_EQ(pick_point(app, down_at(0, 300), kFov, kHeight).kind, PickPoint::Kind::None);

  // Every segment hidden: only isolated joints remain.
  app.view.hidden_segments = {10};
  EXPECT_EQ(pick_point(app, down_at(50, 0.5), kFov, kHeight).kind, PickPoint::Kind::None);
  // Joints 1 and 2 lose their only segment to hiding, so they are no longer pickable.
  EXPECT_EQ(pick_point(app, down_at(-100, 0), kFov, kHeight).kind, PickPoint::Kind::None);
  EXPECT_EQ(pick_point(app, down_at(0, 0), kFov, kHeight).id, 3u);
}

TEST(Picking, ScreenSegmentDistance) {
  struct Row {
    ui::Vec2 p, a, b;
    float d;
  };
  const Row rows[] = {
      {{3, 4}, {0, 0}, {0, 0}, 5},     // a = b
      {{5, 3}, {0, 0}, {10, 0}, 3},    // beside the middle
      {{13, 4}, {0, 0}, {10, 0}, 5},   // beyond b
      {{-3, -4}, {0, 0}, {10, 0}, 5},  // before a
  };
  // Beyond either end, the distance is taken to the nearer end, giving 5 in both cases from a
  // 3-4-5 triangle.
  for (const Row& r : rows) EXPECT_FLOAT_EQ(screen_segment_distance(r.p, r.a, r.b), r.d);
}

TEST(Picking, LerpDofValues) {
  const std::array<double, 6> a{0, 10, 20, 30, 40, 50};
  const std::array<double, 6> b{4, 14, 24, 34, 44, 54};
  // The values are a + 0.25 (b − a) = a + 1 for the degrees of freedom 0, 1 and 2, with the end
  // index excluded.
  EXPECT_EQ(lerp_dof_values(a, b, 0.25, 0, 3), (std::vector<double>{1, 11, 21}));
  // The range 4 to 9 is cut at the sixth value.
  EXPECT_EQ(lerp_dof_values(a, b, 1.0, 4, 9), (std::vector<double>{44, 54}));  // nothing past 6
}

// Three nodes along X, two elements; node displacements (0, 0, 0, 50, 0, 100)
// in z, so at amplitude 2 the second element runs from (100, 0, 100) to (200, 0, 200).
struct DeformedBeam {
  Mesh mesh;
  CaseResult result;
  DeformedBeam() {
    mesh.nodes = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}};
    mesh.elements = {MeshElement{0, 0.5, 0, 1, 1}, MeshElement{0.5, 1, 1, 2, 1}};
    // At amplitude 2, the z displacements 0, 50 and 100 become 0, 100 and 200 mm.
    result.displacements = {{0, 0, 0, 0, 0, 0}, {0, 0, 50, 0, 0, 0}, {0, 0, 100, 0, 0, 0}};
    result.elements = {ElementResult{}, ElementResult{}};
  }
};

// Along +Y through (150, 0, 150), 1000 mm before it.
const PickRay kSideRay{{150, -1000, 150}, {0, 1, 0}};

TEST(Picking, ElementOfTheDeformedMesh) {
  struct Row {
    const char* what;
    void (*change)(DeformedBeam&);
    double amplitude;
    std::optional<ElementPick> expected;
  };
  const Row rows[] = {
      {"deformed", [](DeformedBeam&) {}, 2.0, ElementPick{1, 0.5}},
      {"undeformed", [](DeformedBeam&) {}, 0.0, std::nullopt},
      {"inactive element", [](DeformedBeam& d) { d.result.elements[1].reset(); }, 2.0, std::nullopt},
      {"result one displacement row short", [](DeformedBeam& d) { d.result.displacements.pop_back(); }, 2.0,
       std::nullopt},
      {"result one element short", [](DeformedBeam& d) { d.result.elements.pop_back(); }, 2.0, std::nullopt},
      {"node index outside the mesh", [](DeformedBeam& d) { d.mesh.elements[1].b = 7; }, 2.0, std::nullopt},
      {"a duplicate later element loses the tie",
       [](DeformedBeam& d) {
         // The copy has the same geometry as element 1 and a later index, so element 1 keeps the
         // pick.
         d.mesh.elements.push_back(d.mesh.elements[1]);
         d.result.elements.push_back(ElementResult{});
       },
       2.0, ElementPick{1, 0.5}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    DeformedBeam d;
    r.change(d);
    // The deformed second element passes through (150, 0, 150) at its middle, s = 0.5. Undeformed,
    // it lies 150 mm below the ray, far beyond the 8.28 mm tolerance.
    const auto got = pick_element(d.mesh, d.result, r.amplitude, kSideRay, kFov, kHeight);
    ASSERT_EQ(got.has_value(), r.expected.has_value());
    if (got) {
      EXPECT_EQ(got->element, r.expected->element);
      EXPECT_NEAR(got->s, r.expected->s, 1e-12);
    }
  }
}

}  // namespace
}  // namespace corvane
