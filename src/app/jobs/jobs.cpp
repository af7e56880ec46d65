/*
 * Starts the three background analyses and runs their thread bodies. Each start function first
 * makes the mesh current, then allocates a one-shot channel stamped with the current model, a
 * fresh progress record and a job holding copies of the model and the mesh. It then records an
 * undo restore through note_job_start and spawns the thread, and only after that installs the
 * receiver, progress, scene and status into the application. Workers write into the mutex-guarded
 * progress record through progress_callback, and progress_view copies it out for the bar. A global
 * counter tracks how many job threads are alive.
 */
#include "app/jobs/jobs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include "app/commands/editing.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/solver/mod.h"

namespace corvane {

namespace {

// Raised by job_thread_started and lowered by job_thread_ended around each job thread's life;
// live_job_threads reads it.
std::atomic<u64> g_live_job_threads{0};

float clamp_fraction(float f) {
  // The negated comparison also rejects NaN, since every comparison with NaN is false. For example
  // NaN gives 0, -0.2 gives 0 and 1.7 gives 1.
  if (!(f >= 0.0f)) return 0.0f;  // also a fraction that is not a number
  return f > 1.0f ? 1.0f : f;
}

}  // namespace

// ------------------------------------------------------------ progress

ProgressHandle new_progress(CorvaneApp& app) {
  auto record = std::make_shared<JobProgress>();
  // The application's handle now points at the new record, and the returned handle shares it. A
  // worker still holding the previous record keeps it alive on its own.
  app.progress = record;
  return record;
}

void report_progress(JobProgress& progress, float fraction, std::string_view message) {
  std::lock_guard lock(progress.mutex);
  // Once a record is marked failed it stays frozen, and later reports are dropped silently.
  if (progress.failed) return;
  try {
    // The message is assigned before the fraction, so a throwing assign leaves the fraction
    // untouched. The catch below marks the record and rethrows the exception into the analysis.
    progress.message.assign(message);
    progress.fraction = clamp_fraction(fraction);
  } catch (...) {
    progress.failed = true;  // a fault left the record half written
    throw;
  }
}

ProgressFn progress_callback(ProgressHandle progress) {
  // The lambda owns a handle to the record, so the record lives as long as the callback even after
  // the application replaces its own progress.
  return [progress = std::move(progress)](float fraction, const std::string& message) {
    report_progress(*progress, fraction, message);
  };
}

std::string progress_text(float fraction, std::string_view message) {
  // The percentage is computed in float and rounded by the format. For example 0.456 gives 45.6,
  // which is shown as "46 %".
  const float pct = fraction * 100.0f;
  if (message.empty()) return fmt::format("{:.0f} %", pct);
  return fmt::format("{} — {:.0f} %", message, pct);
}

std::optional<ProgressView> progress_view(const JobProgress* progress) {
  if (!progress) return std::nullopt;
  float fraction = 0;
  std::string message;
  {
    std::lock_guard lock(progress->mutex);
    if (progress->failed) return std::nullopt;
    fraction = progress->fraction;
    message = progress->message;
  }
  // The fields are copied under the lock and the text is built after it is released, so the worker
  // is not held up while the string is formatted.
  return ProgressView{clamp_fraction(fraction), progress_text(fraction, message)};
}

void draw_progress(ui::Context&, const ProgressHandle& progress) {
  const std::optional<ProgressView> view = progress_view(progress.get());
  if (!view) return;
  // The overlay is drawn as plain text, never parsed as a format.
  ImGui::ProgressBar(view->fraction, ImVec2(230.0f, 0.0f), view->text.c_str());
}

// ------------------------------------------------------------ starting jobs

std::vector<u64> checked_case_ids(const Model& model) {
  std::vector<u64> ids;
  for (const auto& [id, c] : model.cases) {
    if (c.enabled) ids.push_back(id);
  }
  return ids;
}

namespace {

// A job started by an action that fails later is taken back with it: its
// receiving end is dropped (the value it sends is then dropped too), and
// the progress record and the prepared scene are those of before.
template <class Restore>
void note_job_start(CorvaneApp& app, Restore restore) {
  // The restore captures app.progress as it is at this call, before the caller installs the new
  // record. Undoing therefore brings back the earlier record and then runs the job-specific
  // restore.
  note_in_place_edit(app, [progress = app.progress, restore](CorvaneApp& a) mutable noexcept {
    a.progress = std::move(progress);
    restore(a);
  });
}

}  // namespace

void start_solve(CorvaneApp& app, std::vector<u64> case_ids) {
  // A live receiver means a solve is still pending, and the request is dropped without touching
  // the status line.
  if (app.solve_rx) return;  // one static solve at a time; the running one goes on
  if (case_ids.empty()) {
    app.status = std::string(tr("Aucun cas coché — rien à calculer.", "No cases checked — nothing to solve."));
    return;
  }
  // The mesh must be current before the job copies app.mesh->value below. A meshing error ends the
  // start with the builder's text.
  if (const Status meshed = make_mesh_current(app); !meshed) {
    app.status = meshed.error();
    return;
  }
  // All that allocates first.
  const std::size_t n = case_ids.size();
  auto [sender, receiver] = one_shot_channel<StaticResults>();
  Stamped<OneShotReceiver<StaticResults>> rx{std::move(receiver), current_stamp(app)};
  auto progress = std::make_shared<JobProgress>();
  SolveJob job{std::move(sender), progress, app.model, app.mesh->value, std::move(case_ids),
               app.solve_preparation ? app.solve_preparation(app) : nullptr};
  // The application keeps the same preparation object that the worker fills, so the scene prepared
  // on the thread can be reached once the results arrive.
  std::shared_ptr<SolvePreparation> scene = job.prepare;
  std::string status =
      ui_language() == 1 ? fmt::format("Solving {} cases…", n) : fmt::format("Calcul de {} cas…", n);
  // Undo drops the receiver, which discards the job's value, and puts back the scene that was
  // there before this start.
  note_job_start(app, [scene = app.solve_scene](CorvaneApp& a) mutable noexcept {
    a.solve_rx.reset();
    a.solve_scene = std::move(scene);
  });
  // If spawning rethrows (memory refused), the assignments below never run, so the application's
  // receiver, progress, scene and status stay as they were.
  spawn_job_thread(&run_solve_job, std::move(job));
  app.solve_rx = std::move(rx);
  app.progress = std::move(progress);
  app.solve_scene = std::move(scene);
  app.status = std::move(status);
}

void start_study(CorvaneApp& app) {
  std::vector<u64> case_ids = checked_case_ids(app.model);
  // Unlike a solve, an empty selection returns without any status message.
  if (case_ids.empty()) return;
  if (const Status meshed = make_mesh_current(app); !meshed) {
    app.status = meshed.error();
    return;
  }
  // This check comes after meshing, so a request made while a study runs still refreshes the mesh.
  if (app.study_rx) return;
  auto [sender, receiver] = one_shot_channel<StudyResult>();
  Stamped<OneShotReceiver<StudyResult>> rx{std::move(receiver), current_stamp(app)};
  auto progress = std::make_shared<JobProgress>();
  StudyJob job{std::move(sender), progress, app.model, app.mesh->value, std::move(case_ids)};
  // The configuration count is capped at kMaxStudyConfigurations before the shift, which keeps the
  // shift within u64. For example, 3 configurations give 1 << 3 = 8 combinations.
  const std::size_t k = std::min(app.model.configurations.size(), kMaxStudyConfigurations);
  const u64 combinations = u64{1} << k;
  std::string status = ui_language() == 1 ? fmt::format("Study: {} combinations…", combinations)
                                          : fmt::format("Étude : {} combinaisons…", combinations);
  note_job_start(app, [started = app.study_started](CorvaneApp& a) noexcept {
    a.study_rx.reset();
    a.study_started = started;
  });
  spawn_job_thread(&run_study_job, std::move(job));
  app.study_rx = std::move(rx);
  app.progress = std::move(progress);
  // The start time is taken after the spawn succeeds; undo restores the previous value captured
  // above.
  app.study_started = std::chrono::steady_clock::now();
  app.status = std::move(status);
}

void start_modal(CorvaneApp& app) {
  if (const Status meshed = make_mesh_current(app); !meshed) {
    // Modal errors go to the error window; the status line is left alone.
    app.error_text = meshed.error();
    return;
  }
  if (app.modal_rx) return;
  std::optional<LoadCase> load_case;
  // A modal_case that is set but no longer found in the model leaves load_case empty, which the
  // job treats as free-free.
  if (app.modal_case) {
    if (const auto it = app.model.cases.find(*app.modal_case); it != app.model.cases.end()) load_case = it->second;
  }
  auto [sender, receiver] = one_shot_channel<ModalOutcome>();
  Stamped<OneShotReceiver<ModalOutcome>> rx{std::move(receiver), current_stamp(app)};
  auto progress = std::make_shared<JobProgress>();
  // mode_count is clamped into u32. For example, an app.mode_count of 5,000,000,000 becomes
  // 4294967295.
  const u32 mode_count =
      static_cast<u32>(std::min<u64>(app.mode_count, std::numeric_limits<u32>::max()));
  ModalJob job{std::move(sender), progress, app.model, app.mesh->value, std::move(load_case),
               mode_count, app.modal_sparse, app.modal_preparation ? app.modal_preparation(app) : nullptr};
  std::shared_ptr<ModalPreparation> scene = job.prepare;
  std::string status(tr("Analyse modale en cours…", "Modal analysis running…"));
  note_job_start(app, [scene = app.modal_scene](CorvaneApp& a) mutable noexcept {
    a.modal_rx.reset();
    a.modal_scene = std::move(scene);
  });
  spawn_job_thread(&run_modal_job, std::move(job));
  app.modal_rx = std::move(rx);
  app.progress = std::move(progress);
  app.modal_scene = std::move(scene);
  app.status = std::move(status);
}

// ------------------------------------------------------------ the workers

void log_job_fault(std::string_view job, std::string_view what) noexcept {
  // This function is noexcept, so any failure of the logger is swallowed. Nothing is logged when
  // no "corvane::app" logger is registered.
  try {
    if (auto logger = spdlog::get("corvane::app")) logger->error("travail interrompu ({}) : {}", job, what);
  } catch (...) {
  }
}

void run_solve_job(SolveJob job) noexcept {
  // The lambda works on the job by reference. run_job_body sends whatever it returns, or logs the
  // exception it throws.
  run_job_body("calcul", job.sender, [&] {
    StaticResults results = solve_cases(job.model, job.mesh, job.case_ids, progress_callback(job.progress));
    // Preparation runs on the worker before the results are sent, so the scene is ready when the
    // interface takes them in.
    if (job.prepare) job.prepare->prepare(job.model, job.mesh, results);
    return results;
  });
}

void run_study_job(StudyJob job) noexcept {
  run_job_body("étude", job.sender, [&] {
    return run_configuration_study(job.model, job.mesh, job.case_ids, progress_callback(job.progress));
  });
}

void run_modal_job(ModalJob job) noexcept {
  run_job_body("analyse modale", job.sender, [&] {
    // The optional case is turned into a pointer; null means free-free.
    const LoadCase* load_case = job.load_case ? &*job.load_case : nullptr;
    ModalOutcome outcome =
        run_modal(job.model, job.mesh, load_case, job.mode_count, job.sparse, progress_callback(job.progress));
    // Modes are prepared only when the analysis succeeded; an error outcome is sent unprepared.
    if (outcome && job.prepare) job.prepare->prepare_modes(job.model, job.mesh, outcome.value());
    return outcome;
  });
}

u64 live_job_threads() { return g_live_job_threads.load(); }

namespace detail {
void job_thread_started() noexcept { g_live_job_threads.fetch_add(1); }
void job_thread_ended() noexcept { g_live_job_threads.fetch_sub(1); }
}  // namespace detail

}  // namespace corvane
