#pragma once
// Names taken from paths for proposed file names, page titles and the
// labels of imported segments.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The final component of a path: empty and "." components (a trailing '/')
// are passed over; ".." and a path without component have none. The bytes
// are returned as they are.
std::optional<std::string> file_name(std::string_view path);

// The stem of the final component: the text before its last '.'; a
// component without '.' or whose only '.' is its first character is kept
// whole. None where file_name gives none.
std::optional<std::string> file_stem(std::string_view path);

}  // namespace corvane
