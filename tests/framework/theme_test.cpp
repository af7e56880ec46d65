/*
 * Tests the theme module: the fixed colour table of the five palettes, how a Theme setting
 * resolves to a palette index, how a palette becomes the toolkit's Visuals, the clamping of font
 * size and scale, and apply_appearance with its change guard. The selected palette is process-wide
 * state read by current_palette() and color(), so the fixture resets it to 0 around each test.
 * apply_appearance writes the palette, the theme preference, both styles and the zoom, and stores
 * an AppliedAppearance marker in context memory. apply_appearance_if_changed compares the settings
 * against that marker and reapplies only on a difference.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "framework/theme.h"

namespace corvane::ui {
namespace {

// Splits 0xRRGGBB into bytes with alpha opaque by default, so hex(0x1E3A8A) is {0x1E, 0x3A, 0x8A,
// 0xFF} and hex(0, 0x8C) is black at alpha 0x8C.
constexpr Color32 hex(std::uint32_t rgb, std::uint8_t a = 0xFF) {
  return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb), a};
}

class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override { set_current_palette(0); }
  void TearDown() override { set_current_palette(0); }
  Context ctx;
};

TEST_F(ThemeTest, PalettesCarryTheirRoleColours) {
  struct Row {
    int palette;
    int role;
    Color32 expected;
  };
  // Spot checks rather than the full table; some roles are given by raw index (32, 47 and 0) and
  // must stay within the colors array.
  const Row rows[] = {
      {0, role::panel_fill, hex(0xFDFCFA)}, {0, role::bar_fill, hex(0xF7F5F0)},  {0, role::text, hex(0x0C0E14)},
      {0, role::accent, hex(0x1E3A8A)},     {0, role::shadow, hex(0x020305, 0x1A)},
      {1, role::panel_fill, hex(0x0C0E14)}, {1, role::bar_fill, hex(0x12141C)},  {1, role::accent, hex(0x5B84E8)},
      {1, role::shadow, hex(0x000000, 0x78)}, {1, 32, hex(0xFFF3F1)},
      {2, role::panel_fill, hex(0x07110B)}, {2, role::bar_fill, hex(0x0B1810)},  {2, role::shadow, hex(0, 0x8C)},
      {3, role::panel_fill, hex(0xEDF2EA)}, {3, role::on_accent, hex(0xFFFFFF)}, {3, 47, hex(0xC02822)},
      {4, role::panel_fill, hex(0xEFE8D8)}, {4, role::warning_border, hex(0xE0CF9C)}, {4, 0, hex(0x2C4A7A)},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(PALETTES[r.palette].colors[r.role], r.expected) << "palette " << r.palette << " role " << r.role;
  }
  // Palettes 1 and 2 are dark; 0 and 1 are Plain, which the inset-background test relies on.
  const std::uint8_t dark[] = {0, 1, 1, 0, 0};
  const Decoration decoration[] = {Decoration::Plain, Decoration::Plain, Decoration::Scope, Decoration::GraphPaper,
                                   Decoration::Handwritten};
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(PALETTES[p].dark, dark[p]) << p;
    EXPECT_EQ(PALETTES[p].decoration, decoration[p]) << p;
  }
}

TEST_F(ThemeTest, ResolvesThemesToPalettes) {
  EXPECT_EQ(resolve_palette_index(ctx, Theme::Paper), 0);
  EXPECT_EQ(resolve_palette_index(ctx, Theme::Night), 1);
  EXPECT_EQ(resolve_palette_index(ctx, Theme::Oscilloscope), 2);
  EXPECT_EQ(resolve_palette_index(ctx, Theme::Lab), 3);
  EXPECT_EQ(resolve_palette_index(ctx, Theme::Draft), 4);
  // With no system theme known, System falls back to palette 0, as it does for Light.
  ctx.system_theme.reset();
  EXPECT_EQ(resolve_palette_index(ctx, Theme::System), 0);
  ctx.system_theme = SystemTheme::Light;
  EXPECT_EQ(resolve_palette_index(ctx, Theme::System), 0);
  ctx.system_theme = SystemTheme::Dark;
  EXPECT_EQ(resolve_palette_index(ctx, Theme::System), 1);
}

TEST_F(ThemeTest, WidgetStatesFollowTheRoleTable) {
  const Palette& p = PALETTES[0];
  auto c = [&](int r) { return p.colors[r]; };
  struct Row {
    const char* state;
    const WidgetVisuals* w;
    Color32 fill, outline, fg;
  };
  for (ButtonStyle buttons : {ButtonStyle::Filled, ButtonStyle::Hairline}) {
    const Visuals v = visuals_from_palette(p, buttons);
    // The two button styles differ only in the idle fill: Filled uses control_fill, Hairline is
    // transparent.
    const Color32 idle = buttons == ButtonStyle::Filled ? c(role::control_fill) : Color32::transparent();
    const Row rows[] = {
        {"noninteractive", &v.widgets.noninteractive, c(role::panel_fill), c(role::hairline), c(role::text)},
        {"idle", &v.widgets.inactive, idle, c(role::border), c(role::text)},
        {"hovered", &v.widgets.hovered, c(role::hover_fill), c(role::border_strong), c(role::text)},
        {"pressed", &v.widgets.active, c(role::accent_tint), c(role::accent), c(role::text)},
        {"open", &v.widgets.open, c(role::control_fill), c(role::accent), c(role::accent)},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.state);
      EXPECT_EQ(r.w->bg_fill, r.fill);
      EXPECT_EQ(r.w->weak_bg_fill, r.fill);
      // Each listed state draws 1-point strokes and 4-point corners, with fill and weak fill
      // equal.
      EXPECT_EQ(r.w->bg_stroke, (Stroke{1, r.outline}));
      EXPECT_EQ(r.w->fg_stroke, (Stroke{1, r.fg}));
      EXPECT_EQ(r.w->corner_radius, 4.0f);
    }
    // Hovered and pressed widgets do not grow.
    EXPECT_EQ(v.widgets.hovered.expansion, 0.0f);
    EXPECT_EQ(v.widgets.active.expansion, 0.0f);
  }
}

TEST_F(ThemeTest, OtherVisualsFollowThePalette) {
  const Palette& p = PALETTES[1];
  const Visuals v = visuals_from_palette(p, ButtonStyle::Filled);
  EXPECT_TRUE(v.dark_mode);
  EXPECT_EQ(v.panel_fill, p.colors[role::panel_fill]);
  // Windows take card_fill, not panel_fill, and the window stroke uses the border role.
  EXPECT_EQ(v.window_fill, p.colors[role::card_fill]);
  EXPECT_EQ(v.window_stroke, (Stroke{1, p.colors[role::border]}));
  EXPECT_EQ(v.window_corner_radius, 10.0f);
  EXPECT_EQ(v.menu_corner_radius, 6.0f);
  EXPECT_EQ(v.window_shadow, (Shadow{{0, 20}, 50, 0, p.colors[role::shadow]}));
  EXPECT_EQ(v.popup_shadow, (Shadow{{0, 6}, 20, 0, p.colors[role::shadow]}));
  EXPECT_EQ(v.text_edit_bg_color, p.colors[role::control_fill]);
  EXPECT_EQ(v.weak_text_color, p.colors[role::text_muted]);
  EXPECT_EQ(v.error_fg_color, p.colors[role::danger]);
  EXPECT_EQ(v.selection, (Selection{p.colors[role::accent_tint], {1, p.colors[role::accent]}}));
  EXPECT_FALSE(v.indent_has_left_vline);
  EXPECT_FALSE(v.striped);
  EXPECT_TRUE(v.slider_trailing_fill);
  EXPECT_FALSE(visuals_from_palette(PALETTES[0], ButtonStyle::Filled).dark_mode);
}

TEST_F(ThemeTest, InsetBackgroundIsTransparentForDecoratedPalettes) {
  for (int i = 0; i < 5; ++i) {
    const Visuals v = visuals_from_palette(PALETTES[i], ButtonStyle::Filled);
    // Only the two Plain palettes get control_fill behind inset fields; the decorated ones leave
    // it transparent.
    const Color32 expected = i < 2 ? PALETTES[i].colors[role::control_fill] : Color32::transparent();
    EXPECT_EQ(v.extreme_bg_color, expected) << i;
  }
}

TEST_F(ThemeTest, FontSizeAndScaleAreClamped) {
  const float inf = std::numeric_limits<float>::infinity();
  // Font sizes clamp to 9..24, infinities included, e.g. 30 becomes 24 and -inf becomes 9.
  const std::pair<float, float> font_rows[] = {{30, 24}, {5, 9}, {13, 13}, {inf, 24}, {-inf, 9}};
  for (const auto& [in, out] : font_rows) EXPECT_EQ(clamp_font_size(in), out) << in;
  // Scale clamps to 0.5..2.0, but any non-finite value, NaN included, gives 1.0 rather than a
  // bound.
  const std::pair<float, float> zoom_rows[] = {{3.0f, 2.0f}, {0.2f, 0.5f}, {1.5f, 1.5f}, {inf, 1.0f}, {-inf, 1.0f}};
  for (const auto& [in, out] : zoom_rows) EXPECT_EQ(zoom_for_scale(in), out) << in;
  EXPECT_EQ(zoom_for_scale(std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

TEST_F(ThemeTest, ApplyWritesPaletteStylesAndMarker) {
  Settings s;
  s.theme = Theme::Night;
  s.font_size = 30;
  s.scale = 3.0f;
  apply_appearance(ctx, s);
  EXPECT_EQ(current_palette(), 1);
  EXPECT_EQ(ctx.theme_preference, ThemePreference::Dark);
  // Scale 3 is clamped to zoom 2.
  EXPECT_EQ(ctx.zoom_factor(), 2.0f);
  // Both styles carry the same appearance; text as for 24 points.
  EXPECT_EQ(ctx.dark_style, ctx.light_style);
  EXPECT_EQ(ctx.dark_style.text_styles.at(TextStyle{TextStyle::Kind::Body, {}}).size, 24.0f);
  EXPECT_EQ(ctx.dark_style.spacing.item_spacing, (Vec2{8, 6}));
  EXPECT_EQ(ctx.dark_style.spacing.button_padding, (Vec2{9, 4}));
  EXPECT_EQ(ctx.dark_style.spacing.interact_height, 24.0f);
  EXPECT_EQ(ctx.dark_style.spacing.window_margin, (Margin{10, 10, 10, 10}));
  EXPECT_EQ(ctx.dark_style.spacing.scroll_bar_width, 8.0f);
  const auto* marker = ctx.memory_get<AppliedAppearance>(APPLIED_MARKER_ID);
  ASSERT_NE(marker, nullptr);
  // The marker keeps the raw settings, not the clamped ones, so the guard compares like with like.
  EXPECT_EQ(marker->font_size, 30.0f);  // unclamped
  EXPECT_EQ(marker->scale, 3.0f);
  EXPECT_EQ(marker->palette, 1);
  // Out-of-range values do not re-apply on every frame.
  EXPECT_FALSE(apply_appearance_if_changed(ctx, s));
  s.font_size = 5;
  EXPECT_TRUE(apply_appearance_if_changed(ctx, s));
  EXPECT_EQ(ctx.light_style.text_styles.at(TextStyle{TextStyle::Kind::Body, {}}).size, 9.0f);
  // The new size 5 is now in the marker, so a repeat is a no-op.
  EXPECT_FALSE(apply_appearance_if_changed(ctx, s));
}

TEST_F(ThemeTest, ZoomIsSetOnlyWhenTheScaleSettingChanges) {
  Settings s;
  apply_appearance(ctx, s);
  EXPECT_EQ(ctx.zoom_factor(), 1.0f);
  ctx.set_zoom_factor(1.7f);  // the user zoomed through the toolkit
  apply_appearance(ctx, s);
  // An apply with the scale setting unchanged keeps the user's zoom.
  EXPECT_EQ(ctx.zoom_factor(), 1.7f);
  s.scale = 0.2f;
  apply_appearance(ctx, s);
  // Changing the setting to 0.2 sets the clamped zoom 0.5.
  EXPECT_EQ(ctx.zoom_factor(), 0.5f);
  s.scale = std::numeric_limits<float>::infinity();
  apply_appearance(ctx, s);
  // An infinite scale sets zoom 1.0.
  EXPECT_EQ(ctx.zoom_factor(), 1.0f);
}

TEST_F(ThemeTest, GuardReappliesOnlyOnChange) {
  Settings s;
  EXPECT_TRUE(apply_appearance_if_changed(ctx, s));  // no marker yet
  EXPECT_FALSE(apply_appearance_if_changed(ctx, s));
  s.buttons = ButtonStyle::Hairline;
  EXPECT_TRUE(apply_appearance_if_changed(ctx, s));
  // Hairline idle buttons lose their fill; the hover fill is unchanged.
  EXPECT_EQ(ctx.style().visuals.widgets.inactive.bg_fill, Color32::transparent());
  EXPECT_EQ(ctx.style().visuals.widgets.hovered.bg_fill, PALETTES[0].colors[role::hover_fill]);

  // A palette byte above 4 reads as palette 0, in the guard too.
  set_current_palette(7);
  // Byte 7 reads as palette 0, which matches the palette in the marker, so nothing is reapplied.
  EXPECT_FALSE(apply_appearance_if_changed(ctx, s));
  s.theme = Theme::Night;
  EXPECT_TRUE(apply_appearance_if_changed(ctx, s));
  set_current_palette(7);
  // Now the marker says palette 1 and byte 7 reads as 0, so the guard reapplies and writes 1 back.
  EXPECT_TRUE(apply_appearance_if_changed(ctx, s));
  EXPECT_EQ(current_palette(), 1);
  EXPECT_EQ(color(role::panel_fill), PALETTES[1].colors[role::panel_fill]);
  set_current_palette(9);
  // color() also reads an out-of-range byte (9) as palette 0.
  EXPECT_EQ(color(role::panel_fill), PALETTES[0].colors[role::panel_fill]);
}

TEST_F(ThemeTest, SystemThemeSwitchReapplies) {
  Settings s;
  s.theme = Theme::System;
  ctx.system_theme = SystemTheme::Light;
  apply_appearance(ctx, s);
  EXPECT_EQ(current_palette(), 0);
  EXPECT_FALSE(apply_appearance_if_changed(ctx, s));
  ctx.system_theme = SystemTheme::Dark;
  // Only the system theme changed, but the resolved palette did, so the guard reapplies.
  EXPECT_TRUE(apply_appearance_if_changed(ctx, s));
  EXPECT_EQ(current_palette(), 1);
  EXPECT_TRUE(ctx.dark_mode_in_force());
}

// Language index 1 gives English labels; 0 and 7 both give French.
TEST(ThemeLabels, FrenchUnlessEnglish) {
  EXPECT_EQ(theme_label(Theme::System, 0), "Système");
  EXPECT_EQ(theme_label(Theme::Paper, 0), "Tavrin Papier");
  EXPECT_EQ(theme_label(Theme::Lab, 0), "Laboratoire (papier millimétré)");
  EXPECT_EQ(theme_label(Theme::Draft, 1), "Draft (handwritten)");
  EXPECT_EQ(theme_label(Theme::Night, 1), "Tavrin Night");
  EXPECT_EQ(theme_label(Theme::Oscilloscope, 1), "Oscilloscope");
  EXPECT_EQ(theme_label(Theme::Night, 7), "Tavrin Nuit");
}

}  // namespace
}  // namespace corvane::ui
