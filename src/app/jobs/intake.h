#pragma once
// Result intake: once per frame the receiving ends of the modal analysis, the
// configuration study and the static solve are polled, in that order and
// without waiting; what arrived is stored with the stamp of the model copy
// its job started from, and the status line says how the job ended. What a
// job computed for a project replaced since it started is dropped.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/viewport/view_state.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// The latest modal analysis as the application keeps it.
struct ModalResults {
  std::optional<std::size_t> selected_mode;
  std::vector<double> frequencies;                         // Hz, ascending
  std::vector<std::vector<std::array<double, 6>>> shapes;  // per mode, per mesh node
  std::string supports_label;  // the case whose supports held the structure, or free-free
  ModelStamp stamp;
  bool operator==(const ModalResults&) const = default;
};

// Step 2 of the frame: polls the three receivers. While a job still runs,
// asks for another frame 50 ms later (once per running job).
void take_job_results(CorvaneApp& app, ui::Context& ctx);

// What is done with one arrived value; the receiver and `progress` have
// already been released. `stamp` is the stamp kept with the receiver.
void take_modal_value(CorvaneApp& app, ModalOutcome outcome, const ModelStamp& stamp);
void take_study_value(CorvaneApp& app, StudyResult result, const ModelStamp& stamp,
                      std::chrono::steady_clock::time_point now);
void take_static_value(CorvaneApp& app, StaticResults results, const ModelStamp& stamp);
// What a static value does to the view: the shown case stays when it was
// solved, else becomes the solved case of smallest identifier (none without
// one); with solved cases, a property colour mode gives way to von Mises
// (remembered) and the results view is switched on.
void show_static_results(ViewState& view, const StaticResults& results);

// The text of an analysis error as the interface shows it: the French text
// of the analysis, except for a result that is not finite, which is named in
// the interface language.
std::string analysis_error_text(const SolverError& error);

// Status texts of a job that ended without a value.
std::string modal_interrupted_text();
std::string study_interrupted_text();
std::string solve_interrupted_text();
// Status texts of a value dropped on arrival: its job worked on a project
// that New or Open has replaced since (an earlier model epoch). Such a value
// is never stored, shown, listed or exported.
std::string modal_dropped_text();
std::string study_dropped_text();
std::string solve_dropped_text();

}  // namespace corvane
