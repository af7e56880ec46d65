#pragma once
// IGES 5.3 wireframe writer: a line entity (110) per segment and a point
// entity (116) per isolated joint, in the fixed 80-column form.

#include <string>
#include <string_view>
#include <array>
#include <vector>

#include "core/model.h"

namespace corvane {

struct IgesEntity {
  u32 type = 0;                      // 110 or 116
  std::string label;                 // "LINE" or "POINT"
  std::vector<std::string> pieces;   // parameter text cut at 64 columns
};

// The whole file. `name` is the file name to record, `date` the date and
// time of generation (YYYYMMDD.HHMMSS, UTC). Characters outside printable
// ASCII in either become "_", so that every record keeps 80 columns.
std::string write_iges(const Model& model, std::string_view name, std::string_view date);

// Largest absolute coordinate of the lines (x, y, z of a then of b), never
// below 1.0; values that are not numbers are passed over.
double iges_max_coordinate(const std::vector<std::array<double, 6>>& lines);

// The text cut into consecutive pieces of `width` characters.
std::vector<std::string> split_ascii_chunks(std::string_view text, std::size_t width);

// Free-format parameter text (parameters ended by "," or ";") cut into
// records of at most `width` characters, each record ending just after a
// delimiter, so that no number is split across two records (a reader may
// take each record on its own). With `strings_may_continue` (the Global
// section) a Hollerith string that does not fit runs on into the next
// record, its count and H kept together; otherwise it moves to the next
// record whole. Only a parameter longer than a whole record is cut.
std::vector<std::string> split_parameter_records(std::string_view text, std::size_t width, bool strings_may_continue);

}  // namespace corvane
