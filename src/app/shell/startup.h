#pragma once
// Start-up and its failure path: renderer choice, the relaunch rule, the
// failure messages and the start-up error log.

#include <filesystem>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/process.h"
#include "app/platform/session_end.h"
#include "app/platform/shell.h"
#include "core/result.h"

namespace corvane {

using platform::RendererKind;

// The one value of CORVANE_RENDERER that selects the GPU-abstraction renderer.
inline constexpr std::string_view GPU_RENDERER_WORD = "gpu";

std::string_view renderer_name(RendererKind kind);

struct RendererChoice {
  RendererKind kind = RendererKind::OpenGl;
  bool forced = false;  // CORVANE_RENDERER was present as valid text
  bool operator==(const RendererChoice&) const = default;
};

// From the raw bytes of CORVANE_RENDERER (none: absent). Text that is not
// valid UTF-8 counts as absent.
RendererChoice choose_renderer(const std::optional<std::string>& value);

// A failed run relaunches the program once, on the other renderer, unless the
// renderer was forced or CORVANE_FALLBACK is present.
bool relaunch_allowed(bool renderer_forced, bool fallback_present);

// Failure texts in the interface language. When memory ran out, `error` is
// out_of_memory_error(), which stands without the "Erreur :" label.
std::string long_failure_message(std::string_view error);
std::string short_failure_message(std::string_view error, bool memory_ran_out = false);
std::string failure_box_title();
std::string log_path_label();
inline constexpr const char* NO_MESSAGE_FAULT = "panique interne sans message";
inline constexpr const char* STARTUP_LOG_NAME = "demarrage_erreur.log";

// What ended a run when memory ran out, as a sentence (never the name of the
// exception): "Mémoire insuffisante : …" / "Not enough memory: …".
std::string out_of_memory_error();
// Why the unsaved changes could not be written when memory ran out.
std::string not_enough_memory_reason();
// Why they could not be written when the frame did not end.
std::string not_responding_reason();

// What the application knows of a failed run (told through
// ShellApp::on_run_failure before it is destroyed).
struct RunFailureFacts {
  // A frame had been painted: the window did start, so a failure is no
  // reason to try the other renderer, which would reopen the project from
  // its file and lose the session's work.
  bool after_first_frame = false;
  // The unsaved changes, written to a recovery project (its path as shown),
  // or why they could not be; neither when nothing was unsaved.
  std::optional<std::string> recovery_file;
  std::optional<std::string> recovery_error;
  // What became of them, told in words that need no memory when the texts
  // above could not be made (memory ran out); those texts, when made, are
  // told instead.
  enum class Recovery : std::uint8_t {
    None,           // nothing to write (or nothing known)
    Writing,        // the writing began and did not end
    Written,        // written in the data folder (recovery_file names it unless memory was too short)
    ShortOfMemory,  // not written: memory ran out
    NotResponding,  // not written: the frame under way did not end
  };
  Recovery recovery = Recovery::None;
};

// The message and box title of a session that ended on a fault after its
// window had started, in the interface language: what failed, then where the
// unsaved changes were written (or why they could not be).
std::string session_failure_message(std::string_view error, const RunFailureFacts& facts,
                                    bool memory_ran_out = false);
std::string session_failure_box_title();

// The error text of an ending that returns to no caller, in the interface
// language.
std::string session_end_error(const platform::SessionEnd& end);

// What is said, on standard error and in the log, when the system ends the
// user's session or the process is told to stop (no box): "Corvane s'est
// arrêté : {what}." and where the unsaved changes went.
std::string session_stop_message(const platform::SessionEnd& end, const RunFailureFacts& facts);

// The start-up error log's place, and its text as the box names it.
struct StartupLogPlace {
  std::filesystem::path folder, file;
  std::string folder_text, file_text;
};

// What the failure path needs of the operating system.
class StartupPlatform {
 public:
  virtual ~StartupPlatform() = default;
  // Runs the window until it is closed; may throw on an internal fault.
  virtual Status run_window() = 0;
  virtual bool env_present(const char* name) = 0;
  virtual Result<std::filesystem::path> current_executable() = 0;
  // Runs the executable with the arguments (program path excluded) and the
  // inherited environment plus `overrides`, and waits for it; how it ended.
  // What tells this process to stop meanwhile goes on to the copy, the
  // window the user works in (ProcessOptions::passes_stops_on).
  virtual Result<platform::ProcessOutcome> run_copy(const std::filesystem::path& exe,
                                                    const std::vector<std::string>& args,
                                                    const std::map<std::string, std::string>& overrides) = 0;
  // Ends this process as the copy ended (platform::end_as). Should it
  // return, the copy's exit code is the process's.
  virtual void end_as_copy(const platform::ProcessOutcome& copy) = 0;
  virtual std::optional<std::filesystem::path> app_data_dir() = 0;
  virtual void show_error_box(const std::string& title, const std::string& message) = 0;
  // What the application told of the failed run that run_window ended (read
  // in place: an ending may have no memory to copy it).
  virtual const RunFailureFacts& failure_facts() = 0;

  // Made beforehand by prepare_failure_telling (`log_prepared`; the place
  // is none without a data folder); else made when a failure is told.
  bool log_prepared = false;
  std::optional<StartupLogPlace> prepared_log;
};

// Sets aside, while memory allows, what telling a failure or an ending
// needs, so that it is told whatever memory is left then: room for the
// title, the error and the message (the texts themselves, in both
// languages, are the program's own constants, picked by the interface
// language in force when told), and the start-up log's path and its text.
// Without it they are made as they are told.
void prepare_failure_telling(StartupPlatform& platform);

// Runs the window and, when that fails, the failure path. Returns the exit
// code: 0 after a normal close or a successful relaunched copy, else 1 (after
// the log and the message box). A relaunched copy that was told to stop (a
// stop told to this process went on to it, or a stop sent to the copy
// itself) has said what became of its work, and one whose window had
// started is no failed start: this process then ends as the copy did
// (end_as_copy), with no message, log or box of its own. A window that had
// painted a frame before it
// failed is not relaunched: the session's message says what failed and where
// its unsaved changes went. Telling the failure needs no memory once
// prepare_failure_telling has run: the box's text goes to standard error
// (platform::show_error_box writes it there first) and to the log whatever
// memory is left, the box itself when it can be shown.
int run_guarded(StartupPlatform& platform, const std::vector<std::string>& args, RendererChoice renderer);

// An ending that returns to no caller (platform/session_end.h): the memory
// reserve given back, the rescue of the unsaved changes run (unless it ran
// already), then the log and the box as after a failed run: a session
// failure after the first painted frame, else a failed start (no relaunch).
// When the system ends the user's session or the process is told to stop
// there is nobody to tell: the rescue, then session_stop_message on
// standard error and in the program's log, no box. As run_guarded, it
// needs no memory once prepare_failure_telling has run. The caller ends the
// process.
void tell_session_end(StartupPlatform& platform, const platform::SessionEnd& end, RendererChoice renderer) noexcept;

// The real platform: the shell with these options and creator.
class SystemStartupPlatform final : public StartupPlatform {
 public:
  // `facts` is where the application created by `create` tells of a failed run.
  SystemStartupPlatform(platform::ShellOptions options, std::vector<std::string> args, platform::AppCreator create,
                        std::shared_ptr<const RunFailureFacts> facts);
  Status run_window() override;
  bool env_present(const char* name) override;
  Result<std::filesystem::path> current_executable() override;
  Result<platform::ProcessOutcome> run_copy(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                            const std::map<std::string, std::string>& overrides) override;
  void end_as_copy(const platform::ProcessOutcome& copy) override;
  std::optional<std::filesystem::path> app_data_dir() override;
  void show_error_box(const std::string& title, const std::string& message) override;
  const RunFailureFacts& failure_facts() override;

 private:
  platform::ShellOptions options_;
  std::vector<std::string> args_;
  platform::AppCreator create_;
  std::shared_ptr<const RunFailureFacts> facts_;
};

}  // namespace corvane
