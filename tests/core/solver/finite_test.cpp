// Numbers that are not finite never come out of an analysis as results: a
// case whose inputs lie beyond the value limits, or whose result overflows
// whatever its inputs, is a failed case with its text, in the static solve,
// the configuration study and the modal analysis.

#include "core/solver/finite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/solver/mod.h"
#include "core/solver/modal.h"
#include "core/solver/study.h"
#include "static_fixture.h"

namespace corvane {
namespace {

using namespace test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string non_finite_text(const std::string& name) {
  return "Cas « " + name + " » : résultat non fini — une charge ou une coordonnée est hors d'échelle.";
}

// A cantilever of `length` mm along X from x0, root fixed, in two groups of one
// case each: "Sain" (1000 N down at the tip) and "Suspect" (the same load,
// the root's rotation about X held by a support entry of its own, so that it
// is grouped apart), which a row then spoils.
struct TwoCases {
  Model m = round_model();
  u64 root, tip, beam, sound, suspect;
  explicit TwoCases(double length = 1000, double x0 = 0) {
    root = add_joint(m, {x0, 0, 0});
    tip = add_joint(m, {x0 + length, 0, 0});
    beam = add_beam(m, root, tip, 4);
    sound = put_case(m, tip_load_case("Sain", root, tip, 1000));
    LoadCase other = tip_load_case("Suspect", root, tip, 1000);
    other.supports.push_back(with_dofs(root, {{3, 0.0}}));
    suspect = put_case(m, other);
  }
  LoadCase& suspect_case() { return m.cases.at(suspect); }
  StaticResults solve() { return solve_cases(m, mesh_of(m), {sound, suspect}, nullptr); }
};

// Every case the row names fails with the text and is counted as such;
// every other one is solved, with finite numbers only.
void expect_outcome(const StaticResults& r, const Model& m, const std::vector<u64>& failing) {
  // Named in the order of their groups' messages: compared as sets.
  std::vector<std::string> labels, named = r.non_finite_cases;
  for (const u64 id : failing) labels.push_back(m.cases.at(id).name);
  std::sort(labels.begin(), labels.end());
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, labels);
  for (const auto& [id, c] : m.cases) {
    const bool fails = std::find(failing.begin(), failing.end(), id) != failing.end();
    const auto it = std::find(r.messages.begin(), r.messages.end(), non_finite_text(c.name));
    EXPECT_EQ(it != r.messages.end(), fails) << c.name;
    EXPECT_EQ(r.cases.contains(id), !fails) << c.name;
    if (!fails && r.cases.contains(id)) {
      EXPECT_TRUE(case_result_finite(r.cases.at(id))) << c.name;
    }
  }
}

TEST(NonFiniteCases, StaticSolveFailsTheCaseWithItsText) {
  EnvGuard threads("CORVANE_THREADS", "1");
  struct Row {
    const char* what;
    double length;
    std::function<void(TwoCases&)> spoil;
    bool both;  // the spoiled input is shared: both cases fail
  };
  auto tip_force = [](double fz) {
    return [fz](TwoCases& f) { f.suspect_case().loads = {load::NodalForce{f.tip, {0, 0, fz}}}; };
  };
  const Row rows[] = {
      // Loads beyond their limits (refused before the solve).
      {"a force of -1e308 N", 1000, tip_force(-1e308), false},
      {"a force that is not a number", 1000, tip_force(kNaN), false},
      {"a force just past 1e15 N", 1000, tip_force(-1.000001e15), false},
      {"a moment past 1e18 N·mm", 1000,
       [](TwoCases& f) { f.suspect_case().loads = {load::NodalMoment{f.tip, {2e18, 0, 0}}}; }, false},
      {"a distributed force past 1e15 N", 1000,
       [](TwoCases& f) { f.suspect_case().loads = {load::Distributed{f.beam, {0, 0, -2e15}}}; }, false},
      // 2e12 N over 1 mm: within the force limit, 2e12 N/mm past the line limit.
      {"a line load past 1e12 N/mm", 1,
       [](TwoCases& f) { f.suspect_case().loads = {load::Distributed{f.beam, {0, 0, -2e12}}}; }, false},
      // Geometry and properties beyond the range of the analysis.
      {"a joint at x = 1e300 mm", 1000, [](TwoCases& f) { f.m.nodes.at(f.tip).pos = {1e300, 0, 0}; }, true},
      {"a joint just past 1e9 mm", 1000, [](TwoCases& f) { f.m.nodes.at(f.tip).pos = {0, -1.000001e9, 0}; },
       true},
      {"a zero-length segment", 1000, [](TwoCases& f) { f.m.nodes.at(f.tip).pos = {0, 0, 0}; }, true},
      {"a section area of 1e306 mm², whose stiffness overflows", 1000,
       [](TwoCases& f) {
         SectionProperties p = round_props();
         p.a = 1e306;
         f.m.sections.at(1).shape = shape::Custom{p};
       },
       true},
      // Inputs within every limit whose result overflows: a support that
      // prescribes a displacement of 1e300 mm.
      {"a prescribed displacement of 1e300 mm", 1000,
       [](TwoCases& f) { f.suspect_case().supports.push_back(with_dofs(f.tip, {{0, 1e300}})); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TwoCases f(row.length);
    row.spoil(f);
    const StaticResults r = f.solve();
    expect_outcome(r, f.m, row.both ? std::vector<u64>{f.sound, f.suspect} : std::vector<u64>{f.suspect});
  }
}

// At the limits themselves the cases are solved, with finite results: the
// tip deflection P·L³ / (3·E·I) + P·L / (G·As) of the 1000 mm cantilever
// under 1e15 N, and under 1000 N with its tip at x = 1e9 mm.
TEST(NonFiniteCases, ValuesAtTheLimitsAreSolved) {
  EnvGuard threads("CORVANE_THREADS", "1");
  {
    TwoCases f;
    f.suspect_case().loads = {load::NodalForce{f.tip, {0, 0, -1e15}}};
    const StaticResults r = f.solve();
    expect_outcome(r, f.m, {});
    const double expected = 1e15 * 1e9 / (3 * kE * 1e6) + 1e15 * 1000 / (kG * 500);
    EXPECT_NEAR(r.cases.at(f.suspect).max_displacement, expected, expected * 1e-9);
  }
  {
    TwoCases f(1000, 1e9 - 1000);
    const StaticResults r = f.solve();
    expect_outcome(r, f.m, {});
    const double expected = 1000 * 1e9 / (3 * kE * 1e6) + 1000 * 1000 / (kG * 500);
    EXPECT_NEAR(r.cases.at(f.sound).max_displacement, expected, expected * 1e-6);
  }
}

// When no case solves, the last message is the failure, which the status line
// shows.
TEST(NonFiniteCases, TheOnlyCaseFailedEndsTheMessages) {
  TwoCases f;
  f.suspect_case().loads = {load::NodalForce{f.tip, {0, 0, -1e308}}};
  const StaticResults r = solve_cases(f.m, mesh_of(f.m), {f.suspect}, nullptr);
  EXPECT_TRUE(r.cases.empty());
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages.back(), non_finite_text("Suspect"));
  EXPECT_EQ(r.non_finite_cases, std::vector<std::string>{"Suspect"});
  EXPECT_EQ(r.unsolved_cases, (std::vector<UnsolvedCase>{{"Suspect", CaseFailure::NonFinite}}));
}

// Each number of a result is looked at: one that is not finite anywhere
// makes the whole result so.
TEST(NonFiniteCases, EveryNumberOfAResultIsChecked) {
  TwoCases f;
  const StaticResults solved = f.solve();
  ASSERT_TRUE(solved.cases.contains(f.sound));
  const CaseResult good = solved.cases.at(f.sound);
  ASSERT_TRUE(case_result_finite(good));
  ASSERT_FALSE(good.reactions.empty());
  ASSERT_TRUE(good.elements.front().has_value());

  const std::pair<const char*, std::function<void(CaseResult&)>> spoilers[] = {
      {"displacement", [](CaseResult& r) { r.displacements.back()[2] = kNaN; }},
      {"rotation", [](CaseResult& r) { r.displacements.back()[4] = kInf; }},
      {"reaction force", [](CaseResult& r) { r.reactions[0].force[1] = kNaN; }},
      {"reaction moment", [](CaseResult& r) { r.reactions[0].moment[2] = -kInf; }},
      {"end force", [](CaseResult& r) { r.elements[0]->end_forces[7] = kNaN; }},
      {"element energy", [](CaseResult& r) { r.elements[0]->strain_energy = kInf; }},
      {"station force", [](CaseResult& r) { r.elements[0]->stations[2].mz = kNaN; }},
      {"station stress", [](CaseResult& r) { r.elements[0]->stations[4].sigma_vm = kNaN; }},
      {"station safety factor", [](CaseResult& r) { r.elements[0]->stations[1].safety_factor = kNaN; }},
      {"residual", [](CaseResult& r) { r.residual[4] = kNaN; }},
      {"largest displacement", [](CaseResult& r) { r.max_displacement = kInf; }},
      {"largest stress", [](CaseResult& r) { r.max_von_mises = kNaN; }},
      {"strain energy", [](CaseResult& r) { r.strain_energy = kInf; }},
  };
  for (const auto& [what, spoil] : spoilers) {
    CaseResult r = good;
    spoil(r);
    EXPECT_FALSE(case_result_finite(r)) << what;
  }
}

// The study counts a case that fails so as unsolved, with zeros, in every
// combination, and names it as not finite (not a mechanism); nothing of it
// reaches the rows as a value.
TEST(NonFiniteCases, StudyCountsTheCaseUnsolved) {
  EnvGuard threads("CORVANE_THREADS", "1");
  TwoCases f;
  f.suspect_case().loads = {load::NodalForce{f.tip, {0, 0, -1e308}}};
  f.m.sensors = {{"Bout", f.tip}};
  f.m.configurations = {{"Rien", {}}};
  const StudyResult s = run_configuration_study(f.m, mesh_of(f.m), {f.sound, f.suspect}, nullptr);
  ASSERT_EQ(s.rows.size(), 2u);
  for (const StudyRow& row : s.rows) {
    EXPECT_EQ(row.unsolved_cases, std::vector<std::string>{"Suspect"});
    EXPECT_EQ(row.non_finite_cases, std::vector<std::string>{"Suspect"});
    EXPECT_EQ(row.solved_count, 1u);
    ASSERT_EQ(row.cases.size(), 2u);
    EXPECT_TRUE(row.cases[0].solved);
    EXPECT_FALSE(row.cases[1].solved);
    EXPECT_EQ(row.cases[1].max_von_mises, 0);
    EXPECT_EQ(row.cases[1].max_displacement, 0);
    EXPECT_TRUE(row.cases[1].readings.empty());
    for (const double v : {row.max_von_mises, row.max_displacement, row.min_safety_factor, row.mass}) {
      EXPECT_TRUE(std::isfinite(v));
    }
  }
}

// The modal analysis: a joint beyond the coordinate limit, or stiffness and
// mass that are not finite, give the modal failure naming the case, never
// frequencies.
TEST(NonFiniteCases, ModalAnalysisFailsWithItsText) {
  struct Row {
    const char* what;
    std::function<void(TwoCases&)> spoil;
  };
  const Row rows[] = {
      {"a joint at x = 1e300 mm", [](TwoCases& f) { f.m.nodes.at(f.tip).pos = {1e300, 0, 0}; }},
      {"a zero-length segment", [](TwoCases& f) { f.m.nodes.at(f.tip).pos = {0, 0, 0}; }},
      {"a section area of 1e306 mm², whose stiffness overflows",
       [](TwoCases& f) {
         SectionProperties p = round_props();
         p.a = 1e306;
         f.m.sections.at(1).shape = shape::Custom{p};
       }},
  };
  for (const bool iterative : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (iterative ? ", iterative" : ", dense"));
      TwoCases f;
      row.spoil(f);
      const Mesh mesh = mesh_of(f.m);
      const auto held = run_modal(f.m, mesh, &f.m.cases.at(f.sound), 4, iterative, nullptr);
      ASSERT_FALSE(held.ok());
      EXPECT_EQ(held.error(), SolverError(solver_error::NonFinite{"Sain", true}));
      EXPECT_EQ(solver_error_message(held.error()),
                "Analyse modale : résultat non fini (cas « Sain ») — une coordonnée, une section ou un matériau est "
                "hors d'échelle.");
      const auto free = run_modal(f.m, mesh, nullptr, 4, iterative, nullptr);
      ASSERT_FALSE(free.ok());
      EXPECT_EQ(free.error(), SolverError(solver_error::NonFinite{"libre-libre", true}));
    }
  }
  // The sound cantilever gives finite frequencies.
  TwoCases f;
  const auto sound = run_modal(f.m, mesh_of(f.m), &f.m.cases.at(f.sound), 4, false, nullptr);
  ASSERT_TRUE(sound.ok());
  for (const double hz : sound.value().frequencies) EXPECT_TRUE(std::isfinite(hz));
}

}  // namespace
}  // namespace corvane
