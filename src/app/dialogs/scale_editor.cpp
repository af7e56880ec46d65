/*
 * Draws the body of the colour-scale editor, along with the small conversions it needs.
 * show_scale_editor turns the automatic range into display units with scale_display_factor,
 * derives the drag speed from that range, then draws the two bound fields, the automatic range for
 * reference and the two buttons.
 */
#include "app/dialogs/scale_editor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/shell/language.h"
#include "app/shell/units.h"
#include "framework/kit.h"

namespace corvane {

// Only a displacement changes unit: when the display unit is 1, which scale_unit_text writes as
// metres, 1000 model units become 1.
double scale_display_factor(bool displacement) { return displacement && length_display_unit() == 1 ? 0.001 : 1.0; }

std::string_view scale_unit_text(ColorMode mode) {
  switch (mode) {
    case ColorMode::VonMises: return "MPa";
    case ColorMode::Displacement: return length_display_unit() == 1 ? "m" : "mm";
    case ColorMode::StrainEnergy: return "N·mm";
    default: return "";
  }
}

// Example: an automatic range from 0 to 250 gives 2.5 per point of drag; equal bounds give 0.01 ×
// 1e-9 = 1e-11.
double scale_drag_speed(double lo_display, double hi_display) {
  const double range = std::fabs(hi_display - lo_display);
  return 0.01 * (range > 1e-9 ? range : 1e-9);  // a range that is not a number counts as 1e-9 too
}

// Example: speed 2.5 gives ceil(-0.398) = 0, so 1 decimal; speed 0.002 gives ceil(2.699) = 3, so 4
// decimals. A zero, negative or non-finite speed gives 3.
int scale_field_decimals(double speed) {
  if (!(speed > 0) || !std::isfinite(speed)) return 3;
  return std::clamp(1 + static_cast<int>(std::ceil(-std::log10(speed))), 0, 12);
}

void scale_bounds_grid(ui::Context& ctx, double& max, double& min, double speed, std::string_view unit) {
  ui::IdScope grid("scale_edit");
  const std::string suffix = " " + std::string(unit);
  // The column is as wide as the longer word plus item spacing, so both fields start at the same
  // x.
  const float column = std::max(ui::text_size(ctx, "Maximum").x, ui::text_size(ctx, "Minimum").x) +
                       ctx.style().spacing.item_spacing.x;
  const ui::DragOptions options{.speed = speed, .decimals = scale_field_decimals(speed), .suffix = suffix};
  const auto row = [&](std::string_view name, const char* id, double& value) {
    ui::align_text_to_frame();
    ui::label(ctx, name);
    ui::same_line(ctx, column - ui::text_size(ctx, name).x);
    ui::drag_value(ctx, id, value, options);
  };
  // The two words are the same in both languages.
  row("Maximum", "max", max);
  row("Minimum", "min", min);
}

void scale_editor_buttons(ui::Context& ctx, bool& reset, bool& open) {
  if (ui::button(ctx, "automatic", tr("Revenir à l'automatique", "Back to automatic"))) reset = true;
  ui::hover_text(ctx, tr("L'échelle suit de nouveau les extrêmes du cas affiché",
                         "The scale follows the displayed case's extremes again"));
  ui::same_line(ctx);
  if (ui::button(ctx, "close", tr("Fermer", "Close"))) open = false;
}

void show_scale_editor(ui::Context& ctx, bool displacement, double lo, double hi, double& max, double& min,
                       std::string_view unit, bool& reset, bool& open) {
  const double k = scale_display_factor(displacement);
  const double lo_shown = lo * k, hi_shown = hi * k;
  scale_bounds_grid(ctx, max, min, scale_drag_speed(lo_shown, hi_shown), unit);
  ui::label(ctx,
            fmt::format("{} {} … {}", tr("Automatique :", "Automatic:"), format_fixed(lo_shown, 4),
                        format_fixed(hi_shown, 4)),
            {.ink = ui::ink::weak()});
  scale_editor_buttons(ctx, reset, open);
}

}  // namespace corvane
