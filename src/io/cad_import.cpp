/*
 * Picks a reader from a file name's extension, turns import errors and the no-wire warning into
 * user text, re-encodes Latin-1 bytes as UTF-8 and reads locale-free decimals. parse_cad_file
 * takes the text after the last dot, classifies it case-insensitively with file_extension_kind,
 * and hands the untouched bytes to read_step or read_iges. Any other extension becomes an
 * UnknownFormat error holding the lower-cased extension. parse_decimal checks the number's shape
 * itself, lets std::from_chars convert it, and asks beyond_largest which way an out-of-range value
 * went.
 */
#include "io/cad_import.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace corvane {

std::string_view no_wire_warning(WireLack lack, bool english) {
  switch (lack) {
    case WireLack::None: return {};
    case WireLack::FacesSurfacesSolids:
      return english ? "No wireframe curve: the file holds only faces, surfaces or solids, which are not imported. "
                       "Export the sketch or the curves of the frame."
                     : "Aucune courbe filaire : le fichier ne contient que des faces, des surfaces ou des solides, "
                       "qui ne sont pas importés. Exporter l'esquisse ou les courbes du châssis.";
    case WireLack::SurfacesSolids:
      return english ? "No wireframe curve: the file holds only surfaces or solids, which are not imported. Export "
                       "the sketch or the curves of the frame."
                     : "Aucune courbe filaire : le fichier ne contient que des surfaces ou des solides, qui ne sont "
                       "pas importés. Exporter l'esquisse ou les courbes du châssis.";
  }
  // Reached only for a value outside the enumerators, which gives an empty text.
  return {};
}

std::string import_error_text(const ImportError& error) {
  if (const auto* e = std::get_if<import_error::Io>(&error)) return fmt::format("Erreur d'accès au fichier : {}", e->message);
  if (const auto* e = std::get_if<import_error::UnknownFormat>(&error))
    return fmt::format("Format non reconnu : {}", e->extension);
  // Io and UnknownFormat are ruled out above, so Invalid is the one alternative left.
  return fmt::format("Fichier invalide : {}", std::get<import_error::Invalid>(error).message);
}

CadFormat file_extension_kind(std::string_view extension) {
  std::string lower(extension);
  // Only ASCII letters are lowered, so "STP" becomes "stp" and bytes above 0x7F stay as they are.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "step" || lower == "stp") return cad_format::Step{};
  if (lower == "iges" || lower == "igs") return cad_format::Iges{};
  return cad_format::Unknown{std::move(lower)};
}

std::string decode_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      // For 0x80 to 0xFF this writes two UTF-8 bytes: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
      // 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

ImportOutcome parse_cad_file(std::string_view name, std::string_view bytes) {
  const auto dot = name.rfind('.');
  // "part.v2.STEP" gives "STEP". A name with no dot is taken whole as its own extension.
  const std::string_view extension = dot == std::string_view::npos ? name : name.substr(dot + 1);
  // The readers read the bytes as Latin-1 text directly: one byte, one
  // character, so no decoded copy of the file is made.
  const CadFormat kind = file_extension_kind(extension);
  if (std::holds_alternative<cad_format::Step>(kind)) return read_step(bytes);
  if (std::holds_alternative<cad_format::Iges>(kind)) return read_iges(bytes);
  return fail(ImportError{import_error::UnknownFormat{std::get<cad_format::Unknown>(kind).extension}});
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal text whose conversion fell outside the double range lies
// above it (true) or below it (false): the decimal exponent of its first
// significant digit decides.
bool beyond_largest(std::string_view body) {
  std::size_t i = 0;
  long long lead = 0;  // position of the first significant digit relative to the point
  bool seen_point = false, found = false;
  long long before_point = 0, zeros_after_point = 0;
  for (; i < body.size() && (is_digit(body[i]) || body[i] == '.'); ++i) {
    if (body[i] == '.') {
      seen_point = true;
      continue;
    }
    if (!found && body[i] == '0') {
      if (seen_point) ++zeros_after_point;
      continue;
    }
    found = true;
    if (!seen_point) ++before_point;
  }
  // A body with no nonzero digit is taken as lying below the range.
  if (!found) return false;
  // "123.4" has three digits before the point, so lead is 2. "0.004" has two zeros after the
  // point, so lead is -3.
  lead = before_point > 0 ? before_point - 1 : -(zeros_after_point + 1);
  long long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
    for (; i < body.size() && is_digit(body[i]); ++i)
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
    if (negative) exponent = -exponent;
  }
  // "1e400" gives 0 + 400 ≥ 0, so infinity. "0.001e-400" gives -3 - 400 < 0, so zero.
  return lead + exponent >= 0;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  // Only digits or a point may start the body: this keeps out a second
  // sign and the words that the library would also read (inf, nan).
  if (body.empty() || !(is_digit(body[0]) || body[0] == '.')) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Trailing text such as "1.5x" or a second point rejects the whole text rather than reading a
  // prefix.
  if (end != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    value = beyond_largest(body) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  // Negating after the fact gives -infinity or -0.0 for a negative out-of-range text.
  return negative ? -value : value;
}

}  // namespace corvane
