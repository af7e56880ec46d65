#pragma once
// JSON string text as our writers produce it: the quote and the backslash
// escaped, \b \f \n \r \t for those controls, \u00xx (lowercase) for the
// other characters below 32, everything else (UTF-8 included) as it is.

#include <string>
#include <string_view>

namespace corvane {

void append_json_string(std::string& out, std::string_view s);

}  // namespace corvane
