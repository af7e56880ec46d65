/*
 * Builds the matrices of the two-node beam element in local axes and turns them into global ones.
 * The rotation R from beam_local_axes links the two. The stiffness and mass functions fill 12 × 12
 * local matrices from section, material and length alone. The rotation functions then apply R to
 * each 3 × 3 block of a matrix, or to each 3-component part of a 12-vector.
 */
#include "core/solver/beam.h"

namespace corvane {

Mat3 beam_local_axes(const Vec3& a, const Vec3& b, const BeamOrientation& orientation) {
  const LocalAxes axes = local_axes(a, b, orientation);
  Mat3 r;
  r << axes.x[0], axes.x[1], axes.x[2],  //
      axes.y[0], axes.y[1], axes.y[2],   //
      axes.z[0], axes.z[1], axes.z[2];
  return r;
}

Mat12 beam_local_stiffness(double e, double g, double a, double iy, double iz, double j, double asy, double asz,
                           double length, bool shear_deformation) {
  const double l = length, l2 = l * l, l3 = l2 * l;
  // This is the shear flexibility ratio of the x–y bending, which uses iz with asy. It stays zero
  // when shear deformation is off or asy is not positive, which leaves the Euler–Bernoulli terms.
  const double phi_y = shear_deformation && asy > 0 ? 12.0 * e * iz / (g * asy * l2) : 0.0;
  const double phi_z = shear_deformation && asz > 0 ? 12.0 * e * iy / (g * asz * l2) : 0.0;

  Mat12 k = Mat12::Zero();
  // Writes each entry and its mirror, so the matrix stays symmetric; on the diagonal both writes
  // land on the same entry.
  auto set = [&k](int i, int j, double v) {
    k(i, j) = v;
    k(j, i) = v;
  };

  const double axial = e * a / l;
  set(0, 0, axial);
  set(6, 6, axial);
  set(0, 6, -axial);

  const double torsion = g * j / l;
  set(3, 3, torsion);
  set(9, 9, torsion);
  set(3, 9, -torsion);

  // Bending in the local x–y plane: v (1, 7) and rz (5, 11).
  {
    const double d = 1.0 + phi_y;
    const double a1 = 12.0 * e * iz / (d * l3);
    const double b1 = 6.0 * e * iz / (d * l2);
    // With phi_y = 0.5, d = 1.5 gives c1 = 3 e·iz/l and d1 = 1 e·iz/l instead of 4 and 2; with
    // phi_y = 0 they are 4 and 2 again.
    const double c1 = (4.0 + phi_y) * e * iz / (d * l);
    const double d1 = (2.0 - phi_y) * e * iz / (d * l);
    set(1, 1, a1);
    set(7, 7, a1);
    set(1, 7, -a1);
    set(1, 5, b1);
    set(1, 11, b1);
    set(5, 7, -b1);
    set(7, 11, -b1);
    set(5, 5, c1);
    set(11, 11, c1);
    set(5, 11, d1);
  }
  // Bending in the local x–z plane: w (2, 8) and ry (4, 10).
  {
    const double d = 1.0 + phi_z;
    const double a2 = 12.0 * e * iy / (d * l3);
    // These are the same terms as the x–y plane with iy and phi_z, but the coupling entries below
    // take the opposite sign because ry = −dw/dx.
    const double b2 = 6.0 * e * iy / (d * l2);
    const double c2 = (4.0 + phi_z) * e * iy / (d * l);
    const double d2 = (2.0 - phi_z) * e * iy / (d * l);
    set(2, 2, a2);
    set(8, 8, a2);
    set(2, 8, -a2);
    set(2, 4, -b2);
    set(2, 10, -b2);
    set(4, 8, b2);
    set(8, 10, b2);
    set(4, 4, c2);
    set(10, 10, c2);
    set(4, 10, d2);
  }
  return k;
}

Mat12 beam_local_mass(double a, double iy, double iz, double j, double rho, double length) {
  const double l = length, l2 = l * l;
  const double m = rho * a * l;
  // The Hermite mass terms are multiples of m/420: with m = 420, g = 1 and each translational
  // diagonal is 156 before rotary inertia.
  const double g = m / 420.0;
  const double ry = rho * iy / (30.0 * l);
  const double rz = rho * iz / (30.0 * l);

  Mat12 mm = Mat12::Zero();
  auto set = [&mm](int i, int j, double v) {
    mm(i, j) = v;
    mm(j, i) = v;
  };

  set(0, 0, m / 3.0);
  set(6, 6, m / 3.0);
  set(0, 6, m / 6.0);

  set(3, 3, rho * j * l / 3.0);
  set(9, 9, rho * j * l / 3.0);
  set(3, 9, rho * j * l / 6.0);

  set(1, 1, 156.0 * g + 36.0 * rz);
  set(7, 7, 156.0 * g + 36.0 * rz);
  set(1, 7, 54.0 * g - 36.0 * rz);
  set(1, 5, 22.0 * l * g + 3.0 * l * rz);
  set(1, 11, -13.0 * l * g + 3.0 * l * rz);
  set(5, 7, 13.0 * l * g - 3.0 * l * rz);
  set(7, 11, -22.0 * l * g - 3.0 * l * rz);
  set(5, 5, 4.0 * l2 * g + 4.0 * l2 * rz);
  set(11, 11, 4.0 * l2 * g + 4.0 * l2 * rz);
  set(5, 11, -3.0 * l2 * g - l2 * rz);

  set(2, 2, 156.0 * g + 36.0 * ry);
  set(8, 8, 156.0 * g + 36.0 * ry);
  set(2, 8, 54.0 * g - 36.0 * ry);
  set(2, 4, -22.0 * l * g - 3.0 * l * ry);
  set(2, 10, 13.0 * l * g - 3.0 * l * ry);
  set(4, 8, -13.0 * l * g + 3.0 * l * ry);
  set(8, 10, 22.0 * l * g + 3.0 * l * ry);
  set(4, 4, 4.0 * l2 * g + 4.0 * l2 * ry);
  set(10, 10, 4.0 * l2 * g + 4.0 * l2 * ry);
  set(4, 10, -3.0 * l2 * g - l2 * ry);
  return mm;
}

void rotate_blocks_to_global(const Mat12& m, const Mat3& r, std::uint16_t blocks, Mat12& out) {
  // Block by block: (Tᵀ m T)_ij = Rᵀ m_ij R for the 3 × 3 blocks.
  const Mat3 rt = r.transpose();
  for (int bi = 0; bi < 4; ++bi) {
    for (int bj = 0; bj < 4; ++bj) {
      // Bit 4 · bi + bj selects block (bi, bj): block (1, 2) is bit 6, mask 0x0040.
      if (!(blocks >> (4 * bi + bj) & 1u)) continue;
      out.block<3, 3>(3 * bi, 3 * bj).noalias() = rt * m.block<3, 3>(3 * bi, 3 * bj) * r;
    }
  }
}

Mat12 rotate_to_global(const Mat12& m, const Mat3& r) {
  Mat12 out;
  // 0xFFFF sets all sixteen bits, so every block of the uninitialised out is written.
  rotate_blocks_to_global(m, r, 0xFFFF, out);
  return out;
}

Vec12 to_local(const Vec12& v, const Mat3& r) {
  Vec12 out;
  for (int b = 0; b < 4; ++b) out.segment<3>(3 * b).noalias() = r * v.segment<3>(3 * b);
  return out;
}

Vec12 to_global(const Vec12& v, const Mat3& r) {
  Vec12 out;
  // R is a rotation, so its transpose undoes to_local.
  for (int b = 0; b < 4; ++b) out.segment<3>(3 * b).noalias() = r.transpose() * v.segment<3>(3 * b);
  return out;
}

}  // namespace corvane
