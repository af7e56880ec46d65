// Sensor readings read from a solved cantilever, and their guards against
// joints and results that do not match.

#include "core/solver/sensors.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/solver/mod.h"
#include "static_fixture.h"

namespace corvane {
namespace {

using namespace test;

// A 1000 mm cantilever in one element with −1000 N at its tip, and two
// unloaded arms hanging from the tip; the second case also switches the
// arm to joint `e` off.
struct Tee {
  Model m = round_model();
  u64 root = add_joint(m, {0, 0, 0});
  u64 tip = add_joint(m, {1000, 0, 0});
  u64 d = add_joint(m, {1000, 600, 0});
  u64 e = add_joint(m, {1000, 0, 600});
  u64 beam = add_beam(m, root, tip, 1);
  u64 arm_d = add_beam(m, tip, d, 2);
  u64 arm_e = add_beam(m, tip, e, 1);
  u64 loaded, loaded_without_e;
  Tee() {
    LoadCase lc;
    lc.name = "C1";
    lc.supports = {fixed(root)};
    lc.loads = {load::NodalForce{tip, {0, 0, -1000}}};
    loaded = put_case(m, lc);
    lc.deactivated = {arm_e};
    loaded_without_e = put_case(m, lc);
  }
};

// δ = PL³/3EI + PL/GAs; root stress √(50² + 3·2²) of the beam's far end.
const double kDelta = 1000.0 * 1e9 / (3 * kE * 1e6) + 1000.0 * 1000 / (kG * 500);
const double kRootVm = std::sqrt(50.0 * 50 + 3 * 2 * 2);

TEST(SensorReadings, JointsSharedSwitchedOffAndMissing) {
  Tee t;
  t.m.sensors = {{"Bout", t.tip}, {"Bras", t.e}, {"Effacé", 999}, {"Racine", t.root}};
  const Mesh mesh = mesh_of(t.m);
  const StaticResults res = solve_cases(t.m, mesh, {t.loaded, t.loaded_without_e}, {});

  const auto all = collect_sensor_readings(t.m, mesh, res.cases.at(t.loaded));
  ASSERT_EQ(all.size(), 4u);
  // Three elements meet at the tip; the largest stress is the beam's root
  // station, at the far end of one of them.
  const SensorReading& tip = all[0];
  EXPECT_EQ(tip.name, "Bout");
  EXPECT_EQ(tip.node, t.tip);
  EXPECT_NEAR(tip.displacement[2], -kDelta, 1e-12);
  EXPECT_NEAR(tip.displacement_norm, kDelta, 1e-12);
  EXPECT_NEAR(tip.max_von_mises, kRootVm, 1e-9);
  EXPECT_NEAR(tip.min_safety_factor, 355 / kRootVm, 1e-9);
  EXPECT_FALSE(tip.no_element);
  // The unloaded arm's end follows the tip's rotation but carries no stress.
  const SensorReading& arm = all[1];
  EXPECT_FALSE(arm.no_element);
  EXPECT_NEAR(arm.max_von_mises, 0, 1e-9);
  EXPECT_EQ(arm.min_safety_factor, 999);
  // A joint gone from the mesh: all zero, name kept.
  EXPECT_EQ(all[2], (SensorReading{"Effacé", 999, 0, {0, 0, 0}, 0, 0, true}));
  // The fixed root: no displacement, the beam's stress.
  EXPECT_EQ(all[3].displacement_norm, 0);
  EXPECT_NEAR(all[3].max_von_mises, kRootVm, 1e-9);

  // The arm to e switched off: e keeps displacement 0, no element, no stress.
  const auto off = collect_sensor_readings(t.m, mesh, res.cases.at(t.loaded_without_e));
  EXPECT_EQ(off[1], (SensorReading{"Bras", t.e, 0, {0, 0, 0}, 0, 0, true}));
  EXPECT_NEAR(off[0].max_von_mises, kRootVm, 1e-9);
}

TEST(SensorReadings, AResultOlderThanTheMeshIsReadWithinItsBounds) {
  Tee t;
  t.m.segments[t.arm_d].subdivisions = 1;  // no interior node: new joints index past the old nodes
  const Mesh old_mesh = mesh_of(t.m);
  const CaseResult old = solve_cases(t.m, old_mesh, {t.loaded}, {}).cases.at(t.loaded);

  // A joint and a segment from the tip added since: their indices lie
  // beyond the result's nodes and elements.
  const u64 n = add_joint(t.m, {1000, -900, 0});
  add_beam(t.m, t.tip, n, 3);
  const Mesh mesh = mesh_of(t.m);
  ASSERT_GE(mesh.node_index.at(n), old.displacements.size());
  ASSERT_EQ(mesh.node_index.at(t.tip), old_mesh.node_index.at(t.tip));

  std::vector<SensorReading> out{SensorReading{"déjà là"}};
  read_sensors({{"Neuf", n}, {"Bout", t.tip}}, mesh, old, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].name, "déjà là");
  EXPECT_EQ(out[1], (SensorReading{"Neuf", n, 0, {0, 0, 0}, 0, 0, true}));
  EXPECT_NEAR(out[2].displacement_norm, kDelta, 1e-12);
  EXPECT_NEAR(out[2].max_von_mises, kRootVm, 1e-9);
  EXPECT_FALSE(out[2].no_element);

  // An empty result (nothing solved on this mesh) reads nothing.
  out.clear();
  read_sensors({{"Bout", t.tip}}, mesh, CaseResult{}, out);
  EXPECT_EQ(out[0], (SensorReading{"Bout", t.tip, 0, {0, 0, 0}, 0, 0, true}));
}

TEST(SensorReadings, NoSensorsGiveAnEmptyList) {
  Tee t;
  const Mesh mesh = mesh_of(t.m);
  const CaseResult r = solve_cases(t.m, mesh, {t.loaded}, {}).cases.at(t.loaded);
  EXPECT_TRUE(collect_sensor_readings(t.m, mesh, r).empty());
}

}  // namespace
}  // namespace corvane
