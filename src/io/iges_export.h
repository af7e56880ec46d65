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

std::vector<std::string> split_ascii_chunks(std::string_view text, std::size_t width);

}  // namespace corvane
