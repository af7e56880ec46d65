/*
 * Formats and draws the rows of the results summary: solved cases, the sensors caption, sensor
 * readings and critical segments. safety_factor_role turns a safety factor into a palette role
 * used for its text, chip or strip. Each row draws its name on the left and places its figures
 * from the right edge through a RightToLeft region. right_texts_width caps the name's width so a
 * long name stops before the figures.
 */
#include "app/panels/result_rows.h"

#include <algorithm>
#include <string>

#include "app/panels/panel_layout.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "framework/kit.h"
#include "framework/theme.h"
#include "framework/widgets.h"

namespace corvane {

// ------------------------------------------------------------ texts and colours

int safety_factor_role(double safety_factor) {
  // For example, 0.8 is danger, 1.5 is warning and 2.0 is success; a NaN fails both comparisons
  // and reads as success.
  if (safety_factor < 1) return ui::role::danger;
  if (safety_factor < 2) return ui::role::warning;
  return ui::role::success;
}

// For example, 1.25 gives "SF 1.25".
std::string safety_factor_text(double safety_factor) { return "SF " + format_fixed(safety_factor, 2); }

std::string stress_text(double mpa, unsigned decimals) { return format_fixed(mpa, decimals) + " MPa"; }

SensorReadingView sensor_reading_view(const SensorReading& reading) {
  SensorReadingView v;
  v.name = reading.name;
  v.joint = std::to_string(reading.node);
  // A joint with no active element gets only a note; chips stays untouched and the body draws the
  // note instead.
  if (reading.no_element) {
    v.note = std::string(tr("aucun élément actif sur ce nœud", "no active element at this joint"));
    return v;
  }
  // The chips hold the displacement norm with 3 decimals, the von Mises stress in MPa with 1
  // decimal, and the safety factor with 2 decimals coloured by its role.
  v.chips = {{
      {format_length(reading.displacement_norm, 3), "|u|", ui::role::text},
      {stress_text(reading.max_von_mises, 1), "σvm", ui::role::text},
      {format_fixed(reading.min_safety_factor, 2), "SF", safety_factor_role(reading.min_safety_factor)},
  }};
  return v;
}

// ------------------------------------------------------------ drawing

namespace {

ui::TextLook sized(float size, ui::Ink ink = ui::ink::text()) {
  ui::TextLook look;
  look.size = size;
  look.ink = ink;
  return look;
}

// Text-role ink at the given alpha, used for secondary figures and captions.
ui::Ink dimmed(std::uint8_t alpha) { return ui::ink::role(ui::role::text, alpha); }

// A text placed from the right edge of a RightToLeft region.
void right_text(ui::Context& ctx, ui::RightToLeft& rtl, const std::string& text, const ui::TextLook& look) {
  // The item's size is passed first so that the region can place it from its right edge before it
  // is drawn.
  rtl.item(ui::text_size(ctx, text, look), [&] { ui::label(ctx, text, look); });
}

// Width the texts at the right end of a row take, with the item spacing
// before each (points).
float right_texts_width(ui::Context& ctx, std::initializer_list<std::pair<const std::string*, ui::TextLook>> texts) {
  const float spacing = ctx.style().spacing.item_spacing.x;
  float w = 0;
  // Each text counts its width plus one item spacing; for example, texts of 40 and 55 points with
  // spacing 8 take 111.
  for (const auto& [text, look] : texts) w += ui::text_size(ctx, *text, look).x + spacing;
  return w;
}

}  // namespace

void solved_case_body(ui::Context& ctx, std::string_view name, bool active, double max_von_mises,
                      double min_safety_factor) {
  const std::string sf = safety_factor_text(min_safety_factor);
  const std::string stress = stress_text(max_von_mises, 0);
  const ui::TextLook sf_look = sized(12, ui::ink::role(safety_factor_role(min_safety_factor)));
  const ui::TextLook stress_look = sized(11.5f, dimmed(140));
  ui::TextLook name_look = sized(12.5f, active ? ui::ink::role(ui::role::accent) : ui::ink::text());
  // A long name is cut before the figures.
  name_look.max_width =
      std::max(1.0f, ui::available_width(ctx) - right_texts_width(ctx, {{&sf, sf_look}, {&stress, stress_look}}));
  // With 260 points free and figures taking 111, the name is cut at 149 points; the floor of 1
  // keeps the width positive when the figures alone fill the row.
  ui::label(ctx, name, name_look);
  ui::same_line(ctx);
  ui::RightToLeft rtl(ctx, "values");
  // The items go inwards from the right edge, so the safety factor ends rightmost and the stress
  // stands to its left.
  right_text(ctx, rtl, sf, sf_look);
  right_text(ctx, rtl, stress, stress_look);
}

void sensors_caption_row(ui::Context& ctx, bool& sensor_readings_open) {
  // Wrapping the caption in a group makes it one item, so same_line puts the link on its line.
  group(ctx, [&] { ui::section_caption(ctx, tr("Capteurs", "Sensors")); });
  ui::same_line(ctx);
  ui::RightToLeft rtl(ctx, "sensors_caption");
  const std::string text(tr("tous les cas", "all cases"));
  rtl.item(ui::text_size(ctx, text, sized(11)), [&] {
    // The link only raises the flag; whoever owns `sensor_readings_open` opens the table.
    if (action_link(ctx, "all_cases", text, 11)) sensor_readings_open = true;
    ui::hover_text(ctx, tr("Ouvrir le tableau des relevés, cas par cas", "Open the table of readings, case by case"));
  });
}

void sensor_reading_body(ui::Context& ctx, const SensorReading& reading) {
  const SensorReadingView v = sensor_reading_view(reading);
  const ui::TextLook joint_look = sized(10.5f, dimmed(95));
  ui::TextLook name_look = sized(12.5f);
  // The name's width leaves room only for the joint id on the right.
  name_look.max_width = std::max(1.0f, ui::available_width(ctx) - right_texts_width(ctx, {{&v.joint, joint_look}}));
  ui::label(ctx, v.name, name_look);
  ui::same_line(ctx);
  {
    // The braces end this region before the chips, so the chips lay out from the left.
    ui::RightToLeft rtl(ctx, "joint");
    right_text(ctx, rtl, v.joint, joint_look);
  }
  if (reading.no_element) {
    ui::label(ctx, v.note, sized(11, dimmed(115)));
    return;
  }
  ui::TextLook value_look = sized(12.5f);
  value_look.family = ui::FontFamily::named("Geist-Medium");
  const ui::TextLook caption_look = sized(10, dimmed(105));
  bool first = true;
  for (const ValueChip& chip : v.chips) {
    if (!first) ui::same_line(ctx, 10);
    first = false;
    // Each chip puts its value over its caption without spacing, and the value's ink is set per
    // chip from its role.
    vertical_stack(ctx, [&] {
      value_look.ink = ui::ink::role(chip.role);
      ui::label(ctx, chip.value, value_look);
      ui::label(ctx, chip.caption, caption_look);
    });
  }
}

bool critical_segment_row(ui::Context& ctx, u64 segment, double max_von_mises, double min_safety_factor,
                          const std::set<u64>& selected_segments) {
  const int role = safety_factor_role(min_safety_factor);
  // The strip on the left takes the colour of the segment's safety factor role.
  ui::color_strip(ctx, ui::color(role));
  ui::same_line(ctx);
  const bool clicked = ui::selectable(ctx, ui::WidgetId("segment", segment), "Segment " + std::to_string(segment),
                                      selected_segments.contains(segment), sized(12));
  ui::same_line(ctx);
  // The id is keyed by the segment, so each row's right-aligned region keeps its own state.
  ui::RightToLeft rtl(ctx, ui::WidgetId("segment_values", segment));
  right_text(ctx, rtl, format_fixed(min_safety_factor, 2), sized(11.5f, ui::ink::role(role)));
  right_text(ctx, rtl, stress_text(max_von_mises, 0), sized(11.5f, dimmed(140)));
  // Only the click is reported; the caller changes the selection.
  return clicked;
}

}  // namespace corvane
