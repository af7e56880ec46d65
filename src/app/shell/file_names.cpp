/*
 * Takes the last real component of a '/'-separated path, and its stem; file_stem works on
 * file_name's result, so both give none for the same paths.
 */
#include "app/shell/file_names.h"

namespace corvane {

std::optional<std::string> file_name(std::string_view path) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (last.empty() || last == "..") return std::nullopt;
  return std::string(last);
}

std::optional<std::string> file_stem(std::string_view path) {
  auto name = file_name(path);
  if (!name) return std::nullopt;
  const std::size_t dot = name->rfind('.');
  // ".profile" stays whole, while "x.tar.gz" gives "x.tar".
  if (dot != std::string::npos && dot != 0) name->resize(dot);
  return name;
}

}  // namespace corvane
