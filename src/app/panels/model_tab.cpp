/*
 * Draws the Model tab's editors and applies their edits to the app state in the same frame. The
 * tool palette and the add-joint form place their items into a WrapRow the caller started. The
 * settings section lays out a two-column form grid: small settings are written in place after
 * note_in_place_edit records a take-back, and subdivision or mesh-size changes are collected into
 * one pending MeshingChange that apply_meshing_change applies. The segment groups section keeps
 * each group's open state in ImGui's state storage. It holds back hide, select and row clicks
 * until the group has been drawn.
 */
#include "app/panels/model_tab.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "app/commands/editing.h"
#include "app/panels/add_joint.h"
#include "app/panels/project_settings.h"
#include "app/panels/segment_groups.h"
#include "app/panels/tool_palette.h"
#include "app/shell/language.h"
#include "app/shell/typed_values.h"
#include "app/state.h"
#include "framework/widgets.h"

namespace corvane {

namespace {

// Widths in points: the coordinate fields, the settings widgets, and the gap between the label
// column and the widget column.
constexpr float kCoordinateWidth = 64;  // points
constexpr float kSettingWidth = 90;     // points
constexpr float kColumnGap = 10;        // points, after the widest label

}  // namespace

// ---------------------------------------------------------------- tool tiles

void wireframe_tool_palette(CorvaneApp& app, ui::Context& ctx, ui::WrapRow& row, float tile_width) {
  ui::IdScope scope("tools");
  // The last tile clicked wins; the tool is replaced after all tiles, so each
  // tile is drawn against the tool the frame started with.
  std::optional<ToolMode> requested;
  // Each tile reserves its width in the wrap row before it is drawn, so the row can wrap between
  // tiles.
  for (const ToolTileText& t : TOOL_TILES) {
    row.next(tile_width);
    // This reads the tool in force when the frame started, since the tool only changes after the
    // loop.
    const bool selected = tool_tile_selected(app.view.tool_mode, t.tile);
    if (auto r = tool_tile(ctx, tile_width, selected, tile_tool(t.tile), t.icon, tr(t.label_fr, t.label_en),
                           tr(t.hover_fr, t.hover_en))) {
      requested = std::move(r);
    }
  }
  row.next(tile_width);
  // The new-beam tile acts at once and does not go through `requested`; its status text replaces
  // the current one.
  if (new_beam_tile(ctx, tile_width)) app.status = add_one_metre_beam(app);
  if (requested) app.view.tool_mode = std::move(*requested);
}

// ---------------------------------------------------------------- add-joint form

void add_node_form(CorvaneApp& app, ui::Context& ctx, ui::WrapRow& row) {
  ui::IdScope scope("add_node");
  // `metres` picks the field set-up below; any other display unit falls back to the millimetre
  // one.
  const bool metres = length_display_unit() == 1;
  // 1 mm per point either way; no range, but the coordinate limit.
  const FieldLimit limit = coordinate_limit();
  // In metres, 0.001 per point times factor 1000 is 1 mm, and 6 decimals of a metre match 3
  // decimals of a millimetre, so both units drag and show the same precision.
  const ui::DragOptions options{.speed = metres ? 0.001 : 1.0,
                                .factor = metres ? 1000.0 : 1.0,
                                .decimals = metres ? 6 : 3,
                                .width = kCoordinateWidth,
                                .limit = limit.limit,
                                .limit_text = limit.text};
  static constexpr const char* kAxes[] = {"X", "Y", "Z"};
  static constexpr const char* kIds[] = {"x", "y", "z"};
  for (std::size_t i = 0; i < 3; ++i) {
    // The label and its field stay on one line.
    row.next(ui::text_size(ctx, kAxes[i]).x + ImGui::GetStyle().ItemSpacing.x / ctx.pixels_per_point() +
             kCoordinateWidth);
    ui::label(ctx, kAxes[i]);
    ui::same_line(ctx);
    // The field writes straight into the view's pending position, which is view state only, until
    // Add is clicked.
    ui::drag_value(ctx, kIds[i], app.view.new_node_position[i], options);
  }
  const std::string_view add = tr("Ajouter", "Add");
  row.next(ui::button_width(ctx, add));
  // A click places the joint at the typed position, and the text returned by
  // place_joint_at_typed_position becomes the status line.
  if (ui::button(ctx, "add", add)) app.status = place_joint_at_typed_position(app);
  ui::hover_text(ctx, tr("Créer un nœud à ces coordonnées. Sur un tube, celui-ci est coupé et le nœud y est soudé ; "
                         "sur un nœud existant, rien n'est créé et ce nœud est sélectionné. Sinon le nœud est libre "
                         ": le relier ensuite avec l'outil Segment.",
                         "Create a joint at these coordinates. On a tube, the tube is split and the joint welded to "
                         "it; on an existing joint, nothing is created and that joint is selected. Otherwise the "
                         "joint is free: connect it afterwards with the Segment tool."));
}

// ---------------------------------------------------------------- settings


namespace {

// A setting written in place, noted first so that a fault later in the
// frame puts it back; true when it changed.
bool write_settings_in_place(CorvaneApp& app, const ModelSettings& edited) {
  // An untouched widget leaves `edited` equal to the settings, so a frame without change notes
  // nothing.
  if (edited == app.model.settings) return false;
  // The take-back captures the previous settings by value and restores all of them; it is noexcept
  // because it runs while a fault is being handled.
  note_in_place_edit(app, [was = app.model.settings](CorvaneApp& a) noexcept { a.model.settings = was; });
  app.model.settings = edited;
  return true;
}

}  // namespace

void model_settings_section(CorvaneApp& app, ui::Context& ctx) {
  const std::string_view labels[] = {
      tr("Tolérance de soudure [mm]", "Weld tolerance [mm]"),
      tr("Flèche max des arcs [mm]", "Max arc sagitta [mm]"),
      tr("Subdivisions par défaut", "Default subdivisions"),
      tr("Taille de maille [mm]", "Mesh size [mm]"),
      tr("Cisaillement (Timoshenko)", "Shear (Timoshenko)"),
  };
  // `s` is the live settings, so a row drawn after an earlier row's change in this frame already
  // sees the new values.
  ModelSettings& s = app.model.settings;
  // The subdivisions row or the mesh-size row may fill this; it is applied only in the mesh-size
  // row.
  std::optional<MeshingChange> pending;
  // Two columns: the labels, then the widgets lined up after the widest label.
  const ui::FormGridOptions grid{.rows = std::size(labels), .column_gap = kColumnGap};
  // The callback runs per cell: column 0 draws the label, and any other column draws that row's
  // widget.
  ui::form_grid(ctx, "settings", grid, [&](std::size_t row, int column) {
    if (column == 0) {
      ui::label(ctx, labels[row]);
      return;
    }
    switch (row) {
      // Written in place: no snapshot, the revision stays.
      case 0: {
        // A copy lets write_settings_in_place compare it against the stored settings and note the
        // old value before anything is overwritten.
        ModelSettings edited = s;
        ui::drag_value(ctx, "weld_tolerance", edited.weld_tolerance,
                       {.speed = 0.05, .min = 0.001, .max = 100.0, .decimals = 3, .width = kSettingWidth});
        write_settings_in_place(app, edited);
        break;
      }
      case 1: {
        ModelSettings edited = s;
        ui::drag_value(ctx, "arc_sagitta", edited.arc_sagitta,
                       {.speed = 0.1, .min = 0.01, .max = 100.0, .decimals = 2, .width = kSettingWidth});
        write_settings_in_place(app, edited);
        break;
      }
      case 2: {
        // The count is edited on a copy, because the change must go through apply_meshing_change
        // rather than into the model directly.
        u32 count = s.default_subdivisions;
        const ui::DragResult d = ui::drag_value(
            ctx, "default_subdivisions", count,
            ui::DragIntOptions{.speed = 0.25, .min = 1, .max = 32, .width = kSettingWidth});
        ui::hover_text(ctx, tr("Éléments par segment. Appliqué aux nouveaux segments et à ceux qui suivaient la "
                               "règle ; les subdivisions réglées à la main dans l'inspecteur sont conservées.",
                               "Elements per segment. Applied to new segments and to those that followed the rule; "
                               "subdivisions set by hand in the inspector are kept."));
        // The current mesh size is kept; `first_change` marks whether this frame starts the drag
        // or typing gesture.
        if (d.changed) pending = MeshingChange{count, s.mesh_size, d.first_change};
        break;
      }
      case 3:
        // If both rows report a change in one frame, the mesh-size row overwrites `pending`, and
        // its change is the one applied.
        mesh_size_rule(ctx, s.default_subdivisions, s.mesh_size, pending);
        // Applied before the shear row is drawn.
        if (pending) app.status = apply_meshing_change(app, *pending);
        break;
      default: {
        ModelSettings edited = s;
        // Thanks to the short-circuit, settings are written only when the checkbox reports a
        // toggle, and the revision moves only when that write actually changed them.
        if (ui::checkbox(ctx, "shear", "", edited.shear_deformation) && write_settings_in_place(app, edited)) {
          bump_revision(app.model);  // results become stale; no snapshot
        }
        break;
      }
    }
  });
}

// ---------------------------------------------------------------- segment groups

void segment_groups_section(CorvaneApp& app, ui::Context& ctx) {
  // The groups are rebuilt every frame from the model and the hidden set, so their counts and
  // titles follow the latest edits.
  const std::vector<SegmentGroup> groups = segment_groups(app.model, app.view.hidden_segments);
  for (const SegmentGroup& group : groups) {
    // The open state is keyed by the section, never by the title, which
    // changes with the counts.
    const ui::WidgetId key = group.section ? ui::WidgetId("sec_group", *group.section) : ui::WidgetId("sec_group");
    const ImGuiID open_id = ui::imgui_id(key);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A group never opened before starts closed.
    bool open = storage->GetBool(open_id, false);
    // The storage id was computed outside this scope, so it depends only on the group key and not
    // on the enclosing id stack.
    ui::IdScope scope(key);

    // Clicks are only recorded while the group is drawn and are applied after it, so every widget
    // of the group is drawn against the same state.
    std::optional<bool> hide_request;
    bool select_request = false;
    std::optional<std::pair<u64, bool>> row_request;

    bool toggle = ui::small_button(ctx, "arrow", open ? "▼" : "▶");
    ui::same_line(ctx, 0);
    // The eye hides the group while any segment is visible, and shows it again once every segment
    // is hidden.
    const bool any_visible = group.hidden < group.segments.size();
    if (ui::small_button(ctx, "eye", any_visible ? "👁" : "🚫")) hide_request = any_visible;
    ui::hover_text(ctx, any_visible ? tr("Masquer tous les segments de ce groupe : ni affichés ni sélectionnables",
                                         "Hide every segment of this group: neither drawn nor selectable")
                                    : tr("Groupe masqué — cliquer pour réafficher ces segments",
                                         "Group hidden — click to show these segments again"));
    ui::same_line(ctx);
    // clickable_label is the left operand, so the title is drawn even when the arrow was clicked;
    // a click on either toggles the group.
    toggle = ui::clickable_label(ctx, "title", segment_group_title(group)) || toggle;
    if (toggle) {
      open = !open;
      // The new state is stored at once, so the next frame draws the group open or closed.
      storage->SetBool(open_id, open);
    }

    if (open) {
      ImGui::Indent();
      if (ui::button(ctx, "select", tr("Sélectionner le groupe", "Select the group"))) select_request = true;
      // Rows beyond kGroupRowLimit are not listed, though "Select the group" still acts on all of
      // them.
      const std::size_t shown = std::min(group.segments.size(), kGroupRowLimit);
      for (std::size_t k = 0; k < shown; ++k) {
        const u64 id = group.segments[k];
        const bool selected = app.view.selected_segments.contains(id);
        if (ui::selectable(ctx, ui::WidgetId("row", id), segment_row_text(app.model, id), selected)) {
          // The last row clicked in the frame wins, together with whether it was selected before
          // the click.
          row_request = std::pair{id, selected};
        }
      }
      ImGui::Unindent();
    }

    if (hide_request) {
      // Only an outcome that carries a status text replaces the status line.
      if (auto status = set_group_hidden(app.view, group, *hide_request)) app.status = std::move(*status);
    }
    if (select_request) select_group(app.view, group);
    // The Ctrl state is read when the click is applied.
    if (row_request) click_segment_row(app.view, row_request->first, row_request->second, ImGui::GetIO().KeyCtrl);
  }
}

}  // namespace corvane
