// A change in the Preferences window with memory refused at one allocation
// after another of its frame: the change is applied and saved whole — the
// record, the file, the interface language and unit, the project's copy of
// the defaults — or not at all, and what the error window says is true, in
// the language the interface then shows. With memory short to the end of the
// frame something is still said.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_frames.h"
#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/jobs/model_stamp.h"
#include "app/shell/language.h"
#include "app/shell/preferences.h"
#include "core/sections.h"

namespace corvane {
namespace {

std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a preference change touches.
struct Seen {
  std::string file;
  Preferences prefs;
  std::uint8_t language = 0, unit = 0;
  Model model;  // without its revision
  bool unsaved = false;
  std::size_t undo = 0;
  bool operator==(const Seen&) const = default;
};

std::string difference(const Seen& a, const Seen& b) {
  std::string d;
  if (a.file != b.file) d += " file";
  if (!(a.prefs == b.prefs)) d += " prefs";
  if (a.language != b.language) d += " language";
  if (a.unit != b.unit) d += " unit";
  if (!(a.model == b.model)) d += " model";
  if (a.unsaved != b.unsaved) d += " unsaved";
  if (a.undo != b.undo) d += " undo";
  return d;
}

// The rows: a widget clicked, after the ones that open its list.
struct Row {
  const char* name;
  std::vector<const char*> open_first;
  const char* click;
};

// Library material 2 is added to the project as its default (the project
// has only material 1).
const Row kRows[] = {
    {"English", {}, "preferences/lang_en"},
    {"mesh size", {}, "preferences/mesh_size_rule"},
    {"metres", {}, "preferences/unit_m"},
    {"library material", {"preferences/prefs_mat"}, "preferences/prefs_mat/material#2"},
};

const char* const kInitialFile = R"({"lang": "Fr", "mesh": {"Count": 6}})";

class PreferencesFaults : public test::AppFrames {
 protected:
  void SetUp() override {
    AppFrames::SetUp();
    write_prefs(kInitialFile);
    start();
    h.set_body([this](ui::Context& ctx) {
      if (++frame_ != armed_frame_) return app.update(ctx);
      test::FailingAllocation failing(armed_n_, shortage_);
      app.update(ctx);
      fired_ = failing.fired();
    });
  }

  // The program as the test begins it: the portal frame as a saved project,
  // the preferences of the file, the window open, the interface in French.
  void reset() {
    std::ofstream(prefs_file(), std::ios::binary | std::ios::trunc) << kInitialFile;
    app.prefs = load_preferences();
    reset_process_settings();
    app.model = test::frame_model();
    app.undo_stack.clear();
    app.redo_stack.clear();
    raise_model_epoch(app);
    mark_model_saved(app);
    app.status = "avant";
    app.error_text.reset();
    app.preferences_open = true;
    h.frame(3);
  }

  Seen seen() const {
    Seen s{file_text(prefs_file()), app.prefs, ui_language(), length_display_unit(), app.model,
           has_unsaved_changes(app), app.undo_stack.size()};
    s.model.revision = 0;
    return s;
  }

  // The row's gesture; the frame of its click's release with the n-th
  // allocation refused (n 0: none). Whether a refusal came.
  bool act(const Row& r, std::size_t n, test::Shortage shortage) {
    for (const char* id : r.open_first) {
      if (!h.has(r.click)) {
        h.click(id);
        h.frame();
      }
    }
    fired_ = false;
    armed_n_ = n;
    shortage_ = shortage;
    armed_frame_ = n == 0 ? -1 : frame_ + 2;
    h.click(r.click);
    armed_frame_ = -1;
    h.frame(2);  // the error window, laid out
    return fired_;
  }

  int frame_ = 0, armed_frame_ = -1;
  std::size_t armed_n_ = 0;
  test::Shortage shortage_ = test::Shortage::Once;
  bool fired_ = false;
};

// The text of a refused allocation, in the language the interface shows.
void expect_memory_text(const std::optional<std::string>& text) {
  ASSERT_TRUE(text);
  const char* const prefix = ui_language() == 1 ? "Not enough memory: " : "Mémoire insuffisante : ";
  EXPECT_EQ(text->rfind(prefix, 0), 0u) << *text;
}

// Whether the text says a command did not act.
bool says_not_done(const std::string& text) {
  return text.find("n'a pas abouti") != std::string::npos || text.find("did not complete") != std::string::npos;
}

TEST_F(PreferencesFaults, EachChangeIsMadeWholeOrNotAtAll) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    reset();
    const Seen before = seen();
    ASSERT_FALSE(act(r, 0, test::Shortage::Once));
    const Seen after = seen();
    ASSERT_NE(after.file, before.file);
    EXPECT_EQ(after.file, serialize_preferences(app.prefs));
    EXPECT_EQ(after.language, static_cast<std::uint8_t>(app.prefs.lang));
    EXPECT_EQ(after.unit, static_cast<std::uint8_t>(app.prefs.length_unit));
    EXPECT_EQ(app.status, ui_language() == 1 ? "Preferences saved." : "Préférences enregistrées.");
    EXPECT_FALSE(app.error_text);

    std::size_t nothing = 0, whole = 0;
    for (std::size_t n = 1; n < 100000; ++n) {
      SCOPED_TRACE(n);
      reset();
      if (!act(r, n, test::Shortage::Once)) break;
      const Seen now = seen();
      if (now == before) {
        ++nothing;
        // Nothing changed: said as memory running out, in French still.
        EXPECT_EQ(ui_language(), 0);
        expect_memory_text(app.error_text);
        EXPECT_EQ(app.status, "avant");
      } else {
        ++whole;
        ASSERT_TRUE(now == after) << "neither before nor after:" << difference(now, before) << " /"
                              << difference(now, after);
        // Applied and saved: nothing may say it was not.
        if (app.error_text) {
          expect_memory_text(app.error_text);
          EXPECT_FALSE(says_not_done(*app.error_text)) << *app.error_text;
        }
      }
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(nothing, 10u);
    (void)whole;
  }
}

// Memory short from one allocation to the end of the frame: the change is
// not made, and a text, made beforehand, is shown in the language the
// interface shows.
TEST_F(PreferencesFaults, MemoryShortToTheEndOfTheFrameIsStillTold) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    reset();
    const Seen before = seen();
    (void)act(r, 0, test::Shortage::Once);
    const Seen after = seen();
    for (std::size_t n = 1; n < 100000; ++n) {
      SCOPED_TRACE(n);
      reset();
      if (!act(r, n, test::Shortage::AndLater)) break;
      const Seen now = seen();
      ASSERT_TRUE(now == before || now == after) << difference(now, before) << " /" << difference(now, after);
      if (now == before) {
        EXPECT_EQ(ui_language(), 0);
        expect_memory_text(app.error_text);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// The start-up notice accepted for good: closed with its version kept and
// saved, or, when a fault ends the frame first, still open with nothing kept.
TEST_F(PreferencesFaults, TheNoticeAcceptedForGoodIsKeptWholeOrNotAtAll) {
  const auto reset_notice = [&] {
    reset();
    app.preferences_open = false;
    app.splash_open = true;
    app.splash_dont_show = true;
    h.frame(3);
  };
  reset_notice();
  const Seen before = seen();
  const Row accept{"notice", {}, "corvane_splash/accept"};
  ASSERT_FALSE(act(accept, 0, test::Shortage::Once));
  const Seen after = seen();
  ASSERT_FALSE(app.splash_open);
  EXPECT_EQ(app.prefs.splash_accepted, std::optional<std::string>(VERSION_TEXT));
  EXPECT_EQ(after.file, serialize_preferences(app.prefs));
  std::size_t nothing = 0;
  for (std::size_t n = 1; n < 100000; ++n) {
    SCOPED_TRACE(n);
    reset_notice();
    if (!act(accept, n, test::Shortage::Once)) break;
    const Seen now = seen();
    if (now == before) {
      ++nothing;
      EXPECT_TRUE(app.splash_open);
      expect_memory_text(app.error_text);
    } else {
      ASSERT_TRUE(now == after) << difference(now, before) << " /" << difference(now, after);
      EXPECT_FALSE(app.splash_open);
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(nothing, 10u);
}

}  // namespace
}  // namespace corvane
