#pragma once
// Pieces of the project-file reader used by load_project; not for callers.

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/model.h"
#include "core/project/json_reader.h"
#include "core/result.h"

namespace corvane::project_detail {

// Reads the text as a record of the one field format_version (an unsigned
// 32-bit integer); every other member is skipped but must be well-formed, and
// nothing but whitespace may follow the top-level value.
Result<u32, JsonError> read_format_version(std::string_view text);

// The whole text as a generic tree: objects keep each key once (the last
// occurrence) in ascending byte order of the keys.
Result<nlohmann::json, JsonError> parse_tree(std::string_view text);

// Raises next_id above the largest identifier held in the five maps.
void raise_next_id(Model& model);

}  // namespace corvane::project_detail
