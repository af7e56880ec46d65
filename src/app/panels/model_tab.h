#pragma once
// The editors of the Model tab of the left panel: the wireframe tool tiles,
// the add-joint form, the project settings and the segment groups by section.
// The left panel draws the captions, rules and hints around them.

#include "framework/context.h"
#include "framework/kit.h"

namespace corvane {

struct CorvaneApp;

// The eight wireframe tool tiles, each `tile_width` points wide, into the
// wrapped row the panel started (item spacing 6 × 6); carries out their clicks.
void wireframe_tool_palette(CorvaneApp& app, ui::Context& ctx, ui::WrapRow& row, float tile_width);

// The add-joint form (coordinates and its button) into the wrapped row the
// panel started; carries out a click on its button.
void add_node_form(CorvaneApp& app, ui::Context& ctx, ui::WrapRow& row);

// The project settings: two columns (labels, widgets) under the id
// "settings" holding the five settings rows; applies their changes.
void model_settings_section(CorvaneApp& app, ui::Context& ctx);

// One collapsible group of segments per section, with hide/show and select.
void segment_groups_section(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
