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

// Progress calls, in order.
struct ProgressLog {
  std::vector<std::pair<float, std::string>> calls;
  ProgressFn fn() {
    return [this](float f, const std::string& t) { calls.emplace_back(f, t); };
  }
  // Position of the first call with this text after position `from`, or npos.
  std::size_t find(const std::string& text, std::size_t from = 0) const {
    for (std::size_t k = from; k < calls.size(); ++k) {
      if (calls[k].second == text) return k;
    }
    return std::string::npos;
  }
  int iterations() const {
    int n = 0;
    for (const auto& c : calls) n += c.second.rfind("itération de sous-espace ", 0) == 0 ? 1 : 0;
    return n;
  }
};

TEST(Modal, IterationThatDoesNotSettleIsRefused) {
  // A 3 m mast and forty 1 m posts, each clamped, the posts 0.1 mm shorter
  // one after the other: the posts' first bending modes crowd within 1.6 %
  // in eigenvalue, 0.04 % apart, and the fourth mode asked for is the lowest
  // of them. Its estimate converges by the ratio of its eigenvalue to the
  // next one outside the block, here within 1 % of 1 for the widest block
  // (4p = 32 vectors, fewer than the crowd), and the mast keeps the lowest
  // eigenvalue far below the crowd, where a shift just under it would change
  // nothing: still moving after the last iteration, refused. The dense method, and the iteration asked
  // for more modes than the crowd holds, both settle.
  Beam b(2, kRho, 3000);
  b.m.nodes[b.tip].pos = {0, 0, 3000};  // upright
  LoadCase c = b.clamped();
  for (int i = 0; i < 40; ++i) {
    const double x = 500.0 * (i + 1), length = 1000 - 0.1 * i;
    const u64 foot = add_joint(b.m, {x, 0, 0});
    const u64 top = add_joint(b.m, {x, 0, length});
    test::add_beam(b.m, foot, top, 2);
    c.supports.push_back(fixed(foot));
  }
  const Mesh mesh = b.mesh();
  ProgressLog log;
  SubspaceStats stats;
  const auto r = run_modal(b.m, mesh, &c, 4, true, log.fn(), &stats);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), SolverError{solver_error::Modal{"itération de sous-espace non convergée après 250 itérations — "
                                                        "essayer la méthode directe ou davantage de modes"}});
  EXPECT_EQ(stats.iterations, kSubspaceIterationLimit);
  EXPECT_EQ(log.iterations(), static_cast<int>(kSubspaceIterationLimit));
  EXPECT_EQ(log.calls.back().second, "itération de sous-espace 250");
  EXPECT_EQ(stats.block_widths, (std::vector<u64>{8, 16, 32}));

  // The longest post, 1000 mm in two elements, against Euler–Bernoulli.
  const ModalResult dense = modal_ok(b.m, mesh, &c, 4, false);
  ASSERT_EQ(dense.frequencies.size(), 4u);
  EXPECT_NEAR(dense.frequencies[3] / bending(1.875104, kIz), 1.0, 2e-3);
  const ModalResult more = modal_ok(b.m, mesh, &c, 40, true);
  ASSERT_EQ(more.frequencies.size(), 40u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(more.frequencies[k] / dense.frequencies[k], 1.0, 1e-8) << "mode " << k;
  }
}

TEST(Modal, ShiftComesDownOnAFinelyMeshedBeam) {
  // A 50 m cantilever in 500 elements: the shift σ = 1e-6 trK/trM follows
  // the stiffness of the 100 mm elements and lies some 3·10⁶ times above
  // the lowest eigenvalue, so the first 100 steps barely tell the lowest
  // modes apart. Past them the factor is redone with a shift a tenth of the
  // highest estimate (kept at least 1e-3 σ) and the estimates settle on
  // Euler–Bernoulli, weak and strong axis. (The dense method's shift trK/trM
  // is 10⁶ times larger still, which costs it about 1e-4 on these modes.)
  const Beam b(500, kRho, 50000);
  const Mesh mesh = b.mesh();
  const LoadCase c = b.clamped();
  SubspaceStats stats;
  const auto r = run_modal(b.m, mesh, &c, 2, true, nullptr, &stats);
  ASSERT_TRUE(r.ok()) << solver_error_message(r.error());
  ASSERT_EQ(r->frequencies.size(), 2u);
  EXPECT_NEAR(r->frequencies[0] / bending(1.875104, kIz, 50000), 1.0, 2e-6);
  EXPECT_NEAR(r->frequencies[1] / bending(1.875104, kIy, 50000), 1.0, 2e-6);
  EXPECT_GT(stats.iterations, kSubspaceFirstStage);
  EXPECT_EQ(stats.block_widths, (std::vector<u64>{4, 8}));
  EXPECT_GT(stats.final_shift, 0.0);
  EXPECT_LT(stats.final_shift, 1e-2 * stats.shift);
  EXPECT_EQ(stats.factorisations, 2u);
}

// A lattice tower on a square plan: 3 × 3 columns 1500 mm apart, four
// storeys of 1500 mm, beams both ways at every floor, X-braces in every
// vertical panel and in every floor bay; columns 60.3 × 4 tubes, all else
// 33.7 × 2.6; each member one segment of two elements. Symmetric about both
// axes of the plan and the diagonals: the sway modes come in equal pairs,
// and above them the braces' own modes crowd. 1488 free DOFs with the feet
// clamped.
struct LatticeTower {
  Model m;
  LoadCase feet;
  LatticeTower() {
    m.sections[1] = Section{"Poteau", shape::RoundTube{60.3, 4}};
    m.sections[2] = Section{"Barre", shape::RoundTube{33.7, 2.6}};
    m.materials[3] = Material{"Acier", kE, 0.3, kRho, 355};
    m.next_id = 4;
    constexpr int kSide = 3, kStoreys = 4;
    constexpr double kBay = 1500, kStorey = 1500;
    std::vector<u64> joints;
    for (int k = 0; k <= kStoreys; ++k) {
      for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i) joints.push_back(add_joint(m, {kBay * (i - 1), kBay * (j - 1), kStorey * k}));
      }
    }
    auto at = [&](int i, int j, int k) { return joints[(static_cast<std::size_t>(k) * kSide + j) * kSide + i]; };
    auto member = [&](u64 a, u64 b, u64 section) {
      const u64 id = test::add_beam(m, a, b, 2);
      m.segments[id].section = section;
      m.segments[id].material = 3;
    };
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) feet.supports.push_back(fixed(at(i, j, 0)));
    }
    for (int k = 1; k <= kStoreys; ++k) {
      for (int j = 0; j < kSide; ++j) {
        for (int i = 0; i < kSide; ++i) {
          member(at(i, j, k - 1), at(i, j, k), 1);
          if (i + 1 < kSide) {
            member(at(i, j, k), at(i + 1, j, k), 2);
            member(at(i, j, k - 1), at(i + 1, j, k), 2);
            member(at(i + 1, j, k - 1), at(i, j, k), 2);
          }
          if (j + 1 < kSide) {
            member(at(i, j, k), at(i, j + 1, k), 2);
            member(at(i, j, k - 1), at(i, j + 1, k), 2);
            member(at(i, j + 1, k - 1), at(i, j, k), 2);
          }
          if (i + 1 < kSide && j + 1 < kSide) {
            member(at(i, j, k), at(i + 1, j + 1, k), 2);
            member(at(i + 1, j, k), at(i, j + 1, k), 2);
          }
        }
      }
    }
  }
};

// All six components of every node of one shape, one after the other.
std::vector<double> flat(const std::vector<std::array<double, 6>>& shape) {
  std::vector<double> v;
  v.reserve(6 * shape.size());
  for (const auto& u : shape) v.insert(v.end(), u.begin(), u.end());
  return v;
}

// Largest sine of the angle between a vector of `vectors` and the span of
// `basis` (1 when a vector lies outside it entirely).
double largest_angle_sine(std::vector<std::vector<double>> basis, const std::vector<std::vector<double>>& vectors) {
  auto dot = [](const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
  };
  for (std::size_t k = 0; k < basis.size(); ++k) {  // Gram–Schmidt, twice for accuracy
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t j = 0; j < k; ++j) {
        const double c = dot(basis[k], basis[j]);
        for (std::size_t i = 0; i < basis[k].size(); ++i) basis[k][i] -= c * basis[j][i];
      }
    }
    const double norm = std::sqrt(dot(basis[k], basis[k]));
    for (double& x : basis[k]) x /= norm;
  }
  double worst = 0;
  for (std::vector<double> v : vectors) {
    const double norm = std::sqrt(dot(v, v));
    for (const auto& q : basis) {
      const double c = dot(v, q);
      for (std::size_t i = 0; i < v.size(); ++i) v[i] -= c * q[i];
    }
    worst = std::max(worst, std::sqrt(dot(v, v)) / norm);
  }
  return worst;
}

TEST(Modal, CloseModesOfALatticeTowerSettleAfterTheFirstStage) {
  // The modes asked for crowd so closely that the first 100 steps leave the
  // highest still moving. Clamped, the lowest estimate lies far above σ and
  // the factor is redone just below it; free, the rigid-body modes keep the
  // shift where it is and the wider block alone settles them.
  // One thread: nothing here depends on the thread count, and a busy
  // machine gets through it faster.
  const SequentialSolverScope sequential;
  const LatticeTower tower;
  const Mesh mesh = build_mesh(tower.m).value();
  struct Case {
    const char* name;
    const LoadCase* load_case;
    u32 modes;
    std::vector<u64> widths;
    bool shifted;
    std::size_t rigid;  // rigid-body modes
    int pairs;          // pairs of equal modes among those asked for
  };
  const Case cases[] = {
      {"feet clamped", &tower.feet, 16, {24, 48}, true, 0, 4},
      {"free-free", nullptr, 20, {28, 56}, false, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModalResult dense = modal_ok(tower.m, mesh, c.load_case, c.modes, false);
    ASSERT_EQ(dense.frequencies.size(), c.modes);
    ProgressLog log;
    SubspaceStats stats;
    const auto r = run_modal(tower.m, mesh, c.load_case, c.modes, true, log.fn(), &stats);
    ASSERT_TRUE(r.ok()) << solver_error_message(r.error());
    const ModalResult& iterative = *r;
    ASSERT_EQ(iterative.frequencies.size(), c.modes);

    // Past the first stage, in a wider block, with progress all the way. The
    // wider block starts from the Ritz vectors of the first stage: started
    // afresh from new vectors instead, the free tower needs 44 more steps.
    EXPECT_GT(stats.iterations, kSubspaceFirstStage);
    EXPECT_LE(stats.iterations, kSubspaceFirstStage + 25);
    EXPECT_EQ(stats.block_widths, c.widths);
    EXPECT_EQ(log.iterations(), static_cast<int>(stats.iterations));
    const std::size_t hundredth = log.find("itération de sous-espace 100");
    ASSERT_NE(hundredth, std::string::npos);
    EXPECT_EQ(log.find("factorisation creuse de K + σM", hundredth) == hundredth + 1, c.shifted);
    EXPECT_NE(log.find("itération de sous-espace 101", hundredth), std::string::npos);
    for (std::size_t k = 1; k < log.calls.size(); ++k) EXPECT_LE(log.calls[k - 1].first, log.calls[k].first);
    EXPECT_EQ(stats.final_shift < 0, c.shifted);
    if (!c.shifted) {
      EXPECT_EQ(stats.final_shift, stats.shift);
    }

    // Above the rigid-body modes, the modes asked for lie within 25 % of
    // each other, some in equal pairs (counted below).
    std::size_t first_elastic = 0;
    while (first_elastic < c.modes && dense.frequencies[first_elastic] < 1e-3) ++first_elastic;
    EXPECT_EQ(first_elastic, c.rigid);
    EXPECT_LT(dense.frequencies[c.modes - 1] / dense.frequencies[first_elastic], 1.25);

    // Same frequencies; the same shape up to sign for a lone mode, the same
    // space for a group of equal ones (the rigid-body modes of the free
    // tower are one group). A shape is only as good as its mode's distance
    // to the next: with eigenvalues settled to about 1e-9 and neighbours
    // 0.2 % away, angles up to about 1e-4 remain; a mode mixed with a
    // neighbour is off by far more.
    for (std::size_t k = 0; k < c.modes; ++k) {
      if (dense.frequencies[k] < 1e-3) {
        EXPECT_LT(iterative.frequencies[k], 1e-3) << "mode " << k;
      } else {
        EXPECT_NEAR(iterative.frequencies[k] / dense.frequencies[k], 1.0, 1e-8) << "mode " << k;
      }
    }
    int pairs = 0;
    for (std::size_t start = 0; start < c.modes;) {
      std::size_t end = start + 1;
      auto same = [&](std::size_t a, std::size_t b) {
        const double fa = dense.frequencies[a], fb = dense.frequencies[b];
        return (fa < 1e-3 && fb < 1e-3) || std::fabs(fb / fa - 1) <= 1e-6;
      };
      while (end < c.modes && same(end - 1, end)) ++end;
      ASSERT_TRUE(end < c.modes || !same(end - 1, end)) << "a group cut by the mode count";
      std::vector<std::vector<double>> basis, found;
      for (std::size_t k = start; k < end; ++k) {
        basis.push_back(flat(dense.shapes[k]));
        found.push_back(flat(iterative.shapes[k]));
      }
      pairs += end - start == 2 ? 1 : 0;
      EXPECT_LT(largest_angle_sine(basis, found), 1e-3) << "modes " << start << " to " << end - 1;
      start = end;
    }
    EXPECT_EQ(pairs, c.pairs);
  }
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

TEST(SubspaceIteration, WiderBlockHoldsNoMoreVectorsThanEquationsWithMass) {
  // K = diag(1, 1.001, …, 1.019), M = I on the first 14 equations and 0 on
  // the last 6 (directions with stiffness only): 14 finite eigenvalues
  // 1 + 0.001 i, too close together for six of them to settle within the
  // first 100 steps of a 12-vector block. (K + σM)⁻¹ M X spans at most 14
  // directions, so a block of min(n, 2p) = 20 would make the projected
  // problem singular: it stops at 14, which holds every finite mode.
  std::vector<Triplet> k, m;
  for (u32 i = 0; i < 20; ++i) {
    k.push_back({i, i, 1 + 1e-3 * i});
    if (i < 14) m.push_back({i, i, 1.0});
  }
  SubspaceStats stats;
  const auto r = subspace_iteration(20, k, m, 20.19, 14, 6, nullptr, &stats);
  ASSERT_TRUE(r.ok()) << solver_error_message(r.error());
  EXPECT_GT(stats.iterations, kSubspaceFirstStage);
  EXPECT_EQ(stats.block_widths, (std::vector<u64>{12, 14}));
  ASSERT_EQ(r->eigenvalues.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(r->eigenvalues[i], 1 + 1e-3 * i, 1e-12) << i;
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
