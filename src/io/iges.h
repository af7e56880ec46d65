#pragma once
// IGES wireframe reader: the 80-column records and their sections, the
// global delimiters and unit, the directory of entities, the parameter
// data, and the conversion of arcs, copious data, lines, points and
// rational B-splines placed by their transformation matrices.
//
// Texts are Latin-1 (one char per character, see cad_import.h), so a
// column is a character position of the line.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "io/cad_import.h"

namespace corvane {

// Records by section. Record texts are views into the file text, cut after
// column 80 but not padded: missing columns read as blanks.
struct IgesSections {
  std::string global_text;                          // columns 1-72 of the G records, padded
  std::vector<std::string_view> directory_records;  // D records in file order
  std::vector<std::string_view> parameter_records;  // P record of ordinal k at index k - 1
};

struct IgesGlobal {
  char parameter_delimiter = ',';
  char record_delimiter = ';';
  double unit_scale = 1.0;  // mm per file unit
};

struct DirEntry {
  std::int64_t entity_type = 0;
  u64 parameter_pointer = 0;
  u64 parameter_line_count = 0;
  u64 transform = 0;
  std::uint8_t subordinate = 0;  // 0 independent, 1 physically, 2 logically dependent, 3 both
  std::uint8_t entity_use = 0;   // 5: a curve in the parameter space of a surface
};

using DirectoryMap = std::map<u64, DirEntry>;

// What reading an entity's parameters needs. The character budget bounds
// the total work of one file: a file whose directory entries all claim the
// same long stretch of parameter records (with no record delimiter to end
// each entity's data) is read in linear time, the entries read after the
// budget ran out getting only what was read before.
struct ParameterSource {
  const std::vector<std::string_view>& records;
  char parameter_delimiter = ',';
  char record_delimiter = ';';
  u64 budget = UINT64_MAX;  // characters still allowed
};

struct IgesStatus {
  std::uint8_t subordinate = 0;
  std::uint8_t entity_use = 0;
};

struct IgesTransform {
  std::array<std::array<double, 3>, 3> rotation{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  Vec3 translation{};
};

Result<IgesSections, ImportError> split_iges_sections(std::string_view text);
IgesGlobal read_global_section(std::string_view global_text);
DirectoryMap build_directory(const std::vector<std::string_view>& directory_records);

std::int64_t iges_int_field(std::string_view record, std::size_t index);
IgesStatus iges_status_flags(std::string_view status);
std::vector<std::string> tokenize_parameters(std::string_view text, char parameter_delimiter, char record_delimiter);
double iges_real(std::string_view text);
std::vector<std::string> entity_parameters(ParameterSource& source, const DirEntry& entry);
std::vector<double> parameter_reals(const std::vector<std::string>& texts);

bool is_surface_or_solid(std::int64_t entity_type);
std::vector<u64> entity_references(std::int64_t entity_type, const std::vector<std::string>& texts);
IgesTransform composed_transform(u64 number, const DirectoryMap& directory, ParameterSource& source,
                                 std::map<u64, IgesTransform>& cache, unsigned depth);
// Each point placed by the entry's own chain of matrices and scaled to mm.
std::vector<Vec3> transform_points(const std::vector<Vec3>& points, const DirEntry& entry, const DirectoryMap& directory,
                                   ParameterSource& source, std::map<u64, IgesTransform>& cache, double unit_scale);

}  // namespace corvane
