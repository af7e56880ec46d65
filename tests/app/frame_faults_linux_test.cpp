// The endings that return to no caller, in a child process each: the
// terminate handler and the end of the session write the unsaved changes
// to a recovery project, say where, and end the process with their code.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/commands/capture.h"
#include "app/commands/editing.h"
#include "app/commands/project.h"
#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/frame_loop.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/platform/process.h"
#include "app/platform/session_end.h"
#include "app/shell/language.h"
#include "app/shell/memory_reserve.h"
#include "app/shell/startup.h"
#include "app/test_env.h"
#include "core/project/project.h"

namespace corvane {
namespace {

// The box on stderr, where the parent reads it.
class BoxOnStderr final : public StartupPlatform {
 public:
  explicit BoxOnStderr(std::shared_ptr<RunFailureFacts> facts) : facts_(std::move(facts)) {}
  Status run_window() override { return {}; }
  bool env_present(const char*) override { return false; }
  Result<std::filesystem::path> current_executable() override { return fail("none"); }
  Result<platform::ProcessOutcome> run_copy(const std::filesystem::path&, const std::vector<std::string>&,
                                            const std::map<std::string, std::string>&) override {
    return fail("none");
  }
  void end_as_copy(const platform::ProcessOutcome&) override {}
  std::optional<std::filesystem::path> app_data_dir() override { return log_folder; }
  void show_error_box(const std::string& title, const std::string& message) override {
    std::fprintf(stderr, "[%s]\n%s\n", title.c_str(), message.c_str());
  }
  const RunFailureFacts& failure_facts() override { return *facts_; }

  std::optional<std::filesystem::path> log_folder;  // of the start-up log; none: no log

 private:
  std::shared_ptr<RunFailureFacts> facts_;
};

class SessionEndingDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_language(0);
    app.model = test::frame_model();
    raise_model_epoch(app);
    mark_model_saved(app);
    begin_edit(app);
    app.model.nodes.begin()->second.pos[0] += 25.0;
    bump_revision(app.model);
    ASSERT_TRUE(has_unsaved_changes(app));
  }

  // In the child: the application's rescue and the program's ending, as
  // main and create_app register them, after a painted frame.
  // `budget`: the rescue's time, for the frame and the writing's tries.
  void start_session(std::chrono::milliseconds budget = std::chrono::seconds(10)) {
    install_memory_reserve(std::size_t{4} << 20);
    rescue = std::make_unique<SessionRescue>(app, facts, budget);
    rescue->first_frame_painted();
    platform::set_session_ending(
        [this](const platform::SessionEnd& end) { tell_session_end(os, end, RendererChoice{}); });
    platform::install_terminate_ending();
    os.log_folder = data.folder();
    prepare_failure_telling(os);
  }

  std::filesystem::path log_file() const { return data.folder() / STARTUP_LOG_NAME; }

  // The recovery projects written by the child.
  std::vector<std::filesystem::path> recovery_files() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(data.folder(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (it->path().filename().string().find("-recuperation-") != std::string::npos) files.push_back(it->path());
    }
    return files;
  }

  test::TempAppData data;
  CorvaneApp app;
  std::shared_ptr<RunFailureFacts> facts = std::make_shared<RunFailureFacts>();
  BoxOnStderr os{facts};
  std::unique_ptr<SessionRescue> rescue;
};

// A fault that reaches a function that may not throw: std::terminate.
void through_noexcept(void (*fault)()) noexcept { fault(); }

const char* const kWritten =
    "Les modifications non enregistrées ont été écrites dans :\n[^\n]*projet-recuperation-[0-9-]+\\.corvane";

TEST_F(SessionEndingDeathTest, TerminateWritesTheRecoveryProjectAndSaysWhere) {
  struct Row {
    const char* name;
    void (*end)();
    std::string error_line;
  };
  const Row rows[] = {
      {"an exception escaping a noexcept function",
       [] { through_noexcept([] { throw std::out_of_range("index 3 hors limites"); }); },
       "Erreur : index 3 hors limites"},
      {"memory running out there", [] { through_noexcept([] { throw std::bad_alloc(); }); },
       "Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane\\."},
      {"std::terminate called without a fault", [] { std::terminate(); }, "Erreur : panique interne sans message"},
  };
  const std::string expected = serialize_model(app.model).value();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EXIT(
        {
          start_session();
          r.end();
        },
        ::testing::ExitedWithCode(1),
        "\\[Corvane — arrêt sur erreur\\]\nCorvane s'est arrêté sur une erreur\\.\n\n" + r.error_line + "\n\n" +
            kWritten);
    const auto files = recovery_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(platform::read_file(files[0]).value(), expected);
    std::filesystem::remove(files[0]);
  }
}

// A fault while the ending runs (here in the rescue itself) ends the
// process at once: no second ending, no wait for itself.
TEST_F(SessionEndingDeathTest, AFaultDuringTheEndingEndsTheProcess) {
  EXPECT_EXIT(
      {
        start_session();
        platform::set_session_rescue([] { std::terminate(); });
        std::terminate();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_TRUE(recovery_files().empty());
}

// The user's session ends: the changes are written, no box, exit code 0.
TEST_F(SessionEndingDeathTest, TheSystemEndingTheSessionWritesWithoutABox) {
  EXPECT_EXIT(
      {
        start_session();
        platform::end_session({platform::SessionEndCause::SystemEnding, {}});
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_EQ(recovery_files().size(), 1u);
}

// The fault that ends the session where nothing catches it: an allocation
// refused inside a function that may not throw (the new handler gives the
// reserve back first).
void allocation_refused_through_noexcept() noexcept {
  std::vector<char> block(64);
  volatile char first = block[0];
  (void)first;
}

// The heap found full by a library, which ends the session as Xlib's
// fatal IO error does on ENOMEM.
void library_out_of_memory() {
  const std::new_handler handler = std::set_new_handler(nullptr);
  bool refused = false;
  try {
    std::vector<char> block(64);
    volatile char first = block[0];
    (void)first;
  } catch (const std::bad_alloc&) {
    refused = true;
  }
  std::set_new_handler(handler);
  if (!refused || !memory_reserve_held()) std::_Exit(98);  // not the case this stands for
  platform::end_session({platform::SessionEndCause::OutOfMemory, {}});
}

// Memory short to the end of the process: the ending still says what
// ended the session and what became of the unsaved changes, on standard
// error (where the box writes first), in the start-up log it names, and in
// the box. With the heap full but for what the reserve gave back, the
// recovery project is written; with every allocation refused, the box says
// it could not be.
TEST_F(SessionEndingDeathTest, EndingsWithMemoryShortToTheEndStillSaySomething) {
  struct Row {
    const char* name;
    std::uint8_t language;
    test::Shortage shortage;
    void (*end)();
    const char* error;  // as the message says it
    bool written;
  };
  const char* const kFrenchMemory = "Mémoire insuffisante : la machine n'a plus assez de mémoire libre pour Corvane.";
  const char* const kEnglishMemory = "Not enough memory: the machine has too little free memory left for Corvane.";
  const Row rows[] = {
      {"every allocation refused, French", 0, test::Shortage::AndLater, &allocation_refused_through_noexcept,
       kFrenchMemory, false},
      {"every allocation refused, English", 1, test::Shortage::AndLater, &allocation_refused_through_noexcept,
       kEnglishMemory, false},
      {"the heap full but for the reserve", 0, test::Shortage::Exhausted, &allocation_refused_through_noexcept,
       kFrenchMemory, true},
      // A malloc refused inside a library, which ends the session (Xlib's
      // ENOMEM): no new handler ran, the reserve is still held when the
      // ending starts.
      {"a library out of memory", 1, test::Shortage::Exhausted, &library_out_of_memory, kEnglishMemory, true},
      {"the display lost, every allocation refused", 0, test::Shortage::AndLater,
       [] { platform::end_session({platform::SessionEndCause::DisplayLost, {}}); },
       "Erreur : la connexion à l'affichage a été perdue", false},
  };
  const std::string expected = serialize_model(app.model).value();
  const auto quoted = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      if (std::string_view("\\[](){}.*+?^$|").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
    return out;
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const bool french = r.language == 0;
    const std::string stopped = french ? "Corvane s'est arrêté sur une erreur." : "Corvane stopped on an error.";
    const std::string title = french ? "[Corvane — arrêt sur erreur]" : "[Corvane — stopped on an error]";
    const std::string recovery =
        r.written ? std::string(french ? "Les modifications non enregistrées ont été écrites dans :\n"
                                       : "The unsaved changes were written to:\n")
                  : std::string(french ? "Les modifications non enregistrées n'ont pas pu être écrites : "
                                         "mémoire insuffisante"
                                       : "The unsaved changes could not be written: not enough memory");
    const std::string file_line = r.written ? "[^\n]*projet-recuperation-[0-9-]+\\.corvane" : "";
    const std::string log_label = french ? "Détails enregistrés dans :" : "Details saved to:";
    EXPECT_EXIT(
        {
          set_ui_language(r.language);
          // Memory that stays short is tried for the whole of the rescue's time.
          start_session(std::chrono::milliseconds(500));
          test::FailingAllocation shortage(1, r.shortage);
          r.end();
        },
        ::testing::ExitedWithCode(1),
        quoted(title + "\n" + stopped + "\n\n" + r.error + "\n\n" + recovery) + file_line + "\n\n" +
            quoted(log_label) + "\n[^\n]*" + quoted(std::string(STARTUP_LOG_NAME)) + "\n");
    const auto files = recovery_files();
    ASSERT_EQ(files.size(), r.written ? 1u : 0u);
    // The log holds the box's message, the recovery file named.
    std::string logged = stopped + "\n\n" + r.error + "\n\n" + recovery;
    if (r.written) {
      EXPECT_EQ(platform::read_file(files[0]).value(), expected);
      logged += platform::path_utf8(files[0]);
      std::filesystem::remove(files[0]);
    }
    const auto log = platform::read_file(log_file());
    ASSERT_TRUE(log);
    EXPECT_EQ(*log, logged + "\n");
    std::filesystem::remove(log_file());
  }
}

// ---- The process told to stop (Linux): SIGTERM, SIGHUP (its terminal
// closed), SIGINT (Ctrl+C in it). The session ends as the user's session
// does: the unsaved changes written, no box, a line on standard error; the
// process then ends by the signal, as it would have without the program.

// As main installs them; the interface thread then waits for input, as the
// frame loop does between frames.
[[noreturn]] void wait_for_input() {
  std::this_thread::sleep_for(std::chrono::seconds(60));
  std::_Exit(99);  // never stopped
}

TEST_F(SessionEndingDeathTest, AStopSignalWritesTheUnsavedChangesAndEndsByThatSignal) {
  struct Row {
    int signal;
    const char* name;
    std::uint8_t language;
  };
  const Row rows[] = {{SIGTERM, "SIGTERM", 0}, {SIGHUP, "SIGHUP", 0}, {SIGINT, "SIGINT", 1}};
  const std::string expected = serialize_model(app.model).value();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string told =
        r.language == 0
            ? std::string("Corvane s'est arrêté : arrêt demandé \\(") + r.name +
                  "\\)\\.\n\nLes modifications non enregistrées ont été écrites dans :\n"
            : std::string("Corvane stopped: asked to stop \\(") + r.name +
                  "\\)\\.\n\nThe unsaved changes were written to:\n";
    EXPECT_EXIT(
        {
          set_ui_language(r.language);
          start_session();
          platform::install_system_endings();
          ::kill(::getpid(), r.signal);
          wait_for_input();
        },
        ::testing::KilledBySignal(r.signal), told + "[^\n]*projet-recuperation-[0-9-]+\\.corvane\n$");
    const auto files = recovery_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(platform::read_file(files[0]).value(), expected);
    std::filesystem::remove(files[0]);
    // No box, so no start-up log.
    EXPECT_FALSE(std::filesystem::exists(log_file()));
  }
}

TEST_F(SessionEndingDeathTest, AStopSignalWithNothingUnsavedWritesNothing) {
  EXPECT_EXIT(
      {
        mark_model_saved(app);
        start_session();
        platform::install_system_endings();
        ::kill(::getpid(), SIGTERM);
        wait_for_input();
      },
      ::testing::KilledBySignal(SIGTERM), "Corvane s'est arrêté : arrêt demandé \\(SIGTERM\\)\\.\n$");
  EXPECT_TRUE(recovery_files().empty());
}

// A signal that comes while a frame runs: the frame ends first, and what
// is written is the model as the frame left it, never half of it.
TEST_F(SessionEndingDeathTest, AStopSignalDuringAFrameWritesWhatTheFrameLeft) {
  const auto second_edit = [](CorvaneApp& a) {
    a.model.nodes.begin()->second.pos[1] += 40.0;
    bump_revision(a.model);
  };
  CorvaneApp after;
  after.model = app.model;
  second_edit(after);
  const std::string expected = serialize_model(after.model).value();
  EXPECT_EXIT(
      {
        start_session();
        platform::install_system_endings();
        {
          std::lock_guard frame(rescue->frame_lock());
          ::kill(::getpid(), SIGTERM);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          second_edit(app);
        }
        wait_for_input();
      },
      ::testing::KilledBySignal(SIGTERM), "arrêt demandé \\(SIGTERM\\)");
  const auto files = recovery_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(platform::read_file(files[0]).value(), expected);
}

// Whether the process is gone, or dead and not yet reaped, within `limit`.
bool process_ends(int pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    const auto name_end = line.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < line.size() &&
        (line[name_end + 2] == 'Z' || line[name_end + 2] == 'X')) {
      return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A file dialog holds the frame that opened it until it closes (zenity,
// which the frame waits for): a stop signal meanwhile writes the model as
// the dialog found it, at once, ends the dialog's process, and the process
// ends by the signal. The stand-in for zenity, first on PATH, notes its
// process number and sends the signal itself once it is open.
TEST_F(SessionEndingDeathTest, AStopSignalWhileAFileDialogIsOpenWritesAndEndsTheDialog) {
  struct Row {
    int signal;
    const char* name;
  };
  const test::TempDir stand_in;
  const std::filesystem::path pid_file = stand_in.path() / "dialog.pid";
  {
    std::ofstream zenity(stand_in.path() / "zenity");
    zenity << "#!/bin/sh\necho $$ > \"$CORVANE_TEST_DIALOG_PID\"\nkill -s \"$CORVANE_TEST_DIALOG_SIGNAL\" $PPID\n"
              "exec sleep 600\n";
  }
  std::filesystem::permissions(stand_in.path() / "zenity", std::filesystem::perms::owner_all);
  const std::string expected = serialize_model(app.model).value();
  for (const Row r : {Row{SIGTERM, "TERM"}, Row{SIGHUP, "HUP"}, Row{SIGINT, "INT"}}) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove(pid_file);
    EXPECT_EXIT(
        {
          start_session();
          platform::install_system_endings();
          ::setenv("PATH", (stand_in.path().string() + ":" + std::getenv("PATH")).c_str(), 1);
          ::setenv("CORVANE_TEST_DIALOG_PID", pid_file.c_str(), 1);
          ::setenv("CORVANE_TEST_DIALOG_SIGNAL", r.name, 1);
          platform::set_file_dialogs(platform::system_file_dialogs());
          {
            std::lock_guard frame(rescue->frame_lock());
            (void)save_project(app, true);  // Save as: its dialog opens
          }
          std::_Exit(97);  // the frame went on past its dialog
        },
        ::testing::KilledBySignal(r.signal),
        std::string("Corvane s'est arrêté : arrêt demandé \\(SIG") + r.name +
            "\\)\\.\n\nLes modifications non enregistrées ont été écrites dans :\n"
            "[^\n]*projet-recuperation-[0-9-]+\\.corvane\n$");
    const auto files = recovery_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(platform::read_file(files[0]).value(), expected);
    std::filesystem::remove(files[0]);
    // The dialog's process was ended with the session.
    const auto pid = platform::read_file(pid_file);
    ASSERT_TRUE(pid) << "the dialog never opened";
    EXPECT_TRUE(process_ends(std::stoi(*pid), std::chrono::seconds(20)));
  }
}

// 24 pictures of noise, each `width` × `height` (a GIF of them takes seconds
// to encode).
std::vector<CapturedImage> noisy_pictures(std::uint32_t width, std::uint32_t height) {
  std::vector<CapturedImage> images(24);
  std::uint32_t state = 12345;
  for (std::size_t k = 0; k < images.size(); ++k) {
    CapturedImage& image = images[k];
    image.label = "t" + std::to_string(k);
    image.width = width;
    image.height = height;
    image.rgb.resize(std::size_t{width} * height * 3);
    for (std::uint8_t& byte : image.rgb) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
  }
  return images;
}

// A stop signal while an animation's file is being made: the frames go on
// while a job encodes it, so the ending finds the frame's end at once and
// writes the unsaved changes (the rescue is given 2 s here; encoding these
// pictures inside the frame would hold it far longer).
TEST_F(SessionEndingDeathTest, AStopSignalWhileAnAnimationIsEncodedWritesAtOnce) {
  const std::string expected = serialize_model(app.model).value();
  EXPECT_EXIT(
      {
        start_session(std::chrono::seconds(2));
        platform::install_system_endings();
        ui::Context ctx;
        start_capture(app, animation_frames(24, ColorMode::Uniform), CaptureKind::Gif, data.folder() / "a.gif");
        app.capture_job->images = noisy_pictures(800, 600);
        app.capture_job->next_frame = 24;
        {
          std::lock_guard frame(rescue->frame_lock());
          ::kill(::getpid(), SIGTERM);
          // The last picture is in: the file is made.
          step_capture(app, ctx);
        }
        for (;;) {  // the next frames
          {
            std::lock_guard frame(rescue->frame_lock());
            take_animation_file(app, ctx);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      },
      ::testing::KilledBySignal(SIGTERM),
      "arrêt demandé \\(SIGTERM\\)\\.\n\nLes modifications non enregistrées ont été écrites dans :\n");
  const auto files = recovery_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(platform::read_file(files[0]).value(), expected);
}

// A signal ignored when the program started (nohup, a job in the
// background) stays ignored; the others still stop it.
TEST_F(SessionEndingDeathTest, ASignalIgnoredAtStartStaysIgnored) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        start_session();
        platform::install_system_endings();
        ::kill(::getpid(), SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::fprintf(stderr, "still running\n");
        ::kill(::getpid(), SIGTERM);
        wait_for_input();
      },
      ::testing::KilledBySignal(SIGTERM), "still running\nCorvane s'est arrêté : arrêt demandé \\(SIGTERM\\)");
  EXPECT_EQ(recovery_files().size(), 1u);
}

// The programs it starts (the dialogs, a relaunched copy) get the stop
// signals as usual: they are blocked in the program's threads only.
TEST(StopSignalsDeathTest, ProgramsStartedCanStillBeStopped) {
  EXPECT_EXIT(
      {
        platform::install_system_endings();
        auto outcome = platform::run_process("/bin/sh", {"-c", "kill -TERM $$; kill -HUP $$; exit 3"});
        std::_Exit(outcome && outcome->exit_code == 128 + SIGTERM ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- The window the user works in is a copy this process waits for (the
// relaunch on the other renderer): the stops go on to the copy, and this
// process goes on waiting for it.

// The copy tells the program that waits for it to stop, then waits to be
// told itself (at most 60 s, in short sleeps that it waits for, so that
// none outlives it): the stop comes back to it, and it ends with code 7.
std::vector<std::string> copy_told_back(const char* signal) {
  const std::string name = signal;
  return {"-c", "trap 'echo told; exit 7' " + name + "; kill -" + name +
                    " $PPID; i=0; while [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done; echo 'not told'; exit 3"};
}

TEST(StopSignalsDeathTest, AStopGoesOnToTheCopyWaitedFor) {
  for (const char* signal : {"TERM", "HUP", "INT"}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(
        {
          platform::install_system_endings();
          platform::ProcessOptions options;
          options.passes_stops_on = true;
          options.capture_output = true;
          const auto outcome = platform::run_process("/bin/sh", copy_told_back(signal), options);
          // Still here: the stop did not end the session of this process.
          if (!outcome) std::_Exit(2);
          std::fprintf(stderr, "code %d, signal %d, passed on %d: %s", outcome->exit_code, outcome->ending_signal,
                       outcome->stop_passed_on ? 1 : 0, outcome->output.c_str());
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^code 7, signal 0, passed on 1: told\n$");
  }
}

// The copy ends by the stop it was passed (its default action, as a copy
// that has written its work does): this process then ends as it did.
TEST(StopSignalsDeathTest, TheWaitingProgramEndsAsTheCopyDid) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(
        {
          platform::install_system_endings();
          platform::ProcessOptions options;
          options.passes_stops_on = true;
          const auto outcome = platform::run_process(
              "/bin/sh", {"-c", std::string("kill -") + (signal == SIGTERM ? "TERM" : "HUP") + " $PPID; exec sleep 60"},
              options);
          if (!outcome || !outcome->stop_passed_on || outcome->ending_signal != signal ||
              outcome->exit_code != 128 + signal) {
            std::_Exit(2);
          }
          platform::end_as(*outcome);
        },
        ::testing::KilledBySignal(signal), "");
  }
  // A copy that exits after the stop: its exit code.
  EXPECT_EXIT(
      {
        platform::install_system_endings();
        platform::ProcessOptions options;
        options.passes_stops_on = true;
        const auto outcome = platform::run_process("/bin/sh", copy_told_back("TERM"), options);
        if (!outcome || !outcome->stop_passed_on) std::_Exit(2);
        platform::end_as(*outcome);
      },
      ::testing::ExitedWithCode(7), "");
}

// A copy ended by a signal sent to it alone, not through this process: a
// stop signal tells that it was stopped; a signal of a fault does not.
TEST(StopSignals, ACopyEndedByAStopOfItsOwnIsToldAsStopped) {
  struct Row {
    const char* signal;
    int number;
    bool stopped;
  };
  for (const Row& r : {Row{"TERM", SIGTERM, true}, Row{"HUP", SIGHUP, true}, Row{"SEGV", SIGSEGV, false}}) {
    SCOPED_TRACE(r.signal);
    platform::ProcessOptions options;
    options.passes_stops_on = true;
    const auto outcome = platform::run_process("/bin/sh", {"-c", std::string("kill -") + r.signal + " $$"}, options);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->ending_signal, r.number);
    EXPECT_EQ(outcome->exit_code, 128 + r.number);
    EXPECT_EQ(outcome->stopped, r.stopped);
    EXPECT_FALSE(outcome->stop_passed_on);
    EXPECT_FALSE(outcome->window_started);
  }
}

// Once the copy has ended, the stops are this process's own again.
TEST_F(SessionEndingDeathTest, AfterTheCopyTheStopsEndTheSessionAgain) {
  EXPECT_EXIT(
      {
        start_session();
        platform::install_system_endings();
        platform::ProcessOptions options;
        options.passes_stops_on = true;
        const auto copy = platform::run_process("/bin/sh", {"-c", "exit 0"}, options);
        std::fprintf(stderr, "copy %d\n", copy ? copy->exit_code : -1);
        ::kill(::getpid(), SIGTERM);
        wait_for_input();
      },
      ::testing::KilledBySignal(SIGTERM), "copy 0\nCorvane s'est arrêté : arrêt demandé \\(SIGTERM\\)\\.\n\n"
                                          "Les modifications non enregistrées");
  EXPECT_EQ(recovery_files().size(), 1u);
}

}  // namespace
}  // namespace corvane
