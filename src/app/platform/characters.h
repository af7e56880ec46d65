#pragma once
// Character classes of Unicode as the system knows them.

namespace corvane::platform {

// Whether the code point is a letter or a digit of any script.
bool is_letter_or_digit(char32_t cp);

}  // namespace corvane::platform
