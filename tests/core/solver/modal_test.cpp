// Modal analysis: frequencies of cantilevers and free beams against
// Euler–Bernoulli and bar theory, dense and subspace iteration agreeing,
// mode-shape scaling, refusals, progress marks and the free-DOF count.

#include "core/solver/modal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/mesh.h"
#include "core/solver/linsys.h"
#include "frame_fixture.h"

namespace corvane {
namespace {

using test::add_joint;
using test::fixed;
using test::with_dofs;

constexpr double kE = 210000, kRho = 7.85e-9, kA = 1000, kIz = 1e5, kIy = 4e5, kJ = 2e5, kL = 1000;
constexpr double kPi = 3.141592653589793;

// Bending frequency of a uniform beam with the eigenvalue βL (Euler–Bernoulli).
double bending(double beta_l, double i, double length = kL) {
  const double l4 = length * length * length * length;
  return beta_l * beta_l / (2 * kPi) * std::sqrt(kE * i / (kRho * kA * l4));
}

// A steel beam along X (A 1000, Iz 1e5, Iy 4e5, J 2e5), 1000 mm long unless
// told otherwise, in `elements` elements, shear deformation off.
struct Beam {
  Model m;
  u64 root, tip, segment;
  explicit Beam(u32 elements, double density = kRho, double length = kL) {
    SectionProperties p;
    p.a = kA;
    p.iz = kIz;
    p.iy = kIy;
    p.j = kJ;
    p.wy = p.wz = p.wt = 1;
    m.sections[1] = Section{"Barre", shape::Custom{p}};
    m.materials[2] = Material{"Acier", kE, 0.3, density, 355};
    m.next_id = 3;
    m.settings.shear_deformation = false;
    root = add_joint(m, {0, 0, 0});
    tip = add_joint(m, {length, 0, 0});
    segment = test::add_beam(m, root, tip, elements);
  }
  Mesh mesh() const { return build_mesh(m).value(); }
  LoadCase clamped() const {
    LoadCase c;
    c.name = "Encastré";
    c.supports = {fixed(root)};
    return c;
  }
};

double largest_translation(const std::vector<std::array<double, 6>>& shape) {
  double d = 0;
  for (const auto& u : shape) d = std::max(d, std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]));
  return d;
}

ModalResult modal_ok(const Model& m, const Mesh& mesh, const LoadCase* c, u32 modes, bool iterative) {
  auto r = run_modal(m, mesh, c, modes, iterative, nullptr);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : solver_error_message(r.error()));
  return r.ok() ? std::move(r).value() : ModalResult{};
}

TEST(Modal, CantileverMatchesBeamAndBarTheory) {
  const Beam b(10);
  const Mesh mesh = b.mesh();
  const LoadCase c = b.clamped();
  const double g = kE / 2.6;
  struct Expected {
    const char* what;
    double hz;
  };
  const Expected expected[] = {
      {"first bending, weak axis", bending(1.875104, kIz)},     // 28.943
      {"first bending, strong axis", bending(1.875104, kIy)},   // 57.886
      {"second bending, weak axis", bending(4.694091, kIz)},    // 181.38
      {"torsion", std::sqrt(g / kRho) / (4 * kL)},              // 801.9
      {"axial", std::sqrt(kE / kRho) / (4 * kL)},               // 1293.1
  };
  EXPECT_NEAR(expected[0].hz, 28.943, 5e-3);
  EXPECT_NEAR(expected[3].hz, 801.9, 0.1);
  EXPECT_NEAR(expected[4].hz, 1293.1, 0.1);

  const ModalResult dense = modal_ok(b.m, mesh, &c, 12, false);
  const ModalResult iterative = modal_ok(b.m, mesh, &c, 12, true);
  for (const ModalResult* r : {&dense, &iterative}) {
    SCOPED_TRACE(r == &dense ? "dense" : "iterative");
    ASSERT_EQ(r->frequencies.size(), 12u);
    ASSERT_EQ(r->shapes.size(), 12u);
    EXPECT_EQ(r->revision, b.m.revision);
    EXPECT_TRUE(std::is_sorted(r->frequencies.begin(), r->frequencies.end()));
    // The three lowest modes in order; torsion and axial by the nearest frequency.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r->frequencies[k] / expected[k].hz, 1.0, 5e-3) << expected[k].what;
    for (int k = 3; k < 5; ++k) {
      double nearest = 0;
      for (double f : r->frequencies) {
        if (std::fabs(f - expected[k].hz) < std::fabs(nearest - expected[k].hz)) nearest = f;
      }
      EXPECT_NEAR(nearest / expected[k].hz, 1.0, 5e-3) << expected[k].what;
    }
    for (const auto& shape : r->shapes) {
      ASSERT_EQ(shape.size(), mesh.nodes.size());
      EXPECT_NEAR(largest_translation(shape), 1.0, 1e-12);
      for (double v : shape[mesh.node_index.at(b.root)]) EXPECT_EQ(v, 0.0);
    }
    // The first mode is a bending mode: its largest translation is at the tip, across the beam.
    const auto& tip = r->shapes[0][mesh.node_index.at(b.tip)];
    EXPECT_NEAR(std::hypot(tip[1], tip[2]), 1.0, 1e-9);
    EXPECT_NEAR(tip[0], 0.0, 1e-9);
  }
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_NEAR(iterative.frequencies[k] / dense.frequencies[k], 1.0, 1e-6) << "mode " << k;
  }
}

TEST(Modal, FreeFreeBeamHasSixRigidBodyModesFirst) {
  const Beam b(10);
  const Mesh mesh = b.mesh();
  for (bool iterative : {false, true}) {
    SCOPED_TRACE(iterative ? "iterative" : "dense");
    const ModalResult r = modal_ok(b.m, mesh, nullptr, 8, iterative);
    ASSERT_EQ(r.frequencies.size(), 8u);
    for (int k = 0; k < 6; ++k) {
      EXPECT_GE(r.frequencies[k], 0.0);
      EXPECT_LE(r.frequencies[k], 0.01);
    }
    // β₁L = 4.7300 of the free-free beam, bending about the weak axis: 184.2 Hz.
    EXPECT_NEAR(r.frequencies[6] / bending(4.730041, kIz), 1.0, 5e-3);
    EXPECT_NEAR(bending(4.730041, kIz), 184.2, 0.05);
    for (const auto& shape : r.shapes) EXPECT_NEAR(largest_translation(shape), 1.0, 1e-12);
  }
}

TEST(Modal, DenseAndIterativeAgreeOnAPortalFrame) {
  // Two columns and a beam, both feet clamped, the beam in three elements:
  // modes of unequal members and a corner.
  Model m = test::base_model();
  const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {0, 0, 3000});
  const u64 c = add_joint(m, {4000, 0, 3000}), d = add_joint(m, {4000, 0, 0});
  test::add_beam(m, a, b, 3);
  test::add_beam(m, b, c, 4);
  test::add_beam(m, c, d, 3);
  LoadCase lc;
  lc.supports = {fixed(a), fixed(d)};
  const Mesh mesh = build_mesh(m).value();
  const ModalResult dense = modal_ok(m, mesh, &lc, 10, false);
  const ModalResult iterative = modal_ok(m, mesh, &lc, 10, true);
  ASSERT_EQ(dense.frequencies.size(), 10u);
  ASSERT_EQ(iterative.frequencies.size(), 10u);
  for (std::size_t k = 0; k < 10; ++k) {
    EXPECT_NEAR(iterative.frequencies[k] / dense.frequencies[k], 1.0, 1e-6) << "mode " << k;
    // Same shape up to sign, wherever the mode is not repeated.
    const auto& x = dense.shapes[k];
    const auto& y = iterative.shapes[k];
    double dot = 0, xx = 0, yy = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
      for (int j = 0; j < 3; ++j) {
        dot += x[n][j] * y[n][j];
        xx += x[n][j] * x[n][j];
        yy += y[n][j] * y[n][j];
      }
    }
    EXPECT_NEAR(std::fabs(dot) / std::sqrt(xx * yy), 1.0, 1e-6) << "mode " << k;
  }
}

TEST(Modal, IterationThatDoesNotSettleIsRefused) {
  // A 50 m beam in 500 elements: the shift (1e-6 trK/trM) lies far above the
  // lowest eigenvalues, so one or two modes are still moving after 100
  // iterations, several times off the Euler–Bernoulli value. The dense method
  // and the iteration asking for more modes both settle.
  const Beam b(500, kRho, 50000);
  const Mesh mesh = b.mesh();
  const LoadCase c = b.clamped();
  const auto r = run_modal(b.m, mesh, &c, 2, true, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SolverError{solver_error::Modal{"itération de sous-espace non convergée après 100 itérations — "
                                                        "essayer la méthode directe ou davantage de modes"}});
  const ModalResult dense = modal_ok(b.m, mesh, &c, 2, false);
  ASSERT_EQ(dense.frequencies.size(), 2u);
  EXPECT_NEAR(dense.frequencies[0] / bending(1.8751, kIz, 50000), 1.0, 1e-3);
}

TEST(Modal, Refusals) {
  const Beam b(10);
  const Beam massless(10, 0.0);
  const Mesh mesh = b.mesh();

  // 601 elements of 100 mm, 602 nodes: 3612 DOFs, less the clamped root and
  // five components held at the tip.
  const double long_length = 60100;
  Beam long_beam(601, kRho, long_length);
  const Mesh long_mesh = long_beam.mesh();
  LoadCase five = long_beam.clamped();
  five.supports.push_back(with_dofs(long_beam.tip, {{0, 0}, {1, 0}, {2, 0}, {4, 0}, {5, 0}}));

  LoadCase all_off;
  all_off.deactivated = {b.segment};
  LoadCase everything_fixed;
  everything_fixed.supports = {fixed(b.root), fixed(b.tip)};
  Beam one(1);
  const Mesh one_mesh = one.mesh();

  struct Case {
    const char* name;
    const Model* model;
    const Mesh* mesh;
    const LoadCase* load_case;
    bool iterative;
    std::string message;
  };
  const Case cases[] = {
      {"no mass, dense", &massless.m, &mesh, nullptr, false,
       "le modèle n'a aucune masse (matériaux de densité nulle ?)"},
      {"no mass, iterative", &massless.m, &mesh, nullptr, true,
       "le modèle n'a aucune masse (matériaux de densité nulle ?)"},
      {"3601 DOFs, dense", &long_beam.m, &long_mesh, &five, false,
       "modèle trop grand pour l'analyse modale dense (3601 ddl > 3600)"},
      {"every segment off", &b.m, &mesh, &all_off, false, "aucun degré de liberté libre"},
      {"every DOF fixed", &one.m, &one_mesh, &everything_fixed, true, "aucun degré de liberté libre"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_modal(*c.model, *c.mesh, c.load_case, 8, c.iterative, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), SolverError{solver_error::Modal{c.message}});
    EXPECT_EQ(solver_error_message(r.error()), "Analyse modale : " + c.message);
  }
  EXPECT_EQ(count_free_dofs(long_beam.m, long_mesh, &five), 3601u);

  // The same model runs with the iterative method (asking for enough modes
  // that the block settles within the iteration limit).
  const auto iterative = run_modal(long_beam.m, long_mesh, &five, 20, true, nullptr);
  ASSERT_TRUE(iterative.ok()) << solver_error_message(iterative.error());
  EXPECT_EQ(iterative->frequencies.size(), 20u);
}

TEST(Modal, ErrorsBeforeAnyWork) {
  Beam b(4);
  Mesh mesh = b.mesh();
  std::vector<std::pair<float, std::string>> calls;
  const ProgressFn record = [&](float f, const std::string& t) { calls.emplace_back(f, t); };

  b.m.revision += 1;  // the mesh is now older than the model
  auto r = run_modal(b.m, mesh, nullptr, 8, false, record);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SolverError{solver_error::MeshOutdated{}});
  EXPECT_TRUE(calls.empty());
  // The count still answers on the stale mesh: six per node, free-free.
  EXPECT_EQ(count_free_dofs(b.m, mesh, nullptr), 6u * mesh.nodes.size());

  b.m.segments[b.segment].section.reset();
  mesh = b.mesh();
  r = run_modal(b.m, mesh, nullptr, 8, true, record);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SolverError{solver_error::NoSection{b.segment}});
}

TEST(Modal, ProgressMarks) {
  const Beam b(4);
  const Mesh mesh = b.mesh();
  const LoadCase c = b.clamped();
  std::vector<std::pair<float, std::string>> calls;
  const ProgressFn record = [&](float f, const std::string& t) { calls.emplace_back(f, t); };

  ASSERT_TRUE(run_modal(b.m, mesh, &c, 3, false, record).ok());
  const std::vector<std::pair<float, std::string>> dense = {
      {0.02f, "préparation des éléments"},       {0.06f, "assemblage de K et M"},
      {0.2f, "factorisation de Cholesky"},       {0.35f, "réduction au problème standard"},
      {0.5f, "valeurs propres (méthode dense)"}, {0.97f, "reconstruction des déformées"},
      {1.0f, "terminé"},
  };
  EXPECT_EQ(calls, dense);

  calls.clear();
  ASSERT_TRUE(run_modal(b.m, mesh, &c, 3, true, record).ok());
  ASSERT_GE(calls.size(), 7u);  // at least two iterations
  EXPECT_EQ(calls[2], (std::pair<float, std::string>{0.12f, "factorisation creuse de K + σM"}));
  EXPECT_EQ(calls[3], (std::pair<float, std::string>{0.15f, "itération de sous-espace 1"}));
  EXPECT_EQ(calls[4].second, "itération de sous-espace 2");
  EXPECT_FLOAT_EQ(calls[4].first, 0.15f + 0.8f * 0.07f);
  EXPECT_EQ(calls[calls.size() - 2], (std::pair<float, std::string>{0.97f, "reconstruction des déformées"}));
  EXPECT_EQ(calls.back(), (std::pair<float, std::string>{1.0f, "terminé"}));
  for (std::size_t k = 4; k + 2 < calls.size(); ++k) EXPECT_LT(calls[k - 1].first, calls[k].first);

  // A failing run stops its progress where it failed.
  const Beam massless(4, 0.0);
  calls.clear();
  ASSERT_FALSE(run_modal(massless.m, mesh, &c, 3, false, record).ok());
  EXPECT_EQ(calls.size(), 2u);
}

TEST(Modal, ShapesHoldZeroWhereNothingIsSolved) {
  // A prescribed settlement and a joint reached only by a switched-off segment.
  Beam b(4);
  const u64 loose = add_joint(b.m, {kL, 500, 0});
  const u64 off = test::add_beam(b.m, b.tip, loose);
  const Mesh mesh = b.mesh();
  LoadCase c = b.clamped();
  c.supports = {with_dofs(b.root, {{0, 5.0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}})};
  c.deactivated = {off};
  for (bool iterative : {false, true}) {
    const ModalResult r = modal_ok(b.m, mesh, &c, 4, iterative);
    ASSERT_EQ(r.shapes.size(), 4u);
    for (const auto& shape : r.shapes) {
      for (double v : shape[mesh.node_index.at(b.root)]) EXPECT_EQ(v, 0.0);
      for (double v : shape[mesh.node_index.at(loose)]) EXPECT_EQ(v, 0.0);
    }
  }
  EXPECT_EQ(count_free_dofs(b.m, mesh, &c), 6u * 4);
}

TEST(Modal, ModeCountLimits) {
  const Beam b(1);  // one element, clamped: six free DOFs
  const Mesh mesh = b.mesh();
  const LoadCase c = b.clamped();
  for (bool iterative : {false, true}) {
    SCOPED_TRACE(iterative ? "iterative" : "dense");
    const ModalResult none = modal_ok(b.m, mesh, &c, 0, iterative);
    EXPECT_TRUE(none.frequencies.empty());
    EXPECT_TRUE(none.shapes.empty());
    EXPECT_EQ(none.revision, b.m.revision);
    const ModalResult all = modal_ok(b.m, mesh, &c, 40, iterative);
    EXPECT_EQ(all.frequencies.size(), 6u);
    // One element: axial √3·(1/2πL)·√(E/ρ), within the element's own error.
    const double axial = std::sqrt(3.0) / (2 * kPi * kL) * std::sqrt(kE / kRho);
    double nearest = 0;
    for (double f : all.frequencies) {
      if (std::fabs(f - axial) < std::fabs(nearest - axial)) nearest = f;
    }
    EXPECT_NEAR(nearest / axial, 1.0, 1e-9);
  }
}

TEST(Modal, MasslessJointsOfRigidLinksAreSkipped) {
  // A clamped one-element cantilever carrying a rigid link to a massless
  // joint: the link's joint adds stiffness but no mass, so its six
  // directions have no finite frequency and are left out.
  Beam b(1);
  const u64 end = add_joint(b.m, {kL + 200, 0, 0});
  Segment link;
  link.a = b.tip;
  link.b = end;
  link.rigid = true;
  b.m.segments[b.m.next_id++] = link;
  const Mesh mesh = b.mesh();
  const LoadCase c = b.clamped();
  const ModalResult r = modal_ok(b.m, mesh, &c, 12, false);
  ASSERT_EQ(r.frequencies.size(), 6u);
  // The plain cantilever's axial mode is unchanged: √3·(1/2πL)·√(E/ρ).
  const double axial = std::sqrt(3.0) / (2 * kPi * kL) * std::sqrt(kE / kRho);
  double nearest = 0;
  for (double f : r.frequencies) {
    if (std::fabs(f - axial) < std::fabs(nearest - axial)) nearest = f;
  }
  EXPECT_NEAR(nearest / axial, 1.0, 1e-6);
}

TEST(Modal, CountFreeDofsMatchesTheNumbering) {
  Beam b(5);
  const u64 extra = add_joint(b.m, {kL, 800, 0});
  const u64 arm = test::add_beam(b.m, b.tip, extra, 2);
  const Mesh mesh = b.mesh();
  // The count is taken without numbering: it must agree with number_dofs.
  auto numbered = [&](const LoadCase& c) {
    return number_dofs(mesh, c, active_element_mask(b.m, mesh, c)).free_count;
  };
  EXPECT_EQ(count_free_dofs(b.m, mesh, nullptr), 6u * mesh.nodes.size());

  LoadCase c;
  // Repeated entries on the root, a partial support with a settlement on the arm's end.
  c.supports = {fixed(b.root), with_dofs(b.root, {{0, 0}}), with_dofs(extra, {{2, 0}, {3, 1.0}})};
  EXPECT_EQ(count_free_dofs(b.m, mesh, &c), 6u * mesh.nodes.size() - 6 - 2);
  EXPECT_EQ(count_free_dofs(b.m, mesh, &c), numbered(c));
  c.deactivated = {arm};  // the arm's inner joint goes, and with its end the support there
  EXPECT_EQ(count_free_dofs(b.m, mesh, &c), 6u * 6 - 6);
  EXPECT_EQ(count_free_dofs(b.m, mesh, &c), numbered(c));
  b.m.segments[b.segment].disabled = true;
  EXPECT_EQ(count_free_dofs(b.m, mesh, &c), 0u);
  EXPECT_EQ(count_free_dofs(b.m, mesh, &c), numbered(c));
  c.deactivated.clear();  // only the arm: the tip stays used through it
  EXPECT_EQ(count_free_dofs(b.m, mesh, &c), 6u * 3 - 2);
  EXPECT_EQ(count_free_dofs(b.m, mesh, &c), numbered(c));
}

TEST(SubspaceIteration, StartVectorsRunOnFromOneVectorToTheNext) {
  const auto block = random_start_vectors(3, 2);
  ASSERT_EQ(block.size(), 2u);
  const auto single = random_start_vectors(6, 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(block[0][i], single[0][i]);
    EXPECT_EQ(block[1][i], single[0][3 + i]);
  }
  for (double v : single[0]) {
    EXPECT_GE(v, -1.0);
    EXPECT_LT(v, 0.0);
  }
  // First state: 0x2545F4914F6CDD1D · 6364136223846793005 + 1442695040888963407
  // mod 2⁶⁴ = 0x78DC9D8B3D1CC268; its top 31 bits 0x3C6E4EC5, scaled by 2⁻³¹, less 1.
  EXPECT_EQ(single[0][0], 0x3C6E4EC5 * 0x1p-31 - 1.0);
  EXPECT_EQ(random_start_vectors(3, 2), block);
}

TEST(SubspaceIteration, TripletMatvecSumsRepeatedEntries) {
  const std::vector<Triplet> a = {{0, 0, 2}, {0, 1, 1}, {1, 0, 1}, {0, 0, 3}, {1, 1, 4}};
  EXPECT_EQ(triplet_matvec(2, a, {1, 10}), (std::vector<double>{15, 41}));
  EXPECT_EQ(triplet_matvec(3, {}, {1, 2, 3}), (std::vector<double>{0, 0, 0}));
}

TEST(SubspaceIteration, DiagonalProblem) {
  // K = diag(1, 4, 9, 16, 25), M = I: eigenvalues 1, 4, 9 for three modes.
  std::vector<Triplet> k, m;
  for (u32 i = 0; i < 5; ++i) {
    k.push_back({i, i, double((i + 1) * (i + 1))});
    m.push_back({i, i, 1.0});
  }
  const auto r = subspace_iteration(5, k, m, 55, 5, 3, nullptr);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->eigenvalues.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(r->eigenvalues[i], (i + 1.0) * (i + 1.0), 1e-8);
    ASSERT_EQ(r->vectors[i].size(), 5u);
    // The eigenvector is the unit vector i, up to scale.
    const auto& v = r->vectors[i];
    for (int j = 0; j < 5; ++j) {
      if (j != i) {
        EXPECT_NEAR(v[j] / v[i], 0.0, 1e-6);
      }
    }
  }
  // Zero modes: one iteration, nothing back.
  const auto none = subspace_iteration(5, k, m, 55, 5, 0, nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->eigenvalues.empty());
}

TEST(SubspaceIteration, Failures) {
  // A direction with neither stiffness nor mass cannot be factorised.
  const std::vector<Triplet> k = {{0, 0, 1}}, m = {{0, 0, 1}};
  const auto r = subspace_iteration(2, k, m, 1, 1, 1, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            SolverError{solver_error::Modal{"factorisation impossible — degré de liberté sans raideur ni masse ?"}});
  // No mass at all: the block projects onto nothing.
  const auto massless = subspace_iteration(1, k, {}, 1, 0, 1, nullptr);
  ASSERT_FALSE(massless.ok());
  EXPECT_EQ(massless.error(),
            SolverError{solver_error::Modal{"projection modale singulière — sous-espace dégénéré"}});
}

TEST(SolveFactoredBlock, EachColumnAsAlone) {
  // [[4, 1], [1, 3]]: columns (1, 2) and (11, 0) give (1, 7)/11 and (3, −1).
  const auto f = factorize_spd(2, {{0, 0, 4}, {0, 1, 1}, {1, 0, 1}, {1, 1, 3}});
  ASSERT_TRUE(f);
  std::vector<double> x = {1, 2, 11, 0};
  solve_factored_block(*f, x, 2);
  ASSERT_EQ(x.size(), 4u);
  EXPECT_NEAR(x[0], 1.0 / 11, 1e-15);
  EXPECT_NEAR(x[1], 7.0 / 11, 1e-15);
  EXPECT_NEAR(x[2], 3.0, 1e-15);
  EXPECT_NEAR(x[3], -1.0, 1e-15);
  std::vector<double> none;
  solve_factored_block(*f, none, 0);
  EXPECT_TRUE(none.empty());
  std::vector<double> short_block = {1, 2, 3};
  EXPECT_THROW(solve_factored_block(*f, short_block, 2), SolverFault);
}

}  // namespace
}  // namespace corvane
