#pragma once
// The left panel: in the preparation view one of four tabs (Model, Library,
// Cases, Study) chosen by the view state, in the results view the results
// summary. Most sections are drawn by their own editors; the panel lays them
// out with their captions, rules and hints, and does the little it owns
// itself: the figures handed to the model summary, the width of the tool
// tiles, the active case's name and self-weight, and the start of the
// configuration study. It keeps no state between frames.

#include <cstddef>
#include <optional>
#include <string>

#include "core/model.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// The closure the left pane runs every frame.
void left_panel_contents(CorvaneApp& app, ui::Context& ctx);
void show_left_panel(CorvaneApp& app, ui::Context& ctx);

// ------------------------------------------------------------ figures

// Width of the wireframe tool tiles: four per line at 6 points apart in
// `available` points, whole points, never below 0.
float tool_tile_width(float available);

// The number of unassigned segments (is_unassigned, model_summary.h).
std::size_t unassigned_segment_count(const Model& model);

// Solves of a configuration study: checked cases × 2^k, k the number of
// configurations but at most 12 (the study takes the first 12).
u64 study_solve_count(std::size_t checked_cases, std::size_t configurations);

// ------------------------------------------------------------ the active case

// What the name field and the self-weight box of the active case report in
// one frame: their values and whether each changed.
struct ActiveCaseEdit {
  std::string name;
  bool self_weight = false;
  bool name_changed = false;
  bool self_weight_changed = false;
};

// A change of either widget writes the name into the case; a change of the
// box also writes the self-weight and raises the revision by one. No undo
// snapshot; a missing case changes nothing.
void apply_active_case_edit(Model& model, u64 case_id, const ActiveCaseEdit& edit);

// ------------------------------------------------------------ the Study tab

struct StudyTabView {
  std::string start_text;
  bool start_enabled = false;
  std::optional<std::string> start_hover;  // the enabled button only
  // The row that opens the study windows, while a study result exists.
  bool windows_row = false;
  std::string summary_text;
  std::string tradeoff_text;
  bool tradeoff_enabled = false;
  std::string tradeoff_hover;
  bool progress = false;          // while a job of any kind runs
  bool no_checked_case = false;   // the orange warning under the button
};

StudyTabView study_tab_view(const CorvaneApp& app);

// The start button: the study of the checked cases, when it is enabled.
void start_study_from_panel(CorvaneApp& app);

}  // namespace corvane
