/*
 * Builds and draws the workflow band at the top and the status bar at the bottom. band_view turns
 * the application state into plain button texts and kinds: the tabs while preparing or the three
 * steps in the results view, the solve button, the checked-case count and any job progress. The
 * show_ functions lay these out, placing items from the left in a CentredRow and the toolbar from
 * the right in a RightToLeft. The width that RightToLeft leaves over bounds the progress group or
 * the status text. Clicks are handled while drawing by small action functions that enter or leave
 * the results view, start a solve, switch the left tab or export the report.
 */
#include "app/commands/action_guard.h"
#include "app/panels/chrome.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "app/commands/exports.h"
#include "app/jobs/model_stamp.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "app/state.h"
#include "framework/inline_icons.h"
#include "framework/theme.h"

namespace corvane {

// ------------------------------------------------------------ results view

bool in_results_view(const ViewState& view) { return view.results_mode || is_result_mode(view.color_mode); }

void enter_results_view(ViewState& view) {
  // The previous mode is saved only when leaving a non-result mode, so entering twice keeps the
  // first saved mode, and leaving restores the mode from before the results.
  if (!is_result_mode(view.color_mode)) {
    view.previous_color_mode = view.color_mode;
    view.color_mode = ColorMode::VonMises;
  }
  view.results_mode = true;
}

void leave_results_view(ViewState& view) {
  view.results_mode = false;
  // Restores only while a result mode is shown; a non-result mode picked in the meantime stays.
  if (is_result_mode(view.color_mode)) view.color_mode = view.previous_color_mode;
}

bool any_job_running(const CorvaneApp& app) {
  // A job counts as running while any of the three receivers is held.
  return app.solve_rx.has_value() || app.study_rx.has_value() || app.modal_rx.has_value();
}

// ------------------------------------------------------------ the band

namespace {

std::size_t checked_count(const Model& model) {
  return static_cast<std::size_t>(
      std::count_if(model.cases.begin(), model.cases.end(), [](const auto& entry) { return entry.second.enabled; }));
}

// Solving needs both no running job and at least one checked case.
bool solve_enabled(const CorvaneApp& app) { return !any_job_running(app) && checked_count(app.model) > 0; }

CountLabel count_label(const Model& model) {
  const std::size_t checked = checked_count(model);
  CountLabel c;
  // "aucun cas" only for an empty model; three unchecked cases give "0 cas cochés" in warning ink,
  // and the label becomes clickable.
  if (model.cases.empty()) {
    c.text = std::string(tr("aucun cas", "no cases"));
  } else if (checked == 1) {
    c.text = std::string(tr("1 cas coché", "1 case checked"));
  } else {
    c.text = fmt::format("{} {}", checked, tr("cas cochés", "cases checked"));
  }
  c.ink = checked > 0 ? ui::ink::role(ui::role::text, 150) : ui::ink::role(ui::role::warning);
  c.clickable = checked == 0;
  return c;
}

}  // namespace

BandProgress band_progress(const JobProgress* progress) {
  BandProgress out;
  std::string message;
  if (progress) {
    // The lock is held while both the fraction and the message are read, so they come from the
    // same update.
    std::lock_guard lock(progress->mutex);
    // A failed job leaves the default fraction and an empty message, so the text falls back to the
    // generic one.
    if (!progress->failed) {
      out.fraction = progress->fraction;
      message = progress->message;
    }
  }
  // A null progress gives the same fallback text.
  out.text = message.empty() ? std::string(tr("Calcul en cours…", "Solving…")) : std::move(message);
  return out;
}

BandView band_view(const CorvaneApp& app) {
  using ui::ButtonKind;
  BandView v;
  v.results_view = in_results_view(app.view);
  if (v.results_view) {
    // Fixed order: show_step_row acts on indices 0 (preparation) and 2 (report).
    v.steps = {
        BandButton{std::string(tr("Préparation", "Preparation")), ButtonKind::Quiet, {}},
        BandButton{std::string(tr("Résultats", "Results")), ButtonKind::Outline, {}},
        BandButton{std::string(tr("Rapport", "Report")), ButtonKind::Quiet,
                   std::string(tr("Écrire le rapport HTML du calcul courant",
                                  "Write the HTML report of the current solve"))},
    };
  } else {
    const std::string cases(tr("Cas", "Cases"));
    const std::pair<LeftTab, std::string> tabs[] = {
        {LeftTab::Model, std::string(tr("Modèle", "Model"))},
        {LeftTab::Library, std::string(tr("Bibliothèque", "Library"))},
        {LeftTab::Cases, app.model.cases.empty() ? cases : fmt::format("{} ({})", cases, app.model.cases.size())},
        {LeftTab::Study, std::string(tr("Étude", "Study"))},
    };
    for (const auto& [tab, text] : tabs) {
      v.tabs.push_back(
          BandTab{tab, BandButton{text, tab == app.view.left_tab ? ButtonKind::Outline : ButtonKind::Quiet, {}}});
    }
    // Disabled unless static results are current; show_results checks the same condition.
    v.results = BandButton{std::string(tr("Résultats", "Results")),
                           static_results_current(app) ? ButtonKind::Quiet : ButtonKind::Disabled,
                           std::string(tr("Afficher la déformée et les couleurs de résultats",
                                          "Show the deformed shape and result colors"))};
  }
  v.solve = BandButton{std::string(tr("▶ Calculer", "▶ Solve")),
                       solve_enabled(app) ? ButtonKind::Primary : ButtonKind::Disabled,
                       {}};
  v.count = count_label(app.model);
  // The progress of the job started last; an animation's encoding shows its
  // own once the jobs started after it are done.
  if (any_job_running(app) || app.animation_export) {
    const JobProgress* shown = app.progress              ? app.progress.get()
                               : app.animation_export ? app.animation_export->progress.get()
                                                      : nullptr;
    v.progress = band_progress(shown);
  }
  return v;
}

std::string solve_checked_cases(CorvaneApp& app) {
  // The same test as the button's enabled state, so a call while disabled only returns the current
  // status line.
  if (solve_enabled(app)) {
    (void)run_command(app, UserAction::StartSolve, [&] { start_solve(app, checked_case_ids(app.model)); });
  }
  return app.status;
}

void show_results(CorvaneApp& app) {
  if (static_results_current(app)) enter_results_view(app.view);
}

void open_cases_from_count(CorvaneApp& app) {
  // Only when no case is checked, the same case in which the count label is clickable.
  if (checked_count(app.model) == 0) app.view.left_tab = LeftTab::Cases;
}

void report_step(CorvaneApp& app) { export_report(app); }

namespace {

ui::Vec2 kind_button_extent(ui::Context& ctx, std::string_view text) {
  return ui::kind_button_size(ui::measure_inline_text(ctx, text, ui::button_font()));
}

// A button of the band at the row's next place; its ID is its text under
// the given scope. Returns whether it was clicked.
bool band_button(ui::Context& ctx, ui::CentredRow& row, ui::WidgetId scope, const BandButton& b) {
  // The measured extent goes to the row before the button is drawn in its place.
  row.next(kind_button_extent(ctx, b.text));
  ui::IdScope id(scope);
  const ui::Response r = ui::kind_button(ctx, b.text, b.kind);
  if (!b.hover.empty()) ui::hover_text(ctx, b.hover);
  return r.clicked;
}

// The solve toolbar, rightmost item first.
void show_solve_toolbar(CorvaneApp& app, ui::Context& ctx, const BandView& v, ui::RightToLeft& rtl) {
  // Items go from the right edge leftwards: solve, then results, then the count.
  rtl.item(kind_button_extent(ctx, v.solve.text), [&] {
    ui::IdScope id("solve");
    if (ui::kind_button(ctx, v.solve.text, v.solve.kind).clicked) (void)solve_checked_cases(app);
  });
  if (v.results) {
    rtl.item(kind_button_extent(ctx, v.results->text), [&] {
      ui::IdScope id("results");
      const ui::Response r = ui::kind_button(ctx, v.results->text, v.results->kind);
      ui::hover_text(ctx, v.results->hover);
      if (r.clicked) show_results(app);
    });
  }
  const ui::TextLook look{.size = 11.5f, .ink = v.count.ink};
  rtl.item(ui::text_size(ctx, v.count.text, look), [&] {
    if (!v.count.clickable) {
      ui::label(ctx, v.count.text, look);
    } else if (ui::clickable_label(ctx, "case_count", v.count.text, look)) {
      open_cases_from_count(app);
    }
  });
}

void band_contents(CorvaneApp& app, ui::Context& ctx, const BandView& v, ui::RightToLeft& rtl) {
  rtl.space(4);
  // 8 points between toolbar items, for the rest of this function.
  ui::ScopedItemSpacing spacing(ctx, {8, 0});
  show_solve_toolbar(app, ctx, v, rtl);
}

// Tabs or steps, then the right-aligned toolbar; returns the room left
// between them (points).
float show_step_row(CorvaneApp& app, ui::Context& ctx, const BandView& v, ui::CentredRow& row) {
  {
    ui::ScopedItemSpacing spacing(ctx, {2, 0});  // chevrons close to their buttons
    row.space(4);
    if (v.results_view) {
      for (std::size_t i = 0; i < v.steps.size(); ++i) {
        if (i > 0) {
          row.next(ui::CHEVRON_SIZE);
          ui::breadcrumb_chevron(ctx);
        }
        // A button that was not clicked needs no action.
        if (!band_button(ctx, row, ui::WidgetId("step", i), v.steps[i])) continue;
        // Step 1 (results) needs nothing, as the view already shows results.
        if (i == 0) leave_results_view(app.view);
        if (i == 2) report_step(app);
      }
    } else {
      for (std::size_t i = 0; i < v.tabs.size(); ++i) {
        if (i > 0) {
          row.next(ui::CHEVRON_SIZE);
          ui::breadcrumb_chevron(ctx);
        }
        // A tab click only switches the left panel's tab.
        if (band_button(ctx, row, ui::WidgetId("tab", i), v.tabs[i].button)) app.view.left_tab = v.tabs[i].tab;
      }
    }
  }
  row.rest();
  ui::RightToLeft rtl(ctx, "toolbar", row.height());
  band_contents(app, ctx, v, rtl);
  // The toolbar's leftover width is the room between the tabs or steps and the toolbar.
  return rtl.remaining_width();
}

// The progress group in the room `room` (points) the row has left before
// the toolbar.
void show_job_progress(ui::Context& ctx, const BandProgress& progress, ui::CentredRow& row, float room) {
  // The width before the label, kept to measure how much the spacing and label used.
  const float before = row.remaining_width();
  row.space(6);
  const ui::TextLook look{.size = 10.5f, .ink = ui::ink::role(ui::role::accent)};
  const ui::Vec2 size = ui::text_size(ctx, progress.text, look);
  row.next(size);
  ui::label(ctx, progress.text, look);
  // Width still available in the group.
  const float w = room - (before - row.remaining_width());
  row.space(2);
  // Example: room 200, with 86 used by the spacing and label, gives w = 114 and a bar of 102; the
  // bar is never under 40, even when the room is used up.
  const float bar = std::max(w - 12.0f, 40.0f);
  row.next({bar, 4});
  ui::pill_progress(ctx, progress.fraction, bar, 4, ui::color(ui::role::accent));
}

}  // namespace

void show_workflow_bar(CorvaneApp& app, ui::Context& ctx) {
  const BandView v = band_view(app);
  ui::IdScope scope("band");
  ui::CentredRow row(ctx);
  const float room = show_step_row(app, ctx, v, row);
  // Without a job or export, the band stops after the toolbar.
  if (!v.progress) return;
  show_job_progress(ctx, *v.progress, row, room);
  row.space(2);
}

// ------------------------------------------------------------ the status bar

std::string equilibrium_text(const std::array<double, 6>& residual) {
  // Only the three force components count; the moment residuals at indices 3 to 5 are left out.
  // Example: (3, 4, 0) gives |ΣF| = 5 written with two decimals.
  const double force = std::hypot(residual[0], residual[1], residual[2]);
  return fmt::format("{} |ΣF| = {} N", tr("Équilibre", "Equilibrium"), format_fixed(force, 2));
}

std::optional<std::string> equilibrium_label(const CorvaneApp& app) {
  const StaticResults* results = current_static_results(app);
  // No label without current results or an active case, or when the results hold nothing for that
  // case.
  if (!results || !app.view.active_case) return std::nullopt;
  const auto it = results->cases.find(*app.view.active_case);
  if (it == results->cases.end()) return std::nullopt;
  return equilibrium_text(it->second.residual);
}

namespace {

// The right-hand note, from the right edge leftwards.
void units_equilibrium_note(CorvaneApp& app, ui::Context& ctx, ui::RightToLeft& rtl) {
  rtl.space(6);
  const ui::TextLook look{.size = 11, .ink = ui::ink::role(ui::role::text_muted)};
  const std::string_view units = "mm · N · MPa";
  // The units are placed first, so they sit at the right edge, with the equilibrium to their left.
  rtl.item(ui::text_size(ctx, units, look), [&] {
    ui::label(ctx, units, look);
    ui::hover_text(ctx, tr("Le modèle et les fichiers sont en mm / N / MPa, quelle que soit l'unité d'affichage choisie",
                           "The model and its files are in mm / N / MPa, whatever the display unit"));
  });
  if (const std::optional<std::string> equilibrium = equilibrium_label(app)) {
    rtl.item(ui::text_size(ctx, *equilibrium, look), [&] {
      ui::label(ctx, *equilibrium, look);
      ui::hover_text(ctx, tr("Somme des réactions et des charges appliquées : elle doit rester au niveau de l'erreur "
                             "d'arrondi",
                             "Sum of reactions and applied loads: it must stay at round-off level"));
    });
  }
}

}  // namespace

void show_status_bar(CorvaneApp& app, ui::Context& ctx) {
  ui::IdScope scope("status_bar");
  ui::ScopedItemSpacing spacing(ctx, {4, 0});
  ui::CentredRow row(ctx);
  row.space(6);
  // The note first, so that the status line knows where it must stop.
  row.rest();
  // Set inside the block, so the note's RightToLeft is finished before the status text is placed.
  float room = 0;
  {
    ui::RightToLeft rtl(ctx, "note", row.height());
    units_equilibrium_note(app, ctx, rtl);
    room = rtl.remaining_width();
  }
  // max_width is kept above zero, so a note that fills the row still gives a positive width.
  const ui::TextLook look{.size = 12, .ink = ui::ink::role(ui::role::text_secondary),
                          .max_width = std::max(room, 0.001f)};
  ui::Vec2 size = ui::text_size(ctx, app.status, look);
  // The status text never takes more than the room the note left.
  size.x = std::min(size.x, room);
  row.next(size);
  ui::label(ctx, app.status, look);
}

}  // namespace corvane
