/*
 * Tests the panel helpers and parts of Context: layout, frame descriptions, stored side panel
 * widths, shortcut consumption, repaint deadlines and the byte store. take_panel_rect cuts a
 * rectangle off the remaining area and shrinks it, so in ShareOutTheWindowInOrder the calls must
 * run in order: bars take rows from the top or bottom, the pane and inspector take columns whose
 * widths come from side_panel_width, and the central rect takes the rest. Shortcut and repaint
 * tests feed begin_frame directly with events and expect it to clear a pending deadline.
 */
#include <gtest/gtest.h>

#include "framework/panels.h"

namespace corvane::ui {
namespace {

// The six frames share out a 1500 × 950 window in their fixed order.
TEST(PanelFrames, ShareOutTheWindowInOrder) {
  // Each take_panel_rect below shrinks a, so the order of calls decides every rectangle.
  Rect a{{0, 0}, {1500, 950}};
  Context ctx;
  const PanelFrame menu = menu_bar_frame(24);
  const PanelFrame band = band_frame("toolbar");
  const PanelFrame status = status_bar_frame();
  const PanelFrame pane = pane_frame(312);
  const PanelFrame inspector = inspector_frame(320);
  const Rect r_menu = take_panel_rect(a, menu.side, menu.size);
  const Rect r_band = take_panel_rect(a, band.side, band.size);
  const Rect r_status = take_panel_rect(a, status.side, status.size);
  // No width is stored in ctx yet, so each side panel gets its default size.
  const Rect r_pane = take_panel_rect(a, pane.side, side_panel_width(ctx, pane, a.width()));
  const Rect r_insp = take_panel_rect(a, inspector.side, side_panel_width(ctx, inspector, a.width()));
  const Rect r_central = take_panel_rect(a, PanelSide::Central, 0);
  EXPECT_EQ(r_menu, (Rect{{0, 0}, {1500, 30}}));  // 3 + one widget row of 24 + 3
  EXPECT_EQ(r_band, (Rect{{0, 30}, {1500, 60}}));
  // The status bar takes 26 from the bottom: 950 − 26 = 924.
  EXPECT_EQ(r_status, (Rect{{0, 924}, {1500, 950}}));
  EXPECT_EQ(r_pane, (Rect{{0, 60}, {312, 924}}));
  // The inspector takes 320 from the right: 1500 − 320 = 1180.
  EXPECT_EQ(r_insp, (Rect{{1180, 60}, {1500, 924}}));
  EXPECT_EQ(r_central, (Rect{{312, 60}, {1180, 924}}));
  // The central rect takes everything left, so nothing remains.
  EXPECT_EQ(a.width(), 0);
}

TEST(PanelFrames, IdentifiersMarginsAndFills) {
  struct Row {
    PanelFrame f;
    const char* id;
    Margin margin;
    int fill;
  };
  const Row rows[] = {
      {menu_bar_frame(24), "orrin_menu_bar", {8, 8, 3, 3}, 9},
      {band_frame("toolbar"), "orrin_band##toolbar", {6, 6, 0, 0}, 9},
      {status_bar_frame(), "orrin_status_bar", {6, 6, 2, 2}, 9},
      {pane_frame(312), "orrin_pane", {12, 12, 10, 10}, 8},
      {inspector_frame(320), "orrin_inspector", {12, 12, 10, 10}, 8},
      {central_frame(), "orrin_central", {0, 0, 0, 0}, 8},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.f.id, r.id);
    EXPECT_EQ(r.f.margin, r.margin) << r.id;
    EXPECT_EQ(r.f.fill_role, r.fill) << r.id;
  }
  EXPECT_EQ(band_frame("toolbar").size, 30);
  EXPECT_EQ(status_bar_frame().size, 26);
  // The band id includes its name, so two bands do not share one.
  EXPECT_NE(band_frame("a").id, band_frame("b").id);
  // A larger base font makes the menu bar taller, never lower than 20.
  EXPECT_EQ(menu_bar_frame(32).size, 38);
  // A base of 0 gives the same 30 as the base 24 used above.
  EXPECT_EQ(menu_bar_frame(0).size, 30);
}

TEST(PanelFrames, SidePanelWidthStaysInItsRange) {
  Context ctx;
  const PanelFrame pane = pane_frame(312);
  EXPECT_EQ(pane.min_size, 96);
  EXPECT_EQ(pane_frame(50).min_size, 50);  // a default below 96 is the lower bound itself
  EXPECT_EQ(side_panel_width(ctx, pane, 1500), 312);
  // The stored width is read under "orrin_panel_width:" plus the frame id; 40 is raised to the
  // minimum 96 and 2000 lowered to the available 1500.
  ctx.memory_insert<float>("orrin_panel_width:orrin_pane", 40);
  EXPECT_EQ(side_panel_width(ctx, pane, 1500), 96);
  ctx.memory_insert<float>("orrin_panel_width:orrin_pane", 2000);
  EXPECT_EQ(side_panel_width(ctx, pane, 1500), 1500);
  // With 200 available the inspector's default 320 is cut to 200.
  EXPECT_EQ(side_panel_width(ctx, inspector_frame(320), 200), 200);
}

TEST(Shortcuts, ConsumingRemovesOnlyTheMatchingPresses) {
  Context ctx;
  const Modifiers ctrl{true, false, false};
  std::vector<InputEvent> events{KeyEvent{Key::Z, ctrl, true, -1}, KeyEvent{Key::Z, {true, true, false}, true, -1},
                                 KeyEvent{Key::Z, {}, true, -1}, KeyEvent{Key::Y, ctrl, true, -1},
                                 KeyEvent{Key::Z, ctrl, true, -1}};
  // Five presses: Ctrl+Z, Ctrl+Shift+Z, plain Z, Ctrl+Y and Ctrl+Z again.
  ctx.begin_frame(0, {}, 1, events);
  EXPECT_TRUE(ctx.consume_shortcut(ctrl, Key::Z));
  // One call removed both exact Ctrl+Z presses, so none is left to match.
  EXPECT_FALSE(ctx.consume_shortcut(ctrl, Key::Z));
  // 5 − 2 = 3: Ctrl+Shift+Z and plain Z need exact modifiers and stay.
  EXPECT_EQ(ctx.events().size(), 3u);
  EXPECT_TRUE(ctx.consume_shortcut(ctrl, Key::Y));
  EXPECT_FALSE(ctx.consume_shortcut(ctrl, Key::S));
}

TEST(Repaint, EarliestRequestWinsAndFrameFulfilsIt) {
  Context ctx;
  int woken = 0;
  ctx.set_waker([&] { ++woken; });
  EXPECT_FALSE(ctx.repaint_deadline());
  // Delays far apart, so that no pause of a busy machine between two calls
  // can turn their order round.
  ctx.request_repaint_after(std::chrono::seconds(600));
  const auto later = *ctx.repaint_deadline();
  ctx.request_repaint_after(std::chrono::milliseconds(50));
  const auto earlier = *ctx.repaint_deadline();
  EXPECT_LT(earlier, later);
  ctx.request_repaint_after(std::chrono::seconds(1200));
  // A later request never moves the deadline back.
  EXPECT_EQ(*ctx.repaint_deadline(), earlier);
  // The waker runs on each request, even the one that leaves the deadline unchanged.
  EXPECT_EQ(woken, 3);
  ctx.request_repaint();
  ctx.begin_frame(0, {}, 1, {});
  EXPECT_FALSE(ctx.repaint_deadline());
}

TEST(ByteStore, KeepsTheFirstBytes) {
  Context ctx;
  ctx.include_bytes("bytes://a", {1, 2});
  // A second include under the same URI is ignored.
  ctx.include_bytes("bytes://a", {3});
  ASSERT_NE(ctx.bytes("bytes://a"), nullptr);
  EXPECT_EQ(*ctx.bytes("bytes://a"), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(ctx.bytes("bytes://b"), nullptr);
}

}  // namespace
}  // namespace corvane::ui
