#pragma once
// What the Windows layer shares: the program's UTF-8 as the system's UTF-16
// and back, and the system's message for an error code.

#include <string>
#include <string_view>

namespace corvane::platform {

// UTF-8 as UTF-16 (ill-formed bytes as U+FFFD).
std::wstring wide(std::string_view utf8);
// UTF-16 from the system as UTF-8; a lone surrogate keeps its own
// three-byte form (so the text goes back to the same name, and UTF-8
// checks refuse it).
std::string narrow(std::wstring_view text);
// The system's message for an error code, without its closing line break.
std::string system_message(unsigned long code);
// The message of GetLastError().
std::string last_error_message();

}  // namespace corvane::platform
