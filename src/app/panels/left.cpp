/*
 * Draws the left panel every frame. show_left_panel shows the results summary in the results view;
 * otherwise it draws one of four tabs chosen by view.left_tab. Each tab lays out editors from
 * other panels between captions, rules and hints. The small pure helpers give the tab figures, the
 * active-case write and the Study tab's texts and enabled states. The model mass is cached in
 * app.model_totals and recomputed only when the model stamp changes; case edits and study commands
 * go through note_in_place_edit and run_command before they touch the state.
 */
#include "app/commands/action_guard.h"
#include "app/commands/editing.h"
#include "app/panels/left.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/cases_tab.h"
#include "app/panels/chrome.h"
#include "app/panels/library_tab.h"
#include "app/panels/model_summary.h"
#include "app/panels/model_tab.h"
#include "app/panels/results_summary.h"
#include "app/panels/study_tab.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "app/state.h"
#include "core/solver/study.h"
#include "framework/kit.h"
#include "framework/theme.h"
#include "framework/widgets.h"

namespace corvane {

// ------------------------------------------------------------ figures

float tool_tile_width(float available) { return std::max(0.0f, std::floor((available - 18.0f) / 4.0f)); }

// Counts the entries of the segments map whose segment value is_unassigned accepts; an empty model
// gives 0.
std::size_t unassigned_segment_count(const Model& model) {
  return static_cast<std::size_t>(std::count_if(model.segments.begin(), model.segments.end(),
                                                [](const auto& entry) { return is_unassigned(entry.second); }));
}

u64 study_solve_count(std::size_t checked_cases, std::size_t configurations) {
  // Capping k at 12 keeps the shift small, and the cast to u64 makes it happen in 64 bits. With 3
  // checked cases and 5 configurations this gives 3 << 5 = 96; with 20 configurations it gives 3
  // << 12 = 12288.
  const std::size_t k = std::min<std::size_t>(configurations, 12);
  return static_cast<u64>(checked_cases) << k;
}

// ------------------------------------------------------------ the active case

void apply_active_case_edit(Model& model, u64 case_id, const ActiveCaseEdit& edit) {
  // When neither widget changed this frame, the case is left as it is and no lookup happens.
  if (!edit.name_changed && !edit.self_weight_changed) return;
  const auto it = model.cases.find(case_id);
  if (it == model.cases.end()) return;
  // The name is written whenever either widget changed, from the field's current value. Only a
  // self-weight change raises the revision, so a rename alone leaves it where it was.
  it->second.name = edit.name;
  if (edit.self_weight_changed) {
    it->second.self_weight = edit.self_weight;
    bump_revision(model);
  }
}

// ------------------------------------------------------------ the Study tab

StudyTabView study_tab_view(const CorvaneApp& app) {
  StudyTabView v;
  // The checked cases are counted once and drive three outputs: the enabled state, the solve count
  // in the hover and the no-case warning.
  const std::size_t checked = checked_case_ids(app.model).size();
  v.start_text = std::string(tr("▶ Calculer toutes les combinaisons", "▶ Solve every combination"));
  // Starting needs at least one checked case and no job of any kind running.
  v.start_enabled = checked >= 1 && !any_job_running(app);
  if (v.start_enabled) {
    // Example: 2 checked cases and 3 configurations read "16 solves (combinations × checked
    // cases)". This hover exists only while the button is enabled.
    v.start_hover = fmt::format("{} {}", study_solve_count(checked, app.model.configurations.size()),
                                tr("résolutions (combinaisons × cas cochés)", "solves (combinations × checked cases)"));
  }
  v.windows_row = app.study_results.has_value();
  v.summary_text = std::string(tr("📊 Tableau de synthèse", "📊 Summary table"));
  v.tradeoff_text = std::string(tr("📈 Compromis masse / capteurs", "📈 Mass / sensor trade-off"));
  // The trade-off charts are per sensor, so the button is disabled without sensors, and its hover
  // then says why.
  v.tradeoff_enabled = !app.model.sensors.empty();
  v.tradeoff_hover =
      v.tradeoff_enabled
          ? std::string(tr("Un graphique par cas de charge et par capteur : masse gagnée en abscisse, écart au capteur "
                           "en %, un point par configuration",
                           "One chart per load case and per sensor: mass saved on X, sensor difference in % on Y, "
                           "one point per configuration"))
          : std::string(tr("Demande au moins un capteur", "Needs at least one sensor"));
  v.progress = any_job_running(app);
  v.no_checked_case = checked == 0;
  return v;
}

void start_study_from_panel(CorvaneApp& app) {
  (void)run_command(app, UserAction::StartStudy, [&] {
    // The enabled test is repeated inside the command. start_study therefore runs only if, at that
    // moment, a case is checked and no job is running.
    if (study_tab_view(app).start_enabled) start_study(app);
  });
}

// ------------------------------------------------------------ drawing

namespace {

// A hint: 10.5 points, the text colour at alpha 115.
void hint(ui::Context& ctx, std::string_view text) {
  ui::label(ctx, text, {.size = 10.5f, .ink = ui::ink::role(ui::role::text, 115), .wrap = 0});
}

void heading(ui::Context& ctx, std::string_view text) {
  ui::label(ctx, text, {.style = ui::TextStyle{ui::TextStyle::Kind::Heading, {}}, .wrap = 0});
}

void weak_text(ui::Context& ctx, std::string_view text) {
  ui::label(ctx, text, {.ink = ui::ink::weak(), .wrap = 0});
}

void model_tab(CorvaneApp& app, ui::Context& ctx) {
  const Model& model = app.model;
  ui::section_caption(ctx, tr("Modèle", "Model"));
  const ModelStamp stamp = current_stamp(app);
  // Rebuilds the cached totals when none exist yet or their stamp differs from the current one.
  // Otherwise the mass from an earlier frame is reused.
  if (!app.model_totals || !(app.model_totals->stamp == stamp)) {
    app.model_totals = ModelTotals{stamp, model_mass(model, {})};
  }
  model_summary_tiles(ctx, model.nodes.size(), model.segments.size(), app.model_totals->mass);
  // Counted in every frame: light, and it must follow edits made in place.
  if (const std::size_t n = unassigned_segment_count(model); n > 0) {
    ui::space(ctx, 6);
    unassigned_segments_warning(ctx, n, app.model.segments, app.view.selected_segments);
  }
  ui::rule_line(ctx);
  ui::section_caption(ctx, tr("Édition du filaire", "Wireframe editing"));

  // The 6×6 item spacing holds from here to the end of the tab, across every following section.
  ui::ScopedItemSpacing spacing(ctx, {6, 6});
  {
    // The row is scoped so that it closes before the spacing and the hint below it.
    ui::WrapRow row(ctx);
    wireframe_tool_palette(app, ctx, row, tool_tile_width(ui::available_width(ctx)));
  }
  ui::space(ctx, 4);
  hint(ctx, tr("Nœud sélectionné : poignées X/Y/Z dans la vue.", "Selected joint: X/Y/Z handles in the view."));
  ui::space(ctx, 6);
  ui::label(ctx, fmt::format("{} [{}]", tr("Ajouter un nœud", "Add a joint"), length_unit_label()),
            {.size = 11.5f, .ink = ui::ink::strong(), .wrap = 0});
  {
    ui::WrapRow row(ctx);
    add_node_form(app, ctx, row);
  }
  ui::rule_line(ctx);
  ui::section_caption(ctx, tr("Réglages", "Settings"));
  model_settings_section(app, ctx);
  ui::rule_line(ctx);
  ui::section_caption(ctx, tr("Segments par section", "Segments by section"));
  hint(ctx, tr("👁 masque ou réaffiche tout le groupe (état de session).",
               "👁 hides or shows the whole group (session state)."));
  segment_groups_section(app, ctx);
}

void active_case_block(CorvaneApp& app, ui::Context& ctx, u64 case_id) {
  // at() would throw for a missing case; the only caller checks contains() first.
  const LoadCase& c = app.model.cases.at(case_id);
  heading(ctx, tr("Cas actif", "Active case"));
  // The widgets edit this copy, not the case, so c still holds the old values until
  // apply_active_case_edit writes them.
  ActiveCaseEdit edit{c.name, c.self_weight};
  edit.name_changed = ui::text_field(ctx, ui::WidgetId("active_case_name", case_id), edit.name);
  edit.self_weight_changed = ui::checkbox(ctx, ui::WidgetId("active_case_self_weight", case_id),
                                          tr("Poids propre (gravité −Z)", "Self-weight (gravity −Z)"), edit.self_weight);
  if (edit.name_changed || edit.self_weight_changed) {
    // The restore closure copies the old name and self-weight before the write on the next step.
    // It puts them back only if the case still exists when it runs.
    note_in_place_edit(app, [case_id, name = c.name, weight = c.self_weight](CorvaneApp& a) mutable noexcept {
      if (const auto at = a.model.cases.find(case_id); at != a.model.cases.end()) {
        at->second.name = std::move(name);
        at->second.self_weight = weight;
      }
    });
    apply_active_case_edit(app.model, case_id, edit);
  }
  ui::separator();
  case_supports_section(app, ctx, case_id);
  ui::separator();
  case_loads_section(app, ctx, case_id);
  ui::separator();
  case_deactivation_section(app, ctx, case_id);
}

void cases_tab(CorvaneApp& app, ui::Context& ctx) {
  load_case_buttons(app, ctx);
  ui::separator();
  // The identifiers are copied first, so a row that adds or removes cases does not disturb the
  // loop over the map.
  std::vector<u64> ids;
  ids.reserve(app.model.cases.size());
  for (const auto& [id, c] : app.model.cases) ids.push_back(id);
  for (const u64 id : ids) {
    // Skips a case removed by an earlier row in this same loop.
    if (!app.model.cases.contains(id)) continue;
    // Widget identifiers inside each row are keyed by the case identifier, so rows with the same
    // labels stay distinct.
    ui::IdScope scope(ui::WidgetId("case", id));
    load_case_row(app, ctx, id, app.view.active_case == id);
  }
  ui::separator();
  if (!app.view.active_case) {
    ui::label(ctx, tr("Sélectionner ou créer un cas de charge.", "Select or create a load case."), {.wrap = 0});
    return;
  }
  const u64 active = *app.view.active_case;
  // An active identifier whose case no longer exists shows nothing below the list.
  if (!app.model.cases.contains(active)) return;
  active_case_block(app, ctx, active);
}

void study_windows_row(CorvaneApp& app, ui::Context& ctx, const StudyTabView& v) {
  ui::WrapRow row(ctx);
  // Each button's width is reserved in the wrapping row before it is drawn, so a button that does
  // not fit moves to the next line.
  row.next(ui::button_width(ctx, v.summary_text));
  // Commands like the menus' that open a window: once done, a fault later in
  // the frame does not say the click was lost.
  if (ui::button(ctx, "study_summary", v.summary_text)) {
    (void)run_command(app, UserAction::Command, [&] { app.study_summary_open = true; });
  }
  row.next(ui::button_width(ctx, v.tradeoff_text));
  if (ui::button(ctx, "study_tradeoff", v.tradeoff_text, v.tradeoff_enabled)) {
    (void)run_command(app, UserAction::Command, [&] { app.tradeoff_open = true; });
  }
  // Placed right after the trade-off button, so its text describes that button, in both its
  // enabled and disabled states.
  ui::hover_text(ctx, v.tradeoff_hover);
}

void study_tab(CorvaneApp& app, ui::Context& ctx) {
  heading(ctx, tr("Capteurs", "Sensors"));
  weak_text(ctx, tr("Nœuds surveillés : après un calcul, leurs déplacements et contraintes sont relevés cas par cas.",
                    "Monitored joints: after a solve, their displacements and stresses are tabulated case by case."));
  bool changed = false;
  sensors_section(app, ctx, changed);
  ui::separator();
  heading(ctx, "Configurations");
  weak_text(ctx, tr("Chaque configuration désactive un jeu de segments. L'étude calcule toutes leurs combinaisons, "
                    "configuration de base comprise.",
                    "Each configuration deactivates a set of segments. The study solves every combination of them, "
                    "base configuration included."));
  configurations_section(app, ctx, changed);
  ui::separator();

  // Built after the sensor and configuration sections, so the texts reflect edits made earlier in
  // this frame.
  const StudyTabView v = study_tab_view(app);
  if (ui::button(ctx, "start_study", v.start_text, v.start_enabled)) start_study_from_panel(app);
  if (v.start_hover) ui::hover_text(ctx, *v.start_hover);
  if (v.windows_row) study_windows_row(app, ctx, v);
  if (v.progress) draw_progress(ctx, app.progress);
  if (v.no_checked_case) {
    ui::label(ctx, tr("Aucun cas coché — rien à comparer.", "No case checked — nothing to compare."),
              {.ink = ui::ink::rgb(0xDC, 0x8C, 0x1E), .wrap = 0});
  }
}

}  // namespace

void show_left_panel(CorvaneApp& app, ui::Context& ctx) {
  ui::space(ctx, 6);
  // In the results view, the summary needs static results; without them the panel stays empty, and
  // the trailing space is skipped as well.
  if (in_results_view(app.view)) {
    if (app.static_results) results_summary(app, ctx);
    return;
  }
  switch (app.view.left_tab) {
    case LeftTab::Model: model_tab(app, ctx); break;
    case LeftTab::Library: library_tab(app, ctx); break;
    case LeftTab::Cases: cases_tab(app, ctx); break;
    case LeftTab::Study: study_tab(app, ctx); break;
  }
  ui::space(ctx, 10);
}

void left_panel_contents(CorvaneApp& app, ui::Context& ctx) { show_left_panel(app, ctx); }

}  // namespace corvane
