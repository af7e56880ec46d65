// Entry point of the benchmarks: the OpenMP wait policy of the program, then
// either one measurement task (when a benchmark started this program as a
// child process) or Google Benchmark's usual command line.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "app/platform/machine.h"
#include "app/platform/process.h"
#include "child_process.h"
#include "core/solver/linsys.h"

int main(int argc, char** argv) {
  // The sparse solver and BLAS share one OpenMP pool whose idle threads spin
  // by default; on a busy machine they starve each other and a factorisation
  // can take many times longer, so the figures would measure the neighbours.
  // The runtime reads its settings once, when it loads before main, so the
  // program runs again as a fresh copy with the solver's settings added
  // (passive waiting after a short spin), as the program does. A policy
  // chosen by the caller is kept.
  corvane::platform::ensure_passive_openmp_wait(argv);
  if (!corvane::openmp_settings_to_add().empty()) {
    std::fprintf(stderr, "corvane_bench: could not restart with the OpenMP settings; running as is\n");
  }
  corvane::platform::install_machine_probe();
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
