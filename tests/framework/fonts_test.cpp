#include <gtest/gtest.h>
#include <imgui.h>

#include "framework/fonts.h"
#include "framework/imgui_bridge.h"
#include "framework/theme.h"

namespace corvane::ui {
namespace {

FontId style_of(const TextStyles& styles, TextStyle s) { return styles.at(s); }

TEST(TextStyles, SizesFollowTheBaseSize) {
  const TextStyle small{TextStyle::Kind::Small, {}}, body{TextStyle::Kind::Body, {}},
      button{TextStyle::Kind::Button, {}}, mono{TextStyle::Kind::Monospace, {}},
      heading{TextStyle::Kind::Heading, {}}, micro = TextStyle::named("micro");
  struct Row {
    float base, small, body, mono, heading;
  };
  const Row rows[] = {{9, 9, 9, 8, 12}, {13, 11, 13, 12, 16}, {24, 22, 24, 23, 27}};
  for (const Row& r : rows) {
    TextStyles styles;
    apply_text_styles(styles, r.base);
    apply_text_styles(styles, r.base);  // applying twice keeps exactly six styles
    ASSERT_EQ(styles.size(), 6u);
    EXPECT_EQ(style_of(styles, small), (FontId{r.small, FontFamily::proportional()}));
    EXPECT_EQ(style_of(styles, body), (FontId{r.body, FontFamily::proportional()}));
    EXPECT_EQ(style_of(styles, button), (FontId{r.body, FontFamily::proportional()}));
    EXPECT_EQ(style_of(styles, mono), (FontId{r.mono, FontFamily::monospace()}));
    EXPECT_EQ(style_of(styles, heading), (FontId{r.heading, FontFamily::named("Geist-SemiBold")}));
    EXPECT_EQ(style_of(styles, micro), (FontId{10, FontFamily::named("Geist-SemiBold")}));
  }
}

TEST(FontSet, GeistFirstThenTheToolkitFallbacks) {
  const FontDefinitions base = FontDefinitions::toolkit_default();
  const auto prop = base.families.at(FontFamily::proportional());
  const auto mono = base.families.at(FontFamily::monospace());
  const FontDefinitions defs = build_font_set();
  auto family = [&](const FontFamily& f) { return defs.families.at(f); };
  auto with = [](std::string first, std::vector<std::string> rest) {
    rest.insert(rest.begin(), std::move(first));
    return rest;
  };
  EXPECT_EQ(family(FontFamily::proportional()), with("Geist", prop));
  EXPECT_EQ(family(FontFamily::monospace()), with("GeistMono", mono));
  EXPECT_EQ(family(FontFamily::named("Geist-Medium")), with("Geist-Medium", prop));
  EXPECT_EQ(family(FontFamily::named("Geist-SemiBold")), with("Geist-SemiBold", prop));
  EXPECT_EQ(family(FontFamily::named("GeistMono-Medium")), with("GeistMono-Medium", mono));
  EXPECT_EQ(defs.families.count(FontFamily::named("Geist")), 0u);
  EXPECT_EQ(defs.families.count(FontFamily::named("GeistMono")), 0u);
  for (const char* name : {"Geist", "Geist-Medium", "Geist-SemiBold", "GeistMono", "GeistMono-Medium"}) {
    const auto& bytes = defs.font_data.at(name).bytes;
    ASSERT_GT(bytes.size(), 100000u) << name;
    // TrueType files start with the version 1.0 tag.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);
  }
}

// The atlas must hold the symbols Geist lacks (from the fallbacks) and the
// punctuation outside Latin-1 that the default ranges would leave out.
TEST(FontAtlas, HoldsSymbolsFromTheFallbacks) {
  create_imgui_context();
  {
    Context ctx;
    ctx.set_fonts(build_font_set());
    apply_appearance(ctx, Settings{});
    ASSERT_TRUE(rebuild_fonts_if_needed(ctx));
    EXPECT_FALSE(rebuild_fonts_if_needed(ctx));
    for (const FontFamily& f : {FontFamily::proportional(), FontFamily::named("Geist-Medium"),
                                FontFamily::monospace()}) {
      // Asking for a size not baked yet bakes it on the next rebuild.
      ImFont* font = imgui_font(ctx, FontId{13, f});
      ASSERT_NE(font, nullptr);
    }
    EXPECT_TRUE(rebuild_fonts_if_needed(ctx));
    ImFont* body = imgui_font(ctx, TextStyle{TextStyle::Kind::Body, {}});
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->FontSize, 13.0f);
    for (ImWchar c : {ImWchar(0x00E9), ImWchar(0x2014), ImWchar(0x2026), ImWchar(0x03C3), ImWchar(0x26A0),
                      ImWchar(0x2713), ImWchar(0x2192), ImWchar(0x00D8)}) {
      EXPECT_NE(body->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    }
    ImFont* medium = imgui_font(ctx, FontId{13, FontFamily::named("Geist-Medium")});
    EXPECT_NE(medium->FindGlyphNoFallback(0x26A0), nullptr);
  }
  ImGui::DestroyContext();
}

// The glyphs keep their spacing: the full hinting narrowed Geist's "1" to
// the width of its ink, so that "1 segments" read "1segments" in the
// callouts and the status line (12 points) and in body text (13). At those
// sizes the "1" leaves a pixel after its ink.
TEST(FontAtlas, ADigitOneLeavesRoomBeforeTheSpace) {
  constexpr float kSizes[] = {12.0f, 12.5f, 13.0f};
  create_imgui_context();
  {
    Context ctx;
    ctx.set_fonts(build_font_set());
    apply_appearance(ctx, Settings{});
    for (const float size : kSizes) (void)imgui_font(ctx, FontId{size, FontFamily::proportional()});
    ASSERT_TRUE(rebuild_fonts_if_needed(ctx));
    for (const float size : kSizes) {
      const ImFontGlyph* one = imgui_font(ctx, FontId{size, FontFamily::proportional()})->FindGlyph('1');
      ASSERT_NE(one, nullptr);
      EXPECT_GE(one->AdvanceX - one->X1, 1.0f) << size << " pt";
    }
  }
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace corvane::ui
