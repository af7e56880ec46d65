// Faults in the frame and in the run of the window: an action that fails
// ends, not the session; a window that fails after its first frame writes
// the session's unsaved work to a recovery project.

#include <chrono>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/project.h"
#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/frame_loop.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/viewport/viewport.h"
#include "app_frames.h"
#include "core/project.h"

namespace corvane {
namespace {

void nudge(CorvaneApp& app, double dx) {
  begin_edit(app);
  app.model.nodes.begin()->second.pos[0] += dx;
  bump_revision(app.model);
}

class FrameFaults : public test::ProgramFrames {};

const char* const kDrawingFailed =
    "Mémoire insuffisante : la vue 3D ne peut pas dessiner ce modèle. Le modèle, ses modifications non "
    "enregistrées et l'historique d'annulation sont inchangés.";

// Memory runs out at one allocation after another of the frame in which the
// "new case" button is released: every time, the frame's edits are taken
// back, the error window opens and the next frames draw as usual; past the
// frame's last allocation the case is made.
TEST_F(FrameFaults, ARefusedAllocationAnywhereInAFrameEndsOnlyThatFrame) {
  app.model = test::frame_model();
  raise_model_epoch(app);
  mark_model_saved(app);
  nudge(app, 10.0);
  nudge(app, 20.0);
  app.view.left_tab = LeftTab::Cases;
  h.frame(3);

  int frame = 0, armed_frame = -1;
  std::size_t armed_n = 0;
  bool fired = false;
  h.set_body([&](ui::Context& ctx) {
    if (++frame != armed_frame) return app.update(ctx);
    test::FailingAllocation failing(armed_n);
    app.update(ctx);
    fired = failing.fired();
  });

  bool made = false;
  std::size_t faults = 0, drawing_faults = 0;
  for (std::size_t n = 1; n < 1000000 && !made; n = n < 40 ? n + 1 : n * 5 / 4) {
    SCOPED_TRACE(n);
    const Model model = app.model;
    const std::vector<Model> undo = app.undo_stack, redo = app.redo_stack;
    const std::size_t cases = app.model.cases.size();
    fired = false;
    armed_n = n;
    armed_frame = frame + 2;  // the frame of the release
    h.click("new_case");
    armed_frame = -1;
    if (!fired) {
      EXPECT_EQ(app.model.cases.size(), cases + 1);
      made = true;
      break;
    }
    ++faults;
    ASSERT_TRUE(app.error_text);
    EXPECT_TRUE(has_unsaved_changes(app));
    if (*app.error_text == kDrawingFailed) {
      // The case was made; only the new scene of the view could not be.
      ++drawing_faults;
      EXPECT_EQ(app.model.cases.size(), cases + 1);
      ASSERT_TRUE(app.scene_cache);
      EXPECT_TRUE(app.scene_cache->failed);
    } else {
      EXPECT_EQ(*app.error_text,
                "Mémoire insuffisante : la commande n'a pas abouti. Le modèle, ses modifications non enregistrées et "
                "l'historique d'annulation sont inchangés.");
      if (app.model.cases.size() == cases) {
        // The fault came before the button acted, or its edit was taken back.
        Model now = app.model;
        now.revision = model.revision;
        EXPECT_EQ(now, model);
        EXPECT_EQ(app.undo_stack, undo);
        EXPECT_EQ(app.redo_stack, redo);
      } else {
        // The case and the view's new scene were made, the fault came after
        // them (an action that completed stands): one undo step more.
        EXPECT_EQ(app.model.cases.size(), cases + 1);
        EXPECT_EQ(app.undo_stack.size(), undo.size() + 1);
      }
    }
    h.frame(2);  // the error window, laid out
    EXPECT_EQ(h.rec.find_labels(*app.error_text).size(), 1u);
    h.click("error/ok");
    EXPECT_FALSE(app.error_text);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(made);
  EXPECT_GT(faults, 40u);
  EXPECT_GT(drawing_faults, 0u);
  EXPECT_LT(drawing_faults, faults);
}

// A scene that cannot be made is tried once per key, not every frame: the
// view stays empty, and the next change of what it shows tries again.
TEST_F(FrameFaults, AViewThatCannotDrawSaysSoOnceAndTriesAgainOnTheNextChange) {
  app.model = test::frame_model();
  raise_model_epoch(app);
  h.frame(2);
  // Memory refused at one allocation after another of a new scene, until one
  // falls within the building of the scene itself.
  bool drawing_failed = false;
  for (std::size_t n = 1; n < 10000 && !drawing_failed; ++n) {
    app.view.wireframe_display = !app.view.wireframe_display;  // a new key, so a new scene
    try {
      test::FailingAllocation failing(n);
      (void)prepare_viewport_scene(app, 0.0, nullptr);
    } catch (const std::bad_alloc&) {
      continue;  // before the scene's own guard: the frame's guard has it
    }
    drawing_failed = app.error_text && *app.error_text == kDrawingFailed;
  }
  ASSERT_TRUE(drawing_failed);
  ASSERT_TRUE(app.scene_cache);
  EXPECT_TRUE(app.scene_cache->failed);
  EXPECT_FALSE(app.scene_cache->scene);
  app.error_text.reset();
  h.frame(3);
  EXPECT_FALSE(app.error_text);  // not tried again for the same key
  EXPECT_TRUE(app.scene_cache->failed);
  app.view.wireframe_display = !app.view.wireframe_display;
  h.frame();
  EXPECT_FALSE(app.error_text);
  ASSERT_TRUE(app.scene_cache);
  EXPECT_FALSE(app.scene_cache->failed);
  EXPECT_TRUE(app.scene_cache->scene);
}

const auto kNoon = std::chrono::system_clock::from_time_t(1797320820);  // 2026-12-15 07:47:00 UTC

class RunFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_language(0);
    app.model = test::frame_model();
    raise_model_epoch(app);
    mark_model_saved(app);
  }
  test::TempAppData data;
  CorvaneApp app;
};

TEST_F(RunFailure, AfterTheFirstFrameUnsavedChangesGoToARecoveryProject) {
  app.project_path = platform::path_from_utf8("/plans/portique.corvane");
  nudge(app, 25.0);
  RunFailureFacts facts;
  record_run_failure(app, true, facts);
  EXPECT_TRUE(facts.after_first_frame);
  EXPECT_FALSE(facts.recovery_error);
  ASSERT_TRUE(facts.recovery_file);
  const std::filesystem::path file = platform::path_from_utf8(*facts.recovery_file);
  EXPECT_EQ(file.parent_path(), data.folder());
  EXPECT_TRUE(std::regex_match(file.filename().string(),
                               std::regex(R"(portique-recuperation-20[0-9]{6}-[0-9]{6}\.corvane)")))
      << file;
  auto read = load_project(platform::read_file(file).value());
  ASSERT_TRUE(read);
  Model loaded = std::move(read).value();
  loaded.revision = app.model.revision;
  EXPECT_EQ(loaded, app.model);
}

TEST_F(RunFailure, NothingIsWrittenBeforeTheFirstFrameOrWithoutUnsavedChanges) {
  RunFailureFacts saved;
  record_run_failure(app, true, saved);  // nothing unsaved
  EXPECT_TRUE(saved.after_first_frame);
  EXPECT_FALSE(saved.recovery_file);
  EXPECT_FALSE(saved.recovery_error);

  nudge(app, 25.0);
  RunFailureFacts start;
  record_run_failure(app, false, start);  // a failed start: the file on disk is opened again
  EXPECT_FALSE(start.after_first_frame);
  EXPECT_FALSE(start.recovery_file);
  EXPECT_FALSE(std::filesystem::exists(data.folder()));
}

TEST_F(RunFailure, RecoveryFilesAreNamedAfterTheProjectAndTheTimeAndNeverReplaced) {
  nudge(app, 25.0);
  // A project without a file is "projet"; the same second twice gives a second file.
  const auto first = write_recovery_project(app, kNoon);
  const auto second = write_recovery_project(app, kNoon);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, data.folder() / "projet-recuperation-20261215-074700.corvane");
  EXPECT_EQ(*second, data.folder() / "projet-recuperation-20261215-074700-2.corvane");
  app.project_path = platform::path_from_utf8("/plans/hangar.v2.corvane");
  const auto named = write_recovery_project(app, kNoon);
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, data.folder() / "hangar.v2-recuperation-20261215-074700.corvane");
}

TEST_F(RunFailure, AFolderThatCannotBeWrittenIsTold) {
  // The data folder's place is taken by a file: nothing can be written there.
  std::filesystem::create_directories(data.folder().parent_path());
  std::ofstream(data.folder()) << "a file";
  nudge(app, 25.0);
  RunFailureFacts facts;
  record_run_failure(app, true, facts);
  EXPECT_TRUE(facts.after_first_frame);
  EXPECT_FALSE(facts.recovery_file);
  ASSERT_TRUE(facts.recovery_error);
  EXPECT_FALSE(facts.recovery_error->empty());
}

}  // namespace
}  // namespace corvane
