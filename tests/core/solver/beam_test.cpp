/*
 * Checks the beam element helpers against hand-derived results. beam_local_axes is given cases
 * whose local triads are known, including the near-vertical switch and the Roll and RefVector
 * options. beam_local_stiffness and beam_local_mass are compared with cantilever beam theory and
 * with the exact rigid-body inertia. rigid_modes supplies the six rigid motions that both the
 * stiffness and the mass checks use. rotate_to_global, to_local and to_global are checked against
 * an explicitly built 12×12 block-diagonal rotation.
 */
#include "core/solver/beam.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <numbers>

namespace corvane {
namespace {

// Compares one row of r with v, column by column, and names the row and column when a check fails.
void expect_row(const Mat3& r, int row, const Vec3& v, double tol = 1e-12) {
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(r(row, j), v[j], tol) << "row " << row << " column " << j;
}

// One axes case: the end points, the orientation option, and the expected local y and z rows.
struct AxesCase {
  const char* name;
  Vec3 a, b;
  BeamOrientation orientation;
  Vec3 y, z;
};

TEST(BeamLocalAxes, ReferenceDirections) {
  using namespace orientation;
  const double half_pi = std::numbers::pi / 2;
  // The oblique (3,4,0) reference gives the same triad as (0,1,0), so only its part normal to the
  // beam axis counts. A parallel or zero reference gives the Auto result of the "along Y" row.
  const AxesCase cases[] = {
      {"along X", {0, 0, 0}, {5, 0, 0}, Auto{}, {0, 1, 0}, {0, 0, 1}},
      {"along Y", {1, 1, 1}, {1, 4, 1}, Auto{}, {-1, 0, 0}, {0, 0, 1}},
      {"up Z", {0, 0, 0}, {0, 0, 2}, Auto{}, {0, -1, 0}, {1, 0, 0}},
      {"down Z", {0, 0, 2}, {0, 0, 0}, Auto{}, {0, 1, 0}, {1, 0, 0}},
      {"roll π/2 along X", {0, 0, 0}, {1, 0, 0}, Roll{half_pi}, {0, 0, 1}, {0, -1, 0}},
      {"ref vector Y along X", {0, 0, 0}, {1, 0, 0}, RefVector{{0, 1, 0}}, {0, 0, -1}, {0, 1, 0}},
      {"ref vector oblique", {0, 0, 0}, {1, 0, 0}, RefVector{{3, 4, 0}}, {0, 0, -1}, {0, 1, 0}},
      {"ref vector parallel", {0, 0, 0}, {0, 3, 0}, RefVector{{0, -2, 0}}, {-1, 0, 0}, {0, 0, 1}},
      {"ref vector zero", {0, 0, 0}, {0, 3, 0}, RefVector{{0, 0, 0}}, {-1, 0, 0}, {0, 0, 1}},
  };
  for (const AxesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Mat3 r = beam_local_axes(c.a, c.b, c.orientation);
    const Vec3 d = c.b - c.a;
    // Local x is always the unit chord: for "along X", (5,0,0) becomes (1,0,0).
    expect_row(r, 0, (1.0 / norm(d)) * d);
    expect_row(r, 1, c.y);
    expect_row(r, 2, c.z);
  }
}

TEST(BeamLocalAxes, NearVerticalSwitch) {
  // Within 0.999 of vertical global X is the reference, beyond it global Z.
  const Vec3 steep{0.01, 0, 1}, leaning{0.05, 0, 1};
  // The axial direction of steep has a Z component of 1/√1.0001 ≈ 0.99995, which is past 0.999.
  // For leaning it is 1/√1.0025 ≈ 0.99875.
  const Mat3 r1 = beam_local_axes({0, 0, 0}, steep, orientation::Auto{});
  const double n1 = norm(steep);
  expect_row(r1, 1, {0, -1, 0});
  expect_row(r1, 2, {1 / n1, 0, -0.01 / n1});
  const Mat3 r2 = beam_local_axes({0, 0, 0}, leaning, orientation::Auto{});
  const double n2 = norm(leaning);
  expect_row(r2, 1, {0, 1, 0});
  expect_row(r2, 2, {-1 / n2, 0, 0.05 / n2});
}

TEST(BeamLocalAxes, RollZeroIsExactlyAutoAndTriadsAreRightHanded) {
  const Vec3 a{1, -2, 3}, b{4, 2, 3.5};
  // Exact equality, not approximate: a zero roll must reproduce Auto bit for bit.
  EXPECT_EQ(beam_local_axes(a, b, orientation::Roll{0.0}), beam_local_axes(a, b, orientation::Auto{}));
  const BeamOrientation orientations[] = {orientation::Auto{}, orientation::Roll{0.7},
                                          orientation::RefVector{{0, 0, 1}}, orientation::RefVector{{1, 1, 0}}};
  for (const auto& o : orientations) {
    const Mat3 r = beam_local_axes(a, b, o);
    // Orthonormal rows with determinant +1 make a right-handed rotation rather than a reflection.
    EXPECT_TRUE((r * r.transpose()).isApprox(Mat3::Identity(), 1e-14));
    EXPECT_NEAR(r.determinant(), 1.0, 1e-14);
  }
}

// Flexibility of a cantilever element fixed at node a: the node-b block of
// the stiffness inverted, compared with beam theory.
TEST(BeamLocalStiffness, CantileverFlexibilityMatchesBeamTheory) {
  const double e = 210000, g = 210000 / 2.6, a = 1000, iy = 2e6, iz = 1e6, j = 2e6, asy = 500, asz = 400;
  const double l = 800, p = 1.0;
  struct Case {
    bool shear;
    double asy;
  };
  // The third case keeps shear on but sets Asy to zero, which, by the formula below, drops the
  // shear term in the y plane only.
  for (const Case c : {Case{false, asy}, Case{true, asy}, Case{true, 0.0}}) {
    SCOPED_TRACE(::testing::Message() << "shear " << c.shear << " asy " << c.asy);
    const Mat12 k = beam_local_stiffness(e, g, a, iy, iz, j, c.asy, asz, l, c.shear);
    // Keeping only node b's rows and columns is the same as clamping node a. Inverting that block
    // gives the tip flexibility, with DOFs ordered ux, uy, uz, rx, ry, rz.
    const Eigen::Matrix<double, 6, 6> flex = k.block<6, 6>(6, 6).inverse();
    const double shear_y = c.shear && c.asy > 0 ? p * l / (g * c.asy) : 0.0;
    const double shear_z = c.shear ? p * l / (g * asz) : 0.0;
    EXPECT_NEAR(flex(0, 0), l / (e * a), 1e-15);
    EXPECT_NEAR(flex(3, 3), l / (g * j), 1e-15);
    // Force along y: v = PL³/3EIz + PL/GAsy, rz = dv/dx = PL²/2EIz.
    EXPECT_NEAR(flex(1, 1), l * l * l / (3 * e * iz) + shear_y, 1e-12);
    EXPECT_NEAR(flex(5, 1), l * l / (2 * e * iz), 1e-14);
    // Force along z: w = PL³/3EIy + PL/GAsz, ry = −dw/dx = −PL²/2EIy.
    EXPECT_NEAR(flex(2, 2), l * l * l / (3 * e * iy) + shear_z, 1e-12);
    EXPECT_NEAR(flex(4, 2), -l * l / (2 * e * iy), 1e-14);
    // End moments: rotation ML/EI in both planes, shear-free.
    EXPECT_NEAR(flex(5, 5), l / (e * iz), 1e-16);
    EXPECT_NEAR(flex(4, 4), l / (e * iy), 1e-16);
  }
}

// The six rigid-body motions of an element (in local axes, node a at the
// origin, node b at x = L).
Eigen::Matrix<double, 12, 6> rigid_modes(double l) {
  // Columns 0–2 are unit translations, and columns 3–5 are unit rotations about x, y and z through
  // node a.
  Eigen::Matrix<double, 12, 6> r = Eigen::Matrix<double, 12, 6>::Zero();
  for (int c = 0; c < 3; ++c) r(c, c) = r(6 + c, c) = 1.0;  // translations
  r(3, 3) = r(9, 3) = 1.0;                                   // about x
  r(4, 4) = r(10, 4) = 1.0;                                  // about y: w = −θx
  // Row 8 is w at node b: a unit rotation about y moves x = L by −L.
  r(8, 4) = -l;
  r(5, 5) = r(11, 5) = 1.0;  // about z: v = θx
  // Row 7 is v at node b, which is +L for a rotation about z.
  r(7, 5) = l;
  return r;
}

TEST(BeamLocalStiffness, SymmetricWithSixZeroEnergyModes) {
  for (bool shear : {false, true}) {
    const double l = 350;
    const Mat12 k = beam_local_stiffness(200000, 77000, 800, 3e5, 2e5, 4e5, 300, 450, l, shear);
    EXPECT_EQ(k, k.transpose());
    // A rigid motion must produce no nodal forces.
    EXPECT_LT((k * rigid_modes(l)).norm(), 1e-9 * k.norm());
    const Eigen::SelfAdjointEigenSolver<Mat12> eig(k);
    int zero = 0;
    // Exactly six eigenvalues near zero, relative to the matrix norm, means no spurious mechanism
    // beyond the rigid motions.
    for (int i = 0; i < 12; ++i) zero += std::fabs(eig.eigenvalues()[i]) < 1e-9 * k.norm() ? 1 : 0;
    EXPECT_EQ(zero, 6);
    EXPECT_GT(eig.eigenvalues().minCoeff(), -1e-9 * k.norm());
  }
}

TEST(BeamLocalMass, RigidMotionsCarryTheExactInertia) {
  const double a = 800, iy = 3e5, iz = 2e5, j = 4e5, rho = 7.85e-9, l = 350;
  const Mat12 m = beam_local_mass(a, iy, iz, j, rho, l);
  EXPECT_EQ(m, m.transpose());
  const Eigen::Matrix<double, 12, 6> r = rigid_modes(l);
  // Projecting the mass onto the rigid modes gives the 6×6 rigid-body mass about node a.
  const Eigen::Matrix<double, 6, 6> inertia = r.transpose() * m * r;
  const double mass = rho * a * l;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(inertia(c, c), mass, 1e-15 * mass);
  // Torsion about the beam axis: ρJL.
  EXPECT_NEAR(inertia(3, 3), rho * j * l, 1e-15);
  // Rotation about an axis through node a: ρA L³/3 plus the rotary inertia ρ I L.
  EXPECT_NEAR(inertia(4, 4), rho * a * l * l * l / 3 + rho * iy * l, 1e-12);
  EXPECT_NEAR(inertia(5, 5), rho * a * l * l * l / 3 + rho * iz * l, 1e-12);
  // A positive-definite consistent mass.
  EXPECT_GT(Eigen::SelfAdjointEigenSolver<Mat12>(m).eigenvalues().minCoeff(), 0.0);
}

TEST(BeamRotation, GlobalMatrixIsTransformedLocal) {
  const Mat3 r = beam_local_axes({0, 0, 0}, {1, 2, 2}, orientation::Roll{0.3});
  const Mat12 k = beam_local_stiffness(200000, 77000, 800, 3e5, 2e5, 4e5, 300, 450, 3, true);
  Mat12 t = Mat12::Zero();
  // There is one copy of r for each translation or rotation triple of the two nodes.
  for (int b = 0; b < 4; ++b) t.block<3, 3>(3 * b, 3 * b) = r;
  EXPECT_TRUE(rotate_to_global(k, r).isApprox(t.transpose() * k * t, 1e-14));
  Vec12 v;
  // Values −5.5 to 5.5, distinct and nonzero, so that any mixed-up component would show.
  for (int i = 0; i < 12; ++i) v[i] = i - 5.5;
  EXPECT_TRUE(to_local(v, r).isApprox(t * v, 1e-14));
  // The round trip holds because r is orthonormal, so its transpose undoes it.
  EXPECT_TRUE(to_global(to_local(v, r), r).isApprox(v, 1e-14));
}

}  // namespace
}  // namespace corvane
