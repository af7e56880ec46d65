// The band (tabs or workflow steps, solve toolbar, job progress) and the
// status bar: their views as tables, their clicks through headless frames.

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
#include "app/state.h"
#include "app/test_env.h"
#include "framework/theme.h"

namespace corvane {
namespace {

using test::Harness;
using test::ScopedLanguage;
using ui::ButtonKind;

enum class Job { None, Solve, Study, Modal };

// An application state without a window: `cases` load cases of which the
// first `checked` are checked.
CorvaneApp app_with_cases(int cases, int checked) {
  CorvaneApp app;
  for (int i = 0; i < cases; ++i) {
    LoadCase c;
    c.name = "Cas " + std::to_string(i + 1);
    // The first `checked` cases are enabled: with cases = 3 and checked = 1 only "Cas 1" is
    // checked, while "Cas 2" and "Cas 3" are not. The id that add_case returns is not needed here.
    c.enabled = i < checked;
    (void)add_case(app.model, c);
  }
  return app;
}

// Fakes a running job by filling one of the three receiver slots with the receiving half of a
// fresh one-shot channel; the sending half is not kept. Job::None leaves every slot empty, so the
// application stays idle.
void start_fake_job(CorvaneApp& app, Job job) {
  // The stamp is taken from the finished model, so the fake job counts as started on the current
  // model.
  const ModelStamp stamp = current_stamp(app);
  switch (job) {
    case Job::None: return;
    case Job::Solve:
      app.solve_rx = Stamped<OneShotReceiver<StaticResults>>{one_shot_channel<StaticResults>().second, stamp};
      break;
    case Job::Study:
      app.study_rx = Stamped<OneShotReceiver<StudyResult>>{one_shot_channel<StudyResult>().second, stamp};
      break;
    case Job::Modal:
      app.modal_rx = Stamped<OneShotReceiver<ModalOutcome>>{one_shot_channel<ModalOutcome>().second, stamp};
      break;
  }
}

// Results::Stale gives results whose stamp lags the model by one revision; Results::None leaves
// static_results empty.
enum class Results { None, Current, Stale };

void give_results(CorvaneApp& app, Results results) {
  if (results == Results::None) return;
  ModelStamp stamp = current_stamp(app);
  // With the model at revision 5, stale results carry revision 4, so their stamp no longer equals
  // current_stamp(app).
  if (results == Results::Stale) --stamp.revision;
  // The results themselves are empty; these tests read only their presence and their stamp.
  app.static_results = Stamped<StaticResults>{StaticResults{}, stamp};
}

// ------------------------------------------------------------ the band as data

TEST(Band, LooksTextsAndColoursOverJobsCasesResultsAndView) {
  struct Row {
    const char* what;
    Job job;
    int cases, checked;
    Results results;
    bool results_view;
    ButtonKind solve;
    std::optional<ButtonKind> results_button;  // none: not shown
    const char* count;
    // count_role and count_alpha pair up in the table: warning at full alpha 255 when nothing is
    // checked, and text at 150 otherwise.
    int count_role;
    int count_alpha;
    const char* cases_tab;  // preparation view
  };
  // Short names keep each table row on one or two lines: Primary, Disabled and Quiet.
  const ButtonKind P = ButtonKind::Primary, D = ButtonKind::Disabled, Q = ButtonKind::Quiet;
  // Traced cases: any running job (solve, study or modal) disables "▶ Calculer" even with cases
  // checked. Stale results disable "Résultats", while current ones make it Quiet even with nothing
  // checked. In the results view the button is absent and the tabs are not shown, so cases_tab is
  // null.
  const Row rows[] = {
      {"new project", Job::None, 0, 0, Results::None, false, D, D, "aucun cas", ui::role::warning, 255, "Cas"},
      {"three, none checked", Job::None, 3, 0, Results::None, false, D, D, "0 cas cochés", ui::role::warning, 255,
       "Cas (3)"},
      {"three, one checked", Job::None, 3, 1, Results::None, false, P, D, "1 cas coché", ui::role::text, 150,
       "Cas (3)"},
      {"three, two checked", Job::None, 3, 2, Results::None, false, P, D, "2 cas cochés", ui::role::text, 150,
       "Cas (3)"},
      {"one, checked", Job::None, 1, 1, Results::None, false, P, D, "1 cas coché", ui::role::text, 150, "Cas (1)"},
      {"static solve runs", Job::Solve, 3, 2, Results::None, false, D, D, "2 cas cochés", ui::role::text, 150,
       "Cas (3)"},
      {"study runs", Job::Study, 3, 2, Results::None, false, D, D, "2 cas cochés", ui::role::text, 150, "Cas (3)"},
      {"modal runs", Job::Modal, 3, 2, Results::None, false, D, D, "2 cas cochés", ui::role::text, 150, "Cas (3)"},
      {"current results", Job::None, 3, 2, Results::Current, false, P, Q, "2 cas cochés", ui::role::text, 150,
       "Cas (3)"},
      {"stale results", Job::None, 3, 2, Results::Stale, false, P, D, "2 cas cochés", ui::role::text, 150,
       "Cas (3)"},
      {"current results, none checked", Job::None, 2, 0, Results::Current, false, D, Q, "0 cas cochés",
       ui::role::warning, 255, "Cas (2)"},
      {"results view", Job::None, 3, 2, Results::Current, true, P, std::nullopt, "2 cas cochés", ui::role::text, 150,
       nullptr},
      {"results view, modal runs", Job::Modal, 3, 0, Results::Current, true, D, std::nullopt, "0 cas cochés",
       ui::role::warning, 255, nullptr},
  };
  // Each row builds cases first, then the job and the results. This way both stamps are taken from
  // the model with all its cases added.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app = app_with_cases(r.cases, r.checked);
    start_fake_job(app, r.job);
    give_results(app, r.results);
    // The view flag is set last; band_view reads it together with the job and results state.
    app.view.results_mode = r.results_view;
    const BandView v = band_view(app);

    EXPECT_EQ(v.results_view, r.results_view);
    // The solve button's label is the same in every row; only its kind varies.
    EXPECT_EQ(v.solve.text, "▶ Calculer");
    EXPECT_EQ(v.solve.kind, r.solve);
    // ASSERT, so the dereferences below only run when both the view and the row agree that the
    // button exists.
    ASSERT_EQ(v.results.has_value(), r.results_button.has_value());
    if (v.results) {
      EXPECT_EQ(v.results->text, "Résultats");
      EXPECT_EQ(v.results->kind, *r.results_button);
      EXPECT_EQ(v.results->hover, "Afficher la déformée et les couleurs de résultats");
    }
    EXPECT_EQ(v.count.text, r.count);
    EXPECT_EQ(v.count.ink.kind, ui::Ink::Kind::Role);
    EXPECT_EQ(v.count.ink.role, r.count_role);
    EXPECT_EQ(v.count.ink.alpha, r.count_alpha);
    // The count is clickable exactly when no case is checked, which is the warning case that leads
    // to the Cases tab.
    EXPECT_EQ(v.count.clickable, r.checked == 0);
    // A progress entry exists for each of the three job kinds and for no job none.
    EXPECT_EQ(v.progress.has_value(), r.job != Job::None);
    if (r.results_view) {
      EXPECT_TRUE(v.tabs.empty());
      ASSERT_EQ(v.steps.size(), 3u);
    } else {
      EXPECT_TRUE(v.steps.empty());
      // Index 2 is the Cases tab, whose label carries the number of cases, checked or not.
      ASSERT_EQ(v.tabs.size(), 4u);
      EXPECT_EQ(v.tabs[2].button.text, r.cases_tab);
    }
  }
}

TEST(Band, TabsFollowTheLeftTabAndStepsMarkTheResults) {
  CorvaneApp app = app_with_cases(2, 1);
  // With Library selected, tab 1 must be Outline and the other three Quiet.
  app.view.left_tab = LeftTab::Library;
  BandView v = band_view(app);
  const std::pair<LeftTab, const char*> tabs[] = {
      {LeftTab::Model, "Modèle"}, {LeftTab::Library, "Bibliothèque"}, {LeftTab::Cases, "Cas (2)"},
      {LeftTab::Study, "Étude"}};
  ASSERT_EQ(v.tabs.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(v.tabs[i].tab, tabs[i].first);
    EXPECT_EQ(v.tabs[i].button.text, tabs[i].second);
    EXPECT_EQ(v.tabs[i].button.kind, i == 1 ? ButtonKind::Outline : ButtonKind::Quiet) << i;
    EXPECT_TRUE(v.tabs[i].button.hover.empty());
  }

  // A result colour alone shows the results view, results_mode off.
  app.view.color_mode = ColorMode::StrainEnergy;
  v = band_view(app);
  // results_mode is still false here; the colour mode alone switches the band to steps.
  ASSERT_TRUE(v.results_view);
  ASSERT_EQ(v.steps.size(), 3u);
  EXPECT_EQ(v.steps[0].text, "Préparation");
  EXPECT_EQ(v.steps[0].kind, ButtonKind::Quiet);
  EXPECT_EQ(v.steps[1].text, "Résultats");
  // The current step is drawn Outline and the others Quiet, mirroring the tabs.
  EXPECT_EQ(v.steps[1].kind, ButtonKind::Outline);
  EXPECT_EQ(v.steps[2].text, "Rapport");
  EXPECT_EQ(v.steps[2].kind, ButtonKind::Quiet);
  EXPECT_EQ(v.steps[2].hover, "Écrire le rapport HTML du calcul courant");
  // In the results view the separate "Résultats" button is gone; the step replaces it.
  EXPECT_FALSE(v.results);
}

TEST(Band, EnglishTexts) {
  // Switches the texts to English until the end of this test.
  ScopedLanguage english(1);
  CorvaneApp app = app_with_cases(3, 2);
  BandView v = band_view(app);
  EXPECT_EQ(v.tabs[0].button.text, "Model");
  EXPECT_EQ(v.tabs[1].button.text, "Library");
  EXPECT_EQ(v.tabs[2].button.text, "Cases (3)");
  EXPECT_EQ(v.tabs[3].button.text, "Study");
  EXPECT_EQ(v.solve.text, "▶ Solve");
  EXPECT_EQ(v.results->text, "Results");
  EXPECT_EQ(v.results->hover, "Show the deformed shape and result colors");
  EXPECT_EQ(v.count.text, "2 cases checked");
  // One checked case takes the singular form, and zero takes the plural form.
  EXPECT_EQ(band_view(app_with_cases(3, 1)).count.text, "1 case checked");
  EXPECT_EQ(band_view(app_with_cases(3, 0)).count.text, "0 cases checked");
  EXPECT_EQ(band_view(app_with_cases(0, 0)).count.text, "no cases");
  app.view.results_mode = true;
  v = band_view(app);
  EXPECT_EQ(v.steps[0].text, "Preparation");
  EXPECT_EQ(v.steps[1].text, "Results");
  EXPECT_EQ(v.steps[2].text, "Report");
  EXPECT_EQ(v.steps[2].hover, "Write the HTML report of the current solve");
  // With no progress record, the default text is the English one as well.
  EXPECT_EQ(band_progress(nullptr).text, "Solving…");
}

TEST(Band, ProgressIsCopiedAndAFailedOrMissingRecordShowsTheDefault) {
  JobProgress p;
  report_progress(p, 0.4f, "assemblage du groupe 1/2");
  // Fraction and message are copied unchanged from the record.
  EXPECT_EQ(band_progress(&p), (BandProgress{0.4f, "assemblage du groupe 1/2"}));
  report_progress(p, 0.6f, "");
  // An empty message falls back to the default "Calcul en cours…" text, while the fraction is
  // kept.
  EXPECT_EQ(band_progress(&p), (BandProgress{0.6f, "Calcul en cours…"}));
  {
    // The record's fields are written under its own mutex, the same lock report_progress is
    // expected to take.
    std::lock_guard lock(p.mutex);
    p.fraction = 0.9f;
    p.message = "factorisation";
    p.failed = true;
  }
  // A failed record shows fraction 0 and the default text, ignoring the 0.9 and "factorisation"
  // stored in it.
  EXPECT_EQ(band_progress(&p), (BandProgress{0, "Calcul en cours…"}));
  EXPECT_EQ(band_progress(nullptr), (BandProgress{0, "Calcul en cours…"}));

  // The band reads the application's record while a job runs.
  CorvaneApp app = app_with_cases(1, 1);
  // A study job is faked so the band has a running job whose progress it reads from app.progress.
  start_fake_job(app, Job::Study);
  app.progress = std::make_shared<JobProgress>();
  report_progress(*app.progress, 0.25f, "combinaison 1/4");
  EXPECT_EQ(band_view(app).progress, (BandProgress{0.25f, "combinaison 1/4"}));
}

// ------------------------------------------------------------ results view

TEST(Band, EnteringAndLeavingTheResultsView) {
  struct Row {
    const char* what;
    bool results_mode;
    ColorMode mode, previous;
    bool enter;  // else leave
    ColorMode mode_after, previous_after;
    bool results_mode_after;
  };
  // Traced cases: entering from a property colour saves it as previous and switches to VonMises.
  // Entering with a result colour keeps both modes. Leaving restores the previous colour. Leaving
  // with a property colour keeps it. A result colour with results_mode off still counts as the
  // results view, and leaving it restores Uniform.
  const Row rows[] = {
      {"Résultats from ByMaterial", false, ColorMode::ByMaterial, ColorMode::Uniform, true, ColorMode::VonMises,
       ColorMode::ByMaterial, true},
      {"entering with a result colour keeps it", false, ColorMode::Displacement, ColorMode::BySection, true,
       ColorMode::Displacement, ColorMode::BySection, true},
      {"Préparation from SafetyFactor", true, ColorMode::SafetyFactor, ColorMode::BySection, false,
       ColorMode::BySection, ColorMode::BySection, false},
      {"leaving with a property colour keeps it", true, ColorMode::ByMaterial, ColorMode::Uniform, false,
       ColorMode::ByMaterial, ColorMode::Uniform, false},
      {"a result colour alone is left too", false, ColorMode::StrainEnergy, ColorMode::Uniform, false,
       ColorMode::Uniform, ColorMode::Uniform, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ViewState view;
    view.results_mode = r.results_mode;
    view.color_mode = r.mode;
    view.previous_color_mode = r.previous;
    if (r.enter) {
      enter_results_view(view);
    } else {
      leave_results_view(view);
    }
    EXPECT_EQ(view.color_mode, r.mode_after);
    EXPECT_EQ(view.previous_color_mode, r.previous_after);
    EXPECT_EQ(view.results_mode, r.results_mode_after);
    // in_results_view is true after each enter and false after each leave, whatever the flag and
    // colour were before.
    EXPECT_EQ(in_results_view(view), r.enter);
  }
}

TEST(Band, ActionsActOnlyWhenTheirButtonIsEnabled) {
  // "Résultats" needs current results.
  CorvaneApp app = app_with_cases(2, 1);
  app.view.color_mode = ColorMode::ByMaterial;
  give_results(app, Results::Stale);
  // Stale results: show_results changes nothing, and the view stays in preparation.
  show_results(app);
  EXPECT_FALSE(in_results_view(app.view));
  give_results(app, Results::Current);
  // Current results: the view enters results mode, saving ByMaterial and showing VonMises.
  show_results(app);
  EXPECT_TRUE(app.view.results_mode);
  EXPECT_EQ(app.view.color_mode, ColorMode::VonMises);
  EXPECT_EQ(app.view.previous_color_mode, ColorMode::ByMaterial);

  // The count opens the Cases tab only while nothing is checked.
  open_cases_from_count(app);
  // One case is still checked here, so the click is ignored and the left tab stays on Model.
  EXPECT_EQ(app.view.left_tab, LeftTab::Model);
  // After this no case is checked, so the count becomes the warning that opens the Cases tab.
  app.model.cases.begin()->second.enabled = false;
  open_cases_from_count(app);
  EXPECT_EQ(app.view.left_tab, LeftTab::Cases);

  // "▶ Calculer" starts nothing while a job of any kind runs, or with
  // nothing checked.
  CorvaneApp busy = app_with_cases(2, 2);
  // A known status text shows that solve_checked_cases returned without starting anything.
  busy.status = "avant";
  start_fake_job(busy, Job::Modal);
  EXPECT_EQ(solve_checked_cases(busy), "avant");
  // No solve receiver is stored either, so the refused click leaves no job behind.
  EXPECT_FALSE(busy.solve_rx);
  CorvaneApp idle = app_with_cases(2, 0);
  idle.status = "avant";
  EXPECT_EQ(solve_checked_cases(idle), "avant");
  EXPECT_FALSE(idle.solve_rx);
}

// ------------------------------------------------------------ the status bar

TEST(StatusBar, EquilibriumTextInFixedDigits) {
  struct Row {
    std::array<double, 6> residual;
    const char* text;
  };
  // The magnitude uses only the first three components, the forces: (3, 4, 0) gives 5.00 and (−3,
  // 0, −4) also gives 5.00. Huge values print in fixed notation, not as exponents. The 1e200 row
  // would overflow if its components were squared directly, so it is checked separately.
  const Row rows[] = {
      {{1.5, 0, 0, 0, 0, 0}, "Équilibre |ΣF| = 1.50 N"},
      {{3, 4, 0, 0, 0, 0}, "Équilibre |ΣF| = 5.00 N"},
      {{-3, 0, -4, 0, 0, 0}, "Équilibre |ΣF| = 5.00 N"},
      {{3e-9, 0, 0, 0, 0, 0}, "Équilibre |ΣF| = 0.00 N"},
      {{0, 0, 0, 7e5, -2e6, 1}, "Équilibre |ΣF| = 0.00 N"},  // moments are not part of it
      {{1e20, 0, 0, 0, 0, 0}, "Équilibre |ΣF| = 100000000000000000000.00 N"},
      {{0, 1e200, 1e200, 0, 0, 0}, nullptr},  // no overflow: checked below
  };
  for (const Row& r : rows) {
    if (r.text) {
      EXPECT_EQ(equilibrium_text(r.residual), r.text);
    }
  }
  // rows[6] is the 1e200 row; its text must not contain "inf".
  EXPECT_EQ(equilibrium_text(rows[6].residual).find("inf"), std::string::npos);
  EXPECT_EQ(equilibrium_text({0, 0, 0.125, 0, 0, 0}), "Équilibre |ΣF| = 0.12 N");  // an exact tie goes to even
  ScopedLanguage english(1);
  // The English label swaps only the word; the digits and unit stay the same.
  EXPECT_EQ(equilibrium_text({1.5, 0, 0, 0, 0, 0}), "Equilibrium |ΣF| = 1.50 N");
}

TEST(StatusBar, EquilibriumOnlyWithCurrentResultsOfTheActiveCase) {
  CorvaneApp app = app_with_cases(2, 2);
  // Keys of the first two cases; only the first gets a residual in the results.
  const u64 first = app.model.cases.begin()->first;
  const u64 second = std::next(app.model.cases.begin())->first;
  StaticResults results;
  results.cases[first].residual = {1.5, 0, 0, 0, 0, 0};
  app.static_results = Stamped<StaticResults>{results, current_stamp(app)};
  app.view.active_case = first;
  EXPECT_EQ(equilibrium_label(app), "Équilibre |ΣF| = 1.50 N");

  app.view.active_case = second;  // not part of the solve
  EXPECT_FALSE(equilibrium_label(app));
  app.view.active_case.reset();
  EXPECT_FALSE(equilibrium_label(app));
  app.view.active_case = first;
  bump_revision(app.model);  // any edit makes the results stale
  EXPECT_FALSE(equilibrium_label(app));
  // Restamping the same results with the current stamp makes them match again, so the label
  // returns.
  app.static_results->stamp = current_stamp(app);
  EXPECT_TRUE(equilibrium_label(app));
  raise_model_epoch(app);  // another project
  EXPECT_FALSE(equilibrium_label(app));
  // With no results at all there is no label.
  app.static_results.reset();
  EXPECT_FALSE(equilibrium_label(app));
}

// ------------------------------------------------------------ headless frames

class ChromeFrames : public test::ProgramFrames {
 protected:
  // Replaces the model and raises the epoch, so the application treats it as another project, and
  // anything stamped against the old model no longer matches.
  void use_model(Model model) {
    app.model = std::move(model);
    raise_model_epoch(app);
  }
};

TEST_F(ChromeFrames, CasesTabAndTheWarningCountOpenTheCasesTab) {
  CorvaneApp cases = app_with_cases(3, 0);
  use_model(cases.model);
  h.frame(2);
  // Items are found by path: the band, the tab with its index, then its label.
  EXPECT_EQ(h.item("band/tab#2/Cas (3)").kind, ui::ItemKind::Button);
  EXPECT_FALSE(h.item("band/solve/▶ Calculer").enabled);
  EXPECT_FALSE(h.item("band/results/Résultats").enabled);
  // With no case checked, the count is a clickable item that opens the Cases tab.
  h.click("band/case_count");
  EXPECT_EQ(app.view.left_tab, LeftTab::Cases);

  // Moving to Study first lets the tab click below show a real change.
  app.view.left_tab = LeftTab::Study;
  h.frame();
  h.click("band/tab#2/Cas (3)");
  EXPECT_EQ(app.view.left_tab, LeftTab::Cases);
  h.click("band/tab#0/Modèle");
  EXPECT_EQ(app.view.left_tab, LeftTab::Model);

  // With a case checked the count is a plain label.
  app.model.cases.begin()->second.enabled = true;
  h.frame();
  // With a case checked, the count is no longer a clickable item; one plain label is drawn
  // instead.
  EXPECT_FALSE(h.has("band/case_count"));
  EXPECT_EQ(h.rec.find_labels("1 cas coché").size(), 1u);
  EXPECT_TRUE(h.item("band/solve/▶ Calculer").enabled);
}

TEST_F(ChromeFrames, SolveThenResultsThenPreparation) {
  test::JobCantilever cantilever;
  use_model(cantilever.model);
  app.view.color_mode = ColorMode::BySection;
  h.frame(2);
  // The band's row: the first tab 4 points in from the band's 6-point margin,
  // the solve button 4 + 6 points from the right edge.
  EXPECT_EQ(h.item("band/tab#0/Modèle").rect.min.x, 10);
  // 1490 is the 1500-point window width minus the 6-point margin and the 4-point inset.
  EXPECT_EQ(h.item("band/solve/▶ Calculer").rect.max.x, 1490);
  const ui::Rect solve = h.item("band/solve/▶ Calculer").rect;
  // The band runs from y 30 to 60, so the solve button's centre is at 45.
  EXPECT_NEAR((solve.min.y + solve.max.y) / 2, 45, 0.5);  // centred in the band (30 to 60)

  h.click("band/solve/▶ Calculer");
  ASSERT_TRUE(app.solve_rx);
  // The status names how many checked cases the solve covers.
  EXPECT_EQ(app.status, "Calcul de 1 cas…");
  // Runs the job to completion and takes in its results before the next frame.
  ASSERT_TRUE(test::drain_jobs(app, h.ctx));
  h.frame();
  // The intake showed the results: steps in the band, the case's
  // equilibrium in the status bar.
  ASSERT_TRUE(in_results_view(app.view));
  EXPECT_TRUE(h.has("band/step#0/Préparation"));
  EXPECT_EQ(h.rec.find_labels("Équilibre |ΣF| = 0.00 N").size(), 1u);

  h.click("band/step#0/Préparation");
  EXPECT_FALSE(in_results_view(app.view));
  // Leaving restores BySection, which was saved when the intake entered the results view.
  EXPECT_EQ(app.view.color_mode, ColorMode::BySection);
  h.frame();
  EXPECT_TRUE(h.item("band/results/Résultats").enabled);
  // The equilibrium note stays in the preparation view while the results are current.
  EXPECT_TRUE(h.rec.find_labels("Équilibre |ΣF| = 0.00 N").size() == 1u);
  h.click("band/results/Résultats");
  EXPECT_TRUE(app.view.results_mode);
  EXPECT_EQ(app.view.color_mode, ColorMode::VonMises);

  // Any edit: the equilibrium note goes at once.
  bump_revision(app.model);
  h.frame();
  EXPECT_TRUE(h.rec.find_labels("Équilibre |ΣF| = 0.00 N").empty());
  // The units note stays in the status bar whether or not results are shown.
  EXPECT_EQ(h.rec.find_labels("mm · N · MPa").size(), 1u);
}

TEST_F(ChromeFrames, ReportStepRefusesWithoutResultsThatMatchTheModel) {
  // A result colour without results: the steps show, "Rapport" refuses.
  app.view.color_mode = ColorMode::VonMises;
  h.frame(2);
  h.hover("band/step#2/Rapport");
  EXPECT_TRUE(h.tooltip_shown("Écrire le rapport HTML du calcul courant"));
  h.click("band/step#2/Rapport");
  // Without any results, the report step sets an error instead of writing anything.
  EXPECT_EQ(app.error_text, "Aucun résultat à exporter — lancer un calcul d'abord.");
  // Cleared so the next check sees only the error from the stale case.
  app.error_text.reset();
  give_results(app, Results::Stale);
  h.click("band/step#2/Rapport");
  EXPECT_EQ(app.error_text, "Les résultats ne correspondent plus au modèle — recalculer.");
  // "Résultats" is the current step: a click changes nothing.
  const ViewState before = app.view;
  h.click("band/step#1/Résultats");
  // The whole ViewState is compared, so no field may change on this click.
  EXPECT_EQ(app.view, before);
}

TEST_F(ChromeFrames, ProgressShowsWhileAJobRuns) {
  CorvaneApp cases = app_with_cases(1, 1);
  use_model(cases.model);
  // Unlike start_fake_job, the sender is kept so the channel stays open across the frames. A
  // result is sent only at the end.
  auto [sender, receiver] = one_shot_channel<StudyResult>();
  app.study_rx = Stamped<OneShotReceiver<StudyResult>>{std::move(receiver), current_stamp(app)};
  app.progress = std::make_shared<JobProgress>();
  h.frame(2);
  // Before any report, the band shows the default text.
  EXPECT_EQ(h.rec.find_labels("Calcul en cours…").size(), 1u);
  EXPECT_FALSE(h.item("band/solve/▶ Calculer").enabled);
  report_progress(*app.progress, 0.5f, "combinaison 2/4");
  h.frame();
  const auto labels = h.rec.find_labels("combinaison 2/4");
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->color, ui::color(ui::role::accent));
  // The progress label is drawn in the accent colour at size 10.5.
  EXPECT_EQ(labels[0]->size, 10.5f);
  // Right of the tabs, left of the toolbar.
  EXPECT_GT(labels[0]->rect.min.x, h.item("band/tab#3/Étude").rect.max.x);
  EXPECT_LT(labels[0]->rect.max.x, h.rec.find_labels("1 cas coché").at(0)->rect.min.x);
  (void)sender.send(StudyResult{});
}

TEST_F(ChromeFrames, LongStatusStopsBeforeTheUnitsNote) {
  // 400 characters, far wider than the bar, to force the status label to stop short.
  app.status = std::string(400, 'x');
  h.frame(2);
  const auto status = h.rec.find_labels(app.status);
  const auto units = h.rec.find_labels("mm · N · MPa");
  ASSERT_EQ(status.size(), 1u);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(status[0]->rect.min.x, 12);  // 6-point margin, then a space of 6
  // At least a 4-point gap separates the status text from the units note.
  EXPECT_LE(status[0]->rect.max.x, units[0]->rect.min.x - 4);
  // 1500 − 6 − 6 = 1488: the window width less the margin and a space of 6.
  EXPECT_EQ(units[0]->rect.max.x, 1500 - 6 - 6);
  EXPECT_EQ(status[0]->color, ui::color(ui::role::text_secondary));
  EXPECT_EQ(units[0]->color, ui::color(ui::role::text_muted));
  // Hovering the centre of the units note must show its tooltip about the file units.
  h.move_to({(units[0]->rect.min.x + units[0]->rect.max.x) / 2, (units[0]->rect.min.y + units[0]->rect.max.y) / 2});
  EXPECT_TRUE(h.tooltip_shown(
      "Le modèle et les fichiers sont en mm / N / MPa, quelle que soit l'unité d'affichage choisie"));
}

}  // namespace
}  // namespace corvane
