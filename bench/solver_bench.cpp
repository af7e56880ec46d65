// Stiffness assembly and sparse Cholesky of generated 3D lattice frames:
// time per step and peak memory, with the solver's threads on and off.
//
//   corvane_bench --benchmark_filter=Lattice   (1, 2 and all threads)
//   CORVANE_BENCH_LARGE=1 corvane_bench --benchmark_filter=Lattice   (adds ~50k segments, ~1M DOF)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/assembly.h"
#include "core/solver/linsys.h"
#include "core/solver/loads.h"
#include "child_process.h"
#include "lattice_model.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
using bench::Dims;
using bench::lattice;
using bench::reset_peak;

// Seconds elapsed since t, as a double, on the steady clock.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Times each solve step of one lattice with the solver's parallelism set to threads; the mesh
// build and the factorisation's own phases are outside the Clock timings, the latter being read
// from the FactorStats that factorize_spd fills.
void BM_LatticeSolve(benchmark::State& state, Dims dims, unsigned threads) {
  const Model model = lattice(dims);
  const LoadCase& load_case = model.cases.begin()->second;
  // Kept so the count can be put back after the loop; otherwise later benchmarks in the process
  // would run with this one's thread count.
  const unsigned original = solver_parallelism();
  set_solver_parallelism(threads);

  double t_data = 0, t_assembly = 0, t_loads = 0, t_solve = 0, peak = 0, base = 0;
  FactorStats stats;
  u64 free_count = 0;
  std::size_t triplets = 0;
  for (auto _ : state) {
    // Resident memory before this iteration's mesh is built; the peak is reset here so the reading
    // after the solve covers this iteration's work.
    base = bench::resident_mib();
    reset_peak();
    const Mesh mesh = build_mesh(model).value();

    auto t = Clock::now();
    const ElementDataList elements = build_element_data(model, mesh).value();
    t_data = since(t);

    t = Clock::now();
    const auto active = active_element_mask(model, mesh, load_case);
    const DofMap dofs = number_dofs(mesh, load_case, active);
    const GroupAssembly assembly = assemble_triplets(mesh, elements, active, dofs);
    t_assembly = since(t);
    free_count = dofs.free_count;
    triplets = assembly.triplets.size();

    const auto factor = factorize_spd(dofs.free_count, assembly.triplets, &stats);
    // On failure the loop ends, but the counters below are still written from whatever earlier
    // steps left.
    if (!factor) {
      state.SkipWithError("factorisation failed");
      break;
    }

    t = Clock::now();
    const LoadVector loads = build_load_vector(model, mesh, elements, active, load_case);
    const std::vector<double> rhs = free_rhs(dofs, loads.f, assembly.corrections);
    t_loads = since(t);

    t = Clock::now();
    const auto x = solve_factored(*factor, rhs);
    t_solve = since(t);
    benchmark::DoNotOptimize(x.data());
    peak = bench::peak_resident_mib();
  }
  set_solver_parallelism(original);

  // Every counter holds the last iteration's figures, since each iteration overwrites them.
  state.counters["segments"] = static_cast<double>(model.segments.size());
  state.counters["free_dof"] = static_cast<double>(free_count);
  state.counters["triplets"] = static_cast<double>(triplets);
  state.counters["nnz_L"] = stats.nnz_factor;
  state.counters["Gflop"] = stats.flops / 1e9;
  state.counters["t_element_data"] = t_data;
  state.counters["t_assembly"] = t_assembly;
  state.counters["t_to_csc"] = stats.build_seconds;
  state.counters["t_symbolic"] = stats.analyse_seconds;
  state.counters["t_numeric"] = stats.factor_seconds;
  state.counters["t_load_vector"] = t_loads;
  state.counters["t_solve"] = t_solve;
  state.counters["peak_MiB"] = peak;
  state.counters["start_MiB"] = base;
  state.counters["ordering"] = stats.ordering;
}

// Registers one benchmark per size and thread count at static initialisation, named as
// Lattice/10k/threads_2.
const bool registered = [] {
  struct Size {
    const char* name;
    Dims dims;
  };
  std::vector<Size> sizes = {{"1k", {7, 7, 8}}, {"10k", {15, 15, 16}}};
  if (std::getenv("CORVANE_BENCH_LARGE")) sizes.push_back({"50k", {26, 26, 26}});
  for (const Size& s : sizes) {
    // hardware_concurrency may return 0; max keeps the count at least 1.
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned threads : {1u, 2u, all}) {
      // Counts above the machine's are dropped, and the all-threads entry is dropped when all is
      // 1; with all = 8 the runs are 1, 2 and 8 threads, with all = 1 only threads_1.
      if (threads > all || (threads == all && threads < 2u)) continue;
      const std::string name = std::string("Lattice/") + s.name + "/threads_" + std::to_string(threads);
      // Only the 26 × 26 × 26 lattice (nx above 20) gets a single repetition; the others get
      // three.
      benchmark::RegisterBenchmark(name.c_str(), BM_LatticeSolve, s.dims, threads)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(s.dims.nx > 20 ? 1 : 3)
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace
}  // namespace corvane
