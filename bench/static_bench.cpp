// The static solve end to end: time per phase and peak memory on generated
// lattices, load-case groups on worker threads, and the configuration study.
//
//   corvane_bench --benchmark_filter=StaticPhases   (1k and 10k segments)
//   CORVANE_BENCH_LARGE=1 corvane_bench --benchmark_filter=StaticPhases   (adds ~50k segments)
//   corvane_bench --benchmark_filter=StaticGroups   (20 cases in 1, 4, 20 groups; CORVANE_THREADS 1, 2, 4)
//   corvane_bench --benchmark_filter=Study          (~5k DOF, 6 to 12 configurations × 3 cases)

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/assembly.h"
#include "core/solver/linsys.h"
#include "core/solver/loads.h"
#include "core/solver/mod.h"
#include "core/solver/recovery.h"
#include "core/solver/study.h"
#include "child_process.h"
#include "lattice_model.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
using bench::Dims;
using bench::lattice;
using bench::reset_peak;

// Seconds elapsed since t as a double, because duration<double> defaults to a ratio of one second;
// for example, 250 ms gives 0.25.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Sets CORVANE_THREADS for one scope.
class ThreadsVariable {
 public:
  // The previous value is saved only when the variable is set, so old_ stays empty otherwise; the
  // destructor hands old_ back to set_environment_variable as it stands, on every scope exit,
  // including early returns.
  explicit ThreadsVariable(const std::string& value) {
    if (const char* old = std::getenv("CORVANE_THREADS")) old_ = old;
    bench::set_environment_variable("CORVANE_THREADS", value);
  }
  ~ThreadsVariable() { bench::set_environment_variable("CORVANE_THREADS", old_); }

 private:
  std::optional<std::string> old_;
};

// ------------------------------------------------------------ phases of one case

// The steps of one group solve as solve_cases runs them, timed one by one,
// then the whole solve_cases call on the same model.
void BM_StaticPhases(benchmark::State& state, Dims dims, unsigned threads) {
  // Only the lattice's first load case is used, both for the timed phases and for the solve_cases
  // call.
  Model model = lattice(dims);
  const u64 case_id = model.cases.begin()->first;
  const LoadCase& load_case = model.cases.begin()->second;
  // Parallelism is process-wide, so the old value is restored after the loop; without that, later
  // benchmarks would inherit this thread count.
  const unsigned original = solver_parallelism();
  set_solver_parallelism(threads);

  double t_data = 0, t_numbering = 0, t_pattern = 0, t_assembly = 0, t_loads = 0, t_solve = 0, t_recovery = 0,
         t_total = 0;
  // Each iteration overwrites these values, so the counters report the last iteration;
  // registration asks for one iteration per repetition.
  double peak_phases = 0, peak_total = 0, base = 0, factor_mib = 0;
  FactorStats stats;
  u64 free_count = 0;
  for (auto _ : state) {
    // The mesh is built before base is read and before the peak is reset, so start_MiB already
    // includes it and no phase time covers it.
    const Mesh mesh = build_mesh(model).value();
    base = bench::resident_mib();
    reset_peak();
    {
      auto t = Clock::now();
      const ElementTable elements = build_element_table(model, mesh).value();
      t_data = since(t);

      t = Clock::now();
      const auto active = active_element_mask(model, mesh, load_case);
      const DofMap dofs = number_dofs(mesh, load_case, active);
      t_numbering = since(t);
      free_count = dofs.free_count;

      // The inner scope below destroys layout and pattern before factorize runs, so they do not
      // weigh on the factorisation's peak memory.
      std::optional<SymbolicCholesky> symbolic;
      std::vector<RhsCorrection> corrections;
      {
        t = Clock::now();
        GroupLayout layout(mesh, active, dofs);
        LowerPattern pattern = layout.pattern();
        t_pattern = since(t);
        // Analysis and factorisation are not timed here; their seconds come from stats, which is
        // reported as t_analysis and t_factor.
        symbolic = SymbolicCholesky::analyse(std::move(pattern), &stats);
        // Resets the moved-from pattern so that it holds nothing while assembly runs.
        pattern = {};
        t = Clock::now();
        // Assembly writes into the symbolic factor's value array at its positions; the returned
        // corrections feed free_rhs below.
        corrections = layout.assemble(mesh, elements, active, dofs, symbolic->positions(), symbolic->values());
        t_assembly = since(t);
      }
      const auto factor = symbolic->factorize(&stats);
      if (!factor) {
        state.SkipWithError("factorisation failed");
        // Leaving the loop still writes every counter, with whatever the phases measured before
        // the failure.
        break;
      }
      // Bytes to MiB; for example, 52,428,800 bytes gives 50.0.
      factor_mib = factor->bytes() / (1024.0 * 1024.0);

      t = Clock::now();
      const LoadVector loads = build_load_vector(model, mesh, elements, active, load_case);
      const std::vector<double> rhs = free_rhs(dofs, loads.f, corrections);
      t_loads = since(t);

      t = Clock::now();
      const auto x = solve_factored(*factor, rhs);
      t_solve = since(t);

      t = Clock::now();
      const std::vector<double> u = expand_solution(dofs, x);
      const CaseResult r = recover_case_results(model, mesh, elements, active, load_case, case_id, u, loads, dofs);
      t_recovery = since(t);
      // Keeps the recovered result observable so that recovery is not optimised away.
      benchmark::DoNotOptimize(r.strain_energy);
      // Read inside the scope, while every phase object is still alive.
      peak_phases = bench::peak_resident_mib();
    }

    // The phase objects are gone by now, so the second peak measures solve_cases alone, on the
    // same model, mesh and single case.
    reset_peak();
    const auto t = Clock::now();
    const StaticResults all = solve_cases(model, mesh, {case_id}, {});
    t_total = since(t);
    if (all.cases.size() != 1) state.SkipWithError("solve_cases did not solve the case");
    peak_total = bench::peak_resident_mib();
  }
  set_solver_parallelism(original);

  state.counters["segments"] = static_cast<double>(model.segments.size());
  state.counters["free_dof"] = static_cast<double>(free_count);
  state.counters["nnz_L"] = stats.nnz_factor;
  state.counters["factor_MiB"] = factor_mib;
  state.counters["t_element_data"] = t_data;
  state.counters["t_numbering"] = t_numbering;
  state.counters["t_pattern"] = t_pattern;
  state.counters["t_analysis"] = stats.analyse_seconds;
  state.counters["t_assembly"] = t_assembly;
  state.counters["t_factor"] = stats.factor_seconds;
  state.counters["t_load_vector"] = t_loads;
  state.counters["t_solve"] = t_solve;
  state.counters["t_recovery"] = t_recovery;
  state.counters["t_solve_cases"] = t_total;
  state.counters["start_MiB"] = base;
  state.counters["peak_MiB"] = peak_phases;
  state.counters["peak_solve_cases_MiB"] = peak_total;
}

// ------------------------------------------------------------ groups on threads

// 20 cases on a ~1k-segment lattice (~25k DOF) in `groups` groups: the
// groups differ by one switched-off top beam.
Model twenty_cases(int groups) {
  // Same dimensions as the "1k" size of StaticPhases.
  Model m = lattice({7, 7, 8});
  // The first case serves as a prototype; all cases are then replaced by 20 copies of it.
  const LoadCase proto = m.cases.begin()->second;
  m.cases.clear();
  std::vector<u64> top;  // last segments: the top layer's beams
  // Up to 20 ids taken from the end of the segment container, last first.
  for (auto it = m.segments.rbegin(); it != m.segments.rend() && top.size() < 20; ++it) top.push_back(it->first);
  for (int i = 0; i < 20; ++i) {
    LoadCase c = proto;
    c.name = "Cas " + std::to_string(i + 1);
    // Every prototype load must be a NodalForce, or std::get throws; case i gets 100·(i+1) in x,
    // so case 3 gets 300.
    for (auto& l : c.loads) std::get<load::NodalForce>(l).f[0] = 100.0 * (i + 1);
    const int g = i % groups;
    // Cases sharing i % groups share a deactivated set; with groups = 4, cases 0, 4, 8… switch off
    // nothing and case 1 switches off top[0]; with groups = 1, every case is alike.
    if (g > 0) c.deactivated = {top[g - 1]};
    // next_id++ gives each case a fresh id.
    m.cases[m.next_id++] = c;
  }
  return m;
}

void BM_StaticGroups(benchmark::State& state, int groups, int threads) {
  const Model model = twenty_cases(groups);
  const Mesh mesh = build_mesh(model).value();
  std::vector<u64> ids;
  for (const auto& [id, c] : model.cases) ids.push_back(id);
  // CORVANE_THREADS holds this value for the rest of the function and is restored when it returns.
  ThreadsVariable env(std::to_string(threads));
  std::size_t solved = 0;
  for (auto _ : state) {
    const StaticResults r = solve_cases(model, mesh, ids, {});
    solved = r.cases.size();
  }
  // Only the last iteration's count is checked.
  if (solved != 20) state.SkipWithError("not every case solved");
  state.counters["groups"] = groups;
  state.counters["threads"] = threads;
}

// ------------------------------------------------------------ configuration study

// A 5 × 5 × 4 lattice (~4.8k DOF); configuration i removes one top beam;
// three cases with one set of supports.
Model study_frame(int configurations) {
  Model m = lattice({5, 5, 4});
  const LoadCase proto = m.cases.begin()->second;
  m.cases.clear();
  for (int i = 0; i < 3; ++i) {
    LoadCase c = proto;
    c.name = "Cas " + std::to_string(i + 1);
    // Self-weight is on in the first case only.
    c.self_weight = i == 0;
    // Case 0 gets {0, 0, −500}, case 1 gets {800, 0, −500} and case 2 gets {0, 800, −500}.
    for (auto& l : c.loads) std::get<load::NodalForce>(l).f = {i == 1 ? 800.0 : 0.0, i == 2 ? 800.0 : 0.0, -500};
    m.cases[m.next_id++] = c;
  }
  auto it = m.segments.rbegin();
  for (int i = 0; i < configurations; ++i, ++it) {
    // Configuration i removes the i-th segment counted from the end and is named after its id.
    m.configurations.push_back(Configuration{"Sans " + std::to_string(it->first), {it->first}});
  }
  // One sensor is placed on the last node.
  m.sensors = {{"Coin", m.nodes.rbegin()->first}};
  return m;
}

void BM_Study(benchmark::State& state, int configurations, int threads) {
  const Model model = study_frame(configurations);
  const Mesh mesh = build_mesh(model).value();
  std::vector<u64> ids;
  for (const auto& [id, c] : model.cases) ids.push_back(id);
  ThreadsVariable env(std::to_string(threads));
  std::size_t rows = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto t = Clock::now();
    const StudyResult r = run_configuration_study(model, mesh, ids, {});
    seconds = since(t);
    rows = r.rows.size();
  }
  state.counters["combinations"] = static_cast<double>(rows);
  // For example, 12 s over 36 rows gives 333 ms per combination.
  state.counters["ms_per_combination"] = 1000 * seconds / static_cast<double>(rows);
  // Six DOF per node, with 25 nodes left out of the count.
  state.counters["free_dof_approx"] = 6.0 * static_cast<double>(mesh.nodes.size() - 25);
  state.counters["threads"] = threads;
}

// Runs once at static initialisation, so every benchmark is registered before the library's main
// parses filters.
const bool registered = [] {
  struct Size {
    const char* name;
    Dims dims;
  };
  std::vector<Size> sizes = {{"1k", {7, 7, 8}}, {"10k", {15, 15, 16}}};
  // Any value of the variable, set at all, adds the largest size.
  if (std::getenv("CORVANE_BENCH_LARGE")) sizes.push_back({"50k", {26, 26, 26}});
  // hardware_concurrency may return 0; max keeps at least one thread.
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  for (const Size& s : sizes) {
    for (unsigned threads : {1u, all}) {
      // With a single hardware thread, "all" equals 1, and this skip avoids registering the same
      // benchmark twice.
      if (threads == all && all < 2) continue;
      const std::string name = std::string("StaticPhases/") + s.name + "/threads_" + std::to_string(threads);
      benchmark::RegisterBenchmark(name.c_str(), BM_StaticPhases, s.dims, threads)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(s.dims.nx > 20 ? 1 : 3)
          ->UseRealTime();
    }
  }
  // Three group counts times three thread counts make nine StaticGroups runs.
  for (int groups : {1, 4, 20}) {
    for (int threads : {1, 2, 4}) {
      const std::string name = "StaticGroups/groups_" + std::to_string(groups) + "/CORVANE_THREADS_" +
                               std::to_string(threads);
      benchmark::RegisterBenchmark(name.c_str(), BM_StaticGroups, groups, threads)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->Repetitions(3)
          ->UseRealTime();
    }
  }
  for (int configurations : {6, 8, 10, 12}) {
    for (int threads : {1, 4}) {
      // This leaves six Study runs: 6 and 8 configurations on both thread counts, and 10 and 12 on
      // four threads only.
      if (threads == 1 && configurations > 8) continue;  // minutes on one thread
      const std::string name = "Study/configurations_" + std::to_string(configurations) + "/CORVANE_THREADS_" +
                               std::to_string(threads);
      benchmark::RegisterBenchmark(name.c_str(), BM_Study, configurations, threads)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseRealTime();
    }
  }
  // The value only forces the lambda to run.
  return true;
}();

}  // namespace
}  // namespace corvane
