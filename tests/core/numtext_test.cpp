/*
 * Tests of the three ways the core turns a double into text. name_number gives the shortest digits
 * that read back, always in positional form; file_number uses positional form for moderate
 * magnitudes and exponent form beyond them, and must read back exactly with strtod;
 * format_exponent prints a mantissa with a fixed number of decimals followed by a bare exponent.
 */
#include "core/numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

// 1e21 is spelled out as 22 digits, and 0.1 + 0.2 keeps the 17 significant digits it needs to read
// back; NaN and the infinities get fixed words.
TEST(NameNumber, ShortestPositionalWithoutExponent) {
  struct Case { double v; const char* text; };
  const Case cases[] = {
      {100.0, "100"},  {42.4, "42.4"},   {2.5, "2.5"},     {-3.0, "-3"},     {0.0, "0"},
      {-0.0, "-0"},    {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"}, {0.1 + 0.2, "0.30000000000000004"},
      {std::nan(""), "NaN"}, {INFINITY, "inf"}, {-INFINITY, "-inf"}, {123456.789, "123456.789"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_number(c.v), c.text) << c.v;
}

// 1e-5 and 1e15 are still positional, while 1e-6 and 1e16 switch to exponent form. Whole
// positional values get a ".0" suffix; positive exponents carry "+", and neither form pads its
// digits.
TEST(FileNumber, FormsByDecimalExponent) {
  struct Case { double v; const char* text; };
  const Case cases[] = {
      {0.0, "0.0"},         {-0.0, "-0.0"},        {12.0, "12.0"},         {0.5, "0.5"},
      {1e-5, "0.00001"},    {1e-6, "1e-6"},        {7.85e-9, "7.85e-9"},   {1e-9, "1e-9"},
      {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {2.5e20, "2.5e+20"}, {-9810.0, "-9810.0"},
      {0.0125, "0.0125"},   {123456.789, "123456.789"}, {0.1 + 0.2, "0.30000000000000004"},
      {-1.5e-300, "-1.5e-300"}, {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_number(c.v), c.text) << c.v;
}

// Each text read back with strtod must give the identical double, including the smallest subnormal
// 5e-324.
TEST(FileNumber, ReadsBackExactly) {
  // Shortest digits must round-trip for awkward values.
  const double values[] = {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e23, 9007199254740993.0, 4.35, 7.85e-9, 5e-324};
  for (double v : values) EXPECT_EQ(std::strtod(file_number(v).c_str(), nullptr), v) << file_number(v);
}

// The exponent form of the screens (section properties, energies) and the
// report's tables.
TEST(ExponentForm, MantissaDecimalsAndBareExponent) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Row {
    double x;
    unsigned decimals;
    const char* text;
  };
  const Row rows[] = {
      {123400, 3, "1.234e5"},    {5820, 3, "5.820e3"},  {246800, 3, "2.468e5"}, {1, 3, "1.000e0"},
      {0.0625, 2, "6.25e-2"},    {0.0625, 1, "6.2e-2"}, {9.96, 1, "1.0e1"},     {0, 3, "0.000e0"},
      {-0.0, 3, "0.000e0"},      {1e100, 0, "1e100"},   {kNaN, 3, "NaN"},       {-kInf, 3, "-inf"},
  };
  // 9.96 at one decimal rounds to 10.0, which carries into "1.0e1"; −0.0 prints without a sign,
  // and zero decimals drop the point.
  for (const Row& r : rows) EXPECT_EQ(format_exponent(r.x, r.decimals), r.text) << r.x;
}

}  // namespace
}  // namespace corvane
