/*
 * Linux measurements: resident and peak memory parsed from /proc/self/status, the peak restarted
 * through clear_refs, page faults from getrusage and the load from getloadavg. Spinners are forked
 * copies that busy-loop until killed.
 */
#include "child_process.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace corvane::bench {

namespace {

// Parses the kB number after the first line that starts with key and converts it to MiB; returns 0
// if no line matches. For example, "VmRSS: 204800 kB" gives 200.
double status_mib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
  }
  return 0;
}

}  // namespace

unsigned affinity_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failing call counts as one processor, and the max keeps the result at least 1.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

double load_average() {
  double loads[3] = {0, 0, 0};
  // Returns 0 when no load sample is available.
  return getloadavg(loads, 3) >= 1 ? loads[0] : 0.0;
}

Spinners::Spinners(unsigned count) {
  const pid_t parent = getpid();
  for (unsigned i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Dies with the benchmark; spins without touching memory.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died before prctl took effect, the parent id has already changed and no
      // death signal would come, so the child leaves at once.
      if (getppid() != parent) _exit(0);
      volatile unsigned long spin = 0;
      // volatile keeps the compiler from removing the endless loop.
      for (;;) spin = spin + 1;
    }
    // A failed fork (−1) is skipped, leaving fewer spinners.
    if (pid > 0) children_.push_back(pid);
  }
  usleep(200000);  // let the scheduler spread them
}

Spinners::~Spinners() {
  for (const auto pid : children_) kill(static_cast<pid_t>(pid), SIGKILL);
  // Kills every child first, then reaps each, so no zombie processes remain.
  for (const auto pid : children_) waitpid(static_cast<pid_t>(pid), nullptr, 0);
}

// Linux: writing 5 to clear_refs restarts the high-water mark VmHWM.
double resident_mib() { return status_mib("VmRSS:"); }
double peak_resident_mib() { return status_mib("VmHWM:"); }
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
}

long page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace corvane::bench
