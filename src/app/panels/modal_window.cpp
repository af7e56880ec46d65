/*
 * Draws the natural-modes window and keeps its choices in the application state. Each frame the
 * supports and method rows write the user's picks back first. `modal_free_dofs` then counts
 * against those picks, so a change is counted in the same frame. The count is cached in the
 * toolkit's memory and gates the dense method and the compute button. Last come the computed
 * frequencies, shown only while they still match the model; clicking a row sets or clears
 * `selected_mode`.
 */
#include "app/commands/action_guard.h"
#include "app/panels/modal_window.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/chrome.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/solver/modal.h"
#include "framework/kit.h"

namespace corvane {

// The limit itself is still allowed. With the sparse method nothing is refused, whatever the
// count.
bool dense_refused(u64 free_dofs, bool sparse) { return !sparse && free_dofs > kDenseModalLimit; }

std::string dense_refusal_text(u64 free_dofs) {
  return fmt::format("{} ({} > {}) — {}", tr("Modèle trop grand pour la méthode dense", "Model too large for the dense method"),
                     free_dofs, kDenseModalLimit,
                     tr("utiliser la méthode itérative creuse.", "use the sparse iterative method."));
}

std::string mode_row_text(std::size_t index, double frequency) {
  // The index is zero-based and shown one-based. At or above the threshold two decimals suffice;
  // below it four decimals keep tiny values readable. For example, index 0 at 0.0003 Hz reads
  // "Mode 1 — 0.0003 Hz" with the rigid-body mark.
  if (frequency >= kRigidBodyFrequency) return fmt::format("{} {} — {:.2f} Hz", "Mode", index + 1, frequency);
  return fmt::format("{} {} — {:.4f} Hz ({})", "Mode", index + 1, frequency, tr("corps rigide ?", "rigid body?"));
}

namespace {

std::string_view free_free_text() { return tr("Libre-libre (aucun)", "Free-free (none)"); }

// The case `modal_case` designates, when it still exists.
const LoadCase* designated_case(const std::map<u64, LoadCase>& cases, std::optional<u64> modal_case) {
  // A missing id, or one whose case was deleted, yields null, and callers then treat the analysis
  // as free-free.
  if (!modal_case) return nullptr;
  const auto it = cases.find(*modal_case);
  return it == cases.end() ? nullptr : &it->second;
}

}  // namespace

std::vector<SupportsItem> modal_supports_items(const std::map<u64, LoadCase>& cases, std::optional<u64> modal_case) {
  std::vector<SupportsItem> items;
  items.reserve(cases.size() + 1);
  // Free-free is ticked only when no id is set. A stale id therefore ticks no entry, while the
  // combo text still reads free-free.
  items.push_back({std::string(free_free_text()), std::nullopt, !modal_case.has_value()});
  for (const auto& [id, c] : cases) items.push_back({c.name, id, modal_case == id});
  return items;
}

std::string modal_supports_shown(const std::map<u64, LoadCase>& cases, std::optional<u64> modal_case) {
  const LoadCase* c = designated_case(cases, modal_case);
  return c ? c->name : std::string(free_free_text());
}

std::vector<MethodItem> modal_method_items(bool modal_sparse) {
  // Dense comes first and sparse second; `modal_method_row` picks the shown text by this index.
  return {{std::string(tr("Dense (petits modèles)", "Dense (small models)")), false, !modal_sparse},
          {std::string(tr("Itérative creuse (grands modèles)", "Sparse iterative (large models)")), true, modal_sparse}};
}

namespace {

// The count kept for one model copy and case (and the mesh it came from).
struct DofCount {
  // The stamp, case and mesh sizes together decide whether the stored count can be reused.
  ModelStamp stamp;
  std::optional<u64> case_id;
  std::size_t mesh_nodes = 0, mesh_elements = 0;
  u64 free = 0;
};

}  // namespace

Result<u64> modal_free_dofs(CorvaneApp& app, ui::Context& ctx) {
  // Without a current mesh there is nothing to count, so the builder's refusal becomes this
  // result's error.
  if (const Status meshed = make_mesh_current(app); !meshed) return fail(meshed.error());
  const Mesh& mesh = app.mesh->value;
  const LoadCase* load_case = designated_case(app.model.cases, app.modal_case);
  // A stale case id is normalised to none, so it shares the cached entry with free-free, matching
  // what the count uses.
  const std::optional<u64> case_id = load_case ? app.modal_case : std::nullopt;
  constexpr const char* kKey = "modal_free_dofs";
  const DofCount* kept = ctx.memory_get<DofCount>(kKey);
  // Reuse requires every key field to match. Otherwise the count is redone and overwrites the
  // single entry stored under this key.
  if (kept && kept->stamp == app.mesh->stamp && kept->case_id == case_id && kept->mesh_nodes == mesh.nodes.size() &&
      kept->mesh_elements == mesh.elements.size()) {
    return kept->free;
  }
  const u64 n = count_free_dofs(app.model, mesh, load_case);
  ctx.memory_insert(kKey, DofCount{app.mesh->stamp, case_id, mesh.nodes.size(), mesh.elements.size(), n});
  return n;
}

// ------------------------------------------------------------ rows

namespace {

void warning_label(ui::Context& ctx, std::string_view text) {
  ui::label(ctx, text, {.ink = ui::ink::rgb(kModalWarning.r, kModalWarning.g, kModalWarning.b), .wrap = 0});
}

void weak_label(ui::Context& ctx, std::string_view text) { ui::label(ctx, text, {.ink = ui::ink::weak(), .wrap = 0}); }

}  // namespace

void modal_supports_row(const std::map<u64, LoadCase>& cases, std::optional<u64>& modal_case, ui::Context& ctx) {
  ui::align_text_to_frame();
  ui::label(ctx, tr("Appuis :", "Supports:"));
  ui::same_line(ctx);
  const std::vector<SupportsItem> items = modal_supports_items(cases, modal_case);
  // The outer optional means "a row was clicked". The inner one is the case id, where none means
  // free-free, so choosing free-free is not lost.
  std::optional<std::optional<u64>> chosen;
  ui::combo(ctx, "modal_bc", modal_supports_shown(cases, modal_case), ui::available_width(ctx), [&] {
    for (const SupportsItem& item : items) {
      const ui::WidgetId id = item.case_id ? ui::WidgetId("case", *item.case_id) : ui::WidgetId("free_free");
      if (ui::selectable(ctx, id, item.text, item.selected)) chosen = item.case_id;
    }
  });
  // Written only after the combo closes, so the items built above stay consistent for the whole
  // popup.
  if (chosen) modal_case = *chosen;
}

void modal_method_row(bool& modal_sparse, ui::Context& ctx) {
  ui::align_text_to_frame();
  ui::label(ctx, tr("Méthode :", "Method:"));
  ui::same_line(ctx);
  const std::vector<MethodItem> items = modal_method_items(modal_sparse);
  const std::string shown = items[modal_sparse ? 1 : 0].text;
  std::optional<bool> chosen;
  ui::combo(ctx, "modal_method", shown, ui::available_width(ctx), [&] {
    for (const MethodItem& item : items) {
      // Fixed widget ids keep each row's identity whatever the translated text.
      if (ui::selectable(ctx, item.sparse ? "sparse" : "dense", item.text, item.selected)) chosen = item.sparse;
    }
  });
  if (chosen) modal_sparse = *chosen;
}

void modal_count_row(CorvaneApp& app, bool refused, bool busy, ui::Context& ctx) {
  ui::align_text_to_frame();
  ui::label(ctx, tr("Nombre de modes :", "Mode count:"));
  ui::same_line(ctx);
  // Capping at one million before the signed cast keeps a huge stored value from turning negative.
  // A value outside 1 to 40 is corrected only once the user drags it.
  std::int64_t count = static_cast<std::int64_t>(std::min<u64>(app.mode_count, 1000000));
  if (ui::drag_value(ctx, "mode_count", count, {.speed = 0.1, .min = 1, .max = 40, .width = 70}).changed) {
    app.mode_count = static_cast<u64>(std::clamp<std::int64_t>(count, 1, 40));
  }
  ui::same_line(ctx);
  // Enabled only when the method is allowed for the count and no job runs.
  if (ui::button(ctx, "compute", tr("▶ Calculer", "▶ Compute"), !refused && !busy)) {
    (void)run_command(app, UserAction::StartModal, [&] { start_modal(app); });
  }
}

// ------------------------------------------------------------ the window

void show_modal_window(CorvaneApp& app, ui::Context& ctx) {
  modal_supports_row(app.model.cases, app.modal_case, ctx);
  modal_method_row(app.modal_sparse, ctx);

  const Result<u64> counted = modal_free_dofs(app, ctx);
  bool refused = false;
  if (counted) {
    weak_label(ctx, fmt::format("{} {}", *counted, tr("degrés de liberté libres", "free degrees of freedom")));
    refused = dense_refused(*counted, app.modal_sparse);
    if (refused) {
      warning_label(ctx, dense_refusal_text(*counted));
      if (ui::button(ctx, "switch_sparse", tr("▶ Passer en creuse et calculer", "▶ Switch to sparse and compute"))) {
        (void)run_command(app, UserAction::StartModal, [&] {
          // The switch to sparse and the start happen inside one guarded command, so both happen
          // together.
          app.modal_sparse = true;
          start_modal(app);
        });
      }
    }
  } else {
    // No mesh, nothing to count or compute: the builder says why.
    warning_label(ctx, counted.error());
  }
  const bool busy = any_job_running(app);
  // A failed count also disables computing, since there is no mesh to solve.
  modal_count_row(app, refused || !counted, busy, ctx);
  if (busy) draw_progress(ctx, app.progress);
  ui::separator();

  if (!app.modal_results) {
    weak_label(ctx, tr("Pas encore de modes calculés.", "No modes computed yet."));
    return;
  }
  // Results from an older model copy are hidden rather than shown as if current.
  if (!modal_results_current(app)) {
    warning_label(ctx, tr("Modèle modifié — relancer le calcul des modes.", "Model changed — re-run the modal analysis."));
    return;
  }
  ModalResults& modal = *app.modal_results;
  weak_label(ctx, fmt::format("{} : {}", tr("Appuis", "Supports"), modal.supports_label));
  std::optional<std::size_t> clicked;
  for (std::size_t i = 0; i < modal.frequencies.size(); ++i) {
    if (ui::selectable(ctx, ui::WidgetId("mode", i), mode_row_text(i, modal.frequencies[i]), modal.selected_mode == i)) {
      clicked = i;
    }
  }
  if (clicked) {
    // Clicking the selected row clears the selection; for example, with mode 2 selected, clicking
    // 2 leaves none.
    if (modal.selected_mode == clicked) {
      modal.selected_mode.reset();
    } else {
      modal.selected_mode = clicked;
    }
  }
  weak_label(ctx, tr("La déformée modale s'affiche en bleu dans la vue (amplitude arbitraire).",
                     "The mode shape is drawn in blue in the viewport (arbitrary amplitude)."));
}

void modal_window_step(CorvaneApp& app, ui::Context& ctx) {
  if (!app.modal_open) return;
  const ui::Rect screen = ctx.screen_rect();
  // Starts true each frame, so only the close button can clear it.
  bool open = true;
  ui::window(ctx,
             {.title = tr("Modes propres", "Natural modes"),
              .id = "modal_window",
              .open = &open,
              .anchor = ui::WindowAnchor{central_area(app, {screen.width(), screen.height()}), {1, 0}, {-16, 40}},
              .default_width = 340,
              .collapsible = false,
              .resizable = true,
              .fit_height = true},
             [&] { show_modal_window(app, ctx); });
  if (!open) app.modal_open = false;
}

}  // namespace corvane
