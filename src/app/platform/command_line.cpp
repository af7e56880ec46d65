#include "app/platform/command_line.h"

#include <algorithm>

#include "core/utf8.h"

namespace corvane::platform {

std::string quote_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');  // before the closing quote
  out += '"';
  return out;
}

std::string command_line(std::string_view program, const std::vector<std::string>& args) {
  std::string out = "\"" + std::string(program) + "\"";
  for (const std::string& a : args) out += " " + quote_argument(a);
  return out;
}

namespace {

// The name of an entry: up to the first '=' after its first character (the
// system's own entries for the current folder of each drive begin with '=').
std::string_view entry_name(std::string_view entry) {
  const auto eq = entry.find('=', 1);
  return entry.substr(0, eq);
}

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

std::u16string environment_block(const std::vector<std::string>& entries) {
  struct Entry {
    std::u16string name, text;
  };
  std::vector<Entry> wide;
  wide.reserve(entries.size());
  for (const std::string& e : entries) wide.push_back({utf16_from_utf8(entry_name(e)), utf16_from_utf8(e)});
  std::stable_sort(wide.begin(), wide.end(), [](const Entry& a, const Entry& b) {
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](char16_t p, char16_t q) { return upper(p) < upper(q); });
  });
  std::u16string block;
  for (const Entry& e : wide) {
    block += e.text;
    block += u'\0';
  }
  if (block.empty()) block += u'\0';
  block += u'\0';
  return block;
}

}  // namespace corvane::platform
