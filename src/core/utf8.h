#pragma once
// UTF-8 checks shared by every text that comes from outside: well-formed
// sequences only (no overlong forms, no surrogates, nothing above U+10FFFF);
// and the conversions between the program's UTF-8 and the UTF-16 of the
// Windows calls.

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

// UTF-16 to UTF-8. A lone surrogate (no text holds one, but a Windows file
// name or environment may) becomes U+FFFD; with `keep_lone_surrogates` it
// becomes its own three-byte form instead, which is_valid_utf8 refuses and
// utf16_from_utf8 turns back into the same surrogate, so that such a name
// survives the trip through the program's text unchanged.
std::string utf8_from_utf16(std::u16string_view s, bool keep_lone_surrogates = false);

// UTF-8 to UTF-16: each ill-formed byte becomes U+FFFD, except the
// three-byte form of a surrogate, which gives that surrogate back.
std::u16string utf16_from_utf8(std::string_view s);

}  // namespace corvane
