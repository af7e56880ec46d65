#include "app/shell/units.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "app/shell/language.h"
#include "core/numtext.h"

namespace corvane {

namespace {

// More decimals than this are not written; the screens ask for at most 6.
constexpr unsigned kMaxDecimals = 60;
// Room for 309 integer digits, the point, the decimals and the sign.
using Buffer = std::array<char, 320 + kMaxDecimals>;

bool metres() { return length_display_unit() == 1; }

std::string non_finite(double x, bool signed_form) {
  if (std::isnan(x)) return "NaN";
  if (x < 0) return "-inf";
  return signed_form ? "+inf" : "inf";
}

// Digits of |x| with `decimals` decimals, correctly rounded (ties to even).
std::string_view fixed_digits(Buffer& buf, double x, unsigned decimals) {
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::fixed,
                               static_cast<int>(std::min(decimals, kMaxDecimals)));
  return {buf.data(), static_cast<std::size_t>(r.ptr - buf.data())};
}

bool all_zero_digits(std::string_view digits) {
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.'; });
}

std::string fixed(double x, unsigned decimals, bool signed_form) {
  if (!std::isfinite(x)) return non_finite(x, signed_form);
  Buffer buf;
  const std::string_view digits = fixed_digits(buf, x, decimals);
  // Zero of either sign, and anything that rounds to it, reads as zero.
  const bool negative = std::signbit(x) && !all_zero_digits(digits);
  std::string out;
  out.reserve(digits.size() + 1);
  if (negative) {
    out += '-';
  } else if (signed_form) {
    out += '+';
  }
  out += digits;
  return out;
}

}  // namespace

std::string format_fixed(double x, unsigned decimals) { return fixed(x, decimals, false); }

std::string format_signed_fixed(double x, unsigned decimals) { return fixed(x, decimals, true); }

std::string length_unit_label() { return metres() ? "m" : "mm"; }

std::string format_length_number(double mm, unsigned decimals) {
  return metres() ? format_fixed(mm * 0.001, decimals + 3) : format_fixed(mm, decimals);
}

std::string format_signed_length_number(double mm, unsigned decimals) {
  return metres() ? format_signed_fixed(mm * 0.001, decimals + 3) : format_signed_fixed(mm, decimals);
}

std::string format_length(double mm, unsigned decimals) {
  // The unit is read once, so number and label always agree.
  const bool m = metres();
  std::string out = m ? format_fixed(mm * 0.001, decimals + 3) : format_fixed(mm, decimals);
  out += m ? " m" : " mm";
  return out;
}

std::string format_magnitude(double x) {
  std::string number;
  const double a = std::fabs(x);
  if (x == 0) {
    number = "0";
  } else if (a >= 1e7 || a < 0.001) {
    number = format_exponent(x, 3);
  } else if (a >= 1000) {
    number = format_fixed(x, 0);
  } else if (a >= 10) {
    number = format_fixed(x, 1);
  } else {
    number = format_fixed(x, 3);  // also a value that is not a number
  }
  number += " N·mm";
  return number;
}

}  // namespace corvane
