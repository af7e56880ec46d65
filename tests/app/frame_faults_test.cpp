// Faults in the frame and in the run of the window: an action that fails
// ends, not the session; a window that fails after its first frame writes
// the session's unsaved work to a recovery project.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/project.h"
#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/frame_loop.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/platform/session_end.h"
#include "app/shell/language.h"
#include "app/shell/memory_reserve.h"
#include "app/viewport/viewport.h"
#include "app_frames.h"
#include "core/project/project.h"

namespace corvane {
namespace {

void nudge(CorvaneApp& app, double dx) {
  begin_edit(app);
  app.model.nodes.begin()->second.pos[0] += dx;
  bump_revision(app.model);
}

class FrameFaults : public test::ProgramFrames {};

// A frame that failed before it changed anything.
const char* const kDisplayFailed =
    "Mémoire insuffisante : l'affichage n'a pas pu être mis à jour. Le modèle, ses modifications non "
    "enregistrées et l'historique d'annulation sont inchangés.";

const char* const kDrawingFailed =
    "Mémoire insuffisante : la vue 3D n'a pas pu être dessinée ; elle réessaiera dans un instant. Le modèle, ses "
    "modifications non enregistrées et l'historique d'annulation sont inchangés.";
// The same once the frame's edit stands: nothing says the model is unchanged.
const char* const kDrawingFailedAfterEdit =
    "Mémoire insuffisante : la vue 3D n'a pas pu être dessinée ; elle réessaiera dans un instant.";

// Memory runs out at one allocation after another of the frame in which the
// "new case" button is released: every time, the frame's edits are taken
// back, the error window opens and says the command did not complete (the
// frame carried the click), and the next frames draw as usual; past the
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
  std::size_t faults = 0, drawing_faults = 0, display_faults = 0;
  for (std::size_t n = 1; n < 1000000 && !made; n = n < 40 ? n + 1 : n * 5 / 4) {
    SCOPED_TRACE(n);
    const Model model = app.model;
    const std::vector<ModelSnapshot> undo = app.undo_stack, redo = app.redo_stack;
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
    if (*app.error_text == kDrawingFailedAfterEdit) {
      // The case was made; only the new scene of the view could not be.
      ++drawing_faults;
      EXPECT_EQ(app.model.cases.size(), cases + 1);
      ASSERT_TRUE(app.scene_cache);
      EXPECT_TRUE(app.scene_cache->failed);
    } else if (*app.error_text == kDisplayFailed) {
      // Never in the frame of the click: it would say that only the display
      // failed, when the click did not act.
      ++display_faults;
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
  EXPECT_EQ(display_faults, 0u);
  EXPECT_LT(drawing_faults, faults);
}

// A frame whose own steps ran out of memory (the fault contained, the frame
// painted as it could) tells the shell so, which then waits before the next
// frame; the next frame that goes through does not.
TEST_F(FrameFaults, AFrameShortOfMemoryIsToldToTheShell) {
  app.model = test::frame_model();
  h.frame(3);
  EXPECT_FALSE(app.frame_short_of_memory);
  struct Row {
    const char* what;
    std::size_t n;  // the first allocation refused, and every one after it
  };
  for (const Row& r : {Row{"from the first allocation on", 1}, Row{"from an allocation further on", 30}}) {
    SCOPED_TRACE(r.what);
    bool fired = false;
    h.set_body([&](ui::Context& ctx) {
      test::FailingAllocation failing(r.n, test::Shortage::AndLater);
      app.update(ctx);
      fired = failing.fired();
    });
    h.frame();
    ASSERT_TRUE(fired);
    EXPECT_TRUE(app.frame_short_of_memory);
    EXPECT_TRUE(app.error_text);
    h.set_body([this](ui::Context& ctx) { app.update(ctx); });
    h.frame();
    EXPECT_FALSE(app.frame_short_of_memory);
    app.error_text.reset();
  }
}

// A scene memory was too short for is not tried at every frame: the view
// stays empty and says why, and tries again at the next input (a pointer
// that only moves too) or, without input, once its wait (1 s, doubled with
// each failure in a row) is over; the frame then asks for itself. A retry
// that fails again leaves the error window as the user left it. A change of
// what the view shows tries at once.
TEST_F(FrameFaults, AViewMemoryWasShortForTriesAgainOnInputOrOnceItsWaitIsOver) {
  app.model = test::frame_model();
  raise_model_epoch(app);
  h.frame(2);
  // Memory refused at one allocation after another of a new scene, until one
  // falls within the building of the scene itself.
  auto fail_a_scene = [&] {
    bool drawing_failed = false;
    for (std::size_t n = 1; n < 10000 && !drawing_failed; ++n) {
      app.view.wireframe_display = !app.view.wireframe_display;  // a new key, so a new scene
      app.error_text.reset();
      try {
        test::FailingAllocation failing(n);
        (void)prepare_viewport_scene(app, h.ctx.time(), nullptr);
      } catch (const std::bad_alloc&) {
        continue;  // before the scene's own guard: the frame's guard has it
      }
      drawing_failed = app.error_text && *app.error_text == kDrawingFailed;
    }
    ASSERT_TRUE(drawing_failed);
    ASSERT_TRUE(app.scene_cache);
    EXPECT_TRUE(app.scene_cache->failed);
    EXPECT_TRUE(app.scene_cache->memory_short);
    EXPECT_EQ(app.scene_cache->refusals, 1u);
    EXPECT_DOUBLE_EQ(app.scene_cache->retry_at, h.ctx.time() + 1.0);
    EXPECT_FALSE(app.scene_cache->scene);
    EXPECT_TRUE(view_short_of_memory(app));
  };
  auto drawn = [&] {
    ASSERT_TRUE(app.scene_cache);
    EXPECT_FALSE(app.scene_cache->failed);
    EXPECT_TRUE(app.scene_cache->scene);
    EXPECT_FALSE(view_short_of_memory(app));
  };

  // Without input: not tried again within the wait, which the frame asks for.
  fail_a_scene();
  const SceneCache failed = *app.scene_cache;
  app.error_text.reset();  // the user closed the error window
  h.frame(3);
  EXPECT_FALSE(app.error_text);
  EXPECT_TRUE(app.scene_cache->failed);
  const std::vector<std::string> causes = h.ctx.repaint_causes();
  EXPECT_NE(std::find(causes.begin(), causes.end(), "view memory"), causes.end());
  // Once it is over (a second of frames of 1/60 s), drawn.
  h.frame(62);
  drawn();
  EXPECT_FALSE(app.error_text);

  // The pointer moved over the view: at once.
  fail_a_scene();
  app.error_text.reset();
  h.frame();
  EXPECT_TRUE(app.scene_cache->failed);
  h.move_to({750, 450});
  drawn();
  EXPECT_FALSE(app.error_text);

  // The window found memory again (after a look that found none): at once,
  // without input.
  fail_a_scene();
  app.error_text.reset();
  h.frame();
  EXPECT_TRUE(app.scene_cache->failed);
  h.set_body([this](ui::Context& ctx) {
    ctx.set_memory_found_again();
    app.update(ctx);
  });
  h.frame();
  h.set_body([this](ui::Context& ctx) { app.update(ctx); });
  drawn();
  EXPECT_FALSE(app.error_text);

  // A retry that fails again: the wait doubles, the error window the user
  // closed stays closed, the view still says why it is empty.
  bool failed_again = false;
  for (std::size_t n = 1; n < 10000 && !failed_again; ++n) {
    app.view.wireframe_display = failed.key.wireframe;
    app.scene_cache = failed;
    app.error_text.reset();
    try {
      test::FailingAllocation failing(n);
      (void)prepare_viewport_scene(app, failed.retry_at, nullptr);
    } catch (const std::bad_alloc&) {
      continue;
    }
    failed_again = app.scene_cache->failed;
  }
  ASSERT_TRUE(failed_again);
  EXPECT_TRUE(app.scene_cache->memory_short);
  EXPECT_EQ(app.scene_cache->refusals, 2u);
  EXPECT_DOUBLE_EQ(app.scene_cache->retry_at, failed.retry_at + 2.0);
  EXPECT_FALSE(app.error_text);
  EXPECT_TRUE(view_short_of_memory(app));

  // A change of what the view shows tries at once.
  app.view.wireframe_display = !app.view.wireframe_display;
  h.frame();
  drawn();
  EXPECT_FALSE(app.error_text);
}

// A capture stopped for lack of memory says so in the error window in its
// own words. The view, back from the capture's settings and short of the
// same memory for the scene they now call for, leaves those words there
// rather than put its own note (and its promise to try again) in their
// place; its scene still waits for memory as any other. Any other text in
// the error window is no capture's: the view's note takes its place.
TEST_F(FrameFaults, AViewShortOfMemoryAfterACaptureStoppedForItLeavesTheCapturesWords) {
  app.model = test::frame_model();
  raise_model_epoch(app);
  h.frame(2);
  struct Row {
    const char* what;
    std::uint8_t language;
    std::optional<std::string> shown;  // the error window when the scene fails
    std::optional<std::string> after;  // and after (none: as shown)
  };
  const Row rows[] = {
      {"picture", 0, "Capture interrompue : mémoire insuffisante pour prendre l'image de la vue 3D.", std::nullopt},
      {"view", 0, "Capture interrompue : mémoire insuffisante pour dessiner la vue 3D.", std::nullopt},
      {"picture, English", 1, "Capture stopped: not enough memory to take the picture of the 3D view.", std::nullopt},
      {"view, English", 1, "Capture stopped: not enough memory to draw the 3D view.", std::nullopt},
      {"the French words in English", 1, "Capture interrompue : mémoire insuffisante pour dessiner la vue 3D.",
       "Not enough memory: the 3D view could not be drawn; it will try again shortly. The model, its unsaved "
       "changes and the undo history are unchanged."},
      {"another text", 0, "Fichier invalide : essai", kDrawingFailed},
      {"nothing shown", 0, std::nullopt, kDrawingFailed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::ScopedLanguage language(r.language);
    bool failed = false;
    for (std::size_t n = 1; n < 10000 && !failed; ++n) {
      app.view.wireframe_display = !app.view.wireframe_display;  // a new key, so a new scene
      app.error_text = r.shown;
      try {
        test::FailingAllocation failing(n);
        (void)prepare_viewport_scene(app, h.ctx.time(), nullptr);
      } catch (const std::bad_alloc&) {
        continue;  // before the scene's own guard: the frame's guard has it
      }
      failed = app.scene_cache && app.scene_cache->failed;
    }
    ASSERT_TRUE(failed);
    EXPECT_TRUE(app.scene_cache->memory_short);
    EXPECT_TRUE(view_short_of_memory(app));
    EXPECT_EQ(app.error_text, r.after ? r.after : r.shown);
  }
}

// A drag of the joint's X field over three frames, memory refused in the
// second frame that moves it: that frame's move alone is taken back, and the
// gesture stays one undo step back to where it began, whether the drag goes
// on or the error window ends it.
TEST_F(FrameFaults, AFailedFrameOfADragTakesBackOnlyItsOwnMove) {
  std::size_t faults = 0;
  for (std::size_t n : {1u, 3u, 10u, 40u, 150u, 600u, 2500u}) {
    SCOPED_TRACE(n);
    app.model = test::frame_model();
    app.undo_stack.clear();
    app.redo_stack.clear();
    raise_model_epoch(app);
    mark_model_saved(app);
    app.error_text.reset();
    app.view.left_tab = LeftTab::Model;
    app.view.selected_segments.clear();
    app.view.selected_nodes = {5};
    h.set_body([this](ui::Context& ctx) { app.update(ctx); });
    h.frame(3);
    const Vec3 start = app.model.nodes.at(5).pos;
    int frame = 0;
    bool fired = false;
    std::vector<Vec3> after;  // the joint after each frame of the drag
    std::vector<bool> current;
    h.set_body([&](ui::Context& ctx) {
      ++frame;
      if (frame == 3) {
        test::FailingAllocation failing(n);
        app.update(ctx);
        fired = failing.fired();
      } else {
        app.update(ctx);
      }
      after.push_back(app.model.nodes.at(5).pos);
    });
    h.drag("node_xyz/row#0/x", {{10, 0}, {20, 0}, {30, 0}});
    h.set_body([this](ui::Context& ctx) { app.update(ctx); });
    ASSERT_EQ(after.size(), 5u);  // press, three moves, release
    ASSERT_NE(after[1], start);   // the first move moved it
    if (fired && after[2] == after[1]) {
      ++faults;
      ASSERT_TRUE(app.error_text);
      EXPECT_EQ(app.error_text->rfind("Mémoire insuffisante : ", 0), 0u);
    }
    // One undo step for the gesture, back to where it began.
    ASSERT_EQ(app.undo_stack.size(), 1u);
    EXPECT_EQ(app.undo_stack.back().nodes.at(5).pos, start);
    EXPECT_TRUE(has_unsaved_changes(app));
    h.frame();
    undo(app);
    EXPECT_EQ(app.model.nodes.at(5).pos, start);
  }
  EXPECT_GT(faults, 2u);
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

// The names in the folder (none when it does not exist).
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    names.push_back(platform::path_utf8(it->path().filename()));
  }
  return names;
}

// A frame whose project text runs to megabytes: a zigzag of joints, each
// segment loaded in one case.
Model long_frame(int joints) {
  Model m = test::frame_model();
  LoadCase loads;
  loads.name = "Charges réparties";
  u64 previous = *add_node(m, {0.0, 5000.0, 0.0});
  for (int i = 1; i < joints; ++i) {
    const u64 next = *add_node(m, {1000.0 * i, 5000.0 + (i % 2) * 750.0, 0.0});
    const u64 seg = *add_segment(m, previous, next);
    m.segments.at(seg).section = 2;
    loads.loads.push_back(load::Distributed{seg, {0.0, 0.0, -1.5 * i}, LoadFrame::Global});
    previous = next;
  }
  (void)add_case(m, loads);
  return m;
}

// The fault that ends the session: an allocation refused.
bool allocation_refused() {
  try {
    std::vector<char> block(64);
    volatile char first = block[0];
    (void)first;
    return false;
  } catch (const std::bad_alloc&) {
    return true;
  }
}

// Memory runs out and stays short: what the session's end may use is the
// memory reserve that the first refused allocation gave back.
class RunFailureShortOfMemory : public RunFailure {
 protected:
  void TearDown() override {
    release_memory_reserve();
    std::set_new_handler(nullptr);
  }
};

TEST_F(RunFailureShortOfMemory, TheReserveWritesARecoveryProjectLargerThanItself) {
  app.model = long_frame(4000);
  raise_model_epoch(app);
  mark_model_saved(app);
  nudge(app, 25.0);
  const std::string expected = serialize_model(app.model).value();
  constexpr std::size_t kReserve = std::size_t{1} << 20;
  ASSERT_GT(expected.size(), 2 * kReserve);  // the text whole would not fit in what is left
  install_memory_reserve(kReserve);
  RunFailureFacts facts;
  bool refused = false, reserve_given_back = false;
  std::size_t refusals = 0;
  {
    // Nothing but the code under test may allocate in here.
    test::FailingAllocation full(1, test::Shortage::Exhausted);
    refused = allocation_refused();  // the fault that ends the session
    reserve_given_back = !memory_reserve_held();
    record_run_failure(app, true, facts);
    refusals = full.refusals();
  }
  ASSERT_TRUE(refused);
  EXPECT_TRUE(reserve_given_back);
  // Only the fault was refused: the writing, while the heap stayed full,
  // took no more than the reserve had given back.
  EXPECT_EQ(refusals, 1u);
  EXPECT_FALSE(facts.recovery_error) << *facts.recovery_error;
  ASSERT_TRUE(facts.recovery_file);
  EXPECT_EQ(platform::read_file(platform::path_from_utf8(*facts.recovery_file)).value(), expected);
}

// A reserve too small for the writing: the box says why, in words, and no
// part of a file is left behind.
TEST_F(RunFailureShortOfMemory, AReserveTooSmallIsToldAsNotEnoughMemory) {
  struct Row {
    std::uint8_t language;
    const char* reason;
  };
  for (const Row r : {Row{0, "mémoire insuffisante"}, Row{1, "not enough memory"}}) {
    SCOPED_TRACE(r.reason);
    test::ScopedLanguage language(r.language);
    nudge(app, 25.0);
    install_memory_reserve(16 << 10);
    RunFailureFacts facts;
    bool refused = false;
    {
      test::FailingAllocation full(1, test::Shortage::Exhausted);
      refused = allocation_refused();
      record_run_failure(app, true, facts);
    }
    ASSERT_TRUE(refused);
    EXPECT_TRUE(facts.after_first_frame);
    EXPECT_FALSE(facts.recovery_file);
    EXPECT_EQ(facts.recovery_error, std::optional<std::string>(r.reason));
    EXPECT_EQ(names_in(data.folder()), std::vector<std::string>{});
  }
}

// An allocation refused at any point of the writing: the recovery project is
// written whole or not at all, the facts say which, and nothing escapes.
TEST_F(RunFailureShortOfMemory, ARefusalAnywhereLeavesAWholeFileOrNoneAndTellsWhich) {
  nudge(app, 25.0);
  const std::string expected = serialize_model(app.model).value();
  std::size_t allocations = 0;
  {
    RunFailureFacts facts;
    test::AllocationCount count;
    record_run_failure(app, true, facts);
    allocations = count.count();
    ASSERT_TRUE(facts.recovery_file);
    std::filesystem::remove(platform::path_from_utf8(*facts.recovery_file));
  }
  ASSERT_GT(allocations, 5u);
  std::size_t written = 0, refused = 0;
  for (std::size_t n = 1; n <= allocations + 1; ++n) {
    SCOPED_TRACE(n);
    RunFailureFacts facts;
    bool escaped = false;
    {
      test::FailingAllocation once(n, test::Shortage::Once);
      try {
        record_run_failure(app, true, facts);
      } catch (...) {
        escaped = true;
      }
    }
    EXPECT_FALSE(escaped);
    if (facts.recovery_file) {
      ++written;
      EXPECT_FALSE(facts.recovery_error);
      EXPECT_EQ(platform::read_file(platform::path_from_utf8(*facts.recovery_file)).value(), expected);
      std::filesystem::remove(platform::path_from_utf8(*facts.recovery_file));
    } else {
      ++refused;
      EXPECT_EQ(facts.recovery_error, std::optional<std::string>("mémoire insuffisante"));
    }
    EXPECT_EQ(names_in(data.folder()), std::vector<std::string>{});
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(refused, 0u);
  EXPECT_GT(written, 0u);
}

// Memory refused for a while during the writing, then back: the writer
// tries again within its time and writes the file whole, once. Memory that
// stays short past that time is told as before, with no file left behind.
TEST_F(RunFailureShortOfMemory, TheWriterTriesAgainWhenMemoryComesBackWithinItsTime) {
  nudge(app, 25.0);
  const std::string expected = serialize_model(app.model).value();
  const auto within = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(30); };
  struct Row {
    const char* name;
    std::size_t first;   // the first refused allocation of the writing
    std::size_t burst;   // refusals in a row, each ending a try
  };
  const Row rows[] = {
      {"four refusals from the first allocation", 1, 4},
      {"four refusals later in the writing", 6, 4},
      {"twelve refusals", 3, 12},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RunFailureFacts facts;
    std::size_t refusals = 0;
    {
      test::FailingAllocation burst(r.first, test::BurstLength{r.burst});
      record_run_failure(app, true, facts, within());
      refusals = burst.refusals();
    }
    EXPECT_EQ(refusals, r.burst);  // every refusal met, memory then back
    ASSERT_TRUE(facts.recovery_file) << facts.recovery_error.value_or("");
    EXPECT_FALSE(facts.recovery_error);
    EXPECT_EQ(facts.recovery, RunFailureFacts::Recovery::Written);
    EXPECT_EQ(platform::read_file(platform::path_from_utf8(*facts.recovery_file)).value(), expected);
    EXPECT_EQ(names_in(data.folder()).size(), 1u);  // the failed tries left nothing
    std::filesystem::remove(platform::path_from_utf8(*facts.recovery_file));
  }
  // Short to the end of its time.
  RunFailureFacts facts;
  {
    test::FailingAllocation lasting(1, test::Shortage::AndLater);
    record_run_failure(app, true, facts, std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
  }
  EXPECT_FALSE(facts.recovery_file);
  EXPECT_EQ(facts.recovery, RunFailureFacts::Recovery::ShortOfMemory);
  EXPECT_EQ(names_in(data.folder()), std::vector<std::string>{});
  // Without a time to try again in, one try.
  {
    test::FailingAllocation burst(1, test::BurstLength{1});
    record_run_failure(app, true, facts);
  }
  EXPECT_FALSE(facts.recovery_file);
  EXPECT_EQ(facts.recovery, RunFailureFacts::Recovery::ShortOfMemory);
}

// The rescue registered for the endings that return to no caller.
class SessionRescueOfTheApp : public RunFailure {
 protected:
  void TearDown() override { platform::set_session_rescue(nullptr); }
  std::shared_ptr<RunFailureFacts> facts = std::make_shared<RunFailureFacts>();
};

TEST_F(SessionRescueOfTheApp, WritesOnceWhoeverAsksFirst) {
  {
    SessionRescue rescue(app, facts);
    nudge(app, 25.0);
    rescue.first_frame_painted();
    EXPECT_TRUE(platform::run_session_rescue());
    EXPECT_FALSE(platform::run_session_rescue());  // the failed run, then std::terminate: one file
  }
  EXPECT_TRUE(facts->after_first_frame);
  ASSERT_TRUE(facts->recovery_file);
  EXPECT_EQ(names_in(data.folder()).size(), 1u);
  // Gone with the application.
  EXPECT_FALSE(platform::run_session_rescue());
}

TEST_F(SessionRescueOfTheApp, NothingIsWrittenBeforeTheFirstFrame) {
  SessionRescue rescue(app, facts);
  nudge(app, 25.0);
  EXPECT_TRUE(platform::run_session_rescue());
  EXPECT_FALSE(facts->after_first_frame);
  EXPECT_FALSE(facts->recovery_file);
  EXPECT_FALSE(facts->recovery_error);
  EXPECT_EQ(names_in(data.folder()), std::vector<std::string>{});
}

// An ending on another thread while a frame runs: it waits for the frame,
// writes, and keeps the application still from then on.
TEST_F(SessionRescueOfTheApp, AnEndingOnAnotherThreadWaitsForTheFrame) {
  SessionRescue rescue(app, facts);
  rescue.first_frame_painted();
  nudge(app, 25.0);
  std::unique_lock frame(rescue.frame_lock());  // this thread is in a frame
  std::promise<void> rescued, release;
  auto ending = std::async(std::launch::async, [&] {
    const bool ran = platform::run_session_rescue();
    rescued.set_value();
    release.get_future().wait();
    rescue.frame_lock().unlock();  // what the test takes back; a real ending keeps it to the end
    return ran;
  });
  auto done = rescued.get_future();
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  nudge(app, 5.0);  // the frame's own edit, written with the others
  const std::string expected = serialize_model(app.model).value();
  frame.unlock();
  done.wait();
  ASSERT_TRUE(facts->recovery_file) << facts->recovery_error.value_or("");
  EXPECT_FALSE(rescue.frame_lock().try_lock());  // no other frame runs
  release.set_value();
  EXPECT_TRUE(ending.get());
  EXPECT_EQ(platform::read_file(platform::path_from_utf8(*facts->recovery_file)).value(), expected);
}

// A dialog of the system holds the frame that opened it until it closes:
// an ending writes the application as the dialog found it, at once, whether
// it comes on another thread (a stop signal, a fault in a job) or through
// the dialog's own loop on the interface thread (Windows' WM_ENDSESSION);
// what the frame would do after the dialog is not done.
TEST_F(SessionRescueOfTheApp, AnEndingOnAnotherThreadWhileADialogHoldsTheFrameWritesWhatTheDialogFound) {
  SessionRescue rescue(app, facts);
  rescue.first_frame_painted();
  nudge(app, 25.0);
  std::promise<void> opened, closed;
  std::atomic<bool> went_on{false};
  // The interface thread: a frame whose command opens a dialog.
  auto interface = std::async(std::launch::async, [&] {
    std::lock_guard frame(rescue.frame_lock());
    nudge(app, 5.0);  // a command of this frame, before the one that opens the dialog
    {
      const platform::HeldFrame dialog;
      opened.set_value();
      closed.get_future().wait();
    }
    went_on = true;
    nudge(app, 7.0);  // the command goes on after its dialog
  });
  opened.get_future().wait();
  const std::string expected = serialize_model(app.model).value();  // the interface thread waits
  EXPECT_TRUE(platform::run_session_rescue());
  ASSERT_TRUE(facts->recovery_file) << facts->recovery_error.value_or("");
  EXPECT_EQ(platform::read_file(platform::path_from_utf8(*facts->recovery_file)).value(), expected);
  closed.set_value();  // the ending closes the dialog
  // Claimed by the ending: the frame goes no further (the process ends).
  EXPECT_EQ(interface.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_FALSE(went_on);
  platform::release_held_frame();
  interface.get();
  EXPECT_TRUE(went_on);
}

// Windows' WM_ENDSESSION comes through the dialog's own loop, on the
// interface thread, inside the frame that opened the dialog: the ending
// writes what the dialog found without waiting for the frame it runs in.
TEST_F(SessionRescueOfTheApp, AnEndingThroughTheDialogsLoopWritesWhatTheDialogFound) {
  SessionRescue rescue(app, facts);
  rescue.first_frame_painted();
  nudge(app, 25.0);
  std::lock_guard frame(rescue.frame_lock());
  nudge(app, 5.0);
  const std::string expected = serialize_model(app.model).value();
  bool ran = false;
  {
    const platform::HeldFrame dialog;
    ran = platform::run_session_rescue();
  }
  EXPECT_TRUE(ran);
  ASSERT_TRUE(facts->recovery_file) << facts->recovery_error.value_or("");
  EXPECT_EQ(platform::read_file(platform::path_from_utf8(*facts->recovery_file)).value(), expected);
}

TEST_F(SessionRescueOfTheApp, AFrameThatDoesNotEndIsToldNotWaitedForForEver) {
  SessionRescue rescue(app, facts, std::chrono::milliseconds(50));
  rescue.first_frame_painted();
  nudge(app, 25.0);
  std::unique_lock frame(rescue.frame_lock());
  auto ending = std::async(std::launch::async, [] { return platform::run_session_rescue(); });
  EXPECT_TRUE(ending.get());
  EXPECT_FALSE(facts->recovery_file);
  EXPECT_EQ(facts->recovery_error, std::optional<std::string>("le programme ne répondait plus"));
  EXPECT_EQ(names_in(data.folder()), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane
