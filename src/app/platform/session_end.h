#pragma once
// The endings of a session that return to no caller: std::terminate, the
// connection to the display lost (Xlib ends the process when its handler
// returns), an exception of the system that nothing handles, the system
// ending the user's session, the process told to stop (Linux: SIGTERM,
// SIGHUP, SIGINT). Each first saves the session's work, then says where it
// went, then ends the process.
//
// Two hooks, process-wide: the rescue, registered by the application while
// it exists, writes its unsaved changes (once, whoever asks first); the
// ending, registered by the program's entry point, runs the rescue and tells
// the user. Whatever ends the session calls end_session.

#include <cstdint>
#include <functional>
#include <string_view>

namespace corvane::platform {

enum class SessionEndCause : std::uint8_t {
  Fault,         // std::terminate; `detail`: the text of the exception, when there is one
  OutOfMemory,   // std::terminate with std::bad_alloc, or the display lost for lack of memory
  SystemFault,   // an exception of the system that nothing handles; `detail`: its code
  DisplayLost,   // the connection to the display was lost; `detail`: the system's error text
  SystemEnding,  // the system ends the user's session (log-off, shut-down): nobody is left to tell
  // The process was told to stop (Linux: SIGTERM, SIGHUP as when its
  // terminal closes, SIGINT); `detail`: the signal's name. Ended as the
  // user's session is: no box.
  StopRequested,
};

struct SessionEnd {
  SessionEndCause cause = SessionEndCause::Fault;
  std::string_view detail;
  // How the process ends once the ending has run, instead of the exit code
  // (Linux: the stopping signal raised again, so that whoever started the
  // process sees it ended by that signal). Should it return, the exit code
  // ends it.
  void (*end_process)() noexcept = nullptr;
};

// Registers the rescue (nullptr: none); a new registration may run once again.
void set_session_rescue(std::function<void()> rescue);

// Runs the rescue unless it has run already: true when this call ran it.
// A call made while it runs returns false at once from inside it (a fault
// in the rescue ends up here again) and waits for it on any other thread.
// A fault escaping the rescue is swallowed.
bool run_session_rescue() noexcept;

// Registers the ending (nullptr: none).
void set_session_ending(std::function<void(const SessionEnd&)> ending);

// Gives back the memory the program set aside for its endings (the hook
// below), then runs the ending, then ends the process without running
// destructors: through `end.end_process` when set, else with exit code 0
// when the system ends the session or the process was told to stop, 1
// otherwise. Only the first call runs it; a call from inside it ends the
// process at once, a call from another thread waits for the first to end
// the process.
[[noreturn]] void end_session(const SessionEnd& end) noexcept;

// The memory set aside for what follows a fault: how it is given back
// (registered by whoever sets it aside; nullptr: none). Called by every
// ending before anything else, and when a library says it ran out of
// memory (GLFW_OUT_OF_MEMORY, Xlib's ENOMEM), so that a malloc refused
// inside a library finds the memory too. Any thread; allocates nothing.
void set_spare_memory_release(void (*release)() noexcept);
void release_spare_memory() noexcept;

// std::terminate ends the session: Fault, or OutOfMemory for std::bad_alloc.
void install_terminate_ending();

// The endings the operating system has besides those of the window
// (session_end_linux.cpp, session_end_win32.cpp). On Linux: SIGTERM, SIGHUP
// and SIGINT (those not ignored when the process started) wake a thread of
// their own, which ends the session with StopRequested; the process then
// ends by that signal. They are blocked in the calling thread, and so in
// every thread it starts from then on: call it before other threads are
// started. Once per process; later calls do nothing.
void install_system_endings();

}  // namespace corvane::platform
