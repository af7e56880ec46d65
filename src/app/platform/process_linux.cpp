#include "app/platform/process.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/platform/signal_end_linux.h"
#include "core/solver/linsys.h"

extern char** environ;

namespace corvane::platform {

namespace {

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

int ending_signal_of(int status) { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

struct Spawned {
  pid_t pid = -1;
  int out_fd = -1;
};

// `notice`: the end of the start notice the program gets (none: -1), named
// in its environment.
Result<Spawned> spawn(const std::string& program, const std::vector<std::string>& args,
                      const ProcessOptions& options, int notice = -1) {
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv = c_strings(argv_s);
  std::vector<std::string> env_s;
  std::vector<char*> envp;
  const bool own_environment = options.environment || notice >= 0;
  if (own_environment) {
    env_s = options.environment ? *options.environment : current_environment();
    if (notice >= 0) {
      env_s = environment_with(env_s, {{START_NOTICE_VARIABLE, std::to_string(notice)}});
    }
    envp = c_strings(env_s);
  }

  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Onto itself: the program keeps the notice, which this process's other
  // programs do not (it is made close-on-exec).
  if (notice >= 0) posix_spawn_file_actions_adddup2(&actions, notice, notice);
  if (options.capture_output) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return fail(std::string(std::strerror(errno)));
    }
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  }
  // The signals that stop this process are blocked in its threads, waited
  // for by one of them (session_end_linux.cpp): the program started gets
  // them back, or it could not be stopped.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t mask;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigdelset(&mask, signal);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  char* const* env = own_environment ? envp.data() : environ;
  const int rc = program.find('/') == std::string::npos
                     ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), env)
                     : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), env);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    return fail(program + ": " + std::strerror(rc));
  }
  return Spawned{pid, pipe_fds[0]};
}

// The programs that end with the session, while they run. A number is
// struck off before its process is reaped, under the lock that the ending
// ends them under: a number reaped may be given to another process.
struct SessionChildren {
  std::mutex mutex;
  pid_t pids[16] = {};
  bool ended = false;  // the session ended: a program started from now on is ended at once
};

SessionChildren& session_children() {
  // Made in place and never destroyed: the ending may come with no memory
  // left, or while static objects are torn down.
  alignas(SessionChildren) static unsigned char storage[sizeof(SessionChildren)];
  static SessionChildren* children = new (storage) SessionChildren;
  return *children;
}

// A program's number on the list for as long as it is not reaped. A full
// list leaves it off (it then merely outlives an ending).
class SessionChild {
 public:
  explicit SessionChild(pid_t pid) {
    SessionChildren& c = session_children();
    std::lock_guard lock(c.mutex);
    for (pid_t& slot : c.pids) {
      if (slot != 0) continue;
      slot = pid;
      slot_ = &slot;
      break;
    }
    if (c.ended) ::kill(pid, SIGTERM);
  }
  ~SessionChild() { strike_off(); }
  SessionChild(const SessionChild&) = delete;
  SessionChild& operator=(const SessionChild&) = delete;

  void strike_off() noexcept {
    if (!slot_) return;
    SessionChildren& c = session_children();
    std::lock_guard lock(c.mutex);
    *slot_ = 0;
    slot_ = nullptr;
  }

 private:
  pid_t* slot_ = nullptr;
};

// The program that this process's stops go on to (passes_stops_on), from
// before it is started until it has ended. Its number is cleared before it
// is reaped, under the lock the stops are sent under: a number reaped may
// be given to another process. Made in place and never destroyed, as the
// list above.
struct StopRelay {
  std::mutex mutex;
  bool waiting = false;  // a program is being started or waited for
  pid_t pid = 0;         // once started, until it has ended
  int pending = 0;       // a stop that came while it was being started
  int passed = 0;        // the last stop that went on to it

  void clear() noexcept {
    waiting = false;
    pid = 0;
    pending = 0;
    passed = 0;
  }
};

StopRelay& stop_relay() {
  alignas(StopRelay) static unsigned char storage[sizeof(StopRelay)];
  static StopRelay* relay = new (storage) StopRelay;
  return *relay;
}

// The relay held for one program while this process starts it and waits
// for it. With another program on the relay already, this one is not on it
// (its stops stay this process's own).
class RelayedChild {
 public:
  RelayedChild() {
    StopRelay& r = stop_relay();
    std::lock_guard lock(r.mutex);
    if (r.waiting) return;
    r.clear();
    r.waiting = true;
    held_ = true;
  }
  ~RelayedChild() { (void)ended(); }
  RelayedChild(const RelayedChild&) = delete;
  RelayedChild& operator=(const RelayedChild&) = delete;

  // The program runs: a stop that came meanwhile goes on to it now.
  void started(pid_t pid) noexcept {
    if (!held_) return;
    StopRelay& r = stop_relay();
    std::lock_guard lock(r.mutex);
    r.pid = pid;
    if (r.pending != 0) ::kill(pid, r.pending);
    r.pending = 0;
  }

  // It could not be started: a stop that came meanwhile is this process's
  // own again, sent back to it for the thread that waits for the stops.
  void not_started() noexcept {
    if (!held_) return;
    int pending = 0;
    {
      StopRelay& r = stop_relay();
      std::lock_guard lock(r.mutex);
      pending = r.pending;
      r.clear();
    }
    held_ = false;
    if (pending != 0) ::kill(::getpid(), pending);
  }

  // It has ended, not yet reaped: off the relay. Whether a stop went on to
  // it.
  bool ended() noexcept {
    if (!held_) return false;
    StopRelay& r = stop_relay();
    std::lock_guard lock(r.mutex);
    const bool passed = r.passed != 0;
    r.clear();
    held_ = false;
    return passed;
  }

 private:
  bool held_ = false;
};

// A socket of a pair, closed when it goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The start notice between this process and the program it waits for: a
// pair of sockets (a socket, unlike a pipe, is written without SIGPIPE
// should this process be gone). `theirs` goes to the program.
struct StartNotice {
  Socket ours, theirs;
  StartNotice() {
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    ours.reset(pair[0]);
    theirs.reset(pair[1]);
  }
  // Whether the program wrote its byte; once it has ended.
  bool told() const noexcept {
    char byte = 0;
    ssize_t n = -1;
    while ((n = ::recv(ours.get(), &byte, 1, MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    return n == 1;
  }
};

// The notice this program was given (take_start_notice), until it is told.
std::atomic<int> g_start_notice{-1};

}  // namespace

void take_start_notice() noexcept {
  const char* value = std::getenv(START_NOTICE_VARIABLE);
  if (!value) return;
  int fd = 0;
  bool digits = *value != '\0';
  for (const char* c = value; *c && digits; ++c) {
    digits = *c >= '0' && *c <= '9' && fd < (1 << 20);
    fd = 10 * fd + (*c - '0');
  }
  // Not handed on to the programs this one starts.
  ::unsetenv(START_NOTICE_VARIABLE);
  struct stat status {};
  if (!digits || ::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode)) return;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  g_start_notice.store(fd);
}

void tell_window_started() noexcept {
  const int fd = g_start_notice.exchange(-1);
  if (fd < 0) return;
  const char byte = 1;
  while (::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

bool pass_stop_on(int stop) noexcept {
  StopRelay& r = stop_relay();
  try {
    std::lock_guard lock(r.mutex);
    if (!r.waiting) return false;
    r.passed = stop;
    if (r.pid != 0) {
      ::kill(r.pid, stop);
    } else {
      r.pending = stop;
    }
    return true;
  } catch (...) {
    return false;  // the lock could not be taken: the stop is this process's own
  }
}

[[noreturn]] void end_as(const ProcessOutcome& outcome) noexcept {
  std::fflush(nullptr);
  // The stops, and SIGKILL, are raised again, so that whoever started this
  // process sees it ended as the program did; a program that died of a
  // fault (a core dump of its own) leaves this process with the shell's
  // code for it, 128 + its number, rather than a core dump of a process
  // that did not fail.
  const int signal = outcome.ending_signal;
  if (signal == SIGTERM || signal == SIGHUP || signal == SIGINT || signal == SIGKILL) end_by_signal(signal);
  std::_Exit(outcome.exit_code);
}

void end_session_processes() noexcept {
  SessionChildren& c = session_children();
  try {
    std::lock_guard lock(c.mutex);
    c.ended = true;
    for (const pid_t pid : c.pids) {
      if (pid != 0) ::kill(pid, SIGTERM);
    }
  } catch (...) {
    // The lock could not be taken: nothing more can be done.
  }
}

Result<ProcessOutcome> run_process(const std::string& program, const std::vector<std::string>& args,
                                   const ProcessOptions& options) {
  std::optional<RelayedChild> relayed;
  std::optional<StartNotice> notice;
  if (options.passes_stops_on) {
    relayed.emplace();
    notice.emplace();
  }
  auto spawned = spawn(program, args, options, notice ? notice->theirs.get() : -1);
  if (notice) notice->theirs.reset();  // the program's alone
  if (!spawned) {
    if (relayed) relayed->not_started();
    return fail(spawned.error());
  }
  if (relayed) relayed->started(spawned->pid);
  std::optional<SessionChild> session_child;
  if (options.ends_with_session) session_child.emplace(spawned->pid);
  ProcessOutcome outcome;
  if (spawned->out_fd >= 0) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(spawned->out_fd, buf, sizeof buf);
      if (n > 0) {
        outcome.output.append(buf, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    ::close(spawned->out_fd);
  }
  if (session_child || relayed) {
    // Ended, not yet reaped: its number cannot be given to another process
    // until it is struck off.
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(spawned->pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    if (session_child) session_child->strike_off();
    if (relayed) outcome.stop_passed_on = relayed->ended();
  }
  int status = 0;
  while (::waitpid(spawned->pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string(std::strerror(errno)));
  }
  outcome.exit_code = exit_code_of(status);
  outcome.ending_signal = ending_signal_of(status);
  const int signal = outcome.ending_signal;
  outcome.stopped = signal == SIGTERM || signal == SIGHUP || signal == SIGINT;
  if (notice && notice->ours.get() >= 0) outcome.window_started = notice->told();
  return outcome;
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  auto spawned = spawn(program, args, {});
  if (!spawned) return fail(spawned.error());
  const pid_t pid = spawned->pid;
  // A background thread reaps it.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return p;
}

std::vector<std::string> command_line_args(int argc, char** argv) { return {argv, argv + argc}; }

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

bool same_variable_name(std::string_view a, std::string_view b) { return a == b; }

void keep_freed_memory_for_frames() {
  // Setting either value stops the library's own adjustment of the other,
  // so both are set.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
}

void ensure_passive_openmp_wait(char** argv) {
  const auto settings = openmp_settings_to_add();
  if (settings.empty()) return;
  const auto exe = current_executable();
  if (!exe) return;
  const std::vector<std::string> env = environment_with(current_environment(), {settings.begin(), settings.end()});
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  ::execve(exe->c_str(), argv, envp.data());
  // The copy could not be started: go on with the runtime's own policy.
}

}  // namespace corvane::platform
