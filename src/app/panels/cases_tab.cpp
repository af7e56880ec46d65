/*
 * Draws the Cases tab sections and carries out the case list actions. New and duplicate go through
 * insert_case and delete through begin_edit, so each is one undo step, while each case row edits
 * its include flag in place. The three editor sections of the active case look it up by identifier
 * and draw one row per item. Rows only collect requests, which are handed to the case_editors
 * functions after the last row, so no vector is resized while a row still refers into it. In-place
 * edits register a closure with note_in_place_edit that writes the previous value back.
 */
#include "app/panels/cases_tab.h"

#include <algorithm>
#include <array>
#include <variant>

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/panels/case_editors.h"
#include "app/panels/panel_edits.h"
#include "app/panels/panel_layout.h"
#include "app/shell/language.h"
#include "app/shell/typed_values.h"
#include "app/state.h"
#include "framework/kit.h"

namespace corvane {

// ------------------------------------------------------------ names

std::string new_case_name(std::size_t existing_cases) {
  // The number is the case count plus one, not a free identifier. After a deletion leaves two
  // cases, the next new case is named "Cas 3" again, even if a case with that name is still there.
  return fmt::format("{} {}", tr("Cas", "Case"), existing_cases + 1);
}

std::string duplicate_case_name(std::string_view name) {
  return fmt::format("{} {}", name, tr("(copie)", "(copy)"));
}

// ------------------------------------------------------------ the list

LoadCaseButtonsView load_case_buttons_view(const CorvaneApp& app) {
  LoadCaseButtonsView v;
  v.new_text = std::string(tr("➕ Nouveau cas", "➕ New case"));
  v.duplicate_text = std::string(tr("Dupliquer", "Duplicate"));
  v.delete_text = std::string(tr("Supprimer", "Delete"));
  // Both buttons depend only on an active case being set, not on its being in the model;
  // duplicate_active_case does its own lookup.
  v.duplicate_enabled = v.delete_enabled = app.view.active_case.has_value();
  return v;
}

namespace {

// Inserts a case as an undo step and makes it the active case. A model whose
// identifiers are used up takes nothing: the undo step is taken back whole
// and the status line says why.
void insert_case(CorvaneApp& app, LoadCase c) {
  // The edit is opened before add_case, so its snapshot holds the model as it was before the
  // insertion.
  TentativeEdit edit(app);
  const std::optional<u64> id = add_case(app.model, std::move(c));
  if (!id) {
    edit.take_back();
    app.status = no_identifier_left_status();
    return;
  }
  // Only reached once an identifier was given, so the active case never names a refused insertion.
  app.view.active_case = *id;
}

}  // namespace

void create_load_case(CorvaneApp& app) {
  LoadCase c;
  // The count is taken before the insertion, so an empty model gives "Cas 1".
  c.name = new_case_name(app.model.cases.size());
  c.enabled = true;
  insert_case(app, std::move(c));
}

void duplicate_active_case(CorvaneApp& app) {
  if (!app.view.active_case) return;
  const auto it = app.model.cases.find(*app.view.active_case);
  if (it == app.model.cases.end()) return;
  // The whole case is copied and only its name is changed; the identifier comes from add_case.
  LoadCase copy = it->second;
  copy.name = duplicate_case_name(copy.name);
  insert_case(app, std::move(copy));
}

void delete_active_case(CorvaneApp& app) {
  if (!app.view.active_case) return;
  // The snapshot is taken before the erase, so undo brings the deleted case back.
  begin_edit(app);
  app.model.cases.erase(*app.view.active_case);
  bump_revision(app.model);
  // begin() is the smallest identifier left: deleting 2 from {1, 2, 5} makes 1 active.
  app.view.active_case =
      app.model.cases.empty() ? std::nullopt : std::optional<u64>(app.model.cases.begin()->first);
}

// ------------------------------------------------------------ drawing

namespace {

ui::TextLook strong() { return {.ink = ui::ink::strong()}; }

// Width of a check box with its text (points).
float checkbox_width(ui::Context& ctx, std::string_view text) {
  // A box alone is a square of the frame height; text adds a 4-point gap and its own width.
  return frame_height(ctx) + (text.empty() ? 0.0f : 4.0f + ui::text_size(ctx, text).x);
}

// A strong label as low as the buttons beside it.
void heading_label(ui::Context& ctx, std::string_view text) {
  // Moves the text down to the frame line, so a heading sits level with the buttons drawn beside
  // it.
  ui::align_text_to_frame();
  ui::label(ctx, text, strong());
}

}  // namespace

void load_case_buttons(CorvaneApp& app, ui::Context& ctx) {
  const LoadCaseButtonsView v = load_case_buttons_view(app);
  // Each widget's width is passed to row.next before the widget is drawn.
  ui::WrapRow row(ctx);
  row.next(ui::button_width(ctx, v.new_text));
  if (ui::button(ctx, "new_case", v.new_text)) create_load_case(app);
  row.next(ui::button_width(ctx, v.duplicate_text));
  if (ui::button(ctx, "duplicate_case", v.duplicate_text, v.duplicate_enabled)) duplicate_active_case(app);
  row.next(ui::button_width(ctx, v.delete_text));
  if (ui::button(ctx, "delete_case", v.delete_text, v.delete_enabled)) delete_active_case(app);
}

void load_case_row(CorvaneApp& app, ui::Context& ctx, u64 case_id, bool active) {
  const auto it = app.model.cases.find(case_id);
  if (it == app.model.cases.end()) return;
  LoadCase& c = it->second;
  list_row(ctx, "row", [&] {
    // Written in place: the include flag takes no snapshot and leaves the
    // revision, so results stay current.
    bool enabled = c.enabled;
    // The second test means a click that leaves the flag as it was records nothing.
    if (ui::checkbox(ctx, "enabled", "", enabled) && enabled != c.enabled) {
      // The closure holds the identifier and the old value, not a reference, and finds the case
      // again when it runs; if the case is gone by then, it does nothing.
      note_in_place_edit(app, [case_id, was = c.enabled](CorvaneApp& a) noexcept {
        if (const auto at = a.model.cases.find(case_id); at != a.model.cases.end()) at->second.enabled = was;
      });
      // Written only after the note, so the closure captured the value from before the click.
      c.enabled = enabled;
    }
    ui::hover_text(ctx, tr("Inclure dans le calcul", "Include in the solve"));
    // The name sits on the box's text line, in the middle of its height.
    ui::same_line(ctx);
    // A click only changes the view's active case: no undo step and no revision change.
    if (ui::selectable(ctx, "name", c.name, active)) app.view.active_case = case_id;
  });
}

void case_supports_section(CorvaneApp& app, ui::Context& ctx, u64 case_id) {
  const auto it = app.model.cases.find(case_id);
  if (it == app.model.cases.end()) return;
  const SupportsView v = supports_view();
  {
    ui::WrapRow row(ctx);
    row.next(ui::text_size(ctx, v.heading).x);
    heading_label(ctx, v.heading);
    row.next(ui::button_width(ctx, v.add_text));
    if (ui::button(ctx, "add_support", v.add_text)) start_add_support(app.view, case_id);
  }
  // Each field holds the row clicked in this frame; nothing is applied until after the loop.
  SupportRequests requests;
  const std::vector<Support>& supports = it->second.supports;
  for (std::size_t i = 0; i < supports.size(); ++i) {
    // IDs follow the position, so once row 1 is removed, the next frame gives row 2's widgets the
    // IDs that row 1 had.
    list_row(ctx, ui::WidgetId("support_row", i), [&] {
      ui::IdScope scope(ui::WidgetId("support", i));
      ui::label(ctx, support_row_label(supports[i]));
      ui::same_line(ctx);
      if (ui::small_button(ctx, "switch", "⇄")) requests.switch_row = i;
      ui::hover_text(ctx, v.switch_hover);
      ui::same_line(ctx);
      if (ui::small_button(ctx, "remove", "✖")) requests.remove_row = i;
    });
  }
  // Runs after the last row, so the supports vector is never changed while a row reads
  // supports[i].
  apply_support_requests(app, case_id, requests);
}

namespace {

// One load row: its label, its three components and, for a distributed
// load, the "local" box; reports changes and the removal request. The
// widgets edit a copy, written into `load` once noted for the take-back.
void load_row(CorvaneApp& app, ui::Context& ctx, u64 case_id, Load& stored, std::size_t position,
              LoadRequests& requests) {
  const Model& model = app.model;
  // Widgets edit this copy; comparing it with `stored` afterwards tells whether anything needs a
  // take-back.
  Load load = stored;
  static constexpr std::array<const char*, 3> kAxes{"x", "y", "z"};
  const LoadRowView v = load_row_view(load);
  const FieldLimit limit = load_limit(model, load);
  // A reference into the copy: a nodal moment edits its moment `m`, every other load its force
  // `f`.
  Vec3& values = std::visit(
      [](auto& l) -> Vec3& {
        if constexpr (std::is_same_v<std::decay_t<decltype(l)>, load::NodalMoment>) {
          return l.m;
        } else {
          return l.f;
        }
      },
      load);
  const std::string_view local_text = "local";
  const float gap = ctx.style().spacing.item_spacing.x;
  // The remove button, plus the local box and one gap for a distributed load.
  const float extras = ui::button_width(ctx, "✖") + (v.frame_box ? checkbox_width(ctx, local_text) + gap : 0.0f);
  const float label_width = ui::text_size(ctx, v.label).x;
  // Example: 400 available, label 80, extras 30, gap 8 gives (400 − 80 − 30 − 32) / 3 = 86 per
  // field; a narrow panel still gets 48, a wide one at most 90.
  const float field_width =
      std::clamp((ui::available_width(ctx) - label_width - extras - 4 * gap) / 3.0f, 48.0f, 90.0f);

  ui::WrapRow row(ctx);
  row.next(label_width);
  ui::align_text_to_frame();
  ui::label(ctx, v.label);
  if (v.hover) ui::hover_text(ctx, *v.hover);
  for (std::size_t k = 0; k < 3; ++k) {
    row.next(field_width);
    ui::DragOptions options;
    options.speed = v.speed;
    // Rounded to what the field shows whole, never cut at its edge.
    const float room = field_width - 2 * ctx.style().spacing.button_padding.x;
    // Recomputed every frame from the current value, so the decimals follow the value as it is
    // dragged.
    options.decimals =
        load_value_decimals(values[k], [&](std::string_view t) { return ui::text_size(ctx, t).x <= room; });
    options.width = field_width;
    options.limit = limit.limit;
    options.limit_text = limit.text;
    // Only sets the flag; apply_load_requests raises the revision once for the whole frame.
    if (ui::drag_value(ctx, kAxes[k], values[k], options).changed) requests.changed = true;
  }
  if (auto* d = std::get_if<load::Distributed>(&load)) {
    row.next(checkbox_width(ctx, local_text));
    bool local = d->frame == LoadFrame::Local;
    // True on a toggle; the frame is then set from the box's new state.
    if (ui::checkbox(ctx, "local", local_text, local)) {
      d->frame = local ? LoadFrame::Local : LoadFrame::Global;
      requests.changed = true;
    }
  }
  // Whole loads are compared, so a drag that returns to its start value records nothing. The
  // closure restores by position and checks that the position is still inside the list.
  if (load != stored) {
    note_in_place_edit(app, [case_id, position, was = stored](CorvaneApp& a) noexcept {
      if (const auto at = a.model.cases.find(case_id);
          at != a.model.cases.end() && position < at->second.loads.size()) {
        at->second.loads[position] = was;
      }
    });
    stored = load;
  }
  row.next(ui::button_width(ctx, "✖"));
  // Only reported: `stored` stays valid until apply_load_requests runs after the loop.
  if (ui::small_button(ctx, "remove", "✖")) requests.remove_row = position;
}

}  // namespace

void case_loads_section(CorvaneApp& app, ui::Context& ctx, u64 case_id) {
  if (!app.model.cases.contains(case_id)) return;
  const LoadsView v = loads_view(app.view);
  {
    ui::WrapRow row(ctx);
    row.next(ui::text_size(ctx, v.heading).x);
    heading_label(ctx, v.heading);
    row.next(ui::button_width(ctx, v.nodal_text));
    if (ui::button(ctx, "add_nodal_load", v.nodal_text)) start_add_load(app.view, case_id);
    row.next(ui::button_width(ctx, v.distributed_text));
    // Appends at once, in the header, before any row is drawn.
    if (ui::button(ctx, "add_distributed_load", v.distributed_text, v.distributed_enabled)) {
      add_distributed_loads_from_selection(app, case_id);
    }
    ui::hover_text(ctx, v.distributed_hover);
  }
  // Looked up after the header, which may have appended loads.
  std::vector<Load>& loads = app.model.cases.at(case_id).loads;
  LoadRequests requests;
  // The vector keeps its size during the loop, since removals wait for apply_load_requests.
  for (std::size_t i = 0; i < loads.size(); ++i) {
    list_row(ctx, ui::WidgetId("load_row", i), [&] {
      ui::IdScope scope(ui::WidgetId("load", i));
      load_row(app, ctx, case_id, loads[i], i, requests);
    });
  }
  apply_load_requests(app, case_id, requests);
}

void case_deactivation_section(CorvaneApp& app, ui::Context& ctx, u64 case_id) {
  const auto it = app.model.cases.find(case_id);
  if (it == app.model.cases.end()) return;
  const DeactivationView v = deactivation_view(it->second, app.view);
  ui::label(ctx, v.count_text, strong());
  // Holds the last button clicked in this frame; it is applied once, after the row.
  std::optional<DeactivationAction> action;
  {
    ui::WrapRow row(ctx);
    row.next(ui::button_width(ctx, v.deactivate_text));
    if (ui::button(ctx, "deactivate_selection", v.deactivate_text, v.selection_enabled)) {
      action = DeactivationAction::DeactivateSelection;
    }
    row.next(ui::button_width(ctx, v.reactivate_text));
    if (ui::button(ctx, "reactivate_selection", v.reactivate_text, v.selection_enabled)) {
      action = DeactivationAction::ReactivateSelection;
    }
    row.next(ui::button_width(ctx, v.reactivate_all_text));
    if (ui::button(ctx, "reactivate_all", v.reactivate_all_text, v.reactivate_all_enabled)) {
      action = DeactivationAction::ReactivateAll;
    }
  }
  if (action) apply_deactivation(app, case_id, *action);
}

}  // namespace corvane
