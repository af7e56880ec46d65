// Modal analysis (dense method and subspace iteration), the free-DOF count
// of the modal window and the VTK export, on generated frames.
//
//   corvane_bench --benchmark_filter='Modal|FreeDof|Vtk'
//   corvane_bench --benchmark_filter=ModalTower   the braced towers whose close
//                                                 modes outlast the first stage
//   CORVANE_BENCH_LARGE=1 ...   adds the 500k-DOF subspace iteration
//
// Step times come from the progress marks of run_modal.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <optional>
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

// A braced lattice tower on a square plan: side × side columns `bay` apart,
// `storeys` storeys of 1500 mm, beams both ways at every floor, X-braces in
// the vertical panels (the outer faces only, or every panel) and in every
// floor bay; columns 60.3 × 4 tubes, the rest `brace`; every member one
// segment of two elements (one interior node), the feet clamped. Symmetric
// about both plan axes: equal pairs of sway modes, and the braces' own modes
// crowding above them.
struct TowerShape {
  int side, storeys;
  double bay;
  bool every_panel;
  shape::RoundTube brace;
};

Model braced_tower(const TowerShape& t) {
  Model m = steel_model();
  const u64 brace = m.next_id++;
  m.sections[brace] = Section{"Barre", t.brace};
  std::vector<u64> ids;
  const double middle = 0.5 * (t.side - 1);
  for (int k = 0; k <= t.storeys; ++k) {
    for (int j = 0; j < t.side; ++j) {
      for (int i = 0; i < t.side; ++i) {
        const u64 id = m.next_id++;
        m.nodes[id] = Node{{t.bay * (i - middle), t.bay * (j - middle), 1500.0 * k}};
        ids.push_back(id);
      }
    }
  }
  auto at = [&](int i, int j, int k) { return ids[(static_cast<size_t>(k) * t.side + j) * t.side + i]; };
  auto member = [&](u64 a, u64 b, u64 section) {
    Segment s = beam(a, b, 2);
    s.section = section;
    m.segments[m.next_id++] = s;
  };
  LoadCase c;
  c.name = "Pieds encastrés";
  for (int k = 0; k <= t.storeys; ++k) {
    for (int j = 0; j < t.side; ++j) {
      for (int i = 0; i < t.side; ++i) {
        if (k == 0) {
          Support s;
          s.node = at(i, j, 0);
          s.dof.fill(0.0);
          c.supports.push_back(s);
          continue;
        }
        member(at(i, j, k - 1), at(i, j, k), 1);
        const bool face_x = t.every_panel || j == 0 || j == t.side - 1;
        const bool face_y = t.every_panel || i == 0 || i == t.side - 1;
        if (i + 1 < t.side) {
          member(at(i, j, k), at(i + 1, j, k), brace);
          if (face_x) {
            member(at(i, j, k - 1), at(i + 1, j, k), brace);
            member(at(i + 1, j, k - 1), at(i, j, k), brace);
          }
        }
        if (j + 1 < t.side) {
          member(at(i, j, k), at(i, j + 1, k), brace);
          if (face_y) {
            member(at(i, j, k - 1), at(i, j + 1, k), brace);
            member(at(i, j + 1, k - 1), at(i, j, k), brace);
          }
        }
        if (i + 1 < t.side && j + 1 < t.side) {
          member(at(i, j, k), at(i + 1, j + 1, k), brace);
          member(at(i + 1, j, k), at(i, j + 1, k), brace);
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

// The subspace iteration on a braced tower: steps, block widths and shifts
// from its figures, stage times from the progress marks (the first stage is
// the first 100 steps; a second factorisation, when the shift changes, sits
// between step 100 and step 101).
void BM_ModalTower(benchmark::State& state, TowerShape shape, u32 modes) {
  const Model model = braced_tower(shape);
  const Mesh mesh = build_mesh(model).value();
  const LoadCase& c = model.cases.begin()->second;
  Marks marks;
  SubspaceStats stats;
  double f1 = 0, fm = 0;
  for (auto _ : state) {
    marks.calls.clear();
    const auto r = run_modal(model, mesh, &c, modes, true, marks.fn(), &stats);
    if (!r) {
      state.SkipWithError(solver_error_message(r.error()).c_str());
      break;
    }
    f1 = r->frequencies.front();
    fm = r->frequencies.back();
  }
  // Times of the first calls with these texts (the second factorisation is
  // the second call with its text).
  auto when = [&](const std::string& prefix, int occurrence) -> std::optional<Clock::time_point> {
    for (const auto& [t, text] : marks.calls) {
      if (text.rfind(prefix, 0) == 0 && --occurrence == 0) return t;
    }
    return std::nullopt;
  };
  auto seconds = [](std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
    return a && b ? std::chrono::duration<double>(*b - *a).count() : 0.0;
  };
  const auto factor = when("factorisation creuse", 1), refactor = when("factorisation creuse", 2);
  const auto first = when("itération de sous-espace 1", 1);
  const auto hundredth = when("itération de sous-espace 100", 1);
  const auto hundred_first = when("itération de sous-espace 101", 1);
  const auto shapes = when("reconstruction", 1);
  state.counters["free_dof"] = static_cast<double>(count_free_dofs(model, mesh, &c));
  state.counters["members"] = static_cast<double>(model.segments.size());
  state.counters["iterations"] = stats.iterations;
  for (std::size_t k = 0; k < stats.block_widths.size(); ++k) {
    state.counters["width_" + std::to_string(k + 1)] = static_cast<double>(stats.block_widths[k]);
  }
  state.counters["shift"] = stats.shift;
  state.counters["final_shift"] = stats.final_shift;
  state.counters["factorisations"] = stats.factorisations;
  state.counters["f1_Hz"] = f1;
  state.counters["f_last_Hz"] = fm;
  state.counters["t_element_data_assembly"] = seconds(when("préparation", 1), factor);
  state.counters["t_factor"] = seconds(factor, first);
  state.counters["t_first_100"] = hundredth ? seconds(first, refactor ? refactor : hundred_first) : seconds(first, shapes);
  state.counters["t_refactor"] = seconds(refactor, hundred_first);
  state.counters["t_after_100"] = seconds(hundred_first, shapes);
  state.counters["t_shapes"] = seconds(shapes, when("terminé", 1));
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
  // 6 × 6 columns 1800 mm apart, 27 storeys, faces and floors braced with
  // 26.9 × 2 tubes: 5022 members, about 36k free DOFs; its tenth mode sits
  // under a crowd of brace modes. And a low block of 12 × 12 columns, four
  // storeys, every panel braced (33.7 × 2.6): 4712 members, about 32k free
  // DOFs, whose ten lowest eigenvalues lie within 3 % of each other.
  struct Tower {
    const char* name;
    TowerShape shape;
  };
  for (const Tower& t : {Tower{"tower_36k", {6, 27, 1800, false, {26.9, 2.0}}},
                         Tower{"braced_block_32k", {12, 4, 1500, true, {33.7, 2.6}}}}) {
    const std::string name = std::string("ModalTower/") + t.name + "/modes_10";
    benchmark::RegisterBenchmark(name.c_str(), BM_ModalTower, t.shape, 10u)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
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
