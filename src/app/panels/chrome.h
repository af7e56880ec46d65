#pragma once
// The two bars around the view. The band under the menu bar carries the tabs
// of the left panel (or, in the results view, the steps Préparation ›
// Résultats › Rapport), the solve toolbar with the count of checked load
// cases, and the progress of a running job. The status bar shows the status
// line, the model's units and the equilibrium check of the shown case.
//
// Each is a view (texts, looks, colours, computed from the application
// state), actions on the state, and a thin drawing layer over the kit.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/jobs/jobs.h"
#include "app/viewport/view_state.h"
#include "framework/context.h"
#include "framework/kit.h"
#include "framework/widgets.h"

namespace corvane {

struct CorvaneApp;

// ------------------------------------------------------------ results view

// The window shows the results view while `results_mode` is on or the colour
// mode is a result colour.
bool in_results_view(const ViewState& view);
// Into the results view: a non-result colour mode is kept in
// `previous_color_mode` and von Mises shown; `results_mode` on.
void enter_results_view(ViewState& view);
// Out of it: `results_mode` off; a result colour mode goes back to
// `previous_color_mode`.
void leave_results_view(ViewState& view);

// A static solve, a configuration study or a modal analysis runs.
bool any_job_running(const CorvaneApp& app);

// ------------------------------------------------------------ the band

struct BandButton {
  std::string text;
  ui::ButtonKind kind = ui::ButtonKind::Quiet;
  std::string hover;  // empty: none
};

struct BandTab {
  LeftTab tab = LeftTab::Model;
  BandButton button;
};

// The count of checked load cases.
struct CountLabel {
  std::string text;
  ui::Ink ink;
  bool clickable = false;  // a click opens the Cases tab
};

// The progress of the running job as the band shows it.
struct BandProgress {
  float fraction = 0;
  std::string text;  // the job's message, or "Calcul en cours…" without one
  bool operator==(const BandProgress&) const = default;
};

struct BandView {
  bool results_view = false;
  std::vector<BandTab> tabs;        // preparation view, in order
  std::vector<BandButton> steps;    // results view: Préparation, Résultats, Rapport
  BandButton solve;
  std::optional<BandButton> results;  // preparation view only
  CountLabel count;
  std::optional<BandProgress> progress;  // while a job of any kind runs
};

BandView band_view(const CorvaneApp& app);

// The progress record copied under its lock (released before anything is
// drawn); no record, or one whose failure mark is set, reads as 0 and no
// message.
BandProgress band_progress(const JobProgress* progress);

// Actions of the band. Each changes the state only when its button is
// enabled at the moment of the click.
// "▶ Calculer": the checked cases in identifier order go to the static
// solve; returns the status line.
std::string solve_checked_cases(CorvaneApp& app);
// "Résultats": into the results view, with current results.
void show_results(CorvaneApp& app);
// The count label: with no case checked, the Cases tab.
void open_cases_from_count(CorvaneApp& app);
// "Rapport": the report command (HTML report of the current solve), which
// refuses in the error window without results that match the model.
void report_step(CorvaneApp& app);

// The band's content, run by the band panel every frame.
void show_workflow_bar(CorvaneApp& app, ui::Context& ctx);

// ------------------------------------------------------------ the status bar

// "Équilibre |ΣF| = {:.2} N": the length of the force part of the residual,
// in fixed digits.
std::string equilibrium_text(const std::array<double, 6>& residual);
// The equilibrium label, only with current static results, an active case
// and a result of that case.
std::optional<std::string> equilibrium_label(const CorvaneApp& app);

// The status bar's content, run by the status bar panel every frame.
void show_status_bar(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
