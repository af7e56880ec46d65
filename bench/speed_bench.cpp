// Solve speed in ratios measured within one run, every timed run in a fresh
// process (page faults included, peak memory of its own):
//
// - the static solve (solve_cases, one thread) against the bare sparse
//   Cholesky library (analyse + factorise + solve) on the very same matrix
//   and right-hand side, with peak memory beside the factor's size;
// - the default parallelism against one thread for the static solve, the
//   dense modal method and the subspace iteration, on a quiet machine and
//   with every core kept busy by spinning processes.
//
//   corvane_bench --benchmark_filter=Speed          (1k and 10k lattices)
//   CORVANE_BENCH_LARGE=1 corvane_bench --benchmark_filter=Speed/StaticVsBare   (adds 50k: ~3 GB, minutes)
//   CORVANE_BENCH_SPINNERS=4 ...   spinning processes of the loaded runs (default: one per processor)
//
// The program's OpenMP settings apply (main.cpp adds what the environment
// lacks); the figures quote the machine's load average.

#include <benchmark/benchmark.h>
#include <cholmod.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/assembly.h"
#include "core/solver/linsys.h"
#include "core/solver/loads.h"
#include "core/solver/modal.h"
#include "core/solver/mod.h"
#include "lattice_model.h"

namespace corvane {
namespace {

using bench::Dims;
using bench::Meter;
using bench::median;
using bench::run_in_child;

Dims lattice_dims(const std::string& size) {
  if (size == "1k") return {7, 7, 8};
  if (size == "10k") return {15, 15, 16};
  if (size == "50k") return {26, 26, 26};
  if (size == "modal10k") return {6, 6, 6};
  return {3, 3, 3};
}

std::string fmt_figure(const char* key, double value) {
  char text[96];
  std::snprintf(text, sizeof text, " %s=%.9g", key, value);
  return text;
}

// "1" or another count sets the solver's parallelism; "default" leaves it.
void use_threads(const std::string& threads) {
  if (threads != "default") set_solver_parallelism(static_cast<unsigned>(std::stoul(threads)));
}

// Process-wide first-use costs (the BLAS library's buffers, the OpenMP
// runtime's threads) are paid once per process, before the first solve: a
// small dense factorisation pays them outside the measurement, as an earlier
// solve would have in the program.
void warm_up() {
  if (std::getenv("CORVANE_BENCH_COLD")) return;
  const u32 n = 400;
  std::vector<Triplet> dense;
  for (u32 j = 0; j < n; ++j) {
    for (u32 i = j; i < n; ++i) dense.push_back({i, j, i == j ? 2.0 * n : 1.0});
  }
  const auto factor = factorize_spd(n, dense);
  if (factor) (void)solve_factored(*factor, std::vector<double>(n, 1.0));
}

// ------------------------------------------------------------ child tasks

// Lower triangle in compressed columns, repeated pairs summed in triplet
// order, rows sorted: the matrix the library factorises.
struct LowerCsc {
  std::vector<SuiteSparse_long> p, i;
  std::vector<double> x;
};

LowerCsc lower_csc(std::size_t n, const std::vector<Triplet>& triplets) {
  std::vector<std::vector<std::pair<u32, double>>> columns(n);
  for (const Triplet& t : triplets) {
    if (t.row >= t.col) columns[t.col].emplace_back(t.row, t.value);
  }
  LowerCsc a;
  a.p.push_back(0);
  for (auto& column : columns) {
    std::stable_sort(column.begin(), column.end(), [](const auto& u, const auto& v) { return u.first < v.first; });
    for (std::size_t k = 0; k < column.size(); ++k) {
      if (k > 0 && column[k].first == column[k - 1].first) {
        a.x.back() += column[k].second;
      } else {
        a.i.push_back(column[k].first);
        a.x.push_back(column[k].second);
      }
    }
    a.p.push_back(static_cast<SuiteSparse_long>(a.i.size()));
    std::vector<std::pair<u32, double>>().swap(column);
  }
  return a;
}

// The bare library on the group's matrix: analyse, factorise, solve.
std::string bare_task(const std::vector<std::string>& args) {
  const Model model = bench::lattice(lattice_dims(args.at(0)));
  LowerCsc a;
  std::vector<double> rhs;
  {
    const Mesh mesh = build_mesh(model).value();
    const LoadCase& load_case = model.cases.begin()->second;
    const ElementDataList elements = build_element_data(model, mesh).value();
    const auto active = active_element_mask(model, mesh, load_case);
    const DofMap dofs = number_dofs(mesh, load_case, active);
    GroupAssembly assembly = assemble_triplets(mesh, elements, active, dofs);
    a = lower_csc(dofs.free_count, assembly.triplets);
    const LoadVector loads = build_load_vector(model, mesh, elements, active, load_case);
    rhs = free_rhs(dofs, loads.f, assembly.corrections);
  }
  set_solver_parallelism(1);
  warm_up();
  const std::size_t n = rhs.size();

  const Meter meter;
  cholmod_common c;
  cholmod_l_start(&c);
  c.print = 0;
  c.supernodal = CHOLMOD_SUPERNODAL;
  cholmod_sparse matrix{};
  matrix.nrow = matrix.ncol = n;
  matrix.nzmax = a.x.size();
  matrix.p = a.p.data();
  matrix.i = a.i.data();
  matrix.x = a.x.data();
  matrix.stype = -1;
  matrix.itype = CHOLMOD_LONG;
  matrix.xtype = CHOLMOD_REAL;
  matrix.dtype = CHOLMOD_DOUBLE;
  matrix.sorted = 1;
  matrix.packed = 1;
  cholmod_factor* factor = cholmod_l_analyze(&matrix, &c);
  const int ok = factor ? cholmod_l_factorize(&matrix, factor, &c) : 0;
  cholmod_dense b{};
  b.nrow = b.d = n;
  b.ncol = 1;
  b.nzmax = n;
  b.x = rhs.data();
  b.xtype = CHOLMOD_REAL;
  b.dtype = CHOLMOD_DOUBLE;
  cholmod_dense* x = ok ? cholmod_l_solve(CHOLMOD_A, factor, &b, &c) : nullptr;
  std::string figures = meter.read();

  if (!x) return "failed=1";
  const double factor_bytes =
      8.0 * static_cast<double>(factor->xsize + factor->ssize + 3 * (factor->nsuper + 1) + 2 * factor->n);
  figures += fmt_figure("factor_MiB", factor_bytes / (1024.0 * 1024.0));
  figures += fmt_figure("nnz_L", c.lnz);
  figures += fmt_figure("gflop", c.fl / 1e9);
  figures += fmt_figure("n", static_cast<double>(n));
  figures += fmt_figure("x0", static_cast<const double*>(x->x)[0]);
  cholmod_l_free_dense(&x, &c);
  cholmod_l_free_factor(&factor, &c);
  cholmod_l_finish(&c);
  return figures;
}

// solve_cases on the lattice's one case.
std::string static_task(const std::vector<std::string>& args) {
  const Model model = bench::lattice(lattice_dims(args.at(0)));
  const Mesh mesh = build_mesh(model).value();
  use_threads(args.at(1));
  warm_up();
  const u64 id = model.cases.begin()->first;
  const Meter meter;
  const StaticResults r = solve_cases(model, mesh, {id}, {});
  std::string figures = meter.read();
  if (r.cases.size() != 1) return "failed=1";
  return figures + fmt_figure("max_displacement", r.cases.begin()->second.max_displacement);
}

// The dense modal method on a clamped tube of `elements` elements, 8 modes.
std::string dense_task(const std::vector<std::string>& args) {
  const Model model = bench::cantilever(static_cast<u32>(std::stoul(args.at(0))));
  const Mesh mesh = build_mesh(model).value();
  use_threads(args.at(1));
  warm_up();
  const Meter meter;
  const auto r = run_modal(model, mesh, &model.cases.begin()->second, 8, false, {});
  std::string figures = meter.read();
  if (!r) return "failed=1";
  return figures + fmt_figure("f1", r->frequencies.front());
}

// The subspace iteration on a lattice clamped at its foot, `modes` modes.
std::string subspace_task(const std::vector<std::string>& args) {
  const Model model = bench::lattice(lattice_dims(args.at(0)));
  const Mesh mesh = build_mesh(model).value();
  const u32 modes = static_cast<u32>(std::stoul(args.at(1)));
  use_threads(args.at(2));
  warm_up();
  const Meter meter;
  const auto r = run_modal(model, mesh, &model.cases.begin()->second, modes, true, {});
  std::string figures = meter.read();
  if (!r) return "failed=1";
  return figures + fmt_figure("f1", r->frequencies.front());
}

const bool tasks_registered = bench::register_child_task("bare", bare_task) &&
                              bench::register_child_task("static", static_task) &&
                              bench::register_child_task("dense", dense_task) &&
                              bench::register_child_task("subspace", subspace_task);

// ------------------------------------------------------------ benchmarks

// Runs the tasks in turn, `repetitions` rounds, and returns each task's
// figures per round.
std::vector<std::vector<std::map<std::string, double>>> alternate(
    const std::vector<std::vector<std::string>>& tasks, int repetitions, benchmark::State& state) {
  std::vector<std::vector<std::map<std::string, double>>> runs(tasks.size());
  for (int r = 0; r < repetitions; ++r) {
    for (std::size_t t = 0; t < tasks.size(); ++t) {
      auto figures = run_in_child(tasks[t]);
      if (figures.empty() || figures.count("failed")) {
        state.SkipWithError("a measurement failed");
        return {};
      }
      runs[t].push_back(std::move(figures));
    }
  }
  return runs;
}

double median_of(const std::vector<std::map<std::string, double>>& runs, const std::string& key) {
  std::vector<double> values;
  for (const auto& r : runs) values.push_back(r.count(key) ? r.at(key) : 0.0);
  return median(values);
}

void BM_StaticVsBare(benchmark::State& state, std::string size, int repetitions) {
  for (auto _ : state) {
    const double load = bench::load_average();
    const auto runs = alternate({{"bare", size}, {"static", size, "1"}}, repetitions, state);
    if (runs.empty()) break;
    const double t_bare = median_of(runs[0], "seconds"), t_static = median_of(runs[1], "seconds");
    const double m_bare = median_of(runs[0], "peak_MiB"), m_static = median_of(runs[1], "peak_MiB");
    const double factor = median_of(runs[0], "factor_MiB");
    state.counters["n"] = median_of(runs[0], "n");
    state.counters["t_bare"] = t_bare;
    state.counters["t_solve_cases"] = t_static;
    state.counters["time_ratio"] = t_static / t_bare;
    state.counters["factor_MiB"] = factor;
    state.counters["peak_bare_MiB"] = m_bare;
    state.counters["peak_solve_cases_MiB"] = m_static;
    state.counters["peak_over_factor"] = m_static / factor;
    state.counters["faults_bare"] = median_of(runs[0], "faults");
    state.counters["faults_solve_cases"] = median_of(runs[1], "faults");
    state.counters["load_before"] = load;
    state.counters["load_after"] = bench::load_average();
    std::printf("# static %-4s n=%.0f  solve_cases %.4f s / bare %.4f s = %.2fx   peak %.1f MiB (bare %.1f) / factor "
                "%.1f MiB = %.2fx   load %.1f\n",
                size.c_str(), state.counters["n"].value, t_static, t_bare, t_static / t_bare, m_static, m_bare, factor,
                m_static / factor, load);
    std::fflush(stdout);
  }
}

void BM_Threads(benchmark::State& state, std::vector<std::string> task, bool loaded, int repetitions) {
  for (auto _ : state) {
    const unsigned spinners = [] {
      if (const char* v = std::getenv("CORVANE_BENCH_SPINNERS")) return static_cast<unsigned>(std::atoi(v));
      return bench::affinity_cpus();
    }();
    std::optional<bench::Spinners> busy;
    if (loaded) busy.emplace(spinners);
    const double load = bench::load_average();
    std::vector<std::string> one = task, all = task;
    one.push_back("1");
    all.push_back("default");
    const auto runs = alternate({one, all}, repetitions, state);
    const double load_after = bench::load_average();
    busy.reset();
    if (runs.empty()) break;
    const double t1 = median_of(runs[0], "seconds"), td = median_of(runs[1], "seconds");
    state.counters["t_1_thread"] = t1;
    state.counters["t_default"] = td;
    state.counters["default_over_1"] = td / t1;
    state.counters["spinners"] = loaded ? spinners : 0;
    state.counters["load_before"] = load;
    state.counters["load_after"] = load_after;
    std::string name;
    for (const std::string& w : task) name += w + " ";
    std::printf("# threads %-22s %-6s default %.4f s / 1 thread %.4f s = %.2fx   (median of %d each; %u spinners; "
                "load %.1f -> %.1f)\n",
                name.c_str(), loaded ? "loaded" : "quiet", td, t1, td / t1, repetitions, loaded ? spinners : 0u, load,
                load_after);
    std::fflush(stdout);
  }
}

const bool registered = [] {
  std::vector<std::pair<std::string, int>> sizes = {{"1k", 7}, {"10k", 5}};
  if (std::getenv("CORVANE_BENCH_LARGE")) sizes.push_back({"50k", 1});
  for (const auto& [size, repetitions] : sizes) {
    benchmark::RegisterBenchmark(("Speed/StaticVsBare/" + size).c_str(), BM_StaticVsBare, size, repetitions)
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
  }
  struct Kernel {
    const char* name;
    std::vector<std::string> task;
    int repetitions;  // short runs are noisier: more of them
  };
  const std::vector<Kernel> kernels = {
      {"static/1k", {"static", "1k"}, 9},
      {"static/10k", {"static", "10k"}, 5},
      {"dense/1254", {"dense", "209"}, 7},
      {"dense/3600", {"dense", "600"}, 3},
      {"subspace/10k", {"subspace", "modal10k", "8"}, 9},
      {"subspace/200k", {"subspace", "10k", "8"}, 3},
  };
  for (const bool loaded : {false, true}) {
    for (const Kernel& k : kernels) {
      benchmark::RegisterBenchmark((std::string("Speed/Threads/") + k.name + (loaded ? "/loaded" : "/quiet")).c_str(),
                                   BM_Threads, k.task, loaded, k.repetitions)
          ->Unit(benchmark::kSecond)
          ->Iterations(1)
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace
}  // namespace corvane
