/*
 * Checks how CAD import picks a reader from a file name and how it reports failures. The extension
 * is lower-cased in ASCII only and must match a STEP or IGES spelling exactly; anything else
 * becomes UnknownFormat carrying the lower-cased text. Import errors render as fixed French
 * messages with a prefix per kind. Latin-1 decoding and a strict decimal parser are checked
 * alongside.
 */
#include "io/cad_import.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

TEST(FileExtensionKind, DispatchByLowerCasedExtension) {
  struct Case {
    const char* ext;
    CadFormat want;
  };
  // Matching is exact on the whole extension: "stpx" and "stp " with its trailing space are
  // unknown, and the unknown text keeps the lower-casing, so "bak" stays "bak".
  const Case cases[] = {
      {"STEP", cad_format::Step{}},  {"Stp", cad_format::Step{}},  {"stp", cad_format::Step{}},
      {"IGS", cad_format::Iges{}},   {"Iges", cad_format::Iges{}}, {"bak", cad_format::Unknown{"bak"}},
      {"stpx", cad_format::Unknown{"stpx"}}, {"stp ", cad_format::Unknown{"stp "}}, {"", cad_format::Unknown{""}},
      // Only ASCII letters are lower-cased.
      {"ST\xC3\x89P", cad_format::Unknown{"st\xC3\x89p"}},
  };
  for (const auto& c : cases) EXPECT_EQ(file_extension_kind(c.ext), c.want) << c.ext;
}

TEST(ParseCadFile, ExtensionOfTheName) {
  struct Case {
    const char* name;
    const char* unknown;  // nullptr: a reader is reached
  };
  // The extension is the text after the last dot, so "cadre.step.bak" gives "bak". A name with no
  // dot is taken whole, so "step" reaches the STEP reader while "readme" is unknown. A trailing
  // dot or an empty name gives an empty extension.
  const Case cases[] = {
      {"cadre.STEP", nullptr}, {"cadre.Stp", nullptr}, {"cadre.IGS", nullptr}, {"cadre.Iges", nullptr},
      {"step", nullptr},       {"iges", nullptr},       {"cadre.step.bak", "bak"}, {"readme", "readme"},
      {"", ""},                {"cadre.", ""},
  };
  for (const auto& c : cases) {
    // The content is empty, so these rows test only the dispatch; a reader may still fail with
    // Invalid.
    const auto r = parse_cad_file(c.name, "");
    if (c.unknown) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), ImportError{import_error::UnknownFormat{c.unknown}}) << c.name;
    } else if (!r.ok()) {
      // An empty file reaches its reader, which refuses it with its own message.
      EXPECT_TRUE(std::holds_alternative<import_error::Invalid>(r.error())) << c.name;
    }
  }
}

TEST(ParseCadFile, EmptyStepFileNamesTheMissingSection) {
  const auto r = parse_cad_file("vide.stp", "");
  ASSERT_FALSE(r.ok());
  // The reader's own text follows the "Fichier invalide : " prefix that every Invalid error gets,
  // as FixedTexts shows.
  EXPECT_EQ(import_error_text(r.error()), "Fichier invalide : section DATA introuvable");
}

TEST(ImportErrorText, FixedTexts) {
  EXPECT_EQ(import_error_text(import_error::Io{"permission refusée"}),
            "Erreur d'accès au fichier : permission refusée");
  EXPECT_EQ(import_error_text(import_error::UnknownFormat{"dxf"}), "Format non reconnu : dxf");
  EXPECT_EQ(import_error_text(import_error::Invalid{"aucune section Directory (D) trouvée"}),
            "Fichier invalide : aucune section Directory (D) trouvée");
}

TEST(DecodeLatin1, EveryByteIsOneCharacter) {
  EXPECT_EQ(decode_latin1("caf\xE9"), "caf\xC3\xA9");  // é
  std::string all;
  // Covers every byte value once: bytes below 0x80 copy through and each one above becomes two
  // bytes, from C2 80 for 0x80 up to C3 BF for 0xFF.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string text = decode_latin1(all);
  // 128 one-byte characters and 128 two-byte ones.
  EXPECT_EQ(text.size(), 128u + 2 * 128u);
  EXPECT_EQ(text.substr(0, 128), all.substr(0, 128));
  EXPECT_EQ(text.substr(128, 2), "\xC2\x80");
  EXPECT_EQ(text.substr(text.size() - 2), "\xC3\xBF");
}

TEST(ParseDecimal, UsualFormsOnly) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  // Only sign, digits, one point and an exponent with digits pass, so leading spaces, hex, "inf",
  // "nan", a lone "." and a bare "1E" are refused. A value too large gives ±infinity rather than
  // failing, and one too small, including the long literal, gives 0.
  const Case cases[] = {
      {"12", 12.0},        {"-3", -3.0},     {"+4", 4.0},     {"1.5", 1.5},      {"1.", 1.0},
      {".5", 0.5},         {"1.E-3", 1e-3},  {"-2.5E3", -2500.0}, {"1e+2", 100.0}, {"", std::nullopt},
      {"-", std::nullopt}, {"1.2.3", std::nullopt}, {"1E", std::nullopt}, {".", std::nullopt},
      {"+-1", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"0x10", std::nullopt},
      {" 1", std::nullopt}, {"1e999", INFINITY}, {"-1e999", -INFINITY}, {"1e-999", 0.0},
      {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000001",
       0.0},
  };
  // Comparing optionals of double is exact, so "1.E-3" must round to the same double as the
  // literal 1e-3.
  for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace corvane
