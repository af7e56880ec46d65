#include "app/platform/session_end.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include <spdlog/spdlog.h>

#include "app/platform/process.h"

namespace corvane::platform {

namespace {

// Never destroyed: an ending may come while static objects are torn down.
struct Hooks {
  std::mutex mutex;
  std::condition_variable done;
  std::function<void()> rescue;
  enum class Rescue : std::uint8_t { Waiting, Running, Ran } state = Rescue::Waiting;
  std::thread::id rescuer;
  std::function<void(const SessionEnd&)> ending;
  bool ending_started = false;
  std::thread::id ender;
};

Hooks& hooks() {
  static Hooks* h = new Hooks;
  return *h;
}

std::atomic<void (*)() noexcept> g_spare_memory_release{nullptr};

// The frame held by a wait outside the program. Made in place, never
// destroyed: an ending may claim it with no memory left, or while static
// objects are torn down.
struct Hold {
  std::mutex mutex;
  std::condition_variable released;  // what a claimed frame waits on
  int depth = 0;
  bool claimed = false;
};

Hold& hold() {
  alignas(Hold) static unsigned char storage[sizeof(Hold)];
  static Hold* h = new (storage) Hold;
  return *h;
}

void flush_all() noexcept {
  try {
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  } catch (...) {
  }
  std::fflush(nullptr);
}

[[noreturn]] void leave(int code) noexcept {
  flush_all();
  std::_Exit(code);
}

// Whatever the ending could not say: a line of the platform's own, which
// needs no memory.
void say_ended(const SessionEnd& end) noexcept {
  std::fprintf(stderr, "Corvane: session ended (%d) %.*s\n", static_cast<int>(end.cause),
               static_cast<int>(end.detail.size()), end.detail.data());
}

bool ends_by_request(SessionEndCause cause) {
  return cause == SessionEndCause::SystemEnding || cause == SessionEndCause::StopRequested;
}

[[noreturn]] void on_terminate() noexcept {
  SessionEnd end{SessionEndCause::Fault, {}};
  // Kept alive while the ending reads its text.
  const std::exception_ptr fault = std::current_exception();
  if (fault) {
    try {
      std::rethrow_exception(fault);
    } catch (const std::bad_alloc&) {
      end.cause = SessionEndCause::OutOfMemory;
    } catch (const std::exception& e) {
      end.detail = e.what();
    } catch (...) {
    }
  }
  end_session(end);
}

}  // namespace

void set_session_rescue(std::function<void()> rescue) {
  Hooks& h = hooks();
  std::unique_lock lock(h.mutex);
  // Not while one runs: it may be using what the caller is about to remove.
  h.done.wait(lock, [&] { return h.state != Hooks::Rescue::Running || h.rescuer == std::this_thread::get_id(); });
  h.rescue = std::move(rescue);
  h.state = Hooks::Rescue::Waiting;
}

bool run_session_rescue() noexcept {
  Hooks& h = hooks();
  std::function<void()> rescue;
  {
    std::unique_lock lock(h.mutex);
    if (h.state == Hooks::Rescue::Running && h.rescuer == std::this_thread::get_id()) return false;
    h.done.wait(lock, [&] { return h.state != Hooks::Rescue::Running; });
    if (h.state == Hooks::Rescue::Ran || !h.rescue) return false;
    h.state = Hooks::Rescue::Running;
    h.rescuer = std::this_thread::get_id();
    rescue.swap(h.rescue);  // a move: nothing allocated
  }
  try {
    rescue();
  } catch (...) {
  }
  {
    std::lock_guard lock(h.mutex);
    h.state = Hooks::Rescue::Ran;
  }
  h.done.notify_all();
  return true;
}

void set_session_ending(std::function<void(const SessionEnd&)> ending) {
  Hooks& h = hooks();
  std::lock_guard lock(h.mutex);
  h.ending = std::move(ending);
}

void end_session(const SessionEnd& end) noexcept {
  Hooks& h = hooks();
  std::function<void(const SessionEnd&)> ending;
  {
    std::unique_lock lock(h.mutex);
    if (h.ending_started) {
      if (h.ender == std::this_thread::get_id()) {
        lock.unlock();
        leave(1);  // the ending itself failed: nothing more can be done
      }
      // The first ending ends the process.
      h.done.wait(lock, [] { return false; });
    }
    h.ending_started = true;
    h.ender = std::this_thread::get_id();
    ending.swap(h.ending);
  }
  // Before anything of the ending: what it writes, and the libraries it
  // calls, find the memory set aside.
  release_spare_memory();
  if (ending) {
    try {
      ending(end);
    } catch (...) {
      say_ended(end);
    }
  } else if (!ends_by_request(end.cause)) {
    say_ended(end);
  }
  // A dialog's process would outlive the program, still open.
  end_session_processes();
  if (end.end_process) {
    flush_all();
    end.end_process();
  }
  leave(ends_by_request(end.cause) ? 0 : 1);
}

HeldFrame::HeldFrame() noexcept {
  Hold& h = hold();
  std::lock_guard lock(h.mutex);
  ++h.depth;
}

HeldFrame::~HeldFrame() {
  Hold& h = hold();
  std::unique_lock lock(h.mutex);
  // An ending is writing what the frame holds, and the process ends after
  // it: the frame goes no further.
  h.released.wait(lock, [&] { return !h.claimed; });
  --h.depth;
}

bool claim_held_frame() noexcept {
  Hold& h = hold();
  try {
    std::lock_guard lock(h.mutex);
    if (h.depth == 0) return false;
    h.claimed = true;
    return true;
  } catch (...) {
    return false;
  }
}

void release_held_frame() noexcept {
  Hold& h = hold();
  try {
    {
      std::lock_guard lock(h.mutex);
      h.claimed = false;
    }
    h.released.notify_all();
  } catch (...) {
  }
}

void set_spare_memory_release(void (*release)() noexcept) { g_spare_memory_release.store(release); }

void release_spare_memory() noexcept {
  if (auto release = g_spare_memory_release.load()) release();
}

void install_terminate_ending() { std::set_terminate(&on_terminate); }

}  // namespace corvane::platform
