#pragma once
// The rows the results summary of the left panel is built from: the body of
// a solved-case card, the sensors caption with its link to the readings
// window, the body of a sensor-reading card and the row of a critical
// segment. Texts and colours come from the pure functions below; the
// drawing functions only lay them out through the kit.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/model.h"
#include "core/solver/sensors.h"
#include "framework/context.h"

namespace corvane {

// ------------------------------------------------------------ texts and colours

// Palette role of a safety factor: below 1 danger (29), below 2 warning (35),
// else success (33); 999 and NaN read as success.
int safety_factor_role(double safety_factor);

// "SF 1.25"
std::string safety_factor_text(double safety_factor);
// "{:.0} MPa" and "{:.1} MPa".
std::string stress_text(double mpa, unsigned decimals);

// A value chip of a sensor reading: the value in its palette role over its
// caption.
struct ValueChip {
  std::string value;
  std::string caption;
  int role = 19;
  bool operator==(const ValueChip&) const = default;
};

struct SensorReadingView {
  std::string name;
  std::string joint;  // the joint identifier alone
  // Set when no active element touches the joint: the note replaces the chips.
  std::string note;
  std::array<ValueChip, 3> chips;  // |u|, σvm, SF
};
SensorReadingView sensor_reading_view(const SensorReading& reading);

// ------------------------------------------------------------ drawing

// One line: the name (accent when active), and at the right end the safety
// factor, then to its left the largest stress.
void solved_case_body(ui::Context& ctx, std::string_view name, bool active, double max_von_mises,
                      double min_safety_factor);

// The caption "Capteurs" with the right-aligned link "tous les cas", whose
// click sets `sensor_readings_open`.
void sensors_caption_row(ui::Context& ctx, bool& sensor_readings_open);

// Two lines: name and joint, then the chips or the note.
void sensor_reading_body(ui::Context& ctx, const SensorReading& reading);

// A colour strip, the selectable "Segment {}", and right-aligned the safety
// factor then the stress. True when the segment's label was clicked.
bool critical_segment_row(ui::Context& ctx, u64 segment, double max_von_mises, double min_safety_factor,
                          const std::set<u64>& selected_segments);

}  // namespace corvane
