// Modal analysis (dense method and subspace iteration), the free-DOF count
// of the modal window and the VTK export, on generated frames.
//
//   corvane_bench --benchmark_filter='Modal|FreeDof|Vtk'
//   CORVANE_BENCH_LARGE=1 ...   adds the 500k-DOF subspace iteration
//
// Step times come from the progress marks of run_modal.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/linsys.h"
#include "core/solver/modal.h"
#include "io/vtk_export.h"
#include "lattice_model.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
using bench::cantilever;

Model steel_model() {
  Model m;
  m.sections[1] = Section{"Tube", shape::RoundTube{60.3, 4}};
  m.materials[2] = Material{"Acier", 210000, 0.3, 7.85e-9, 355};
  m.next_id = 3;
  return m;
}

Segment beam(u64 a, u64 b, u32 subdivisions) {
  Segment s;
  s.a = a;
  s.b = b;
  s.section = 1;
  s.material = 2;
  s.subdivisions = subdivisions;
  return s;
}

// nx × ny × nz joints 500 mm apart, every segment in four elements, the
// bottom joints clamped: about 60 free DOFs per joint.
Model lattice(int nx, int ny, int nz) {
  Model m = steel_model();
  std::vector<u64> ids;
  for (int k = 0; k < nz; ++k) {
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        const u64 id = m.next_id++;
        m.nodes[id] = Node{{500.0 * i, 500.0 * j, 500.0 * k}};
        ids.push_back(id);
      }
    }
  }
  auto at = [&](int i, int j, int k) { return ids[(static_cast<size_t>(k) * ny + j) * nx + i]; };
  LoadCase c;
  c.name = "Pieds encastrés";
  for (int k = 0; k < nz; ++k) {
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        if (i + 1 < nx) m.segments[m.next_id++] = beam(at(i, j, k), at(i + 1, j, k), 4);
        if (j + 1 < ny) m.segments[m.next_id++] = beam(at(i, j, k), at(i, j + 1, k), 4);
        if (k + 1 < nz) m.segments[m.next_id++] = beam(at(i, j, k), at(i, j, k + 1), 4);
        if (k == 0) {
          Support s;
          s.node = at(i, j, k);
          s.dof.fill(0.0);
          c.supports.push_back(s);
        }
      }
    }
  }
  m.cases[m.next_id++] = c;
  return m;
}

// Seconds between the progress marks whose texts start as given.
struct Marks {
  std::vector<std::pair<Clock::time_point, std::string>> calls;
  ProgressFn fn() {
    return [this](float, const std::string& text) { calls.emplace_back(Clock::now(), text); };
  }
  double between(const std::string& from, const std::string& to) const {
    Clock::time_point a{}, b{};
    bool has_a = false, has_b = false;
    for (const auto& [t, text] : calls) {
      if (!has_a && text.rfind(from, 0) == 0) {
        a = t;
        has_a = true;
      } else if (has_a && !has_b && text.rfind(to, 0) == 0) {
        b = t;
        has_b = true;
      }
    }
    return has_a && has_b ? std::chrono::duration<double>(b - a).count() : 0.0;
  }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& call : calls) n += call.second.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

void BM_ModalDense(benchmark::State& state, u32 elements, unsigned threads) {
  const Model model = cantilever(elements);
  const Mesh mesh = build_mesh(model).value();
  const LoadCase& c = model.cases.begin()->second;
  const unsigned original = solver_parallelism();
  set_solver_parallelism(threads);
  Marks marks;
  double f1 = 0;
  for (auto _ : state) {
    marks.calls.clear();
    const auto r = run_modal(model, mesh, &c, 8, false, marks.fn());
    if (!r) {
      state.SkipWithError(solver_error_message(r.error()).c_str());
      break;
    }
    f1 = r->frequencies.front();
  }
  set_solver_parallelism(original);
  state.counters["free_dof"] = static_cast<double>(count_free_dofs(model, mesh, &c));
  state.counters["f1_Hz"] = f1;
  state.counters["t_assembly"] = marks.between("assemblage", "factorisation");
  state.counters["t_cholesky"] = marks.between("factorisation", "réduction");
  state.counters["t_reduction"] = marks.between("réduction", "valeurs propres");
  state.counters["t_eigen"] = marks.between("valeurs propres", "reconstruction");
}

void BM_ModalIterative(benchmark::State& state, int nx, int ny, int nz, u32 modes) {
  const Model model = lattice(nx, ny, nz);
  const Mesh mesh = build_mesh(model).value();
  const LoadCase& c = model.cases.begin()->second;
  Marks marks;
  double f1 = 0, fm = 0;
  for (auto _ : state) {
    marks.calls.clear();
    const auto r = run_modal(model, mesh, &c, modes, true, marks.fn());
    if (!r) {
      state.SkipWithError(solver_error_message(r.error()).c_str());
      break;
    }
    f1 = r->frequencies.front();
    fm = r->frequencies.back();
  }
  const int iterations = marks.count("itération de sous-espace");
  state.counters["free_dof"] = static_cast<double>(count_free_dofs(model, mesh, &c));
  state.counters["iterations"] = iterations;
  state.counters["f1_Hz"] = f1;
  state.counters["f_last_Hz"] = fm;
  state.counters["t_element_data_assembly"] = marks.between("préparation", "factorisation creuse");
  state.counters["t_factor"] = marks.between("factorisation creuse", "itération de sous-espace");
  const double t_iterations = marks.between("itération de sous-espace", "reconstruction");
  state.counters["t_per_iteration"] = iterations > 0 ? t_iterations / iterations : 0.0;
  state.counters["t_shapes"] = marks.between("reconstruction", "terminé");
}

void BM_CountFreeDofs(benchmark::State& state) {
  // 40 × 40 × 11 joints: about 1M DOFs.
  const Model model = lattice(40, 40, 11);
  const Mesh mesh = build_mesh(model).value();
  const LoadCase& c = model.cases.begin()->second;
  u64 n = 0;
  for (auto _ : state) {
    n = count_free_dofs(model, mesh, &c);
    benchmark::DoNotOptimize(n);
  }
  state.counters["free_dof"] = static_cast<double>(n);
  state.counters["mesh_nodes"] = static_cast<double>(mesh.nodes.size());
}

void BM_VtkExport(benchmark::State& state) {
  // 100k elements (25k segments in four), ten cases of synthetic results.
  const Model model = lattice(20, 20, 21);
  const Mesh mesh = build_mesh(model).value();
  std::vector<CaseResult> cases(10);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    CaseResult& r = cases[k];
    r.case_id = k;
    r.displacements.resize(mesh.nodes.size());
    for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
      const double s = 1e-3 * static_cast<double>(i % 977) / 7.0 + static_cast<double>(k);
      r.displacements[i] = {s, -s / 3, s / 11, s * 1e-4, -s * 2e-4, s * 3e-5};
    }
    r.elements.resize(mesh.elements.size());
    for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
      ElementResult er;
      for (int j = 0; j < 5; ++j) {
        Station& st = er.stations[j];
        st.n = 1234.5678 / (e % 13 + 1) + j;
        st.my = 98765.4321 * (j - 2) / (e % 7 + 1);
        st.mz = -st.my / 3;
        st.sigma_vm = 12.3456789 + static_cast<double>(e % 101) / 3;
        st.safety_factor = 355 / st.sigma_vm;
      }
      r.elements[e] = er;
    }
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const CaseResult& r : cases) {
      const std::string text = write_vtu(model, mesh, r, "Cas");
      bytes += text.size();
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.counters["elements"] = static_cast<double>(mesh.elements.size());
  state.counters["MB_written"] = static_cast<double>(bytes) / 1e6;
}

const bool registered = [] {
  const unsigned all = std::max(1u, std::thread::hardware_concurrency());
  for (u32 elements : {100u, 300u, 600u}) {
    for (unsigned threads : {1u, all}) {
      const std::string name =
          "ModalDense/" + std::to_string(6 * elements) + "dof/threads_" + std::to_string(threads);
      benchmark::RegisterBenchmark(name.c_str(), BM_ModalDense, elements, threads)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseRealTime();
    }
  }
  struct Size {
    const char* name;
    int nx, ny, nz;
  };
  std::vector<Size> sizes = {{"10k", 6, 6, 6}, {"100k", 12, 12, 13}};
  if (std::getenv("CORVANE_BENCH_LARGE")) sizes.push_back({"500k", 20, 20, 22});
  for (const Size& s : sizes) {
    for (u32 modes : {8u, 40u}) {
      const std::string name = std::string("ModalIterative/") + s.name + "/modes_" + std::to_string(modes);
      benchmark::RegisterBenchmark(name.c_str(), BM_ModalIterative, s.nx, s.ny, s.nz, modes)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1)
          ->UseRealTime();
    }
  }
  benchmark::RegisterBenchmark("FreeDofCount/1M", BM_CountFreeDofs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("VtkExport/100k_elements_x10", BM_VtkExport)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
  return true;
}();

}  // namespace
}  // namespace corvane
