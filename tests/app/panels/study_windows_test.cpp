// The study's result windows: the summary table, the sensor readings and the
// trade-off plots, as cell matrices and view models from hand-built study
// results, then through headless frames.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_frames.h"
#include "app/commands/editing.h"
#include "app/commands/project.h"
#include "app/commands/unsaved_changes.h"
#include "app/frame_fixture.h"
#include "app/harness.h"
#include "app/job_fixture.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/study.h"
#include "app/panels/study_plot.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/state.h"
#include "app/test_env.h"
#include "core/mesh.h"
#include "core/project/project.h"
#include "core/solver/mod.h"
#include "report/study_page.h"

namespace corvane {
namespace {

using test::Harness;
using test::ScopedLanguage;

// ------------------------------------------------------------ hand-built results

SensorReading reading(double u, double vm, double sf, bool no_element = false) {
  SensorReading r;
  r.displacement_norm = u;
  r.max_von_mises = vm;
  r.min_safety_factor = sf;
  r.no_element = no_element;
  return r;
}

// The default values check each column's format: 120.54 MPa prints with one decimal as "120.5",
// 1.2345 mm with three as "1.234", and 2.944 with two as "2.94".
StudyCaseEntry solved(std::string name, std::vector<SensorReading> readings, double vm = 120.54, double u = 1.2345,
                      double sf = 2.944) {
  StudyCaseEntry e;
  e.case_name = std::move(name);
  e.solved = true;
  e.max_von_mises = vm;
  e.max_displacement = u;
  e.min_safety_factor = sf;
  e.readings = std::move(readings);
  return e;
}

// Only the name is set; the entry keeps its default unsolved state, so row() files it under
// unsolved_cases.
StudyCaseEntry unsolved(std::string name) {
  StudyCaseEntry e;
  e.case_name = std::move(name);
  return e;
}

// Derives solved_count and unsolved_cases from the entries themselves, so every fixture row is
// consistent with its cases.
StudyRow row(std::string label, double mass, double delta, u32 mask, std::vector<StudyCaseEntry> cases) {
  StudyRow r;
  r.label = std::move(label);
  r.mass = mass;
  r.delta_mass = delta;
  r.mask = mask;
  // The counting loop reads the cases before they are moved into the row at the end.
  for (const StudyCaseEntry& e : cases) {
    if (e.solved) {
      ++r.solved_count;
    } else {
      r.unsolved_cases.push_back(e.case_name);
    }
  }
  r.cases = std::move(cases);
  return r;
}

// Two sensors A and B, two cases, eight combinations of 12.5 kg and less.
StudyResult two_sensor_study() {
  StudyResult s;
  s.sensor_names = {"A", "B"};
  s.case_names = {"C1", "C2"};
  s.base_mass = 12.5;
  // Sensor A reads u in both cases. Sensor B has an SF of 0.99 in C1, giving a red cell, and has
  // no active element in C2, giving dashes.
  auto both = [](double u) {
    return std::vector<StudyCaseEntry>{solved("C1", {reading(u, 100, 3), reading(1, 50, 0.99)}),
                                       solved("C2", {reading(u, 80, 1), reading(2, 60, 2, true)})};
  };
  // The base row has mask 0 and zero mass change.
  s.rows.push_back(row("Base", 12.5, 0, 0, both(1)));
  // Row X is 2.25 kg lighter, solved in C1 only, so it carries the unsolved marker and the (1/2)
  // count.
  s.rows.push_back(row("X", 10.25, -2.25, 1, {solved("C1", {reading(1, 1, 1), reading(1, 1, 1)}), unsolved("C2")}));
  // Masks 2 to 7 complete the eight rows, all at the base mass.
  for (u32 m = 2; m < 8; ++m) s.rows.push_back(row("R" + std::to_string(m), 12.5, 0, m, both(1)));
  return s;
}

std::vector<std::string> texts(const std::vector<TableCell>& cells) {
  std::vector<std::string> out;
  for (const TableCell& c : cells) out.push_back(c.text);
  return out;
}

// ------------------------------------------------------------ summary matrix

TEST(StudySummary, HeaderHasSevenColumnsAndThreePerSensor) {
  // Seven fixed columns come first, then three per sensor: 7 + 3 × 2 = 13.
  StudyResult study = two_sensor_study();
  const std::vector<std::string> expected{
      "Configuration", "Masse [kg]", "Δ masse [kg]", "Cas", "σvm max [MPa]", "|u| max [mm]", "SF min",
      "A |u|", "A σvm", "A SF", "B |u|", "B σvm", "B SF"};
  const auto header = study_table_header(study);
  EXPECT_EQ(texts(header), expected);
  // Every header cell is drawn strong.
  for (const TableCell& c : header) EXPECT_TRUE(c.strong);

  // With no sensors, only the seven fixed columns remain, ending on the minimum safety factor.
  study.sensor_names.clear();
  const auto bare = study_table_header(study);
  ASSERT_EQ(bare.size(), 7u);
  EXPECT_EQ(bare.back().text, "SF min");

  ScopedLanguage english(1);
  study.sensor_names = {"A"};
  EXPECT_EQ(texts(study_table_header(study)),
            (std::vector<std::string>{"Configuration", "Mass [kg]", "Δ mass [kg]", "Case", "max σvm [MPa]",
                                      "max |u| [mm]", "min SF", "A |u|", "A σvm", "A SF"}));
}

TEST(StudySummary, HeadlineAndCases) {
  const StudyResult study = two_sensor_study();
  // The full-structure mass is printed with two decimals: 12.5 becomes "12.50".
  EXPECT_EQ(study_summary_headline(study), "8 combinaisons · 2 cas · structure complète : 12.50 kg");
  EXPECT_EQ(study_cases_line(study), "Cas pris en compte : C1 · C2");
  ScopedLanguage english(1);
  EXPECT_EQ(study_summary_headline(study), "8 combinations · 2 cases · complete structure: 12.50 kg");
  EXPECT_EQ(study_cases_line(study), "Cases taken into account: C1 · C2");
}

TEST(StudySummary, MassDifferenceCell) {
  struct Row {
    double delta;
    const char* text;
    std::optional<ui::Color32> color;
  };
  // Magnitudes up to 5e-10 show a dash with no colour, while 2e-9 already shows a signed "0.00". A
  // loss of mass is green; a gain gets a plus sign and no colour.
  const Row rows[] = {
      {0, "—", std::nullopt},
      {-5e-10, "—", std::nullopt},
      {5e-10, "—", std::nullopt},
      {-2e-9, "-0.00", kGainGreen},
      {-3.52, "-3.52", kGainGreen},
      {1.2, "+1.20", std::nullopt},
      {2e-9, "+0.00", std::nullopt},
  };
  for (const Row& r : rows) {
    StudyResult study;
    study.case_names = {"C1"};
    study.rows.push_back(row("R", 9, r.delta, 1, {solved("C1", {})}));
    // {0, 0} is a line: row 0, case 0. With no sensor, the line has seven cells.
    const auto cells = study_table_cells(study, {0, 0});
    ASSERT_EQ(cells.size(), 7u);
    EXPECT_EQ(cells[2].text, r.text) << r.delta;
    EXPECT_EQ(cells[2].color, r.color) << r.delta;
    EXPECT_FALSE(cells[2].weak);
  }
}

TEST(StudySummary, LinesOfARowWithAnUnsolvedCase) {
  const StudyResult study = two_sensor_study();
  const auto lines = study_table_lines(study);
  // Eight rows × two cases give 16 lines, and lines[3] is row 1's second case.
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[3], (StudyLine{1, 1}));

  // First line: the warning with (solved/cases), the mass, the change.
  const auto first = study_table_cells(study, {1, 0});
  ASSERT_EQ(first.size(), 13u);
  // The label carries the solved count over the case count: X solved 1 of its 2 cases.
  EXPECT_EQ(first[0].text, "⚠ X (1/2)");
  EXPECT_EQ(first[0].color, kUnsolvedRed);
  EXPECT_EQ(first[1].text, "10.25");
  EXPECT_EQ(first[2].text, "-2.25");
  EXPECT_EQ(first[3].text, "C1");

  // The unsolved case's line: empty first columns, the red case with its
  // hover, then weak dashes only.
  const auto second = study_table_cells(study, {1, 1});
  ASSERT_EQ(second.size(), 13u);
  // Only the first line of a row repeats its label, mass and change; later lines leave them empty.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(second[k].text, "");
  EXPECT_EQ(second[3].text, "⚠ C2");
  EXPECT_EQ(second[3].color, kUnsolvedRed);
  EXPECT_EQ(second[3].hover,
            "Cas non résolu : mécanisme, appui manquant, ou déplacement supérieur à la taille de la structure.");
  for (std::size_t k = 4; k < 13; ++k) {
    EXPECT_EQ(second[k].text, "—");
    EXPECT_TRUE(second[k].weak);
  }
  // A row without entries has no line.
  StudyResult empty = study;
  empty.rows[1].cases.clear();
  // Clearing row 1's entries drops its two lines: 16 − 2 = 14.
  EXPECT_EQ(study_table_lines(empty).size(), 14u);
}

TEST(StudySummary, SolvedLineNumbersAndSafetyColours) {
  const StudyResult study = two_sensor_study();
  const auto cells = study_table_cells(study, {0, 0});
  // Masses print with two decimals, stresses with one, displacements with three and safety factors
  // with two, for both the case maxima and each sensor.
  EXPECT_EQ(texts(cells), (std::vector<std::string>{"Base", "12.50", "—", "C1", "120.5", "1.234", "2.94", "1.000",
                                                    "100.0", "3.00", "1.000", "50.0", "0.99"}));
  EXPECT_EQ(cells[0].color, std::nullopt);  // solved everywhere: the default colour

  // The sensor without element in the second case: three weak dashes, its
  // displacement notwithstanding.
  const auto c2 = study_table_cells(study, {0, 1});
  for (std::size_t k = 10; k < 13; ++k) {
    EXPECT_EQ(c2[k].text, "—");
    EXPECT_TRUE(c2[k].weak);
  }

  // Below 1 is red, from 1 to just under 2 is amber, and 2 or more is green. NaN fails both
  // comparisons and ends up green.
  const std::pair<double, ui::Color32> colours[] = {
      {0.99, kSafetyRed}, {1, kWarningAmber}, {1.99, kWarningAmber}, {2, kGainGreen}, {999, kGainGreen},
      {std::nan(""), kGainGreen}};
  for (const auto& [sf, colour] : colours) {
    EXPECT_EQ(safety_factor_color(sf), colour) << sf;
    StudyResult s;
    s.sensor_names = {"A"};
    s.case_names = {"C"};
    // The same SF is given to the case minimum and the sensor reading, so the colour is checked in
    // both column 6 and column 9.
    s.rows.push_back(row("Base", 1, 0, 0, {solved("C", {reading(1, 1, sf)}, 1, 1, sf)}));
    const auto line = study_table_cells(s, {0, 0});
    EXPECT_EQ(line[6].color, colour) << sf;
    EXPECT_EQ(line[9].color, colour) << sf;
  }
}

// ------------------------------------------------------------ sensor readings

TEST(SensorReadingsWindow, DefaultWidthAndFootnote) {
  // The width is 170 plus 230 per case, capped at 1250: 2 cases give 630, and 5 cases would give
  // 1320, so the cap applies.
  EXPECT_EQ(sensor_readings_default_width(2), 630.0f);
  EXPECT_EQ(sensor_readings_default_width(5), 1250.0f);  // 1320 is wider
  EXPECT_EQ(sensor_readings_default_width(10), 1250.0f);
  // The footnote's two sentences are joined by a run of 26 spaces.
  const std::string gap(26, ' ');
  EXPECT_EQ(readings_footnote(), "σvm et SF sont les extrêmes des éléments qui touchent le nœud ;" + gap +
                                     "« — » = aucun élément actif en ce nœud pour ce cas.");
  ScopedLanguage english(1);
  EXPECT_EQ(readings_footnote(), "σvm and SF are the extremes of the elements touching the joint;" + gap +
                                     "“—” = no active element at that joint for that case.");
}

TEST(SensorReadingsWindow, HeaderAndCells) {
  SensorReadingsView view;
  view.case_names = {"Vent", "12"};
  view.sensors = {{"Bout", "7"}, {"Pied", "4"}};
  // Readings are indexed by sensor, then by case. Pied has a reading for the first case only, and
  // that one has no element, so all six of its cells are dashes.
  view.readings = {{reading(1.23456, 45.67, 1), reading(0, 0, 0, true)}, {reading(2, 3, 0.5)}};
  EXPECT_EQ(texts(readings_table_header(view)),
            (std::vector<std::string>{"Capteur", "Vent — |u| [mm]", "Vent — σvm [MPa]", "Vent — SF", "12 — |u| [mm]",
                                      "12 — σvm [MPa]", "12 — SF"}));
  const auto bout = readings_table_cells(view, 0);
  // An SF of exactly 1 is amber, and 0.5 is red.
  EXPECT_EQ(texts(bout), (std::vector<std::string>{"Bout (7)", "1.235", "45.7", "1.00", "2.000", "3.0", "0.50"}));
  EXPECT_EQ(bout[3].color, kWarningAmber);
  EXPECT_EQ(bout[6].color, kSafetyRed);
  // No element in the first case, no reading at all in the second.
  const auto pied = readings_table_cells(view, 1);
  EXPECT_EQ(texts(pied), (std::vector<std::string>{"Pied (4)", "—", "—", "—", "—", "—", "—"}));
  for (std::size_t k = 1; k < pied.size(); ++k) EXPECT_TRUE(pied[k].weak);
  ScopedLanguage english(1);
  EXPECT_EQ(readings_table_header(view)[0].text, "Sensor");
}

// The job fixture's cantilever with a sensor at the tip, solved in place.
struct SolvedCantilever {
  test::JobCantilever c;
  CorvaneApp app;
  SolvedCantilever() {
    // The sensor is added before the model is copied into the app, so the solved model already
    // holds it.
    c.model.sensors.push_back({"Bout", c.tip});
    app.model = c.model;
    // A new epoch, a mesh built for it, then results stamped with the current stamp: the order
    // that makes the results current.
    raise_model_epoch(app);
    EXPECT_TRUE(make_mesh_current(app));
    app.static_results =
        Stamped<StaticResults>{solve_cases(app.model, app.mesh->value, {c.load_case}, {}), current_stamp(app)};
  }
};

TEST(SensorReadingsWindow, ReadOnlyAgainstTheMeshOfTheResultsModel) {
  constexpr double kTip = 1.587302;  // PL³ / 3EI
  struct Row {
    const char* what;
    void (*change)(SolvedCantilever&);
    bool stale;
    bool values;
  };
  // Each row gives a change made after the solve, whether the readings must then be stale, and
  // whether the tip must still read values. They are read from the results' own mesh until that
  // mesh is gone or the sensor's node is missing.
  const Row rows[] = {
      {"same model copy", [](SolvedCantilever&) {}, false, true},
      {"a rename after the solve: stale, same mesh",
       [](SolvedCantilever& f) { ++f.app.model.revision; }, true, true},
      {"mesh rebuilt after the solve: the results' own mesh is kept for them",
       [](SolvedCantilever& f) {
         ++f.app.model.revision;
         ASSERT_TRUE(make_mesh_current(f.app));
       },
       true, true},
      {"mesh rebuilt twice after the solve",
       [](SolvedCantilever& f) {
         ++f.app.model.revision;
         ASSERT_TRUE(make_mesh_current(f.app));
         f.app.model.nodes.at(f.c.tip).pos = {500, 0, 0};
         ++f.app.model.revision;
         ASSERT_TRUE(make_mesh_current(f.app));
       },
       true, true},
      {"mesh of another project with the same revision: read by the results' own mesh",
       [](SolvedCantilever& f) {
         raise_model_epoch(f.app);
         ASSERT_TRUE(make_mesh_current(f.app));
         // The stamp's revision is forced to match, so only the epoch tells the two projects
         // apart.
         f.app.static_results->stamp.revision = f.app.model.revision;
       },
       true, true},
      {"mesh of another project, the results' own mesh gone",
       [](SolvedCantilever& f) {
         raise_model_epoch(f.app);
         ASSERT_TRUE(make_mesh_current(f.app));
         // With the results' own mesh dropped and the current mesh belonging to another project,
         // the reading falls back to no element.
         f.app.results_mesh.reset();
       },
       true, false},
      {"sensor joint missing from the mesh",
       [](SolvedCantilever& f) { f.app.model.sensors[0].node = 999; }, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SolvedCantilever f;
    r.change(f);
    // The read without a cache is the reference that every kept read is compared to.
    const SensorReadingsView view = sensor_readings_inputs(f.app);
    EXPECT_EQ(view.stale, r.stale);
    EXPECT_EQ(view.case_names, std::vector<std::string>{"Poids"});
    ASSERT_EQ(view.readings.size(), 1u);
    ASSERT_EQ(view.readings[0].size(), 1u);
    const SensorReading& tip = view.readings[0][0];
    // A missing reading is marked no_element, with a zero displacement, and shows a dash in its
    // cell.
    EXPECT_EQ(tip.no_element, !r.values);
    if (r.values) {
      EXPECT_NEAR(tip.displacement_norm, kTip, 1e-6);
    } else {
      EXPECT_EQ(tip.displacement_norm, 0.0);
      EXPECT_EQ(readings_table_cells(view, 0)[1].text, "—");
    }
  }
}

// The window keeps its readings from frame to frame: whatever changes after
// a frame has filled them, the next frame shows what a fresh read shows.
TEST(SensorReadingsWindow, KeptReadingsFollowEveryChange) {
  struct Row {
    const char* what;
    void (*change)(SolvedCantilever&);
  };
  const Row rows[] = {
      {"nothing", [](SolvedCantilever&) {}},
      {"the case renamed", [](SolvedCantilever& f) { f.app.model.cases.at(f.c.load_case).name = "Neige"; }},
      {"the case deleted", [](SolvedCantilever& f) { f.app.model.cases.erase(f.c.load_case); }},
      {"the sensor renamed", [](SolvedCantilever& f) { f.app.model.sensors[0].name = "Pointe"; }},
      {"the sensor moved to the root", [](SolvedCantilever& f) { f.app.model.sensors[0].node = f.c.root; }},
      {"a second sensor", [](SolvedCantilever& f) { f.app.model.sensors.push_back({"Pied", f.c.root}); }},
      {"an edit after the solve", [](SolvedCantilever& f) { ++f.app.model.revision; }},
      {"mesh rebuilt after the solve",
       [](SolvedCantilever& f) {
         ++f.app.model.revision;
         ASSERT_TRUE(make_mesh_current(f.app));
       }},
      {"another project with the same revision",
       [](SolvedCantilever& f) {
         raise_model_epoch(f.app);
         ASSERT_TRUE(make_mesh_current(f.app));
         f.app.static_results->stamp.revision = f.app.model.revision;
       }},
      {"a second case solved on the same model copy",
       [](SolvedCantilever& f) {
         const u64 other = *add_case(f.app.model, test::tip_load_case("Vent", f.c.root, f.c.tip, -3000));
         --f.app.model.revision;  // the new case is checked, not an edit of the model solved
         f.app.static_results->value =
             solve_cases(f.app.model, f.app.mesh->value, {f.c.load_case, other}, {});
       }},
      {"a new solve with twice the load",
       [](SolvedCantilever& f) {
         f.app.model.cases.at(f.c.load_case) = test::tip_load_case("Poids", f.c.root, f.c.tip, 2000);
         ++f.app.model.revision;
         ASSERT_TRUE(make_mesh_current(f.app));
         f.app.static_results = Stamped<StaticResults>{
             solve_cases(f.app.model, f.app.mesh->value, {f.c.load_case}, {}), current_stamp(f.app)};
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SolvedCantilever f;
    // One cache per row, filled by the first read and then reused after the change.
    SensorReadingsCache cache;
    const SensorReadingsView before = sensor_readings_inputs(f.app, cache);
    // The first cached read must match a fresh read before any change is made.
    EXPECT_EQ(before, sensor_readings_inputs(f.app));
    r.change(f);
    // The cache must never serve old values: after any change, the cached read equals a fresh one.
    EXPECT_EQ(sensor_readings_inputs(f.app, cache), sensor_readings_inputs(f.app));
  }
}

// ------------------------------------------------------------ trade-off cells

// One case, one sensor; the base row reads `base`, the others `values`.
StudyResult one_sensor_study(double base, const std::vector<double>& values, double base_mass = 12.5) {
  // The base row reads base, with a stress of 2 × base and an SF of 3. Row k is k kg lighter, with
  // mask k, and reads values[k − 1].
  StudyResult s;
  s.case_names = {"C"};
  s.sensor_names = {"S"};
  s.base_mass = base_mass;
  s.rows.push_back(row("Base", base_mass, 0, 0, {solved("C", {reading(base, 2 * base, 3)})}));
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double v = values[k];
    s.rows.push_back(row("R" + std::to_string(k + 1), base_mass - static_cast<double>(k + 1),
                         -static_cast<double>(k + 1), static_cast<u32>(k + 1), {solved("C", {reading(v, 2 * v, 3)})}));
  }
  return s;
}

std::vector<double> ys_of(const TradeoffCellModel& cell) {
  std::vector<double> ys;
  for (const TradeoffPoint& p : cell.points) ys.push_back(p.y);
  return ys;
}

// The limit is 2.5 times the upper middle of the sorted magnitudes (index n / 2), but never below
// 5. For example, {-30, 1, -8, 2} sorts to 1, 2, 8, 30, so m = 8 and the limit is 20.
TEST(TradeoffCell, FrameLimitIsTheSharedRule) {
  struct Row {
    std::vector<double> changes;
    double limit;
  };
  const Row rows[] = {
      {{1, 2, 10, 40}, 25},  // m = 10
      {{4, 4, 4}, 10},
      {{0}, 5},
      {{}, 5},
      {{-1, 2}, 5},             // m = 2: at least 5
      {{-30, 1, -8, 2}, 20},    // |y| sorted 1, 2, 8, 30: the upper middle one
      {{std::nan(""), 1, 3}, 7.5},  // NaN sorts last
      {{std::nan("")}, 5},
  };
  for (const Row& r : rows) EXPECT_EQ(frame_limit(r.changes), r.limit) << r.changes.size();
}

TEST(TradeoffCell, PointsFrameAndNotes) {
  // y = (v − b) / b × 100 with b = 1: 0 for the base, then −1, 10, 12, 40.
  const StudyResult study = one_sensor_study(1, {0.99, 1.1, 1.12, 1.4});
  // The last argument selects the quantity (0 is displacement), and the two before it are the case
  // and sensor positions.
  const TradeoffCellModel cell = tradeoff_cell_model(study, 0, 0, 0);
  ASSERT_TRUE(cell.reference);
  EXPECT_EQ(*cell.reference, 1.0);
  ASSERT_EQ(cell.points.size(), 5u);
  EXPECT_TRUE(cell.points[0].is_base);
  EXPECT_EQ(cell.points[0].label, "Base");
  EXPECT_EQ(cell.points[0].y, 0.0);
  EXPECT_FALSE(cell.points[2].is_base);
  // x is the mass saved: row 2 is 2 kg lighter, so x = 2.
  EXPECT_EQ(cell.points[2].x, 2.0);  // kg saved: −Δmass
  EXPECT_NEAR(cell.points[4].y, 40, 1e-9);
  // The magnitudes sort to 0, 1, 10, 12, 40. Index 2 is 10, so the limit is 25.
  EXPECT_EQ(cell.frame_limit, 2.5 * cell.points[2].y);  // |y| sorted 0, 1, 10, 12, 40
  EXPECT_NEAR(cell.frame_limit, 25, 1e-9);
  // Only the 40 lies beyond 25, so one point is off the frame.
  EXPECT_EQ(cell.off_frame, 1u);
  EXPECT_EQ(cell.without_result, 0u);
  EXPECT_FALSE(tradeoff_without_result_note(cell));

  // The note writes the extreme in its shortest exact form.
  TradeoffCellModel note;
  note.off_frame = 1;
  for (const auto& [y, text] : std::vector<std::pair<double, std::string>>{
           {40, "+40"}, {12.5, "+12.5"}, {100.0 / 3, "+33.333333333333336"}, {-40, "-40"}}) {
    note.extreme_y = y;
    EXPECT_EQ(tradeoff_off_frame_note(note),
              "1 point(s) hors cadre, jusqu'à " + text + " % — double-clic pour tout voir");
  }
  ScopedLanguage english(1);
  note.extreme_y = 40;
  EXPECT_EQ(tradeoff_off_frame_note(note), "1 point(s) off frame, up to +40 % — double-click to see them all");
}

TEST(TradeoffCell, FramesOfTheEdgeCases) {
  struct Row {
    const char* what;
    double base;
    std::vector<double> values;
    double limit;
    std::size_t off_frame;
    double extreme;
  };
  // Values chosen so that every y is exact in binary, but for the 4 % ones.
  const double just_above = std::nextafter(1.625, 2.0);
  const Row rows[] = {
      {"base only: ±5 %, no note", 1, {}, 5, 0, 0},
      {"4, 4, 4 and the base: m = 4", 4, {4.16, 4.16, 4.16}, 10, 0, 4},
      {"y = P is inside", 1, {1.25, 1.25, 1.625}, 62.5, 0, 62.5},
      {"just above P is counted", 1, {1.25, 1.25, just_above}, 62.5, 1, (just_above - 1) * 100},
      {"the first of equal magnitudes stays the extreme", 1, {1, 1, 1.125, 0.875}, 5, 2, 12.5},
  };
  // For "equal magnitudes", ys are 0, 0, 0, +12.5 and −12.5. The upper middle is 0, so the limit
  // is 5 and both 12.5s are off the frame. The first in row order, +12.5, is kept as the extreme.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const TradeoffCellModel cell = tradeoff_cell_model(one_sensor_study(r.base, r.values), 0, 0, 0);
    ASSERT_TRUE(cell.reference);
    EXPECT_NEAR(cell.frame_limit, r.limit, 1e-9);
    EXPECT_EQ(cell.off_frame, r.off_frame);
    EXPECT_NEAR(cell.extreme_y, r.extreme, 1e-9);
    EXPECT_EQ(tradeoff_off_frame_note(cell).has_value(), r.off_frame > 0);
  }
  // Here ys are 0, 12.5, 0, 0, so m = 0 and the limit is 5. The one point beyond it prints as
  // "+12.5".
  const TradeoffCellModel twelve = tradeoff_cell_model(one_sensor_study(1, {1.125, 1, 1}), 0, 0, 0);
  EXPECT_EQ(tradeoff_off_frame_note(twelve), "1 point(s) hors cadre, jusqu'à +12.5 % — double-clic pour tout voir");
}

TEST(TradeoffCell, NoUsableReference) {
  struct Row {
    const char* what;
    StudyResult study;
  };
  StudyResult unsolved_base = one_sensor_study(1, {1.1});
  // Replacing the base's entry with an unsolved one leaves no base value to divide by.
  unsolved_base.rows[0].cases[0] = unsolved("C");
  StudyResult no_element = one_sensor_study(1, {1.1});
  no_element.rows[0].cases[0].readings[0].no_element = true;
  StudyResult no_rows = one_sensor_study(1, {});
  no_rows.rows.clear();
  const Row rows[] = {
      {"the base did not solve the case", unsolved_base},
      {"the base reads 0 (a sensor on a support)", one_sensor_study(0, {1.1})},
      {"the base reads 1e-12", one_sensor_study(1e-12, {1.1})},
      {"no active element at the base", no_element},
      {"no row", no_rows},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const TradeoffCellModel cell = tradeoff_cell_model(r.study, 0, 0, 0);
    EXPECT_FALSE(cell.reference);
    EXPECT_TRUE(cell.points.empty());
  }
  // Just above the threshold there is a reference.
  EXPECT_TRUE(tradeoff_cell_model(one_sensor_study(2e-12, {1.1}), 0, 0, 0).reference);
}

TEST(TradeoffCell, CombinationsWithoutResultAndTheStressQuantity) {
  StudyResult study = one_sensor_study(2, {2.5, 3, 1});
  study.rows[1].cases[0] = unsolved("C");
  study.rows[2].cases[0].readings[0].no_element = true;
  // Row 1 is unsolved and row 2 has no element, so only the base and row 3 remain. Row 3 gives (1
  // − 2) / 2 = −50 %.
  TradeoffCellModel cell = tradeoff_cell_model(study, 0, 0, 0);
  EXPECT_EQ(cell.points.size(), 2u);
  EXPECT_EQ(cell.without_result, 2u);
  EXPECT_EQ(tradeoff_without_result_note(cell), "2 combinaison(s) sans résultat pour ce cas");
  EXPECT_EQ(ys_of(cell), (std::vector<double>{0, -50}));
  // Stresses: σvm = 2 v in this fixture, so the same changes.
  cell = tradeoff_cell_model(study, 0, 0, 1);
  EXPECT_EQ(*cell.reference, 4.0);
  EXPECT_EQ(ys_of(cell), (std::vector<double>{0, -50}));
  // A case or sensor position the rows do not have reads nothing.
  EXPECT_FALSE(tradeoff_cell_model(study, 1, 0, 0).reference);
  EXPECT_FALSE(tradeoff_cell_model(study, 0, 1, 0).reference);
  ScopedLanguage english(1);
  EXPECT_EQ(tradeoff_without_result_note(cell), "2 combination(s) without a result for this case");
}

TEST(TradeoffCell, HoverTexts) {
  // The fields are label, x (kg saved), y (change in %) and whether the point is the base. A
  // negative zero x still prints "+0.00".
  const TradeoffPoint base{"Base", -0.0, 0, true};
  EXPECT_EQ(tradeoff_point_hover(base, 12.5), "Base\nmasse +0.00 kg (+0.0 %)\ncapteur +0.0 %");
  const TradeoffPoint lighter{"Sans diagonale", 3.52, 12.25, false};
  // Saving 3.52 kg of 12.5 shows as a mass change of −3.52 kg, and 3.52 / 12.5 is 28.16 %, printed
  // as −28.2 %.
  EXPECT_EQ(tradeoff_point_hover(lighter, 12.5), "Sans diagonale\nmasse -3.52 kg (-28.2 %)\ncapteur +12.2 %");
  // A study without mass divides by 1e-9 rather than by zero.
  EXPECT_EQ(tradeoff_point_hover({"X", -1e-12, 0, false}, 0), "X\nmasse +0.00 kg (+0.1 %)\ncapteur +0.0 %");
  // The pointer hover prints x with two decimals and y with one, each with its sign.
  EXPECT_EQ(tradeoff_pointer_hover(1.5, -2), "+1.50 kg / -2.0 %");
  ScopedLanguage english(1);
  EXPECT_EQ(tradeoff_point_hover(lighter, 12.5), "Sans diagonale\nmass -3.52 kg (-28.2 %)\nsensor +12.2 %");
}

TEST(TradeoffCell, BracedCantileverOfTheScreenshotRun) {
  // The project the end-to-end run opens: a cantilever held by a brace,
  // a sensor at its tip and a configuration that removes the brace.
  const auto text = platform::read_file(platform::path_from_utf8(CORVANE_SOURCE_DIR "/tests/app/data/braced_cantilever.corvane"));
  ASSERT_TRUE(text.ok());
  const auto model = deserialize_model(*text);
  ASSERT_TRUE(model.ok());
  const Mesh mesh = build_mesh(*model).value();
  // The study runs over the model's checked cases only.
  const StudyResult study = run_configuration_study(*model, mesh, checked_case_ids(*model), {});
  ASSERT_EQ(study.rows.size(), 2u);
  const TradeoffCellModel cell = tradeoff_cell_model(study, 0, 0, 0);
  ASSERT_TRUE(cell.reference);
  ASSERT_EQ(cell.points.size(), 2u);
  EXPECT_TRUE(cell.points[0].is_base);
  // Without the brace the tip hangs from the bare cantilever: it moves more
  // (a blue point) and the structure is lighter by the brace.
  EXPECT_GT(cell.points[1].y, 0);
  EXPECT_GT(cell.points[1].x, 0);
  // x equals the base mass minus the row's mass, within rounding.
  EXPECT_NEAR(cell.points[1].x, study.base_mass - study.rows[1].mass, 1e-12);
}

// ------------------------------------------------------------ the plot through frames

class TradeoffPlotFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    h.set_body([this](ui::Context& ctx) {
      // Each frame draws a single plot cell for case 0 and sensor 0, titled "Bout", with whatever
      // quantity the test has set.
      test::in_window(ctx, [&] { tradeoff_plot_cell(ctx, study, 0, 0, "Bout", quantity); });
    });
  }
  // Looks the plot's state up by the item's id. If it is missing, the expectation fails and a
  // static empty state is returned, so the caller can keep going.
  const PlotState& state() {
    const PlotState* s = scatter_plot_state(h.ctx, h.item("tradeoff_0_0").imgui_id);
    EXPECT_NE(s, nullptr);
    static const PlotState none;
    return s ? *s : none;
  }

  Harness h;
  StudyResult study;
  std::uint8_t quantity = 0;
};

TEST_F(TradeoffPlotFrames, FirstViewDragAndDoubleClick) {
  // |u| changes 0, +12.5, −25, +25, +75 %: P = 2.5 × 25 = 62.5, one point above.
  study = one_sensor_study(1, {1.125, 0.75, 1.25, 1.75});
  // On the first view, y is set to exactly ±P and is not fitting, while x fits the points. The kg
  // saved run from 0 to 4, and 5 % of the 4 kg span, 0.2, is added on each side.
  h.frame(2);
  PlotView v = state().view;
  EXPECT_FALSE(v.y.fitting);
  EXPECT_EQ(v.y.range, (PlotRange{-62.5, 62.5}));  // exactly ±P
  EXPECT_TRUE(v.x.fitting);
  EXPECT_NEAR(v.x.range.min, -0.2, 1e-12);  // kg saved 0 … 4, and 5 % each side
  EXPECT_NEAR(v.x.range.max, 4.2, 1e-12);
  EXPECT_EQ(h.rec.find_labels("1 point(s) hors cadre, jusqu'à +75 % — double-clic pour tout voir").size(), 1u);

  // A drag pans both axes and ends their fitting.
  h.drag("tradeoff_0_0", {{10, 0}, {30, 20}});
  v = state().view;
  EXPECT_FALSE(v.x.fitting);
  EXPECT_FALSE(v.y.fitting);
  EXPECT_LT(v.x.range.max, 4.2);    // dragged right: smaller values come into view
  EXPECT_GT(v.y.range.min, -62.5);  // dragged down: larger values come into view
  EXPECT_NEAR(v.x.range.max - v.x.range.min, 4.4, 1e-9);  // panned, not zoomed
  const PlotView dragged = v;
  // Three more frames must not refit or move the view, since fitting ended with the drag.
  h.frame(3);
  EXPECT_EQ(state().view, dragged);  // kept from frame to frame

  // A double-click fits both axes: every point with the band ±P.
  h.double_click("tradeoff_0_0");
  v = state().view;
  EXPECT_TRUE(v.x.fitting);
  EXPECT_TRUE(v.y.fitting);
  EXPECT_NEAR(v.x.range.min, -0.2, 1e-12);
  EXPECT_NEAR(v.x.range.max, 4.2, 1e-12);
  // The fit spans from −P = −62.5 to the highest point at 75, a span of 137.5, and pads 5 % of it,
  // 6.875, on each side.
  EXPECT_NEAR(v.y.range.min, -62.5 - 6.875, 1e-12);  // −P … +75, and 5 % of 137.5 each side
  EXPECT_NEAR(v.y.range.max, 75 + 6.875, 1e-12);
}

TEST_F(TradeoffPlotFrames, QuantitySwitchKeepsAnUnfittedVerticalRange) {
  study = one_sensor_study(1, {1.125, 0.75, 1.25, 1.75});
  // With the stress equal everywhere, every stress change is 0, so P falls to its floor of 5.
  for (StudyRow& r : study.rows) r.cases[0].readings[0].max_von_mises = 2;  // σvm: no change anywhere
  h.frame(2);
  const PlotView first = state().view;
  quantity = 1;
  h.frame(2);
  EXPECT_EQ(state().view.y, first.y);  // ±62.5 kept although P is now 5
  EXPECT_TRUE(h.rec.find_labels("1 point(s) hors cadre, jusqu'à +75 % — double-clic pour tout voir").empty());
  h.double_click("tradeoff_0_0");
  EXPECT_TRUE(state().view.y.fitting);
  // The fitted band is ±5, a span of 10, padded by 0.5 on each side.
  EXPECT_NEAR(state().view.y.range.min, -5.5, 1e-12);
  EXPECT_NEAR(state().view.y.range.max, 5.5, 1e-12);
}

TEST_F(TradeoffPlotFrames, WheelPansAndZoomsEachEndingFitting) {
  study = one_sensor_study(1, {1.125, 0.75, 1.25, 1.75});
  h.frame(2);
  h.double_click("tradeoff_0_0");
  PlotView v = state().view;
  ASSERT_TRUE(v.x.fitting && v.y.fitting);

  h.wheel("tradeoff_0_0", 1);  // vertical pan only
  PlotView after = state().view;
  EXPECT_TRUE(after.x.fitting);
  EXPECT_FALSE(after.y.fitting);
  EXPECT_NEAR(after.y.range.max - after.y.range.min, v.y.range.max - v.y.range.min, 1e-9);
  EXPECT_GT(after.y.range.min, v.y.range.min);

  h.double_click("tradeoff_0_0");
  h.wheel("tradeoff_0_0", 1, false, true);  // Shift: horizontal pan only
  after = state().view;
  EXPECT_FALSE(after.x.fitting);
  EXPECT_TRUE(after.y.fitting);

  h.double_click("tradeoff_0_0");
  v = state().view;
  h.wheel("tradeoff_0_0", 1, true);  // Ctrl: zoom in about the pointer
  after = state().view;
  EXPECT_FALSE(after.x.fitting);
  EXPECT_FALSE(after.y.fitting);
  EXPECT_LT(after.x.range.max - after.x.range.min, v.x.range.max - v.x.range.min);
  EXPECT_LT(after.y.range.max - after.y.range.min, v.y.range.max - v.y.range.min);
}

TEST_F(TradeoffPlotFrames, HoverPicksThePointUnderThePointerAmong4096) {
  // 4096 combinations on a 64 × 64 grid of (kg saved, change).
  study = StudyResult{};
  study.case_names = {"C"};
  study.sensor_names = {"S"};
  study.base_mass = 5000;
  for (u32 k = 0; k < 4096; ++k) {
    // k / 64 sets the change in steps of 1 % (0 to 63 %), and k % 64 sets the kg saved (0 to 63),
    // so all 4096 points are distinct on the grid.
    const double v = 1 + static_cast<double>(k / 64) * 0.01;
    study.rows.push_back(row(k == 0 ? "Base" : "R" + std::to_string(k), 5000 - (k % 64), -static_cast<double>(k % 64),
                             k, {solved("C", {reading(v, v, 3)})}));
  }
  h.frame(2);
  h.double_click("tradeoff_0_0");  // every point in view
  const TradeoffCellModel cell = tradeoff_cell_model(study, 0, 0, 0);
  for (const std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{777}, std::size_t{4095}}) {
    const PlotState& s = state();
    const TradeoffPoint& p = cell.points[k];
    // The pointer is moved to the point's screen position, mapped through the current view and
    // frame.
    h.move_to(plot_to_screen(s.view, s.frame, p.x, p.y));
    EXPECT_TRUE(h.tooltip_shown(tradeoff_point_hover(p, study.base_mass))) << k;
  }
  // Off every marker: the pointer's values.
  const PlotState& s = state();
  // One pixel inside the frame's bottom-left corner is away from every marker, so only the
  // pointer-value tooltip shows.
  h.move_to({s.frame.min.x + 1, s.frame.max.y - 1});
  ASSERT_EQ(h.rec.tooltips.size(), 1u);
  EXPECT_NE(h.rec.tooltips[0].find(" kg / "), std::string::npos);
}

TEST_F(TradeoffPlotFrames, NoReferenceShowsTheTextAndNoPlot) {
  // A base reading of 0 gives no reference, so the cell shows its title and the explanation
  // instead of a plot.
  study = one_sensor_study(0, {1.1});
  h.frame(2);
  EXPECT_FALSE(h.has("tradeoff_0_0"));
  EXPECT_EQ(h.rec.find_labels("Bout").size(), 1u);
  EXPECT_EQ(
      h.rec.find_labels("Pas de référence exploitable pour ce cas (valeur de base nulle ou cas non résolu).").size(),
      1u);
}

// ------------------------------------------------------------ the windows in the frame loop

class StudyWindows : public test::ProgramFrames {
 protected:
  void SetUp() override {
    // The scripted dialogs are installed before the program frames start, so every file dialog in
    // these tests is answered from the queue. TearDown removes them.
    dialogs = std::make_shared<platform::ScriptedDialogs>();
    platform::set_file_dialogs(dialogs);
    ProgramFrames::SetUp();
  }
  void TearDown() override {
    platform::set_file_dialogs(nullptr);
    ProgramFrames::TearDown();
  }

  std::shared_ptr<platform::ScriptedDialogs> dialogs;
};

TEST_F(StudyWindows, SummaryOfThirtySensorsAndItsExport) {
  StudyResult study;
  study.case_names = {"C1", "C2"};
  study.base_mass = 40;
  // 30 sensors give 7 + 3 × 30 = 97 columns.
  for (int s = 0; s < 30; ++s) study.sensor_names.push_back("S" + std::to_string(s));
  std::vector<SensorReading> readings(30, reading(1, 2, 3));
  for (u32 k = 0; k < 4096; ++k) {
    study.rows.push_back(row(k == 0 ? "Base" : "R" + std::to_string(k), 40 - k * 1e-3, -(k * 1e-3), k,
                             {solved("C1", readings), solved("C2", readings)}));
  }
  app.study_results = Stamped<StudyResult>{study, current_stamp(app)};
  app.study_summary_open = true;
  h.frame(3);
  const ui::RecordedItem& window = h.item("study_window");
  EXPECT_EQ(window.text, "Étude des configurations");
  // The wanted width, 1120 + 150 × 30 = 5620, is capped at 95 % of 1500, which is 1425.
  EXPECT_EQ(window.rect.width(), std::min(1120.0f + 150 * 30, 0.95f * 1500));
  EXPECT_TRUE(h.has("study_table"));
  EXPECT_EQ(h.rec.find_labels("S29 SF").size(), 1u);  // the 97th column
  EXPECT_EQ(h.rec.find_labels("4096 combinaisons · 2 cas · structure complète : 40.00 kg").size(), 1u);
  // Only the lines in sight are laid out: far fewer labels than 8192 lines × 97.
  EXPECT_LT(h.rec.labels.size(), 97u * 60);

  // The export runs after the window; a cancelled dialog leaves no trace.
  dialogs->answers.push_back(std::nullopt);
  h.click("study_window/export_csv");
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_EQ(dialogs->requests[0].default_name, "etude_configurations.csv");
  // Cancelling the export leaves the window open.
  EXPECT_TRUE(app.study_summary_open);

  // Without a study result the flag is cleared.
  app.study_results.reset();
  h.frame();
  EXPECT_FALSE(app.study_summary_open);
  EXPECT_FALSE(h.has("study_window"));
}

TEST_F(StudyWindows, ReadingsWindowWaitsForResultsAndMesh) {
  SolvedCantilever f;
  // The model arrives with a new epoch but without a mesh or results, so the window stays hidden
  // while its flag is kept.
  app.model = f.app.model;
  raise_model_epoch(app);
  app.sensor_readings_open = true;
  h.frame(2);
  EXPECT_FALSE(h.has("readings_window"));
  EXPECT_TRUE(app.sensor_readings_open);  // kept for when results exist

  ASSERT_TRUE(make_mesh_current(app));
  // The results are restamped after the mesh is rebuilt, so they match the current model.
  app.static_results = Stamped<StaticResults>{f.app.static_results->value, current_stamp(app)};
  h.frame(3);
  const ui::RecordedItem& window = h.item("readings_window");
  EXPECT_EQ(window.text, "Relevés aux capteurs");
  EXPECT_EQ(window.rect.width(), 400.0f);  // 170 + 230 for one case
  EXPECT_EQ(h.rec.find_labels("Bout (" + std::to_string(f.c.tip) + ")").size(), 1u);
  EXPECT_EQ(h.rec.find_labels("1.587").size(), 1u);
  EXPECT_TRUE(h.rec.find_labels("Modèle modifié depuis le calcul — relevés périmés.").empty());

  // A rename makes them stale: the amber line, the export refused.
  app.model.sensors[0].name = "Pointe";
  // The rename with its revision rise is enough to make the readings stale.
  ++app.model.revision;
  h.frame();
  const auto stale = h.rec.find_labels("Modèle modifié depuis le calcul — relevés périmés.");
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_EQ(stale[0]->color, kWarningAmber);
  h.click("readings_window/export_csv");
  EXPECT_TRUE(dialogs->requests.empty());
  // A stale export opens no dialog and sets the error text instead.
  EXPECT_EQ(app.error_text, "Les résultats ne correspondent plus au modèle — recalculer.");
}

TEST_F(StudyWindows, AfterAnEditTheStoredReadingsStayUnderTheStaleLine) {
  SolvedCantilever f;
  app.model = f.app.model;
  raise_model_epoch(app);
  ASSERT_TRUE(make_mesh_current(app));
  app.static_results = Stamped<StaticResults>{f.app.static_results->value, current_stamp(app)};
  app.sensor_readings_open = true;
  h.frame(3);
  ASSERT_EQ(h.rec.find_labels("1.587").size(), 1u);  // PL³ / 3EI at the tip
  // The tip moved: the view meshes the edited model at once.
  begin_edit(app);
  app.model.nodes.at(f.c.tip).pos = {1500, 0, 0};
  bump_revision(app.model);
  h.frame(2);
  EXPECT_TRUE(mesh_is_current(app));
  EXPECT_EQ(h.rec.find_labels("Modèle modifié depuis le calcul — relevés périmés.").size(), 1u);
  EXPECT_EQ(h.rec.find_labels("1.587").size(), 1u) << "the stored reading, not a dash";
  EXPECT_TRUE(h.rec.find_labels("—").empty());
  // The next solve's results replace them.
  app.static_results = Stamped<StaticResults>{
      solve_cases(app.model, app.mesh->value, {f.c.load_case}, {}), current_stamp(app)};
  h.frame();
  EXPECT_TRUE(h.rec.find_labels("Modèle modifié depuis le calcul — relevés périmés.").empty());
  EXPECT_EQ(h.rec.find_labels("5.357").size(), 1u);  // P(1.5 L)³ / 3EI = 1.587302 × 3.375
}

TEST_F(StudyWindows, TradeoffWindowQuantityAndClosing) {
  StudyResult study = one_sensor_study(1, {1.1, 0.8});
  app.study_results = Stamped<StudyResult>{study, current_stamp(app)};
  app.tradeoff_open = true;
  h.frame(3);
  const ui::RecordedItem& window = h.item("tradeoff_window");
  EXPECT_EQ(window.text, "Compromis masse / capteurs");
  // The window opens at a fixed default size of 1180 × 760.
  EXPECT_EQ(window.rect.width(), 1180.0f);
  EXPECT_EQ(window.rect.height(), 760.0f);
  EXPECT_TRUE(h.has("tradeoff_0_0"));

  // quantity_s selects 1 (stress) and quantity_u selects 0 (displacement).
  h.click("tradeoff_window/quantity_s");
  EXPECT_EQ(app.tradeoff_quantity, 1);
  h.click("tradeoff_window/quantity_s");  // already chosen: nothing changes
  EXPECT_EQ(app.tradeoff_quantity, 1);
  h.click("tradeoff_window/quantity_u");
  EXPECT_EQ(app.tradeoff_quantity, 0);

  dialogs->answers.push_back(std::nullopt);
  h.click("tradeoff_window/export_html");
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_EQ(dialogs->requests[0].default_name, "etude.html");

  // Without a sensor name the window closes at once.
  app.study_results->value.sensor_names.clear();
  h.frame();
  EXPECT_FALSE(app.tradeoff_open);
  EXPECT_FALSE(h.has("tradeoff_window"));
}

// ------------------------------------------------------------ the windows when the project is replaced

class ReplacedProject : public StudyWindows {
 protected:
  void SetUp() override {
    // The frame model is marked saved and written to the temporary file, so File › Open can reload
    // the same project.
    StudyWindows::SetUp();
    app.model = test::frame_model();
    raise_model_epoch(app);
    mark_model_saved(app);
    ASSERT_TRUE(platform::write_file_atomic(saved, project_to_json(app.model).value()));
  }

  // The portal frame solved and studied, its modes computed with the
  // supports of its case, its import report shown: every window of the
  // project open over it.
  void open_every_window() {
    // The first case in the model serves as the wind case for the solve, the readings and the
    // modes.
    const u64 wind = app.model.cases.begin()->first;
    ASSERT_TRUE(make_mesh_current(app));
    app.static_results = Stamped<StaticResults>{solve_cases(app.model, app.mesh->value, {wind}, {}), current_stamp(app)};
    app.view.active_case = wind;
    app.view.results_mode = true;
    app.view.color_mode = ColorMode::VonMises;
    app.view.scale_editor_open = true;
    app.sensor_readings_open = true;
    app.study_results = Stamped<StudyResult>{one_sensor_study(1, {1.1, 0.8}), current_stamp(app)};
    app.study_summary_open = true;
    app.tradeoff_open = true;
    ModalResults modes;
    modes.frequencies = {12.5, 31.25};
    modes.supports_label = "Vent";
    modes.stamp = current_stamp(app);
    app.modal_results = modes;
    app.modal_case = wind;
    app.modal_open = true;
    WireframeImportReport report;
    report.imported_points = 8;
    report.segments_created = 4;
    app.import_report = report;
    h.frame(3);
  }

 public:
  // Opens the File menu, lets a frame lay it out, clicks the entry, then runs frames until the
  // program settles.
  void menu(const char* item) {
    h.click("file");
    h.frame();
    h.click(std::string("file/") + item);
    h.frames_until_settled();
  }

  using StudyWindows::app;
  using StudyWindows::dialogs;
  test::TempDir dir;
  std::filesystem::path saved = dir.path() / "portique.corvane";
};

TEST_F(ReplacedProject, NewOpenAndARecoveryProjectCloseOrRenewTheWindowsOfTheOldOne) {
  struct Row {
    const char* what;
    std::function<void(ReplacedProject&)> replace;
  };
  const Row rows[] = {
      {"File › New", [](ReplacedProject& t) { t.menu("new"); }},
      {"File › Open of the same project saved",
       [](ReplacedProject& t) {
         t.dialogs->answers.push_back(t.saved);
         t.menu("open");
       }},
      {"File › Open of its recovery project",
       [](ReplacedProject& t) {
         // The recovery project is written from the current app state, stamped with the present
         // time.
         const auto recovery = write_recovery_project(t.app, std::chrono::system_clock::now());
         ASSERT_TRUE(recovery) << recovery.error();
         t.dialogs->answers.push_back(*recovery);
         t.menu("open");
       }},
  };
  const char* const project_windows[] = {"study_window", "tradeoff_window", "readings_window", "import_report",
                                         "color_scale", "modal_window"};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    open_every_window();
    for (const char* id : project_windows) ASSERT_TRUE(h.has(id)) << id;
    ASSERT_EQ(h.item("modal_window/mode#0").text, "Mode 1 — 12.50 Hz");
    const u64 epoch = app.model_epoch;
    r.replace(*this);
    // Each way of replacing the project must raise the epoch by exactly one.
    ASSERT_EQ(app.model_epoch, epoch + 1) << "the project was replaced";
    h.frame(2);
    // Closed: the study's two windows, the import report, the scale editor.
    for (const char* id : {"study_window", "tradeoff_window", "import_report", "color_scale"}) {
      EXPECT_FALSE(h.has(id)) << id;
    }
    EXPECT_FALSE(app.study_summary_open);
    EXPECT_FALSE(app.tradeoff_open);
    // The readings wait for the new project's first solve.
    EXPECT_FALSE(h.has("readings_window"));
    EXPECT_TRUE(app.sensor_readings_open);
    // The natural modes window stays, for the new project: nothing computed,
    // free-free, whatever case the new project has under the old identifier.
    ASSERT_TRUE(h.has("modal_window"));
    EXPECT_EQ(h.rec.find_labels("Pas encore de modes calculés.").size(), 1u);
    EXPECT_FALSE(h.has("modal_window/mode#0"));
    EXPECT_EQ(h.item("modal_window/modal_bc").text, "Libre-libre (aucun)");
    // Nothing brings the old project's report back.
    undo(app);
    redo(app);
    h.frame();
    EXPECT_FALSE(h.has("import_report"));
    // The next project's windows start from its own model.
    app.model = test::frame_model();
    raise_model_epoch(app);
    mark_model_saved(app);
  }
}

TEST_F(ReplacedProject, AValueBeingTypedForTheOldProjectIsNotGivenToTheNewOne) {
  constexpr int kO = 79;  // GLFW key code
  h.frame(3);
  const double tolerance = app.model.settings.weld_tolerance;
  // "7" typed into the old project's weld tolerance, not entered, then
  // Ctrl+O opens the saved project.
  h.begin_typing("weld_tolerance", "7");
  dialogs->answers.push_back(saved);
  const u64 epoch = app.model_epoch;
  // The third argument holds Ctrl down, so the queued key is Ctrl+O.
  h.queue_key(kO, ui::Key::O, true);
  h.frames_until_settled();
  ASSERT_EQ(app.model_epoch, epoch + 1);
  // Enter arrives only after the new project is in place. The weld tolerance check below proves
  // the typed value was dropped, not applied to the new model.
  h.key(ImGuiKey_Enter);
  h.frame();
  EXPECT_EQ(app.model.settings.weld_tolerance, tolerance);
  // The status must begin with the open message, so no error replaced it.
  EXPECT_EQ(app.status.find("Projet ouvert"), 0u) << app.status;
}

}  // namespace
}  // namespace corvane
