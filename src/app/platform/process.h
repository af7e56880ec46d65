#pragma once
// Starting programs with argument vectors (never through a shell), the path
// of the running executable, the command line and the environment. Texts
// are UTF-8; on Windows they become UTF-16 at the call.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace corvane::platform {

struct ProcessOutcome {
  int exit_code = 0;        // Linux: 128 + signal number for a copy killed by a signal
  std::string output;       // standard output, when captured
  // Linux: the signal that ended the program, 0 when it exited.
  int ending_signal = 0;
  // This process was told to stop while it waited (ProcessOptions::
  // passes_stops_on), and the stop went on to the program.
  bool stop_passed_on = false;
  // The program run with `passes_stops_on` said that its window had started
  // (tell_window_started) before it ended.
  bool window_started = false;
  // Linux: the program ended by a signal that tells a program to stop
  // (SIGTERM, SIGHUP, SIGINT): it was told to stop, by whoever sent it.
  bool stopped = false;
};

struct ProcessOptions {
  // Environment of the new process as NAME=value entries; none: inherited.
  const std::vector<std::string>* environment = nullptr;
  bool capture_output = false;
  // The program ends with this session (a dialog): an ending of the session
  // (session_end.h) ends it before the process ends, rather than leaving it
  // open on the screen of a program that is gone.
  bool ends_with_session = false;
  // The program is the window the user works in (the copy relaunched on the
  // other renderer), this process only waits for it: what tells this
  // process to stop goes on to the program, which writes its unsaved
  // changes and ends; this process goes on waiting for it (Linux: SIGTERM,
  // SIGHUP and SIGINT are sent on to it instead of ending the session
  // here; a stop that comes while it is being started reaches it once it
  // is). Windows: the program runs outside the job that ends the programs
  // this process waits for when it ends, so that ending the waiting process
  // never takes the window down untold; its window hears the end of the
  // user's session itself. One such program at a time. The program may
  // also say when its window has started (ProcessOutcome::window_started).
  bool passes_stops_on = false;
};

// Runs `program` (a path; on Linux also a name looked up in PATH) with `args`
// after the program name, which reach it unchanged, and waits for it without
// time limit.
Result<ProcessOutcome> run_process(const std::string& program, const std::vector<std::string>& args,
                                   const ProcessOptions& options = {});

// Ends the programs run with `ends_with_session` that have not ended yet
// (Linux: SIGTERM; Windows: a program this process waits for runs in a job
// that ends it with the process anyway). Allocates nothing; any thread. From
// then on, such a program is ended as soon as it is started.
void end_session_processes() noexcept;

// A stop told to this process (Linux: SIGTERM, SIGHUP or SIGINT, by its
// number) sent on to the program run with `passes_stops_on` that this
// process waits for: true when there is one (then the stop is the
// program's to act on), false when the stop is this process's own. Called
// by the thread that waits for the stops (session_end_linux.cpp); allocates
// nothing.
bool pass_stop_on(int stop) noexcept;

// Ends this process as the program of `outcome` ended: by the same signal
// (Linux), else with its exit code. The C library's buffered output is
// flushed first; nothing else runs.
[[noreturn]] void end_as(const ProcessOutcome& outcome) noexcept;

// In a program run with `passes_stops_on` (the copy relaunched on the other
// renderer): take_start_notice, called once at start before any thread or
// program is started, takes the means of telling the process that waits for
// it that the window has started, and keeps it from the programs this one
// starts; tell_window_started, once the first frame is painted, tells it
// (the first call only). In any other program both do nothing. The second
// allocates nothing; any thread.
void take_start_notice() noexcept;
void tell_window_started() noexcept;
// The variable that hands a program run with `passes_stops_on` that means
// (run_process sets it, take_start_notice takes it away).
inline constexpr const char* START_NOTICE_VARIABLE = "CORVANE_START_NOTICE";

// Starts `program` and returns at once; nothing waits for it.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

// The running executable.
Result<std::filesystem::path> current_executable();

// The command line, program path first, as UTF-8 (Windows hands main its
// arguments in the local code page: they are read again from the system).
std::vector<std::string> command_line_args(int argc, char** argv);

// The process's environment as NAME=value entries.
std::vector<std::string> current_environment();

// Whether two environment variable names are the same variable (Windows
// ignores their case).
bool same_variable_name(std::string_view a, std::string_view b);

// The entries with every variable of `overrides` set to its value (replacing
// an entry of the same variable, else appended).
std::vector<std::string> environment_with(const std::vector<std::string>& entries,
                                          const std::map<std::string, std::string>& overrides);

// The sparse solver and BLAS share one OpenMP pool whose idle threads spin by
// default; on a busy machine the spinning threads starve each other and a
// factorisation on all processors becomes many times slower than on one.
// The wait policy is read once when the OpenMP runtime loads, so when the
// solver's settings are missing (openmp_settings_to_add: passive waiting
// after a short spin) the program runs again as a fresh copy of itself with
// them added to its environment: on Linux the copy replaces the process; on
// Windows this process waits for the copy and ends with its exit code.
// Returns only when nothing is missing or the copy cannot be started.
void ensure_passive_openmp_wait(char** argv);

// The software rasteriser allocates its vertex buffers afresh for every draw
// of a frame, tens of megabytes for a large scene. With the C library's
// default, memory freed at the top of the heap is given back to the system
// and the next frame takes it again page by page: a quarter of the interface
// thread went to page faults, and whether it did depended on the heap's
// layout. This keeps up to half a gigabyte of freed memory in the process
// and serves blocks up to 32 MB from the heap (larger ones are still mapped
// on their own); the solver still gives its memory back explicitly after a
// large factorisation. Called once, first thing in main.
void keep_freed_memory_for_frames();

}  // namespace corvane::platform
