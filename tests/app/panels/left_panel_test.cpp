// The left panel: its own figures and edits as tables, its tabs through
// headless frames of the whole program.

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/app_frames.h"
#include "app/harness.h"
#include "app/job_fixture.h"
#include "app/jobs/channel.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/chrome.h"
#include "app/panels/left.h"
#include "app/state.h"
#include "app/test_env.h"

namespace corvane {
namespace {

using test::Harness;
using test::ScopedLanguage;

// ------------------------------------------------------------ figures

TEST(LeftPanel, ToolTileWidthFitsFourTilesSixPointsApart) {
  // Each row pairs an available width with the expected tile width. Three six-point gaps take 18
  // points and four tiles share the rest, rounded down. So 288 gives 270 / 4 = 67.5, which becomes
  // 67, and any width of 18 or less gives 0.
  const std::pair<float, float> rows[] = {
      {288, 67},  // (288 − 18) / 4 = 67.5
      {278, 65},  // exactly 65
      {300, 70},  // 70.5
      {19, 0},    // 0.25
      {18, 0},
      {10, 0},    // narrower than the gaps: no negative width
  };
  // The streamed width names the row that failed.
  for (const auto& [available, width] : rows) EXPECT_EQ(tool_tile_width(available), width) << available;
}

TEST(LeftPanel, UnassignedSegmentsSkipRigidLinksOnly) {
  Model m;
  // A real material and section are added first, so that rows can link segments to identifiers the
  // model holds.
  const u64 mat = *add_material(m, Material{"S355", 210000, 0.3, 7.85e-9, 355});
  const u64 sec = *add_section(m, Section{"Tube", shape::RoundTube{40, 2}});
  const u64 a = *add_node(m, {0, 0, 0});
  const u64 b = *add_node(m, {1000, 0, 0});
  // One segment per row; counts says whether unassigned_segment_count should include it.
  struct Row {
    std::optional<u64> section, material;
    bool rigid, disabled;
    bool counts;
  };
  // A segment counts when it lacks a section or a material, whether it is disabled or not. A rigid
  // segment never counts, whatever it lacks.
  const Row rows[] = {
      {sec, mat, false, false, false},
      {std::nullopt, mat, false, false, true},
      {sec, std::nullopt, false, false, true},
      {std::nullopt, std::nullopt, false, false, true},
      {sec, std::nullopt, false, true, true},                // disabled segments count
      {std::nullopt, std::nullopt, true, false, false},      // rigid links never do
      {std::nullopt, mat, true, true, false},
  };
  // The expected total is summed from the table and then pinned to 4, so a mistyped counts flag
  // fails here instead of passing unnoticed.
  std::size_t expected = 0;
  for (const Row& r : rows) {
    // Every row adds a new segment between the same two nodes; only the fields set below matter to
    // the count.
    Segment& s = m.segments.at(*add_segment(m, a, b));
    s.section = r.section;
    s.material = r.material;
    s.rigid = r.rigid;
    s.disabled = r.disabled;
    expected += r.counts;
  }
  EXPECT_EQ(expected, 4u);
  EXPECT_EQ(unassigned_segment_count(m), expected);
  // An empty model has no segments and counts zero.
  EXPECT_EQ(unassigned_segment_count(Model{}), 0u);
}

TEST(LeftPanel, StudySolveCountTakesAtMostTwelveConfigurations) {
  struct Row {
    std::size_t checked, configurations;
    u64 solves;
  };
  // The solve count is checked cases × 2^min(configurations, 12). So 2 × 2³ = 16, and 2 × 2¹² =
  // 8192 for both 12 and 14 configurations. No configuration gives 1 × 2⁰ = 1, and no checked case
  // gives 0.
  const Row rows[] = {
      {2, 3, 16}, {1, 0, 1}, {3, 0, 3}, {0, 5, 0}, {2, 12, 8192}, {2, 14, 8192}, {1, 1000, 4096},
  };
  for (const Row& r : rows) EXPECT_EQ(study_solve_count(r.checked, r.configurations), r.solves) << r.configurations;
}

// ------------------------------------------------------------ the active case

TEST(LeftPanel, ActiveCaseEdit) {
  struct Row {
    const char* what;
    ActiveCaseEdit edit;
    const char* name;
    bool self_weight;
    u64 revision_rise;
  };
  // Each edit reads as the typed name, the box value, a name flag and a box flag. Only the box
  // flag raises the revision, by one, and either flag writes the typed name. So the fourth row
  // renames to "Vent" with just its box flag set, while the first row's box value is ignored
  // because no flag is set.
  const Row rows[] = {
      {"nothing changed", {"Vent", true, false, false}, "Cas 1", false, 0},
      {"rename keeps the revision", {"Vent", false, true, false}, "Vent", false, 0},
      {"the box raises it by one", {"Cas 1", true, false, true}, "Cas 1", true, 1},
      {"either change rewrites the name", {"Vent", true, false, true}, "Vent", true, 1},
      {"both in one frame", {"Vent", true, true, true}, "Vent", true, 1},
      {"an empty name is taken", {"", false, true, false}, "", false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A fresh model per row, so every row starts from the same case and revision.
    Model m;
    const u64 id = *add_case(m, LoadCase{"Cas 1"});
    // Read after add_case, so only the edit's own rise is measured.
    const u64 before = m.revision;
    apply_active_case_edit(m, id, r.edit);
    EXPECT_EQ(m.cases.at(id).name, r.name);
    EXPECT_EQ(m.cases.at(id).self_weight, r.self_weight);
    EXPECT_EQ(m.revision - before, r.revision_rise);
  }
  // A case that is gone changes nothing.
  Model m;
  (void)add_case(m, LoadCase{"Cas 1"});
  // The whole model is compared, so an unknown case id must leave even the revision untouched.
  const Model before = m;
  apply_active_case_edit(m, 999, {"Vent", true, true, true});
  EXPECT_EQ(m, before);
}

// ------------------------------------------------------------ the Study tab

CorvaneApp study_app(int cases, int checked, std::size_t configurations) {
  // Builds an app with the given number of cases and the given number of empty configurations;
  // only the first checked cases are enabled.
  CorvaneApp app;
  for (int i = 0; i < cases; ++i) {
    LoadCase c;
    c.name = "Cas " + std::to_string(i + 1);
    // A checked count above the number of cases simply enables them all.
    c.enabled = i < checked;
    (void)add_case(app.model, c);
  }
  for (std::size_t k = 0; k < configurations; ++k) {
    app.model.configurations.push_back(Configuration{"Config " + std::to_string(k + 1), {}});
  }
  return app;
}

TEST(LeftPanel, StudyStartButtonAndItsHover) {
  struct Row {
    const char* what;
    int cases, checked;
    std::size_t configurations;
    bool job;
    bool enabled;
    const char* hover;
  };
  // Hover counts follow study_solve_count. Two checked cases over three configurations give 16.
  // Fourteen configurations are capped at twelve, for 2 × 4096 = 8192. No configuration still
  // gives one solve per checked case, with the button enabled.
  const Row rows[] = {
      {"two checked, three configurations", 3, 2, 3, false, true, "16 résolutions (combinaisons × cas cochés)"},
      {"fourteen configurations count as twelve", 2, 2, 14, false, true,
       "8192 résolutions (combinaisons × cas cochés)"},
      {"no configuration", 1, 1, 0, false, true, "1 résolutions (combinaisons × cas cochés)"},
      {"nothing checked", 3, 0, 3, false, false, nullptr},
      {"no case", 0, 0, 0, false, false, nullptr},
      {"a job runs", 3, 2, 3, true, false, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app = study_app(r.cases, r.checked, r.configurations);
    if (r.job) {
      // Any receiver held in solve_rx is read by the view as a running job, which disables start
      // and shows progress.
      app.solve_rx = Stamped<OneShotReceiver<StaticResults>>{one_shot_channel<StaticResults>().second, {}};
    }
    const StudyTabView v = study_tab_view(app);
    EXPECT_EQ(v.start_text, "▶ Calculer toutes les combinaisons");
    EXPECT_EQ(v.start_enabled, r.enabled);
    // Disabled rows expect no hover at all, not an empty one.
    EXPECT_EQ(v.start_hover.has_value(), r.hover != nullptr);
    // Both checks guard the dereference when the presence test above has already failed.
    if (r.hover && v.start_hover) {
      EXPECT_EQ(*v.start_hover, r.hover);
    }
    EXPECT_EQ(v.progress, r.job);
    EXPECT_EQ(v.no_checked_case, r.checked == 0);
    // The windows row needs held study results, which study_app never sets.
    EXPECT_FALSE(v.windows_row);
  }
  // From here to the end of the scope the texts come out in English.
  ScopedLanguage english(1);
  const StudyTabView v = study_tab_view(study_app(3, 2, 3));
  EXPECT_EQ(v.start_text, "▶ Solve every combination");
  EXPECT_EQ(v.start_hover, "16 solves (combinations × checked cases)");
}

TEST(LeftPanel, StudyWindowsRowNeedsAResultAndTheTradeOffASensor) {
  CorvaneApp app = study_app(1, 1, 1);
  // An empty result is enough: the row depends only on a result being held.
  app.study_results = Stamped<StudyResult>{StudyResult{}, {}};
  StudyTabView v = study_tab_view(app);
  EXPECT_TRUE(v.windows_row);
  EXPECT_EQ(v.summary_text, "📊 Tableau de synthèse");
  EXPECT_EQ(v.tradeoff_text, "📈 Compromis masse / capteurs");
  // With no sensor the trade-off button is disabled and its hover says why.
  EXPECT_FALSE(v.tradeoff_enabled);
  EXPECT_EQ(v.tradeoff_hover, "Demande au moins un capteur");
  // One sensor enables the button and swaps the hover for a description of the charts.
  app.model.sensors.push_back(Sensor{"Capteur 1", 1});
  v = study_tab_view(app);
  EXPECT_TRUE(v.tradeoff_enabled);
  EXPECT_EQ(v.tradeoff_hover,
            "Un graphique par cas de charge et par capteur : masse gagnée en abscisse, écart au capteur en %, un point "
            "par configuration");
  ScopedLanguage english(1);
  v = study_tab_view(app);
  EXPECT_EQ(v.summary_text, "📊 Summary table");
  EXPECT_EQ(v.tradeoff_text, "📈 Mass / sensor trade-off");
  EXPECT_EQ(v.tradeoff_hover,
            "One chart per load case and per sensor: mass saved on X, sensor difference in % on Y, one point per "
            "configuration");
}

// ------------------------------------------------------------ headless frames

class LeftPanelFrames : public test::ProgramFrames {};

TEST_F(LeftPanelFrames, DisabledStartButtonHasNoHoverTheEnabledOneHasItsCount) {
  // Only the model is taken: three cases, none checked, three configurations.
  app.model = study_app(3, 0, 3).model;
  app.view.left_tab = LeftTab::Study;
  h.frame(2);
  EXPECT_FALSE(h.item("start_study").enabled);
  h.hover("start_study");
  // Hovering the disabled button produces no tooltip.
  EXPECT_TRUE(h.rec.tooltips.empty());
  const auto warning = h.rec.find_labels("Aucun cas coché — rien à comparer.");
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_EQ(warning[0]->color, (ui::Color32{0xDC, 0x8C, 0x1E, 0xFF}));
  // The warning stands under the button.
  EXPECT_GT(warning[0]->rect.min.y, h.item("start_study").rect.max.y);

  // Enables every case but the first in map order, leaving two of three checked, so the hover
  // reads 2 × 2³ = 16.
  for (auto& [id, c] : app.model.cases) c.enabled = id != app.model.cases.begin()->first;
  h.frame();
  EXPECT_TRUE(h.item("start_study").enabled);
  h.hover("start_study");
  EXPECT_TRUE(h.tooltip_shown("16 résolutions (combinaisons × cas cochés)"));
  // The warning goes away once a case is checked.
  EXPECT_TRUE(h.rec.find_labels("Aucun cas coché — rien à comparer.").empty());
}

TEST_F(LeftPanelFrames, StudyRowOpensItsWindowsAndAJobShowsItsProgress) {
  test::JobCantilever cantilever;
  app.model = cantilever.model;
  raise_model_epoch(app);
  app.view.left_tab = LeftTab::Study;
  h.frame(2);
  // No results yet, so no summary button.
  EXPECT_FALSE(h.has("study_summary"));
  h.click("start_study");
  // The click starts the study job in study_rx; drain_jobs runs it to its end before the results
  // are read.
  ASSERT_TRUE(app.study_rx);
  ASSERT_TRUE(test::drain_jobs(app, h.ctx));
  {
    // No second job while one runs: a job whose sender is still held never
    // finishes, so the frame sees it running whatever the machine's speed.
    auto [sender, receiver] = one_shot_channel<StaticResults>();
    app.solve_rx = Stamped<OneShotReceiver<StaticResults>>{std::move(receiver), current_stamp(app)};
    h.frame();
    EXPECT_FALSE(h.item("start_study").enabled);
    // Cleared so the following frames see no running solve.
    app.solve_rx.reset();
  }
  ASSERT_TRUE(app.study_results);
  // Closed first, so the click below can be seen to open it.
  app.study_summary_open = false;
  h.frame();
  EXPECT_TRUE(h.item("study_summary").enabled);
  // The cantilever has no sensor, so the trade-off button stays disabled.
  EXPECT_FALSE(h.item("study_tradeoff").enabled);
  h.hover("study_tradeoff");
  EXPECT_TRUE(h.tooltip_shown("Demande au moins un capteur"));
  h.click("study_summary");
  EXPECT_TRUE(app.study_summary_open);
  // Between the start button and the end of the tab.
  EXPECT_GT(h.item("study_summary").rect.min.y, h.item("start_study").rect.max.y);
  h.click("study_tradeoff");
  // Clicking the disabled button opens nothing.
  EXPECT_FALSE(app.tradeoff_open);
}

TEST_F(LeftPanelFrames, ActiveCaseNameAndSelfWeight) {
  test::JobCantilever cantilever;
  app.model = cantilever.model;
  raise_model_epoch(app);
  app.view.left_tab = LeftTab::Cases;
  const u64 id = cantilever.load_case;
  app.view.active_case = id;
  h.frame(2);
  const u64 before = app.model.revision;
  // The widget id carries the case id, so each case has its own name field.
  const std::string field = "active_case_name#" + std::to_string(id);
  h.type(field, "X");
  h.frame();
  // The typed character lands in the existing name rather than replacing it.
  EXPECT_NE(app.model.cases.at(id).name, "Poids");
  EXPECT_NE(app.model.cases.at(id).name.find('X'), std::string::npos);
  // Renaming neither raises the revision nor pushes an undo step.
  EXPECT_EQ(app.model.revision, before);
  EXPECT_TRUE(app.undo_stack.empty());

  h.click("active_case_self_weight#" + std::to_string(id));
  EXPECT_TRUE(app.model.cases.at(id).self_weight);
  // The self-weight box raises the revision by one and still pushes no undo step.
  EXPECT_EQ(app.model.revision, before + 1);
  EXPECT_TRUE(app.undo_stack.empty());

  // An active case that no longer exists: nothing after the case rows.
  app.view.active_case = 999;
  h.frame();
  EXPECT_FALSE(h.has(field));
  // A stale case id draws no prompt either.
  EXPECT_TRUE(h.rec.find_labels("Sélectionner ou créer un cas de charge.").empty());
  app.view.active_case.reset();
  h.frame();
  // The prompt appears only when no case is active.
  EXPECT_EQ(h.rec.find_labels("Sélectionner ou créer un cas de charge.").size(), 1u);
}

TEST_F(LeftPanelFrames, ResultsViewWithoutResultsDrawsNothing) {
  app.view.left_tab = LeftTab::Study;
  h.frame(2);
  EXPECT_TRUE(h.has("start_study"));
  // A result colour mode without results hides the Study tab's content and the sensor list.
  app.view.color_mode = ColorMode::Displacement;  // a result colour, no results
  h.frame();
  EXPECT_FALSE(h.has("start_study"));
  EXPECT_TRUE(h.rec.find_labels("Capteurs").empty());
  app.view.color_mode = ColorMode::BySection;
  // Back on a non-result colour, the tab is drawn again.
  h.frame();
  EXPECT_TRUE(h.has("start_study"));
}

}  // namespace
}  // namespace corvane
