/*
 * Checks how build_mesh turns joints and segments into mesh nodes and elements, and how mesh
 * settings rewrite segment subdivisions. The mesh lists the joints first, in ascending id order,
 * followed by each segment's interior nodes. It then chains that segment's elements from a to b,
 * recording where each element starts and ends as fractions of the segment. The mesh keeps the
 * model's revision. A mesh whose element count exceeds the limit is refused with an error before
 * anything is allocated.
 */
#include "core/mesh.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Joints (0,0,0), (300,0,0), (300,0,200); segment 5 from joint 1 to 2 in 3
// elements, segment 9 from joint 2 to 3 in 2 elements.
Model two_segment_model() {
  Model m;
  m.nodes[1] = {{0, 0, 0}};
  m.nodes[2] = {{300, 0, 0}};
  m.nodes[3] = {{300, 0, 200}};
  Segment s5;
  s5.a = 1, s5.b = 2, s5.subdivisions = 3;
  Segment s9;
  s9.a = 2, s9.b = 3, s9.subdivisions = 2;
  m.segments[5] = s5;
  m.segments[9] = s9;
  m.next_id = 10;
  m.revision = 17;
  return m;
}

TEST(BuildMesh, NodeOrderChainsAndFractions) {
  const Mesh mesh = *build_mesh(two_segment_model());
  ASSERT_EQ(mesh.nodes.size(), 6u);
  EXPECT_EQ(mesh.nodes[3], (Vec3{100, 0, 0}));
  EXPECT_EQ(mesh.nodes[4], (Vec3{200, 0, 0}));
  EXPECT_EQ(mesh.nodes[5], (Vec3{300, 0, 100}));
  ASSERT_EQ(mesh.elements.size(), 5u);
  // Joints 1, 2 and 3 become nodes 0 to 2. Segment 5 adds nodes 3 and 4 and chains 0→3→4→1;
  // segment 9 adds node 5 and chains 1→5→2.
  const std::pair<u64, u64> pairs[] = {{0, 3}, {3, 4}, {4, 1}, {1, 5}, {5, 2}};
  // Each element's start as a fraction of its own segment: thirds for segment 5 and halves for
  // segment 9, restarting at 0 on each segment.
  const double t0[] = {0, 1.0 / 3, 2.0 / 3, 0, 0.5};
  for (int e = 0; e < 5; ++e) {
    EXPECT_EQ(mesh.elements[e].a, pairs[e].first);
    EXPECT_EQ(mesh.elements[e].b, pairs[e].second);
    EXPECT_EQ(mesh.elements[e].t0, t0[e]);
  }
  EXPECT_EQ(mesh.elements[2].t1, 1.0);
  EXPECT_EQ(mesh.elements[3].segment, 9u);
  EXPECT_EQ(mesh.segment_elements.at(5), (std::vector<u64>{0, 1, 2}));
  EXPECT_EQ(mesh.segment_elements.at(9), (std::vector<u64>{3, 4}));
  // Joint id 3 maps to mesh node 2, its place among the joints in ascending id order.
  EXPECT_EQ(mesh.node_index.at(3), 2u);
  EXPECT_EQ(mesh.revision, 17u);
}

TEST(BuildMesh, EdgeCases) {
  Model m;
  m.revision = 4;
  Mesh empty = *build_mesh(m);
  EXPECT_TRUE(empty.nodes.empty() && empty.elements.empty() && empty.node_index.empty());
  EXPECT_EQ(empty.revision, 4u);

  m = two_segment_model();
  m.segments[5].subdivisions = 0;
  m.segments[9].a = 3;  // both ends on one joint: zero-length elements
  m.segments[9].disabled = true;
  m.nodes[4] = {{7, 7, 7}};  // isolated joint keeps its node
  Segment dangling;
  dangling.a = 1, dangling.b = 99, dangling.subdivisions = 4;
  m.segments[12] = dangling;  // missing joint: left out
  const Mesh mesh = *build_mesh(m);
  // The five nodes are the four joints, then the one interior node of segment 9, which sits on
  // joint 3 because both of its ends are there.
  EXPECT_EQ(mesh.nodes.size(), 5u);
  // The three elements are one for segment 5, whose 0 subdivisions still yield a single element
  // from 0 to 1, and two for segment 9: being disabled does not take a segment out of the mesh.
  EXPECT_EQ(mesh.elements.size(), 3u);
  EXPECT_EQ(mesh.nodes[4], (Vec3{300, 0, 200}));
  EXPECT_FALSE(mesh.segment_elements.count(12));
  EXPECT_EQ(mesh.elements[0].t0, 0.0);
  EXPECT_EQ(mesh.elements[0].t1, 1.0);
}

TEST(BuildMesh, RefusesHugeMeshBeforeAllocating) {
  Model m = two_segment_model();
  m.segments[5].subdivisions = 4294967295u;
  m.segments[9].subdivisions = 4294967295u;
  const auto r = build_mesh(m);
  ASSERT_FALSE(r.ok());
  // 2 × 4294967295 = 8589934590 is counted without wrapping at 32 bits. The message is fixed text,
  // compared byte for byte.
  EXPECT_EQ(r.error(), "Maillage trop grand : 8589934590 éléments (maximum 10000000)");
}

TEST(MeshSettings, FollowingSegmentsChangeHandSetStay) {
  Model m = two_segment_model();
  m.settings.default_subdivisions = 3;
  m.segments[9].subdivisions = 2;  // set by hand
  const u64 rev = m.revision;
  // Segment 5 holds the default 3, so it follows the new value 6. Segment 9 holds 2, which differs
  // from the default, so it stays. One segment changed.
  EXPECT_EQ(apply_mesh_settings(m, 6, std::nullopt), 1u);
  EXPECT_EQ(m.segments[5].subdivisions, 6u);
  EXPECT_EQ(m.segments[9].subdivisions, 2u);
  EXPECT_EQ(m.revision, rev + 1);
  // Nothing changes this time, yet the revision still rises.
  EXPECT_EQ(apply_mesh_settings(m, 6, std::nullopt), 0u);
  EXPECT_EQ(m.revision, rev + 2);
  // A requested 0 is stored as a default of 1.
  apply_mesh_settings(m, 0, std::nullopt);
  EXPECT_EQ(m.settings.default_subdivisions, 1u);
  m.segments[5].subdivisions = 0;  // a stored 0 counts as set by hand
  // Neither segment now holds the default of 1 (they hold 0 and 2), so neither follows the new
  // value.
  EXPECT_EQ(apply_mesh_settings(m, 3, std::nullopt), 0u);

  apply_subdivision_rule(m);
  EXPECT_EQ(m.segments[5].subdivisions, 3u);
  EXPECT_EQ(m.segments[9].subdivisions, 3u);
  // With a 100 mm element length, segment 5 (300 mm) needs 3, which it already has. Segment 9 (200
  // mm) drops to 2, so the count is 1.
  EXPECT_EQ(apply_mesh_settings(m, 3, 100.0), 1u);  // 300 mm stays 3
  EXPECT_EQ(m.segments[9].subdivisions, 2u);  // 200 mm at 100 mm
}

}  // namespace
}  // namespace corvane
