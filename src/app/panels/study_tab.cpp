/*
 * Draws the study tab's sensor and configuration sections and applies the model edits they
 * request. Each section draws its rows and only records clicks during its loop: a sensor removal,
 * or configuration requests to remove, fill from the selection, or show. Those changes are applied
 * after the loop, while indices and references are not being used. Structural edits call
 * begin_edit first and set the caller's `changed` flag. Renames go through name_field, which notes
 * its own restoring closure instead. The sensor tool switches view.tool_mode between AddSensor and
 * NoTool.
 */
#include "app/panels/study_tab.h"

#include <algorithm>
#include <variant>

#include <fmt/format.h>
#include <imgui.h>

#include "app/commands/editing.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "framework/kit.h"
#include "framework/theme.h"

namespace corvane {

// ------------------------------------------------------------ sensors

bool sensor_tool_on(const ViewState& view) { return std::holds_alternative<tool::AddSensor>(view.tool_mode); }

// Any mode other than AddSensor, not only NoTool, switches to AddSensor.
void toggle_sensor_tool(ViewState& view) {
  if (sensor_tool_on(view)) {
    view.tool_mode = tool::NoTool{};
  } else {
    view.tool_mode = tool::AddSensor{};
  }
}

// Readings need at least one sensor and present static results.
bool readings_button_enabled(const CorvaneApp& app) {
  return !app.model.sensors.empty() && app.static_results.has_value();
}

void remove_sensor(CorvaneApp& app, std::size_t index, bool& changed) {
  // An out-of-range index changes nothing and opens no edit.
  if (index >= app.model.sensors.size()) return;
  begin_edit(app);
  app.model.sensors.erase(app.model.sensors.begin() + static_cast<std::ptrdiff_t>(index));
  changed = true;
}

// ------------------------------------------------------------ configurations

std::string combinations_text(std::size_t configurations) {
  // Shows 2^k with k capped at kMaxConfigurations: three configurations read "8 combinations".
  const std::size_t k = std::min(configurations, kMaxConfigurations);
  return fmt::format("{} {}", std::size_t{1} << k, tr("combinaisons", "combinations"));
}

bool can_add_configuration(const Model& model) { return model.configurations.size() < kMaxConfigurations; }

void add_configuration(CorvaneApp& app, bool& changed) {
  if (!can_add_configuration(app.model)) return;
  begin_edit(app);
  const std::size_t k = app.model.configurations.size();
  // The new configuration is named one past the current count and takes the current selection as
  // its deactivated set. Two existing give "Config 3". After a removal, a later name can repeat an
  // earlier one.
  app.model.configurations.push_back(Configuration{fmt::format("Config {}", k + 1), app.view.selected_segments});
  changed = true;
}

void apply_configuration_requests(CorvaneApp& app, const ConfigurationRequests& requests,
                                  const std::set<u64>& selection, bool& changed) {
  std::vector<Configuration>& list = app.model.configurations;
  std::optional<std::size_t> fill = requests.from_selection, show = requests.show;
  // The removal is applied first; an index outside the list is ignored.
  if (const auto r = requests.remove; r && *r < list.size()) {
    begin_edit(app);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*r));
    changed = true;
    // The other requests keep to the configuration they were made on.
    for (std::optional<std::size_t>* p : {&fill, &show}) {
      if (!*p) continue;
      // Example: removing 1 drops a fill request on 1 and moves a show request on 3 to 2.
      if (**p == *r) {
        p->reset();
      } else if (**p > *r) {
        --**p;
      }
    }
  }
  // Filling replaces the deactivated set with the selection copied before the groups were drawn.
  // It opens its own edit, separate from any removal in the same call.
  if (fill && *fill < list.size()) {
    begin_edit(app);
    list[*fill].deactivated = selection;
    changed = true;
  }
  // Showing changes only the view's selection: there is no begin_edit and `changed` is not set.
  if (show && *show < list.size()) app.view.selected_segments = list[*show].deactivated;
}

// ------------------------------------------------------------ drawing

namespace {

void weak_label(ui::Context& ctx, std::string_view text) { ui::label(ctx, text, {.ink = ui::ink::weak()}); }

// A button that shows when its state is on (the selection's fill).
bool toggle_button(ui::Context& ctx, ui::WidgetId id, std::string_view text, bool on) {
  // Colours are pushed only when on, and popped under the same test, so the push and pop counts
  // stay equal.
  if (on) {
    ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_Header));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_HeaderHovered));
  }
  const bool clicked = ui::button(ctx, id, text);
  if (on) ImGui::PopStyleColor(2);
  return clicked;
}

// The toolkit's group frame: a thin rounded border 6 points around the content.
ui::FrameLook group_frame_look() {
  // The transparent fill leaves only the border visible.
  return ui::FrameLook{.fill = {0, 0, 0, 0},
                       .stroke = {1, ui::color(ui::role::border)},
                       .margin = {6, 6, 6, 6},
                       .corner_radius = 4};
}

}  // namespace

// The name of item k of one of the model's lists, typed in place and noted
// for the take-back.
template <class Item>
void name_field(CorvaneApp& app, ui::Context& ctx, std::vector<Item> Model::*list, std::size_t k, bool& changed) {
  // The field edits a copy. Only a confirmed, actually different name is noted and assigned.
  Item& item = (app.model.*list)[k];
  std::string name = item.name;
  if (ui::text_field(ctx, "name", name, 150) && name != item.name) {
    // The closure holds the list member, the index and the old name. It checks the index because
    // the list may have shrunk before the take-back runs.
    note_in_place_edit(app, [list, k, was = item.name](CorvaneApp& a) mutable noexcept {
      if (k < (a.model.*list).size()) (a.model.*list)[k].name = std::move(was);
    });
    // The name is assigned after noting, so `was` still holds the previous name.
    item.name = std::move(name);
    changed = true;
  }
}

void sensors_section(CorvaneApp& app, ui::Context& ctx, bool& changed) {
  {
    ui::WrapRow row(ctx);
    const std::string_view tool_text = tr("➕ Capteur (clic nœud)", "➕ Sensor (click a joint)");
    row.next(ui::button_width(ctx, tool_text));
    if (toggle_button(ctx, "sensor_tool", tool_text, sensor_tool_on(app.view))) toggle_sensor_tool(app.view);
    const std::string_view readings_text = tr("📋 Relevés", "📋 Readings");
    row.next(ui::button_width(ctx, readings_text));
    // The readings button stays disabled until readings_button_enabled allows it.
    if (ui::button(ctx, "sensor_readings_button", readings_text, readings_button_enabled(app))) {
      app.sensor_readings_open = true;
    }
    ui::hover_text(ctx, tr("Tableau des valeurs relevées aux capteurs, cas par cas",
                           "Table of the sensor readings, case by case"));
  }
  // The removal waits until the loop ends so `sensor` and the indices stay valid. Only the last
  // clicked row in a frame is removed.
  std::optional<std::size_t> removal;
  const std::string_view joint_word = tr("nœud", "joint");
  for (std::size_t k = 0; k < app.model.sensors.size(); ++k) {
    ui::IdScope scope(ui::WidgetId("sensor", k));
    name_field(app, ctx, &Model::sensors, k, changed);
    // The reference is taken after name_field, which may have changed this sensor's name.
    const Sensor& sensor = app.model.sensors[k];
    ui::same_line(ctx);
    ui::align_text_to_frame();
    weak_label(ctx, fmt::format("{} {}", joint_word, sensor.node));
    ui::same_line(ctx);
    if (ui::small_button(ctx, "remove", "✖")) removal = k;
  }
  if (removal) remove_sensor(app, *removal, changed);
  if (app.model.sensors.empty()) weak_label(ctx, tr("Aucun capteur.", "No sensor."));
}

void configurations_section(CorvaneApp& app, ui::Context& ctx, bool& changed) {
  {
    const bool can_add = can_add_configuration(app.model);
    if (ui::button(ctx, "add_configuration", "➕ Configuration", can_add)) add_configuration(app, changed);
    if (!can_add) {
      // The hover text explains why the add button is disabled.
      ui::hover_text(ctx, fmt::format("{} {}", kMaxConfigurations,
                                      tr("configurations au maximum", "configurations at most")));
    }
    ui::same_line(ctx);
    ui::align_text_to_frame();
    weak_label(ctx, combinations_text(app.model.configurations.size()));
  }

  // The selection as the groups see it: "↥" takes this one.
  const std::set<u64> selection = app.view.selected_segments;
  ConfigurationRequests requests;
  for (std::size_t k = 0; k < app.model.configurations.size(); ++k) {
    ui::IdScope scope(ui::WidgetId("configuration", k));
    Configuration& config = app.model.configurations[k];
    ui::framed(ctx, group_frame_look(), [&](float) {
      name_field(app, ctx, &Model::configurations, k, changed);
      ui::same_line(ctx);
      // Only the request is recorded; a later click in the same frame replaces it, so each request
      // holds at most one index.
      if (ui::small_button(ctx, "remove", "✖")) requests.remove = k;

      ui::WrapRow row(ctx);
      const std::string count = fmt::format("{} {}", config.deactivated.size(),
                                            tr("segments désactivés", "segments deactivated"));
      row.next(ui::text_size(ctx, count).x);
      ui::align_text_to_frame();
      weak_label(ctx, count);
      const std::string_view fill_text = tr("↥ Depuis la sélection", "↥ From selection");
      row.next(ui::button_width(ctx, fill_text));
      // Filling needs a non-empty selection, and showing needs a non-empty set.
      if (ui::button(ctx, "from_selection", fill_text, !selection.empty())) requests.from_selection = k;
      ui::hover_text(ctx, tr("Remplacer le contenu de la configuration par les segments sélectionnés",
                             "Replace the configuration's content with the selected segments"));
      const std::string_view show_text = tr("👁 Voir", "👁 Show");
      row.next(ui::button_width(ctx, show_text));
      if (ui::button(ctx, "show", show_text, !config.deactivated.empty())) requests.show = k;
      ui::hover_text(ctx, tr("Sélectionner ces segments dans la vue", "Select those segments in the view"));
    });
  }
  // Requests are applied after the loop, which holds references into the list.
  apply_configuration_requests(app, requests, selection, changed);
  // The revision is bumped whenever `changed` is true here, including when the caller set it
  // earlier.
  if (changed) bump_revision(app.model);
}

}  // namespace corvane
