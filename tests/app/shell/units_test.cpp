#include "app/shell/units.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/shell/language.h"

namespace corvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class Units : public ::testing::Test {
 protected:
  void TearDown() override { set_length_display_unit(0); }
};

// Every length text of the formatting rules, in both display units.
TEST_F(Units, LengthTextsInMillimetresAndMetres) {
  enum Fn { Length, Number, Signed };
  struct Row {
    Fn fn;
    double mm;
    unsigned decimals;
    const char* in_mm;
    const char* in_m;
  };
  const Row rows[] = {
      {Length, 1500, 0, "1500 mm", "1.500 m"},
      {Length, 12.3456, 3, "12.346 mm", "0.012346 m"},
      {Signed, 0.25, 3, "+0.250", "+0.000250"},
      {Signed, -2, 1, "-2.0", "-0.0020"},
      {Number, 1500, 0, "1500", "1.500"},
      {Number, -750, 1, "-750.0", "-0.7500"},
      // An exact binary tie goes to the even digit (in millimetres only: the
      // value × 0.001 is no exact tie).
      {Length, 0.0625, 3, "0.062 mm", nullptr},
      {Number, 0.375, 2, "0.38", nullptr},
      {Number, 2.5, 0, "2", nullptr},
      // Zero of either sign, and a value that rounds to zero, has no minus sign.
      {Length, -0.0, 3, "0.000 mm", "0.000000 m"},
      {Signed, -0.0, 3, "+0.000", "+0.000000"},
      {Signed, -0.0004, 3, "+0.000", "+0.000000"},
      {Length, -0.0004, 3, "0.000 mm", "0.000000 m"},
      {Signed, 0, 0, "+0", "+0.000"},
      // Not a number and infinities.
      {Length, kNaN, 3, "NaN mm", "NaN m"},
      {Length, kInf, 0, "inf mm", "inf m"},
      {Number, -kInf, 1, "-inf", "-inf"},
      {Signed, kInf, 1, "+inf", "+inf"},
  };
  for (const Row& r : rows) {
    for (std::uint8_t unit : {0, 1}) {
      const char* expected = unit == 0 ? r.in_mm : r.in_m;
      if (!expected) continue;
      set_length_display_unit(unit);
      std::string text;
      switch (r.fn) {
        case Length: text = format_length(r.mm, r.decimals); break;
        case Number: text = format_length_number(r.mm, r.decimals); break;
        case Signed: text = format_signed_length_number(r.mm, r.decimals); break;
      }
      EXPECT_EQ(text, expected) << r.mm << " with " << r.decimals << " decimals, unit " << +unit;
    }
  }
}

TEST_F(Units, UnitLabelFollowsTheSettingAtEveryCall) {
  set_length_display_unit(0);
  EXPECT_EQ(length_unit_label(), "mm");
  set_length_display_unit(1);
  EXPECT_EQ(length_unit_label(), "m");
  EXPECT_EQ(format_length(250, 1), "0.2500 m");
  set_length_display_unit(0);
  EXPECT_EQ(format_length(250, 1), "250.0 mm");
}

// Energies by magnitude: the same in both display units.
TEST_F(Units, MagnitudeTexts) {
  struct Row {
    double x;
    const char* text;
  };
  const Row rows[] = {
      {0, "0 N·mm"},
      {-0.0, "0 N·mm"},
      {12345678, "1.235e7 N·mm"},
      {0.0005, "5.000e-4 N·mm"},
      {1234.56, "1235 N·mm"},
      {-2500, "-2500 N·mm"},
      {12.34, "12.3 N·mm"},
      {1.5, "1.500 N·mm"},
      {9999999, "9999999 N·mm"},
      {1e7, "1.000e7 N·mm"},
      {0.001, "0.001 N·mm"},
      {-2e9, "-2.000e9 N·mm"},
      // Tie to even with no decimals; a mantissa rounding to 10 moves the exponent.
      {2500.5, "2500 N·mm"},
      {99996000, "1.000e8 N·mm"},
      {-1e-300, "-1.000e-300 N·mm"},
      {kNaN, "NaN N·mm"},
      {kInf, "inf N·mm"},
      {-kInf, "-inf N·mm"},
  };
  for (std::uint8_t unit : {0, 1}) {
    set_length_display_unit(unit);
    for (const Row& r : rows) EXPECT_EQ(format_magnitude(r.x), r.text) << r.x << ", unit " << +unit;
  }
}

}  // namespace
}  // namespace corvane
