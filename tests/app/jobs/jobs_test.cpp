/*
 * Tests the background job layer: the shared progress record that a worker reports into and the
 * interface reads, the starts for the static solve, the configuration study and the modal
 * analysis, and how their results are taken back on the interface thread. Each start backs off
 * when a receiver of its kind already exists. Otherwise it builds or refreshes the mesh, stamps a
 * one-shot receiver with the model's epoch and revision, and spawns a worker. drain_jobs then
 * takes the results, which land as current, stale or dropped according to that stamp. Some tests
 * install receivers by hand or run a job body on the test thread with allocations refused. The
 * last test lays out the progress bar in a bare ImGui frame.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/failing_allocations.h"
#include "app/job_fixture.h"
#include "app/jobs/jobs.h"
#include "app/state.h"
#include "framework/imgui_bridge.h"

namespace corvane {
namespace {

using test::drain_jobs;
using test::JobCantilever;
using test::ScopedLanguage;

// ------------------------------------------------------------ progress

TEST(JobProgress, ReportsAreClampedAndCopied) {
  // Each row pairs a reported fraction with the one the record must hold: 1.7 is clamped to 1,
  // -0.5 to 0, and NaN also ends as 0, so the record never holds a value outside [0, 1].
  struct Row {
    float reported;
    float stored;
  };
  const Row rows[] = {{0.25f, 0.25f}, {1.7f, 1.0f}, {-0.5f, 0.0f}, {std::nanf(""), 0.0f}, {1.0f, 1.0f}};
  for (const Row& r : rows) {
    // A fresh record for each row, so no earlier report can mask the clamping of the next one.
    JobProgress p;
    report_progress(p, r.reported, "assemblage");
    EXPECT_EQ(p.fraction, r.stored) << r.reported;
    EXPECT_EQ(p.message, "assemblage");
  }
}

TEST(JobProgress, FailureMarkFreezesTheRecordAndHidesTheBar) {
  JobProgress p;
  report_progress(p, 0.5f, "factorisation");
  {
    // Failure is set by hand under the record's mutex; after it, the 0.9 report is ignored and the
    // 0.5 and factorisation pair stays.
    std::lock_guard lock(p.mutex);
    p.failed = true;
  }
  report_progress(p, 0.9f, "résolution");
  EXPECT_EQ(p.fraction, 0.5f);
  EXPECT_EQ(p.message, "factorisation");
  EXPECT_FALSE(progress_view(&p));
}

TEST(JobProgress, BarTextAndFill) {
  struct Row {
    float fraction;
    const char* message;
    ProgressView expected;
  };
  // The text is the percentage alone when the message is empty, otherwise the message, an em dash
  // and the percentage; 0.333 gives 33.3, shown as 33 %, while the fill keeps the exact fraction.
  const Row rows[] = {
      {0.25f, "", {0.25f, "25 %"}},
      {1.0f, "terminé", {1.0f, "terminé — 100 %"}},
      {0.0f, "", {0.0f, "0 %"}},
      {0.333f, "cas 1/3", {0.333f, "cas 1/3 — 33 %"}},
  };
  for (const Row& r : rows) {
    JobProgress p;
    report_progress(p, r.fraction, r.message);
    EXPECT_EQ(progress_view(&p), std::optional<ProgressView>(r.expected)) << r.message;
  }
  // A null record gives no bar at all.
  EXPECT_FALSE(progress_view(nullptr));
}

TEST(JobProgress, NewProgressReplacesTheShownRecord) {
  CorvaneApp app;
  // Each new_progress installs a new record as the one the interface shows.
  const ProgressHandle first = new_progress(app);
  EXPECT_EQ(app.progress, first);
  const ProgressHandle second = new_progress(app);
  EXPECT_EQ(app.progress, second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.use_count(), 1);  // only the earlier worker still holds it
  // Reports into the replaced record no longer reach the bar: the shown record still reads 0 %.
  report_progress(*first, 0.5f, "ancien");
  EXPECT_EQ(progress_view(app.progress.get())->text, "0 %");
}

TEST(CheckedCases, AscendingIdentifiersOfEnabledCases) {
  // Cases go in out of order and case 5 is disabled; the ids must come back sorted as 3, 4, 9
  // without 5, and an empty model gives an empty list.
  Model m;
  LoadCase on, off;
  off.enabled = false;
  m.cases[9] = on;
  m.cases[3] = on;
  m.cases[5] = off;
  m.cases[4] = on;
  EXPECT_EQ(checked_case_ids(m), (std::vector<u64>{3, 4, 9}));
  EXPECT_TRUE(checked_case_ids(Model{}).empty());
}

// ------------------------------------------------------------ starts that run nothing

// An application holding the cantilever, as after start.
CorvaneApp app_with(const Model& model) {
  CorvaneApp app;
  app.model = model;
  // The epoch is raised after installing the model, so stamps taken from here on belong to this
  // model.
  raise_model_epoch(app);
  // "avant" marks an untouched status line, so a test can tell a start that wrote no status.
  app.status = "avant";
  return app;
}

TEST(JobStarts, NothingToRun) {
  const JobCantilever c;
  struct Row {
    const char* what;
    std::uint8_t language;
    void (*act)(CorvaneApp&);
    const char* status;
  };
  // An empty case list makes the solve say so in the chosen language, while a study with every
  // case unchecked returns without a word, leaving "avant".
  const Row rows[] = {
      {"solve, empty list", 0, [](CorvaneApp& a) { start_solve(a, {}); }, "Aucun cas coché — rien à calculer."},
      {"solve, empty list, English", 1, [](CorvaneApp& a) { start_solve(a, {}); },
       "No cases checked — nothing to solve."},
      {"study, nothing checked", 0, [](CorvaneApp& a) {
         for (auto& [id, lc] : a.model.cases) lc.enabled = false;
         start_study(a);
       },
       "avant"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScopedLanguage lang(r.language);
    // A fresh application for each row, so state left by one row cannot satisfy the next row's
    // checks.
    CorvaneApp app = app_with(c.model);
    r.act(app);
    EXPECT_EQ(app.status, r.status);
    EXPECT_FALSE(app.mesh);  // no mesh built
    // No receiver of any kind, no progress record and no study flag: a start with nothing to run
    // leaves no trace beyond the status.
    EXPECT_FALSE(app.solve_rx || app.study_rx || app.modal_rx);
    EXPECT_FALSE(app.progress);
    EXPECT_FALSE(app.study_started);
  }
}

TEST(JobStarts, SecondStartOfARunningKindChangesNothing) {
  const JobCantilever c;
  struct Row {
    const char* what;
    void (*start)(CorvaneApp&);
  };
  // Each row starts one kind while receivers of all three kinds already exist; the start must find
  // its own kind's receiver and back off.
  const Row rows[] = {
      {"solve", [](CorvaneApp& a) { start_solve(a, {a.model.cases.begin()->first}); }},
      {"study", [](CorvaneApp& a) { start_study(a); }},
      {"modal", [](CorvaneApp& a) { start_modal(a); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app = app_with(c.model);
    // A job of each kind runs: its receiver is present and nobody sends.
    auto solve = one_shot_channel<StaticResults>();
    auto study = one_shot_channel<StudyResult>();
    auto modal = one_shot_channel<ModalOutcome>();
    // A fixed stamp that the checks below compare against, to show that no receiver was replaced.
    const ModelStamp old{0, 1};
    app.solve_rx = Stamped<OneShotReceiver<StaticResults>>{std::move(solve.second), old};
    app.study_rx = Stamped<OneShotReceiver<StudyResult>>{std::move(study.second), old};
    app.modal_rx = Stamped<OneShotReceiver<ModalOutcome>>{std::move(modal.second), old};
    const ProgressHandle shown = new_progress(app);
    // The thread count before the start; an unchanged count afterwards shows that no worker was
    // spawned.
    const u64 threads = live_job_threads();
    r.start(app);
    EXPECT_EQ(app.status, "avant");
    EXPECT_EQ(app.progress, shown);
    EXPECT_EQ(live_job_threads(), threads);
    EXPECT_EQ(app.solve_rx->stamp, old);
    EXPECT_EQ(app.study_rx->stamp, old);
    EXPECT_EQ(app.modal_rx->stamp, old);
    EXPECT_FALSE(app.study_started);
  }
}

TEST(JobStarts, StudyAndModalMakeTheMeshCurrentEvenWhileTheirKindRuns) {
  const JobCantilever c;
  CorvaneApp app = app_with(c.model);
  auto study = one_shot_channel<StudyResult>();
  auto modal = one_shot_channel<ModalOutcome>();
  // Receivers of both kinds are present, so neither start spawns a job, yet each still brings the
  // mesh up to the model.
  app.study_rx = Stamped<OneShotReceiver<StudyResult>>{std::move(study.second), {}};
  app.modal_rx = Stamped<OneShotReceiver<ModalOutcome>>{std::move(modal.second), {}};
  start_study(app);
  ASSERT_TRUE(app.mesh);
  EXPECT_TRUE(mesh_is_current(app));
  // The edit bumps the revision, making the study's mesh stale until start_modal rebuilds it at
  // the new revision.
  bump_revision(app.model);
  start_modal(app);
  EXPECT_TRUE(mesh_is_current(app));
  EXPECT_EQ(app.mesh->value.revision, app.model.revision);
}

TEST(JobStarts, AModelTooLargeToMeshStartsNothing) {
  JobCantilever c;
  // Twenty million subdivisions on one segment make meshing fail before any job starts.
  c.model.segments.at(c.segment).subdivisions = 20'000'000;
  CorvaneApp app = app_with(c.model);
  start_solve(app, {c.load_case});
  // rfind at position 0 checks only that the status begins with the message; the rest of the text
  // is not fixed here.
  EXPECT_EQ(app.status.rfind("Maillage trop grand", 0), 0u) << app.status;
  EXPECT_FALSE(app.solve_rx);
  EXPECT_FALSE(app.mesh);
  app.status = "avant";
  // The same failure from a modal start goes to error_text instead.
  start_modal(app);
  EXPECT_EQ(app.status, "avant");  // modal errors go to the error window
  ASSERT_TRUE(app.error_text);
  EXPECT_EQ(app.error_text->rfind("Maillage trop grand", 0), 0u);
  EXPECT_FALSE(app.modal_rx);
}

TEST(JobStarts, StudyAnnouncesTwoToTheConfigurationsUpToTwelve) {
  struct Row {
    std::size_t configurations;
    std::uint8_t language;
    const char* status;
  };
  // The rows trace 2 to the power min(n, 12): 0 configurations give 1, 3 give 8, and 15 are capped
  // to 2^12 = 4096.
  const Row rows[] = {
      {0, 0, "Étude : 1 combinaisons…"},
      {3, 1, "Study: 8 combinations…"},
      {15, 0, "Étude : 4096 combinaisons…"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.configurations);
    ScopedLanguage lang(r.language);
    JobCantilever c;
    // Without supports every combination fails at once: the study is quick.
    c.model.cases.at(c.load_case).supports.clear();
    for (std::size_t i = 0; i < r.configurations; ++i) {
      // Each configuration names the same single segment; only their count matters here.
      c.model.configurations.push_back(Configuration{"C" + std::to_string(i), {c.segment}});
    }
    CorvaneApp app = app_with(c.model);
    ui::Context ctx;
    start_study(app);
    EXPECT_EQ(app.status, r.status);
    EXPECT_TRUE(app.study_started);
    ASSERT_TRUE(drain_jobs(app, ctx));
    ASSERT_TRUE(app.study_results);
    // The results hold one row per announced combination, so the cap applies to the work done, not
    // only to the status text.
    EXPECT_EQ(app.study_results->value.rows.size(), std::size_t{1} << std::min<std::size_t>(r.configurations, 12));
  }
}

// ------------------------------------------------------------ real threads

TEST(JobThreads, SolveRunsAndArrivesCurrent) {
  // Runs a real solve thread on the cantilever and checks both the double-press guard and the
  // result that arrives.
  const JobCantilever c;
  CorvaneApp app = app_with(c.model);
  ui::Context ctx;
  start_solve(app, checked_case_ids(app.model));
  EXPECT_EQ(app.status, "Calcul de 1 cas…");
  ASSERT_TRUE(app.solve_rx);
  // The receiver carries the stamp of the model as started; the results are judged against it when
  // they arrive.
  EXPECT_EQ(app.solve_rx->stamp, current_stamp(app));
  ASSERT_TRUE(app.progress);
  // A second press while it runs: same status, same bar, no second thread.
  const ProgressHandle shown = app.progress;
  start_solve(app, checked_case_ids(app.model));
  EXPECT_EQ(app.status, "Calcul de 1 cas…");
  EXPECT_EQ(app.progress, shown);

  // drain_jobs must succeed before any result is read.
  ASSERT_TRUE(drain_jobs(app, ctx));
  EXPECT_EQ(app.status, "Calcul terminé : 1 cas résolus.");
  // Taking in the results clears the shown progress record.
  EXPECT_FALSE(app.progress);
  ASSERT_TRUE(static_results_current(app));
  const CaseResult* r = current_case_result(app, c.load_case);
  ASSERT_NE(r, nullptr);
  const u64 tip = current_mesh(app)->node_index.at(c.tip);
  // PL³ / 3EI with P = 1000, L³ = 1e9, E = 210000 and I = 1e6 gives about -1.587 on the third
  // displacement component.
  EXPECT_NEAR(r->displacements[tip][2], -1000.0 * 1e9 / (3 * 210000.0 * 1e6), 1e-6);
  // A finished solve also switches the view to the solved case in results mode.
  EXPECT_EQ(app.view.active_case, c.load_case);
  EXPECT_TRUE(app.view.results_mode);
}

TEST(JobThreads, ResultsOfAnEditedModelArriveStale) {
  const JobCantilever c;
  CorvaneApp app = app_with(c.model);
  ui::Context ctx;
  start_solve(app, {c.load_case});
  const ModelStamp started = current_stamp(app);
  bump_revision(app.model);  // an edit during the solve
  ASSERT_TRUE(drain_jobs(app, ctx));
  ASSERT_TRUE(app.static_results);
  // The results keep the stamp taken at start, one revision behind the model, so every accessor of
  // current results refuses them.
  EXPECT_EQ(app.static_results->stamp, started);
  EXPECT_EQ(app.static_results->value.cases.size(), 1u);  // stored all the same
  EXPECT_FALSE(static_results_current(app));
  EXPECT_EQ(current_static_results(app), nullptr);
  EXPECT_EQ(current_case_result(app, c.load_case), nullptr);
}

TEST(JobThreads, ResultsOfAReplacedProjectAreDroppedEvenWithTheSameRevision) {
  const JobCantilever c;
  CorvaneApp app = app_with(c.model);
  ui::Context ctx;
  start_solve(app, {c.load_case});
  Model other = new_project_model(Preferences{});
  other.revision = app.model.revision;  // what the stamp holds
  app.model = other;
  // Only the raised epoch tells the two models apart; with equal revisions it is what makes the
  // results drop instead of being kept as stale.
  raise_model_epoch(app);
  ASSERT_TRUE(drain_jobs(app, ctx));
  EXPECT_FALSE(app.static_results);
  EXPECT_EQ(app.status, "Calcul terminé pour le projet précédent : résultats ignorés.");
}

TEST(JobThreads, ModalCaseThatNoLongerExistsRunsFreeFree) {
  const JobCantilever c;
  struct Row {
    const char* what;
    std::optional<u64> modal_case;
    bool free_free;
  };
  // 999 is an id absent from the model and nullopt means no case chosen; both fall back to a
  // free-free analysis.
  const Row rows[] = {
      {"existing case", c.load_case, false},
      {"deleted case", 999, true},
      {"no case", std::nullopt, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app = app_with(c.model);
    ui::Context ctx;
    app.modal_case = r.modal_case;
    // Eight modes are requested; only the first frequency is checked.
    app.mode_count = 8;
    start_modal(app);
    EXPECT_EQ(app.status, "Analyse modale en cours…");
    ASSERT_TRUE(drain_jobs(app, ctx));
    ASSERT_TRUE(app.modal_results) << app.error_text.value_or("");
    ASSERT_FALSE(app.modal_results->frequencies.empty());
    // Free-free: rigid-body modes at (numerically) zero frequency; held by
    // the clamped root, the first bending mode lies far above.
    if (r.free_free) {
      EXPECT_LT(app.modal_results->frequencies[0], 1.0);
      EXPECT_EQ(app.modal_results->supports_label, "libre-libre");
    } else {
      EXPECT_GT(app.modal_results->frequencies[0], 50.0);
      EXPECT_EQ(app.modal_results->supports_label, "Poids");
    }
    EXPECT_TRUE(modal_results_current(app));
  }
}

TEST(JobThreads, AWorkerThatThrowsEndsAsAnInterruptedJob) {
  CorvaneApp app;
  ui::Context ctx;
  auto [tx, rx] = one_shot_channel<StaticResults>();
  // The receiver and progress record are installed by hand, as start_solve installs them, for a
  // worker spawned directly below.
  app.solve_rx = Stamped<OneShotReceiver<StaticResults>>{std::move(rx), current_stamp(app)};
  ProgressHandle worker_progress = new_progress(app);
  struct Faulty {
    OneShotSender<StaticResults> sender;
    ProgressHandle progress;
  };
  // The body throws after one progress report; the interface then reports an interrupted thread,
  // clears the bar, and leaves the results and the error window untouched.
  spawn_job_thread<Faulty>(
      [](Faulty job) noexcept {
        run_job_body("calcul", job.sender, [&]() -> StaticResults {
          report_progress(*job.progress, 0.5f, "assemblage");
          throw std::runtime_error("invariant rompu");
        });
      },
      Faulty{std::move(tx), std::move(worker_progress)});
  // A 30-second bound for the worker to end.
  ASSERT_TRUE(drain_jobs(app, ctx, std::chrono::seconds(30)));
  EXPECT_EQ(app.status, "Le calcul a échoué (thread interrompu).");
  EXPECT_FALSE(app.progress);
  EXPECT_FALSE(app.static_results);
  EXPECT_FALSE(app.error_text);
}

// A job's body run on this thread, with its receiver and progress record
// installed as its start installs them, one allocation of the body refused
// (the n-th): whether the refusal came.
using RefusedJob = bool (*)(CorvaneApp& app, const JobCantilever& c, std::size_t n);

bool solve_refused(CorvaneApp& app, const JobCantilever& c, std::size_t n) {
  auto [sender, receiver] = one_shot_channel<StaticResults>();
  app.solve_rx = Stamped<OneShotReceiver<StaticResults>>{std::move(receiver), current_stamp(app)};
  SolveJob job{std::move(sender), new_progress(app), app.model, app.mesh->value, {c.load_case}, nullptr};
  // The refusal is armed only after the job is built, so only the body's own allocations count
  // toward n.
  test::FailingAllocation failing(n);
  run_solve_job(std::move(job));
  return failing.fired();
}

bool study_refused(CorvaneApp& app, const JobCantilever& c, std::size_t n) {
  auto [sender, receiver] = one_shot_channel<StudyResult>();
  app.study_rx = Stamped<OneShotReceiver<StudyResult>>{std::move(receiver), current_stamp(app)};
  StudyJob job{std::move(sender), new_progress(app), app.model, app.mesh->value, {c.load_case}};
  test::FailingAllocation failing(n);
  run_study_job(std::move(job));
  return failing.fired();
}

bool modal_refused(CorvaneApp& app, const JobCantilever&, std::size_t n) {
  auto [sender, receiver] = one_shot_channel<ModalOutcome>();
  app.modal_rx = Stamped<OneShotReceiver<ModalOutcome>>{std::move(receiver), current_stamp(app)};
  // No case, so a free-free analysis, and four modes.
  ModalJob job{std::move(sender), new_progress(app), app.model, app.mesh->value, std::nullopt, 4, false, nullptr};
  test::FailingAllocation failing(n);
  run_modal_job(std::move(job));
  return failing.fired();
}

// Memory refused inside a job, at one allocation after another of its body:
// a job that runs out of memory says so as a command that fails for want of
// memory does, naming the job, in the interface's language — "Mémoire
// insuffisante : …" in the error window and the status line — and never as
// a broken thread; the results it would have replaced stay. Past its last
// allocation it brings its result.
TEST(JobThreads, AJobShortOfMemorySaysSoAndNamesTheJob) {
  const JobCantilever c;
  struct Row {
    const char* what;
    std::uint8_t language;
    RefusedJob run;
    const char* told;  // the status line; the error window adds the second sentence
    const char* unchanged;
  };
  const char* const kUnchangedFr =
      " Le modèle, ses modifications non enregistrées et l'historique d'annulation sont inchangés.";
  const char* const kUnchangedEn = " The model, its unsaved changes and the undo history are unchanged.";
  // Each row pairs a job with a language and the two texts it must produce; the error window shows
  // told followed by unchanged.
  const Row rows[] = {
      {"solve", 0, &solve_refused, "Mémoire insuffisante : le calcul n'a pas abouti.", kUnchangedFr},
      {"solve, English", 1, &solve_refused, "Not enough memory: the solve did not complete.", kUnchangedEn},
      {"study", 0, &study_refused, "Mémoire insuffisante : l'étude n'a pas abouti.", kUnchangedFr},
      {"study, English", 1, &study_refused, "Not enough memory: the study did not complete.", kUnchangedEn},
      {"modes", 0, &modal_refused, "Mémoire insuffisante : le calcul des modes propres n'a pas abouti.",
       kUnchangedFr},
      {"modes, English", 1, &modal_refused, "Not enough memory: the natural-modes analysis did not complete.",
       kUnchangedEn},
  };
  // The results of an earlier solve, which a failed job leaves as they are.
  StaticResults earlier;
  // A marker message that a completed solve would replace, so its survival shows that the earlier
  // results stayed.
  earlier.messages = {"plus tôt"};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScopedLanguage language(r.language);
    std::size_t short_of_memory = 0;
    bool fired = true;
    // n runs from 1 to 60 one by one, then grows by an eighth with integer division (60, 67, 75,
    // 84…), until an n past the body's last allocation leaves the refusal unfired or n reaches ten
    // million.
    for (std::size_t n = 1; fired && n < 10000000; n = n < 60 ? n + 1 : n * 9 / 8) {
      SCOPED_TRACE(n);
      CorvaneApp app = app_with(c.model);
      // The mesh is built before the helper runs, since the job copies app.mesh's value.
      ASSERT_TRUE(make_mesh_current(app));
      app.static_results = Stamped<StaticResults>{earlier, current_stamp(app)};
      ui::Context ctx;
      fired = r.run(app, c, n);
      // The job ran to its end on this thread, so its outcome can be taken in at once.
      take_job_results(app, ctx);
      EXPECT_FALSE(app.solve_rx || app.study_rx || app.modal_rx) << "taken in at once";
      EXPECT_FALSE(app.progress);
      EXPECT_EQ(app.status.find("thread"), std::string::npos) << app.status;
      // Any error text must be a memory shortage, in either language.
      if (app.error_text && app.error_text->rfind("Mémoire", 0) != 0 && app.error_text->rfind("Not enough", 0) != 0) {
        ADD_FAILURE() << *app.error_text;
      }
      // A status equal to told is how a refusal the job could not get past is recognised.
      if (app.status == r.told) {
        ++short_of_memory;
        ASSERT_TRUE(fired);
        ASSERT_TRUE(app.error_text);
        EXPECT_EQ(*app.error_text, std::string(r.told) + r.unchanged);
        EXPECT_EQ(app.static_results->value.messages, earlier.messages);
        EXPECT_FALSE(app.study_results || app.modal_results);
        EXPECT_FALSE(app.study_summary_open);
      } else {
        // A refusal the job got past, or none: its result.
        EXPECT_FALSE(app.error_text) << *app.error_text;
        EXPECT_TRUE(app.static_results->value.messages != earlier.messages || app.study_results ||
                    app.modal_results)
            << app.status;
      }
      // The run that refused nothing is the whole solve, so its tip deflection must be right.
      if (!fired && r.run == &solve_refused) {
        // The whole solve: the tip deflection PL³ / 3EI.
        const CaseResult* result = current_case_result(app, c.load_case);
        ASSERT_NE(result, nullptr);
        const u64 tip = current_mesh(app)->node_index.at(c.tip);
        EXPECT_NEAR(result->displacements[tip][2], -1000.0 * 1e9 / (3 * 210000.0 * 1e6), 1e-6);
      }
    }
    // The loop must have ended by passing the body's last allocation, not by reaching the limit on
    // n.
    EXPECT_FALSE(fired) << "the job's allocations ran out before the refusals";
    // More than ten refusals must have ended the job, so the shortage path is reached from many
    // points of the body.
    EXPECT_GT(short_of_memory, 10u);
  }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A bare ImGui frame without a window system: enough to lay widgets out.
class ImGuiFrame {
 public:
  // The font atlas is built before NewFrame and its pixels are only fetched for that; no ini file
  // is written, and the window gives draw_progress a place to lay out.
  ImGuiFrame() {
    ui::create_imgui_context();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::NewFrame();
    ImGui::Begin("progress");
  }
  // Ends the window, then the frame, then destroys the context, undoing the constructor in
  // reverse.
  ~ImGuiFrame() {
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext();
  }
};

TEST(JobProgress, BarIs230PointsWideAndAbsentWhenMarked) {
  ui::Context ctx;
  // frame is declared after ctx, so the ImGui frame and context are torn down before ctx.
  ImGuiFrame frame;
  auto record = std::make_shared<JobProgress>();
  report_progress(*record, 0.4f, "assemblage");
  const ImVec2 before = ImGui::GetCursorScreenPos();
  draw_progress(ctx, record);
  // The bar's item rectangle is 230 points wide, and the cursor moves down below it.
  EXPECT_EQ(ImGui::GetItemRectSize().x, 230.0f);
  EXPECT_GT(ImGui::GetCursorScreenPos().y, before.y);

  // The cursor after the bar; a draw that lays nothing out leaves y here.
  const ImVec2 after_bar = ImGui::GetCursorScreenPos();
  {
    std::lock_guard lock(record->mutex);
    record->failed = true;
  }
  // Both a failed record and a null handle must draw nothing.
  draw_progress(ctx, record);
  draw_progress(ctx, nullptr);
  EXPECT_EQ(ImGui::GetCursorScreenPos().y, after_bar.y);  // nothing laid out
}

}  // namespace
}  // namespace corvane
