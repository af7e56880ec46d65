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

#include "child_process.h"

extern char** environ;

namespace {

// The sparse solver and BLAS share one OpenMP pool whose idle threads spin by
// default; on a busy machine they starve each other and a factorisation can
// take many times longer, so the figures would measure the neighbours. The
// runtime reads the policy once, when it loads before main, so setting the
// variable here would come too late: the process replaces itself by a fresh
// copy of the same executable with OMP_WAIT_POLICY=passive added, as the
// program does. A policy chosen by the caller is kept.
void ensure_passive_openmp_wait(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY")) return;
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  entries.emplace_back("OMP_WAIT_POLICY=passive");
  std::vector<char*> envp;
  envp.reserve(entries.size() + 1);
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  ::execve("/proc/self/exe", argv, envp.data());
  std::fprintf(stderr, "corvane_bench: could not restart with OMP_WAIT_POLICY=passive (%s); running as is\n",
               std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  ensure_passive_openmp_wait(argv);
  if (const int code = corvane::bench::run_child_if_asked(); code >= 0) return code;
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  benchmark::AddCustomContext("OMP_WAIT_POLICY", policy ? policy : "(runtime default)");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
