#pragma once
// Number texts. Two forms exist and must not be mixed:
//  - the name form (section names): shortest round-trip decimal, positional,
//    never an exponent, no fractional part on whole values ("100", "42.4");
//  - the file form (project file, grouping key): "0.0", ".0" on whole values,
//    positional for decimal exponents -5..15, otherwise "d.ddde±X".
// Besides them, the exponent form of the screens and the report ("1.235e7"),
// rounded to a given number of decimals.

#include <string>

namespace corvane {

// Shortest decimal digits that read back as the same double: value =
// (negative ? -1 : 1) * 0.d1d2d3... * 10^(exponent + 1), i.e. d1.d2d3 × 10^exponent.
struct ShortestDigits {
  std::string digits;  // no leading or trailing zeros; "0" for zero
  int exponent = 0;    // decimal exponent of the first digit
  bool negative = false;
};

// Only for finite values.
ShortestDigits shortest_digits(double v);

// Name form: "NaN", "inf", "-inf" for non-finite values.
std::string name_number(double v);
void append_name_number(std::string& out, double v);

// File form for finite values; non-finite values give "NaN", "inf", "-inf"
// (writers that need null check finiteness themselves).
std::string file_number(double v);
void append_file_number(std::string& out, double v);

// Exponent form: mantissa in [1, 10) with `decimals` decimals, correctly
// rounded (an exact tie goes to the even digit), "e", then the decimal
// exponent without "+" and without leading zeros: 1.235e7, 5.000e-4,
// -2.000e9. A mantissa that rounds up to 10 moves the exponent (99996000 with
// 3 decimals is 1.000e8). Zero of either sign is "0.000e0". Values that are
// not numbers read "NaN"; infinities "inf" and "-inf". Independent of the C
// locale.
std::string format_exponent(double x, unsigned decimals);

}  // namespace corvane
