#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/utf8.h"
#include "framework/icons.h"
#include "framework/inline_icons.h"

namespace corvane::ui {
namespace {

TextPiece text(std::string_view t) { return {t, {}}; }
TextPiece icon(std::string_view i) { return {{}, i}; }

TEST(InlineIcons, SplitsTextAroundSymbolsBeyondTheFonts) {
  struct Row {
    const char* input;
    std::vector<TextPiece> expected;
  };
  const Row rows[] = {
      {"👁 Tout réafficher (3)", {icon("eye"), text(" Tout réafficher (3)")}},
      {"Déplacement σvm ≤ 2 — ✓", {text("Déplacement σvm ≤ 2 — ✓")}},
      {"", {}},
      {"a🚫b", {text("a"), icon("eye-off"), text("b")}},
      {"📋📊📈🌐", {icon("clipboard-list"), icon("chart-column"), icon("trending-up"), icon("globe")}},
      {"🗑 x 📄", {icon("trash-2"), text(" x "), icon("file-text")}},
      {"➕ Ajouter", {icon("plus"), text(" Ajouter")}},
      // Any other character beyond U+FFFF has no glyph: the fallback icon.
      {"🦀 x", {icon("circle-help"), text(" x")}},
      {"𝜎", {icon("circle-help")}},
      // Variation selectors are never drawn.
      {"🗑️ Supprimer", {icon("trash-2"), text(" Supprimer")}},
      {"⚠️ x", {text("⚠"), text(" x")}},
      // Bytes that are not UTF-8 stay in the text.
      {"a\xff" "b", {text("a\xff" "b")}},
      {"\xf0\x9f", {text("\xf0\x9f")}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(split_inline_icons(r.input), r.expected) << r.input;
  }
}

TEST(InlineIcons, TableNamesIconsOfTheSetForSymbolsTheFontsLack) {
  for (const InlineIcon& entry : INLINE_ICONS) {
    EXPECT_TRUE(icon_uri(entry.icon)) << entry.icon;
    EXPECT_EQ(inline_icon_for(entry.code_point), entry.icon);
  }
  EXPECT_EQ(inline_icon_for(U'é'), "");
  EXPECT_EQ(inline_icon_for(0xFFFF), "");
  EXPECT_EQ(inline_icon_for(0x10000), "circle-help");
}

// Layout with a fake measure: every character is 1 wide, lines 2 high.
float one_per_char(std::string_view s) {
  float n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    char32_t cp = 0;
    const std::size_t len = utf8_decode(s, i, cp);
    i += len ? len : 1;
  }
  return n;
}

TEST(InlineIcons, LaysPiecesOutOnLines) {
  struct Row {
    const char* input;
    float wrap;
    std::vector<PlacedPiece> placed;
    Vec2 size;
  };
  const Row rows[] = {
      {"👁 Tout", 0, {{{0, 0}, icon("eye"), 2}, {{2, 0}, text(" Tout"), 5}}, {7, 2}},
      {"", 0, {}, {0, 2}},
      {"ab\ncd", 0, {{{0, 0}, text("ab"), 2}, {{0, 2}, text("cd"), 2}}, {2, 4}},
      {"ab\n", 0, {{{0, 0}, text("ab"), 2}}, {2, 2}},
      {"a\n\nb", 0, {{{0, 0}, text("a"), 1}, {{0, 4}, text("b"), 1}}, {1, 6}},
      // A word that would cross the wrap width goes to the next line.
      {"aa bb cc", 5, {{{0, 0}, text("aa bb"), 5}, {{0, 2}, text("cc"), 2}}, {5, 4}},
      {"aa bb cc", 0, {{{0, 0}, text("aa bb cc"), 8}}, {8, 2}},
      // A word longer than a line is broken between characters.
      {"abcdéfgh", 3, {{{0, 0}, text("abc"), 3}, {{0, 2}, text("déf"), 3}, {{0, 4}, text("gh"), 2}}, {3, 6}},
      // An icon stays with the text it touches.
      {"x 👁y", 3, {{{0, 0}, text("x"), 1}, {{0, 2}, icon("eye"), 2}, {{2, 2}, text("y"), 1}}, {3, 4}},
  };
  for (const Row& r : rows) {
    const InlineLayout l = layout_inline_text(r.input, 2, r.wrap, one_per_char);
    EXPECT_EQ(l.placed, r.placed) << r.input;
    EXPECT_EQ(l.size, r.size) << r.input;
  }
}

}  // namespace
}  // namespace corvane::ui
