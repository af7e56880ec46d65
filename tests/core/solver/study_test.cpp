// The configuration study on a braced cantilever, the mass of a model, and
// the combination count.

#include "core/solver/study.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/solver/linsys.h"
#include "static_fixture.h"

namespace corvane {
namespace {

using namespace test;

constexpr double kDelta = 1000.0 * 1e9 / (3 * kE * 1e6) + 1000.0 * 1000 / (kG * 500);  // cantilever tip, mm
const double kRootVm = std::sqrt(50.0 * 50 + 3 * 2 * 2);

// A 1000 mm cantilever (root fixed) with a brace from a fixed joint 1000 mm
// below the root up to the tip (1000·√2 mm), a sensor at the tip and the
// configuration "X" that removes the brace. A = 1000 mm², steel.
struct Braced {
  Model m = round_model();
  u64 root = add_joint(m, {0, 0, 0});
  u64 tip = add_joint(m, {1000, 0, 0});
  u64 base = add_joint(m, {0, 0, -1000});
  u64 beam = add_beam(m, root, tip, 1);
  u64 brace = add_beam(m, base, tip, 1);
  u64 c1;
  Braced() {
    m.sensors = {{"Bout", tip}};
    m.configurations = {{"X", {brace}}};
    LoadCase lc;
    lc.name = "C1";
    lc.supports = {fixed(root), fixed(base)};
    lc.loads = {load::NodalForce{tip, {0, 0, -1000}}};
    c1 = put_case(m, lc);
  }
};

TEST(ConfigurationStudy, BracedCantileverWithAndWithoutTheBrace) {
  EnvGuard env("CORVANE_THREADS", "1");
  Braced f;
  const Mesh mesh = mesh_of(f.m);
  ProgressLog log;
  const StudyResult s = run_configuration_study(f.m, mesh, {f.c1}, log.fn());

  // Mass: ρ·A·L = 7.85e-9 t/mm³ · 1000 mm² · (1000 + 1000·√2) mm, in kg.
  const double beam_kg = 7.85e-9 * 1000 * 1000 * 1000, brace_kg = beam_kg * std::sqrt(2.0);
  EXPECT_NEAR(s.base_mass, 18.9516, 5e-5);
  EXPECT_NEAR(s.base_mass, beam_kg + brace_kg, 1e-12);
  EXPECT_EQ(s.configuration_names, std::vector<std::string>{"X"});
  EXPECT_EQ(s.sensor_names, std::vector<std::string>{"Bout"});
  EXPECT_EQ(s.case_names, std::vector<std::string>{"C1"});
  ASSERT_EQ(s.rows.size(), 2u);

  const StudyRow& base = s.rows[0];
  EXPECT_EQ(base.label, "Base");
  EXPECT_EQ(base.mask, 0u);
  EXPECT_TRUE(base.deactivated.empty());
  EXPECT_EQ(base.delta_mass, 0);
  EXPECT_EQ(base.solved_count, 1u);
  EXPECT_GT(base.max_displacement, 0);
  EXPECT_LT(base.max_displacement, kDelta / 10);  // the brace carries the load

  // Without the brace: the plain cantilever.
  const StudyRow& x = s.rows[1];
  EXPECT_EQ(x.label, "X");
  EXPECT_EQ(x.mask, 1u);
  EXPECT_EQ(x.deactivated, std::set<u64>{f.brace});
  EXPECT_NEAR(x.mass, beam_kg, 1e-12);
  EXPECT_NEAR(x.delta_mass, -11.1016, 5e-5);
  EXPECT_EQ(x.solved_count, 1u);
  EXPECT_TRUE(x.unsolved_cases.empty());
  EXPECT_NEAR(x.max_displacement, kDelta, 1e-12);
  EXPECT_NEAR(x.max_von_mises, kRootVm, 1e-9);
  EXPECT_NEAR(x.min_safety_factor, 355 / kRootVm, 1e-9);
  EXPECT_EQ(x.max_von_mises_case, "C1");
  EXPECT_EQ(x.max_displacement_case, "C1");
  EXPECT_EQ(x.min_safety_factor_case, "C1");
  ASSERT_EQ(x.cases.size(), 1u);
  EXPECT_TRUE(x.cases[0].solved);
  EXPECT_EQ(x.cases[0].case_name, "C1");
  ASSERT_EQ(x.cases[0].readings.size(), 1u);
  EXPECT_NEAR(x.cases[0].readings[0].displacement_norm, kDelta, 1e-12);
  ASSERT_EQ(x.sensor_extremes.size(), 1u);
  const SensorExtreme& e = x.sensor_extremes[0];
  EXPECT_EQ(e.sensor_name, "Bout");
  EXPECT_NEAR(e.max_displacement, kDelta, 1e-12);
  EXPECT_NEAR(e.max_von_mises, kRootVm, 1e-9);
  EXPECT_EQ(e.max_displacement_case, "C1");
  EXPECT_EQ(e.max_von_mises_case, "C1");

  // One thread: one combination after the other, then "terminé".
  ASSERT_EQ(log.calls.size(), 3u);
  EXPECT_EQ(log.calls[0].fraction, 0.0f);
  EXPECT_EQ(log.calls[0].message, "combinaison 1/2");
  EXPECT_EQ(log.calls[1].fraction, 0.5f);
  EXPECT_EQ(log.calls[1].message, "combinaison 2/2");
  EXPECT_EQ(log.calls[2].fraction, 1.0f);
  EXPECT_EQ(log.calls[2].message, "terminé");
}

TEST(ConfigurationStudy, UnsolvedCasesInARow) {
  EnvGuard env("CORVANE_THREADS", "2");
  Braced f;
  // Held only at the brace's foot: a mechanism once the brace is gone.
  LoadCase foot;
  foot.name = "Pied";
  foot.supports = {fixed(f.base)};
  foot.loads = {load::NodalForce{f.tip, {0, 0, -1000}}};
  const u64 c2 = put_case(f.m, foot);
  // 1e6 N: the bare cantilever moves 1612 mm, beyond the model's diagonal
  // (1000·√2 mm), and counts as unsolved.
  LoadCase heavy = f.m.cases.at(f.c1);
  heavy.name = "Lourd";
  heavy.loads = {load::NodalForce{f.tip, {0, 0, -1e6}}};
  const u64 c3 = put_case(f.m, heavy);
  const Mesh mesh = mesh_of(f.m);
  const StudyResult s = run_configuration_study(f.m, mesh, {999, f.c1, c2, c3}, {});

  EXPECT_EQ(s.case_names, (std::vector<std::string>{"C1", "Pied", "Lourd"}));
  const StudyRow& base = s.rows[0];
  EXPECT_EQ(base.unsolved_cases, std::vector<std::string>{"cas 999"});
  EXPECT_EQ(base.solved_count, 3u);
  EXPECT_EQ(base.cases.size(), 4u);

  const StudyRow& x = s.rows[1];
  EXPECT_EQ(x.unsolved_cases, (std::vector<std::string>{"cas 999", "Pied", "Lourd"}));
  EXPECT_TRUE(x.non_finite_cases.empty());  // none of them failed on a number that is not finite
  EXPECT_EQ(x.solved_count, 1u);
  ASSERT_EQ(x.cases.size(), 4u);
  EXPECT_EQ(x.cases[0], (StudyCaseEntry{"cas 999"}));
  EXPECT_EQ(x.cases[2], (StudyCaseEntry{"Pied"}));
  EXPECT_EQ(x.cases[3], (StudyCaseEntry{"Lourd"}));
  EXPECT_NEAR(x.max_displacement, kDelta, 1e-12);
  EXPECT_EQ(x.max_displacement_case, "C1");
}

TEST(ConfigurationStudy, NothingSolvedAndEmptyConfigurations) {
  Braced f;
  f.m.configurations = {{"Vide", {}}, {"Tout", {f.beam, f.brace}}};
  LoadCase none;
  none.name = "Sans appui";
  const u64 c2 = put_case(f.m, none);
  const Mesh mesh = mesh_of(f.m);
  const StudyResult s = run_configuration_study(f.m, mesh, {f.c1, c2}, {});
  ASSERT_EQ(s.rows.size(), 4u);
  const char* labels[] = {"Base", "Vide", "Tout", "Vide + Tout"};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(s.rows[i].label, labels[i]);
    EXPECT_EQ(s.rows[i].mask, i);
  }
  // An empty configuration changes nothing but the label and the mask.
  StudyRow vide = s.rows[1];
  vide.label = "Base";
  vide.mask = 0;
  EXPECT_EQ(vide, s.rows[0]);

  // Everything removed: C1 has nothing to solve (0 free DOF, nothing moves).
  const StudyRow& all = s.rows[2];
  EXPECT_EQ(all.mass, 0);
  EXPECT_EQ(all.unsolved_cases, std::vector<std::string>{"Sans appui"});
  EXPECT_EQ(all.solved_count, 1u);
  EXPECT_EQ(all.max_von_mises, 0);
  EXPECT_EQ(all.max_von_mises_case, "");
  EXPECT_EQ(all.min_safety_factor, 999);
  EXPECT_EQ(all.sensor_extremes[0], (SensorExtreme{"Bout"}));

  // No case solved at all: extremes 0 and no case names.
  const StudyResult none_solved = run_configuration_study(f.m, mesh, {c2}, {});
  for (const StudyRow& r : none_solved.rows) {
    EXPECT_EQ(r.solved_count, 0u);
    EXPECT_EQ(r.min_safety_factor, 0);
    EXPECT_EQ(r.min_safety_factor_case, "");
    EXPECT_EQ(r.max_von_mises_case, "");
    EXPECT_EQ(r.max_displacement_case, "");
  }
}

TEST(ConfigurationStudy, ModelWithoutConfigurationsGivesOneBaseRow) {
  Braced f;
  f.m.configurations.clear();
  const Mesh mesh = mesh_of(f.m);
  const StudyResult s = run_configuration_study(f.m, mesh, {f.c1}, {});
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0].label, "Base");
  EXPECT_EQ(s.rows[0].delta_mass, 0);
  EXPECT_TRUE(s.configuration_names.empty());
}

TEST(ConfigurationStudy, ThirteenConfigurationsGive4096Rows) {
  EnvGuard env("CORVANE_THREADS", "4");
  Model m = round_model();
  const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {500, 0, 0});
  const u64 s = add_beam(m, a, b, 1);
  for (int i = 0; i < 13; ++i) m.configurations.push_back({"K" + std::to_string(i), {}});
  m.configurations[3].deactivated = {s};
  LoadCase lc;
  lc.name = "C";
  lc.supports = {fixed(a)};
  lc.loads = {load::NodalForce{b, {0, 0, -10}}};
  const u64 id = put_case(m, lc);
  const Mesh mesh = mesh_of(m);
  const StudyResult r = run_configuration_study(m, mesh, {id}, {});
  ASSERT_EQ(r.rows.size(), 4096u);
  ASSERT_EQ(r.configuration_names.size(), 12u);
  EXPECT_EQ(r.configuration_names.back(), "K11");
  for (u32 i = 0; i < 4096; ++i) {
    ASSERT_EQ(r.rows[i].mask, i);
    EXPECT_EQ(r.rows[i].deactivated.count(s), (i >> 3) & 1u) << i;
    EXPECT_EQ(r.rows[i].solved_count, 1u);
  }
  EXPECT_EQ(r.rows[5].label, "K0 + K2");
  EXPECT_EQ(r.rows[4095].label, "K0 + K1 + K2 + K3 + K4 + K5 + K6 + K7 + K8 + K9 + K10 + K11");
}

TEST(ConfigurationStudy, AFaultEndsTheStudyWithoutResult) {
  for (const char* threads : {"2", "1"}) {
    SCOPED_TRACE(threads);
    EnvGuard env("CORVANE_THREADS", threads);
    Braced f;
    f.m.configurations.push_back({"Y", {}});
    const Mesh mesh = mesh_of(f.m);
    const unsigned before = solver_parallelism();
    const ProgressFn inject = [](float, const std::string& message) {
      if (message == "combinaison 3/4") throw SolverFault("injected");
    };
    EXPECT_THROW(run_configuration_study(f.m, mesh, {f.c1}, inject), SolverFault);
    EXPECT_EQ(solver_parallelism(), before);
  }
}

TEST(ModelMass, CountsOrdinarySegmentsWithSectionAndMaterial) {
  Model m = round_model();
  const u64 a = add_joint(m, {0, 0, 0}), b = add_joint(m, {0, 3000, 4000});  // 5000 mm apart
  const u64 kept = add_beam(m, a, b);
  const u64 excluded = add_beam(m, a, b);
  m.segments[add_beam(m, a, b)].disabled = true;
  add_beam(m, a, b, 1, true);
  m.segments[add_beam(m, a, b)].section.reset();
  m.segments[add_beam(m, a, b)].material = 777;  // a material the model lacks
  const double kg = 1000 * 5000 * 7.85e-9 * 1000;  // A · L · ρ in kg
  EXPECT_NEAR(model_mass(m, {excluded}), kg, 1e-12);
  EXPECT_NEAR(model_mass(m, {}), 2 * kg, 1e-12);
  EXPECT_NEAR(model_mass(m, {kept, excluded}), 0, 1e-12);
  EXPECT_EQ(model_mass(Model{}, {}), 0);
}

}  // namespace
}  // namespace corvane
