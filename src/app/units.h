#pragma once
// Number texts of the screens: lengths in the length display unit, energies by
// their order of magnitude, and the one exponent form ("1.235e7") that every
// screen writing "{:.Ne}" uses.
//
// The model stays in millimetres; only these texts follow the display unit,
// read at every call. Fixed-point texts round to the nearest decimal (an exact
// tie goes to the even digit), use a point and no thousands separator, and are
// independent of the C locale. A value that is zero or rounds to zero is
// written without a minus sign ("0.000", signed "+0.000"). Values that are not
// numbers read "NaN"; infinities "inf" and "-inf" (signed "+inf").

#include <string>

namespace corvane {

// "mm" in millimetres, "m" in metres.
std::string length_unit_label();

// The length (mm) in the display unit without the unit: in millimetres with
// `decimals` decimals, in metres the value × 0.001 with decimals + 3.
std::string format_length_number(double mm, unsigned decimals);
// The same with the sign always written: "+0.250", "-2.0".
std::string format_signed_length_number(double mm, unsigned decimals);
// "{number} {unit}": "1500 mm", "1.500 m".
std::string format_length(double mm, unsigned decimals);

// An energy (N·mm) by its magnitude: "0 N·mm" for zero; exponent form with 3
// decimals at 1e7 and above or below 0.001; else 0 decimals from 1000, 1 from
// 10, 3 below.
std::string format_magnitude(double n_mm);

// Fixed point with `decimals` decimals.
std::string format_fixed(double x, unsigned decimals);
// Fixed point with the sign always written.
std::string format_signed_fixed(double x, unsigned decimals);
// Exponent form: mantissa in [1, 10) with `decimals` decimals, "e", then the
// decimal exponent without "+" and without leading zeros: 1.235e7, 5.000e-4,
// -2.000e9. A mantissa that rounds up to 10 moves the exponent (99996000 with
// 3 decimals is 1.000e8). Zero is "0.000e0".
std::string format_exponent(double x, unsigned decimals);

}  // namespace corvane
