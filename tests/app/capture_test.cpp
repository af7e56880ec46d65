// What a capture asks for and the cut of the viewport out of a screenshot.

#include <gtest/gtest.h>

#include "app/capture.h"
#include "app/language.h"

namespace corvane {
namespace {

TEST(CaptureFrames, AnimationsStepThePhaseAndNameTheFrames) {
  for (const std::size_t n : {kAnimationExportFrames, kAutomationAnimationFrames}) {
    const auto frames = animation_frames(n, ColorMode::SafetyFactor);
    ASSERT_EQ(frames.size(), n);
    for (std::size_t k = 0; k < n; ++k) {
      // Frame k of n has phase k / n, so the last one stops short of a full cycle: 11/12 for 12
      // frames.
      EXPECT_EQ(frames[k].phase, static_cast<double>(k) / static_cast<double>(n));
      EXPECT_EQ(frames[k].label, "t" + std::to_string(k));
      EXPECT_TRUE(frames[k].deformed);
      EXPECT_EQ(frames[k].color_mode, ColorMode::SafetyFactor);
    }
  }
  EXPECT_EQ(kAnimationExportFrames, 24u);
  EXPECT_EQ(kAutomationAnimationFrames, 12u);
  EXPECT_EQ(animation_frames(24, ColorMode::Uniform).back().label, "t23");
  EXPECT_EQ(animation_frames(12, ColorMode::Uniform).back().phase, 11.0 / 12.0);
}

TEST(CaptureFrames, ReportViewsInBothLanguages) {
  // The language is switched to read both sets of titles, then put back to 0 so later tests see
  // French.
  set_ui_language(0);
  const auto fr = report_frames();
  set_ui_language(1);
  const auto en = report_frames();
  set_ui_language(0);
  const std::vector<CaptureFrame> expected_fr{
      {std::nullopt, "Contraintes de von Mises sur la déformée", true, ColorMode::VonMises},
      {std::nullopt, "Déplacements |u| sur la déformée", true, ColorMode::Displacement},
      {std::nullopt, "Coefficient de sécurité", false, ColorMode::SafetyFactor}};
  const std::vector<CaptureFrame> expected_en{
      {std::nullopt, "von Mises stresses on the deformed shape", true, ColorMode::VonMises},
      {std::nullopt, "Displacements |u| on the deformed shape", true, ColorMode::Displacement},
      {std::nullopt, "Safety factor", false, ColorMode::SafetyFactor}};
  // Three views in each language; only the safety factor is drawn on the undeformed shape.
  EXPECT_EQ(fr, expected_fr);
  EXPECT_EQ(en, expected_en);
}

// A 1000 × 700 window whose pixel (x, y) tells its position; alpha 0xEE.
ui::ScreenshotEvent window_picture() {
  ui::ScreenshotEvent shot;
  shot.width = 1000;
  shot.height = 700;
  for (std::uint32_t y = 0; y < 700; ++y) {
    for (std::uint32_t x = 0; x < 1000; ++x) {
      // Red is the low byte of x and green the low byte of y. Blue packs x >> 8 in its low nibble
      // and y >> 8 in its high one. Pixel (999, 699) gives 231, 187, 3 | 2 << 4 = 35, so every
      // pixel differs and a crop's bytes prove where it was cut.
      shot.rgba.insert(shot.rgba.end(), {std::uint8_t(x & 255), std::uint8_t(y & 255),
                                         std::uint8_t((x >> 8) | ((y >> 8) << 4)), 0xEE});
    }
  }
  return shot;
}

TEST(CropScreenshot, EdgesSizesAndPixels) {
  struct Case {
    const char* what;
    ui::Rect rect;
    float ppp;
    std::uint32_t x0, y0, width, height;
  };
  // An odd width or height loses its last column or row, as in 801 → 800 and 699 → 698. At two
  // pixels per point, 100.25 → 200.5 → 201 and 300.75 → 601.5 → 602, so the width is 401, cut to
  // 400.
  const Case cases[] = {
      {"801 pixels wide: the last column dropped", {{0, 0}, {801, 600}}, 1.0f, 0, 0, 800, 600},
      // 10 × 1.25 = 12.5 → 13, 650 × 1.25 = 812.5 → 813; 2 × 1.25 = 2.5 → 3, 402 × 1.25 = 502.5 → 503.
      {"half pixels round away from zero", {{10, 2}, {650, 402}}, 1.25f, 13, 3, 800, 500},
      {"partly outside: clamped", {{-20, 650}, {300, 900}}, 1.0f, 0, 650, 300, 50},
      {"odd height after clamping", {{0, 0}, {1000, 699}}, 1.0f, 0, 0, 1000, 698},
      {"entirely left of the window", {{-500, 0}, {-100, 100}}, 1.0f, 0, 0, 0, 100},
      {"entirely below the window", {{0, 800}, {100, 900}}, 1.0f, 0, 700, 100, 0},
      {"at two pixels per point", {{100.25f, 50}, {300.75f, 150}}, 2.0f, 201, 100, 400, 200},
  };
  const ui::ScreenshotEvent shot = window_picture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CapturedImage image = crop_screenshot(shot, c.rect, c.ppp);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_TRUE(image.label.empty());
    std::vector<std::uint8_t> expected;
    // The expected bytes are rebuilt from the same pattern without the 0xEE alpha, since the crop
    // is RGB.
    for (std::uint32_t y = c.y0; y < c.y0 + c.height; ++y) {
      for (std::uint32_t x = c.x0; x < c.x0 + c.width; ++x) {
        expected.insert(expected.end(), {std::uint8_t(x & 255), std::uint8_t(y & 255),
                                         std::uint8_t((x >> 8) | ((y >> 8) << 4))});
      }
    }
    EXPECT_EQ(image.rgb, expected);
  }
}

TEST(CropScreenshot, NotANumberCountsAsTheWindowEdge) {
  const ui::ScreenshotEvent shot = window_picture();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN left edge is taken as x = 0, so the crop runs from 0 to 100 and is 100 wide.
  const CapturedImage image = crop_screenshot(shot, {{nan, 0}, {100, 10}}, 1.0f);
  EXPECT_EQ(image.width, 100u);
  EXPECT_EQ(image.height, 10u);
}

}  // namespace
}  // namespace corvane
