// The colour-scale editor's body, hosted here as the colour legend hosts it:
// the edited bounds come from the pinned scale (or the automatic range) in
// display units, and after the window a reset clears the pin and closes,
// else bounds with max > min are pinned, in model units.

#include <charconv>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/dialogs/scale_editor.h"
#include "app/harness.h"
#include "app/shell/language.h"
#include "framework/kit.h"

namespace corvane {
namespace {

using test::Harness;

// A small host of the editor: the legend's side of the work.
struct ScaleHost {
  ViewState view;
  ColorMode mode = ColorMode::Displacement;
  double lo = 0, hi = 12.5;  // automatic range, model units

  void frame(ui::Context& ctx) {
    if (!view.scale_editor_open) return;
    const bool displacement = mode == ColorMode::Displacement;
    const double k = scale_display_factor(displacement);
    const auto pinned = pinned_scale_for(view, mode);
    double min = (pinned ? pinned->first : lo) * k;
    double max = (pinned ? pinned->second : hi) * k;
    bool reset = false;
    bool window_open = true;
    ui::window(ctx, {.title = "Échelle des couleurs", .id = "scale", .open = &window_open},
               [&] { show_scale_editor(ctx, displacement, lo, hi, max, min, scale_unit_text(mode), reset,
                                       view.scale_editor_open); });
    if (reset) {
      unpin_scale(view, mode);
      view.scale_editor_open = false;
      return;
    }
    if (max > min) pin_scale(view, mode, {min / k, max / k});
    if (!window_open) view.scale_editor_open = false;
  }
};

// The number at the start of a field's text.
double shown_number(const std::string& text) {
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

class ScaleEditor : public testing::Test {
 protected:
  void SetUp() override {
    host.view.scale_editor_open = true;
    h.set_body([this](ui::Context& ctx) { host.frame(ctx); });
  }
  void TearDown() override {
    set_length_display_unit(0);
    set_ui_language(0);
  }
  // The bounds pinned for the host's mode; setting them pins that mode.
  std::optional<std::pair<double, double>> pinned() const { return pinned_scale_for(host.view, host.mode); }
  void pin(double min, double max) { pin_scale(host.view, host.mode, {min, max}); }
  ScaleHost host;
  Harness h;
};

TEST_F(ScaleEditor, DisplacementInMetres) {
  set_length_display_unit(1);
  pin(0.0, 12.5);
  h.frame(2);
  const std::string max_text = h.item("scale/scale_edit/max").text;
  const std::string min_text = h.item("scale/scale_edit/min").text;
  EXPECT_DOUBLE_EQ(shown_number(max_text), 0.0125);
  EXPECT_DOUBLE_EQ(shown_number(min_text), 0.0);
  EXPECT_TRUE(max_text.ends_with(" m")) << max_text;
  EXPECT_EQ(h.rec.find_labels("Automatique : 0.0000 … 0.0125").size(), 1u);
  h.type("scale/scale_edit/max", "0.02");
  h.frame();
  ASSERT_TRUE(pinned());
  EXPECT_DOUBLE_EQ(pinned()->first, 0.0);
  EXPECT_DOUBLE_EQ(pinned()->second, 20.0);  // mm
}

TEST_F(ScaleEditor, OpeningOnTheAutomaticScalePinsItAtOnce) {
  host.lo = 2;
  host.hi = 40;
  h.frame();
  ASSERT_TRUE(pinned());
  EXPECT_EQ(*pinned(), (std::pair{2.0, 40.0}));
  EXPECT_EQ(h.rec.find_labels("Automatique : 2.0000 … 40.0000").size(), 1u);
  EXPECT_TRUE(h.item("scale/scale_edit/max").text.ends_with(" mm"));
}

TEST_F(ScaleEditor, BackToAutomaticClearsAndCloses) {
  pin(1.0, 5.0);
  h.frame(2);
  h.hover("scale/automatic");
  h.frame();
  EXPECT_TRUE(h.tooltip_shown("L'échelle suit de nouveau les extrêmes du cas affiché"));
  h.click("scale/automatic");
  EXPECT_FALSE(pinned());
  EXPECT_FALSE(host.view.scale_editor_open);
  h.frame();
  EXPECT_FALSE(h.has("scale"));
}

TEST_F(ScaleEditor, CloseKeepsThePinnedBounds) {
  pin(1.0, 5.0);
  h.frame(2);
  h.click("scale/close");
  EXPECT_FALSE(host.view.scale_editor_open);
  EXPECT_EQ(pinned(), (std::pair{1.0, 5.0}));
}

TEST_F(ScaleEditor, TheMinimumDraggedOntoTheMaximumIsNotStored) {
  host.mode = ColorMode::VonMises;
  host.lo = 0;
  host.hi = 100;  // 1 MPa per point
  pin(10.0, 50.0);
  h.frame(2);
  h.drag("scale/scale_edit/min", {{10, 0}, {30, 0}, {60, 0}, {90, 0}});
  ASSERT_TRUE(pinned());
  EXPECT_LT(pinned()->first, pinned()->second);
  EXPECT_EQ(pinned()->second, 50.0);
  EXPECT_GT(pinned()->first, 10.0);  // the drag moved it up as far as it could go
  h.frame();
  EXPECT_LT(shown_number(h.item("scale/scale_edit/min").text), 50.0);
  // Typed above the maximum: refused likewise.
  const auto kept = pinned();
  h.type("scale/scale_edit/min", "80");
  h.frame();
  EXPECT_EQ(pinned(), kept);
  EXPECT_EQ(shown_number(h.item("scale/scale_edit/min").text), kept->first);
}

TEST_F(ScaleEditor, DragSpeedIsOnePercentOfTheAutomaticRange) {
  struct Row {
    double lo, hi, speed;
  };
  const Row rows[] = {
      {0, 100, 1},
      {-2, 2, 0.04},
      {0, 0.0125, 0.000125},
      {5, 5, 1e-11},  // equal bounds: 1 % of 1e-9
      {7, 3, 0.04},
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(scale_drag_speed(r.lo, r.hi), r.speed) << r.lo << " " << r.hi;

  // Dragged 10 points with equal automatic bounds: 1e-10 of a change.
  host.mode = ColorMode::StrainEnergy;
  host.lo = host.hi = 5;
  pin(5.0, 6.0);
  h.frame(2);
  h.drag("scale/scale_edit/max", {{4, 0}, {10, 0}});
  ASSERT_TRUE(pinned());
  EXPECT_NEAR(pinned()->second - 6.0, 1e-10, 2e-11);
}

TEST_F(ScaleEditor, SafetyFactorFieldsEndWithOneSpace) {
  host.mode = ColorMode::SafetyFactor;
  host.lo = 1.5;
  host.hi = 12;
  h.frame(2);
  const std::string text = h.item("scale/scale_edit/max").text;
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.back(), ' ');
  EXPECT_NE(text[text.size() - 2], ' ');
  EXPECT_DOUBLE_EQ(shown_number(text), 12.0);
  EXPECT_EQ(h.item("scale/scale_edit/min").text.back(), ' ');
}

TEST_F(ScaleEditor, UnitsOfTheQuantities) {
  EXPECT_EQ(scale_unit_text(ColorMode::VonMises), "MPa");
  EXPECT_EQ(scale_unit_text(ColorMode::SafetyFactor), "");
  EXPECT_EQ(scale_unit_text(ColorMode::StrainEnergy), "N·mm");
  EXPECT_EQ(scale_unit_text(ColorMode::Displacement), "mm");
  set_length_display_unit(1);
  EXPECT_EQ(scale_unit_text(ColorMode::Displacement), "m");
  // Only lengths follow the display unit.
  EXPECT_EQ(scale_display_factor(true), 0.001);
  EXPECT_EQ(scale_display_factor(false), 1.0);
  host.mode = ColorMode::StrainEnergy;
  host.lo = 0;
  host.hi = 2.5e6;
  h.frame(2);
  EXPECT_TRUE(h.item("scale/scale_edit/max").text.ends_with(" N·mm"));
  EXPECT_DOUBLE_EQ(shown_number(h.item("scale/scale_edit/max").text), 2.5e6);
}

TEST_F(ScaleEditor, English) {
  set_ui_language(1);
  h.frame(2);
  EXPECT_EQ(h.rec.find_labels("Automatic: 0.0000 … 12.5000").size(), 1u);
  EXPECT_EQ(h.item("scale/automatic").text, "Back to automatic");
  EXPECT_EQ(h.item("scale/close").text, "Close");
  EXPECT_EQ(h.rec.find_labels("Maximum").size(), 1u);
}

}  // namespace
}  // namespace corvane
