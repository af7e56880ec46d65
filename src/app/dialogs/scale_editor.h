#pragma once
// The body of the colour-scale editor: the two pinned bounds of the result
// colour scale, edited in the units the user sees, the automatic extremes of
// the displayed case for reference, and the way back to the automatic scale.
// The window around it, its anchor and what is done with the edited bounds
// belong to the colour legend that hosts it. Interface thread only.

#include <string_view>

#include "app/viewport/view_state.h"
#include "framework/context.h"

namespace corvane {

// Display units per model unit: 0.001 for a displacement shown in metres,
// else 1.
double scale_display_factor(bool displacement);
// The unit written after the bounds of a result colour mode: "MPa", "" (the
// safety factor), "mm" or "m" (displacement, by the length display unit),
// "N·mm"; "" for the other modes.
std::string_view scale_unit_text(ColorMode mode);
// Change of a bound per point of drag: 1 % of the automatic range in display
// units, the range taken as at least 1e-9.
double scale_drag_speed(double lo_display, double hi_display);
// Decimals the bound fields show: one digit beyond the first digit a drag
// step of `speed` changes, 0 to 12.
int scale_field_decimals(double speed);

// "Maximum" and "Minimum" with a drag value each (a space and the unit after
// the number); the values are in display units.
void scale_bounds_grid(ui::Context& ctx, double& max, double& min, double speed, std::string_view unit);
// "Revenir à l'automatique" sets `reset`; "Fermer" clears `open` at once.
void scale_editor_buttons(ui::Context& ctx, bool& reset, bool& open);

// The body. `lo`, `hi`: the automatic range in model units; `max`, `min`: the
// edited bounds in display units; `displacement`: the quantity is a length.
void show_scale_editor(ui::Context& ctx, bool displacement, double lo, double hi, double& max, double& min,
                       std::string_view unit, bool& reset, bool& open);

}  // namespace corvane
