// The CSV tables and the study page exported from the result windows: the
// sensor-readings window's inputs, the page's names, and the export commands
// with a scripted save dialog writing into a temporary folder.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include <sys/stat.h>

#include "app/commands/table_export.h"
#include "app/oracle.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/test_env.h"
#include "core/mesh.h"
#include "core/solver/mod.h"
#include "report/csv_fixture.h"
#include "report/report_fixture.h"
#include "report/study_page.h"

namespace corvane {
namespace {

using test::SensorCantilever;
using test::tip_deflection;
using test::two_sensor_study;

// ---------------------------------------------------------------- sensor readings

TEST(SensorReadings, WindowInputs) {
  // Results are solved on the fixture's model, then the view is built from a later copy with case
  // c2 erased and sensor 0 renamed, so it reports itself stale, names the erased case by its id as
  // text, and takes sensor names from the later model while the numbers still come from the
  // earlier results.
  SensorCantilever f;
  const Mesh mesh = build_mesh(f.m).value();
  const StaticResults results = solve_cases(f.m, mesh, {f.c1, f.c2}, {});
  Model later = f.m;
  later.cases.erase(f.c2);
  later.sensors[0].name = "R";
  const SensorReadingsView view = sensor_readings_view(later, mesh, results, true);
  EXPECT_TRUE(view.stale);
  EXPECT_EQ(view.case_names, (std::vector<std::string>{"C1", std::to_string(f.c2)}));
  ASSERT_EQ(view.readings.size(), 2u);
  ASSERT_EQ(view.readings[1].size(), 2u);
  EXPECT_EQ(view.readings[1][0].name, "R");
  EXPECT_NEAR(view.readings[1][1].displacement_norm, tip_deflection(2000), 1e-9);
  const std::vector<SensorReadingsView::Row> rows{{"R", std::to_string(f.root)}, {"Bout", std::to_string(f.tip)}};
  EXPECT_EQ(view.sensors, rows);
}

// ---------------------------------------------------------------- study

TEST(StudyPageName, StemWithoutTheStudySuffix) {
  // Every trailing "_etude" goes, so "pont_etude_etude" gives "pont"; inner dots stay. A path with
  // no usable stem ("..", "/", or a stem that is not readable text) falls back to "Corvane".
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/tmp/banc_etude.html", "banc"},
      {"pont_etude_etude.html", "pont"},
      {"/a/b/essai.v2.html", "essai.v2"},
      {"/a/.cache", ".cache"},
      {"/a/b/..", "Corvane"},
      {"/", "Corvane"},
      {"/a/\xff\xfe.html", "Corvane"},
      {"sans_extension", "sans_extension"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(study_page_name(path), name) << path;
}

// The project's stem gets "_etude.html" appended. Without a project path, or with a stem that is
// not readable text, the plain default is proposed.
TEST(StudyPageName, ProposedFileName) {
  EXPECT_EQ(proposed_study_page_name(std::nullopt), "etude.html");
  EXPECT_EQ(proposed_study_page_name(std::filesystem::path("/x/pont.v2.corvane")), "pont.v2_etude.html");
  EXPECT_EQ(proposed_study_page_name(std::filesystem::path("/x/\xff.corvane")), "etude.html");
}

// ---------------------------------------------------------------- export commands

class TableExport : public ::testing::Test {
 protected:
  // The scripted dialogs replace the platform's for the whole test. The mesh is made current after
  // the epoch is raised, and the exports read app.mesh->value. "avant" marks the status so that a
  // refused or failed export can be seen to leave it untouched.
  void SetUp() override {
    set_ui_language(0);
    dialogs = std::make_shared<platform::ScriptedDialogs>();
    platform::set_file_dialogs(dialogs);
    app.model = f.m;
    raise_model_epoch(app);
    ASSERT_TRUE(make_mesh_current(app));
    results = solve_cases(f.m, app.mesh->value, {f.c1, f.c2}, {});
    app.status = "avant";
  }
  // Removes the scripted dialogs so that no later test answers from this script, and restores
  // French.
  void TearDown() override {
    platform::set_file_dialogs(nullptr);
    set_ui_language(0);
  }
  // On a read failure this records a test failure and returns an empty string, so the comparison
  // that follows fails instead of dereferencing a failed result.
  std::string file_text(const std::filesystem::path& p) {
    const auto text = platform::read_file(p);
    EXPECT_TRUE(text.ok());
    return text.ok() ? *text : std::string();
  }

  SensorCantilever f;
  CorvaneApp app;
  StaticResults results;
  test::TempDir dir;
  std::shared_ptr<platform::ScriptedDialogs> dialogs;
};

// Exactly one save request is made: French default name, a single CSV filter, no start folder. The
// file must match what build_sensor_readings_csv makes from the same readings.
TEST_F(TableExport, SensorReadingsWrittenAndAnnounced) {
  const auto path = dir.path() / "r.csv";
  dialogs->answers.push_back(path);
  export_sensor_readings_csv(app, results, true);
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_TRUE(dialogs->requests[0].save);
  EXPECT_EQ(dialogs->requests[0].default_name, "capteurs.csv");
  EXPECT_EQ(dialogs->requests[0].filters, (std::vector<platform::FileFilter>{platform::FileFilter("CSV", {"csv"})}));
  EXPECT_FALSE(dialogs->requests[0].start_folder);
  EXPECT_EQ(file_text(path), build_sensor_readings_csv(app.model, readings_by_case(app.model, app.mesh->value, results)));
  EXPECT_EQ(app.status, "Relevés exportés : " + path.string());
  EXPECT_FALSE(app.error_text);
}

// With false, the results no longer match the model: the export stops before any dialog and sets
// the message in the interface language, leaving the status as it was.
TEST_F(TableExport, SensorReadingsRefusedForResultsOlderThanTheModel) {
  export_sensor_readings_csv(app, results, false);
  EXPECT_TRUE(dialogs->requests.empty());
  EXPECT_EQ(app.error_text, "Les résultats ne correspondent plus au modèle — recalculer.");
  EXPECT_EQ(app.status, "avant");
  set_ui_language(1);
  export_sensor_readings_csv(app, results, false);
  EXPECT_EQ(app.error_text, "Results no longer match the model — re-solve.");
}

// A cancelled dialog writes nothing. Once the mesh is gone, the export returns before asking at
// all, so the request count stays at one and the folder stays empty.
TEST_F(TableExport, SensorReadingsWithoutMeshOrDialogLeaveNoTrace) {
  dialogs->answers.push_back(std::nullopt);  // cancelled
  export_sensor_readings_csv(app, results, true);
  EXPECT_EQ(dialogs->requests.size(), 1u);
  app.mesh.reset();
  export_sensor_readings_csv(app, results, true);
  EXPECT_EQ(dialogs->requests.size(), 1u);
  EXPECT_EQ(app.status, "avant");
  EXPECT_FALSE(app.error_text);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The status follows the interface language, but the file is compared with build_study_csv, whose
// headers do not change.
TEST_F(TableExport, StudyCsvInEnglish) {
  set_ui_language(1);
  const auto path = dir.path() / "s.csv";
  dialogs->answers.push_back(path);
  const StudyResult study = two_sensor_study();
  export_study_csv(app, study);
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_EQ(dialogs->requests[0].default_name, "etude_configurations.csv");
  EXPECT_EQ(file_text(path), build_study_csv(study));  // the headers stay French
  EXPECT_EQ(app.status, "Study exported: " + path.string());
}

// The proposed name comes from the project ("pont"). The page's own name comes from the path the
// user picked ("banc_etude.html" gives "banc"). The opener's failure leaves no error text.
TEST_F(TableExport, StudyPageNamedAfterTheFileAndOpened) {
  app.project_path = std::filesystem::path("/projets/pont.corvane");
  const auto path = dir.path() / "banc_etude.html";
  dialogs->answers.push_back(path);
  std::vector<std::filesystem::path> opened;
  const StudyResult study = two_sensor_study();
  export_study_page(app, study, "2026-08-10T00:00:00", [&](const std::filesystem::path& p) -> Status {
    opened.push_back(p);
    return fail("no default program");  // ignored
  });
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_EQ(dialogs->requests[0].default_name, "pont_etude.html");
  EXPECT_EQ(dialogs->requests[0].filters, (std::vector<platform::FileFilter>{platform::FileFilter("HTML", {"html"})}));
  EXPECT_EQ(file_text(path), build_study_page(study, "banc", "2026-08-10T00:00:00", false));
  EXPECT_EQ(app.status, "Étude exportée en HTML : " + path.string());
  EXPECT_FALSE(app.error_text);
  EXPECT_EQ(opened, std::vector<std::filesystem::path>{path});
}

// Without a stamp the export uses the current time, so only the page's language attribute and the
// single call to the opener are checked.
TEST_F(TableExport, StudyPageStampedWithTheCurrentTimeInEnglish) {
  set_ui_language(1);
  dialogs->answers.push_back(dir.path() / "x.html");
  int opened = 0;
  export_study_page(app, two_sensor_study(), std::nullopt, [&](const std::filesystem::path&) -> Status {
    ++opened;
    return {};
  });
  const std::string page = file_text(dir.path() / "x.html");
  EXPECT_NE(page.find("lang=\"en\""), std::string::npos);
  EXPECT_EQ(app.status, "Study exported as HTML: " + (dir.path() / "x.html").string());
  EXPECT_EQ(opened, 1);
}

// Each target fails differently, and the error text must be exactly the system's text for that
// errno, with no prefix. The status stays "avant", and the page is never opened after a failed
// write.
TEST_F(TableExport, WriteFailuresShowOnlyTheSystemsText) {
  struct Case {
    const char* what;
    std::filesystem::path target;
    int error;
  };
  // A directory as the target gives EISDIR, and a missing parent folder gives ENOENT.
  std::filesystem::create_directory(dir.path() / "dossier");
  const auto locked = dir.path() / "verrou.csv";
  { std::ofstream(locked) << "ancien"; }
  ::chmod(locked.c_str(), 0444);
  const Case cases[] = {
      {"a directory", dir.path() / "dossier", EISDIR},
      {"a missing folder", dir.path() / "absent" / "r.csv", ENOENT},
      {"a read-only file", locked, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.error_text.reset();
    dialogs->answers.push_back(c.target);
    export_study_csv(app, two_sensor_study());
    EXPECT_EQ(app.error_text, std::string(std::strerror(c.error)));
    EXPECT_EQ(app.status, "avant");
    int opened = 0;
    app.error_text.reset();
    dialogs->answers.push_back(c.target);
    export_study_page(app, two_sensor_study(), "t", [&](const std::filesystem::path&) -> Status {
      ++opened;
      return {};
    });
    EXPECT_EQ(app.error_text, std::string(std::strerror(c.error)));
    EXPECT_EQ(opened, 0);
  }
  // Both exports failed without touching either target: the old content is still there and the
  // directory is still empty.
  EXPECT_EQ(file_text(locked), "ancien");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "dossier"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "dossier"));
}

}  // namespace
}  // namespace corvane
