#include "app/platform/session_end.h"
#include "app/platform/signal_end_linux.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "app/platform/process.h"

namespace corvane::platform {

[[noreturn]] void end_by_signal(int signal) noexcept {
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


// The display's loss is watched with the window (shell_linux.cpp). The
// signals that tell the process to stop end the session as the end of the
// user's session does, from a thread of their own, never from inside a
// signal handler: the handler only writes the signal's number to a pipe
// that the thread waits on. The signals are blocked in the thread that
// installs this, and so in every thread started after it, which keeps
// their system calls from being interrupted; the waiting thread alone lets
// them in (a thread started before, by a library, may take one too: its
// handler writes to the same pipe). SIGKILL cannot be caught: it writes
// nothing.

namespace {

// The signal that stopped the session, raised again once its work is written.
std::atomic<int> g_stopping_signal{0};
int g_stop_pipe[2] = {-1, -1};

const char* signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    default: return "signal";
  }
}

// Async-signal-safe: one byte to the pipe, errno kept.
void on_stop_signal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  (void)!::write(g_stop_pipe[1], &byte, 1);
  errno = saved;
}

// The process ends as the stopping signal would have ended it.
[[noreturn]] void die_of_the_stopping_signal() noexcept { end_by_signal(g_stopping_signal.load()); }

[[noreturn]] void wait_for_a_stop(sigset_t stops) noexcept {
  ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(g_stop_pipe[0], &byte, 1);
    if (n != 1) continue;  // interrupted by the signal itself: its byte follows
    // The window the user works in is a copy this process waits for (the
    // relaunch on the other renderer): the stop is the copy's to act on,
    // and this process ends when it does (process.h).
    if (pass_stop_on(byte)) continue;
    g_stopping_signal.store(byte);
    end_session({SessionEndCause::StopRequested, signal_name(byte), &die_of_the_stopping_signal});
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
    if (sigisemptyset(&stops) || ::pipe2(g_stop_pipe, O_CLOEXEC) != 0) return;
    // A full pipe (signals faster than they are read) drops the byte rather
    // than blocking the handler: one is enough.
    ::fcntl(g_stop_pipe[1], F_SETFL, ::fcntl(g_stop_pipe[1], F_GETFL) | O_NONBLOCK);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    try {
      std::thread(&wait_for_a_stop, stops).detach();
    } catch (...) {
      // No thread to wait for them: they keep their ordinary effect.
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
      return;
    }
    struct sigaction forward {};
    forward.sa_handler = &on_stop_signal;
    forward.sa_mask = stops;  // one at a time
    forward.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
      if (sigismember(&stops, signal)) ::sigaction(signal, &forward, nullptr);
    }
  });
}

}  // namespace corvane::platform
