/*
 * Windows measurements: memory from GetProcessMemoryInfo, and load from GetSystemTimes sampled 250
 * ms apart. Spinners are copies of this program started for the registered "spin" task and put in
 * a job object whose closing kills them. children_[0] holds the job handle and the remaining
 * entries hold process handles, so the destructor treats index 0 apart.
 */
#include "child_process.h"

#include <windows.h>
#include <psapi.h>

#include <stdlib.h>

#include <bit>
#include <chrono>
#include <thread>

#include "app/platform/command_line.h"
#include "app/platform/paths.h"
#include "app/platform/process.h"
#include "app/platform/text_win32.h"

namespace corvane::bench {

namespace {

PROCESS_MEMORY_COUNTERS memory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters;
}

unsigned long long ticks(const FILETIME& t) {
  // Joins the two 32-bit halves into one 64-bit tick count.
  return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// The spinning child: a copy of this program started for the task "spin".
const bool kSpinTask = register_child_task("spin", [](const std::vector<std::string>&) -> std::string {
  // volatile keeps the loop from being optimised away, so the child spins until terminated.
  volatile unsigned long spin = 0;
  for (;;) spin = spin + 1;
});

}  // namespace

unsigned affinity_cpus() {
  DWORD_PTR process = 0, system = 0;
  // A failing call or an empty mask counts as one processor.
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
}

double load_average() {
  FILETIME idle0, kernel0, user0, idle1, kernel1, user1;
  if (!GetSystemTimes(&idle0, &kernel0, &user0)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  if (!GetSystemTimes(&idle1, &kernel1, &user1)) return 0;
  // Kernel time includes idle time here, so kernel + user covers the whole interval and busy = 1 −
  // idle/total. For example, 8 processors idle a quarter of the time give a load of 6.
  const double total = static_cast<double>((ticks(kernel1) - ticks(kernel0)) + (ticks(user1) - ticks(user0)));
  if (total <= 0) return 0;
  const double busy = 1.0 - static_cast<double>(ticks(idle1) - ticks(idle0)) / total;
  return busy * GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
}

Spinners::Spinners(unsigned count) {
  // The children belong to a job that ends them when the benchmark ends.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  // The job handle sits at index 0 even when null, so process handles always start at index 1.
  children_.push_back(reinterpret_cast<std::intptr_t>(job));
  const auto exe = platform::current_executable();
  if (!exe) return;
  const std::u16string block = platform::environment_block(
      platform::environment_with(platform::current_environment(), {{"CORVANE_BENCH_CHILD", "spin"}}));
  // The 16-bit environment block is copied element by element into a wide string for
  // CreateProcessW.
  std::wstring env(block.begin(), block.end());
  for (unsigned i = 0; i < count; ++i) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The executable path is quoted. The command buffer must be mutable, hence a std::wstring
    // passed through data().
    std::wstring command = L"\"" + exe->native() + L"\"";
    if (!CreateProcessW(exe->c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, env.data(), nullptr, &startup, &info)) {
      // A child that fails to start is skipped, leaving fewer spinners.
      continue;
    }
    if (job) AssignProcessToJobObject(job, info.hProcess);
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(info.hThread);
    children_.push_back(reinterpret_cast<std::intptr_t>(info.hProcess));
  }
  Sleep(200);  // let the scheduler spread them
}

Spinners::~Spinners() {
  // Terminates and waits on each child before closing its handle; the job handle at index 0 is
  // closed last.
  for (std::size_t i = 1; i < children_.size(); ++i) {
    const HANDLE process = reinterpret_cast<HANDLE>(children_[i]);
    TerminateProcess(process, 0);
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
  if (!children_.empty() && children_[0]) CloseHandle(reinterpret_cast<HANDLE>(children_[0]));
}

double resident_mib() { return static_cast<double>(memory().WorkingSetSize) / (1024.0 * 1024.0); }
double peak_resident_mib() { return static_cast<double>(memory().PeakWorkingSetSize) / (1024.0 * 1024.0); }
void reset_peak() {}  // Windows keeps the peak from the process's start
void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  // The C library's copy, which also sets the system's (an empty value
  // removes the variable).
  _wputenv(platform::wide(name + "=" + value.value_or("")).c_str());
}

// PageFaultCount counts every fault since the process started.
long page_faults() { return static_cast<long>(memory().PageFaultCount); }

}  // namespace corvane::bench
