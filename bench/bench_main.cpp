// The benchmark program: Google Benchmark's runner, or one measurement task
// when a benchmark started this program as a child process.

#include <benchmark/benchmark.h>

#include "child_process.h"

int main(int argc, char** argv) {
  if (const int code = corvane::bench::run_child_if_asked(); code >= 0) return code;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
