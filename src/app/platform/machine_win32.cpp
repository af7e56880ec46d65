#include "app/platform/machine.h"

#include <windows.h>

#include <malloc.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "core/solver/machine.h"

namespace corvane::platform {

namespace {

unsigned all_processors() {
  const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

unsigned usable_processors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  }
  return all_processors();
}

unsigned long long ticks(const FILETIME& t) {
  return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Windows keeps no count of the threads ready to run; what it keeps is the
// processors' idle time. The share of it over a short while, times the
// processors, is the number that other work leaves idle. The clock behind
// those times advances by the scheduler's tick (about 16 ms), so the while
// spans a few ticks.
std::optional<unsigned> idle_processors() {
  FILETIME idle0, kernel0, user0, idle1, kernel1, user1;
  if (!GetSystemTimes(&idle0, &kernel0, &user0)) return std::nullopt;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!GetSystemTimes(&idle1, &kernel1, &user1)) return std::nullopt;
  // Kernel time includes the idle time.
  const unsigned long long total = (ticks(kernel1) - ticks(kernel0)) + (ticks(user1) - ticks(user0));
  if (total == 0) return std::nullopt;
  const double idle_share = static_cast<double>(ticks(idle1) - ticks(idle0)) / static_cast<double>(total);
  const double idle = std::floor(std::clamp(idle_share, 0.0, 1.0) * all_processors() + 0.5);
  return static_cast<unsigned>(idle);
}

void release_freed_memory() { _heapmin(); }

}  // namespace

void install_machine_probe() {
  set_machine_probe({usable_processors, idle_processors, release_freed_memory});
}

}  // namespace corvane::platform
