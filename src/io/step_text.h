#pragma once
// Text literals of ISO 10303-21 exchange files: reading them with their
// control directives, and writing UTF-8 texts in the file's ASCII form.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// Reads the literal that starts at `index`, just after its opening
// apostrophe, and leaves `index` after the closing one (at the end of the
// text when the literal is never closed). The characters of the file are
// Latin-1 (one char each); the result is UTF-8. Decoded: a doubled
// apostrophe, a doubled backslash, \S\c (c + 128 in the current part of
// ISO 8859, the first unless \P?\ chose another, A to I), \X\hh (U+00hh),
// \X2\ (UTF-16 units of four hexadecimal digits) and \X4\ (code points of
// eight) up to \X0\. A backslash that starts none of these is kept.
std::string read_step_string(std::string_view text, std::size_t& index);

// The literal's content for a UTF-8 text: control characters (C0, DEL, C1)
// become a space, an apostrophe and a backslash are doubled, and every run
// of other characters beyond ASCII is written as \X2\…\X0\ (four
// hexadecimal digits per character) or, beyond U+FFFF, \X4\…\X0\. Bytes
// that are not UTF-8 count as U+FFFD. The result is plain ASCII.
std::string write_step_string(std::string_view utf8);

}  // namespace corvane
