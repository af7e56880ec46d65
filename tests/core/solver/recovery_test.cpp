// Section stresses of one station for each kind of section, worked by hand,
// and the safety-factor cap.

#include "core/solver/recovery.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

// Node-a end forces giving, at x = 0: n 100, vy 300, vz 400, t 5000,
// my 60000, mz −80000.
Vec12 end_forces() {
  Vec12 f = Vec12::Zero();
  f << -100, -300, -400, -5000, -60000, 80000, 100, 300, 400, 5000, 0, 0;
  return f;
}

ElementData element(bool circular, std::vector<std::pair<double, double>> points, double asy = 50, double wt = 1e4) {
  ElementData d;
  d.section.a = 100;
  d.section.iy = 2e4;
  d.section.iz = 1e4;
  d.section.asy = asy;
  d.section.asz = 80;
  d.section.wy = 1e3;
  d.section.wz = 2e3;
  d.section.wt = wt;
  d.section.circular = circular;
  d.section.stress_points = std::move(points);
  d.material = Material{"Acier", 210000, 0.3, 7.85e-9, 355};
  d.length = 1000;
  return d;
}

TEST(StationStresses, EachKindOfSection) {
  // σn = 100/100 = 1; τt = 5000/1e4 = 0.5.
  struct Case {
    const char* name;
    ElementData data;
    double sigma;  // largest normal stress
    double tau;    // τt + τv
  };
  const Case cases[] = {
      // √(my² + mz²)/Wy + |σn| = 1e5/1e3 + 1; τv = 2·√(vy² + vz²)/A = 2·500/100.
      {"round", element(true, {}), 101, 0.5 + 10},
      // |my|/Wy + |mz|/Wz + |σn| = 60 + 40 + 1; τv = max(300/50, 400/80).
      {"moduli", element(false, {}), 101, 0.5 + 6},
      // σn + my·z/Iy − mz·y/Iz = 1 + 3z + 8y at (10, 5), (−10, −5), (10, −5).
      {"stress points", element(false, {{10, 5}, {-10, -5}, {10, -5}}), 96, 0.5 + 6},
      {"rigid in shear along y", element(false, {}, 0), 101, 0.5 + 5},
      {"no torsion modulus", element(false, {}, 50, 0), 101, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stations = station_stresses(c.data, 1000, end_forces(), 0, 0, 0, 355);
    const Station& st = stations[0];
    EXPECT_EQ(st.x, 0);
    EXPECT_NEAR(st.n, 100, 1e-12);
    EXPECT_NEAR(st.vy, 300, 1e-12);
    EXPECT_NEAR(st.vz, 400, 1e-12);
    EXPECT_NEAR(st.t, 5000, 1e-12);
    EXPECT_NEAR(st.my, 60000, 1e-12);
    EXPECT_NEAR(st.mz, -80000, 1e-12);
    EXPECT_NEAR(st.sigma_n, 1, 1e-12);
    const double vm = std::sqrt(c.sigma * c.sigma + 3 * c.tau * c.tau);
    EXPECT_NEAR(st.sigma_vm, vm, 1e-10);
    EXPECT_NEAR(st.safety_factor, 355 / vm, 1e-12);
  }
}

TEST(StationStresses, SpanLoadCurveAndEndEquilibrium) {
  // A 1000 mm element under qz = −2 N/mm held at both ends, with its
  // fixed-end forces as end forces.
  const double q = -2, l = 1000;
  Vec12 f = Vec12::Zero();
  f[2] = -q * l / 2;
  f[4] = q * l * l / 12;
  f[8] = -q * l / 2;
  f[10] = -q * l * l / 12;
  const auto st = station_stresses(element(false, {}), l, f, 0, 0, q, 355);
  for (int i = 0; i < 5; ++i) {
    const double x = i * l / 4;
    EXPECT_NEAR(st[i].x, x, 1e-12);
    EXPECT_NEAR(st[i].vz, -(f[2] + q * x), 1e-9);
    // Beam theory with hogging positive: −qL²/12 + q(Lx/2 − x²/2).
    EXPECT_NEAR(st[i].my, -q * l * l / 12 + q * (l * x / 2 - x * x / 2), 1e-6);
  }
  // At x = L the section forces equal node b's end forces.
  EXPECT_NEAR(st[4].vz, f[8], 1e-9);
  EXPECT_NEAR(st[4].my, f[10], 1e-6);
  // Hogging q·L²/12 at the ends, sagging q·L²/24 at mid-span.
  EXPECT_NEAR(st[0].my, -q * l * l / 12, 1e-6);
  EXPECT_NEAR(st[2].my, q * l * l / 24, 1e-6);
}

TEST(StationStresses, RigidAndCappedSafetyFactors) {
  ElementData rigid = element(false, {});
  rigid.rigid = true;
  for (const Station& st : station_stresses(rigid, 1000, end_forces(), 0, 0, 0, 355)) {
    EXPECT_EQ(st.sigma_n, 0);
    EXPECT_EQ(st.sigma_vm, 0);
    EXPECT_EQ(st.safety_factor, 999);
  }
  EXPECT_NEAR(station_stresses(rigid, 1000, end_forces(), 0, 0, 0, 355)[0].my, 60000, 1e-12);

  // fy / σvm above 999 is capped; a stress below 1e-9 gives 999.
  Vec12 small = end_forces() * 1e-6;
  const auto low = station_stresses(element(true, {}), 1000, small, 0, 0, 0, 355);
  EXPECT_EQ(low[0].safety_factor, 999);
  EXPECT_GT(low[0].sigma_vm, 0);
  const auto none = station_stresses(element(true, {}), 1000, Vec12::Zero(), 0, 0, 0, 355);
  EXPECT_EQ(none[2].sigma_vm, 0);
  EXPECT_EQ(none[2].safety_factor, 999);
}

TEST(ElementStrainEnergy, SpanTermsOnlyForLoadedOrdinaryElements) {
  ElementData d = element(false, {});
  EXPECT_EQ(element_strain_energy(10, {0, 0, 0}, d, true), 5);
  d.rigid = true;
  EXPECT_EQ(element_strain_energy(10, {1, 2, 3}, d, true), 5);
}

}  // namespace
}  // namespace corvane
