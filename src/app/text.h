#pragma once
// Small text helpers.

#include <string>
#include <string_view>

namespace corvane {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view s);

// The bytes as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

}  // namespace corvane
