/*
 * Turns a header text into markup one word at a time. header_markup walks the text and copies each
 * space as it is. For each run between spaces, it asks keeps_case whether the escaped run goes
 * inside a span of class kKeepCaseClass or is emitted escaped on its own.
 */
#include "report/table_header.h"

#include <algorithm>

#include "core/utf8.h"

namespace corvane {

namespace {

bool has_greek_letter(std::string_view word) {
  // Decodes the word one code point at a time and answers true at the first one in U+0370–U+03FF.
  // A zero length from utf8_decode ends the scan with false, which also keeps i from standing
  // still.
  for (std::size_t i = 0; i < word.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_decode(word, i, cp);
    if (n == 0) return false;
    if (cp >= 0x370 && cp <= 0x3FF) return true;
    i += n;
  }
  return false;
}

bool keeps_case(std::string_view word, std::initializer_list<std::string_view> symbols) {
  // The word is never empty here, because header_markup passes only runs that start at a non-space
  // character, so front() is defined.
  if (word.front() == '[' || word.find('|') != std::string_view::npos || has_greek_letter(word)) return true;
  return std::find(symbols.begin(), symbols.end(), word) != symbols.end();
}

}  // namespace

std::string header_markup(std::string_view text, const std::function<std::string(std::string_view)>& escape,
                          std::initializer_list<std::string_view> symbols) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      out += ' ';
      ++i;
      continue;
    }
    // find gives npos for the last word, and min clamps it to the text's end. For "Fy [kN]" at i =
    // 3, end is 7 and the word is "[kN]".
    const std::size_t end = std::min(text.find(' ', i), text.size());
    const std::string_view word = text.substr(i, end - i);
    if (keeps_case(word, symbols)) {
      out += "<span class=\"";
      out += kKeepCaseClass;
      out += "\">";
      out += escape(word);
      out += "</span>";
    } else {
      out += escape(word);
    }
    i = end;
  }
  return out;
}

}  // namespace corvane
