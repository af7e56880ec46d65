#pragma once
// The sections of the Study tab of the left panel: sensors and configurations.
// They share one change flag: either section sets it when it edits a name or
// a list, and the configurations section, drawn last, raises the model
// revision once when the flag is set at its end.

#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "core/model.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;
struct ViewState;

// The sensor tool, the readings button and one row per sensor.
void sensors_section(CorvaneApp& app, ui::Context& ctx, bool& changed);

// The configurations and their editors; ends by raising the revision once
// when `changed` is set.
void configurations_section(CorvaneApp& app, ui::Context& ctx, bool& changed);

// ------------------------------------------------------------ sensors

// The sensor tool's button: leaves the tool when it is on, else switches it on.
void toggle_sensor_tool(ViewState& view);
bool sensor_tool_on(const ViewState& view);

// "📋 Relevés": at least one sensor and static results.
bool readings_button_enabled(const CorvaneApp& app);

// Removes the sensor at that position, one undo step; nothing for a position
// past the end.
void remove_sensor(CorvaneApp& app, std::size_t index, bool& changed);

// ------------------------------------------------------------ configurations

// Configurations that can be made here.
inline constexpr std::size_t kMaxConfigurations = 12;

// "8 combinaisons": 2^min(k, 12).
std::string combinations_text(std::size_t configurations);

bool can_add_configuration(const Model& model);

// "Config {k + 1}" holding the selected segments, one undo step; nothing at
// twelve configurations.
void add_configuration(CorvaneApp& app, bool& changed);

// What the groups asked for in one frame, by position.
struct ConfigurationRequests {
  std::optional<std::size_t> remove;
  std::optional<std::size_t> from_selection;
  std::optional<std::size_t> show;
};

// Applied in order: removal (undo step), filling from `selection` (the
// segments selected when the groups were drawn; undo step), then showing
// (the view's segment selection only). A request naming a position that no
// longer exists, or the removed configuration, does nothing; one after the
// removed position follows its configuration.
void apply_configuration_requests(CorvaneApp& app, const ConfigurationRequests& requests,
                                  const std::set<u64>& selection, bool& changed);

}  // namespace corvane
