#pragma once
// UTF-8 checks shared by every text that comes from outside: well-formed
// sequences only (no overlong forms, no surrogates, nothing above U+10FFFF).

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// Length of the well-formed sequence starting at s[i] (i < s.size()) and its
// code point; 0 when the bytes there are not UTF-8.
std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t& cp);

bool is_valid_utf8(std::string_view s);

// The bytes as UTF-8, each ill-formed byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

// Appends the code point in UTF-8; one that UTF-8 cannot hold (a surrogate,
// anything above U+10FFFF) as U+FFFD.
void append_utf8(std::string& out, char32_t cp);

}  // namespace corvane
