/*
 * Converts between the program's UTF-8 and Windows' UTF-16 by copying the char16_t strings of the
 * core converters unit by unit into wchar_t strings, a like-for-like copy because of the size
 * check below, and turns a system error code into UTF-8 text.
 */
#include "app/platform/text_win32.h"

#include <windows.h>

#include <fmt/format.h>

#include "core/utf8.h"

namespace corvane::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

std::wstring wide(std::string_view utf8) {
  const std::u16string u = utf16_from_utf8(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view text) {
  return utf8_from_utf16(std::u16string(text.begin(), text.end()), true);
}

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address into
  // buffer, hence the cast of &buffer; n counts its characters and is 0 on failure.
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  // An unknown code, or a failed lookup, still gives text: the fallback with the code's number.
  if (text.empty()) return fmt::format("erreur système {}", code);
  return narrow(text);
}

std::string last_error_message() { return system_message(GetLastError()); }

}  // namespace corvane::platform
