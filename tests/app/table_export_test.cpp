// The CSV tables and the study page exported from the result windows: the
// builders on hand-made and solved results, and the export commands with a
// scripted save dialog writing into a temporary folder.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "app/app.h"
#include "app/language.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/table_export.h"
#include "core/mesh.h"
#include "core/solver/mod.h"
#include "oracle.h"
#include "report/report_fixture.h"
#include "report/study_page.h"
#include "test_env.h"

namespace corvane {
namespace {

// Fields of a CSV text separated by ";", quotes as in the files: a quoted
// field may hold ";", line breaks and doubled quotes.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      record.push_back(std::exchange(field, {}));
    } else if (c == '\n') {
      record.push_back(std::exchange(field, {}));
      records.push_back(std::exchange(record, {}));
    } else {
      field += c;
    }
  }
  EXPECT_TRUE(field.empty() && record.empty()) << "text does not end with a line feed";
  return records;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

TEST(CsvQuote, AlwaysQuotesAndDoublesQuotes) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"C\"2", "\"C\"\"2\""}, {"", "\"\""}, {"a;b", "\"a;b\""}, {"\"\"", "\"\"\"\"\"\""}, {"Vent +X", "\"Vent +X\""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(csv_quote(in), out) << in;
}

// ---------------------------------------------------------------- sensor readings

SensorReading reading(std::string name, u64 node, double norm, Vec3 d, double vm, double sf, bool none = false) {
  return SensorReading{std::move(name), node, norm, d, vm, sf, none};
}

TEST(SensorReadingsCsv, HeaderLinesQuotesAndSkippedReadings) {
  Model m;
  m.cases[4] = LoadCase{"Vent \"fort\""};
  m.cases[9] = LoadCase{"C1"};
  const std::vector<CaseReadings> cases{
      {4, {reading("C\"2", 11, 1.5, {0.3, -1.2, 0.9}, 100.25, 3.5), reading("B", 12, 0, {}, 0, 0, true)}},
      {9, {reading("C\"2", 11, 0.0000004, {0, 0, -0.0000004}, 0.0004, 999), reading("B", 12, 2, {2, 0, 0}, 1, 2)}},
      {17, {reading("C\"2", 11, 1, {1, 0, 0}, 1, 1)}},  // a case deleted after the solve
  };
  const std::vector<std::string> expected{
      "Capteur;Noeud;Cas;|u| [mm];ux;uy;uz;sigma_vm [MPa];SF",
      "\"C\"\"2\";11;\"Vent \"\"fort\"\"\";1.500000;0.300000;-1.200000;0.900000;100.250;3.500",
      "\"C\"\"2\";11;\"C1\";0.000000;0.000000;0.000000;-0.000000;0.000;999.000",
      "\"B\";12;\"C1\";2.000000;2.000000;0.000000;0.000000;1.000;2.000",
      "\"C\"\"2\";11;\"\";1.000000;1.000000;0.000000;0.000000;1.000;1.000",
  };
  const std::string csv = build_sensor_readings_csv(m, cases);
  EXPECT_EQ(lines_of(csv), expected);
  EXPECT_EQ(csv.back(), '\n');
  EXPECT_EQ(csv.find('\r'), std::string::npos);
}

// The report tests' cantilever (1000 mm along x, round section A 1000,
// I 1e6, As 500, W 2e4; steel E 210000, ν 0.3, fy 355; four elements, fixed
// at the root, case "C1" pulling the tip down with 1000 N), with a second
// case "C2" of 2000 N and sensors at the root and the tip.
struct SensorCantilever : test::Cantilever {
  u64 c1 = 0, c2 = 0;
  SensorCantilever() {
    c1 = case_id;
    c2 = m.next_id++;
    m.cases[c2] = test::tip_load_case("C2", root, tip, 2000);
    m.sensors = {Sensor{"Racine", root}, Sensor{"Bout", tip}};
    m.revision = 5;
  }
};

// Tip deflection δ = PL³/3EI + PL/(G·As) and root stress σvm = √((PL/W)² + 3(2P/A)²).
double tip_deflection(double p) { return p * 1e9 / (3 * 210000 * 1e6) + p * 1000 / (210000 / 2.6 * 500); }
double root_von_mises(double p) { return std::sqrt(std::pow(p * 1000 / 2e4, 2) + 3 * std::pow(2 * p / 1000, 2)); }

TEST(SensorReadingsCsv, TwoSensorsOnTwoSolvedCases) {
  SensorCantilever f;
  const Mesh mesh = build_mesh(f.m).value();
  const StaticResults results = solve_cases(f.m, mesh, {f.c1, f.c2}, {});
  ASSERT_EQ(results.cases.size(), 2u);
  const auto rows = parse_csv(build_sensor_readings_csv(f.m, readings_by_case(f.m, mesh, results)));
  ASSERT_EQ(rows.size(), 5u);  // the header and four lines
  const std::vector<std::pair<std::string, double>> order{{"C1", 1000}, {"C1", 1000}, {"C2", 2000}, {"C2", 2000}};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    ASSERT_EQ(row.size(), 9u);
    const bool at_root = i % 2 == 1;
    const double p = order[i - 1].second;
    EXPECT_EQ(row[0], at_root ? "Racine" : "Bout");
    EXPECT_EQ(row[1], std::to_string(at_root ? f.root : f.tip));
    EXPECT_EQ(row[2], order[i - 1].first);
    const double delta = at_root ? 0 : tip_deflection(p);
    EXPECT_NEAR(std::stod(row[3]), delta, 1e-6);
    EXPECT_NEAR(std::stod(row[6]), -delta, 1e-6);
    if (at_root) {
      EXPECT_NEAR(std::stod(row[7]), root_von_mises(p), 1e-3);
      EXPECT_NEAR(std::stod(row[8]), 355 / root_von_mises(p), 1e-3);
    }
  }
}

TEST(SensorReadings, MeshOfAnotherRevisionReadsNothing) {
  SensorCantilever f;
  Mesh mesh = build_mesh(f.m).value();
  const StaticResults results = solve_cases(f.m, mesh, {f.c1}, {});
  ASSERT_FALSE(readings_by_case(f.m, mesh, results).at(0).readings.at(1).no_element);

  mesh.revision += 1;  // rebuilt after the solve: its numbering need not be the result's
  const auto cases = readings_by_case(f.m, mesh, results);
  ASSERT_EQ(cases.size(), 1u);
  ASSERT_EQ(cases[0].readings.size(), 2u);
  for (const SensorReading& r : cases[0].readings) {
    EXPECT_TRUE(r.no_element);
    EXPECT_EQ(r.displacement_norm, 0.0);
  }
  EXPECT_EQ(cases[0].readings[1].name, "Bout");
  EXPECT_EQ(cases[0].readings[1].node, f.tip);
  EXPECT_EQ(lines_of(build_sensor_readings_csv(f.m, cases)).size(), 1u);  // the header only
}

TEST(SensorReadings, WindowInputs) {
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

StudyCaseEntry solved_entry(std::string name, std::vector<SensorReading> readings) {
  StudyCaseEntry e;
  e.case_name = std::move(name);
  e.solved = true;
  e.max_von_mises = 120.5;
  e.max_displacement = 1.25;
  e.min_safety_factor = 2.9461;
  e.readings = std::move(readings);
  return e;
}

StudyResult two_sensor_study() {
  StudyResult s;
  s.sensor_names = {"A", "B"};
  s.case_names = {"C1", "C2"};
  s.base_mass = 12.5;
  StudyRow base;
  base.label = "Base";
  base.mass = 12.5;
  base.delta_mass = 0;
  StudyCaseEntry unsolved;
  unsolved.case_name = "C2";
  base.cases = {solved_entry("C1", {reading("A", 1, 1.25, {}, 100.5, 3.5323), reading("B", 2, 0, {}, 0, 0, true)}),
                unsolved};
  base.unsolved_cases = {"C2"};
  StudyRow x;
  x.label = "X + \"Y\"";
  x.mass = 10.25;
  x.delta_mass = -2.25;
  x.cases = {solved_entry("C1", {reading("A", 1, 2, {}, 1, 2), reading("B", 2, 0.5, {}, 3, 4)})};
  s.rows = {base, x};
  return s;
}

TEST(StudyCsv, HeaderSolvedAndUnsolvedEntries) {
  const std::vector<std::string> expected{
      "Configuration;Masse [kg];Delta masse [kg];Cas;Resolu;sigma_vm max [MPa];|u| max [mm];SF min;"
      "A |u| [mm];A sigma_vm [MPa];A SF;B |u| [mm];B sigma_vm [MPa];B SF",
      "\"Base\";12.500;+0.000;\"C1\";oui;120.500;1.250000;2.946;1.250000;100.500;3.532;;;",
      "\"Base\";12.500;+0.000;\"C2\";non;;;;;;;;;",  // nine ";" after "non"
      "\"X + \"\"Y\"\"\";10.250;-2.250;\"C1\";oui;120.500;1.250000;2.946;2.000000;1.000;2.000;0.500000;3.000;4.000",
  };
  const std::string csv = build_study_csv(two_sensor_study());
  EXPECT_EQ(lines_of(csv), expected);
  EXPECT_EQ(csv.back(), '\n');
  for (const auto& row : parse_csv(csv)) EXPECT_EQ(row.size(), 14u);
}

TEST(StudyCsv, NoSensorGivesEightColumns) {
  StudyResult s = two_sensor_study();
  s.sensor_names.clear();
  for (StudyRow& row : s.rows) {
    for (StudyCaseEntry& e : row.cases) e.readings.clear();
  }
  const auto rows = parse_csv(build_study_csv(s));
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 8u);
}

TEST(StudyCsv, SensorNamesThatWouldShiftColumnsAreQuoted) {
  StudyResult s;
  s.sensor_names = {"a;b", "q\"r", "l\nm", "cr\rx", "plain é"};
  const std::string csv = build_study_csv(s);
  const std::string header = csv.substr(0, csv.rfind('\n'));
  EXPECT_NE(header.find(";\"a;b |u| [mm]\";\"a;b sigma_vm [MPa]\";\"a;b SF\""), std::string::npos) << header;
  EXPECT_NE(header.find(";\"q\"\"r SF\""), std::string::npos);
  EXPECT_NE(header.find(";plain é |u| [mm];plain é sigma_vm [MPa];plain é SF"), std::string::npos);
  const auto rows = parse_csv(csv);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 8u + 15u);
  EXPECT_EQ(rows[0][8], "a;b |u| [mm]");
  EXPECT_EQ(rows[0][13], "q\"r SF");
  EXPECT_EQ(rows[0][16], "l\nm SF");
  EXPECT_EQ(rows[0][19], "cr\rx SF");
  EXPECT_EQ(rows[0][22], "plain é SF");
}

TEST(StudyPageName, StemWithoutTheStudySuffix) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/srv/banc_etude.html", "banc"},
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

TEST(StudyPageName, ProposedFileName) {
  EXPECT_EQ(proposed_study_page_name(std::nullopt), "etude.html");
  EXPECT_EQ(proposed_study_page_name(std::filesystem::path("/x/pont.v2.corvane")), "pont.v2_etude.html");
  EXPECT_EQ(proposed_study_page_name(std::filesystem::path("/x/\xff.corvane")), "etude.html");
}

// ---------------------------------------------------------------- export commands

class TableExport : public ::testing::Test {
 protected:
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
  void TearDown() override {
    platform::set_file_dialogs(nullptr);
    set_ui_language(0);
  }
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

TEST_F(TableExport, SensorReadingsRefusedForResultsOlderThanTheModel) {
  export_sensor_readings_csv(app, results, false);
  EXPECT_TRUE(dialogs->requests.empty());
  EXPECT_EQ(app.error_text, "Les résultats ne correspondent plus au modèle — recalculer.");
  EXPECT_EQ(app.status, "avant");
  set_ui_language(1);
  export_sensor_readings_csv(app, results, false);
  EXPECT_EQ(app.error_text, "Results no longer match the model — re-solve.");
}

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

TEST_F(TableExport, WriteFailuresShowOnlyTheSystemsText) {
  struct Case {
    const char* what;
    std::filesystem::path target;
    test::FileFailure error;
  };
  std::filesystem::create_directory(dir.path() / "dossier");
  const auto locked = dir.path() / "verrou.csv";
  { std::ofstream(locked) << "ancien"; }
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  const Case cases[] = {
      {"a directory", dir.path() / "dossier", test::FileFailure::Folder},
      {"a missing folder", dir.path() / "absent" / "r.csv", test::FileFailure::MissingFolder},
      {"a read-only file", locked, test::FileFailure::ReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app.error_text.reset();
    dialogs->answers.push_back(c.target);
    export_study_csv(app, two_sensor_study());
    EXPECT_EQ(app.error_text, test::failure_text(c.error));
    EXPECT_EQ(app.status, "avant");
    int opened = 0;
    app.error_text.reset();
    dialogs->answers.push_back(c.target);
    export_study_page(app, two_sensor_study(), "t", [&](const std::filesystem::path&) -> Status {
      ++opened;
      return {};
    });
    EXPECT_EQ(app.error_text, test::failure_text(c.error));
    EXPECT_EQ(opened, 0);
  }
  EXPECT_EQ(file_text(locked), "ancien");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "dossier"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "dossier"));
}

}  // namespace
}  // namespace corvane
