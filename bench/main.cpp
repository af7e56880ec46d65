// Entry point of the benchmarks: the OpenMP wait policy of the program, then
// either one measurement task (when a benchmark started this program as a
// child process) or Google Benchmark's usual command line.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/platform/process.h"
#include "child_process.h"
#include "core/solver/linsys.h"

extern char** environ;

namespace {

// The sparse solver and BLAS share one OpenMP pool whose idle threads spin by
// default; on a busy machine they starve each other and a factorisation can
// take many times longer, so the figures would measure the neighbours. The
// runtime reads its settings once, when it loads before main, so setting the
// variables here would come too late: the process replaces itself by a fresh
// copy of the same executable with the solver's settings added (passive
// waiting after a short spin), as the program does. A policy chosen by the
// caller is kept.
void ensure_passive_openmp_wait(char** argv) {
  const auto settings = corvane::openmp_settings_to_add();
  if (settings.empty()) return;
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  for (const auto& [name, value] : settings) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  envp.reserve(entries.size() + 1);
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  ::execve("/proc/self/exe", argv, envp.data());
  std::fprintf(stderr, "corvane_bench: could not restart with the OpenMP settings (%s); running as is\n",
               std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  ensure_passive_openmp_wait(argv);
  // The heap as the program keeps it, so the view's frames cost the same.
  corvane::platform::keep_freed_memory_for_frames();
  if (const int code = corvane::bench::run_child_if_asked(); code >= 0) return code;
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  benchmark::AddCustomContext("OMP_WAIT_POLICY", policy ? policy : "(runtime default)");
  const char* spin = std::getenv("GOMP_SPINCOUNT");
  benchmark::AddCustomContext("GOMP_SPINCOUNT", spin ? spin : "(runtime default)");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
