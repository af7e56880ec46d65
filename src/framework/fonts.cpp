/*
 * Builds the font set the shell bakes into the atlas. toolkit_default pairs the DejaVu files with
 * the proportional and monospace families. build_font_set adds the Geist files and puts one first
 * in each family, with the default lists kept behind it to supply glyphs the Geist font lacks.
 * apply_text_styles turns one base size into the text-style table, and glyph_ranges names the
 * characters the atlas holds.
 */
#include "framework/fonts.h"

#include <algorithm>

#include "framework/embedded.h"

namespace corvane::ui {

FontDefinitions FontDefinitions::toolkit_default() {
  FontDefinitions defs;
  defs.font_data["DejaVuSans"] = FontData{embedded::dejavu_sans()};
  defs.font_data["DejaVuSansMono"] = FontData{embedded::dejavu_sans_mono()};
  defs.families[FontFamily::proportional()] = {"DejaVuSans"};
  defs.families[FontFamily::monospace()] = {"DejaVuSansMono", "DejaVuSans"};
  return defs;
}

// Starting from the default keeps the DejaVu files in font_data, so the fallback names that the
// new families carry still resolve to bytes.
FontDefinitions build_font_set() {
  FontDefinitions defs = FontDefinitions::toolkit_default();
  defs.font_data["Geist"] = FontData{embedded::geist_regular()};
  defs.font_data["Geist-Medium"] = FontData{embedded::geist_medium()};
  defs.font_data["Geist-SemiBold"] = FontData{embedded::geist_semibold()};
  defs.font_data["GeistMono"] = FontData{embedded::geist_mono_regular()};
  defs.font_data["GeistMono-Medium"] = FontData{embedded::geist_mono_medium()};

  // Copies the family's list before it is overwritten below; a family that is absent gives an
  // empty list, and the Geist font then stands alone.
  auto default_list = [&](const FontFamily& f) {
    auto it = defs.families.find(f);
    return it == defs.families.end() ? std::vector<std::string>{} : it->second;
  };
  const std::vector<std::string> proportional = default_list(FontFamily::proportional());
  const std::vector<std::string> monospace = default_list(FontFamily::monospace());
  // Example: family("GeistMono", {"DejaVuSansMono", "DejaVuSans"}) gives {"GeistMono",
  // "DejaVuSansMono", "DejaVuSans"}.
  auto family = [](const std::string& first, const std::vector<std::string>& rest) {
    std::vector<std::string> v{first};
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
  };
  // Both default lists were copied above, so the named families get the DejaVu fallbacks, not a
  // list that already starts with Geist.
  defs.families[FontFamily::proportional()] = family("Geist", proportional);
  defs.families[FontFamily::monospace()] = family("GeistMono", monospace);
  defs.families[FontFamily::named("Geist-Medium")] = family("Geist-Medium", proportional);
  defs.families[FontFamily::named("Geist-SemiBold")] = family("Geist-SemiBold", proportional);
  defs.families[FontFamily::named("GeistMono-Medium")] = family("GeistMono-Medium", monospace);
  return defs;
}

// The table is cleared first, so every style not set here is gone. Example with s = 13: Small 11,
// Body 13, Button 13, Monospace 12, Heading 16, and micro always 10. With s = 10, Small is max(8,
// 9) = 9.
void apply_text_styles(TextStyles& styles, float s) {
  styles.clear();
  styles[{TextStyle::Kind::Small, {}}] = FontId{std::max(s - 2.0f, 9.0f), FontFamily::proportional()};
  styles[{TextStyle::Kind::Body, {}}] = FontId{s, FontFamily::proportional()};
  styles[{TextStyle::Kind::Button, {}}] = FontId{s, FontFamily::proportional()};
  styles[{TextStyle::Kind::Monospace, {}}] = FontId{s - 1.0f, FontFamily::monospace()};
  styles[{TextStyle::Kind::Heading, {}}] = FontId{s + 3.0f, FontFamily::named("Geist-SemiBold")};
  styles[TextStyle::named("micro")] = FontId{10.0f, FontFamily::named("Geist-SemiBold")};
}

// The array is static, so the pointer stays valid for the program's life. Each pair is an
// inclusive first and last code point, and the single 0 ends the list.
const std::uint16_t* glyph_ranges() {
  static const std::uint16_t ranges[] = {
      0x0020, 0x017F,  // Latin, Latin-1, Latin Extended-A
      0x0370, 0x03FF,  // Greek
      0x2000, 0x23FF,  // punctuation … technical symbols (⌀, arrows, ≤, √)
      0x25A0, 0x25FF,  // geometric shapes
      0x2600, 0x27BF,  // miscellaneous symbols, dingbats (⚠, ✓)
      0x2B05, 0x2B05,  // leftwards black arrow (⬅)
      0,
  };
  return ranges;
}

}  // namespace corvane::ui
