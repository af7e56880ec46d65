// The About window in the program's frames.

#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_frames.h"
#include "app/dialogs/about.h"
#include "app/dialogs/splash.h"

namespace corvane {
namespace {

class AboutWindow : public test::AppFrames {
 protected:
  // Called first by every test: start() builds the app and harness, the flag then asks for the
  // window, and three frames let it lay itself out before its rect is read. An ASSERT failing here
  // returns from open() only, not from the test.
  void open() {
    start();
    app.about_open = true;
    h.frame(3);
    ASSERT_TRUE(h.has("about"));
  }
};

// The window opens in French (language 0). The expected centre (750, 475) is half of a 1500 × 950
// window.
TEST_F(AboutWindow, CentredAndFiveHundredFortyWideInBothLanguages) {
  open();
  ui::Rect w = h.item("about").rect;
  EXPECT_FLOAT_EQ(w.width(), 540);
  EXPECT_NEAR((w.min.x + w.max.x) / 2, 750, 0.5f);
  EXPECT_NEAR((w.min.y + w.max.y) / 2, 475, 0.5f);
  EXPECT_EQ(h.item("about").text, "À propos de Corvane");
  // After the switch to English, three more frames let the title and layout follow. The width
  // stays 540, so it does not follow the title's length.
  set_ui_language(1);
  h.frame(3);
  w = h.item("about").rect;
  EXPECT_EQ(h.item("about").text, "About Corvane");
  EXPECT_FLOAT_EQ(w.width(), 540);
  EXPECT_NEAR((w.min.x + w.max.x) / 2, 750, 0.5f);
  EXPECT_EQ(h.rec.find_labels("⚠  Experimental software, under development").size(), 1u);
  EXPECT_EQ(h.rec.find_labels("Shipped with the application").size(), 1u);
}

// The preferences are written before open() calls start(), so each pass begins under that theme.
// The warning is looked up by its French text because the language stays 0.
TEST_F(AboutWindow, WarningKeepsItsColourUnderEveryTheme) {
  for (const char* theme : {"Paper", "Night", "Oscilloscope"}) {
    write_prefs(std::string(R"({"appearance": {"theme": ")") + theme + "\"}}");
    open();
    const auto warning = h.rec.find_labels("⚠  Logiciel expérimental, en cours de développement");
    ASSERT_EQ(warning.size(), 1u) << theme;
    // The same fixed RGBA is expected under all three themes.
    EXPECT_EQ(warning[0]->color, (ui::Color32{201, 138, 0, 255})) << theme;
  }
}

// Each label must appear exactly once. With online_services() empty, the online heading is not
// drawn at all.
TEST_F(AboutWindow, ShippedComponentsWithoutTheEmptyOnlineList) {
  open();
  for (const char* text : {"Corvane", "v0.55.1", "Licences", "Livré avec l'application", "Corvane 0.55.1",
                           "Dear ImGui 1.86 (interface utilisateur)", "MIT",
                           "Le texte intégral de chaque licence accompagne le composant concerné, dans le dossier "
                           "d'installation.",
                           "Tavrin est un autre logiciel du même éditeur."}) {
    EXPECT_EQ(h.rec.find_labels(text).size(), 1u) << text;
  }
  EXPECT_EQ(shipped_components().size(), 3u);
  EXPECT_TRUE(online_services().empty());
  EXPECT_TRUE(h.rec.find_labels("Services et données consultés en ligne").empty());
  // Each licence sits at the right end of its row, level with its component.
  const auto component = h.rec.find_labels("Dear ImGui 1.86 (interface utilisateur)");
  const auto licence = h.rec.find_labels("MIT");
  ASSERT_EQ(component.size(), 1u);
  ASSERT_EQ(licence.size(), 1u);
  // The licence must start right of the component's end, and their vertical centres must lie
  // within 1 px.
  EXPECT_GT(licence[0]->rect.min.x, component[0]->rect.max.x);
  EXPECT_NEAR((licence[0]->rect.min.y + licence[0]->rect.max.y) / 2,
              (component[0]->rect.min.y + component[0]->rect.max.y) / 2, 1);
  // The other libraries' row names the copyleft ones and their licences.
  const std::vector<ComponentRow> rows = shipped_components();
  // Index 2 is the last of the three shipped rows.
  EXPECT_NE(rows[2].component.find("SuiteSparse"), std::string_view::npos);
  EXPECT_NE(rows[2].licence.find("LGPL-2.1+"), std::string_view::npos);
  EXPECT_NE(rows[2].licence.find("GPL-2+"), std::string_view::npos);
  // The card, as on the start-up notice.
  EXPECT_EQ(h.item("about/sibling_link").text, "example.org/tavrin");
  EXPECT_FLOAT_EQ(h.item("about/image").rect.width(), 300);
}

TEST_F(AboutWindow, TheListIsAtMostOneHundredFiftyHighAndTheWindowDoesNotScroll) {
  open();
  // The height limit is checked in both languages because the labels differ between them.
  for (std::uint8_t language : {0, 1}) {
    set_ui_language(language);
    h.frame(3);
    const ui::RecordedItem& area = h.item("about/components");
    EXPECT_LE(area.rect.height(), 150);
    EXPECT_GT(area.rect.height(), 60);  // the three rows and the note
    ImGuiWindow* window = nullptr;
    // The visible title changes with the language, but ImGui builds the window's ID from the part
    // after "###". Matching that suffix on an active window finds it in either language.
    for (ImGuiWindow* w : GImGui->Windows) {
      if (w->Active && std::string_view(w->Name).ends_with("###about")) window = w;
    }
    ASSERT_NE(window, nullptr);
    // A ScrollMax.y of 0 means the content fits with nothing to scroll vertically.
    EXPECT_EQ(window->ScrollMax.y, 0);
  }
}

TEST_F(AboutWindow, CloseButtonClearsTheFlag) {
  open();
  const ui::Rect w = h.item("about").rect;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Aims at the title-bar close button: half a font size in from the right padding, and halfway
  // down a bar whose height is the font size plus twice the vertical frame padding.
  h.click_at({w.max.x - style.FramePadding.x - ImGui::GetFontSize() / 2,
              w.min.y + (ImGui::GetFontSize() + style.FramePadding.y * 2) / 2});
  // The flag clears in the frame of the click; the window disappears only after one more frame.
  EXPECT_FALSE(app.about_open);
  h.frame();
  EXPECT_FALSE(h.has("about"));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Once laid out, the windows of this part ask for no frame of their own: the
// program sleeps until the next input.
class IdleWindows : public test::AppFrames {};

TEST_F(IdleWindows, EachWindowAloneAsksForNoFrame) {
  // Pass 0 starts with the start-up notice alone, and passes 1 to 3 open one window each. After
  // six frames to settle, one more frame must leave no repaint deadline. The causes are printed on
  // failure.
  for (int which = 0; which < 4; ++which) {
    start(which == 0);
    app.licenses_open = which == 1;
    app.about_open = which == 2;
    app.preferences_open = which == 3;
    h.frame(6);
    h.frame();
    EXPECT_FALSE(h.ctx.repaint_deadline()) << which << testing::PrintToString(h.ctx.repaint_causes());
  }
}

TEST_F(IdleWindows, AllTogetherAskForNoFrame) {
  // Every window is open at once here, the start-up notice included.
  start(true);  // with the start-up notice
  app.licenses_open = true;
  app.about_open = true;
  app.preferences_open = true;
  h.frame(6);
  h.frame();
  EXPECT_FALSE(h.ctx.repaint_deadline()) << testing::PrintToString(h.ctx.repaint_causes());
}

}  // namespace
}  // namespace corvane
