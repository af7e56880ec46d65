#pragma once
// Names taken from paths for proposed file names and page titles.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The stem of a path's final component: the text before its last '.'; a
// component without '.' or whose only '.' is its first character is kept
// whole. Empty and "." components (a trailing '/') are passed over; ".." and
// a path without component have no stem. The bytes are returned as they are.
std::optional<std::string> file_stem(std::string_view path);

}  // namespace corvane
