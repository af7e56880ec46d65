#pragma once
// Font definitions (embedded font files and the families built from them) and
// the text styles derived from the base font size.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace corvane::ui {

// A font family: the two default kinds, or one named by the application.
struct FontFamily {
  enum class Kind : std::uint8_t { Proportional, Monospace, Named };
  Kind kind = Kind::Proportional;
  std::string name;  // only for Named

  static FontFamily proportional() { return {Kind::Proportional, {}}; }
  static FontFamily monospace() { return {Kind::Monospace, {}}; }
  static FontFamily named(std::string n) { return {Kind::Named, std::move(n)}; }
  auto operator<=>(const FontFamily&) const = default;
  bool operator==(const FontFamily&) const = default;
};

struct FontId {
  float size = 13;  // points
  FontFamily family;
  bool operator==(const FontId&) const = default;
};

// One font file, borrowed from static storage.
struct FontData {
  std::span<const std::uint8_t> bytes;
  bool operator==(const FontData& o) const { return bytes.data() == o.bytes.data() && bytes.size() == o.bytes.size(); }
};

struct FontDefinitions {
  std::map<std::string, FontData> font_data;
  // Fonts of each family, first choice first; later fonts supply missing glyphs.
  std::map<FontFamily, std::vector<std::string>> families;
  bool operator==(const FontDefinitions&) const = default;

  // The toolkit's own definitions: DejaVu Sans for proportional text, DejaVu
  // Sans Mono then DejaVu Sans for monospace.
  static FontDefinitions toolkit_default();
};

// Text styles of the toolkit.
struct TextStyle {
  enum class Kind : std::uint8_t { Small, Body, Button, Monospace, Heading, Named };
  Kind kind = Kind::Body;
  std::string name;  // only for Named

  static TextStyle named(std::string n) { return {Kind::Named, std::move(n)}; }
  auto operator<=>(const TextStyle&) const = default;
  bool operator==(const TextStyle&) const = default;
};

using TextStyles = std::map<TextStyle, FontId>;

// The toolkit's default definitions plus the five Geist files and the five
// families: proportional, monospace, "Geist-Medium", "Geist-SemiBold",
// "GeistMono-Medium".
FontDefinitions build_font_set();

// Replaces the whole text-style table by the six styles of base size `base`
// (already clamped to 9..24).
void apply_text_styles(TextStyles& styles, float base);

// Characters the atlas holds: Latin, Latin-1 and Extended-A, Greek,
// punctuation, super- and subscripts, currency, letterlike symbols, arrows,
// mathematical and technical symbols, geometric shapes, miscellaneous symbols
// and dingbats, and the leftwards arrow ⬅. Zero-terminated pairs, as the atlas
// builder wants them.
const std::uint16_t* glyph_ranges();

}  // namespace corvane::ui
