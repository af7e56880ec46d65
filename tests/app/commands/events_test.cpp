#include <fstream>

#include <gtest/gtest.h>

#include "app/commands/events.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/test_env.h"

namespace corvane {
namespace {

using Kind = PlatformEventKind;

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::set_queue_failed(false);
    testing::set_context_failed(false);
    set_repaint_context(ctx);
    dialogs = std::make_shared<platform::ScriptedDialogs>();
    platform::set_file_dialogs(dialogs);
    set_ui_language(0);
  }
  void TearDown() override {
    testing::set_queue_failed(false);
    testing::set_context_failed(false);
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

TEST_F(EventsTest, FailedMutexesDropEventsAndRepaints) {
  push_platform_event({Kind::Written, FileAction::ExportStep, "/a.stp", "kept"});
  testing::set_queue_failed(true);
  ctx->begin_frame(0, {}, 1, {});
  push_platform_event({Kind::Written, FileAction::ExportStep, "/b.stp", "dropped"});
  EXPECT_TRUE(ctx->repaint_deadline());  // still asks for the repaint
  EXPECT_TRUE(take_platform_events().empty());

  testing::set_queue_failed(false);
  testing::set_context_failed(true);
  ctx->begin_frame(0, {}, 1, {});
  push_platform_event({Kind::Written, FileAction::ExportStep, "/c.stp", "queued"});
  EXPECT_FALSE(ctx->repaint_deadline());
  EXPECT_EQ(take_platform_events().size(), 1u);
}

TEST_F(EventsTest, OpenDialogReadsTheChosenFile) {
  test::TempDir dir;
  const auto file = dir.path() / "cadre.stp";
  std::ofstream(file, std::ios::binary) << std::string("ISO-10303-21;\0x", 15);
  dialogs->answers = {file, std::nullopt, dir.path() / "absent.stp"};
  pick_cad_file();
  pick_cad_file();  // cancelled: nothing
  pick_cad_file();  // unreadable: the system's text alone
  ASSERT_EQ(dialogs->requests.size(), 3u);
  EXPECT_EQ(dialogs->requests[0].filters,
            (std::vector<FileFilter>{FileFilter("CAO (STEP/IGES)", {"stp", "step", "igs", "iges"})}));
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (PlatformEvent{Kind::FileRead, FileAction::ImportCad, file.string(),
                                      std::string("ISO-10303-21;\0x", 15)}));
  EXPECT_EQ(events[1], (PlatformEvent{Kind::Error, FileAction::ImportCad, "No such file or directory", ""}));
}

TEST_F(EventsTest, SaveDialogHandsThePathOver) {
  dialogs->answers = {std::filesystem::path("/tmp/sortie.bdf"), std::nullopt};
  const std::vector<FileFilter> filters{FileFilter("Nastran bulk data", {"bdf", "nas", "dat"})};
  pick_save_path(FileAction::ExportNastran, "modele.bdf", filters, std::string("/tmp"));
  pick_save_path(FileAction::ExportNastran, "modele.bdf", filters, std::nullopt);
  ASSERT_EQ(dialogs->requests.size(), 2u);
  EXPECT_TRUE(dialogs->requests[0].save);
  EXPECT_EQ(dialogs->requests[0].default_name, "modele.bdf");
  EXPECT_EQ(dialogs->requests[0].start_folder, "/tmp");
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (PlatformEvent{Kind::SavePathChosen, FileAction::ExportNastran, "/tmp/sortie.bdf", ""}));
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

TEST(Zenity, ArgumentVectors) {
  const std::vector<FileFilter> filters{FileFilter("STEP", {"stp", "step"}), FileFilter("Tout", {"*"})};
  EXPECT_EQ(platform::zenity_open_args(filters),
            (std::vector<std::string>{"--file-selection", "--file-filter=STEP | *.stp *.step", "--file-filter=Tout | *.*"}));
  EXPECT_EQ(platform::zenity_save_args("rapport.html", {FileFilter("Rapport HTML", {"html"})}, std::string("/srv/out")),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                      "--filename=/srv/out/rapport.html", "--file-filter=Rapport HTML | *.html"}));
  EXPECT_EQ(platform::zenity_save_args("a.bdf", {}, std::string("")),
            (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite", "--filename=a.bdf"}));
  // Markup off: a message with < or & is shown as written.
  EXPECT_EQ(platform::zenity_error_args("Titre", "a < b & c"),
            (std::vector<std::string>{"--error", "--no-markup", "--title=Titre", "--text=a < b & c"}));
}

}  // namespace
}  // namespace corvane
