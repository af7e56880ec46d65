#include "app/platform/characters.h"

#include <locale.h>
#include <wctype.h>

#include <cctype>

namespace corvane::platform {

namespace {

// The C.UTF-8 character classes, without touching the process's locale.
locale_t utf8_ctype() {
  static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

bool is_letter_or_digit(char32_t cp) {
  if (const locale_t loc = utf8_ctype()) return ::iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
  // Without the locale data only ASCII letters and digits are recognised.
  return cp < 0x80 && std::isalnum(static_cast<int>(cp));
}

}  // namespace corvane::platform
