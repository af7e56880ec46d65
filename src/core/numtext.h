#pragma once
// Number texts. Two forms exist and must not be mixed:
//  - the name form (section names): shortest round-trip decimal, positional,
//    never an exponent, no fractional part on whole values ("100", "42.4");
//  - the file form (project file, grouping key): "0.0", ".0" on whole values,
//    positional for decimal exponents -5..15, otherwise "d.ddde±X".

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

}  // namespace corvane
