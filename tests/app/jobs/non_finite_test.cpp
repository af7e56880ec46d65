// A project file holding values beyond the value limits opens like any
// other, and its solve is refused with the text that names the case: nothing
// of it reaches the results, the case cards, the report or the exports.

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/project.h"
#include "app/job_fixture.h"
#include "app/jobs/intake.h"
#include "app/jobs/jobs.h"
#include "app/state.h"
#include "core/mesh.h"
#include "core/project/project.h"
#include "core/solver/mod.h"
#include "core/solver/study.h"
#include "io/vtk_export.h"
#include "report/csv_tables.h"
#include "report/lib.h"
#include "report/study_page.h"

namespace corvane {
namespace {

using test::JobCantilever;
using test::ScopedEnv;
using test::ScopedLanguage;

TEST(NonFiniteProject, OpensAndItsSolveIsRefused) {
  struct Row {
    const char* what;
    std::function<void(JobCantilever&)> spoil;
  };
  const Row rows[] = {
      {"a tip force of -1e308 N",
       [](JobCantilever& f) { f.model.cases.at(f.load_case).loads = {load::NodalForce{f.tip, {0, 0, -1e308}}}; }},
      {"a moment of 1e300 N·mm",
       [](JobCantilever& f) { f.model.cases.at(f.load_case).loads = {load::NodalMoment{f.tip, {1e300, 0, 0}}}; }},
      {"a joint at x = 1e300 mm", [](JobCantilever& f) { f.model.nodes.at(f.tip).pos = {1e300, 0, 0}; }},
  };
  for (const std::uint8_t language : {0, 1}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (language == 1 ? ", English" : ""));
      ScopedLanguage lang(language);
      JobCantilever f;
      row.spoil(f);
      const auto text = serialize_model(f.model);
      ASSERT_TRUE(text.ok());

      CorvaneApp app;
      ui::Context ctx;
      replace_project(app, "/tmp/hors_echelle.corvane", text.value());
      ASSERT_FALSE(app.error_text) << *app.error_text;
      EXPECT_EQ(app.model.nodes, f.model.nodes);  // opened as it stands
      EXPECT_EQ(app.model.cases, f.model.cases);

      start_solve(app, checked_case_ids(app.model));
      ASSERT_TRUE(test::drain_jobs(app, ctx));
      EXPECT_EQ(app.status, language == 1 ? "Solve failed: Case \"Poids\": non-finite result — a load or a "
                                            "coordinate is out of range."
                                          : "Calcul échoué : Cas « Poids » : résultat non fini — une charge ou une "
                                            "coordonnée est hors d'échelle.");
      ASSERT_TRUE(app.static_results);
      EXPECT_TRUE(app.static_results->value.cases.empty());
      EXPECT_FALSE(app.view.results_mode);
    }
  }
}

// What reads the results writes numbers only: with one case sound and one
// whose force is -1e308 N, the report, the VTK file, the sensor readings
// and the study, as tables and as a page, hold no "nan" or "inf" anywhere.
TEST(NonFiniteProject, NothingNonFiniteReachesTheWriters) {
  ScopedEnv one_thread("CORVANE_THREADS", "1");
  JobCantilever f;
  LoadCase spoiled = f.model.cases.at(f.load_case);
  spoiled.name = "Hors échelle";
  spoiled.loads = {load::NodalForce{f.tip, {0, 0, -1e308}}};
  const u64 spoiled_id = *add_case(f.model, spoiled);
  f.model.sensors = {{"Bout", f.tip}};
  f.model.configurations = {{"Rien", {}}};
  const Mesh mesh = build_mesh(f.model).value();
  const StaticResults results = solve_cases(f.model, mesh, {f.load_case, spoiled_id}, nullptr);
  ASSERT_EQ(results.cases.size(), 1u);
  ASSERT_EQ(results.non_finite_cases, std::vector<std::string>{"Hors échelle"});

  const auto report = build_report(f.model, results, "banc", false, {});
  ASSERT_TRUE(report.ok());
  const StudyResult study = run_configuration_study(f.model, mesh, {f.load_case, spoiled_id}, nullptr);
  const std::pair<const char*, std::string> texts[] = {
      {"report", report.value()},
      {"VTK", write_vtu(f.model, mesh, results.cases.begin()->second, "Poids")},
      {"sensor readings", build_sensor_readings_csv(f.model, readings_by_case(f.model, mesh, results))},
      {"study table", build_study_csv(study)},
      {"study page", build_study_page(study, "banc", "2026-08-10T00:00:00", false)},
  };
  for (const auto& [what, text] : texts) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("nan"), std::string::npos) << what;
    EXPECT_EQ(lower.find("inf"), std::string::npos) << what;
    EXPECT_FALSE(text.empty()) << what;
  }
}

}  // namespace
}  // namespace corvane
