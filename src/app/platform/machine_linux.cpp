#include "app/platform/machine.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "core/solver/machine.h"

namespace corvane::platform {

namespace {

unsigned online_processors() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return online_processors();
}

// Tasks ready to run on the machine, the caller included: the kernel's
// instantaneous count, the fourth field of /proc/loadavg ("running/total").
std::optional<unsigned> runnable_tasks() {
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[128];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return std::nullopt;
  text[got] = '\0';
  // Three load averages, then the count.
  const char* p = text;
  for (int field = 0; field < 3; ++field) {
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
  }
  unsigned running = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9'; ++p) running = running * 10 + static_cast<unsigned>(*p - '0');
  if (p == digits || *p != '/') return std::nullopt;
  return running;
}

// The median of three readings a moment apart, so that a task that merely
// passes does not decide.
std::optional<unsigned> idle_processors() {
  unsigned readings[3];
  for (int i = 0; i < 3; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
    const auto running = runnable_tasks();
    if (!running) return std::nullopt;
    readings[i] = *running;
  }
  std::sort(readings, readings + 3);
  const unsigned others = readings[1] > 0 ? readings[1] - 1 : 0;  // the caller runs too
  const unsigned processors = online_processors();
  return others < processors ? processors - others : 0u;
}

void release_freed_memory() { malloc_trim(0); }

}  // namespace

void install_machine_probe() {
  set_machine_probe({usable_processors, idle_processors, release_freed_memory});
}

}  // namespace corvane::platform
