#pragma once
// Strict reading of JSON text for the project file: the byte cursor, the
// syntax of values, strings and numbers, the nesting limit, and the error
// messages with their line and byte column. The record rules that sit on top
// of it are in project_read.cpp.
//
// Position rule: an error reported "here" points at the last byte read
// (column = bytes of the line consumed so far); an error reported at the
// "next" byte points at the byte that could not be read. Record-level faults
// (missing field, wrong type, …) take the position the cursor holds once the
// value that carried them has been closed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

// An error of the project-file reader or writer: its message and, where it
// has one, the line (from 1) and the column (in bytes within the line).
struct JsonError {
  std::string message;
  bool has_position = false;
  std::uint64_t line = 0;
  std::uint64_t column = 0;

  // The message, followed by " at line L column C" when there is a position.
  std::string text() const;
  bool operator==(const JsonError&) const = default;
};

// A JSON number as read: a non-negative integer, a negative integer, or a
// float (anything with a fraction or exponent, "-0", and integers beyond the
// 64-bit ranges).
struct JsonNumber {
  enum class Kind { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
  double as_double() const;
};

// Texts of the values named in "invalid type" and "invalid value" messages.
std::string describe_number(const JsonNumber& n);    // integer `5`, floating point `2.5`
std::string describe_string(std::string_view text);  // string "text"
std::string describe_json(const nlohmann::json& v);  // null, boolean `true`, sequence, map, …

namespace json_msg {
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kExpectedDoubleQuote = "expected `\"`";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kNumericKey = "invalid value: expected key to be a number in quotes";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace json_msg

class TextReader {
 public:
  // Arrays and objects may be nested this deep, no deeper.
  static constexpr int kMaxDepth = 127;

  explicit TextReader(std::string_view text) : s_(text) {}

  // ---- error state: the first error is kept, later ones are dropped
  bool failed() const { return error_.has_value(); }
  const JsonError& error() const { return *error_; }
  bool fail(std::string_view message);       // no position yet (see fix)
  bool fail_here(std::string_view message);  // at the last byte read
  bool fail_next(std::string_view message);  // at the next byte
  // Gives a positionless error the cursor's current position. Returns false.
  bool fix();

  // ---- bytes
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  void eat() { ++i_; }
  int next() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : -1; }
  // Skips whitespace and peeks at the next byte (-1 at the end).
  int ws_peek();

  // ---- tokens
  bool parse_ident(std::string_view rest);  // the rest of true / false / null
  bool parse_string(std::string& out);      // after the opening quote; appends
  bool parse_number(JsonNumber& out);       // at '-' or a digit
  bool parse_colon();

  // ---- structure
  bool enter();  // before eating '[' or '{'
  void leave() { --depth_; }
  // Element / member stepping. `first` starts true; `has` tells whether an
  // element follows (the cursor is then at it; for members, at its key's quote).
  bool array_next(bool& first, bool& has);
  bool object_next(bool& first, bool& has);
  bool end_array();
  bool end_object();
  bool end_document();

  // "invalid type: <what is here>, expected <expected>", the value read whole.
  bool invalid_type_here(std::string_view expected);

  // Any value: built into *out, or only checked when out is null.
  bool parse_value(nlohmann::json* out);

 private:
  void set_error(std::string_view message, std::optional<std::size_t> index);
  void locate(std::size_t index, JsonError& e) const;
  bool parse_escape(std::string& out);
  bool parse_hex4(std::uint32_t& out);

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::optional<JsonError> error_;
};

}  // namespace corvane
