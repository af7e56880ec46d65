#pragma once
// The frame loop at the top of the program: the state's creation and its
// update each frame, which call every screen in a fixed order, and the
// creator the shell starts the program with. No screen, command or job
// includes this header.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/platform/shell.h"
#include "app/shell/startup.h"
#include "app/state.h"

namespace corvane {

// The creator handed to the shell. When the run fails, the application
// records in `facts` whether a frame had been painted and, if so, writes its
// unsaved changes to a recovery project and records where (or why not).
std::unique_ptr<platform::ShellApp> create_app(platform::CreationContext& cc,
                                               std::shared_ptr<RunFailureFacts> facts);

// What the application does when a run fails (ShellApp::on_run_failure):
// the memory reserve is given back; after a painted frame, the unsaved
// changes go to a recovery project. Memory running out is told as such.
// With `retry_until`, a writing that ran out of memory is tried again after
// a short pause (growing from 10 ms to half a second) while the next try
// can begin before that instant: memory given back meanwhile (by the
// reserve, a job that ended, another program) lets it through.
void record_run_failure(const CorvaneApp& app, bool frame_painted, RunFailureFacts& facts,
                        std::optional<std::chrono::steady_clock::time_point> retry_until = std::nullopt);

// The rescue of an application's unsaved changes, registered while it lives
// (platform::set_session_rescue): whichever ending comes first, a failed run
// or one that returns to no caller (platform/session_end.h), writes them
// once with record_run_failure and tells `facts`.
//
// The application is read under frame_lock(), which the interface thread
// holds while a frame runs. An ending on another thread waits for the frame
// to end, and then keeps the lock: the application stays as written until
// the process ends. A frame held by a dialog of the system
// (platform::HeldFrame) is not waited for: the application stands still
// while the dialog is open, as the commands before it left it, and is
// written as it stands; the frame then goes no further. `wait` bounds the
// whole rescue: the wait for the frame, then the writing's tries when
// memory is short.
class SessionRescue {
 public:
  SessionRescue(const CorvaneApp& app, std::shared_ptr<RunFailureFacts> facts,
                std::chrono::milliseconds wait = std::chrono::seconds(10));
  ~SessionRescue();
  SessionRescue(const SessionRescue&) = delete;
  SessionRescue& operator=(const SessionRescue&) = delete;

  void first_frame_painted() noexcept { painted_ = true; }
  std::recursive_timed_mutex& frame_lock() { return frame_lock_; }

 private:
  void rescue() noexcept;

  const CorvaneApp& app_;
  std::shared_ptr<RunFailureFacts> facts_;
  std::chrono::milliseconds wait_;
  std::thread::id interface_thread_;
  std::atomic<bool> painted_{false};
  std::recursive_timed_mutex frame_lock_;
};

}  // namespace corvane
