#pragma once
// Entry of the CAD wireframe import and the records every reader fills.
//
// All lengths are millimetres in the model's frame (the readers convert the
// file's unit and apply its placements), angles are radians.
//
// Text handed to the readers: the readers take the file's bytes as Latin-1
// text, one char per character (its code is the unsigned byte value), so
// that positions, columns and line numbers count characters exactly as the
// file has them. `decode_latin1` turns such text into UTF-8 where a file
// text reaches a message or a record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/model.h"
#include "core/result.h"

namespace corvane {

namespace curve {

struct Line {
  Vec3 a{}, b{};
  bool operator==(const Line&) const = default;
};

// Point at angle θ: center + radius·(cos θ·ref_dir + sin θ·(axis × ref_dir)).
// The arc runs from start_angle to end_angle (a full circle sweeps 2π).
struct Arc {
  Vec3 center{};
  Vec3 axis{0, 0, 1};
  Vec3 ref_dir{1, 0, 0};
  double radius = 0;
  double start_angle = 0;
  double end_angle = 0;
  bool operator==(const Arc&) const = default;
};

// Rational B-spline restricted to [t0, t1]; control points are Cartesian
// (not multiplied by the weights) and the knots are written out one by one.
struct Nurbs {
  u32 degree = 0;
  double t0 = 0;
  double t1 = 0;
  std::vector<Vec3> control_points;
  std::vector<double> weights;
  std::vector<double> knots;
  bool operator==(const Nurbs&) const = default;
};

struct Polyline {
  std::vector<Vec3> points;  // at least two
  bool operator==(const Polyline&) const = default;
};

}  // namespace curve

using Curve = std::variant<curve::Line, curve::Arc, curve::Nurbs, curve::Polyline>;

// What a file that holds no wire holds instead, when it holds something:
// faces, surfaces or solids (STEP), surfaces or solids (IGES).
enum class WireLack : std::uint8_t { None, FacesSurfacesSolids, SurfacesSolids };

// The warning of a file that holds no wire, the last of its reader's
// warnings: French, or English when `english`.
std::string_view no_wire_warning(WireLack lack, bool english);

struct ImportResult {
  std::vector<Curve> curves;
  std::vector<Vec3> points;  // isolated points, free joints of the model
  // Entity kinds neither converted nor set aside, with their counts; sorted
  // by name in ascending byte order, each name once.
  std::vector<std::pair<std::string, u64>> unsupported;
  // The readers' warnings, in French; the last is no_wire_warning(no_wire,
  // false) when `no_wire` is not None.
  std::vector<std::string> warnings;
  WireLack no_wire = WireLack::None;
  // Curves set aside: those of faces, surfaces and solids (and, for STEP,
  // of annotations; for IGES, parameter-space and unclaimed dependent ones).
  u64 surface_curves_skipped = 0;
};

namespace import_error {
struct Io {
  std::string message;  // the platform's error of a file access
  bool operator==(const Io&) const = default;
};
struct UnknownFormat {
  std::string extension;  // lower-cased
  bool operator==(const UnknownFormat&) const = default;
};
struct Invalid {
  std::string message;  // the reader's message
  bool operator==(const Invalid&) const = default;
};
}  // namespace import_error

using ImportError = std::variant<import_error::Io, import_error::UnknownFormat, import_error::Invalid>;

// The text shown to the user for an import error.
std::string import_error_text(const ImportError& error);

using ImportOutcome = Result<ImportResult, ImportError>;

namespace cad_format {
struct Step {
  bool operator==(const Step&) const = default;
};
struct Iges {
  bool operator==(const Iges&) const = default;
};
struct Unknown {
  std::string extension;  // lower-cased
  bool operator==(const Unknown&) const = default;
};
}  // namespace cad_format

using CadFormat = std::variant<cad_format::Step, cad_format::Iges, cad_format::Unknown>;

// Reads a CAD file: `name` is the last component of its path (empty when
// there is none), `bytes` its whole contents. The extension picks the reader.
ImportOutcome parse_cad_file(std::string_view name, std::string_view bytes);

CadFormat file_extension_kind(std::string_view extension);

// Each byte becomes the character with the same code (ISO 8859-1), written
// as UTF-8. Never fails; the result has as many characters as there were bytes.
std::string decode_latin1(std::string_view bytes);

// Readers, on Latin-1 text (see above).
ImportOutcome read_step(std::string_view text);
ImportOutcome read_iges(std::string_view text);

// White space of Latin-1 text: tab to carriage return, space, NEL, NBSP.
inline bool is_latin1_space(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c == ' ' || (c >= 9 && c <= 13) || c == 0x85 || c == 0xA0;
}

// Reads a whole decimal number "[sign]digits[.digits][(E|e)[sign]digits]"
// (digits on at least one side of the point) without the locale. A
// magnitude beyond the double range gives ±infinity, one below it ±0.
// Anything else, the empty text included, gives nothing.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace corvane
