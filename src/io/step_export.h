#pragma once
// STEP AP214 wireframe writer: one two-point polyline per segment, the
// isolated joints as points, a curve style per section colour.

#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/sections.h"

namespace corvane {

// The eight colours of sections without a stored one, by identifier mod 8.
inline constexpr const Rgb (&default_section_colors)[8] = SECTION_COLORS;

struct StepStyledCurve {
  u64 segment = 0;
  u64 polyline = 0;  // entity number
  Rgb color{};
};

// The whole exchange file. `name` is the file name to record, `time` the
// creation time stamp (YYYY-MM-DDTHH:MM:SS, UTC).
std::string write_step(const Model& model, std::string_view name, std::string_view time);

// Fixed-point with exactly six decimals, nearest with ties to even, a minus
// sign on every negative value (also "-0.000000"), never an exponent.
std::string format_fixed6(double value);
// format_fixed6, with "." appended when the text has no decimal point
// (infinite and not-a-number values).
std::string format_step_real(double value);

void write_step_point(std::string& out, u64 number, const Vec3& pos, std::string_view label);
std::vector<std::string> step_id_list(const std::vector<u64>& numbers);

}  // namespace corvane
