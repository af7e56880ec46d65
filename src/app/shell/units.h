#pragma once
// Number texts of the screens: lengths in the length display unit and
// energies by their order of magnitude. The one exponent form ("1.235e7")
// that every screen writing "{:.Ne}" uses is core's format_exponent
// (core/numtext.h), shared with the report.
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

}  // namespace corvane
