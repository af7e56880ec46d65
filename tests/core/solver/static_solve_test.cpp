// Whole static solves through solve_cases against beam theory: deflections,
// reactions, section forces, stresses, safety factors, strain energies and
// the solve's message lines.

#include <gtest/gtest.h>

#include <cmath>

#include "core/solver/mod.h"
#include "static_fixture.h"

namespace corvane {
namespace {

using namespace test;

// Mirror round_props and the steel of round_model so that expected values use the same numbers the
// solver reads: kW = kI / 50 for the 100 mm round section, and kFy is the fy of material 2.
constexpr double kI = 1e6, kA = 1000, kAs = 500, kW = 2e4, kFy = 355;

const ElementResult& element_of(const CaseResult& r, const Mesh& mesh, u64 segment, std::size_t k) {
  const auto& e = r.elements.at(mesh.segment_elements.at(segment).at(k));
  EXPECT_TRUE(e.has_value());
  return *e;
}

// Cantilever of 1000 mm along X, root fixed.
struct Cantilever {
  Model m = round_model();
  u64 root = add_joint(m, {0, 0, 0});
  u64 tip = add_joint(m, {1000, 0, 0});
  // Declared after root and tip, so both are already set when the constructor's initialiser passes
  // them to add_beam.
  u64 s;
  explicit Cantilever(u32 subdivisions) : s(add_beam(m, root, tip, subdivisions)) {}
};

TEST(StaticSolve, CantileverWithTipLoad) {
  const double p = 1000, l = 1000;
  Cantilever f(4);
  LoadCase lc;
  lc.name = "C1";
  lc.supports = {fixed(f.root)};
  lc.loads = {load::NodalForce{f.tip, {0, 0, -p}}};
  const u64 id = put_case(f.m, lc);
  // Set after put_case and before meshing; the result must report this revision (checked at 132).
  f.m.revision = 7;
  const Mesh mesh = mesh_of(f.m);

  const StaticResults res = solve_cases(f.m, mesh, {id}, {});
  EXPECT_FALSE(res.error_segment);
  // 4 elements give 5 nodes × 6 DOF = 30, and the fixed root removes 6, leaving 24. SF 7.08 is 355
  // / 50.1199 from the root station below.
  ASSERT_EQ(res.messages, std::vector<std::string>{"Cas « C1 » : OK (24 ddl libres, |u|max = 1.612 mm, SF min = 7.08)"});
  ASSERT_EQ(res.cases.size(), 1u);
  const CaseResult& r = res.cases.at(id);
  EXPECT_EQ(r.case_id, id);
  EXPECT_EQ(r.revision, 7u);

  // δ = PL³/3EI + PL/GAs.
  const double delta = p * l * l * l / (3 * kE * kI) + p * l / (kG * kAs);
  const u64 tip = mesh.node_index.at(f.tip);
  EXPECT_NEAR(r.displacements[tip][2], -1.612063, 5e-7);
  EXPECT_NEAR(r.displacements[tip][2], -delta, 1e-12);
  // max_displacement is a magnitude, so it is positive while uz is negative.
  EXPECT_NEAR(r.max_displacement, delta, 1e-12);
  EXPECT_EQ(r.max_displacement_node, tip);

  ASSERT_EQ(r.reactions.size(), 1u);
  EXPECT_EQ(r.reactions[0].node, f.root);
  const Vec3 force = r.reactions[0].force, moment = r.reactions[0].moment;
  EXPECT_NEAR(force[0], 0, 1e-9);
  EXPECT_NEAR(force[1], 0, 1e-9);
  EXPECT_NEAR(force[2], 1000, 1e-9);
  EXPECT_NEAR(moment[0], 0, 1e-6);
  // The load (0,0,−1000) acts at x = 1000, so its moment about the root is r × F = (0, +1e6, 0).
  // The reaction balances it with −1e6.
  EXPECT_NEAR(moment[1], -1e6, 1e-6);
  EXPECT_NEAR(moment[2], 0, 1e-6);
  // The residual holds six components, forces then moments, of loads plus reactions; it is zero
  // when equilibrium holds.
  for (double v : r.residual) EXPECT_NEAR(v, 0, 1e-6);

  // U = ½ P δ.
  EXPECT_NEAR(r.strain_energy, 806.032, 5e-4);
  // 0.5 · 1000 · 1.612063 = 806.03.
  EXPECT_NEAR(r.strain_energy, 0.5 * p * delta, 1e-9);

  // Root: M = PL = 1e6 (hogging, +z fibres stretched), V = −P along z;
  // σ = M/W = 50, τ = 2V/A = 2, σvm = √(50² + 3·2²).
  const Station& root = element_of(r, mesh, f.s, 0).stations[0];
  // Station moments use the opposite sign to reaction moments: hogging at the root reads +1e6 here
  // and −1e6 at 149.
  EXPECT_NEAR(root.my, 1e6, 1e-6);
  EXPECT_NEAR(root.vz, -1000, 1e-9);
  EXPECT_NEAR(root.sigma_vm, 50.1199, 5e-5);
  EXPECT_NEAR(root.sigma_vm, std::sqrt(50.0 * 50 + 3 * 2 * 2), 1e-9);
  EXPECT_NEAR(root.safety_factor, 7.0830, 5e-5);
  EXPECT_NEAR(r.max_von_mises, root.sigma_vm, 1e-12);
  EXPECT_NEAR(r.min_safety_factor, root.safety_factor, 1e-12);
  EXPECT_EQ(r.critical_segment, f.s);
  EXPECT_EQ(r.min_sf_segment, f.s);
  // Tip station: no moment left.
  const Station& end = element_of(r, mesh, f.s, 3).stations[4];
  EXPECT_NEAR(end.x, 250, 1e-12);
  EXPECT_NEAR(end.my, 0, 1e-6);
  EXPECT_NEAR(end.vz, -1000, 1e-9);
}

TEST(StaticSolve, LoadAlongYGivesLinearMz) {
  const double p = 1000, l = 1000;
  Cantilever f(1);
  LoadCase lc;
  lc.name = "Y";
  lc.supports = {fixed(f.root)};
  lc.loads = {load::NodalForce{f.tip, {0, p, 0}}};
  const u64 id = put_case(f.m, lc);
  const Mesh mesh = mesh_of(f.m);
  const StaticResults res = solve_cases(f.m, mesh, {id}, {});
  const ElementResult& e = element_of(res.cases.at(id), mesh, f.s, 0);
  // Twelve local end forces: force then moment at end a, then at end b. End a carries −p along y
  // and −p·l about z. The station mz values below carry the opposite sign.
  const double expected_end[12] = {0, -p, 0, 0, 0, -p * l, 0, p, 0, 0, 0, 0};
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(e.end_forces[k], expected_end[k], 1e-6) << k;
  // One element with stations every 250 mm, so mz falls linearly from p·l at the root to 0 at the
  // tip.
  const double mz[5] = {p * l, 0.75 * p * l, 0.5 * p * l, 0.25 * p * l, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(e.stations[i].x, 250.0 * i, 1e-12);
    EXPECT_NEAR(e.stations[i].mz, mz[i], 1e-6) << i;
    EXPECT_NEAR(e.stations[i].vy, p, 1e-9) << i;
    EXPECT_NEAR(e.stations[i].my, 0, 1e-9) << i;
  }
}

// A 2000 mm beam along X in four elements under −1 N/mm along Z.
struct UniformBeam {
  Model m = round_model();
  u64 a = add_joint(m, {0, 0, 0});
  u64 b = add_joint(m, {2000, 0, 0});
  // Four 500 mm elements. Their five stations are 125 mm apart, and node 2 sits at midspan.
  u64 s = add_beam(m, a, b, 4);
};

TEST(StaticSolve, SimplySupportedBeamUnderUniformLoad) {
  const double q = 1, l = 2000;
  UniformBeam f;
  LoadCase lc;
  lc.name = "Poids";
  // Joint a holds ux, uy, uz and rx at 0, and joint b holds uy and uz. Torsion and axial movement
  // are therefore held once, and both ends are free to rotate in bending.
  lc.supports = {with_dofs(f.a, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}), with_dofs(f.b, {{1, 0}, {2, 0}})};
  // The vector is the total load on the segment, so 2000 N here spreads to 1 N/mm.
  lc.loads = {load::Distributed{f.s, {0, 0, -q * l}, LoadFrame::Global}};
  const u64 id = put_case(f.m, lc);
  const Mesh mesh = mesh_of(f.m);
  const StaticResults res = solve_cases(f.m, mesh, {id}, {});
  const CaseResult& r = res.cases.at(id);

  ASSERT_EQ(r.reactions.size(), 2u);
  EXPECT_EQ(r.reactions[0].node, f.a);
  EXPECT_EQ(r.reactions[1].node, f.b);
  EXPECT_NEAR(r.reactions[0].force[2], 1000, 1e-9);
  EXPECT_NEAR(r.reactions[1].force[2], 1000, 1e-9);
  for (double v : r.residual) EXPECT_NEAR(v, 0, 1e-6);

  // Midspan: M = qL²/8 sagging, σ = M/W = 25, no shear.
  EXPECT_NEAR(element_of(r, mesh, f.s, 1).stations[4].my, -5e5, 1e-6);
  // Midspan is both the end of element 1 and the start of element 2. qL²/8 = 4e6 / 8 = 5e5, and
  // sagging reads negative.
  EXPECT_NEAR(element_of(r, mesh, f.s, 2).stations[0].my, -5e5, 1e-6);
  // Station 2 of element 0 lies at x = 250, where M = q·x·(L − x)/2 = 250 · 1750 / 2 = 218750.
  EXPECT_NEAR(element_of(r, mesh, f.s, 0).stations[2].my, -q * 250 * (l - 250) / 2, 1e-6);
  // 355 / (5e5 / 2e4) = 355 / 25 = 14.2 exactly, hence the 1e-12 tolerance at 230.
  EXPECT_NEAR(r.min_safety_factor, kFy / (q * l * l / 8 / kW), 1e-9);
  EXPECT_NEAR(r.min_safety_factor, 14.20, 1e-12);
  // 30 DOF minus 4 held at a and 2 at b leaves 24.
  EXPECT_EQ(res.messages.at(0), "Cas « Poids » : OK (24 ddl libres, |u|max = 1.004 mm, SF min = 14.20)");

  // U = q²L⁵/240EI + q²L³/24GAs (bending and shear).
  EXPECT_NEAR(r.strain_energy, q * q * std::pow(l, 5) / (240 * kE * kI) + q * q * l * l * l / (24 * kG * kAs), 1e-9);
}

TEST(StaticSolve, FixedFixedBeamMomentsAndDeflection) {
  const double q = 1, l = 2000;
  UniformBeam f;
  LoadCase lc;
  lc.name = "Encastrée";
  lc.supports = {fixed(f.a), fixed(f.b)};
  lc.loads = {load::Distributed{f.s, {0, 0, -q * l}, LoadFrame::Global}};
  const u64 id = put_case(f.m, lc);
  const Mesh mesh = mesh_of(f.m);
  // Copies the case out of the temporary StaticResults; a reference would dangle at the end of the
  // statement.
  const CaseResult r = solve_cases(f.m, mesh, {id}, {}).cases.at(id);

  // Ends −qL²/12 hogging (+my), midspan qL²/24 sagging.
  EXPECT_NEAR(element_of(r, mesh, f.s, 0).stations[0].my, 333333.3, 0.05);
  EXPECT_NEAR(element_of(r, mesh, f.s, 3).stations[4].my, q * l * l / 12, 1e-6);
  EXPECT_NEAR(element_of(r, mesh, f.s, 1).stations[4].my, -166666.7, 0.05);
  EXPECT_NEAR(element_of(r, mesh, f.s, 2).stations[0].my, -q * l * l / 24, 1e-6);
  // w = qL⁴/384EI + qL²/8GAs.
  const u64 mid = mesh.elements[mesh.segment_elements.at(f.s)[1]].b;
  EXPECT_NEAR(r.displacements[mid][2], -0.210794, 5e-7);
  EXPECT_NEAR(r.displacements[mid][2], -(q * std::pow(l, 4) / (384 * kE * kI) + q * l * l / (8 * kG * kAs)), 1e-12);
}

TEST(StaticSolve, FixedFixedStrainEnergyHoldsTheSpanTerms) {
  // Work of a uniform load on a beam held at both ends, ½∫q·w: bending
  // q²L⁵/1440EI plus shear q²L³/24GAs, or q²L³/24EA along the axis.
  const double l = 2000;
  struct Case {
    const char* name;
    Vec3 total;
    LoadFrame frame;
    bool shear;
    double energy;
  };
  // Written for q = 1, so the q² factor drops out of both terms.
  const double bending = std::pow(l, 5) / (1440 * kE * kI), shear = l * l * l / (24 * kG * kAs);
  // Iy = Iz and Asy = Asz, so a local-y load stores the same energy as a global-z load. The axial
  // load is 1 N/mm along X.
  const Case cases[] = {
      {"z, shear on", {0, 0, -l}, LoadFrame::Global, true, bending + shear},
      {"z, shear off", {0, 0, -l}, LoadFrame::Global, false, bending},
      {"local y", {0, l, 0}, LoadFrame::Local, true, bending + shear},
      {"axial", {l, 0, 0}, LoadFrame::Global, true, l * l * l / (24 * kE * kA)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniformBeam f;
    f.m.settings.shear_deformation = c.shear;
    LoadCase lc;
    lc.supports = {fixed(f.a), fixed(f.b)};
    lc.loads = {load::Distributed{f.s, c.total, c.frame}};
    const u64 id = put_case(f.m, lc);
    const Mesh mesh = mesh_of(f.m);
    const CaseResult r = solve_cases(f.m, mesh, {id}, {}).cases.at(id);
    // Relative tolerance, plus a tiny absolute floor for very small energies.
    EXPECT_NEAR(r.strain_energy, c.energy, 1e-10 * c.energy + 1e-12);
  }
}

TEST(StaticSolve, LocalYLoadOnFixedBeamGivesEndMz) {
  const double q = 1, l = 2000;
  UniformBeam f;
  LoadCase lc;
  lc.supports = {fixed(f.a), fixed(f.b)};
  lc.loads = {load::Distributed{f.s, {0, q * l, 0}, LoadFrame::Local}};
  const u64 id = put_case(f.m, lc);
  const Mesh mesh = mesh_of(f.m);
  const CaseResult r = solve_cases(f.m, mesh, {id}, {}).cases.at(id);
  // These mirror the z-load case, with mz in place of my: +qL²/12 at both ends and −qL²/24 at
  // midspan.
  EXPECT_NEAR(element_of(r, mesh, f.s, 0).stations[0].mz, q * l * l / 12, 1e-6);
  EXPECT_NEAR(element_of(r, mesh, f.s, 3).stations[4].mz, q * l * l / 12, 1e-6);
  EXPECT_NEAR(element_of(r, mesh, f.s, 2).stations[0].mz, -q * l * l / 24, 1e-6);
}

TEST(StaticSolve, PortalFrameSwayMatchesSlopeDeflection) {
  // Fixed bases, columns h, beam L, equal EI, 1000 N sideways at the beam.
  // Slope-deflection without axial strain: θ = 6Δ/h² / (4/h + 6/L) at both
  // knees, H = (4EI/h²)(6Δ/h − 3θ), base moment 2EI/h (θ − 3Δ/h).
  const double h = 3000, l = 4000, hload = 1000, ei = kE * kI;
  // θ/Δ comes from the knee moment balance: 6/h² / (4/h + 6/L).
  const double theta_per_delta = (6 / (h * h)) / (4 / h + 6 / l);
  const double sway = hload / ((4 * ei / (h * h)) * (6 / h - 3 * theta_per_delta));
  const double base_moment = 2 * ei / h * (theta_per_delta - 3 / h) * sway;
  // Checks that the hand formulas give 8.2792 mm and 886364 N·mm before they are compared with the
  // solve.
  EXPECT_NEAR(sway, 8.2792, 5e-4);
  EXPECT_NEAR(std::abs(base_moment), 886364, 1);

  Model m = round_model();
  // Slope-deflection ignores shear, so it is switched off. Axial strain remains in the solve,
  // hence the 0.3 % tolerances.
  m.settings.shear_deformation = false;
  const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {0, 0, h});
  const u64 c = add_joint(m, {l, 0, h}), d = add_joint(m, {l, 0, 0});
  add_beam(m, a, b, 2);
  add_beam(m, b, c, 2);
  // The second column runs from its base d up to c, in the same sense as a → b.
  add_beam(m, d, c, 2);
  LoadCase lc;
  lc.name = "Vent";
  lc.supports = {fixed(a), fixed(d)};
  lc.loads = {load::NodalForce{b, {hload, 0, 0}}};
  const u64 id = put_case(m, lc);
  const Mesh mesh = mesh_of(m);
  const CaseResult r = solve_cases(m, mesh, {id}, {}).cases.at(id);

  const double ub = r.displacements[mesh.node_index.at(b)][0], uc = r.displacements[mesh.node_index.at(c)][0];
  EXPECT_NEAR(ub, sway, 0.003 * sway);
  EXPECT_NEAR(uc, sway, 0.003 * sway);
  ASSERT_EQ(r.reactions.size(), 2u);
  for (const Reaction& reaction : r.reactions) {
    EXPECT_NEAR(std::abs(reaction.moment[1]), std::abs(base_moment), 0.003 * std::abs(base_moment));
  }
  // The two horizontal reactions together balance the 1000 N sideways load.
  EXPECT_NEAR(r.reactions[0].force[0] + r.reactions[1].force[0], -hload, 1e-8);
  for (double v : r.residual) EXPECT_NEAR(v, 0, 1e-5);
}

TEST(StaticSolve, SelfWeightCantileverReaction) {
  Cantilever f(4);
  LoadCase lc;
  lc.name = "PP";
  lc.supports = {fixed(f.root)};
  lc.self_weight = true;
  const u64 id = put_case(f.m, lc);
  const Mesh mesh = mesh_of(f.m);
  const CaseResult r = solve_cases(f.m, mesh, {id}, {}).cases.at(id);
  // W = ρ·A·g·L = 7.85e-9 · 1000 · 9810 · 1000 N, acting at L/2.
  const double w = 7.85e-9 * kA * 9810 * 1000;
  ASSERT_EQ(r.reactions.size(), 1u);
  EXPECT_NEAR(r.reactions[0].force[2], 77.0085, 5e-5);
  EXPECT_NEAR(r.reactions[0].force[2], w, 1e-10);
  // The resultant acts at L/2 = 500 mm, which gives the same sign as the tip-load case.
  EXPECT_NEAR(r.reactions[0].moment[1], -w * 500, 1e-7);
  for (double v : r.residual) EXPECT_NEAR(v, 0, 1e-7);
  // Root station: M = wL/2 hogging, V = w.
  const Station& root = element_of(r, mesh, f.s, 0).stations[0];
  EXPECT_NEAR(root.my, w * 500, 1e-7);
  EXPECT_NEAR(root.vz, -w, 1e-10);
}

TEST(StaticSolve, PrescribedTipDisplacementReaction) {
  // Pushing the tip down 1 mm takes P = 1 / (L³/3EI + L/GAs).
  const double l = 1000;
  Cantilever f(4);
  LoadCase lc;
  lc.name = "Imposé";
  // Prescribes uz = −1 mm at the tip and leaves its other five DOF free.
  lc.supports = {fixed(f.root), with_dofs(f.tip, {{2, -1.0}})};
  const u64 id = put_case(f.m, lc);
  const Mesh mesh = mesh_of(f.m);
  const CaseResult r = solve_cases(f.m, mesh, {id}, {}).cases.at(id);
  // The tip stiffness inverted: 1 / 1.612063e-3 = 620.323 N for 1 mm.
  const double p = 1 / (l * l * l / (3 * kE * kI) + l / (kG * kAs));
  ASSERT_EQ(r.reactions.size(), 2u);
  // Reactions follow the order of the support entries, root first.
  EXPECT_EQ(r.reactions[1].node, f.tip);
  EXPECT_NEAR(r.reactions[1].force[2], -620.323, 5e-4);
  EXPECT_NEAR(r.reactions[1].force[2], -p, 1e-8);
  EXPECT_NEAR(r.reactions[0].force[2], p, 1e-8);
  EXPECT_NEAR(r.reactions[0].moment[1], -p * l, 1e-5);
  // Only uz is prescribed at the tip: the other components stay 0.
  for (int c : {0, 1}) EXPECT_EQ(r.reactions[1].force[c], 0);
  for (int c : {0, 1, 2}) EXPECT_EQ(r.reactions[1].moment[c], 0);
  // The prescribed value is returned exactly, not solved for.
  EXPECT_EQ(r.displacements[mesh.node_index.at(f.tip)][2], -1.0);
  EXPECT_NEAR(r.strain_energy, 0.5 * p * 1.0, 1e-9);
}

TEST(StaticSolve, ReactionsFollowTheSupportEntries) {
  // Two entries on one joint each carry the full reaction and both count in
  // the residual; entries on a joint outside the mesh or prescribing nothing
  // give no reaction.
  const double p = 1000;
  Cantilever f(2);
  LoadCase lc;
  // Four entries: fixed root; joint 999, which is not in the mesh; the tip with an empty list; and
  // fixed root again. Only the two root entries give reactions.
  lc.supports = {fixed(f.root), Support{999, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}, Support{f.tip, {}}, fixed(f.root)};
  lc.loads = {load::NodalForce{f.tip, {0, 0, -p}}};
  const u64 id = put_case(f.m, lc);
  const Mesh mesh = mesh_of(f.m);
  const CaseResult r = solve_cases(f.m, mesh, {id}, {}).cases.at(id);
  ASSERT_EQ(r.reactions.size(), 2u);
  EXPECT_EQ(r.reactions[0], r.reactions[1]);
  EXPECT_NEAR(r.reactions[0].force[2], p, 1e-9);
  // Two root reactions of +p each against the −p load leave +p.
  EXPECT_NEAR(r.residual[2], p, 1e-9);
  // Twice −p·1000 from the reactions, plus +p·1000 from the load, leaves −p·1000.
  EXPECT_NEAR(r.residual[4], -p * 1000, 1e-5);
}

TEST(StaticSolve, LoadOnAnUnreachedJointShowsInTheResidual) {
  Model m = round_model();
  const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {1000, 0, 0}), c = add_joint(m, {1000, 0, 800});
  add_beam(m, a, b, 2);
  const u64 off = add_beam(m, b, c, 2);
  LoadCase lc;
  lc.supports = {fixed(a)};
  // With b–c switched off, c belongs to no active element, so the load on it cannot enter the
  // stiffness system.
  lc.deactivated = {off};
  lc.loads = {load::NodalForce{c, {0, 50, 0}}};
  const u64 id = put_case(m, lc);
  const Mesh mesh = mesh_of(m);
  const CaseResult r = solve_cases(m, mesh, {id}, {}).cases.at(id);
  // The load takes no part in the solve: the residual shows it in full.
  EXPECT_NEAR(r.residual[1], 50, 1e-12);
  EXPECT_NEAR(r.residual[3], -800 * 50, 1e-9);
  EXPECT_NEAR(r.residual[5], 1000 * 50, 1e-9);
  EXPECT_EQ(r.max_displacement, 0);
  // Elements of a deactivated segment carry no result.
  for (const u64 e : mesh.segment_elements.at(off)) EXPECT_FALSE(r.elements[e].has_value());
}

TEST(StaticSolve, UnloadedAndFullyInactiveCases) {
  Model m = round_model();
  const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {1000, 0, 0});
  const u64 s = add_beam(m, a, b, 2);
  LoadCase unloaded;
  unloaded.name = "Vide";
  unloaded.supports = {fixed(a)};
  // Copies the supports of the unloaded case, then switches off its only segment and adds a load.
  LoadCase inactive = unloaded;
  inactive.name = "Rien";
  inactive.deactivated = {s};
  inactive.loads = {load::NodalForce{b, {0, 0, -10}}};
  const u64 u_id = put_case(m, unloaded), i_id = put_case(m, inactive);
  const Mesh mesh = mesh_of(m);
  const StaticResults res = solve_cases(m, mesh, {u_id, i_id}, {});

  const CaseResult& u = res.cases.at(u_id);
  EXPECT_EQ(u.max_displacement, 0);
  // With nothing moving, the node index stays 0.
  EXPECT_EQ(u.max_displacement_node, 0u);
  EXPECT_EQ(u.max_von_mises, 0);
  EXPECT_FALSE(u.critical_segment);
  // 999 is the safety factor reported when no station carries stress.
  EXPECT_EQ(u.min_safety_factor, 999);
  // Unlike critical_segment, min_sf_segment is set as soon as some station exists, even when every
  // safety factor there is 999.
  EXPECT_EQ(u.min_sf_segment, s);
  EXPECT_EQ(u.strain_energy, 0);
  for (double v : u.residual) EXPECT_EQ(v, 0);

  // Every element switched off: nothing to solve, no station at all.
  const CaseResult& i = res.cases.at(i_id);
  for (const auto& e : i.elements) EXPECT_FALSE(e.has_value());
  EXPECT_FALSE(i.critical_segment);
  EXPECT_FALSE(i.min_sf_segment);
  EXPECT_EQ(i.min_safety_factor, 999);
  EXPECT_EQ(i.strain_energy, 0);
  // With every element switched off, fixed(a) yields no reaction.
  EXPECT_TRUE(i.reactions.empty());
  // Group keys compare byte by byte: "...,[N]]" comes before "...,[]]".
  EXPECT_EQ(res.messages, (std::vector<std::string>{
                              "Cas « Rien » : OK (0 ddl libres, |u|max = 0.000 mm, SF min = 999.00)",
                              "Cas « Vide » : OK (12 ddl libres, |u|max = 0.000 mm, SF min = 999.00)",
                          }));
}

TEST(StaticSolve, RigidLinkCarriesForcesWithoutStress) {
  Model m = round_model();
  const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {1000, 0, 0}), c = add_joint(m, {1300, 0, 0});
  const u64 beam = add_beam(m, a, b, 2);
  // The final true makes the segment a rigid link. Its section and material are then dropped to
  // show it needs neither.
  const u64 link = add_beam(m, b, c, 1, true);
  m.segments[link].section.reset();
  m.segments[link].material.reset();
  LoadCase lc;
  lc.supports = {fixed(a)};
  lc.loads = {load::NodalForce{c, {0, 0, -100}}};
  const u64 id = put_case(m, lc);
  const Mesh mesh = mesh_of(m);
  const CaseResult r = solve_cases(m, mesh, {id}, {}).cases.at(id);
  const ElementResult& e = element_of(r, mesh, link, 0);
  // Without a section the link reports no stress, so the safety factor stays 999 while the shear
  // is still carried.
  for (const Station& st : e.stations) {
    EXPECT_NEAR(st.vz, -100, 1e-6);
    EXPECT_EQ(st.sigma_vm, 0);
    EXPECT_EQ(st.safety_factor, 999);
  }
  // The link is 300 mm long, so its root station carries 100 · 300.
  EXPECT_NEAR(e.stations[0].my, 100 * 300, 1e-3);
  // The beam carries the link's moment: M = 100 · 1300 at the root.
  EXPECT_NEAR(element_of(r, mesh, beam, 0).stations[0].my, 100 * 1300, 1e-3);
  // The link's stresses are 0, so the beam is where the highest von Mises stress occurs.
  EXPECT_EQ(r.critical_segment, beam);
}

}  // namespace
}  // namespace corvane
