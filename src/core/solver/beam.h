#pragma once
// The two-node, twelve-DOF beam element: local axes, stiffness (Timoshenko,
// Euler–Bernoulli when shear deformation is off) and consistent mass.
//
// Element DOF order: node a u, v, w, rx, ry, rz, then node b the same.
// u, v, w run along local x, y, z; rz = dv/dx and ry = −dw/dx.

#include <Eigen/Core>

#include <cstdint>

#include "core/model.h"

namespace corvane {

using Mat3 = Eigen::Matrix3d;
using Mat12 = Eigen::Matrix<double, 12, 12>;
using Vec12 = Eigen::Matrix<double, 12, 1>;

// Rotation whose rows are the local x, y, z axes in global coordinates:
// local = R · global. Local x runs from a to b; the orientation picks y, z.
// Coincident end points give values that are not finite.
Mat3 beam_local_axes(const Vec3& a, const Vec3& b, const BeamOrientation& orientation);

// Symmetric stiffness in local axes. g is the shear modulus; asy, asz = 0
// means no shear flexibility in that plane.
Mat12 beam_local_stiffness(double e, double g, double a, double iy, double iz, double j, double asy, double asz,
                           double length, bool shear_deformation);

// Symmetric consistent mass in local axes, with rotary inertia from iy, iz
// and torsional inertia from j; rho in t/mm³ gives tonnes.
Mat12 beam_local_mass(double a, double iy, double iz, double j, double rho, double length);

// Tᵀ · m · T with T = diag(R, R, R, R) (local 12-vector = T · global one):
// a local element matrix turned into global axes.
Mat12 rotate_to_global(const Mat12& m, const Mat3& r);

// The same for the 3 × 3 blocks (bi, bj) whose bit 4 · bi + bj is set in
// `blocks`, with the very same operations; the other blocks of `out` are
// left as they are.
void rotate_blocks_to_global(const Mat12& m, const Mat3& r, std::uint16_t blocks, Mat12& out);

// T · v: a global 12-vector in local axes, and Tᵀ · v back.
Vec12 to_local(const Vec12& v, const Mat3& r);
Vec12 to_global(const Vec12& v, const Mat3& r);

}  // namespace corvane
