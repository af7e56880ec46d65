#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/exports.h"
#include "app/commands/project.h"
#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/test_env.h"

namespace corvane {
namespace {

using Kind = PlatformEventKind;

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::set_context_failed(false);
    (void)take_platform_events();
    set_repaint_context(ctx);
    dialogs = std::make_shared<platform::ScriptedDialogs>();
    platform::set_file_dialogs(dialogs);
    set_ui_language(0);
  }
  void TearDown() override {
    testing::set_context_failed(false);
    (void)take_platform_events();
    set_repaint_context(nullptr);
    platform::set_file_dialogs(nullptr);
  }
  std::shared_ptr<ui::Context> ctx = std::make_shared<ui::Context>();
  std::shared_ptr<platform::ScriptedDialogs> dialogs;
};

TEST_F(EventsTest, TakesEveryEventInPushOrder) {
  EXPECT_FALSE(ctx->repaint_deadline());
  push_platform_event({Kind::Written, FileAction::ExportStep, "/a.stp", "un"});
  EXPECT_TRUE(ctx->repaint_deadline());  // the push asked for a frame
  push_platform_event({Kind::Error, FileAction::OpenProject, "deux", ""});
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, "un");
  EXPECT_EQ(events[1].path, "deux");
  EXPECT_TRUE(take_platform_events().empty());
}

// Memory refused while an event is made: that event is not queued and its
// maker hears of it; the queue goes on working for the others. An event made
// beforehand is handed over whatever memory is left.
TEST_F(EventsTest, ARefusedPushLeavesTheQueueWorking) {
  push_platform_event({Kind::Written, FileAction::ExportStep, "/a.stp", "kept"});
  ReadyEvent ready({Kind::Written, FileAction::SaveProject, "/p.corvane", "ready"});
  {
    test::FailingAllocation failing(1, true);
    EXPECT_THROW(push_platform_event({Kind::Written, FileAction::ExportStep, "/b.stp", "refused"}), std::bad_alloc);
    push_platform_event(std::move(ready));
  }
  push_platform_event({Kind::Error, FileAction::OpenProject, "after", ""});
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload, "kept");
  EXPECT_EQ(events[1].payload, "ready");
  EXPECT_EQ(events[2].path, "after");
}

TEST_F(EventsTest, AFailedContextMutexAsksForNoRepaint) {
  testing::set_context_failed(true);
  ctx->begin_frame(0, {}, 1, {});
  push_platform_event({Kind::Written, FileAction::ExportStep, "/c.stp", "queued"});
  EXPECT_FALSE(ctx->repaint_deadline());
  EXPECT_EQ(take_platform_events().size(), 1u);
}

// The record of a save whose handling runs out of memory is not lost: it
// goes back to the front of the queue with the events after it, and the
// next frame records it; the status line and the error window agree.
TEST_F(EventsTest, ARecordThatFailsIsHandledAgainInTheNextFrame) {
  for (std::size_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    CorvaneApp app;
    app.status = "avant";
    app.model_epoch = 1;
    app.save_in_flight = ModelStamp{1, 7};
    push_platform_event({Kind::Written, FileAction::SaveProject, "/p/cadre.corvane", "Enregistré : /p/cadre.corvane"});
    push_platform_event({Kind::Error, FileAction::ExportStep, "disque plein", ""});
    bool fired = false;
    {
      test::FailingAllocation failing(n);
      handle_platform_events(app);
      fired = failing.fired();
    }
    if (fired && app.project_path) continue;  // refused after the record: a later step of its own
    if (!fired) {
      EXPECT_EQ(app.status, "Enregistré : /p/cadre.corvane");
      EXPECT_EQ(app.error_text, "disque plein");
      EXPECT_TRUE(take_platform_events().empty());
      break;
    }
    // Not recorded: nothing of it shows, and both events wait.
    EXPECT_EQ(app.status, "avant");
    EXPECT_FALSE(app.project_path);
    EXPECT_EQ(app.saved_stamp, ModelStamp{});
    ASSERT_TRUE(app.error_text);
    EXPECT_EQ(app.error_text->rfind("Mémoire insuffisante : la commande n'a pas abouti.", 0), 0u) << *app.error_text;
    handle_platform_events(app);
    EXPECT_EQ(app.status, "Enregistré : /p/cadre.corvane");
    EXPECT_EQ(app.project_path, std::filesystem::path("/p/cadre.corvane"));
    EXPECT_EQ(app.saved_stamp, (ModelStamp{1, 7}));
    EXPECT_FALSE(app.save_in_flight);
    EXPECT_EQ(app.error_text, "disque plein");
    EXPECT_TRUE(take_platform_events().empty());
    if (::testing::Test::HasFailure()) return;
  }
}

// A record put back for the next frame and taken in there is a save that
// completed: the message of its failure goes, and a status some later action
// set in between is left as it is.
TEST_F(EventsTest, ARecordTakenInLateWithdrawsItsFailureAndLeavesALaterStatus) {
  struct Row {
    const char* what;
    std::optional<std::string> later_status;  // set after the failure
    std::optional<std::string> later_error;   // a later message in the error window
    std::string status, shown;
  };
  const std::string saved = "Enregistré : /p/cadre.corvane";
  const Row rows[] = {
      {"nothing in between", std::nullopt, std::nullopt, saved, ""},
      {"a later status", "Symétrie xOy : 2 segments créés, 2 nœuds créés.", std::nullopt,
       "Symétrie xOy : 2 segments créés, 2 nœuds créés.", ""},
      {"a later message", std::nullopt, "disque plein", saved, "disque plein"},
      {"both", "3 segments supprimés.", "disque plein", "3 segments supprimés.", "disque plein"},
      // Set again to the words it had when the file was written: a later
      // status all the same.
      {"the same words set again", "avant", std::nullopt, "avant", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app;
    app.status = "avant";
    app.model_epoch = 1;
    app.save_in_flight = ModelStamp{1, 7};
    push_platform_event({Kind::Written, FileAction::SaveProject, "/p/cadre.corvane", saved});
    {
      test::FailingAllocation failing(1);
      handle_platform_events(app);
      ASSERT_TRUE(failing.fired());
    }
    ASSERT_TRUE(app.error_text);
    ASSERT_FALSE(app.project_path);
    if (r.later_status) app.status = *r.later_status;
    if (r.later_error) app.error_text = *r.later_error;
    handle_platform_events(app);
    EXPECT_EQ(app.project_path, std::filesystem::path("/p/cadre.corvane"));
    EXPECT_EQ(app.saved_stamp, (ModelStamp{1, 7}));
    EXPECT_EQ(app.status, r.status);
    EXPECT_EQ(app.error_text.value_or(""), r.shown);
    EXPECT_TRUE(take_platform_events().empty());
  }
}

// A file is written in one frame and its record taken in the next: a
// command run in between (in the rest of the frame, or in the next before
// the record's turn) keeps the status it set, and the record still notes the
// save. Nothing in between: the record tells the file written.
TEST_F(EventsTest, ARecordLeavesAStatusSetAfterItsFileWasWritten) {
  struct Row {
    const char* what;
    FileAction action;
    std::uint8_t language;
    std::optional<std::string> between;  // the status a later command set
    std::string status;                  // "{path}": the file written
    std::string before = "avant";        // the status when the file was written
  };
  const Row rows[] = {
      {"a save, nothing in between", FileAction::SaveProject, 0, std::nullopt, "Enregistré : {path}"},
      {"a save, then an undo", FileAction::SaveProject, 0, "Annulé.", "Annulé."},
      {"a save, then a solve's results", FileAction::SaveProject, 1, "Solve finished: 1 cases solved.",
       "Solve finished: 1 cases solved."},
      {"a save in English, nothing in between", FileAction::SaveProject, 1, std::nullopt, "Saved: {path}"},
      {"a STEP export, then a deletion", FileAction::ExportStep, 0, "2 segments supprimés.", "2 segments supprimés."},
      // The later status reads as the one the file was written under.
      {"an undo, a save, then an undo", FileAction::SaveProject, 0, "Annulé.", "Annulé.", "Annulé."},
      {"a deletion, a STEP export, then the same deletion", FileAction::ExportStep, 1, "2 segments deleted.",
       "2 segments deleted.", "2 segments deleted."},
      {"an undo, a save, nothing in between", FileAction::SaveProject, 0, std::nullopt, "Enregistré : {path}",
       "Annulé."},
  };
  test::TempDir dir;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::ScopedLanguage language(r.language);
    CorvaneApp app;
    app.model = test::frame_model();
    raise_model_epoch(app);
    app.status = r.before;
    const std::filesystem::path file =
        dir.path() / (r.action == FileAction::SaveProject ? "cadre.corvane" : "cadre.stp");
    const ModelStamp written = current_stamp(app);
    if (r.action == FileAction::SaveProject) {
      app.project_path = file;
      ASSERT_EQ(save_project(app, false), ExportOutcome::Written);
    } else {
      run_export_builder(app, r.action, platform::path_utf8(file));
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    if (r.between) app.status = *r.between;
    handle_platform_events(app);
    std::string expected = r.status;
    if (const auto at = expected.find("{path}"); at != std::string::npos) {
      expected.replace(at, 6, platform::path_utf8(file));
    }
    EXPECT_EQ(app.status, expected);
    if (r.action == FileAction::SaveProject) {
      EXPECT_EQ(app.project_path, file);
      EXPECT_EQ(app.saved_stamp, written);
      EXPECT_FALSE(has_unsaved_changes(app));
    }
    EXPECT_TRUE(take_platform_events().empty());
  }
}

// Undo, Save, and the Save's record refused memory when its turn comes; then
// Undo again, whose status reads as the first one's. The record, taken in
// on the next frame, notes the file written and leaves the second undo's
// status: the project, undone past what was written, stays unsaved.
TEST_F(EventsTest, ALateRecordLeavesALaterStatusOfTheSameWords) {
  test::TempDir dir;
  for (const std::uint8_t language : {0, 1}) {
    SCOPED_TRACE(int{language});
    test::ScopedLanguage scoped(language);
    const std::string undone = language == 0 ? "Annulé." : "Undone.";
    CorvaneApp app;
    app.model = test::frame_model();
    raise_model_epoch(app);
    mark_model_saved(app);
    const ModelStamp opened = app.saved_stamp;
    app.project_path = dir.path() / "cadre.corvane";
    for (int k = 0; k < 2; ++k) {  // two edits to undo
      begin_edit(app);
      app.model.nodes.begin()->second.pos[0] += 10;
      bump_revision(app.model);
    }
    undo(app);
    ASSERT_EQ(app.status, undone);
    ASSERT_EQ(save_project(app, false), ExportOutcome::Written);
    const ModelStamp written = current_stamp(app);
    {
      test::FailingAllocation failing(1);
      handle_platform_events(app);
      ASSERT_TRUE(failing.fired());
    }
    ASSERT_EQ(app.saved_stamp, opened) << "the record was taken in at once";
    EXPECT_EQ(app.status, undone);
    app.error_text.reset();  // the user closes the message
    undo(app);
    ASSERT_EQ(app.status, undone);
    handle_platform_events(app);
    EXPECT_EQ(app.saved_stamp, written);
    EXPECT_EQ(app.project_path, dir.path() / "cadre.corvane");
    EXPECT_EQ(app.status, undone);
    EXPECT_TRUE(has_unsaved_changes(app));
    EXPECT_TRUE(take_platform_events().empty());
  }
}

TEST_F(EventsTest, OpenDialogReadsTheChosenFile) {
  test::TempDir dir;
  const auto file = dir.path() / "cadre.stp";
  std::ofstream(file, std::ios::binary) << std::string("ISO-10303-21;\0x", 15);
  dialogs->answers = {file, std::nullopt, dir.path() / "absent.stp"};
  pick_cad_file();
  pick_cad_file();  // cancelled: nothing
  pick_cad_file();  // not there: told with the command and the file
  ASSERT_EQ(dialogs->requests.size(), 3u);
  EXPECT_EQ(dialogs->requests[0].filters,
            (std::vector<FileFilter>{FileFilter("CAO (STEP/IGES)", {"stp", "step", "igs", "iges"})}));
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (PlatformEvent{Kind::FileRead, FileAction::ImportCad, file.string(),
                                      std::string("ISO-10303-21;\0x", 15)}));
  EXPECT_EQ(events[1], (PlatformEvent{Kind::Error, FileAction::ImportCad,
                                      "Import CAO impossible : " + platform::path_utf8(dir.path() / "absent.stp") +
                                          " n'existe pas.",
                                      ""}));
}

// The system's text without the full stop Windows closes it with.
std::string reason_of(test::FileFailure failure) {
  std::string text = test::failure_text(failure);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// A file chosen in the dialog of Open or of the CAD import that cannot be
// read: the error window names the command and the file, in the interface
// language — that it is not there, or the system's reason.
TEST_F(EventsTest, AFileThatCannotBeReadIsToldWithItsCommandAndItsName) {
  test::TempDir dir;
  const std::filesystem::path missing = dir.path() / "projet perdu.corvane";
  const std::filesystem::path folder = dir.path() / "dossier.stp";
  std::filesystem::create_directory(folder);
  const std::string m = platform::path_utf8(missing), f = platform::path_utf8(folder);
  struct Row {
    const char* what;
    bool open;  // Open, else the CAD import
    std::uint8_t language;
    std::filesystem::path chosen;
    std::string told;
  };
  const Row rows[] = {
      {"Open, not there", true, 0, missing, "Ouverture impossible : " + m + " n'existe pas."},
      {"Open, not there, in English", true, 1, missing, "Cannot open: " + m + " does not exist."},
      {"CAD import, not there", false, 0, missing, "Import CAO impossible : " + m + " n'existe pas."},
      {"CAD import, not there, in English", false, 1, missing, "Cannot import CAD file: " + m + " does not exist."},
      {"Open, a folder", true, 0, folder,
       "Ouverture impossible : " + f + " ne peut pas être lu (" + reason_of(test::FileFailure::Folder) + ")."},
      {"CAD import, a folder, in English", false, 1, folder,
       "Cannot import CAD file: " + f + " cannot be read (" + reason_of(test::FileFailure::Folder) + ")."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::ScopedLanguage language(r.language);
    CorvaneApp app;
    app.model = test::frame_model();
    raise_model_epoch(app);
    mark_model_saved(app);
    app.status = "avant";
    const Model before = app.model;
    dialogs->answers = {r.chosen};
    if (r.open) {
      open_project();
    } else {
      pick_cad_file();
    }
    handle_platform_events(app);
    EXPECT_EQ(app.error_text.value_or("(none)"), r.told);
    // Nothing else changed.
    EXPECT_EQ(app.status, "avant");
    EXPECT_EQ(app.model, before);
    EXPECT_TRUE(app.undo_stack.empty());
    EXPECT_FALSE(has_unsaved_changes(app));
  }
}

TEST_F(EventsTest, SaveDialogHandsThePathOver) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  dialogs->answers = {folder / "sortie.bdf", std::nullopt};
  const std::vector<FileFilter> filters{FileFilter("Nastran bulk data", {"bdf", "nas", "dat"})};
  pick_save_path(FileAction::ExportNastran, "modele.bdf", filters, platform::path_utf8(folder));
  pick_save_path(FileAction::ExportNastran, "modele.bdf", filters, std::nullopt);
  ASSERT_EQ(dialogs->requests.size(), 2u);
  EXPECT_TRUE(dialogs->requests[0].save);
  EXPECT_EQ(dialogs->requests[0].default_name, "modele.bdf");
  EXPECT_EQ(dialogs->requests[0].start_folder, platform::path_utf8(folder));
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (PlatformEvent{Kind::SavePathChosen, FileAction::ExportNastran,
                                      platform::path_utf8(folder / "sortie.bdf"), ""}));
}

TEST_F(EventsTest, HandlingAppliesEachEventInOrder) {
  CorvaneApp app;
  app.status = "avant";
  app.error_text = "ancienne erreur";
  app.pending_notice = "cas non exportés";
  push_platform_event({Kind::Written, FileAction::SaveProject, "/p/cadre.corvane", "Projet enregistré."});
  push_platform_event({Kind::FileRead, FileAction::ExportStep, "/p/x.stp", "bytes"});  // dropped
  push_platform_event({Kind::Written, FileAction::ExportNastran, "/p/m.bdf", "Nastran écrit."});
  handle_platform_events(app);
  EXPECT_EQ(app.status, "Nastran écrit.");  // the last message written is shown
  EXPECT_EQ(app.project_path, std::filesystem::path("/p/cadre.corvane"));
  EXPECT_EQ(app.error_text, "cas non exportés");
  EXPECT_FALSE(app.pending_notice);

  // Without a pending notice the Nastran write closes an open error window.
  push_platform_event({Kind::Written, FileAction::ExportNastran, "/p/m.bdf", "Nastran écrit."});
  handle_platform_events(app);
  EXPECT_FALSE(app.error_text);

  push_platform_event({Kind::Error, FileAction::OpenProject, "Permission denied", ""});
  push_platform_event({Kind::FileRead, FileAction::OpenProject, "/p/latin1.corvane", "\xe9t\xe9"});
  handle_platform_events(app);
  EXPECT_EQ(app.error_text, "Ce fichier projet n'est pas de l'UTF-8.");

  push_platform_event({Kind::SavePathChosen, FileAction::ExportReport, "/p/r.html", ""});
  push_platform_event({Kind::SavePathChosen, FileAction::OpenProject, "/p/ignored", ""});
  handle_platform_events(app);
  EXPECT_EQ(app.status, "Rapport : capture des vues 3D…");
  EXPECT_TRUE(take_platform_events().empty());
}

}  // namespace
}  // namespace corvane
