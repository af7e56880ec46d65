// The start-up notice, the sibling-product card and the component-licences
// window, through headless frames of the real program and of the bodies.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_frames.h"
#include "app/dialogs/splash.h"
#include "app/harness.h"
#include "app/shell/language.h"
#include "app/shell/licenses_text.h"
#include "app/state.h"
#include "app/test_env.h"
#include "framework/kit.h"
#include "framework/theme.h"

namespace corvane {
namespace {

using test::Harness;

// Reads the file's bytes whole, in binary mode so line ends stay as written; a file that cannot be
// opened gives an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------- lines

TEST(LicenseLines, SplitAsALineReaderDoes) {
  // Each row pairs a text with the lines it must split into, their line feeds removed.
  struct Row {
    std::string_view text;
    std::vector<std::string_view> lines;
  };
  const Row rows[] = {
      {"a\r\nb\n", {"a", "b"}},        // CR LF ends a line; no empty line after the last LF
      {"a\n\nb", {"a", "", "b"}},      // an empty line in between; the last line without LF
      {"", {}},                        // nothing: no line
      {"\n", {""}},                    // one empty line
      {"a\rb\n", {"a\rb"}},            // a CR not before LF stays in the line
      {"a\r", {"a\r"}},                // nor at the very end
      {"x\r\r\n", {"x\r"}},            // only the CR just before LF goes
      {"\r\n\r\n", {"", ""}},
  };
  // The failing input is printed as a quoted string so that its CR and LF bytes can be seen.
  for (const Row& r : rows) {
    EXPECT_EQ(split_license_lines(r.text), r.lines) << testing::PrintToString(std::string(r.text));
  }
}

// The box is 80 % of the screen each way, its width capped at 900: a 1500 × 950 screen gives
// min(1200, 900) = 900 by 760, and a screen 1124 wide gives 0.8 × 1124 = 899.2.
TEST(LicenseBox, EightyPercentOfTheScreenAtMost900Wide) {
  struct Row {
    ui::Rect screen;
    ui::Vec2 box;
  };
  const Row rows[] = {
      {{{0, 0}, {1500, 950}}, {900, 760}},
      {{{0, 0}, {1000, 950}}, {800, 760}},
      {{{0, 0}, {1125, 500}}, {900, 400}},  // 0.8 × 1125 = 900: where the two meet
      {{{0, 0}, {1124, 500}}, {899.2f, 400}},
  };
  for (const Row& r : rows) {
    const ui::Vec2 box = licenses_box_size(r.screen);
    EXPECT_FLOAT_EQ(box.x, r.box.x) << r.screen.width();
    EXPECT_FLOAT_EQ(box.y, r.box.y) << r.screen.width();
  }
}

// ---------------------------------------------------------------- the document

TEST(LicenseDocument, HoldsWhatTheProgramLinksAndEndsWithALineFeed) {
  // The span covers the text's bytes; the zero after them is checked below.
  const std::span<const std::uint8_t> bytes = embedded::third_party_licenses_text();
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  ASSERT_GT(text.size(), 100000u);
  // The byte just past the span must be a zero so the text can be passed on as one C string; the
  // next check makes sure no zero inside would cut that string short.
  EXPECT_EQ(bytes.data()[bytes.size()], 0);  // readable as one C string
  EXPECT_EQ(text.find('\0'), std::string_view::npos);
  // Ending in a line feed means every line, the last one too, is closed, which lets the line count
  // below equal the count of LFs.
  EXPECT_EQ(text.back(), '\n');
  // The sparse solver (LGPL; its library is named by each system's build),
  // its full licence text, the statically linked toolkit, the fonts, the
  // icons and the C++ library.
  for (const char* part : {"libcholmod", "GNU LESSER GENERAL PUBLIC LICENSE", "Version 2.1",
                           "Compiled into Corvane: Dear ImGui 1.86", "Eigen", "DejaVu", "Geist", "Lucide",
                           "libstdc++"}) {
    EXPECT_NE(text.find(part), std::string_view::npos) << part;
  }
  // Its lines: one per line feed, the last one included.
  const LicenseDocument& doc = third_party_licenses();
  // The document looks into the embedded bytes themselves, not into a copy of them.
  EXPECT_EQ(doc.text.data(), text.data());
  EXPECT_EQ(doc.lines.size(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  // A second call returns the same object, so the split happens once and is kept.
  EXPECT_EQ(&third_party_licenses(), &doc);  // split once
}

// ---------------------------------------------------------------- licences body

// The licences box over the whole screen, as the program shows it.
struct LicensesFixture {
  // Must stay declared before doc: members are built in declaration order, so text exists when
  // make_license_document splits it, and doc's lines hold only while text is neither changed nor
  // moved.
  std::string text;  // the document's lines look into it
  LicenseDocument doc;
  bool open = true;
  // Counts the closes the modal asks for, as from a backdrop click; the body's Close button clears
  // open itself and is not counted.
  int close_requests = 0;
  Harness h;

  // Three frames are run at once so that each test starts from a box already laid out.
  explicit LicensesFixture(std::string_view document) : text(document), doc(make_license_document(text)) {
    h.set_body([this](ui::Context& ctx) {
      if (!open) return;
      const ui::ModalOutcome o = ui::modal(ctx, "corvane_licenses", {.size = licenses_box_size(ctx.screen_rect())},
                                           [&] { show_licenses_body(ctx, open, doc); });
      if (o.close_requested) {
        ++close_requests;
        open = false;
      }
    });
    h.frame(3);
  }

  // The scroll area of the lines: the one child window that scrolls both ways.
  ImGuiWindow* lines_area() {
    // Stays null when no window matches; a second match returns null too, so a test fails rather
    // than scroll the wrong window.
    ImGuiWindow* found = nullptr;
    for (ImGuiWindow* w : GImGui->Windows) {
      if ((w->Flags & ImGuiWindowFlags_ChildWindow) && (w->Flags & ImGuiWindowFlags_HorizontalScrollbar) &&
          w->Active) {
        if (found) return nullptr;
        found = w;
      }
    }
    return found;
  }

  // Row indices of the selectable text items in the order they were recorded; the number after
  // "row#" is read up to the "/" that follows it.
  std::vector<std::size_t> rows_laid_out() const {
    std::vector<std::size_t> rows;
    for (const ui::RecordedItem& item : h.rec.items) {
      if (item.kind != ui::ItemKind::SelectableText) continue;
      const std::size_t at = item.id.find("row#");
      rows.push_back(std::stoul(item.id.substr(at + 4)));
    }
    return rows;
  }
};

std::string numbered_lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(LicensesWindow, OnlyTheRowsInSightAreLaidOutAndTheCountMatchesTheRows) {
  LicensesFixture f(numbered_lines(5000));
  const ui::RecordedItem& box = f.h.item("corvane_licenses");
  EXPECT_FLOAT_EQ(box.rect.width(), 900);
  EXPECT_FLOAT_EQ(box.rect.height(), 760);
  // The 900 × 760 box is centred on the 1500 × 950 screen: (1500 − 900) / 2 = 300 and (950 − 760)
  // / 2 = 95.
  EXPECT_FLOAT_EQ(box.rect.min.x, 300);
  EXPECT_FLOAT_EQ(box.rect.min.y, 95);
  EXPECT_EQ(f.h.rec.find_labels("5000 lignes — fichier third_party_licenses.txt livré avec l'application").size(), 1u);

  std::vector<std::size_t> rows = f.rows_laid_out();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 0u);
  // A box 760 high shows a few dozen rows, never the document.
  EXPECT_LT(rows.size(), 80u);
  EXPECT_GT(rows.size(), 20u);
  // Every row has the same height: the monospace line and the item spacing.
  const ui::RecordedItem* r0 = f.h.rec.find("row#0/line");
  const ui::RecordedItem* r1 = f.h.rec.find("row#1/line");
  ASSERT_TRUE(r0 && r1);
  // The row pitch is one monospace line plus the vertical item spacing.
  const float line = ui::text_size(f.h.ctx, " ", {.style = ui::TextStyle{ui::TextStyle::Kind::Monospace, {}}}).y;
  EXPECT_FLOAT_EQ(r1->rect.min.y - r0->rect.min.y, line + f.h.ctx.style().spacing.item_spacing.y);
  EXPECT_EQ(r0->text, "line 0");

  // Scrolled to the end: the last row is the document's last line.
  ImGuiWindow* area = f.lines_area();
  ASSERT_NE(area, nullptr);
  // The scroll extent is sized for all 5000 rows although only the visible ones are laid out, so
  // the scrollbar spans the whole document.
  EXPECT_FLOAT_EQ(area->ContentSize.y, 5000 * (line + f.h.ctx.style().spacing.item_spacing.y));
  // The scroll position set here applies when the window is next begun, hence the frames before
  // the rows are read.
  ImGui::SetScrollY(area, area->ScrollMax.y);
  f.h.frame(2);
  rows = f.rows_laid_out();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), 4999u);
  EXPECT_LT(rows.size(), 80u);
  EXPECT_TRUE(f.h.has("row#4999/line"));
  EXPECT_EQ(f.h.item("row#4999/line").text, "line 4999");
}

TEST(LicensesWindow, ALongLineWidensTheScrollExtentFromAfar) {
  std::string text = std::string(5000, 'x') + "\n" + numbered_lines(3000);
  LicensesFixture f(text);
  ImGuiWindow* area = f.lines_area();
  ASSERT_NE(area, nullptr);
  ImGui::SetScrollY(area, area->ScrollMax.y);
  f.h.frame(2);
  EXPECT_FALSE(f.h.has("row#0/line"));  // far from sight
  const float x_width = ui::text_size(f.h.ctx, "x", {.style = ui::TextStyle{ui::TextStyle::Kind::Monospace, {}}}).x;
  // One pixel of slack allows for float rounding in the width.
  EXPECT_GE(area->ContentSize.x, 5000 * x_width - 1);
  // The horizontal scroll reaches at least the line's width less the 900-wide box.
  EXPECT_GT(area->ScrollMax.x, 5000 * x_width - 900);
  // Lines are never wrapped: a row is one line high.
  ImGui::SetScrollY(area, 0);
  f.h.frame(2);
  const ui::RecordedItem& first = f.h.item("row#0/line");
  EXPECT_GE(first.rect.width(), 5000 * x_width - 1);
  EXPECT_LT(first.rect.height(), 30);
}

TEST(LicensesWindow, CopiesTheWholeDocumentAndClosesThreeWays) {
  // CR LF, an empty line, a last line without LF and non-ASCII characters must all reach the
  // clipboard unchanged.
  const std::string text = "Licence « A » — 1\r\nligne 2\n\ndernière ligne sans fin";
  {
    LicensesFixture f(text);
    // Emptied first so the check sees this copy and not an earlier one.
    ImGui::SetClipboardText("");
    f.h.click("corvane_licenses/copy");
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), text);
    EXPECT_TRUE(f.open);
    f.h.click("corvane_licenses/close");
    EXPECT_FALSE(f.open);
    // The Close button shuts the box through open alone; the modal itself asked for nothing.
    EXPECT_EQ(f.close_requests, 0);
  }
  {
    LicensesFixture f(text);
    // At (10, 10) the click is left of the box, which starts at x = 300, so it falls on the
    // backdrop and the modal asks to close once.
    f.h.click_at({10, 10});  // the backdrop
    EXPECT_FALSE(f.open);
    EXPECT_EQ(f.close_requests, 1);
  }
  {
    LicensesFixture f(text);
    f.h.key(ImGuiKey_Escape);
    EXPECT_FALSE(f.open);
  }
}

TEST(LicensesWindow, TheProgramsDocumentCountsItsRows) {
  // English is set only while the fixture runs its first frames, where the count label is
  // recorded, and French is back before the checks.
  set_ui_language(1);
  LicenseDocument doc = third_party_licenses();
  LicensesFixture f(doc.text);
  set_ui_language(0);
  // The label carries the line count of the program's own document.
  const std::string count = std::to_string(doc.lines.size()) + " lines — third_party_licenses.txt file shipped with the application";
  EXPECT_EQ(f.h.rec.find_labels(count).size(), 1u);
  ImGui::SetClipboardText("");
  f.h.click("corvane_licenses/copy");
  EXPECT_EQ(std::string_view(ImGui::GetClipboardText()), doc.text);
}

// ---------------------------------------------------------------- the notice in the program

class NoticeTest : public test::AppFrames {
 protected:
  void start() { AppFrames::start(true); }
};

TEST_F(NoticeTest, FirstStartShowsTheNoticeUntickedWithItsTexts) {
  start();
  // The notice opens by itself on the first start.
  ASSERT_TRUE(app.splash_open);
  EXPECT_TRUE(h.has("corvane_splash"));
  const ui::RecordedItem& box = h.item("corvane_splash");
  // Centred: the box's left and right edges sum to the 1500-wide screen, and its top and bottom to
  // the 950 height.
  EXPECT_NEAR(box.rect.min.x + box.rect.max.x, 1500, 1);  // centred
  EXPECT_NEAR(box.rect.min.y + box.rect.max.y, 950, 1);
  EXPECT_GE(box.rect.width(), 560);
  EXPECT_LT(box.rect.width(), 600);
  EXPECT_FALSE(app.splash_dont_show);
  // The spaces around the label are part of its text.
  EXPECT_EQ(h.item("corvane_splash/accept").text, "  J'ai compris — continuer  ");
  EXPECT_EQ(h.item("corvane_splash/dont_show").text, "Ne plus afficher pour cette version");
  EXPECT_EQ(h.item("corvane_splash/licenses").text, "📄 Licences des composants tiers");
  for (const char* text : {"Corvane", "version 0.55.1", "Calcul de structures à barres par éléments finis",
                           "⚠ Logiciel en cours de développement", "(également dans le menu « ? »)",
                           "Tavrin est un autre logiciel du même éditeur."}) {
    EXPECT_EQ(h.rec.find_labels(text).size(), 1u) << text;
  }
  EXPECT_EQ(h.item("corvane_splash/sibling_link").text, "example.org/tavrin");
  // The accept button sits at the right end of its row, the box at the left.
  EXPECT_GT(h.item("corvane_splash/accept").rect.min.x, h.item("corvane_splash/dont_show").rect.max.x);
  // The row spans 560 from the content's left edge, where the licences button starts, to the
  // accept button's right edge.
  EXPECT_NEAR(h.item("corvane_splash/accept").rect.max.x, h.item("corvane_splash/licenses").rect.min.x + 560, 1);
  // The logo keeps its place, 300 × 66, with or without a texture.
  const ui::RecordedItem& logo = h.item("corvane_splash/image");
  // 300 × 66 is half of the 600 × 132 image decoded below.
  EXPECT_FLOAT_EQ(logo.rect.width(), 300);
  EXPECT_FLOAT_EQ(logo.rect.height(), 66);
  // The licences button's hover text says what the program links.
  h.hover("corvane_splash/licenses");
  h.frame();
  EXPECT_TRUE(h.tooltip_shown(
      "Corvane incorpore des composants libres sous licences permissives (MIT, Apache-2.0, BSD, ISC, OFL…). Les "
      "bibliothèques sous licence à réciprocité (LGPL/GPL) sont celles de Debian, liées dynamiquement ; leurs textes "
      "figurent dans ce document."));
}

TEST_F(NoticeTest, EnglishTexts) {
  // Preferences are written before start so the program reads them as it starts.
  write_prefs(R"({"lang": "En"})");
  start();
  EXPECT_EQ(h.item("corvane_splash/accept").text, "  Understood — continue  ");
  EXPECT_EQ(h.item("corvane_splash/licenses").text, "📄 Third-party component licences");
  EXPECT_EQ(h.rec.find_labels("(also in the “?” menu)").size(), 1u);
  EXPECT_EQ(h.rec.find_labels("⚠ Software under development").size(), 1u);
  h.hover("corvane_splash/licenses");
  h.frame();
  EXPECT_TRUE(h.tooltip_shown("Corvane embeds free components under permissive licences (MIT, Apache-2.0, BSD, ISC, "
                              "OFL…). Copyleft (LGPL/GPL) libraries are Debian's, linked dynamically; their texts are "
                              "in this document."));
}

// Only accepting dismisses the notice: neither the backdrop nor Escape closes it, and nothing is
// saved.
TEST_F(NoticeTest, BackdropAndEscapeLeaveTheNoticeOpen) {
  start();
  h.click_at({10, 10});
  h.key(ImGuiKey_Escape);
  h.frame();
  EXPECT_TRUE(app.splash_open);
  EXPECT_TRUE(h.has("corvane_splash"));
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));
}

TEST_F(NoticeTest, AcceptWithTheBoxTickedStoresTheVersionOnceAndReacceptingWritesNothing) {
  start();
  h.click("corvane_splash/dont_show");
  EXPECT_TRUE(app.splash_dont_show);
  h.click("corvane_splash/accept");
  EXPECT_FALSE(app.splash_open);
  // The accepted version is kept both in memory and in the preferences file.
  EXPECT_EQ(app.prefs.splash_accepted, "0.55.1");
  ASSERT_TRUE(std::filesystem::exists(prefs_file()));
  EXPECT_EQ(load_preferences().splash_accepted, "0.55.1");
  h.frame();
  EXPECT_FALSE(h.has("corvane_splash"));

  // Shown again (the "?" menu), the box still ticked: accepting writes nothing.
  std::filesystem::remove(prefs_file());
  app.splash_open = true;
  h.frame(3);
  EXPECT_TRUE(app.splash_dont_show);
  h.click("corvane_splash/accept");
  EXPECT_FALSE(app.splash_open);
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));
}

TEST_F(NoticeTest, AcceptingUntickedClearsAnOlderVersion) {
  // An older accepted version does not hide the notice; accepting with the box unticked clears
  // that version.
  write_prefs(R"({"splash_accepted": "0.54.0", "lang": "Fr"})");
  start();
  ASSERT_TRUE(app.splash_open);
  EXPECT_FALSE(app.splash_dont_show);
  h.click("corvane_splash/accept");
  EXPECT_FALSE(app.splash_open);
  EXPECT_EQ(app.prefs.splash_accepted, std::nullopt);
  const std::string saved = read_file(prefs_file());
  // The cleared version is saved as a JSON null; the whole file is printed on failure.
  EXPECT_NE(saved.find("\"splash_accepted\": null"), std::string::npos) << saved;
}

TEST_F(NoticeTest, LicencesOpenAboveTheNoticeAndEscapeClosesOnlyThem) {
  start();
  h.click("corvane_splash/licenses");
  EXPECT_TRUE(app.licenses_open);
  h.frame(2);
  EXPECT_TRUE(h.has("corvane_licenses"));
  EXPECT_TRUE(h.has("corvane_splash"));
  // The licences box lies above: the notice's accept button cannot be reached.
  const ui::RecordedItem accept = h.item("corvane_splash/accept");
  // Aimed at the centre of the notice's accept button, the click is taken by the licences, so the
  // notice stays open.
  h.click_at({(accept.rect.min.x + accept.rect.max.x) / 2, (accept.rect.min.y + accept.rect.max.y) / 2});
  EXPECT_TRUE(app.splash_open);
  // Escape closes the top box only.
  h.key(ImGuiKey_Escape);
  EXPECT_FALSE(app.licenses_open);
  EXPECT_TRUE(app.splash_open);
  h.frame();
  EXPECT_FALSE(h.has("corvane_licenses"));
  EXPECT_TRUE(h.has("corvane_splash"));
  // A click on the backdrop of the licences too returns to the notice.
  h.click("corvane_splash/licenses");
  h.frame(2);
  h.click_at({10, 10});
  EXPECT_FALSE(app.licenses_open);
  EXPECT_TRUE(app.splash_open);
  // With the notice alone again, Escape leaves it open.
  h.key(ImGuiKey_Escape);
  EXPECT_TRUE(app.splash_open);
}

TEST_F(NoticeTest, LicencesAloneWithoutTheNotice) {
  // With this version already accepted the notice does not open, and the licences can open on
  // their own.
  write_prefs(R"({"splash_accepted": "0.55.1"})");
  start();
  EXPECT_FALSE(h.has("corvane_splash"));
  app.licenses_open = true;
  h.frame(2);
  EXPECT_TRUE(h.has("corvane_licenses"));
  h.key(ImGuiKey_Escape);
  EXPECT_FALSE(app.licenses_open);
}

TEST_F(NoticeTest, DisclaimerColoursFollowTheVisualsWhileTheCardStaysLight) {
  struct Row {
    const char* theme;
    ui::Color32 title, text;
  };
  // Paper and Draft share one pair of colours, Night and Oscilloscope the other.
  const Row rows[] = {
      {"Paper", {150, 95, 10, 255}, {60, 45, 20, 255}},
      {"Night", {230, 160, 40, 255}, {235, 225, 205, 255}},
      {"Oscilloscope", {230, 160, 40, 255}, {235, 225, 205, 255}},
      {"Draft", {150, 95, 10, 255}, {60, 45, 20, 255}},
  };
  for (const Row& r : rows) {
    // Each pass writes the theme before starting the program again.
    write_prefs(std::string(R"({"appearance": {"theme": ")") + r.theme + "\"}}");
    start();
    const auto title = h.rec.find_labels("⚠ Logiciel en cours de développement");
    ASSERT_EQ(title.size(), 1u) << r.theme;
    EXPECT_EQ(title[0]->color, r.title) << r.theme;
    bool text_found = false;
    for (const ui::RecordedText& t : h.rec.labels) {
      // The body text is long, so it is found by its opening words.
      if (t.text.starts_with("Corvane est un logiciel en développement")) {
        text_found = true;
        EXPECT_EQ(t.color, r.text) << r.theme;
      }
    }
    EXPECT_TRUE(text_found) << r.theme;
  }
}

// ---------------------------------------------------------------- the card's logo

TEST(SiblingLogo, DecodedOrOneTransparentPixel) {
  namespace fs = std::filesystem;
  // The real logo file from the source tree.
  const std::string png = read_file(fs::path(CORVANE_SOURCE_DIR) / "src/app/resources/tavrin-logo.png");
  const ui::RgbaImage logo =
      sibling_logo_image({reinterpret_cast<const std::uint8_t*>(png.data()), png.size()});
  EXPECT_EQ(logo.width, 600u);
  EXPECT_EQ(logo.height, 132u);
  // 600 × 132 pixels at 4 bytes each make 316,800 bytes.
  EXPECT_EQ(logo.rgba.size(), 600u * 132u * 4u);
  // Bytes no decoder accepts give a single transparent pixel, so the card still has an image to
  // show.
  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  const ui::RgbaImage none = sibling_logo_image(junk);
  EXPECT_EQ(none.width, 1u);
  EXPECT_EQ(none.height, 1u);
  EXPECT_EQ(none.rgba, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace corvane
