/*
 * Tests the solver's assembly stage on small frames built with the test fixture. build_mesh splits
 * segments into elements, and build_element_data turns each element into local and global
 * stiffness and mass matrices. active_element_mask then picks the elements one load case uses, and
 * number_dofs gives every joint DOF a free, prescribed or inactive state. Finally,
 * assemble_triplets emits sparse matrix entries plus right-hand-side corrections, with each step
 * consuming the result of the one before it. The tests pin rigid-link stiffness scaling, the
 * segment an error names, how supports merge, and the SolverFault thrown when the mesh and the
 * element data disagree.
 */
#include "core/solver/assembly.h"

#include <gtest/gtest.h>

#include "core/sections.h"
#include "frame_fixture.h"

namespace corvane {
namespace {

using namespace test;

// Joints 3 (0,0,0), 4 (1000,0,0), 5 (1100,0,0), 6 (1100,500,0).
struct LinkModel {
  Model m = base_model();
  // Members initialise in declaration order and each joint id comes from the model's counter, so
  // reordering these members changes the joint ids.
  u64 j3 = add_joint(m, {0, 0, 0});
  u64 j4 = add_joint(m, {1000, 0, 0});
  u64 j5 = add_joint(m, {1100, 0, 0});
  u64 j6 = add_joint(m, {1100, 500, 0});
};

TEST(BuildElementData, RigidLinkIsTenThousandTimesTheStiffestBeam) {
  LinkModel f;
  Model& m = f.m;
  const u64 beam = add_beam(m, f.j3, f.j4);               // EA/L 210000, EI/L³ 210, GJ/L 161538
  const u64 link = add_beam(m, f.j4, f.j5, 2, true);      // elements of 50 mm
  const u64 stiff = add_beam(m, f.j5, f.j6);              // L 500: EA/L 420000, EI/L³ 1680
  const u64 off = add_beam(m, f.j3, f.j6);                // disabled: left out of the scale
  // This huge custom section sits on the disabled segment, so it would dominate the scale if
  // disabled segments counted.
  m.sections[20] = Section{"Gros", shape::Custom{[] {
                             SectionProperties p = reference_props();
                             p.a = 1e6;
                             p.iy = p.iz = 1e12;
                             p.j = 1e12;
                             return p;
                           }()}};
  m.segments[off].section = 20;
  m.segments[off].disabled = true;
  m.segments[link].section.reset();
  m.segments[link].material.reset();
  LoadCase c;
  c.deactivated = {stiff};  // switched off in a case, still counted
  m.cases[30] = c;

  const Mesh mesh = build_mesh(m).value();
  const auto data = build_element_data(m, mesh);
  ASSERT_TRUE(data.ok()) << solver_error_message(data.error());
  ASSERT_EQ(data->size(), mesh.elements.size());
  // The disabled segment's element keeps an empty slot, so the vector still lines up index for
  // index with mesh.elements.
  EXPECT_FALSE((*data)[mesh.segment_elements.at(off)[0]].has_value());
  (void)beam;

  // Each expected diagonal is 10⁴ times the 500 mm beam's EA/L, EI/L³ and GJ/L (A 1000, I 1e6, J
  // 2e6), with nothing from the link's own 50 mm length. The 1000 mm beam is weaker on all three,
  // and the disabled one is skipped.
  const double axial = 1e4 * kE * 1000 / 500;
  const double bending = 1e4 * kE * 1e6 / (500.0 * 500 * 500);
  const double torsion = 1e4 * kG * 2e6 / 500;
  for (const u64 e : mesh.segment_elements.at(link)) {
    const ElementData& d = *(*data)[e];
    EXPECT_TRUE(d.rigid);
    EXPECT_DOUBLE_EQ(d.length, 50);
    // Rigid elements carry a built-in material with zero density, which is why their mass matrix
    // is zero.
    EXPECT_EQ(d.material, (Material{"(rigide)", 2.1e5, 0.3, 0.0, 1e9}));
    EXPECT_NEAR(d.k_local(0, 0), axial, 1e-9 * axial);
    EXPECT_NEAR(d.k_local(1, 1), bending, 1e-9 * bending);
    EXPECT_NEAR(d.k_local(2, 2), bending, 1e-9 * bending);
    EXPECT_NEAR(d.k_local(3, 3), torsion, 1e-9 * torsion);
    EXPECT_TRUE(d.m_global.isZero());
    EXPECT_TRUE(d.section.circular);
    EXPECT_TRUE(d.section.stress_points.empty());
  }
}

TEST(BuildElementData, LinksAloneGetTheDefaultStiffness) {
  LinkModel f;
  const u64 link = add_beam(f.m, f.j3, f.j6, 1, true);
  f.m.segments[link].section.reset();
  const Mesh mesh = build_mesh(f.m).value();
  const auto data = build_element_data(f.m, mesh);
  ASSERT_TRUE(data.ok());
  const ElementData& d = *(*data)[0];
  // With no ordinary segment to scale from, the link falls back to fixed diagonal values: 2.1e9
  // axial, 2.1e6 bending and 1.6e12 torsion.
  EXPECT_NEAR(d.k_local(0, 0), 2.1e9, 1e-6);
  EXPECT_NEAR(d.k_local(1, 1), 2.1e6, 1e-8);
  EXPECT_NEAR(d.k_local(3, 3), 1.6e12, 1e-2);
  // In global axes the link along the diagonal keeps its axial stiffness along it.
  const Vec3 x = (1.0 / std::sqrt(1100.0 * 1100 + 500 * 500)) * Vec3{1100, 500, 0};
  // xᵀ·K·x over the first node's translations projects the global matrix back onto the link axis.
  // A correct rotation returns the local axial 2.1e9, and the 1e-3 tolerance is about 5e-13
  // relative.
  double along = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) along += x[i] * d.k_global(i, j) * x[j];
  }
  EXPECT_NEAR(along, 2.1e9, 1e-3);
}

TEST(BuildElementData, OrdinaryElementCarriesItsSectionAndMaterial) {
  LinkModel f;
  add_beam(f.m, f.j5, f.j6, 2);
  f.m.sections[1].shape = shape::RoundTube{42.4, 2.5};
  const Mesh mesh = build_mesh(f.m).value();
  const auto data = build_element_data(f.m, mesh);
  ASSERT_TRUE(data.ok());
  // The 500 mm beam from joint 5 to joint 6 is split in two, so element 1 is its second half, 250
  // mm long along +Y.
  const ElementData& d = *(*data)[1];
  EXPECT_EQ(d.section, section_properties(shape::RoundTube{42.4, 2.5}));
  EXPECT_EQ(d.material, steel());
  EXPECT_DOUBLE_EQ(d.length, 250);
  EXPECT_FALSE(d.rigid);
  // Along global Y: the axial stiffness sits on uy, the mass on every translation.
  EXPECT_NEAR(d.k_global(1, 1), kE * d.section.a / 250, 1e-9);
  EXPECT_NEAR(d.k_global(1, 7), -kE * d.section.a / 250, 1e-9);
  // Summing each translation's 2×2 node block gives the total ρ·A·L whether the mass is lumped or
  // consistent. For the consistent matrix, for example, the sum is ρAL·(1/3 + 1/6 + 1/6 + 1/3).
  const double mass = 7.85e-9 * d.section.a * 250;
  for (int c = 0; c < 3; ++c) {
    double translation = 0;
    for (int i : {c, c + 6}) {
      for (int j : {c, c + 6}) translation += d.m_global(i, j);
    }
    EXPECT_NEAR(translation, mass, 1e-12 * mass);
  }
}

TEST(BuildElementData, MissingSectionOrMaterialNamesTheSegment) {
  struct Case {
    const char* name;
    void (*edit)(Model&, u64 first, u64 second);
    std::optional<SolverError> expected;  // for segment ids 7 (first) and 8 (second)
  };
  // The cases below pin these rules. The first failing element in mesh order names its segment,
  // and a segment's section is checked before its material. An id absent from the model counts as
  // missing. Rigid or disabled segments need neither, and deactivation in a load case exempts
  // nothing.
  const Case cases[] = {
      {"no section", [](Model& m, u64, u64 s) { m.segments[s].section.reset(); },
       SolverError{solver_error::NoSection{8}}},
      {"no material", [](Model& m, u64, u64 s) { m.segments[s].material.reset(); },
       SolverError{solver_error::NoMaterial{8}}},
      {"neither: the section first", [](Model& m, u64, u64 s) {
         m.segments[s].section.reset();
         m.segments[s].material.reset();
       },
       SolverError{solver_error::NoSection{8}}},
      {"first in mesh order wins", [](Model& m, u64 a, u64 b) {
         m.segments[b].section.reset();
         m.segments[a].material.reset();
       },
       SolverError{solver_error::NoMaterial{7}}},
      {"section not in the model", [](Model& m, u64, u64 s) { m.segments[s].section = 99; },
       SolverError{solver_error::NoSection{8}}},
      {"material not in the model", [](Model& m, u64, u64 s) { m.segments[s].material = 99; },
       SolverError{solver_error::NoMaterial{8}}},
      {"rigid link needs neither", [](Model& m, u64, u64 s) {
         m.segments[s].section.reset();
         m.segments[s].material.reset();
         m.segments[s].rigid = true;
       },
       std::nullopt},
      {"disabled segment needs neither", [](Model& m, u64, u64 s) {
         m.segments[s].section.reset();
         m.segments[s].disabled = true;
       },
       std::nullopt},
      {"switched off in a case still fails", [](Model& m, u64, u64 s) {
         m.segments[s].section.reset();
         LoadCase c;
         c.deactivated = {s};
         m.cases[50] = c;
       },
       SolverError{solver_error::NoSection{8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = base_model();
    // Forcing next_id pins the joint ids to 3, 4 and 5 and the beam ids to 7 and 8, matching the
    // ids in the expected errors.
    m.next_id = 3;
    const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {0, 0, 1000}), d = add_joint(m, {0, 800, 1000});
    ASSERT_EQ(m.next_id, 6u);
    m.next_id = 7;
    // The first beam precedes the second in mesh order, which the "first in mesh order wins" case
    // depends on.
    const u64 first = add_beam(m, a, b, 3), second = add_beam(m, b, d, 2);
    ASSERT_EQ(first, 7u);
    ASSERT_EQ(second, 8u);
    c.edit(m, first, second);
    const auto data = build_element_data(m, build_mesh(m).value());
    if (c.expected) {
      ASSERT_FALSE(data.ok());
      EXPECT_EQ(data.error(), *c.expected);
    } else {
      EXPECT_TRUE(data.ok());
    }
  }
}

TEST(BuildElementData, ElementOfAMissingSegmentIsABrokenInvariant) {
  LinkModel f;
  add_beam(f.m, f.j3, f.j4);
  Mesh mesh = build_mesh(f.m).value();
  // An element that points at a segment the model lacks is a mismatch between mesh and model. It
  // throws SolverFault; it does not return a SolverError result.
  mesh.elements[0].segment = 999;
  EXPECT_THROW((void)build_element_data(f.m, mesh), SolverFault);
}

// Three collinear joints 3-4-5 with beams 3-4 and 4-5; joint 6 hangs off a
// switched-off beam 5-6.
struct Chain {
  Model m = base_model();
  u64 j3 = add_joint(m, {0, 0, 0});
  u64 j4 = add_joint(m, {1000, 0, 0});
  u64 j5 = add_joint(m, {2000, 0, 0});
  u64 j6 = add_joint(m, {2000, 0, 500});
  u64 s1 = add_beam(m, j3, j4);
  u64 s2 = add_beam(m, j4, j5);
  u64 s3 = add_beam(m, j5, j6);
};

TEST(NumberDofs, SupportsOnlyActOnUsedJoints) {
  Chain f;
  LoadCase c;
  c.deactivated = {f.s3};
  // fixed(999) names no joint and changes nothing, while joint 3 appears twice and its entries
  // merge DOF by DOF.
  c.supports = {with_dofs(f.j3, {{0, 0.0}, {1, 0.0}}), Support{f.j4, {}}, fixed(f.j6),
                with_dofs(f.j3, {{1, 2.0}, {5, 0.0}}), fixed(999)};
  const Mesh mesh = build_mesh(f.m).value();
  const auto active = active_element_mask(f.m, mesh, c);
  EXPECT_EQ(active, (std::vector<bool>{true, true, false}));
  // States are laid out six per joint in mesh joint order, and free equations are numbered
  // consecutively across them.
  const DofMap map = number_dofs(mesh, c, active);
  ASSERT_EQ(map.states.size(), 24u);
  using namespace dof_state;
  // Joint 3: ux 0, uy 2 (the later entry wins), rz 0; the rest free in order.
  const std::vector<DofState> j3 = {Prescribed{0}, Prescribed{2}, Free{0}, Free{1}, Free{2}, Prescribed{0}};
  EXPECT_EQ(std::vector<DofState>(map.states.begin(), map.states.begin() + 6), j3);
  // Joint 4: an entry without values prescribes nothing.
  for (int k = 6; k < 12; ++k) EXPECT_EQ(map.states[k], DofState{Free{u64(k - 3)}});
  for (int k = 12; k < 18; ++k) EXPECT_EQ(map.states[k], DofState{Free{u64(k - 3)}});
  // Joint 6 is reached by no active element: inactive although fixed.
  for (int k = 18; k < 24; ++k) EXPECT_EQ(map.states[k], DofState{Inactive{}});
  EXPECT_EQ(map.free_count, 15u);
}

TEST(AssembleTriplets, PrescribedValuesMoveToTheRightHandSide) {
  Chain f;
  LoadCase c;
  c.deactivated = {f.s3};
  c.supports = {fixed(f.j3), with_dofs(f.j5, {{2, -0.5}})};
  const Mesh mesh = build_mesh(f.m).value();
  const auto data = build_element_data(f.m, mesh).value();
  const auto active = active_element_mask(f.m, mesh, c);
  const DofMap map = number_dofs(mesh, c, active);
  ASSERT_EQ(map.free_count, 11u);  // joint 4: six, joint 5: five
  const GroupAssembly g = assemble_triplets(mesh, data, active, map);
  // Element 3-4: six free DOFs (joint 4) → 36; element 4-5: eleven → 121.
  EXPECT_EQ(g.triplets.size(), 36u + 121u);
  // The matrix is symmetric: both triangles are present.
  std::map<std::pair<u32, u32>, double> sum;
  // Entries at the same position from different elements are summed before the symmetry check,
  // since the triplets may repeat a position.
  for (const Triplet& t : g.triplets) sum[{t.row, t.col}] += t.value;
  for (const auto& [rc, v] : sum) EXPECT_DOUBLE_EQ(v, sum.at({rc.second, rc.first}));
  // uz = −0.5 at joint 5 (global DOF 14): −v · K(r, uz) for every free row of
  // element 4-5 that couples with it; the fixed joint 3 adds nothing.
  const Mat12& k = data[1]->k_global;
  std::map<u64, double> expected;
  for (int r = 0; r < 12; ++r) {
    if (r == 8 || k(r, 8) == 0.0) continue;
    // Local DOFs 0–5 belong to joint 4 (states 6–11) and 6–11 to joint 5 (states 12–17). Local DOF
    // 8 is joint 5's prescribed uz, so each correction is −(−0.5)·K = 0.5·K.
    const u64 eq = std::get<dof_state::Free>(map.states[r < 6 ? 6 + r : 12 + r - 6]).equation;
    expected[eq] = 0.5 * k(r, 8);
  }
  std::map<u64, double> got;
  for (const RhsCorrection& rc : g.corrections) {
    // Zero-valued corrections are skipped, so only the effect of the nonzero prescribed value is
    // compared.
    if (rc.value != 0.0) got[rc.equation] += rc.value;
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got.size(), 3u);  // w and ry of joint 4, ry of joint 5
}

TEST(AssembleTriplets, NothingFreeGivesEmptyLists) {
  Chain f;
  LoadCase c;
  // Every DOF is prescribed, one of them to 1.0. With no free row to receive anything, both the
  // triplets and the corrections stay empty.
  c.supports = {with_dofs(f.j3, {{0, 1.0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}), fixed(f.j4), fixed(f.j5),
                fixed(f.j6)};
  const Mesh mesh = build_mesh(f.m).value();
  const auto data = build_element_data(f.m, mesh).value();
  const auto active = active_element_mask(f.m, mesh, c);
  const DofMap map = number_dofs(mesh, c, active);
  EXPECT_EQ(map.free_count, 0u);
  const GroupAssembly g = assemble_triplets(mesh, data, active, map);
  EXPECT_TRUE(g.triplets.empty());
  EXPECT_TRUE(g.corrections.empty());
}

TEST(AssembleTriplets, ActiveElementWithoutDataIsABrokenInvariant) {
  Chain f;
  LoadCase c;
  c.supports = {fixed(f.j3)};
  const Mesh mesh = build_mesh(f.m).value();
  auto data = build_element_data(f.m, mesh).value();
  // Clearing the data of an element the case still uses counts as a broken invariant, so the
  // assembly throws.
  data[1].reset();
  const auto active = active_element_mask(f.m, mesh, c);
  EXPECT_THROW((void)assemble_triplets(mesh, data, active, number_dofs(mesh, c, active)), SolverFault);
}

}  // namespace
}  // namespace corvane
