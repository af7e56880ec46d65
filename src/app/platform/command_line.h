#pragma once
// The forms in which Windows hands a new process its arguments and its
// environment: one command-line text that the child splits again, and one
// block of NAME=value entries. Plain text functions, so that both systems
// test them; only the Windows layer uses them.

#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// One argument as the child's splitter (CommandLineToArgvW, the C
// runtime's) reads it back unchanged: bare when it holds no blank, tab,
// line break or quote and is not empty; else in quotes, with each quote and
// the backslashes right before a quote or the closing quote doubled up.
std::string quote_argument(std::string_view arg);

// The whole command line: the program in quotes (a Windows path holds no
// quote), then each argument quoted as above, separated by one blank.
std::string command_line(std::string_view program, const std::vector<std::string>& args);

// The environment block: the NAME=value entries sorted by name without
// regard to case (as Windows keeps them), each ended by a NUL, and one more
// NUL at the end (two for an empty environment).
std::u16string environment_block(const std::vector<std::string>& entries);

}  // namespace corvane::platform
