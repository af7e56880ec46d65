// The error window through headless frames of the whole program.

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include "app/state.h"
#include "app/windows.h"
#include "app_frames.h"
#include "harness.h"
#include "job_fixture.h"
#include "test_env.h"

namespace corvane {
namespace {

using test::Harness;

class ErrorWindow : public test::ProgramFrames {
 protected:
  const ui::RecordedItem* window() const { return h.rec.find("error"); }
};

TEST_F(ErrorWindow, TextDrawnVerbatimAndOkClearsIt) {
  const std::string text = "100 % ##x\nFichier invalide : %s %n {}";
  app.error_text = text;
  h.frame(3);  // the window fits its content on its second frame
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(window()->text, "Erreur");
  EXPECT_EQ(window()->kind, ui::ItemKind::Window);
  const auto labels = h.rec.find_labels(text);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_GT(labels[0]->rect.height(), 1.5f * labels[0]->size);  // two lines
  EXPECT_EQ(h.item("error/ok").text, "OK");

  // Centred on the central area: 312 to 1180 across (pane 312, inspector
  // 320), 60 to 924 down (menu bar and band 30 each, status bar 26).
  EXPECT_EQ(app.viewport_rect, (ViewportRect{312, 60, 1180, 924}));
  const ui::Rect r = window()->rect;
  EXPECT_NEAR((r.min.x + r.max.x) / 2, 746, 1.0);
  EXPECT_NEAR((r.min.y + r.max.y) / 2, 492, 1.0);

  // Neither closable, collapsible, resizable nor movable.
  ImGuiWindow* w = ImGui::FindWindowByName("Erreur###error");
  ASSERT_NE(w, nullptr);
  const ImGuiWindowFlags fixed =
      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse;
  EXPECT_EQ(w->Flags & fixed, fixed);
  EXPECT_FALSE(w->HasCloseButton);

  h.click("error/ok");
  EXPECT_FALSE(app.error_text);
  h.frame();
  EXPECT_EQ(window(), nullptr);
}

TEST_F(ErrorWindow, LongLinesWrapAt560Points) {
  app.error_text = std::string(300, 'a') + " " + std::string(20, 'b') + " " + std::string(300, 'c');
  h.frame(3);
  const auto labels = h.rec.find_labels(*app.error_text);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_LE(labels[0]->rect.width(), 561);  // the widest line, rounded up to a whole point
  EXPECT_LE(window()->rect.width(), 560 + 40);
}

TEST_F(ErrorWindow, ALaterErrorReplacesTheTextAndOneOkClearsIt) {
  app.error_text = "première";
  h.frame(2);
  const ui::Rect first = window()->rect;
  app.error_text = "seconde";
  h.frame(2);
  EXPECT_TRUE(h.rec.find_labels("première").empty());
  EXPECT_EQ(h.rec.find_labels("seconde").size(), 1u);
  EXPECT_NEAR((window()->rect.min.x + window()->rect.max.x) / 2, (first.min.x + first.max.x) / 2, 1.0);
  h.click("error/ok");
  EXPECT_FALSE(app.error_text);
}

TEST_F(ErrorWindow, EmptyTextStillShowsTheWindowAndTheTitleFollowsTheLanguage) {
  app.error_text = "";
  h.frame(2);
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(h.has("error/ok"));
  const ImGuiID french = window()->imgui_id;
  {
    test::ScopedLanguage english(1);
    h.frame();
    EXPECT_EQ(window()->text, "Error");
    EXPECT_EQ(window()->imgui_id, french);  // the same window
    EXPECT_EQ(h.item("error/ok").text, "OK");
  }
}

// Where the window lies in ImGui's display order (higher: above).
int display_order(const char* name) {
  const ImGuiWindow* w = ImGui::FindWindowByName(name);
  const ImVector<ImGuiWindow*>& all = GImGui->Windows;
  for (int i = 0; w && i < all.Size; ++i) {
    if (all[i] == w) return i;
  }
  return -1;
}

// The error window lies above a window that opens in the same frame, one
// that opens later, and one the user clicks; its OK answers the click.
TEST_F(ErrorWindow, StaysAboveWindowsThatOpenOrAreClickedAfterIt) {
  const char* const error = "Erreur###error";
  const char* const about = "À propos de Corvane###about";
  // Opened together: the error window is drawn first.
  app.error_text = "Mémoire insuffisante : la commande n'a pas abouti.";
  app.about_open = true;
  h.frame(3);
  ASSERT_GE(display_order(about), 0);
  EXPECT_GT(display_order(error), display_order(about));
  app.about_open = false;
  h.frame(2);

  // Opened later.
  app.about_open = true;
  h.frame(3);
  EXPECT_GT(display_order(error), display_order(about));

  // A press on the About window's title bar, away from the error window,
  // gives it the focus, which for ImGui brings it forward; the error window
  // stays above it, in the frame of the press already.
  const ui::Rect a = h.item("about").rect, e = window()->rect;
  ASSERT_TRUE(a.min.y + 12 < e.min.y);
  h.queue_event(ui::input::PointerMoved{{(a.min.x + a.max.x) / 2, a.min.y + 12}});
  h.queue_event(ui::input::ButtonChanged{0, true});
  h.frame();
  ASSERT_TRUE(ImGui::GetIO().MouseDown[0]);
  ASSERT_EQ(GImGui->NavWindow, ImGui::FindWindowByName(about));
  EXPECT_GT(display_order(error), display_order(about)) << "in the frame of the press";
  h.queue_event(ui::input::ButtonChanged{0, false});
  h.frame(2);
  EXPECT_GT(display_order(error), display_order(about));
  EXPECT_TRUE(app.about_open);
  h.click("error/ok");
  EXPECT_FALSE(app.error_text);
  EXPECT_TRUE(app.about_open);
}

TEST(ErrorWindowAnchor, DisplayCentreUntilTheCentralAreaIsKnown) {
  CorvaneApp app;
  EXPECT_EQ(central_area_centre(app, {1500, 950}), (ui::Vec2{750, 475}));
  app.viewport_rect = {312, 60, 1180, 924};
  EXPECT_EQ(central_area_centre(app, {1500, 950}), (ui::Vec2{746, 492}));
}

}  // namespace
}  // namespace corvane
