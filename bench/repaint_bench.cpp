// How often the window is redrawn while a job runs: the static solve of a
// lattice started as the solve button does, and the frame loop's result
// intake run at each frame the toolkit context asks for (sleeping until its
// repaint deadline, as the shell does; nothing is drawn). Reports the frames
// per second while the job ran (the intake asks for one every 50 ms, so
// about 20 on an idle machine) and the frames asked for once its result was
// in (none: the window falls idle). The end-to-end repaint log only checks
// that frames come while a job runs and stop after; the rate is measured
// here.
//
//   corvane_bench --benchmark_filter=RepaintWhileSolving

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "app/jobs/intake.h"
#include "app/jobs/jobs.h"
#include "app/state.h"
#include "framework/context.h"
#include "lattice_model.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;

void RepaintWhileSolving(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  double frames = 0, seconds = 0, after = 0;
  for (auto _ : state) {
    CorvaneApp app;
    app.model = bench::lattice({n, n, n});
    raise_model_epoch(app);
    ui::Context ctx;
    const Clock::time_point start = Clock::now();
    start_solve(app, checked_case_ids(app.model));
    u64 count = 0;
    while (app.solve_rx) {
      ctx.begin_frame(std::chrono::duration<double>(Clock::now() - start).count(), {}, 1, {});
      take_job_results(app, ctx);
      ++count;
      if (const auto deadline = ctx.repaint_deadline()) std::this_thread::sleep_until(*deadline);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // The frame that took the result in: does it ask for another?
    ctx.begin_frame(elapsed, {}, 1, {});
    take_job_results(app, ctx);
    after += ctx.repaint_deadline() ? 1 : 0;
    frames += static_cast<double>(count);
    seconds += elapsed;
    if (!app.static_results || app.static_results->value.cases.empty()) state.SkipWithError("the lattice did not solve");
  }
  state.counters["frames_per_s"] = seconds > 0 ? frames / seconds : 0;
  state.counters["solve_s"] = seconds / static_cast<double>(state.iterations());
  state.counters["asked_after"] = after;
}
BENCHMARK(RepaintWhileSolving)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace corvane
