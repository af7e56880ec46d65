/*
 * Turns a model and a load case into a mesh, element data and a global load vector, then checks
 * the vector entry by entry. It covers consistent nodal loads from distributed loads, local
 * against global load axes, self weight along gravity, and loads that are dropped because their
 * target is missing, disabled or switched off. Each node has six slots in the vector: three
 * forces, then three moments. Each element load entry holds twelve components, end a in 0–5 and
 * end b in 6–11.
 */
#include "core/solver/loads.h"

#include <gtest/gtest.h>

#include "frame_fixture.h"

namespace corvane {
namespace {

using namespace test;

// Keeps the mesh next to the vectors so that tests can turn joint and segment ids into node and
// element indices.
struct Built {
  Mesh mesh;
  ElementDataList elements;
  LoadVector loads;
};

// The steps run in the order each one needs: element data is built on the mesh, and the load
// vector on both plus the mask of elements the case leaves active.
Built build(const Model& m, const LoadCase& c) {
  Built b;
  b.mesh = build_mesh(m).value();
  b.elements = build_element_data(m, b.mesh).value();
  b.loads = build_load_vector(m, b.mesh, b.elements, active_element_mask(m, b.mesh, c), c);
  return b;
}

// A 2000 mm beam along X in four elements: joints are mesh nodes 0 and 1,
// interior nodes 2, 3, 4.
struct Span {
  Model m = base_model();
  u64 j3 = add_joint(m, {0, 0, 0});
  u64 j4 = add_joint(m, {2000, 0, 0});
  u64 s = add_beam(m, j3, j4, 4);
};

TEST(BuildLoadVector, DistributedLoadBecomesConsistentNodalLoads) {
  Span f;
  LoadCase c;
  c.loads = {load::Distributed{f.s, {0, 0, -1000}, LoadFrame::Global}};
  const Built b = build(f.m, c);
  // The load vector is a total over the segment, so −1000 N over 2000 mm gives w = −0.5 N/mm on
  // each 500 mm element.
  const double w = -0.5, l = 500;
  // −0.5 · 500² / 12 ≈ −10416.7 N·mm, the fixed-end moment of one element.
  const double end_moment = w * l * l / 12;
  // Vertical: −125 N at each end of each element.
  EXPECT_DOUBLE_EQ(b.loads.f[2], -125);
  EXPECT_DOUBLE_EQ(b.loads.f[6 + 2], -125);
  // Each interior node collects −125 N from each of its two elements.
  for (int node = 2; node <= 4; ++node) EXPECT_DOUBLE_EQ(b.loads.f[6 * node + 2], -250);
  // Moments about y: −wL²/12 at the first joint, +wL²/12 at the last, 0 inside.
  EXPECT_DOUBLE_EQ(b.loads.f[4], -end_moment);
  EXPECT_DOUBLE_EQ(b.loads.f[6 + 4], end_moment);
  // Inside the span the +wL²/12 of one element cancels the −wL²/12 of the next.
  for (int node = 2; node <= 4; ++node) EXPECT_DOUBLE_EQ(b.loads.f[6 * node + 4], 0);
  double total = 0;
  for (size_t k = 2; k < b.loads.f.size(); k += 6) total += b.loads.f[k];
  EXPECT_DOUBLE_EQ(total, -1000);
  // Every element carries the same uniform load, so every element entry holds the same end values.
  for (const auto& entry : b.loads.element_loads) {
    ASSERT_TRUE(entry);
    EXPECT_DOUBLE_EQ((*entry)[2], -125);
    EXPECT_DOUBLE_EQ((*entry)[8], -125);
    EXPECT_DOUBLE_EQ((*entry)[4], -end_moment);
    EXPECT_DOUBLE_EQ((*entry)[10], end_moment);
  }
}

TEST(BuildLoadVector, LocalLoadFollowsTheBeamAxes) {
  // Along global Y the local y axis is global −X, local z is global Z.
  Model m = base_model();
  const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {0, 1000, 0});
  const u64 s = add_beam(m, a, b, 2);
  LoadCase c;
  c.loads = {load::Distributed{s, {0, 600, 0}, LoadFrame::Local}};
  const Built r = build(m, c);
  Vec3 total{};
  double mz_a = 0;
  for (size_t node = 0; node < r.mesh.nodes.size(); ++node) {
    for (int k = 0; k < 3; ++k) total[k] += r.loads.f[6 * node + k];
  }
  mz_a = r.loads.f[5];
  // The local y axis points along global −X, so the 600 N total shows up as −600 along X.
  EXPECT_NEAR(total[0], -600, 1e-12);
  EXPECT_NEAR(total[1], 0, 1e-12);
  EXPECT_NEAR(total[2], 0, 1e-12);
  // wy L²/12 about local z (global Z) at node a: 0.6 × 500² / 12.
  EXPECT_NEAR(mz_a, 0.6 * 500 * 500 / 12, 1e-9);
  // The same load in global axes pushes along global Y instead: axial, no moment.
  c.loads = {load::Distributed{s, {0, 600, 0}, LoadFrame::Global}};
  const Built g = build(m, c);
  // 600 N over 1000 mm is 0.6 N/mm; each 500 mm element gets 300 N, and node a gets 150 N of it.
  EXPECT_NEAR(g.loads.f[1], 150, 1e-12);
  EXPECT_NEAR(g.loads.f[5], 0, 1e-12);
  EXPECT_NEAR((*g.loads.element_loads[0])[0], 150, 1e-12);
}

TEST(BuildLoadVector, SpanLoadsAndSelfWeightAccumulatePerElement) {
  Span f;
  // An area of 100 sets the self-weight intensity that q computes below.
  f.m.sections[1].shape = shape::Custom{[] {
    SectionProperties p = reference_props();
    p.a = 100;
    return p;
  }()};
  LoadCase c;
  c.self_weight = true;
  c.loads = {load::Distributed{f.s, {0, 0, -1000}, LoadFrame::Global},
             load::Distributed{f.s, {200, 0, 400}, LoadFrame::Local}};
  const Built b = build(f.m, c);
  const double q = 7.85e-9 * 100 * -9810;  // ≈ −0.0077 N/mm
  EXPECT_NEAR(q, -0.0077, 1e-4);
  for (const auto& entry : b.loads.element_loads) {
    ASSERT_TRUE(entry);
    // Entry 2 is L/2 times the total intensity along local z.
    EXPECT_NEAR(2 * (*entry)[2] / 500, -0.5 + 0.2 + q, 1e-15);
    // Local x takes 200 N over 2000 mm, which is 0.1 N/mm.
    EXPECT_NEAR(2 * (*entry)[0] / 500, 0.1, 1e-15);
  }
  double fz = 0;
  for (size_t k = 2; k < b.loads.f.size(); k += 6) fz += b.loads.f[k];
  // The global load gives −1000 and the local z component gives +400; self weight adds q over the
  // 2000 mm length.
  EXPECT_NEAR(fz, -1000 + 400 + q * 2000, 1e-9);
}

TEST(BuildLoadVector, SelfWeightFollowsGravityAndSkipsLinksAndInactiveElements) {
  Model m = base_model();
  // A floor beam a–b, a column b–c2, a rigid link c2–d and a closing beam d–a that the case
  // switches off.
  const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {1000, 0, 0}), c2 = add_joint(m, {1000, 0, 1000});
  const u64 d = add_joint(m, {0, 0, 1000});
  add_beam(m, a, b);
  const u64 column = add_beam(m, b, c2, 2);
  const u64 link = add_beam(m, c2, d, 1, true);
  const u64 off = add_beam(m, d, a);
  // Gravity along −Y instead of −Z, so the weight has to appear along global Y.
  m.settings.gravity = {0, -9810, 0};
  LoadCase c;
  c.self_weight = true;
  c.deactivated = {off};
  const Built r = build(m, c);
  const double q = 7.85e-9 * 1000 * -9810;
  Vec3 total{};
  for (size_t node = 0; node < r.mesh.nodes.size(); ++node) {
    for (int k = 0; k < 3; ++k) total[k] += r.loads.f[6 * node + k];
  }
  // Only the floor beam and the column weigh anything: 2000 mm of steel. The link and the
  // switched-off beam add nothing.
  EXPECT_NEAR(total[1], q * 2000, 1e-12);
  EXPECT_NEAR(total[0], 0, 1e-12);
  EXPECT_NEAR(total[2], 0, 1e-12);
  EXPECT_FALSE(r.loads.element_loads[r.mesh.segment_elements.at(off)[0]]);
  const auto& link_entry = r.loads.element_loads[r.mesh.segment_elements.at(link)[0]];
  EXPECT_TRUE(!link_entry || link_entry->isZero());
  // The vertical column has local y = global −Y: gravity along −Y acts along +y.
  const auto& col = *r.loads.element_loads[r.mesh.segment_elements.at(column)[0]];
  EXPECT_NEAR(col[0], 0, 1e-15);
  // For the column, local y is global −Y, so a load along −Y acts along +y with intensity −q.
  EXPECT_NEAR(col[1] * 2 / 500, -q, 1e-15);
  EXPECT_NEAR(col[2], 0, 1e-15);
}

TEST(BuildLoadVector, NodalLoadsAndLoadsThatCannotBePlaced) {
  Span f;
  const u64 lone = add_joint(f.m, {0, 500, 0});
  // This joint sits at the same point as j3, so the segment from j3 to it has zero length.
  const u64 same = add_joint(f.m, {0, 0, 0});
  const u64 zero_length = add_beam(f.m, f.j3, same);
  f.m.segments[zero_length].disabled = false;
  // The only segment that reaches joint lone is disabled.
  const u64 disabled = add_beam(f.m, f.j3, lone);
  f.m.segments[disabled].disabled = true;
  LoadCase c;
  c.loads = {load::NodalMoment{f.j4, {1, 2, 3}},
             load::NodalForce{f.j4, {10, 20, 30}},
             load::NodalForce{lone, {0, 0, 7}},
             load::NodalForce{12345, {1, 1, 1}},
             load::Distributed{disabled, {0, 0, -100}, LoadFrame::Global},
             load::Distributed{zero_length, {0, 0, -100}, LoadFrame::Global},
             load::Distributed{98765, {0, 0, -100}, LoadFrame::Global},
             load::Distributed{f.s, {0, 0, -100}, LoadFrame::Global}};
  // Switching off the span also drops its distributed load.
  c.deactivated = {f.s};
  const Built b = build(f.m, c);
  const u64 n4 = b.mesh.node_index.at(f.j4);
  const std::vector<double> j4(b.loads.f.begin() + 6 * n4, b.loads.f.begin() + 6 * n4 + 6);
  // The node's six slots read forces first, then moments.
  EXPECT_EQ(j4, (std::vector<double>{10, 20, 30, 1, 2, 3}));
  // A joint that no element reaches keeps its load (the residual shows it).
  EXPECT_EQ(b.loads.f[6 * b.mesh.node_index.at(lone) + 2], 7);
  double sum = 0;
  for (double v : b.loads.f) sum += std::fabs(v);
  // 10+20+30+1+2+3 = 66 at j4, plus 7 at lone; every other load was dropped.
  EXPECT_DOUBLE_EQ(sum, 66 + 7);
  // No element loads survive: each distributed load hit a disabled, zero-length, unknown or
  // switched-off segment.
  for (const auto& entry : b.loads.element_loads) EXPECT_FALSE(entry);
}

}  // namespace
}  // namespace corvane
