#include "app/platform/session_end.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace corvane::platform {

// The display's loss is watched with the window (shell_linux.cpp). The
// signals that tell the process to stop end the session as the end of the
// user's session does: a thread of their own waits for them (sigwait), so
// that the session's work is written from an ordinary thread, never from
// inside a signal handler. SIGKILL cannot be caught: it writes nothing.

namespace {

// The signal that stopped the session, raised again once its work is written.
std::atomic<int> g_stopping_signal{0};

const char* signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "signal";
  }
}

// The process ends as the signal would have ended it, had nothing caught
// it: whoever started it (a shell, the session manager) sees which.
[[noreturn]] void die_of_the_stopping_signal() noexcept {
  const int signal = g_stopping_signal.load();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);
}

[[noreturn]] void wait_for_a_stop(sigset_t stops) noexcept {
  for (;;) {
    int signal = 0;
    if (::sigwait(&stops, &signal) != 0) continue;
    g_stopping_signal.store(signal);
    end_session({SessionEndCause::StopRequested, signal_name(signal), &die_of_the_stopping_signal});
  }
}

}  // namespace

void install_system_endings() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
      // Ignored when the process started (nohup, a job started in the
      // background): it stays ignored.
      struct sigaction current {};
      if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
      sigaddset(&stops, signal);
    }
    if (sigisemptyset(&stops)) return;
    // Blocked here, and so in every thread started from here on, which
    // inherits this thread's mask: the kernel holds the signal for the one
    // thread that waits for it.
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    try {
      std::thread(&wait_for_a_stop, stops).detach();
    } catch (...) {
      // No thread to wait for them: they keep their ordinary effect.
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
  });
}

}  // namespace corvane::platform
