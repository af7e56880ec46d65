// Unsaved changes: the title's mark, the question New, Open (menu and
// Ctrl+O), Quit and the window's close button ask while there are unsaved
// changes, and what each answer does, in whole application frames.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/app_frames.h"
#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/exports.h"
#include "app/commands/project.h"
#include "app/commands/unsaved_changes.h"
#include "app/frame_fixture.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/state.h"
#include "app/test_env.h"
#include "core/project/project.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// GLFW codes of the keys the tests press.
constexpr int kO = 79, kS = 83, kY = 89, kZ = 90;

class SaveQuestionTest : public test::AppFrames {
 public:
  // The paths below drive the fixture from outside.
  using AppFrames::app;
  using AppFrames::h;

 protected:
  // Drains the platform events left by the base setup, then installs scripted dialogs, so every
  // open or save dialog is answered from `answers` and recorded in `requests`.
  void SetUp() override {
    AppFrames::SetUp();
    (void)take_platform_events();
    dialogs = std::make_shared<platform::ScriptedDialogs>();
    platform::set_file_dialogs(dialogs);
  }
  // Undoes SetUp in reverse order: drains the events first, then removes the scripted dialogs,
  // then runs the base teardown.
  void TearDown() override {
    (void)take_platform_events();
    platform::set_file_dialogs(nullptr);
    AppFrames::TearDown();
  }

 public:
  // One undoable edit: a joint added.
  void edit() {
    // The snapshot comes before the change, so the change is undoable and counts as unsaved.
    begin_edit(app);
    (void)add_node(app.model, {100, 200, 300});
  }
  // Opens the File menu and waits one frame so its items exist before the item is clicked.
  void menu(const char* item) {
    h.click("file");
    h.frame();
    h.click(std::string("file/") + item);
    h.frames_until_settled();
  }
  // The question counts as shown when its Save button is on screen.
  bool question_shown() { return h.has("corvane_save_question/save"); }

  std::shared_ptr<platform::ScriptedDialogs> dialogs;
  test::TempDir dir;
};

// The five ways to leave the current project.
struct Path {
  const char* what;
  GuardedAction action;
  std::function<void(SaveQuestionTest&)> take;
};

// Five paths lead to three actions: Open and Quit can each be reached two ways, so every answer is
// checked on each way.
const Path kPaths[] = {
    {"File › New", GuardedAction::NewProject, [](SaveQuestionTest& t) { t.menu("new"); }},
    {"File › Open", GuardedAction::OpenProject, [](SaveQuestionTest& t) { t.menu("open"); }},
    {"Ctrl+O", GuardedAction::OpenProject,
     [](SaveQuestionTest& t) {
       t.h.queue_key(kO, ui::Key::O, true);
       t.h.frames_until_settled();
     }},
    {"File › Quit", GuardedAction::Quit, [](SaveQuestionTest& t) { t.menu("quit"); }},
    {"the window's close button", GuardedAction::Quit,
     [](SaveQuestionTest& t) {
       // The event a window sends when its close button is pressed.
       t.h.queue_event(ui::CloseRequestEvent{});
       t.h.frames_until_settled();
     }},
};

// Whether the path's action took place.
bool acted(const SaveQuestionTest& t, GuardedAction action, std::size_t dialogs_before) {
  // Each action is detected by its own trace: New by the status text, Open by one more dialog
  // request, Quit by the close flag.
  switch (action) {
    case GuardedAction::NewProject: return t.app.status == "Nouveau projet.";
    // For example, with 2 requests before, Open counts as done only when there are 3.
    case GuardedAction::OpenProject: return t.dialogs->requests.size() == dialogs_before + 1;
    case GuardedAction::Quit: return t.app.close_window;
  }
  return false;
}

TEST_F(SaveQuestionTest, NothingAsksWhileNothingChanged) {
  for (const Path& p : kPaths) {
    SCOPED_TRACE(p.what);
    // Restarting on every path keeps one path's edits and project file from reaching the next.
    start();
    EXPECT_FALSE(has_unsaved_changes(app));
    const std::size_t asked = dialogs->requests.size();
    p.take(*this);
    EXPECT_FALSE(question_shown());
    EXPECT_TRUE(acted(*this, p.action, asked));
  }
}

TEST_F(SaveQuestionTest, EveryPathAsksFirstWhenThereAreUnsavedChanges) {
  for (const Path& p : kPaths) {
    SCOPED_TRACE(p.what);
    start();
    edit();
    // These snapshots show that nothing happens to the model or the status while the question
    // waits for an answer.
    const Model edited = app.model;
    const std::string status = app.status;
    const std::size_t asked = dialogs->requests.size();
    p.take(*this);
    ASSERT_TRUE(question_shown());
    EXPECT_EQ(h.rec.find_labels("Enregistrer les modifications de « projet non enregistré » ?").size(), 1u);
    EXPECT_EQ(h.item("corvane_save_question/save").text, "Enregistrer");
    EXPECT_EQ(h.item("corvane_save_question/dont_save").text, "Ne pas enregistrer");
    EXPECT_EQ(h.item("corvane_save_question/cancel").text, "Annuler");
    EXPECT_FALSE(acted(*this, p.action, asked));
    EXPECT_EQ(app.model, edited);
    EXPECT_EQ(app.status, status);
    // Asserted first because the next line dereferences the question.
    ASSERT_TRUE(app.save_question);
    EXPECT_EQ(app.save_question->action, p.action);
  }
}

TEST_F(SaveQuestionTest, TheAnswers) {
  struct Row {
    const char* what;
    // Before the question: a project file or none, and the dialog's script.
    bool has_file;
    std::optional<std::string> dialog_answer;  // a file name in the temporary folder; none cancels
    const char* button;                        // "save", "dont_save", "cancel", or "escape"
    bool acts;
    bool written;  // the edited model is in the file afterwards
  };
  const Row rows[] = {
      {"Save, to the project's file", true, std::nullopt, "save", true, true},
      {"Save, a new project: the save dialog first", false, "neuf.corvane", "save", true, true},
      {"Save, the dialog cancelled: nothing happens", false, std::nullopt, "save", false, false},
      {"Save, the file cannot be written", false, "absent/dossier/x.corvane", "save", false, false},
      {"Don't save", true, std::nullopt, "dont_save", true, false},
      {"Cancel", true, std::nullopt, "cancel", false, false},
      {"Escape cancels", true, std::nullopt, "escape", false, false},
  };
  // 5 paths × 7 answers gives 35 cases, each starting again from start().
  for (const Path& p : kPaths) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(p.what) + ", " + r.what);
      start();
      const fs::path file = dir.path() / "cadre.corvane";
      // The file is removed so that its existence afterwards shows whether this case wrote it.
      fs::remove(file);
      if (r.has_file) app.project_path = file;
      edit();
      const Model edited = app.model;
      p.take(*this);
      ASSERT_TRUE(question_shown());
      // Counted after the question appears, so only dialogs opened by the answer count.
      const std::size_t asked = dialogs->requests.size();
      // Set only after the question appears, so this answer goes to the save dialog that Save
      // opens.
      if (r.dialog_answer) dialogs->answers = {dir.path() / *r.dialog_answer};
      if (std::string(r.button) == "escape") {
        h.key(ImGuiKey_Escape);
      } else {
        h.click(std::string("corvane_save_question/") + r.button);
      }
      h.frames_until_settled();
      EXPECT_FALSE(question_shown());
      EXPECT_FALSE(app.save_question);
      // The save dialog, when one was needed, does not count as the action's.
      const std::size_t save_dialogs = !r.has_file && std::string(r.button) == "save" ? 1 : 0;
      EXPECT_EQ(acted(*this, p.action, asked + save_dialogs), r.acts);
      const fs::path written = r.has_file ? file : dir.path() / r.dialog_answer.value_or("-");
      if (r.written) {
        const auto text = platform::read_file(written);
        ASSERT_TRUE(text);
        // The file is read back and compared on its joints only, against the model as it was just
        // after the edit.
        const auto loaded = load_project(*text);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->nodes, edited.nodes);
      } else if (r.has_file) {
        // The file was removed before this case, so it must still be absent when nothing was
        // written.
        EXPECT_FALSE(fs::exists(file));
      }
      if (!r.acts) {
        // Nothing lost: the edited model stays, still marked unsaved.
        EXPECT_EQ(app.model, edited);
        EXPECT_TRUE(has_unsaved_changes(app));
      }
      // After New, neither the path nor the unsaved mark carries over, even when Save wrote the
      // old project first.
      if (p.action == GuardedAction::NewProject && r.acts) {
        EXPECT_FALSE(app.project_path) << "the new project has no file, even after a save";
        EXPECT_FALSE(has_unsaved_changes(app));
      }
      // The unwritable row is picked out by its description, and it must leave an error message.
      if (std::string(r.what).find("cannot be written") != std::string::npos) {
        ASSERT_TRUE(app.error_text);
      }
    }
  }
}

TEST_F(SaveQuestionTest, TheTitleMarksUnsavedChanges) {
  start();
  h.frame();
  EXPECT_EQ(marked_project_title(app), "projet non enregistré");
  edit();
  h.frame();
  EXPECT_EQ(marked_project_title(app), "• projet non enregistré");
  EXPECT_EQ(h.rec.find_labels("• projet non enregistré").size(), 1u) << "in the menu bar";
  // Ctrl+S through the dialog: once the written file is recorded, no mark.
  dialogs->answers = {dir.path() / "cadre.corvane"};
  h.queue_key(kS, ui::Key::S, true);
  h.frames_until_settled();
  EXPECT_EQ(app.project_path, std::optional<fs::path>(dir.path() / "cadre.corvane"));
  EXPECT_EQ(marked_project_title(app), "cadre.corvane");
  EXPECT_EQ(h.rec.find_labels("cadre.corvane").size(), 1u);
  edit();
  EXPECT_EQ(marked_project_title(app), "• cadre.corvane");
  {
    // The view's texts are checked in language 1 within this block only.
    test::ScopedLanguage english(1);
    EXPECT_EQ(save_question_view(app).message, "Save changes to “cadre.corvane”?");
    EXPECT_EQ(save_question_view(app),
              (SaveQuestionView{"Save changes to “cadre.corvane”?", "Save", "Don't save", "Cancel"}));
  }
  // An opened project starts saved.
  const Model opened = test::frame_model();
  // A project opened from text replaces the model and must count as saved.
  replace_project(app, (dir.path() / "cadre.corvane").string(), serialize_model(opened).value());
  EXPECT_FALSE(has_unsaved_changes(app));
}

TEST_F(SaveQuestionTest, AWriteRecordedAfterTheProjectWasReplacedLeavesTheNewOneAlone) {
  start();
  edit();
  const fs::path file = dir.path() / "ancien.corvane";
  app.project_path = file;
  // The file is written here, but the Written event is handled only in a later frame.
  ASSERT_EQ(save_project(app, false), ExportOutcome::Written);
  new_project(app);  // in the same frame, before the Written event is handled
  h.frames_until_settled();
  EXPECT_FALSE(app.project_path) << "the new project is not given the old file";
  EXPECT_FALSE(has_unsaved_changes(app));
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(SaveQuestionTest, NothingBehindAModalBoxActs) {
  enum class Box { Notice, Licences, Question };
  struct Row {
    const char* what;
    Box box;
  };
  for (const Row r : {Row{"start-up notice", Box::Notice}, Row{"component-licences window", Box::Licences},
                      Row{"save question", Box::Question}}) {
    SCOPED_TRACE(r.what);
    // Only the Notice row starts with the start-up notice open.
    start(r.box == Box::Notice);
    edit();
    edit();
    // Two edits and one undo leave one step to undo and one to redo, so both Ctrl+Z and Ctrl+Y
    // would change something if they got through.
    undo(app);  // one step to redo, one to undo
    switch (r.box) {
      case Box::Notice: ASSERT_TRUE(app.splash_open); break;
      case Box::Licences:
        app.licenses_open = true;
        h.frames_until_settled();
        ASSERT_TRUE(h.has("corvane_licenses"));
        break;
      case Box::Question:
        h.queue_event(ui::CloseRequestEvent{});
        h.frames_until_settled();
        ASSERT_TRUE(question_shown());
        break;
    }
    const Model before = app.model;
    const std::size_t undo_depth = app.undo_stack.size(), redo_depth = app.redo_stack.size();
    const std::size_t asked = dialogs->requests.size();
    // Ctrl with O, S, Z and Y: open, save, undo and redo, and the box must block each one.
    for (const int key : {kO, kS, kZ, kY}) {
      // The chain maps each key code to its ui::Key.
      h.queue_key(key, key == kO ? ui::Key::O : key == kS ? ui::Key::S : key == kZ ? ui::Key::Z : ui::Key::Y, true);
    }
    h.frames_until_settled();
    h.click("file");  // the menu bar lies behind the box
    h.frame();
    // The menu item is missing, which shows that the click did not open the menu behind the box.
    EXPECT_FALSE(h.has("file/new"));
    EXPECT_EQ(app.model, before);
    EXPECT_EQ(app.undo_stack.size(), undo_depth);
    EXPECT_EQ(app.redo_stack.size(), redo_depth);
    EXPECT_EQ(dialogs->requests.size(), asked) << "no open or save dialog";
  }
}

}  // namespace
}  // namespace corvane
