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
// otherwise. Before the process ends, the programs started to end with the
// session (ProcessOptions::ends_with_session: a dialog's process) are ended.
// Only the first call runs it; a call from inside it ends the process at
// once, a call from another thread waits for the first to end the process.
[[noreturn]] void end_session(const SessionEnd& end) noexcept;

// The memory set aside for what follows a fault: how it is given back
// (registered by whoever sets it aside; nullptr: none). Called by every
// ending before anything else, and when a library says it ran out of
// memory (GLFW_OUT_OF_MEMORY, Xlib's ENOMEM), so that a malloc refused
// inside a library finds the memory too. Any thread; allocates nothing.
void set_spare_memory_release(void (*release)() noexcept);
void release_spare_memory() noexcept;

// ---- A frame held by a wait outside the program
//
// A dialog of the system runs inside the frame that opened it: the frame
// waits for zenity (Linux), or the common dialog's own message loop runs
// inside it (Windows). The frame does not end while the dialog is open, so
// an ending on another thread cannot wait for it; nor can one that the
// dialog's loop runs on the interface thread itself (WM_ENDSESSION) wait for
// the frame it runs in. While such a wait lasts, the interface thread
// changes nothing of the application: what the frame's earlier commands
// made of it is complete, and the command that opened the dialog goes on
// only once it closes. The wait is marked with a HeldFrame; an ending that
// finds the frame held claims it (claim_held_frame) and reads the
// application as it stands, and the frame then goes no further until the
// process ends: the wait may end (the ending closes the dialog), the code
// after it does not run.

// Marks the calling thread's wait as holding the frame, for its lifetime.
// Allocates nothing. The destructor returns at once unless an ending
// claimed the frame: it then waits until the claim is released, which an
// ending never does (the process ends).
class HeldFrame {
 public:
  HeldFrame() noexcept;
  ~HeldFrame();
  HeldFrame(const HeldFrame&) = delete;
  HeldFrame& operator=(const HeldFrame&) = delete;
};

// True when a frame is held now (on any thread, the caller's too): it stays
// held from then on. False when none is: nothing is claimed. Allocates
// nothing; any thread.
bool claim_held_frame() noexcept;
// Lets a claimed frame go on: for an ending that did not end the process
// (tests). A real ending never calls it.
void release_held_frame() noexcept;

// std::terminate ends the session: Fault, or OutOfMemory for std::bad_alloc.
void install_terminate_ending();

// The endings the operating system has besides those of the window
// (session_end_linux.cpp, session_end_win32.cpp). On Linux: SIGTERM, SIGHUP
// and SIGINT (those not ignored when the process started) wake a thread of
// their own, which ends the session with StopRequested; the process then
// ends by that signal. While this process waits for a program run with
// ProcessOptions::passes_stops_on, they go on to that program instead. They are blocked in the calling thread, and so in
// every thread it starts from then on: call it before other threads are
// started. Once per process; later calls do nothing.
void install_system_endings();

}  // namespace corvane::platform
