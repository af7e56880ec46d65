#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/failing_allocations.h"
#include "app/platform/paths.h"
#include "app/platform/process.h"
#include "app/platform/session_end.h"
#include "app/shell/language.h"
#include "app/shell/startup.h"
#include "app/test_env.h"

namespace corvane {
namespace {

TEST(Renderer, ChoiceFromTheVariable) {
  struct Row {
    std::optional<std::string> value;
    RendererChoice expected;
  };
  const Row rows[] = {
      {std::nullopt, {RendererKind::OpenGl, false}},
      {"gpu", {RendererKind::GpuAbstraction, true}},
      {"GPU", {RendererKind::OpenGl, true}},
      {" gpu", {RendererKind::OpenGl, true}},
      {"gpu ", {RendererKind::OpenGl, true}},
      {"", {RendererKind::OpenGl, true}},
      {"opengl", {RendererKind::OpenGl, true}},
      {std::string("gp\xff"), {RendererKind::OpenGl, false}},  // not valid text: as if absent
  };
  for (const Row& r : rows) EXPECT_EQ(choose_renderer(r.value), r.expected) << r.value.value_or("<absent>");
}

TEST(Renderer, RelaunchDecision) {
  EXPECT_TRUE(relaunch_allowed(false, false));
  EXPECT_FALSE(relaunch_allowed(true, false));
  EXPECT_FALSE(relaunch_allowed(false, true));
  EXPECT_FALSE(relaunch_allowed(true, true));
}

// A scripted operating system for the failure path.
class FakePlatform final : public StartupPlatform {
 public:
  std::function<Status()> run = [] { return Status{}; };
  bool fallback = false;
  std::optional<std::filesystem::path> exe = std::filesystem::path("/opt/corvane/corvane");
  std::optional<int> copy_code = 0;  // none: cannot be started
  int copy_signal = 0;               // the signal that ended it
  bool copy_stopped = false;         // a stop told to the first copy went on to it
  bool copy_own_stop = false;        // it ended by a stop signal sent to it
  bool copy_window_started = false;  // it said that its window had started
  std::optional<std::filesystem::path> data_dir;
  std::optional<platform::ProcessOutcome> ended_as;  // end_as_copy was called with it

  int copies = 0;
  std::vector<std::string> copy_args;
  std::map<std::string, std::string> copy_env;
  std::vector<std::pair<std::string, std::string>> boxes;

  Status run_window() override { return run(); }
  bool env_present(const char* name) override { return std::string(name) == "CORVANE_FALLBACK" && fallback; }
  Result<std::filesystem::path> current_executable() override {
    if (!exe) return fail("no /proc");
    return *exe;
  }
  Result<platform::ProcessOutcome> run_copy(const std::filesystem::path&, const std::vector<std::string>& args,
                                            const std::map<std::string, std::string>& env) override {
    ++copies;
    copy_args = args;
    copy_env = env;
    if (!copy_code) return fail("cannot start");
    platform::ProcessOutcome outcome{*copy_code, {}, copy_signal, copy_stopped};
    outcome.stopped = copy_own_stop;
    outcome.window_started = copy_window_started;
    return outcome;
  }
  void end_as_copy(const platform::ProcessOutcome& copy) override { ended_as = copy; }
  std::optional<std::filesystem::path> app_data_dir() override { return data_dir; }
  void show_error_box(const std::string& title, const std::string& message) override {
    boxes.emplace_back(title, message);
  }
  RunFailureFacts facts;  // what the application told of the failed run
  const RunFailureFacts& failure_facts() override { return facts; }
};

const std::string kLong =
    "Corvane n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu gpu.\n\n"
    "Première erreur (OpenGL) : GLFW : no display\n\n"
    "Vérifier que les pilotes graphiques de la machine sont installés.";
const std::string kShort = "Corvane n'a pas pu démarrer.\n\nErreur : GLFW : no display";

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override { set_ui_language(0); }
  void TearDown() override { set_ui_language(0); }
  FakePlatform os;
  const std::vector<std::string> args{"/opt/corvane/corvane", "projet.corvane", "extra"};
  const RendererChoice opengl{RendererKind::OpenGl, false};
};

TEST_F(StartupTest, NormalCloseEndsWithZero) {
  EXPECT_EQ(run_guarded(os, args, opengl), 0);
  EXPECT_EQ(os.copies, 0);
  EXPECT_TRUE(os.boxes.empty());
}

TEST_F(StartupTest, FailedRunRelaunchesOnceOnTheOtherRenderer) {
  os.run = [] { return Status(fail("GLFW : no display")); };
  EXPECT_EQ(run_guarded(os, args, opengl), 0);  // the copy ended with 0
  EXPECT_EQ(os.copies, 1);
  EXPECT_EQ(os.copy_args, (std::vector<std::string>{"projet.corvane", "extra"}));
  EXPECT_EQ(os.copy_env, (std::map<std::string, std::string>{{"CORVANE_RENDERER", "gpu"}, {"CORVANE_FALLBACK", "1"}}));
  EXPECT_TRUE(os.boxes.empty());
}

TEST_F(StartupTest, FailingCopyGivesTheLongMessageTheLogAndCodeOne) {
  test::TempDir dir;
  os.data_dir = dir.path() / "Corvane";
  os.run = [] { return Status(fail("GLFW : no display")); };
  for (std::optional<int> code : {std::optional<int>(1), std::optional<int>(139), std::optional<int>()}) {
    os.boxes.clear();
    os.copy_code = code;
    EXPECT_EQ(run_guarded(os, args, opengl), 1);
    const auto log = dir.path() / "Corvane" / "demarrage_erreur.log";
    EXPECT_EQ(*platform::read_file(log), kLong + "\n");
    ASSERT_EQ(os.boxes.size(), 1u);
    EXPECT_EQ(os.boxes[0].first, "Corvane — échec du démarrage");
    EXPECT_EQ(os.boxes[0].second, kLong + "\n\nDétails enregistrés dans :\n" + log.string());
  }
}

// The first copy told to stop while it waits for the relaunched one: the
// stop went on to the copy, which wrote its work and said where. The first
// copy then ends as the copy did, whatever its code, and tells nothing of
// its own: no box, no log, not the long message of a failed relaunch.
TEST_F(StartupTest, AStopPassedOnToTheCopyEndsAsTheCopyWithoutAMessage) {
  test::TempDir dir;
  os.data_dir = dir.path() / "Corvane";
  os.run = [] { return Status(fail("GLFW : no display")); };
  struct Row {
    const char* what;
    int code, signal;
  };
  const Row rows[] = {
      {"ended by the stop signal (Linux: SIGTERM, 128 + 15)", 143, 15},
      {"ended by SIGHUP", 129, 1},
      {"closed normally before the stop reached it", 0, 0},
      {"failed, its own box shown", 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    os.copy_code = r.code;
    os.copy_signal = r.signal;
    os.copy_stopped = true;
    os.ended_as.reset();
    EXPECT_EQ(run_guarded(os, args, opengl), r.code);
    ASSERT_TRUE(os.ended_as);
    EXPECT_EQ(os.ended_as->exit_code, r.code);
    EXPECT_EQ(os.ended_as->ending_signal, r.signal);
    EXPECT_TRUE(os.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Corvane" / STARTUP_LOG_NAME));
  }
  // Without a stop, a copy that died of a fault before its window started
  // is a failed relaunch, as before.
  os.copy_code = 139;
  os.copy_signal = 11;
  os.copy_stopped = false;
  os.ended_as.reset();
  EXPECT_EQ(run_guarded(os, args, opengl), 1);
  EXPECT_FALSE(os.ended_as);
  ASSERT_EQ(os.boxes.size(), 1u);
  EXPECT_EQ(os.boxes[0].first, "Corvane — échec du démarrage");
}

// The relaunched copy told to stop by a signal sent to it alone (what a
// desktop or a task manager sends the window's own process), or a copy
// whose window had started and that ended in any way: nothing failed to
// start. The first copy ends as the copy did (128 + the signal, or its
// code), with no box, no start-up log and not the long message. Only a copy
// that ended otherwise before its window started is a failed relaunch.
TEST_F(StartupTest, ACopyStoppedOrWhoseWindowStartedIsNoFailedStart) {
  test::TempDir dir;
  os.data_dir = dir.path() / "Corvane";
  os.run = [] { return Status(fail("GLFW : no display")); };
  struct Row {
    const char* what;
    int code, signal;
    bool stopped, started;
    bool failed_start;
  };
  const Row rows[] = {
      {"SIGTERM to the copy, its window started (128 + 15)", 143, 15, true, true, false},
      {"SIGHUP to the copy, its window started (128 + 1)", 129, 1, true, true, false},
      {"SIGTERM to the copy before its window started", 143, 15, true, false, false},
      {"its window started, then it failed and told so in its own box", 1, 0, false, true, false},
      {"its window started, then it died of a fault", 139, 11, false, true, false},
      {"died of a fault before its window started", 139, 11, false, false, true},
      {"failed before its window started", 1, 0, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove_all(dir.path() / "Corvane");
    os.boxes.clear();
    os.ended_as.reset();
    os.copy_code = r.code;
    os.copy_signal = r.signal;
    os.copy_own_stop = r.stopped;
    os.copy_window_started = r.started;
    if (r.failed_start) {
      EXPECT_EQ(run_guarded(os, args, opengl), 1);
      EXPECT_FALSE(os.ended_as);
      ASSERT_EQ(os.boxes.size(), 1u);
      EXPECT_EQ(os.boxes[0].first, "Corvane — échec du démarrage");
      EXPECT_TRUE(std::filesystem::exists(dir.path() / "Corvane" / STARTUP_LOG_NAME));
      continue;
    }
    EXPECT_EQ(run_guarded(os, args, opengl), r.code);
    ASSERT_TRUE(os.ended_as);
    EXPECT_EQ(os.ended_as->exit_code, r.code);
    EXPECT_EQ(os.ended_as->ending_signal, r.signal);
    EXPECT_TRUE(os.boxes.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Corvane" / STARTUP_LOG_NAME));
  }
}

TEST_F(StartupTest, UnknownExecutableGivesTheLongMessage) {
  os.exe.reset();
  os.run = [] { return Status(fail("GLFW : no display")); };
  EXPECT_EQ(run_guarded(os, args, opengl), 1);
  EXPECT_EQ(os.copies, 0);
  ASSERT_EQ(os.boxes.size(), 1u);
  EXPECT_EQ(os.boxes[0].second, kLong);  // no application data folder: no log lines
}

TEST_F(StartupTest, ForcedRendererOrFallbackGivesTheShortMessage) {
  os.run = [] { return Status(fail("GLFW : no display")); };
  EXPECT_EQ(run_guarded(os, args, {RendererKind::OpenGl, true}), 1);
  os.fallback = true;
  EXPECT_EQ(run_guarded(os, args, opengl), 1);
  EXPECT_EQ(run_guarded(os, args, {RendererKind::GpuAbstraction, true}), 1);
  EXPECT_EQ(os.copies, 0);
  ASSERT_EQ(os.boxes.size(), 3u);
  for (const auto& box : os.boxes) EXPECT_EQ(box.second, kShort);
}

TEST_F(StartupTest, InternalFaultsBecomeTheMessage) {
  os.fallback = true;
  struct Row {
    std::function<Status()> run;
    std::string error;
  };
  const Row rows[] = {
      {[]() -> Status { throw std::runtime_error("index hors limites"); }, "index hors limites"},
      {[]() -> Status { throw std::runtime_error(""); }, "panique interne sans message"},
      {[]() -> Status { throw 42; }, "panique interne sans message"},
  };
  for (const Row& r : rows) {
    os.boxes.clear();
    os.run = r.run;
    EXPECT_EQ(run_guarded(os, args, opengl), 1);
    ASSERT_EQ(os.boxes.size(), 1u);
    EXPECT_EQ(os.boxes[0].second, "Corvane n'a pas pu démarrer.\n\nErreur : " + r.error);
  }
}

TEST_F(StartupTest, EnglishTexts) {
  set_ui_language(1);
  os.run = [] { return Status(fail("boom")); };
  os.copy_code = 1;
  EXPECT_EQ(run_guarded(os, args, opengl), 1);
  os.fallback = true;
  EXPECT_EQ(run_guarded(os, args, opengl), 1);
  ASSERT_EQ(os.boxes.size(), 2u);
  EXPECT_EQ(os.boxes[0].first, "Corvane — startup failure");
  EXPECT_EQ(os.boxes[0].second,
            "Corvane could not start, neither with the OpenGL nor the gpu renderer.\n\n"
            "First error (OpenGL): boom\n\n"
            "Check that the machine's graphics drivers are installed.");
  EXPECT_EQ(os.boxes[1].second, "Corvane could not start.\n\nError: boom");
}

// A window that had painted a frame did start: whatever ends it later is no
// reason to reopen the project from its file on the other renderer.
TEST_F(StartupTest, FailureAfterTheFirstFrameIsNotAStartFailure) {
  test::TempDir dir;
  os.data_dir = dir.path() / "Corvane";
  const std::string recovery = (dir.path() / "Corvane" / "portique-recuperation-20261215-074700.corvane").string();
  struct Row {
    const char* name;
    std::function<Status()> run;
    RunFailureFacts facts;
    std::string message;
  };
  const Row rows[] = {
      {"memory ran out, unsaved changes written",
       []() -> Status { throw std::bad_alloc(); },
       {true, recovery, std::nullopt},
       "Corvane s'est arrêté sur une erreur.\n\n"
       "Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane.\n\n"
       "Les modifications non enregistrées ont été écrites dans :\n" +
           recovery},
      {"renderer error, unsaved changes that could not be written",
       [] { return Status(fail("Vulkan : device lost")); },
       {true, std::nullopt, std::string("Permission denied")},
       "Corvane s'est arrêté sur une erreur.\n\nErreur : Vulkan : device lost\n\n"
       "Les modifications non enregistrées n'ont pas pu être écrites : Permission denied"},
      {"fault, nothing unsaved",
       []() -> Status { throw std::runtime_error("index hors limites"); },
       {true, std::nullopt, std::nullopt},
       "Corvane s'est arrêté sur une erreur.\n\nErreur : index hors limites"},
  };
  const auto log = dir.path() / "Corvane" / "demarrage_erreur.log";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    os.boxes.clear();
    os.run = r.run;
    os.facts = r.facts;
    EXPECT_EQ(run_guarded(os, args, opengl), 1);
    EXPECT_EQ(os.copies, 0);
    ASSERT_EQ(os.boxes.size(), 1u);
    EXPECT_EQ(os.boxes[0].first, "Corvane — arrêt sur erreur");
    EXPECT_EQ(os.boxes[0].second, r.message + "\n\nDétails enregistrés dans :\n" + log.string());
    EXPECT_EQ(*platform::read_file(log), r.message + "\n");
  }
  // Before the first frame the rule of a failed start holds: one relaunch.
  os.boxes.clear();
  os.facts = {};
  os.run = []() -> Status { throw std::bad_alloc(); };
  EXPECT_EQ(run_guarded(os, args, opengl), 0);
  EXPECT_EQ(os.copies, 1);
  EXPECT_TRUE(os.boxes.empty());
}

TEST_F(StartupTest, SessionFailureInEnglish) {
  set_ui_language(1);
  os.run = [] { return Status(fail("boom")); };
  os.facts = {true, std::string("/data/projet-recuperation-20261215-074700.corvane"), std::nullopt};
  EXPECT_EQ(run_guarded(os, args, opengl), 1);
  os.facts = {true, std::nullopt, std::string("disk full")};
  EXPECT_EQ(run_guarded(os, args, opengl), 1);
  ASSERT_EQ(os.boxes.size(), 2u);
  EXPECT_EQ(os.boxes[0].first, "Corvane — stopped on an error");
  EXPECT_EQ(os.boxes[0].second,
            "Corvane stopped on an error.\n\nError: boom\n\n"
            "The unsaved changes were written to:\n/data/projet-recuperation-20261215-074700.corvane");
  EXPECT_EQ(os.boxes[1].second, "Corvane stopped on an error.\n\nError: boom\n\nThe unsaved changes could not be written: disk full");
}

TEST(Environment, CopyReplacesAndAddsVariables) {
  const std::vector<std::string> env = {"PATH=/bin", "CORVANE_RENDERER=opengl", "HOME=/root"};
  const auto out = platform::environment_with(env, {{"CORVANE_RENDERER", "gpu"}, {"CORVANE_FALLBACK", "1"}});
  EXPECT_EQ(out, (std::vector<std::string>{"PATH=/bin", "HOME=/root", "CORVANE_FALLBACK=1", "CORVANE_RENDERER=gpu"}));
}

// Memory running out is told as such, never by the exception's name, at
// start and after the first frame, in both languages.
TEST_F(StartupTest, MemoryRunningOutIsToldInWords) {
  struct Row {
    std::uint8_t language;
    RunFailureFacts facts;
    std::optional<int> copy_code;  // a failed start: the relaunched copy's outcome
    std::string title, message;
  };
  const Row rows[] = {
      {0, {true, std::nullopt, std::string("mémoire insuffisante")}, 1, "Corvane — arrêt sur erreur",
       "Corvane s'est arrêté sur une erreur.\n\n"
       "Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane.\n\n"
       "Les modifications non enregistrées n'ont pas pu être écrites : mémoire insuffisante"},
      {1, {true, std::nullopt, std::string("not enough memory")}, 1, "Corvane — stopped on an error",
       "Corvane stopped on an error.\n\n"
       "Not enough memory: the machine has too little free memory left for Corvane.\n\n"
       "The unsaved changes could not be written: not enough memory"},
      {0, {}, 1, "Corvane — échec du démarrage",
       "Corvane n'a pas pu démarrer, ni avec le rendu OpenGL, ni avec le rendu gpu.\n\n"
       "Première erreur (OpenGL) : Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane.\n\n"
       "Vérifier que les pilotes graphiques de la machine sont installés."},
      {1, {}, std::nullopt, "Corvane — startup failure",
       "Corvane could not start, neither with the OpenGL nor the gpu renderer.\n\n"
       "First error (OpenGL): Not enough memory: the machine has too little free memory left for Corvane.\n\n"
       "Check that the machine's graphics drivers are installed."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    set_ui_language(r.language);
    os.boxes.clear();
    os.facts = r.facts;
    os.copy_code = r.copy_code;
    os.run = []() -> Status { throw std::bad_alloc(); };
    EXPECT_EQ(run_guarded(os, args, opengl), 1);
    ASSERT_EQ(os.boxes.size(), 1u);
    EXPECT_EQ(os.boxes[0].first, r.title);
    EXPECT_EQ(os.boxes[0].second, r.message);
  }
  // A failed start with the renderer forced: the short message.
  set_ui_language(0);
  os.boxes.clear();
  os.facts = {};
  EXPECT_EQ(run_guarded(os, args, {RendererKind::OpenGl, true}), 1);
  ASSERT_EQ(os.boxes.size(), 1u);
  EXPECT_EQ(os.boxes[0].second,
            "Corvane n'a pas pu démarrer.\n\n"
            "Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane.");
}

// The box names the start-up log only when the log was written: an earlier
// failure's log is no detail of this one.
TEST_F(StartupTest, TheLogIsNamedOnlyWhenItWasWritten) {
  test::TempDir dir;
  const auto folder = dir.path() / "Corvane";
  std::filesystem::create_directories(folder / STARTUP_LOG_NAME);  // a folder stands where the log goes
  os.data_dir = folder;
  os.fallback = true;
  os.run = [] { return Status(fail("GLFW : no display")); };
  EXPECT_EQ(run_guarded(os, args, opengl), 1);
  ASSERT_EQ(os.boxes.size(), 1u);
  EXPECT_EQ(os.boxes[0].second, kShort);

  // Once it can be written, it is named.
  std::filesystem::remove(folder / STARTUP_LOG_NAME);
  EXPECT_EQ(run_guarded(os, args, opengl), 1);
  ASSERT_EQ(os.boxes.size(), 2u);
  EXPECT_EQ(os.boxes[1].second, kShort + "\n\nDétails enregistrés dans :\n" +
                                    platform::path_utf8(folder / STARTUP_LOG_NAME));
}

// The endings that return to no caller: the rescue runs first (once), then
// the box says what ended the session and where the unsaved changes went.
class SessionEndTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    platform::set_session_rescue([this] {
      ++rescues;
      os.facts = rescued;
    });
  }
  void TearDown() override {
    platform::set_session_rescue(nullptr);
    StartupTest::TearDown();
  }
  int rescues = 0;
  RunFailureFacts rescued{true, std::string("/data/portique-recuperation-20261215-074700.corvane"), std::nullopt};
};

TEST_F(SessionEndTest, WhatEndedTheSessionAndWhereTheChangesWent) {
  using platform::SessionEndCause;
  struct Row {
    std::uint8_t language;
    platform::SessionEnd end;
    std::string error_line;
  };
  const Row rows[] = {
      {0, {SessionEndCause::Fault, "vector::_M_range_check"}, "Erreur : vector::_M_range_check"},
      {0, {SessionEndCause::Fault, ""}, "Erreur : panique interne sans message"},
      {0, {SessionEndCause::OutOfMemory, ""},
       "Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane."},
      {0, {SessionEndCause::SystemFault, "0xC0000005"}, "Erreur : exception du système non traitée (0xC0000005)"},
      {0, {SessionEndCause::DisplayLost, "Connection reset by peer"},
       "Erreur : la connexion à l'affichage a été perdue (Connection reset by peer)"},
      {0, {SessionEndCause::DisplayLost, ""}, "Erreur : la connexion à l'affichage a été perdue"},
      {1, {SessionEndCause::OutOfMemory, ""},
       "Not enough memory: the machine has too little free memory left for Corvane."},
      {1, {SessionEndCause::DisplayLost, "Broken pipe"}, "Error: the connection to the display was lost (Broken pipe)"},
      {1, {SessionEndCause::SystemFault, "0xC0000005"}, "Error: unhandled system exception (0xC0000005)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.error_line);
    set_ui_language(r.language);
    platform::set_session_rescue([this] {
      ++rescues;
      os.facts = rescued;
    });
    os.boxes.clear();
    os.facts = {};
    rescues = 0;
    tell_session_end(os, r.end, opengl);
    EXPECT_EQ(rescues, 1);
    EXPECT_EQ(os.copies, 0);  // never relaunched
    ASSERT_EQ(os.boxes.size(), 1u);
    if (r.language == 0) {
      EXPECT_EQ(os.boxes[0].first, "Corvane — arrêt sur erreur");
      EXPECT_EQ(os.boxes[0].second, "Corvane s'est arrêté sur une erreur.\n\n" + r.error_line +
                                        "\n\nLes modifications non enregistrées ont été écrites dans :\n"
                                        "/data/portique-recuperation-20261215-074700.corvane");
    } else {
      EXPECT_EQ(os.boxes[0].first, "Corvane — stopped on an error");
      EXPECT_EQ(os.boxes[0].second, "Corvane stopped on an error.\n\n" + r.error_line +
                                        "\n\nThe unsaved changes were written to:\n"
                                        "/data/portique-recuperation-20261215-074700.corvane");
    }
  }
}

TEST_F(SessionEndTest, TheRescueRunsOnceAndTheSystemsEndShowsNoBox) {
  // The rescue ran already (the failed run told the application first): it
  // is not run again, and its facts are told.
  ASSERT_TRUE(platform::run_session_rescue());
  EXPECT_EQ(rescues, 1);
  tell_session_end(os, {platform::SessionEndCause::Fault, "boom"}, opengl);
  EXPECT_EQ(rescues, 1);
  ASSERT_EQ(os.boxes.size(), 1u);
  EXPECT_NE(os.boxes[0].second.find("portique-recuperation"), std::string::npos);

  // The user's session ends: the changes are written, nobody is asked.
  platform::set_session_rescue([this] {
    ++rescues;
    os.facts = rescued;
  });
  os.boxes.clear();
  tell_session_end(os, {platform::SessionEndCause::SystemEnding, {}}, opengl);
  EXPECT_EQ(rescues, 2);
  EXPECT_TRUE(os.boxes.empty());

  // Before the first frame: a failed start, without relaunch (the ending
  // returns to no caller that could wait for a copy).
  platform::set_session_rescue([this] { ++rescues; });
  os.facts = {};
  tell_session_end(os, {platform::SessionEndCause::DisplayLost, "Broken pipe"}, opengl);
  ASSERT_EQ(os.boxes.size(), 1u);
  EXPECT_EQ(os.boxes[0].first, "Corvane — échec du démarrage");
  EXPECT_EQ(os.boxes[0].second,
            "Corvane n'a pas pu démarrer.\n\nErreur : la connexion à l'affichage a été perdue (Broken pipe)");
  EXPECT_EQ(os.copies, 0);
}

// A platform that keeps the box's text without allocating, so that the
// failure path can be seen with every allocation refused.
class QuietPlatform final : public StartupPlatform {
 public:
  std::function<Status()> run;
  std::optional<std::filesystem::path> data_dir;
  RunFailureFacts facts;
  int boxes = 0;
  char title[256] = {};
  char message[4096] = {};

  Status run_window() override { return run(); }
  bool env_present(const char*) override { return true; }  // CORVANE_FALLBACK: no copy
  Result<std::filesystem::path> current_executable() override { return fail("none"); }
  Result<platform::ProcessOutcome> run_copy(const std::filesystem::path&, const std::vector<std::string>&,
                                            const std::map<std::string, std::string>&) override {
    return fail("none");
  }
  void end_as_copy(const platform::ProcessOutcome&) override {}
  std::optional<std::filesystem::path> app_data_dir() override { return data_dir; }
  void show_error_box(const std::string& t, const std::string& m) override {
    ++boxes;
    std::snprintf(title, sizeof title, "%s", t.c_str());
    std::snprintf(message, sizeof message, "%s", m.c_str());
  }
  const RunFailureFacts& failure_facts() override { return facts; }
};

// Memory short to the end of the process, every allocation refused from the
// failure on: the failure is still told whole, in the language in force —
// the box (whose text the system's box writes to standard error first) and
// the start-up log it names — with what became of the unsaved changes.
TEST_F(StartupTest, AFailureIsToldWithEveryAllocationRefused) {
  using Recovery = RunFailureFacts::Recovery;
  test::TempDir dir;
  const auto folder = dir.path() / "Corvane";
  const std::string log = platform::path_utf8(folder / STARTUP_LOG_NAME);
  enum class Fault : std::uint8_t { Memory, Error, Status };
  struct Row {
    std::uint8_t language;
    bool after_first_frame;
    Recovery recovery;
    Fault fault;
    std::string title, message;
  };
  const Row rows[] = {
      {0, true, Recovery::ShortOfMemory, Fault::Memory, "Corvane — arrêt sur erreur",
       "Corvane s'est arrêté sur une erreur.\n\n"
       "Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane.\n\n"
       "Les modifications non enregistrées n'ont pas pu être écrites : mémoire insuffisante"},
      {1, true, Recovery::ShortOfMemory, Fault::Memory, "Corvane — stopped on an error",
       "Corvane stopped on an error.\n\n"
       "Not enough memory: the machine has too little free memory left for Corvane.\n\n"
       "The unsaved changes could not be written: not enough memory"},
      // Written, but memory was too short to keep the file's name: the
      // folder that holds it is named.
      {0, true, Recovery::Written, Fault::Memory, "Corvane — arrêt sur erreur",
       "Corvane s'est arrêté sur une erreur.\n\n"
       "Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane.\n\n"
       "Les modifications non enregistrées ont été écrites dans :\n" +
           platform::path_utf8(folder)},
      {1, true, Recovery::Writing, Fault::Error, "Corvane — stopped on an error",
       "Corvane stopped on an error.\n\nError: index 3 hors limites\n\n"
       "The unsaved changes could not be written: the writing was interrupted"},
      {0, true, Recovery::None, Fault::Status, "Corvane — arrêt sur erreur",
       "Corvane s'est arrêté sur une erreur.\n\nErreur : GLFW : no display"},
      {1, false, Recovery::None, Fault::Memory, "Corvane — startup failure",
       "Corvane could not start.\n\n"
       "Not enough memory: the machine has too little free memory left for Corvane."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    set_ui_language(r.language);
    QuietPlatform quiet;
    quiet.data_dir = folder;
    quiet.facts.after_first_frame = r.after_first_frame;
    quiet.facts.recovery = r.recovery;
    // Made before memory runs short: what the fault carries.
    const std::runtime_error error("index 3 hors limites");
    Status status = fail("GLFW : no display");
    switch (r.fault) {
      case Fault::Memory: quiet.run = []() -> Status { throw std::bad_alloc(); }; break;
      case Fault::Error: quiet.run = [&error]() -> Status { throw error; }; break;
      case Fault::Status: quiet.run = [&status] { return std::move(status); }; break;
    }
    prepare_failure_telling(quiet);
    int code = 0;
    {
      test::FailingAllocation none(1, test::Shortage::AndLater);
      code = run_guarded(quiet, args, opengl);
    }
    EXPECT_EQ(code, 1);
    ASSERT_EQ(quiet.boxes, 1);
    EXPECT_EQ(std::string(quiet.title), r.title);
    const std::string label = r.language == 0 ? "Détails enregistrés dans :" : "Details saved to:";
    EXPECT_EQ(std::string(quiet.message), r.message + "\n\n" + label + "\n" + log);
    const auto logged = platform::read_file(folder / STARTUP_LOG_NAME);
    ASSERT_TRUE(logged);
    EXPECT_EQ(*logged, r.message + "\n");
  }
}

// The user's session ending, or the process told to stop: no box; what is
// said on standard error and in the log, in both languages.
TEST_F(SessionEndTest, AStopIsToldWithoutABox) {
  using platform::SessionEndCause;
  struct Row {
    std::uint8_t language;
    platform::SessionEnd end;
    RunFailureFacts facts;
    std::string said;
  };
  const Row rows[] = {
      {0, {SessionEndCause::StopRequested, "SIGTERM"}, rescued,
       "Corvane s'est arrêté : arrêt demandé (SIGTERM).\n\n"
       "Les modifications non enregistrées ont été écrites dans :\n"
       "/data/portique-recuperation-20261215-074700.corvane"},
      {1, {SessionEndCause::StopRequested, "SIGHUP"}, {true, std::nullopt, std::string("disk full")},
       "Corvane stopped: asked to stop (SIGHUP).\n\nThe unsaved changes could not be written: disk full"},
      {0, {SessionEndCause::SystemEnding, {}}, {true, std::nullopt, std::nullopt},
       "Corvane s'est arrêté : la session de l'utilisateur se termine."},
      {1, {SessionEndCause::SystemEnding, {}}, {true, std::nullopt, std::nullopt},
       "Corvane stopped: the user's session is ending."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.said);
    set_ui_language(r.language);
    EXPECT_EQ(session_stop_message(r.end, r.facts), r.said);
    platform::set_session_rescue([this, &r] {
      ++rescues;
      os.facts = r.facts;
    });
    os.boxes.clear();
    rescues = 0;
    tell_session_end(os, r.end, opengl);
    EXPECT_EQ(rescues, 1);
    EXPECT_TRUE(os.boxes.empty());
  }
}

}  // namespace
}  // namespace corvane
