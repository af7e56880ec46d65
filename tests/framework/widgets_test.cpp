/*
 * Checks the widget styling and geometry helpers as pure functions, mostly through tables of rows.
 * Button, callout and tile states map to triples of colour roles. Text colour under an alpha is
 * checked in premultiplied and straight form. Pills, gauges, icon tiles and chevrons get their
 * rectangles and points, and caption text is upper-cased. Text colour depends on the shared
 * current palette, so the fixture selects palette 0 before and after each test, and one test
 * switches it row by row.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "framework/theme.h"
#include "framework/widgets.h"

namespace corvane::ui {
namespace {

// The NaN rows check that a non-finite height or fraction gives radius 0 or no fill, not a NaN
// rectangle.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

class WidgetLooks : public ::testing::Test {
 protected:
  void SetUp() override { set_current_palette(0); }
  // Restoring palette 0 afterwards keeps a row that selected palette 1 from leaking into later
  // tests.
  void TearDown() override { set_current_palette(0); }
};

TEST_F(WidgetLooks, ButtonKindsByHoverState) {
  struct Row {
    ButtonKind kind;
    bool hovered;
    ButtonLook look;
  };
  using namespace role;
  // The Outline and Disabled rows repeat their look for both hover states, so hover changes only
  // the Quiet and Primary looks.
  const Row rows[] = {
      {ButtonKind::Outline, false, {accent, accent_tint, accent}},
      {ButtonKind::Outline, true, {accent, accent_tint, accent}},
      {ButtonKind::Quiet, false, {text_secondary, NO_ROLE, NO_ROLE}},
      {ButtonKind::Quiet, true, {text, hover_fill, NO_ROLE}},
      {ButtonKind::Primary, false, {on_accent, accent, accent}},
      {ButtonKind::Primary, true, {on_accent, accent_hover, accent_hover}},
      {ButtonKind::Disabled, false, {text_disabled, NO_ROLE, NO_ROLE}},
      {ButtonKind::Disabled, true, {text_disabled, NO_ROLE, NO_ROLE}},
  };
  for (const Row& r : rows) {
    // Every row fails on this same line, so the streamed kind and hover flag show which row broke.
    EXPECT_EQ(button_look(r.kind, r.hovered), r.look) << static_cast<int>(r.kind) << " hovered " << r.hovered;
  }
  // Pins the numeric value of Disabled, the last kind in the table, which failure messages print
  // as an int.
  EXPECT_EQ(static_cast<int>(ButtonKind::Disabled), 3);
}

TEST_F(WidgetLooks, CalloutKinds) {
  using namespace role;
  struct Row {
    CalloutKind kind;
    CalloutLook look;
  };
  const Row rows[] = {
      {CalloutKind::Neutral, {text_muted, border, control_fill}},
      {CalloutKind::Info, {accent, accent_tint_border, accent_tint}},
      {CalloutKind::Success, {success, success_fill, success_fill}},
      {CalloutKind::Warning, {warning, warning_border, warning_fill}},
      {CalloutKind::Danger, {danger, danger_border, danger_fill}},
  };
  for (const Row& r : rows) EXPECT_EQ(callout_look(r.kind), r.look) << static_cast<int>(r.kind);
}

TEST_F(WidgetLooks, SelectedTileIgnoresHover) {
  using namespace role;
  // A selected tile keeps the accent tint whether hovered or not; only an unselected tile reacts
  // to hover.
  EXPECT_EQ(icon_tile_look(true, false), (TileLook{accent_tint, accent, accent}));
  EXPECT_EQ(icon_tile_look(true, true), (TileLook{accent_tint, accent, accent}));
  EXPECT_EQ(icon_tile_look(false, true), (TileLook{control_fill, border_strong, text}));
  EXPECT_EQ(icon_tile_look(false, false), (TileLook{card_fill, border, text_secondary}));
}

// Channels become round(c · alpha / 255): on Paper's #0C0E14 at 128,
// 12·128/255 = 6.02, 14·128/255 = 7.03, 20·128/255 = 10.04; on Night's
// #F1F3F7 at 38, 35.91, 36.21 and 36.81.
TEST_F(WidgetLooks, TextColourWithAlphaIsPremultiplied) {
  struct Row {
    std::uint8_t palette, alpha;
    Color32 premultiplied, straight;
  };
  // At alpha 0 both forms are all zero, so the straight form drops the colour too. At alpha 1
  // every premultiplied channel rounds to 0 while the straight one keeps it. Night at 210 gives
  // 241·210/255 = 198.47, 243·210/255 = 200.12 and 247·210/255 = 203.41, rounded to 198, 200 and
  // 203.
  const Row rows[] = {
      {0, 128, {6, 7, 10, 128}, {12, 14, 20, 128}},
      {0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {0, 255, {12, 14, 20, 255}, {12, 14, 20, 255}},
      {0, 1, {0, 0, 0, 1}, {12, 14, 20, 1}},
      {1, 38, {36, 36, 37, 38}, {241, 243, 247, 38}},
      {1, 210, {198, 200, 203, 210}, {241, 243, 247, 210}},
  };
  for (const Row& r : rows) {
    // This changes the shared palette; the fixture's TearDown puts palette 0 back.
    set_current_palette(r.palette);
    EXPECT_EQ(text_color_with_alpha(r.alpha), r.premultiplied) << int(r.palette) << " " << int(r.alpha);
    EXPECT_EQ(straight_text_color_with_alpha(r.alpha), r.straight) << int(r.palette) << " " << int(r.alpha);
  }
}

TEST(WidgetGeometry, PillRadiusIsHalfTheHeightRoundedUp) {
  struct Row {
    float height, radius;
  };
  // Half the height rounded up: 0.9 gives 1 and 7 gives 4. Negative and NaN heights give 0, and
  // 600 gives 255 rather than 300, so the radius is capped.
  const Row rows[] = {{0.9f, 1}, {1, 1}, {0, 0}, {7, 4}, {6, 3}, {-2, 0}, {NaN, 0}, {600, 255}};
  for (const Row& r : rows) EXPECT_EQ(pill_corner_radius(r.height), r.radius) << r.height;
}

TEST(WidgetGeometry, PillFillFollowsTheFraction) {
  const Rect rect{{10, 0}, {110, 6}};
  struct Row {
    float fraction;
    std::optional<float> fill_right;
  };
  // The track is 100 wide from x = 10, so 0.25 fills to 10 + 25 = 35 and 3 clamps to 110. Zero,
  // negative and NaN fractions give no fill at all.
  const Row rows[] = {{-0.5f, std::nullopt}, {0, std::nullopt}, {0.25f, 35}, {1, 110}, {3, 110}, {NaN, std::nullopt}};
  for (const Row& r : rows) {
    const PillShapes s = pill_progress_shapes(rect, r.fraction);
    EXPECT_EQ(s.track, rect);
    // Radius 3 is half the track height of 6, the same rule as pill_corner_radius.
    EXPECT_EQ(s.radius, 3);
    ASSERT_EQ(s.fill.has_value(), r.fill_right.has_value()) << r.fraction;
    if (s.fill) {
      EXPECT_EQ(*s.fill, (Rect{{10, 0}, {*r.fill_right, 6}})) << r.fraction;
    }
  }
}

TEST(WidgetGeometry, GaugeFillAndMarker) {
  const Rect track{{0, 0}, {200, 5}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    double value, maximum, marker;
    std::optional<float> fill_right;
    std::optional<float> marker_x;
  };
  // The fill's right edge is 200·value/maximum, clamped to the track. A marker appears only
  // strictly between 0 and the maximum, at 200·marker/maximum: 25 of 100 gives x 50.
  const Row rows[] = {
      {5, 0, 2, std::nullopt, std::nullopt},      // maximum 0: the track only
      {5, -10, -2, std::nullopt, std::nullopt},   // negative maximum: the track only
      {150, 100, 0, 200, std::nullopt},           // above the maximum: full
      {50, 100, 100, 100, std::nullopt},          // marker at the maximum: none
      {50, 100, 25, 100, 50},                     // a quarter of the way
      {-5, 100, 125, std::nullopt, std::nullopt}, // negative value, marker beyond
      {nan, 100, nan, std::nullopt, std::nullopt},
      {50, nan, 25, std::nullopt, std::nullopt},
  };
  for (const Row& r : rows) {
    const GaugeShapes s = gauge_bar_shapes(track, r.value, r.maximum, r.marker);
    EXPECT_EQ(s.track, track);
    ASSERT_EQ(s.fill.has_value(), r.fill_right.has_value()) << r.value << "/" << r.maximum;
    if (s.fill) {
      EXPECT_EQ(*s.fill, (Rect{{0, 0}, {*r.fill_right, 5}}));
    }
    ASSERT_EQ(s.marker.has_value(), r.marker_x.has_value()) << r.marker << "/" << r.maximum;
    if (s.marker) {
      // From 3 above the track to 3 below: 11 points high.
      EXPECT_EQ((*s.marker)[0], (Vec2{*r.marker_x, -3}));
      EXPECT_EQ((*s.marker)[1], (Vec2{*r.marker_x, 8}));
    }
  }
}

TEST(WidgetGeometry, IconTileIconAndLabelPlaces) {
  // At one pixel per point: the 16-point square centred, its centre 19 below
  // the top; the label's line centred 12 above the bottom.
  IconTileLayout l = icon_tile_layout({{0, 0}, {80, 54}}, 1);
  EXPECT_EQ(l.icon, (Rect{{32, 11}, {48, 27}}));
  EXPECT_EQ(l.label_center, (Vec2{40, 42}));
  // At 1.25 the corners move to whole pixels: x 32.3 → 40.375 px → 40 px → 32
  // points; y 11.5 → 14.375 px → 14 px → 11.2 points.
  l = icon_tile_layout({{0.3f, 0.5f}, {80.3f, 54.5f}}, 1.25f);
  // EXPECT_FLOAT_EQ because whole pixels divided back by 1.25 give values like 11.2 that float
  // cannot hold exactly.
  EXPECT_FLOAT_EQ(l.icon.min.x, 32);
  EXPECT_FLOAT_EQ(l.icon.max.x, 48);
  EXPECT_FLOAT_EQ(l.icon.min.y, 11.2f);
  EXPECT_FLOAT_EQ(l.icon.max.y, 27.2f);
}

TEST(WidgetGeometry, ChevronPointsRight) {
  // On this 12 by 16 box the points sit at a third and two thirds of the width and at a quarter,
  // half and three quarters of the height, with the tip at mid-height.
  const auto p = chevron_points({{0, 0}, {12, 16}});
  EXPECT_EQ(p[0], (Vec2{4, 4}));
  EXPECT_EQ(p[1], (Vec2{8, 8}));
  EXPECT_EQ(p[2], (Vec2{4, 12}));
}

TEST(WidgetText, CaptionsInUpperCase) {
  struct Row {
    const char* in;
    const char* out;
  };
  // "straße" grows to "STRASSE", so the output can be longer than the input, and the final ς
  // becomes Σ. The literal "a\xff" "b" is split because a hex escape would swallow the following
  // b. The lone 0xFF byte is not valid UTF-8 and passes through while the letters around it are
  // still raised.
  const Row rows[] = {
      {"Déplacement maximal", "DÉPLACEMENT MAXIMAL"},
      {"àâçèéêëîïôùûüÿ", "ÀÂÇÈÉÊËÎÏÔÙÛÜŸ"},
      {"cœur, æ", "CŒUR, Æ"},
      {"straße", "STRASSE"},
      {"σvm, ς", "ΣVM, Σ"},
      {"łódź", "ŁÓDŹ"},
      {"1.5 mm — 👁", "1.5 MM — 👁"},
      {"a\xff" "b", "A\xff" "B"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(to_upper_text(r.in), r.out) << r.in;
}

}  // namespace
}  // namespace corvane::ui
