/*
 * Turns doubles into text. shortest_digits takes the shortest round-trip digits and the exponent
 * of the first digit from the library's scientific output. name_number lays them out positionally
 * without a trailing ".0". file_number does the same with ".0" for exponents -5 to 15 and uses
 * scientific form outside that range. format_exponent keeps a fixed count of decimals and writes
 * the exponent without sign padding.
 */
#include "core/numtext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace corvane {

ShortestDigits shortest_digits(double v) {
  ShortestDigits s;
  // signbit keeps -0.0 negative, so name_number gives "-0" and file_number "-0.0".
  s.negative = std::signbit(v);
  if (v == 0.0) {
    s.digits = "0";
    return s;
  }
  char buf[64];
  // With no precision given, to_chars writes the shortest round-trip digits: 1234.5 gives
  // "1.2345e+03", so digits "12345" and exponent 3.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  // Form: d[.ddd]e±XX
  const char* p = buf;
  const char* end = r.ptr;
  std::string digits;
  while (p < end && *p != 'e') {
    if (*p != '.') digits.push_back(*p);
    ++p;
  }
  int exp = 0;
  if (p < end) {
    ++p;  // 'e'
    bool neg = false;
    if (*p == '+' || *p == '-') { neg = *p == '-'; ++p; }
    std::from_chars(p, end, exp);
    if (neg) exp = -exp;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  s.digits = std::move(digits);
  s.exponent = exp;
  return s;
}

namespace {

bool append_non_finite(std::string& out, double v) {
  if (std::isnan(v)) { out += "NaN"; return true; }
  if (std::isinf(v)) { out += v < 0 ? "-inf" : "inf"; return true; }
  return false;
}

// Positional layout of digits d1d2... with first-digit exponent e.
void append_positional(std::string& out, const std::string& digits, int e, bool point_zero) {
  const int n = static_cast<int>(digits.size());
  // Digits "15" with e = -3 give "0." plus one zero plus "15", which is "0.0015".
  if (e < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-e - 1), '0');
    out += digits;
  } else if (e + 1 >= n) {
    out += digits;
    out.append(static_cast<size_t>(e + 1 - n), '0');
    if (point_zero) out += ".0";
  } else {
    // Digits "12345" with e = 3 split after e + 1 = 4 digits, giving "1234.5".
    out.append(digits, 0, static_cast<size_t>(e + 1));
    out += '.';
    out.append(digits, static_cast<size_t>(e + 1), std::string::npos);
  }
}

}  // namespace

void append_name_number(std::string& out, double v) {
  if (append_non_finite(out, v)) return;
  ShortestDigits s = shortest_digits(v);
  if (s.negative) out += '-';
  if (s.digits == "0") { out += '0'; return; }
  append_positional(out, s.digits, s.exponent, false);
}

std::string name_number(double v) {
  std::string out;
  append_name_number(out, v);
  return out;
}

void append_file_number(std::string& out, double v) {
  if (append_non_finite(out, v)) return;
  ShortestDigits s = shortest_digits(v);
  if (s.negative) out += '-';
  if (s.digits == "0") { out += "0.0"; return; }
  if (s.exponent >= -5 && s.exponent <= 15) {
    append_positional(out, s.digits, s.exponent, true);
    return;
  }
  // Outside that range the form is d.ddd, then e, then the sign and the unpadded exponent: 1.5e20
  // gives "1.5e+20".
  out += s.digits[0];
  if (s.digits.size() > 1) {
    out += '.';
    out.append(s.digits, 1, std::string::npos);
  }
  out += 'e';
  out += s.exponent < 0 ? '-' : '+';
  out += std::to_string(std::abs(s.exponent));
}

std::string file_number(double v) {
  std::string out;
  append_file_number(out, v);
  return out;
}

std::string format_exponent(double x, unsigned decimals) {
  std::string out;
  if (append_non_finite(out, x)) return out;
  // More decimals than a double holds are zeros; 60 is far beyond any caller.
  constexpr unsigned kMaxDecimals = 60;
  std::array<char, 80> buf;
  // Mapping zero to 0.0 drops the sign of -0.0, so no minus is written.
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x == 0 ? 0.0 : x, std::chars_format::scientific,
                               static_cast<int>(std::min(decimals, kMaxDecimals)));
  // "d.ddde±XX": the rounding (and a carry into a new leading digit) is the
  // library's; only the exponent is rewritten.
  const std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  const std::size_t e = s.find('e');
  int exponent = 0;
  // The '+' is stepped over before parsing, and the exponent is written back unpadded: "1.50e-07"
  // becomes "1.50e-7".
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
  out.assign(s.substr(0, e));
  out += 'e';
  out += std::to_string(exponent);
  return out;
}

}  // namespace corvane
