#include "child_process.h"

#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lattice_model.h"

extern char** environ;

namespace corvane::bench {

namespace {

constexpr const char* kTaskVariable = "CORVANE_BENCH_CHILD";

std::map<std::string, ChildTask>& tasks() {
  static std::map<std::string, ChildTask> registry;
  return registry;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace

bool register_child_task(const std::string& name, ChildTask task) {
  tasks()[name] = std::move(task);
  return true;
}

int run_child_if_asked() {
  const char* spec = std::getenv(kTaskVariable);
  if (!spec) return -1;
  const std::vector<std::string> args = words(spec);
  if (args.empty() || !tasks().count(args.front())) {
    std::fprintf(stderr, "unknown benchmark task: %s\n", spec);
    return 2;
  }
  const std::string figures = tasks()[args.front()]({args.begin() + 1, args.end()});
  std::printf("%s\n", figures.c_str());
  std::fflush(stdout);
  return 0;
}

std::map<std::string, double> run_in_child(const std::vector<std::string>& task) {
  std::string spec;
  for (const std::string& w : task) spec += (spec.empty() ? "" : " ") + w;
  const std::string variable = std::string(kTaskVariable) + "=" + spec;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, kTaskVariable, std::strlen(kTaskVariable)) != 0) env.push_back(*e);
  }
  env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
  }
  close(pipe_fds[0]);
  if (spawned != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};

  std::map<std::string, double> figures;
  for (const std::string& w : words(output)) {
    const auto eq = w.find('=');
    if (eq == std::string::npos) continue;
    figures[w.substr(0, eq)] = std::strtod(w.c_str() + eq + 1, nullptr);
  }
  return figures;
}

unsigned affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

double load_average() {
  double loads[3] = {0, 0, 0};
  return getloadavg(loads, 3) >= 1 ? loads[0] : 0.0;
}

Spinners::Spinners(unsigned count) {
  const pid_t parent = getpid();
  for (unsigned i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Dies with the benchmark; spins without touching memory.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) pids_.push_back(pid);
  }
  usleep(200000);  // let the scheduler spread them
}

Spinners::~Spinners() {
  for (const pid_t pid : pids_) kill(pid, SIGKILL);
  for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

Meter::Meter() {
  malloc_trim(0);  // what the set-up freed goes back to the system
  start_rss_mib_ = status_mib("VmRSS:");
  reset_peak();
  start_faults_ = minor_faults();
  start_seconds_ = now_seconds();
}

std::string Meter::read() const {
  const double seconds = now_seconds() - start_seconds_;
  const long faults = minor_faults() - start_faults_;
  const double peak = status_mib("VmHWM:") - start_rss_mib_;
  char text[160];
  std::snprintf(text, sizeof text, "seconds=%.6f peak_MiB=%.2f faults=%ld", seconds, peak, faults);
  return text;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t m = values.size() / 2;
  return values.size() % 2 ? values[m] : 0.5 * (values[m - 1] + values[m]);
}

}  // namespace corvane::bench
