/*
 * Reads JSON text through a byte cursor, either building an nlohmann::json tree or, when the
 * output pointer is null, only checking the syntax. parse_value looks at the first byte after
 * whitespace and hands off to the token readers (idents, strings, numbers). For arrays and objects
 * it steps through the members with array_next or object_next, closes with end_array or
 * end_object, and tracks depth with enter and leave. set_error keeps only the first error:
 * fail_here and fail_next place it at once, while fail leaves it without a position until fix
 * gives it the cursor's place.
 */
#include "core/project/json_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/numtext.h"
#include "core/utf8.h"

namespace corvane {

using json = nlohmann::json;
using namespace json_msg;

namespace {

// Takes an int so that the -1 returned by peek at the end of the text is simply not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Returns -1 for any byte that is not a hex digit; parse_hex4 reports that as an invalid escape.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal exponent of the first significant digit of a number text already
// checked against the grammar; used to tell overflow from underflow when the
// conversion reports the value out of range.
long long leading_exponent(std::string_view t) {
  // Worked example: "0.0042e3" has 1 integer digit, its first non-zero digit at index 3 among all
  // digits, and exp 3, so the result is 1 - 3 - 1 + 3 = 0, which matches 4.2.
  std::size_t k = 0;
  if (k < t.size() && t[k] == '-') ++k;
  long long int_digits = 0;
  long long first = -1;  // index of the first non-zero digit among all digits
  long long count = 0;
  for (; k < t.size() && is_digit(t[k]); ++k, ++count, ++int_digits)
    if (first < 0 && t[k] != '0') first = count;
  if (k < t.size() && t[k] == '.') {
    for (++k; k < t.size() && is_digit(t[k]); ++k, ++count)
      if (first < 0 && t[k] != '0') first = count;
  }
  long long exp = 0;
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    ++k;
    bool neg = false;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) neg = t[k++] == '-';
    // The exponent is clamped at 10^12, so a very long run of exponent digits cannot overflow the
    // long long while the sign of the result stays correct.
    for (; k < t.size() && is_digit(t[k]); ++k) exp = std::min<long long>(exp * 10 + (t[k] - '0'), 1'000'000'000'000LL);
    if (neg) exp = -exp;
  }
  // An all-zero mantissa returns the lowest long long, so the caller's ">= 0" test never treats it
  // as overflow.
  if (first < 0) return std::numeric_limits<long long>::min();  // zero
  // The first digit's exponent is the integer digit count minus its index minus one, plus the
  // written exponent. For example "123e-2" gives 3 - 0 - 1 - 2 = 0.
  return int_digits - first - 1 + exp;
}

}  // namespace

// ---------------------------------------------------------------- values named in messages

std::string JsonError::text() const {
  // Errors without a position show the bare message.
  if (!has_position) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

double JsonNumber::as_double() const {
  switch (kind) {
    // Integers beyond 2^53 are rounded by the conversion to double.
    case Kind::Unsigned: return static_cast<double>(u);
    case Kind::Negative: return static_cast<double>(i);
    case Kind::Float: return f;
  }
  return f;
}

std::string describe_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned: return fmt::format("integer `{}`", n.u);
    case JsonNumber::Kind::Negative: return fmt::format("integer `{}`", n.i);
    // Floats are shown in the file form, so 2.0 reads "floating point `2.0`".
    case JsonNumber::Kind::Float: return fmt::format("floating point `{}`", file_number(n.f));
  }
  return {};
}

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_json(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", file_number(v.get<double>()));
    case json::value_t::string: return describe_string(v.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// ---------------------------------------------------------------- errors and positions

void TextReader::locate(std::size_t index, JsonError& e) const {
  index = std::min(index, s_.size());
  std::uint64_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (s_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  e.has_position = true;
  e.line = line;
  e.column = index - line_start;
}

void TextReader::set_error(std::string_view message, std::optional<std::size_t> index) {
  // Only the first error is kept; errors raised while callers unwind are dropped.
  if (error_) return;
  JsonError e;
  e.message = std::string(message);
  if (index) locate(*index, e);
  error_ = std::move(e);
}

bool TextReader::fail(std::string_view message) {
  set_error(message, std::nullopt);
  return false;
}
bool TextReader::fail_here(std::string_view message) {
  set_error(message, i_);
  return false;
}
bool TextReader::fail_next(std::string_view message) {
  // Points one byte past the cursor, clamped to the end, so the column counts the byte that could
  // not be used.
  set_error(message, std::min(s_.size(), i_ + 1));
  return false;
}
bool TextReader::fix() {
  // Errors that already have a position are left alone. The method always returns false so that it
  // can end a "return ok || fix()".
  if (error_ && !error_->has_position) locate(i_, *error_);
  return false;
}

// ---------------------------------------------------------------- tokens

int TextReader::ws_peek() {
  while (i_ < s_.size()) {
    const char c = s_[i_];
    // Only space, LF, tab and CR are skipped. The byte is returned as unsigned, so only the end of
    // the text yields -1.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++i_;
  }
  return -1;
}

bool TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    const int c = next();
    // Running out of text part way through "true", "false" or "null" is an EOF error. Any other
    // byte is a mismatch reported at that byte.
    if (c < 0) return fail_here(kEofValue);
    if (c != static_cast<unsigned char>(expected)) return fail_here(kExpectedIdent);
  }
  return true;
}

bool TextReader::parse_hex4(std::uint32_t& out) {
  // With fewer than four bytes left, the cursor moves to the end so that the EOF error points
  // there.
  if (i_ + 4 > s_.size()) {
    i_ = s_.size();
    return fail_here(kEofString);
  }
  std::uint32_t n = 0;
  for (int k = 0; k < 4; ++k) {
    const int v = hex_value(static_cast<unsigned char>(s_[i_]));
    ++i_;
    // The cursor moves before the check, so the error column includes the bad byte.
    if (v < 0) return fail_here(kInvalidEscape);
    n = (n << 4) | static_cast<std::uint32_t>(v);
  }
  out = n;
  return true;
}

bool TextReader::parse_escape(std::string& out) {
  const int c = next();
  switch (c) {
    case -1: return fail_here(kEofString);
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail_here(kInvalidEscape);
  }
  std::uint32_t n1 = 0;
  if (!parse_hex4(n1)) return false;
  // A trailing surrogate with no leading one before it is refused.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_here(kLoneLeadingSurrogate);
  // Code points outside the surrogate range are written directly as UTF-8.
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(out, n1);
    return true;
  }
  // A leading surrogate: its trailing partner must follow as "\uXXXX".
  for (char expected : {'\\', 'u'}) {
    // Each byte is eaten before it is compared, so a wrong byte is reported at its own position.
    const int p = peek();
    if (p < 0) return fail_here(kEofString);
    eat();
    if (p != expected) return fail_here(kUnexpectedEndOfHexEscape);
  }
  std::uint32_t n2 = 0;
  if (!parse_hex4(n2)) return false;
  // The second escape must be a trailing surrogate, or the pair is refused.
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here(kLoneLeadingSurrogate);
  append_utf8(out, 0x10000 + ((n1 - 0xD800) << 10) + (n2 - 0xDC00));
  return true;
}

bool TextReader::parse_string(std::string& out) {
  std::size_t start = i_;
  for (;;) {
    // Plain bytes are scanned without copying; each run is appended in one piece when a quote,
    // backslash or control byte stops it.
    while (i_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    // A string with no closing quote fails at the end of the text.
    if (i_ == s_.size()) return fail_here(kEofString);
    const char c = s_[i_];
    out.append(s_.data() + start, i_ - start);
    if (c == '"') {
      ++i_;
      return true;
    }
    if (c == '\\') {
      ++i_;
      if (!parse_escape(out)) return false;
      // After an escape, the next plain run starts just past it.
      start = i_;
      continue;
    }
    // The control byte is consumed first, so the error column includes it.
    ++i_;
    return fail_here(kControlCharacter);
  }
}

bool TextReader::parse_number(JsonNumber& out) {
  // Accepts an optional minus, then either a single 0 or a run of digits led by 1-9, then an
  // optional fraction and an optional exponent.
  const std::size_t begin = i_;
  bool negative = false;
  if (peek() == '-') {
    eat();
    negative = true;
  }
  const int c = next();
  if (c < 0) return fail_here(kEofValue);
  if (c == '0') {
    // A leading zero followed by a digit, as in "01", is refused at that second digit.
    if (is_digit(peek())) return fail_next(kInvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) eat();
  } else {
    return fail_here(kInvalidNumber);
  }
  // Marks the end of the integer digits for the integer conversion below.
  const std::size_t int_end = i_;
  bool integer = true;
  if (peek() == '.') {
    eat();
    integer = false;
    // A dot must be followed by a digit: "1." at the end is an EOF error, while "1.x" is an
    // invalid number.
    if (!is_digit(peek())) return fail_next(peek() < 0 ? kEofValue : kInvalidNumber);
    while (is_digit(peek())) eat();
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    integer = false;
    if (peek() == '+' || peek() == '-') eat();
    // After the optional sign, at least one exponent digit is required.
    const int d = next();
    if (d < 0) return fail_here(kEofValue);
    if (!is_digit(d)) return fail_here(kInvalidNumber);
    while (is_digit(peek())) eat();
  }
  const char* first = s_.data() + begin;
  const char* last = s_.data() + i_;
  if (integer) {
    std::uint64_t magnitude = 0;
    const char* digits = first + (negative ? 1 : 0);
    // The integer digits are first read as a 64-bit magnitude. A magnitude above 2^64 - 1 makes
    // from_chars fail, and the text is then read as a float.
    const auto r = std::from_chars(digits, s_.data() + int_end, magnitude);
    if (r.ec == std::errc() && r.ptr == s_.data() + int_end) {
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (!negative) {
        out = JsonNumber{JsonNumber::Kind::Unsigned, magnitude, 0, 0.0};
        return true;
      }
      // "-0" becomes the float -0.0 so that its sign is kept.
      if (magnitude == 0) {
        out = JsonNumber{JsonNumber::Kind::Float, 0, 0, -0.0};
        return true;
      }
      // Magnitudes up to 2^63 fit a negative int64. 2^63 itself maps to the minimum directly,
      // because negating it as an int64 would overflow. "-9223372036854775809" therefore becomes a
      // float.
      if (magnitude <= kMinMagnitude) {
        const std::int64_t v = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                          : -static_cast<std::int64_t>(magnitude);
        out = JsonNumber{JsonNumber::Kind::Negative, 0, v, 0.0};
        return true;
      }
    }
    // Beyond the 64-bit integers: read as a float.
  }
  double v = 0.0;
  const auto r = std::from_chars(first, last, v);
  if (r.ec == std::errc::result_out_of_range) {
    // An out-of-range result whose first digit has exponent zero or more is a too-large value
    // ("1e400" fails). Otherwise, as with "1e-400", it becomes a signed zero.
    if (leading_exponent(std::string_view(first, static_cast<std::size_t>(last - first))) >= 0)
      return fail_here(kNumberOutOfRange);
    v = negative ? -0.0 : 0.0;  // below the smallest subnormal
  } else if (r.ec != std::errc() || r.ptr != last) {
    return fail_here(kInvalidNumber);  // not reached: the grammar was checked above
  }
  out = JsonNumber{JsonNumber::Kind::Float, 0, 0, v};
  return true;
}

bool TextReader::parse_colon() {
  const int c = ws_peek();
  if (c == ':') {
    eat();
    return true;
  }
  // Both failures point at the byte after the whitespace: the end of the text gives an EOF error,
  // any other byte "expected `:`".
  return fail_next(c < 0 ? kEofObject : kExpectedColon);
}

// ---------------------------------------------------------------- structure

bool TextReader::enter() {
  // Called before the bracket is eaten, so the error column includes the bracket. 127 nested
  // levels are accepted and the 128th is refused.
  if (depth_ >= kMaxDepth) return fail_next(kRecursionLimit);
  ++depth_;
  return true;
}

bool TextReader::array_next(bool& first, bool& has) {
  const int c = ws_peek();
  // The end of the text inside a list is an EOF error before any other check.
  if (c < 0) return fail_next(kEofList);
  if (c == ']') {
    has = false;
    return true;
  }
  // The first element needs no comma; the cursor is left at it.
  if (first) {
    first = false;
    has = true;
    return true;
  }
  if (c != ',') return fail_next(kExpectedListCommaOrEnd);
  eat();
  const int d = ws_peek();
  // "[1,]" fails as a trailing comma. A comma followed by the end of the text is an EOF error.
  if (d == ']') return fail_next(kTrailingComma);
  if (d < 0) return fail_next(kEofValue);
  has = true;
  return true;
}

bool TextReader::object_next(bool& first, bool& has) {
  int c = ws_peek();
  if (c == '}') {
    has = false;
    return true;
  }
  // A comma is accepted only after a member, so "{,}" ends as "key must be a string".
  if (c == ',' && !first) {
    eat();
    c = ws_peek();
  } else if (c >= 0) {
    if (!first) return fail_next(kExpectedObjectCommaOrEnd);
    first = false;
  } else {
    return fail_next(kEofObject);
  }
  // The cursor is left at the key's opening quote, which parse_value eats.
  if (c == '"') {
    has = true;
    return true;
  }
  // "{"a":1,}" fails here as a trailing comma.
  if (c == '}') return fail_next(kTrailingComma);
  if (c < 0) return fail_next(kEofValue);
  return fail_next(kKeyMustBeString);
}

bool TextReader::end_array() {
  const int c = ws_peek();
  if (c == ']') {
    eat();
    return true;
  }
  // The comma is eaten so that a following ']' can be reported as a trailing comma; anything else
  // counts as trailing characters.
  if (c == ',') {
    eat();
    return fail_next(ws_peek() == ']' ? kTrailingComma : kTrailingCharacters);
  }
  return fail_next(c < 0 ? kEofList : kTrailingCharacters);
}

bool TextReader::end_object() {
  const int c = ws_peek();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail_next(kTrailingComma);
  return fail_next(c < 0 ? kEofObject : kTrailingCharacters);
}

bool TextReader::end_document() {
  // Only whitespace may follow the top-level value.
  if (ws_peek() >= 0) return fail_next(kTrailingCharacters);
  return true;
}

bool TextReader::invalid_type_here(std::string_view expected) {
  std::string found;
  // Scalars are read whole, so the positionless error gets the position just after them through
  // fix. For '[' and '{' nothing is read and the position stays at the bracket.
  switch (peek()) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      JsonNumber n;
      if (!parse_number(n)) return false;
      found = describe_number(n);
      break;
    }
    case '"': {
      eat();
      std::string text;
      if (!parse_string(text)) return false;
      found = describe_string(text);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    // A byte that cannot start any value is reported as "expected value".
    default: return fail_next(kExpectedValue);
  }
  fail(fmt::format("invalid type: {}, expected {}", found, expected));
  return fix();
}

bool TextReader::parse_value(json* out) {
  const int c = ws_peek();
  // When out is null, values are only checked and nothing is built.
  switch (c) {
    case -1: return fail_next(kEofValue);
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      if (out) *out = nullptr;
      return true;
    case 't':
    case 'f': {
      eat();
      const bool value = c == 't';
      if (!parse_ident(value ? "rue" : "alse")) return false;
      if (out) *out = value;
      return true;
    }
    case '"': {
      eat();
      std::string text;
      if (!parse_string(text)) return false;
      if (out) *out = std::move(text);
      return true;
    }
    case '[': {
      // Depth is checked before the bracket is eaten.
      if (!enter()) return false;
      eat();
      if (out) *out = json::array();
      bool first = true, ok = true;
      for (;;) {
        bool has = false;
        if (!array_next(first, has)) { ok = false; break; }
        if (!has) break;
        if (out) {
          json element;
          // Each element is parsed into its own json and then moved into the array.
          if (!parse_value(&element)) { ok = false; break; }
          out->get_ref<json::array_t&>().push_back(std::move(element));
        } else if (!parse_value(nullptr)) {
          ok = false;
          break;
        }
      }
      // Depth is restored before closing, even after a failed element. end_array still runs then,
      // but its own error is dropped because the first is kept.
      leave();
      const bool closed = end_array();
      // True only when every element and the closing bracket were read; otherwise fix places any
      // positionless error at the cursor.
      return (ok && closed) || fix();
    }
    case '{': {
      if (!enter()) return false;
      eat();
      if (out) *out = json::object();
      bool first = true, ok = true;
      std::string key;
      for (;;) {
        bool has = false;
        if (!object_next(first, has)) { ok = false; break; }
        if (!has) break;
        eat();  // the key's opening quote
        // The key buffer is reused and cleared for each member.
        key.clear();
        if (!parse_string(key) || !parse_colon()) { ok = false; break; }
        if (out) {
          json member;
          if (!parse_value(&member)) { ok = false; break; }
          // A repeated key keeps its last value.
          out->get_ref<json::object_t&>().insert_or_assign(key, std::move(member));
        } else if (!parse_value(nullptr)) {
          ok = false;
          break;
        }
      }
      leave();
      const bool closed = end_object();
      return (ok && closed) || fix();
    }
    default:
      if (c == '-' || is_digit(c)) {
        JsonNumber n;
        if (!parse_number(n)) return false;
        if (out) {
          switch (n.kind) {
            // Each kind goes into the matching json number type, so "-0" and oversized integers
            // stay floats.
            case JsonNumber::Kind::Unsigned: *out = n.u; break;
            case JsonNumber::Kind::Negative: *out = n.i; break;
            case JsonNumber::Kind::Float: *out = n.f; break;
          }
        }
        return true;
      }
      return fail_next(kExpectedValue);
  }
}

}  // namespace corvane
