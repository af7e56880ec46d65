#include <cstdint>
#include <functional>
#include <optional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/action_guard.h"
#include "app/commands/editing.h"
#include "app/commands/import_driver.h"
#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/shell/memory_reserve.h"
#include "app/state.h"

namespace corvane {
namespace {

std::string frame_step() {
  return platform::read_file(platform::path_from_utf8(CORVANE_SOURCE_DIR "/tests/app/data/frame.step")).value();
}

// One edit as the panels make it: a snapshot, then the first joint moves.
void nudge(CorvaneApp& app, double dx) {
  begin_edit(app);
  app.model.nodes.begin()->second.pos[0] += dx;
  bump_revision(app.model);
}

enum class History { FullUndoStack, RedoWaiting, AllSaved };

// The portal frame after a session of edits, with its mesh and a solve's
// results current.
CorvaneApp session(History history) {
  CorvaneApp app;
  app.model = test::frame_model();
  raise_model_epoch(app);
  mark_model_saved(app);
  switch (history) {
    case History::FullUndoStack:  // the next edit drops the oldest snapshot
      for (int i = 0; i < 52; ++i) {
        nudge(app, 1.0);
        if (i == 40) mark_model_saved(app);
      }
      break;
    case History::RedoWaiting:  // the next edit empties the redo stack
      for (int i = 0; i < 6; ++i) nudge(app, 1.0);
      undo(app);
      break;
    case History::AllSaved:
      for (int i = 0; i < 3; ++i) nudge(app, 1.0);
      mark_model_saved(app);
      break;
  }
  EXPECT_TRUE(make_mesh_current(app));
  app.static_results = Stamped<StaticResults>{StaticResults{}, current_stamp(app)};
  app.status = "avant";
  return app;
}

// What a failed action must leave as it found it.
struct Before {
  explicit Before(const CorvaneApp& app)
      : model(app.model), undo(app.undo_stack), redo(app.redo_stack), unsaved(has_unsaved_changes(app)),
        status(app.status) {}
  Model model;
  std::vector<ModelSnapshot> undo, redo;
  bool unsaved;
  std::string status;

  void expect_kept(const CorvaneApp& app) const {
    Model now = app.model;
    EXPECT_GE(now.revision, model.revision);
    now.revision = model.revision;  // raised as undo raises it, so that nothing made since can match
    EXPECT_EQ(now, model);
    EXPECT_EQ(app.undo_stack, undo);
    EXPECT_EQ(app.redo_stack, redo);
    EXPECT_EQ(has_unsaved_changes(app), unsaved);
    EXPECT_TRUE(mesh_is_current(app));
    EXPECT_TRUE(static_results_current(app));
    EXPECT_EQ(app.status, status);
    EXPECT_FALSE(app.import_report);
    EXPECT_FALSE(app.edit_journal);
  }
};

const char* const kImportOutOfMemory =
    "Mémoire insuffisante : l'import CAO n'a pas abouti. Le modèle, ses modifications non enregistrées et "
    "l'historique d'annulation sont inchangés.";

class ActionGuard : public ::testing::Test {
 protected:
  void SetUp() override { set_ui_language(0); }
  void TearDown() override { set_ui_language(0); }
};

// Memory runs out at every allocation of frame.step's import in turn, into
// sessions made by `make` with each history: each time the import ends with
// its message and the session is as it was; past the last allocation the
// import goes through and `completed` checks the session against it.
void sweep_import(const std::function<CorvaneApp(History)>& make,
                  const std::function<void(const CorvaneApp&, const Before&)>& completed_check) {
  const std::string bytes = frame_step();
  for (History history : {History::FullUndoStack, History::RedoWaiting, History::AllSaved}) {
    SCOPED_TRACE(static_cast<int>(history));
    bool completed = false;
    std::size_t faults = 0;
    for (std::size_t n = 1; n < 100000 && !completed; ++n) {
      CorvaneApp app = make(history);
      const Before before(app);
      const std::function<void()> import = [&] { import_cad(app, "/plans/frame.step", bytes); };
      bool ok = false, fired = false;
      {
        test::FailingAllocation failing(n);
        ok = run_user_action(app, UserAction::CadImport, import);
        fired = failing.fired();
      }
      if (!fired) {
        EXPECT_TRUE(ok);
        completed_check(app, before);
        completed = true;
        break;
      }
      ++faults;
      SCOPED_TRACE(n);
      EXPECT_FALSE(ok);
      ASSERT_TRUE(app.error_text);
      EXPECT_EQ(*app.error_text, kImportOutOfMemory);
      before.expect_kept(app);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_TRUE(completed);
    EXPECT_GT(faults, 20u);  // the import does allocate along the way
  }
}

// Memory runs out at every allocation of an import in turn: each time the
// import ends with its message and the session is as it was; past the last
// allocation the import goes through.
TEST_F(ActionGuard, ImportRunningOutOfMemoryAnywhereLeavesTheSessionAsItWas) {
  sweep_import(session, [](const CorvaneApp& app, const Before& before) {
    EXPECT_EQ(app.status.rfind("Import : 4 courbes", 0), 0u) << app.status;
    EXPECT_EQ(app.undo_stack.size(), std::min<std::size_t>(before.undo.size() + 1, kUndoLimit));
    EXPECT_TRUE(app.redo_stack.empty());
    EXPECT_TRUE(has_unsaved_changes(app));
  });
}

// A session whose model holds the portal frame as importing frame.step left
// it, followed by edits that leave its joints and segments alone.
CorvaneApp imported_session(History history) {
  CorvaneApp app;
  app.model = new_project_model(Preferences{});
  import_cad(app, "/plans/frame.step", frame_step());
  close_import_report(app);
  raise_model_epoch(app);
  mark_model_saved(app);
  const auto sagitta = [&](double s) {
    begin_edit(app);
    app.model.settings.arc_sagitta = s;
    bump_revision(app.model);
  };
  switch (history) {
    case History::FullUndoStack:
      for (int i = 0; i < 52; ++i) sagitta(1.0 + 0.01 * i);
      break;
    case History::RedoWaiting:
      for (int i = 0; i < 6; ++i) sagitta(1.0 + 0.01 * i);
      undo(app);
      break;
    case History::AllSaved:
      sagitta(2.0);
      mark_model_saved(app);
      break;
  }
  EXPECT_TRUE(make_mesh_current(app));
  app.static_results = Stamped<StaticResults>{StaticResults{}, current_stamp(app)};
  app.status = "avant";
  return app;
}

// The same file imported again changes nothing: memory running out at every
// allocation in turn leaves the session as it was; past the last one the
// import says so and leaves the model (its revision too, so the mesh and the
// results stay current), both stacks and the unsaved state as they were.
TEST_F(ActionGuard, AnImportThatChangesNothingRunningOutOfMemoryAnywhereLeavesTheSessionAsItWas) {
  sweep_import(imported_session, [](const CorvaneApp& app, const Before& before) {
    EXPECT_EQ(app.status, "Import : 4 courbes → rien de nouveau, le modèle est inchangé (8 fusions).");
    EXPECT_EQ(app.model, before.model);
    EXPECT_EQ(app.undo_stack, before.undo);
    EXPECT_EQ(app.redo_stack, before.redo);
    EXPECT_EQ(has_unsaved_changes(app), before.unsaved);
    EXPECT_TRUE(mesh_is_current(app));
    EXPECT_TRUE(static_results_current(app));
    EXPECT_TRUE(app.import_report);
  });
}

// Memory that stays short: a second refusal, and every later one, while the
// first is contained. Nothing escapes: the import's edits are taken back, the
// status line is as it was, and the message is made from the memory reserve
// the first refusal gave back or, when even that is gone, is the one made
// beforehand.
TEST_F(ActionGuard, ContainingAFaultNeedsNoMemory) {
  const std::string bytes = frame_step();
  struct Row {
    test::Shortage shortage;
    bool reserve;
  };
  const Row rows[] = {{test::Shortage::AndLater, false},
                      {test::Shortage::Exhausted, true},
                      {test::Shortage::Exhausted, false}};
  for (const Row& r : rows) {
    for (std::size_t n : {1u, 2u, 5u, 30u, 100u, 300u}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(r.shortage) << " reserve " << r.reserve << " n " << n);
      prepare_fault_texts();
      if (r.reserve) install_memory_reserve(std::size_t{1} << 20);
      CorvaneApp app = session(History::FullUndoStack);
      const Before before(app);
      const std::function<void()> import = [&] { import_cad(app, "/plans/frame.step", bytes); };
      bool fired = false;
      {
        test::FailingAllocation failing(n, r.shortage);
        EXPECT_FALSE(run_user_action(app, UserAction::CadImport, import));
        fired = failing.fired();
      }
      release_memory_reserve();
      std::set_new_handler(nullptr);
      ASSERT_TRUE(fired);
      before.expect_kept(app);
      EXPECT_EQ(app.error_text, kImportOutOfMemory);
    }
  }
}

TEST_F(ActionGuard, OtherFaultsNameTheirTextAndTheAction) {
  struct Row {
    UserAction what;
    std::function<void()> fault;
    std::uint8_t language;
    std::string text;
  };
  const Row rows[] = {
      {UserAction::Command, [] { throw std::logic_error("index hors limites"); }, 0,
       "Erreur interne (index hors limites) : la commande n'a pas abouti. Le modèle, ses modifications non "
       "enregistrées et l'historique d'annulation sont inchangés."},
      {UserAction::Export, [] { throw 42; }, 0,
       "Erreur interne (sans message) : l'export n'a pas abouti. Le modèle, ses modifications non enregistrées "
       "et l'historique d'annulation sont inchangés."},
      {UserAction::OpenProject, [] { throw std::bad_alloc(); }, 1,
       "Not enough memory: opening the project did not complete. The model, its unsaved changes and the undo "
       "history are unchanged."},
      {UserAction::CadImport, [] { throw std::runtime_error(""); }, 1,
       "Internal error (no message): the CAD import did not complete. The model, its unsaved changes and the "
       "undo history are unchanged."},
  };
  for (const Row& r : rows) {
    set_ui_language(r.language);
    CorvaneApp app = session(History::RedoWaiting);
    const Before before(app);
    EXPECT_FALSE(run_user_action(app, r.what, [&] {
      nudge(app, 5.0);
      nudge(app, 7.0);
      r.fault();
    }));
    ASSERT_TRUE(app.error_text);
    EXPECT_EQ(*app.error_text, r.text);
    before.expect_kept(app);
  }
}

// A frame without input that fails before it changed anything lost only its
// drawing, and says so rather than speak of a command; one that changed
// something is a command taken back.
TEST_F(ActionGuard, AFrameThatChangedNothingSaysItsDisplayFailed) {
  struct Row {
    std::function<void(CorvaneApp&)> before_fault;
    std::uint8_t language;
    std::string text;
  };
  const Row rows[] = {
      {[](CorvaneApp&) {}, 0,
       "Mémoire insuffisante : l'affichage n'a pas pu être mis à jour. Le modèle, ses modifications non "
       "enregistrées et l'historique d'annulation sont inchangés."},
      {[](CorvaneApp&) {}, 1,
       "Not enough memory: the display could not be updated. The model, its unsaved changes and the undo history "
       "are unchanged."},
      {[](CorvaneApp& a) { nudge(a, 2.0); }, 0,
       "Mémoire insuffisante : la commande n'a pas abouti. Le modèle, ses modifications non enregistrées et "
       "l'historique d'annulation sont inchangés."},
      {[](CorvaneApp& a) { a.status = "Calcul de 1 cas…"; }, 1,
       "Not enough memory: the command did not complete. The model, its unsaved changes and the undo history are "
       "unchanged."},
  };
  for (const Row& r : rows) {
    set_ui_language(r.language);
    CorvaneApp app = session(History::AllSaved);
    const Before before(app);
    EXPECT_FALSE(run_user_action(app, UserAction::Frame, [&] {
      r.before_fault(app);
      throw std::bad_alloc();
    }));
    EXPECT_EQ(app.error_text, r.text);
    before.expect_kept(app);
  }
}

// A frame that carried input is the frame of the command it started. The
// command failing says so in its own words, and a later fault of the frame
// leaves them; a fault before any command began says the command did not
// complete; once the command completed, only the display failed.
TEST_F(ActionGuard, AFrameThatCarriedInputSaysWhetherItsCommandActed) {
  const auto text = [](const char* phrase) {
    return std::string("Mémoire insuffisante : ") + phrase +
           ". Le modèle, ses modifications non enregistrées et l'historique d'annulation sont inchangés.";
  };
  // Once a command completed, the model or the history did change.
  const auto after_command = [](const char* phrase) { return std::string("Mémoire insuffisante : ") + phrase + "."; };
  struct Row {
    const char* what;
    std::function<void(CorvaneApp&)> before_fault;  // runs in the frame, before its fault
    bool frame_fails;  // after the command
    std::string text;
    bool edited;  // the command's edit stands
  };
  const Row rows[] = {
      {"no command began", [](CorvaneApp&) {}, true, text("la commande n'a pas abouti"), false},
      {"the command failed, the frame went on",
       [](CorvaneApp& a) {
         EXPECT_FALSE(run_command(a, UserAction::LinkSegments, [&] {
           nudge(a, 2.0);
           throw std::bad_alloc();
         }));
       },
       false, text("la liaison des segments proches n'a pas abouti"), false},
      {"the command failed, then the frame",
       [](CorvaneApp& a) {
         EXPECT_FALSE(run_command(a, UserAction::Save, [] { throw std::bad_alloc(); }));
       },
       true, text("l'enregistrement n'a pas abouti"), false},
      {"the command completed, then the frame failed",
       [](CorvaneApp& a) { EXPECT_TRUE(run_command(a, UserAction::Undo, [&] { nudge(a, 2.0); })); }, true,
       after_command("l'affichage n'a pas pu être mis à jour"), true},
      {"a step of the frame that saved its change at once, then the frame failed",
       [](CorvaneApp& a) {
         nudge(a, 2.0);
         settle_edits(a);
         note_command_completed(a);
       },
       true, after_command("l'affichage n'a pas pu être mis à jour"), true},
      {"the frame's own edit taken back after the command failed",
       [](CorvaneApp& a) {
         EXPECT_FALSE(run_command(a, UserAction::StartStudy, [] { throw std::bad_alloc(); }));
         nudge(a, 3.0);
       },
       true, text("la commande n'a pas abouti"), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app = session(History::AllSaved);
    const Before before(app);
    const bool completed = run_user_action(app, UserAction::InputFrame, [&] {
      r.before_fault(app);
      if (r.frame_fails) throw std::bad_alloc();
    });
    EXPECT_EQ(completed, !r.frame_fails);
    ASSERT_TRUE(app.error_text);
    EXPECT_EQ(*app.error_text, r.text);
    if (r.edited) {
      EXPECT_EQ(app.undo_stack.size(), before.undo.size() + 1);
    } else {
      Model now = app.model;
      now.revision = before.model.revision;
      EXPECT_EQ(now, before.model);
      EXPECT_EQ(app.undo_stack, before.undo);
      EXPECT_EQ(app.status, before.status);
    }
  }
}

// A fault after something the user did stands — a command that completed
// (undo, redo, a change saved at once), an edit of the frame, an import
// that completed — never says that the model, its unsaved changes and the
// undo history are unchanged; with nothing standing before it, it does.
TEST_F(ActionGuard, AMessageSaysUnchangedOnlyWhenNothingDoneBeforeStands) {
  const std::bad_alloc memory;
  const std::string bytes = frame_step();
  struct Row {
    const char* what;
    std::function<void(CorvaneApp&)> before;  // in the frame, before the drawing fails
    bool unchanged;
  };
  const Row rows[] = {
      {"nothing before", [](CorvaneApp&) {}, true},
      {"an undo that completed", [](CorvaneApp& a) { EXPECT_TRUE(run_command(a, UserAction::Undo, [&] { undo(a); })); },
       false},
      {"a redo that completed", [](CorvaneApp& a) { EXPECT_TRUE(run_command(a, UserAction::Redo, [&] { redo(a); })); },
       false},
      {"a change saved at once", [](CorvaneApp& a) { note_command_completed(a); }, false},
      {"an edit of the frame", [](CorvaneApp& a) { nudge(a, 2.0); }, false},
      {"an import that completed",
       [&bytes](CorvaneApp& a) {
         EXPECT_TRUE(run_user_action(a, UserAction::CadImport, [&] { import_cad(a, "/plans/frame.step", bytes); }));
       },
       false},
      {"a command that failed",
       [](CorvaneApp& a) { EXPECT_FALSE(run_command(a, UserAction::Save, [] { throw std::bad_alloc(); })); }, true},
  };
  for (const Row& r : rows) {
    for (const std::uint8_t language : {std::uint8_t{0}, std::uint8_t{1}}) {
      SCOPED_TRACE(::testing::Message() << r.what << ", language " << int(language));
      set_ui_language(language);
      CorvaneApp app = session(History::RedoWaiting);
      undo(app);  // something to redo and to undo
      EXPECT_TRUE(run_user_action(app, UserAction::InputFrame, [&] {
        r.before(app);
        EXPECT_FALSE(run_user_action(app, UserAction::Drawing, [] { throw std::bad_alloc(); }));
      }));
      const std::string expected = language == 0
                                       ? std::string("Mémoire insuffisante : la vue 3D n'a pas pu être dessinée ; elle réessaiera dans un instant.") +
                                             (r.unchanged ? " Le modèle, ses modifications non enregistrées et "
                                                            "l'historique d'annulation sont inchangés."
                                                          : "")
                                       : std::string("Not enough memory: the 3D view could not be drawn; it will try again shortly.") +
                                             (r.unchanged ? " The model, its unsaved changes and the undo history "
                                                            "are unchanged."
                                                          : "");
      EXPECT_EQ(app.error_text, expected);
      EXPECT_EQ(action_fault_text(UserAction::Drawing, &memory, r.unchanged), expected);
    }
  }
}

// Memory short for good: the message cannot be made, and the one told is
// put together in room taken beforehand — always the failing command's own,
// whatever failed before it, whether the error window was closed in between
// or still shows another command's message, in the language shown, a
// dozen times in a row.
TEST_F(ActionGuard, WithMemoryGoneEachFailureIsToldInItsOwnWords) {
  const std::bad_alloc memory;
  const UserAction sequence[] = {UserAction::StartModal, UserAction::Export,     UserAction::Export,
                                 UserAction::Export,     UserAction::Save,       UserAction::StartStudy,
                                 UserAction::Export,     UserAction::Undo,       UserAction::Export,
                                 UserAction::Redo,       UserAction::LinkSegments, UserAction::Export};
  for (const bool window_closed : {true, false}) {
    for (const std::uint8_t language : {std::uint8_t{0}, std::uint8_t{1}}) {
      SCOPED_TRACE(::testing::Message() << (window_closed ? "window closed" : "window left open") << ", language "
                                        << int(language));
      set_ui_language(language);
      prepare_fault_texts();
      CorvaneApp app = session(History::AllSaved);
      std::size_t k = 0;
      for (const UserAction what : sequence) {
        SCOPED_TRACE(k++);
        if (window_closed) app.error_text.reset();
        std::optional<test::FailingAllocation> gone;
        EXPECT_FALSE(run_command(app, what, [&] {
          gone.emplace(1, test::Shortage::AndLater);
          std::vector<double> grown(64);
          (void)grown;
        }));
        ASSERT_TRUE(gone);
        EXPECT_GT(gone->refusals(), 1u);  // the message too was refused
        gone.reset();
        EXPECT_EQ(app.error_text, action_fault_text(what, &memory));
      }
    }
  }
  set_ui_language(0);
  prepare_fault_texts();
}

// An action inside another (an import inside the frame) is taken back alone;
// once it has completed, a later fault of the outer one takes back only what
// came after it.
TEST_F(ActionGuard, NestedActionsTakeBackTheirOwnEdits) {
  const std::string bytes = frame_step();
  {
    CorvaneApp app = session(History::FullUndoStack);
    Model after_nudge;
    EXPECT_TRUE(run_user_action(app, UserAction::Command, [&] {
      nudge(app, 3.0);
      after_nudge = app.model;
      EXPECT_FALSE(run_user_action(app, UserAction::CadImport, [&] {
        import_cad(app, "/plans/frame.step", bytes);
        throw std::bad_alloc();
      }));
    }));
    // The nudge before it stands: the message does not say the model is
    // unchanged.
    EXPECT_EQ(*app.error_text, "Mémoire insuffisante : l'import CAO n'a pas abouti.");
    after_nudge.revision = app.model.revision;
    EXPECT_EQ(app.model, after_nudge);
    EXPECT_EQ(app.undo_stack.size(), kUndoLimit);
  }
  {
    CorvaneApp app = session(History::FullUndoStack);
    Model imported;
    std::vector<ModelSnapshot> undo;
    EXPECT_FALSE(run_user_action(app, UserAction::Command, [&] {
      nudge(app, 3.0);
      EXPECT_TRUE(run_user_action(app, UserAction::CadImport, [&] { import_cad(app, "/plans/frame.step", bytes); }));
      imported = app.model;
      undo = app.undo_stack;
      nudge(app, 4.0);
      throw std::bad_alloc();
    }));
    imported.revision = app.model.revision;
    EXPECT_EQ(app.model, imported);
    // As the import left it, once the action's end brought it back to the
    // limit.
    ASSERT_GE(undo.size(), kUndoLimit);
    EXPECT_EQ(app.undo_stack, std::vector<ModelSnapshot>(undo.end() - kUndoLimit, undo.end()));
    EXPECT_TRUE(app.import_report);
  }
}

// Undo settles what came before it: a later fault takes back only what
// followed.
TEST_F(ActionGuard, UndoInsideAnActionStands) {
  CorvaneApp app = session(History::RedoWaiting);
  EXPECT_FALSE(run_user_action(app, UserAction::Command, [&] {
    nudge(app, 3.0);
    undo(app);
    nudge(app, 4.0);
    throw std::bad_alloc();
  }));
  // What stands: the nudge of 3 undone, so the model is the session's, one
  // more redo step than before (the nudge of 3) and the same undo stack.
  CorvaneApp reference = session(History::RedoWaiting);
  Model expected = reference.model;
  expected.revision = app.model.revision;
  EXPECT_EQ(app.model, expected);
  EXPECT_EQ(app.undo_stack, reference.undo_stack);
  EXPECT_EQ(app.redo_stack.size(), 1u);
  EXPECT_FALSE(app.edit_journal);
}

// A fault takes back what the action made: the view no longer names it.
// The mirror of the portal selects its three images (the column in the
// plane has none); a joint added after it is selected too, beside one there
// before, and held by the move tool; then memory runs out. The images and
// the new joint are gone from the view; the old joint stays selected.
TEST_F(ActionGuard, EditsTakenBackLeaveTheViewNamingOnlyWhatExists) {
  CorvaneApp app;
  app.model = test::frame_model();
  std::vector<u64> all;
  for (const auto& entry : app.model.segments) all.push_back(entry.first);
  Model copy = app.model;
  const MirrorOutcome images = mirror_segments(copy, all, MirrorPlane::YZ);
  ASSERT_EQ(images.segments_created, 3u);
  ASSERT_TRUE(images.updated.empty());
  app.view.selected_segments = {all.begin(), all.end()};
  const u64 joint = app.model.nodes.begin()->first;
  EXPECT_FALSE(run_user_action(app, UserAction::Command, [&] {
    mirror_selection(app, MirrorPlane::YZ);
    ASSERT_EQ(app.view.selected_segments.size(), 3u);
    const u64 made = *add_node(app.model, {0, 7000, 0});
    app.view.selected_nodes = {joint, made};
    app.view.tool_mode = tool::MoveNode{made};
    throw std::bad_alloc();
  }));
  // The selections as they were when the action took its snapshot: the
  // segments mirrored, no joint; the tool forgets the joint that is gone.
  EXPECT_EQ(app.view.selected_segments, std::set<u64>(all.begin(), all.end()));
  EXPECT_TRUE(app.view.selected_nodes.empty());
  EXPECT_EQ(app.view.tool_mode, ToolMode{tool::MoveNode{}});
}

}  // namespace
}  // namespace corvane
