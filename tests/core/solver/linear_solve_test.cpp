// Whole linear solves (element data, numbering, assembly, factorisation,
// load vector, solve) against beam theory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "frame_fixture.h"

namespace corvane {
namespace {

using namespace test;

// The closed-form results below use kI as the bending inertia and kAs as the shear area, so both
// must agree with the section that base_model gives each beam.
constexpr double kI = 1e6, kAs = 500;

// Cantilever of 1000 mm along X, root joint 3 fixed, tip joint 4.
struct Cantilever {
  Model m = base_model();
  u64 root = add_joint(m, {0, 0, 0});
  u64 tip = add_joint(m, {1000, 0, 0});
  // Declared after root and tip, so add_beam in the constructor receives joint ids that are
  // already set.
  u64 s;
  explicit Cantilever(u32 subdivisions) : s(add_beam(m, root, tip, subdivisions)) {}
};

TEST(LinearSolve, CantileverTipLoadWithAndWithoutShear) {
  const double p = 1000, l = 1000;
  struct Case {
    bool shear;
    u32 subdivisions;
    double deflection;  // mm, rounded figure of beam theory
  };
  // One and four elements give the same tip figure, so the nodal result must not change with mesh
  // refinement. The two figures differ by 0.024761 mm, the shear term p·l/(G·As).
  const Case cases[] = {{true, 1, -1.612063}, {false, 1, -1.587302}, {true, 4, -1.612063}, {false, 4, -1.587302}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "shear " << c.shear << ", " << c.subdivisions << " elements");
    Cantilever f(c.subdivisions);
    f.m.settings.shear_deformation = c.shear;
    LoadCase lc;
    lc.supports = {fixed(f.root)};
    lc.loads = {load::NodalForce{f.tip, {0, 0, -p}}};
    const LinearSolve s = solve_case(f.m, lc);
    ASSERT_TRUE(s.factorised);
    // Bending term PL³/3EI, plus the shear term PL/(G·As) only when shear deformation is on.
    const double exact = -(p * l * l * l / (3 * kE * kI) + (c.shear ? p * l / (kG * kAs) : 0.0));
    EXPECT_NEAR(s.at(f.tip, 2), exact, 1e-12);
    EXPECT_NEAR(s.at(f.tip, 2), c.deflection, 5e-7);
    // The end rotation PL²/2EI carries no shear term, so every case checks the same value.
    EXPECT_NEAR(s.at(f.tip, 4), p * l * l / (2 * kE * kI), 1e-15);
    EXPECT_NEAR(s.at(f.tip, 4), 2.380952e-3, 5e-10);
    // The load acts only along Z, so axial, lateral, torsion and rotation about Z stay zero.
    for (int k : {0, 1, 3, 5}) EXPECT_NEAR(s.at(f.tip, k), 0, 1e-15);
    // Each element adds one node beyond the fixed root, with six free DOFs at each.
    EXPECT_EQ(s.dofs.free_count, 6u * c.subdivisions);
  }
}

TEST(LinearSolve, SimplySupportedBeamUnderUniformLoad) {
  const double q = 1, l = 2000;
  Model m = base_model();
  const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {l, 0, 0});
  const u64 s = add_beam(m, a, b, 4);
  LoadCase lc;
  // Each pair is {DOF, prescribed value}. Joint a holds three translations and torsion, which
  // stops the beam spinning about its axis. Joint b holds y and z, so the beam can still move
  // along X there.
  lc.supports = {with_dofs(a, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}), with_dofs(b, {{1, 0}, {2, 0}})};
  // The vector is the total force over the segment: −q·l spread over l gives q per mm.
  lc.loads = {load::Distributed{s, {0, 0, -q * l}, LoadFrame::Global}};
  const LinearSolve r = solve_case(m, lc);
  ASSERT_TRUE(r.factorised);
  // Of the four elements, the second one ends at l/2, the midspan node.
  const u64 mid = r.mesh.segment_elements.at(s)[1];
  const u64 mid_node = r.mesh.elements[mid].b;
  // Midspan bending 5ql⁴/384EI plus the shear part ql²/8(G·As).
  const double w = -(5 * q * l * l * l * l / (384 * kE * kI) + q * l * l / (8 * kG * kAs));
  EXPECT_NEAR(r.u[6 * mid_node + 2], w, 1e-12);
  EXPECT_NEAR(r.u[6 * mid_node + 2], -1.004444, 5e-7);
  // End rotations of the cross-section: ±qL³/24EI, shear-free.
  EXPECT_NEAR(r.at(a, 4), q * l * l * l / (24 * kE * kI), 1e-15);
  EXPECT_NEAR(r.at(b, 4), -q * l * l * l / (24 * kE * kI), 1e-15);
  // Each support carries half the load.
  const auto reactions = nodal_reactions(r);
  // node_index maps a joint id to its mesh node; reactions take six slots per node.
  EXPECT_NEAR(reactions[6 * r.mesh.node_index.at(a) + 2], q * l / 2, 1e-9);
  EXPECT_NEAR(reactions[6 * r.mesh.node_index.at(b) + 2], q * l / 2, 1e-9);
}

TEST(LinearSolve, CantileverUnderSelfWeight) {
  Cantilever f(4);
  LoadCase lc;
  lc.supports = {fixed(f.root)};
  lc.self_weight = true;
  const LinearSolve s = solve_case(f.m, lc);
  ASSERT_TRUE(s.factorised);
  const double q = 7.85e-9 * 1000 * -9810, l = 1000;  // ρ·A·g, N/mm
  // q is negative (gravity along −Z), which gives qL⁴/8EI plus the shear part qL²/2(G·As).
  EXPECT_NEAR(s.at(f.tip, 2), q * l * l * l * l / (8 * kE * kI) + q * l * l / (2 * kG * kAs), 1e-14);
  EXPECT_NEAR(s.at(f.tip, 4), -q * l * l * l / (6 * kE * kI), 1e-16);
  const auto reactions = nodal_reactions(s);
  // The root is the first joint, so slots 2 and 4 are its vertical force and its moment about Y.
  EXPECT_NEAR(reactions[2], -q * l, 1e-10);
  EXPECT_NEAR(reactions[4], q * l * l / 2, 1e-7);
}

TEST(LinearSolve, PrescribedDisplacementGivesTheMatchingReaction) {
  // Pushing the tip down by the deflection of a 1000 N load takes 1000 N.
  const double p = 1000, l = 1000;
  const double delta = -(p * l * l * l / (3 * kE * kI) + p * l / (kG * kAs));
  for (u32 n : {1u, 4u}) {
    SCOPED_TRACE(n);
    Cantilever f(n);
    LoadCase lc;
    // The tip is held only along Z, at the prescribed value delta; every other tip DOF stays free.
    lc.supports = {fixed(f.root), with_dofs(f.tip, {{2, delta}})};
    const LinearSolve s = solve_case(f.m, lc);
    ASSERT_TRUE(s.factorised);
    // A nonzero prescribed value has to reach the right-hand side, so the assembly must record
    // corrections for it.
    EXPECT_FALSE(s.assembly.corrections.empty());
    // Checked exactly, since the prescribed value is written back, not solved for.
    EXPECT_EQ(s.at(f.tip, 2), delta);
    EXPECT_NEAR(s.at(f.tip, 4), p * l * l / (2 * kE * kI), 1e-14);
    const auto r = nodal_reactions(s);
    const size_t root = 6 * s.mesh.node_index.at(f.root), tip = 6 * s.mesh.node_index.at(f.tip);
    // The tip support pushes with −p, the root takes +p, and the root moment −p·l balances the
    // lever.
    EXPECT_NEAR(r[tip + 2], -p, 1e-8);
    EXPECT_NEAR(r[root + 2], p, 1e-8);
    EXPECT_NEAR(r[root + 4], -p * l, 1e-5);
    // Free DOFs are in equilibrium.
    for (size_t k = 0; k < r.size(); ++k) {
      if (std::holds_alternative<dof_state::Free>(s.dofs.states[k])) {
        EXPECT_NEAR(r[k], 0, 1e-7) << k;
      }
    }
  }
}

TEST(LinearSolve, MechanismsAreRefused) {
  struct Case {
    const char* name;
    // A plain function pointer: only lambdas with no captures convert to it.
    std::vector<Support> (*supports)(u64 a, u64 b);
    bool deactivate;
  };
  // Pinned at one point, the frame can rotate freely. Held at a and b, it can still rotate about
  // line ab. With the first beam switched off, the support at a reaches nothing and b–d floats.
  const Case cases[] = {
      {"pinned at one end", [](u64 a, u64) { return std::vector<Support>{with_dofs(a, {{0, 0}, {1, 0}, {2, 0}})}; },
       false},
      {"free to twist about its axis",
       [](u64 a, u64 b) {
         return std::vector<Support>{with_dofs(a, {{0, 0}, {1, 0}, {2, 0}}), with_dofs(b, {{1, 0}, {2, 0}})};
       },
       false},
      {"supports only on unreached joints", [](u64 a, u64) { return std::vector<Support>{fixed(a)}; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = base_model();
    const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {700, 300, 200}), d = add_joint(m, {700, 300, 900});
    const u64 first = add_beam(m, a, b, 3);
    add_beam(m, b, d, 2);
    LoadCase lc;
    lc.supports = c.supports(a, b);
    if (c.deactivate) lc.deactivated = {first};
    lc.loads = {load::NodalForce{d, {0, 100, 0}}};
    const LinearSolve s = solve_case(m, lc);
    // Free DOFs remain, so the refusal has to come from the factorisation, not from an empty
    // system.
    EXPECT_GT(s.dofs.free_count, 0u);
    EXPECT_FALSE(s.factorised);
  }
}

TEST(LinearSolve, RigidArmCarriesTheLoadToTheBeam) {
  // Beam of 1000 mm, then a rigid arm of 100 mm; −1000 N at the arm's end.
  const double p = 1000, l = 1000, arm = 100;
  Model m = base_model();
  const u64 root = add_joint(m, {0, 0, 0}), end = add_joint(m, {l, 0, 0}), tip = add_joint(m, {l + arm, 0, 0});
  add_beam(m, root, end, 4);
  // The last argument makes the segment a rigid link; it solves even with its section and material
  // removed.
  const u64 link = add_beam(m, end, tip, 2, true);
  m.segments[link].section.reset();
  m.segments[link].material.reset();
  LoadCase lc;
  lc.supports = {fixed(root)};
  lc.loads = {load::NodalForce{tip, {0, 0, -p}}};
  const LinearSolve s = solve_case(m, lc);
  ASSERT_TRUE(s.factorised);
  // The beam end takes the force and the moment p·arm.
  const double w_end = -(p * l * l * l / (3 * kE * kI) + p * arm * l * l / (2 * kE * kI) + p * l / (kG * kAs));
  const double theta_end = p * l * l / (2 * kE * kI) + p * arm * l / (kE * kI);
  EXPECT_NEAR(s.at(end, 2), w_end, 1e-6 * std::fabs(w_end));
  EXPECT_NEAR(s.at(end, 4), theta_end, 1e-6 * theta_end);
  // The link is 1e4 times stiffer than the beam, not infinitely stiff.
  EXPECT_NEAR(s.at(tip, 2), w_end - theta_end * arm, 2e-3 * std::fabs(w_end));
  EXPECT_NEAR(s.at(tip, 4), theta_end, 2e-3 * theta_end);
}

// A cubic lattice of n × n × n joints, 500 mm apart, every segment in four
// elements, every fifth segment a rigid link, the bottom joints fixed and
// the top joints pushed sideways.
struct Lattice {
  Model m = base_model();
  LoadCase lc;
  explicit Lattice(int n) {
    std::vector<u64> ids;
    for (int k = 0; k < n; ++k) {
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) ids.push_back(add_joint(m, {500.0 * i, 500.0 * j, 500.0 * k}));
      }
    }
    // Index order matches the push order above: i fastest, then j, then k.
    auto at = [&](int i, int j, int k) { return ids[(k * n + j) * n + i]; };
    int count = 0;
    for (int k = 0; k < n; ++k) {
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
          // count runs over all three directions, so every fifth segment overall becomes a link,
          // whatever its direction.
          if (i + 1 < n) add_beam(m, at(i, j, k), at(i + 1, j, k), 4, ++count % 5 == 0);
          if (j + 1 < n) add_beam(m, at(i, j, k), at(i, j + 1, k), 4, ++count % 5 == 0);
          if (k + 1 < n) add_beam(m, at(i, j, k), at(i, j, k + 1), 4, ++count % 5 == 0);
          if (k == 0) lc.supports.push_back(fixed(at(i, j, k)));
          // The Y component grows with i, so the top load is not uniform.
          if (k == n - 1) lc.loads.push_back(load::NodalForce{at(i, j, k), {100, 50.0 * i, -20}});
        }
      }
    }
    lc.self_weight = true;
  }
};

TEST(LinearSolve, LatticeWithRigidLinksIsInEquilibriumWhateverTheThreadCount) {
  const Lattice f(5);
  const unsigned original = solver_parallelism();
  set_solver_parallelism(1);
  const LinearSolve one = solve_case(f.m, f.lc);
  set_solver_parallelism(4);
  const LinearSolve four = solve_case(f.m, f.lc);
  // The setting is process-wide; it is put back before any ASSERT can return early and leave it
  // changed.
  set_solver_parallelism(original);
  ASSERT_TRUE(one.factorised);
  ASSERT_TRUE(four.factorised);
  EXPECT_GT(one.dofs.free_count, 5000u);
  double largest = 0, diff = 0;
  for (size_t k = 0; k < one.u.size(); ++k) {
    largest = std::max(largest, std::fabs(one.u[k]));
    diff = std::max(diff, std::fabs(one.u[k] - four.u[k]));
  }
  EXPECT_GT(largest, 1e-3);
  // Results from one and four threads may differ only by rounding, relative to the largest
  // displacement.
  EXPECT_LE(diff, 1e-10 * largest);
  // Reactions balance the applied loads; free DOFs carry no unbalanced force.
  const auto r = nodal_reactions(one);
  Vec3 reaction{}, applied{};
  double free_worst = 0, scale = 0;
  for (size_t node = 0; node < one.mesh.nodes.size(); ++node) {
    for (int c = 0; c < 3; ++c) {
      // Only the translational parts are summed; moments about different points would not add up
      // directly.
      applied[c] += one.loads.f[6 * node + c];
      scale = std::max(scale, std::fabs(one.loads.f[6 * node + c]));
      if (std::holds_alternative<dof_state::Prescribed>(one.dofs.states[6 * node + c])) reaction[c] += r[6 * node + c];
    }
    for (int c = 0; c < 6; ++c) {
      if (std::holds_alternative<dof_state::Free>(one.dofs.states[6 * node + c])) {
        // Moments are divided by the 500 mm spacing to bring them to the scale of forces.
        free_worst = std::max(free_worst, std::fabs(r[6 * node + c]) / (c < 3 ? 1.0 : 500.0));
      }
    }
  }
  // The support reactions must cancel the applied load along each axis.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(reaction[c] + applied[c], 0, 1e-6 * scale);
  EXPECT_LT(free_worst, 1e-6 * scale);
}

TEST(LinearSolve, ConcurrentSequentialSolvesAgree) {
  // As the static solve's workers do: several groups factorised at once.
  const Lattice f(4);
  // Solved before the scope, with the default parallelism, for comparison.
  const LinearSolve reference = solve_case(f.m, f.lc);
  ASSERT_TRUE(reference.factorised);
  std::vector<LinearSolve> results(4);
  {
    // The inner block keeps the scope alive until every worker has joined.
    SequentialSolverScope sequential;
    std::vector<std::thread> workers;
    // Each thread writes only its own result; f is shared and only read.
    for (auto& r : results) workers.emplace_back([&f, &r] { r = solve_case(f.m, f.lc); });
    for (auto& w : workers) w.join();
  }
  for (const LinearSolve& r : results) {
    ASSERT_TRUE(r.factorised);
    ASSERT_EQ(r.u.size(), reference.u.size());
    for (size_t k = 0; k < r.u.size(); ++k) EXPECT_NEAR(r.u[k], reference.u[k], 1e-12) << k;
  }
}

}  // namespace
}  // namespace corvane
