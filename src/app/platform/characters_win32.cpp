#include "app/platform/characters.h"

#include <windows.h>

namespace corvane::platform {

// Windows classifies UTF-16 units: the characters of the basic plane. Those
// above it (surrogate pairs) count as neither letters nor digits.
bool is_letter_or_digit(char32_t cp) {
  if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  const wchar_t unit = static_cast<wchar_t>(cp);
  WORD type = 0;
  if (!GetStringTypeW(CT_CTYPE1, &unit, 1, &type)) return false;
  return (type & (C1_ALPHA | C1_DIGIT)) != 0;
}

}  // namespace corvane::platform
