#pragma once
// Background jobs: the static solve, the configuration study and the modal
// analysis each run on a detached thread of their own, on copies of the model
// and the mesh, report through a shared progress record and hand back one
// value through a one-shot channel whose receiving end the application keeps
// (stamped with the model copy the job started from). The result intake of
// the frame loop takes the values in.

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/jobs/channel.h"
#include "app/jobs/detached_thread.h"
#include "core/mesh.h"
#include "core/model.h"
#include "core/result.h"
#include "core/solver/errors.h"
#include "core/solver/modal.h"
#include "core/solver/recovery.h"
#include "core/solver/study.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// ------------------------------------------------------------ progress

// Progress of the running job, shared by the interface and one worker. The
// three fields are guarded by `mutex`. The failure mark is set when a fault
// unwinds through the critical section; from then on nobody trusts the
// record: reports change nothing and the bar is not drawn.
struct JobProgress {
  mutable std::mutex mutex;
  float fraction = 0;   // 0 to 1
  std::string message;  // current step, French, as the analysis reports it
  bool failed = false;  // the failure mark
};

using ProgressHandle = std::shared_ptr<JobProgress>;

// A fresh record (0, empty message): one handle replaces the application's
// `progress`, the other is returned for the worker.
ProgressHandle new_progress(CorvaneApp& app);

// Worker side: unless the failure mark is set, stores a copy of the message
// and the fraction clamped to [0, 1] (a fraction that is not a number counts
// as 0).
void report_progress(JobProgress& progress, float fraction, std::string_view message);

// The analysis' progress callback on a job's record.
ProgressFn progress_callback(ProgressHandle progress);

// What the progress bar shows: the fill and the text.
struct ProgressView {
  float fraction = 0;
  std::string text;
  bool operator==(const ProgressView&) const = default;
};

// The bar's text: "{pct} %" with an empty message, else "{message} — {pct} %";
// pct is fraction × 100 in single precision, rounded to no decimals.
std::string progress_text(float fraction, std::string_view message);

// None without a record or when its failure mark is set; the record is
// locked only for copying its two fields.
std::optional<ProgressView> progress_view(const JobProgress* progress);

// The progress bar (230 points wide, default height) of the record; nothing
// without one or when its failure mark is set.
void draw_progress(ui::Context& ctx, const ProgressHandle& progress);

// ------------------------------------------------------------ starting jobs

// Identifiers of the load cases whose `enabled` flag is set, ascending.
std::vector<u64> checked_case_ids(const Model& model);

// The modal job's single message: the modes, or the analysis' error.
using ModalOutcome = Result<ModalResult, SolverError>;

// Starts a static solve of the listed cases. Ignored while a solve runs; an
// empty list only sets the status line.
void start_solve(CorvaneApp& app, std::vector<u64> case_ids);
// Starts the configuration study of the checked cases; nothing at all when
// none is checked. The mesh is made current even while a study runs.
void start_study(CorvaneApp& app);
// Starts a modal analysis with `modal_case` (a case that no longer exists
// gives free-free), `mode_count` and `modal_sparse`. The mesh is made current
// even while an analysis runs.
void start_modal(CorvaneApp& app);

// ------------------------------------------------------------ the workers

// Work a solve's job does with its results after the solve and before it
// sends them, for a screen that would otherwise do it on the interface
// thread when they arrive (the 3D view prepares its first scene of them).
// It must not throw; a failure leaves nothing prepared and the results go on.
class SolvePreparation {
 public:
  virtual ~SolvePreparation() = default;
  virtual void prepare(const Model& model, const Mesh& mesh, const StaticResults& results) noexcept = 0;
};

// The same for a modal analysis, with its modes before they are sent (the
// 3D view prepares the scene of the first mode, which the window shows).
class ModalPreparation {
 public:
  virtual ~ModalPreparation() = default;
  virtual void prepare_modes(const Model& model, const Mesh& mesh, const ModalResult& modes) noexcept = 0;
};

struct SolveJob {
  OneShotSender<StaticResults> sender;
  ProgressHandle progress;
  Model model;
  Mesh mesh;
  std::vector<u64> case_ids;
  // What to prepare with the results before they are sent; none: nothing.
  std::shared_ptr<SolvePreparation> prepare;
};

struct StudyJob {
  OneShotSender<StudyResult> sender;
  ProgressHandle progress;
  Model model;
  Mesh mesh;
  std::vector<u64> case_ids;
};

struct ModalJob {
  OneShotSender<ModalOutcome> sender;
  ProgressHandle progress;
  Model model;
  Mesh mesh;
  std::optional<LoadCase> load_case;  // none: free-free
  u32 mode_count = 8;
  bool sparse = false;
  // What to prepare with the modes before they are sent; none: nothing.
  std::shared_ptr<ModalPreparation> prepare;
};

// Thread bodies: run the analysis on the job's copies and send its value. A
// fault inside the analysis is caught here and logged; the job then ends
// without sending, which closes its channel (for want of memory when memory
// ran out: the intake then says so).
void run_solve_job(SolveJob job) noexcept;
void run_study_job(StudyJob job) noexcept;
void run_modal_job(ModalJob job) noexcept;

// Sends what `compute` returns; an exception from it is logged and nothing is
// sent, and std::bad_alloc closes the channel for want of memory. Every
// worker body goes through here.
void log_job_fault(std::string_view job, std::string_view what) noexcept;
template <class T, class Compute>
void run_job_body(std::string_view job, OneShotSender<T>& sender, Compute&& compute) noexcept {
  try {
    (void)sender.send(compute());  // a receiver that is gone drops the value
  } catch (const std::bad_alloc& e) {
    sender.close_short_of_memory();  // before the log, which may need memory
    log_job_fault(job, e.what());
  } catch (const std::exception& e) {
    log_job_fault(job, e.what());
  } catch (...) {
    log_job_fault(job, "exception inconnue");
  }
}

// Job threads still running: the program leaves without running static
// destructors under them.
u64 live_job_threads();

namespace detail {
void job_thread_started() noexcept;
void job_thread_ended() noexcept;
struct LiveJobThread {
  ~LiveJobThread() { job_thread_ended(); }
};
}  // namespace detail

// Runs body(job) on a detached thread, which runs nothing before it is
// detached (start_detached_thread). When no thread can be created the job is
// released at once, which closes its channel: the intake then reports the
// job as interrupted.
template <class Job>
void spawn_job_thread(void (*body)(Job) noexcept, Job job) {
  detail::job_thread_started();
  try {
    start_detached_thread([body, job = std::move(job)]() mutable noexcept {
      detail::LiveJobThread live;
      body(std::move(job));
    });
  } catch (const std::system_error& e) {
    detail::job_thread_ended();
    log_job_fault("démarrage du thread", e.what());
  } catch (...) {
    // Memory refused: no thread, and the caller's action fails.
    detail::job_thread_ended();
    throw;
  }
}

}  // namespace corvane
