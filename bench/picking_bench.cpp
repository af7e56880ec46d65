// Picking under the pointer, as the hover does it every frame: one call of
// pick_segment or pick_element per iteration, with rays spread over the view
// of a fitted camera, on lattices of about 10k and 50k elements.
//
//   corvane_bench --benchmark_filter=Pick

#include <benchmark/benchmark.h>

#include <vector>

#include "app/viewport/camera.h"
#include "app/viewport/picking.h"
#include "core/mesh.h"
#include "lattice_model.h"

namespace corvane {
namespace {

using bench::Dims;
using bench::lattice;

constexpr double kAspect = 1.6;
constexpr double kHeight = 800;

// 10 × 10 × 9 joints: 2420 segments, 9680 elements; 17 × 16 × 16: 12256
// segments, 49024 elements.
Dims dims_for(int elements_k) { return elements_k <= 10 ? Dims{10, 10, 9} : Dims{17, 16, 16}; }

// 64 rays on an 8 × 8 grid over the view of the camera fitted to the model.
std::vector<PickRay> grid_rays(const Model& model, OrbitCamera& camera) {
  camera_fit(camera, model);
  std::vector<PickRay> rays;
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      rays.push_back(camera_pick_ray(camera, -0.875 + 0.25 * i, -0.875 + 0.25 * j, kAspect));
    }
  }
  return rays;
}

void PickSegment(benchmark::State& state) {
  const Model model = lattice(dims_for(static_cast<int>(state.range(0))));
  OrbitCamera camera;
  const std::vector<PickRay> rays = grid_rays(model, camera);
  const std::set<u64> hidden;
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto hit = pick_segment(model, rays[i++ % rays.size()], camera.fov_y, kHeight, hidden);
    hits += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  state.counters["segments"] = static_cast<double>(model.segments.size());
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(i);
}
BENCHMARK(PickSegment)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

void PickElement(benchmark::State& state) {
  const Model model = lattice(dims_for(static_cast<int>(state.range(0))));
  const Mesh mesh = build_mesh(model).value();
  CaseResult result;
  result.displacements.resize(mesh.nodes.size());
  for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
    result.displacements[n] = {0.01 * static_cast<double>(n % 7), 0, -0.02 * static_cast<double>(n % 5), 0, 0, 0};
  }
  result.elements.assign(mesh.elements.size(), ElementResult{});
  OrbitCamera camera;
  const std::vector<PickRay> rays = grid_rays(model, camera);
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto hit = pick_element(mesh, result, 10.0, rays[i++ % rays.size()], camera.fov_y, kHeight);
    hits += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  state.counters["elements"] = static_cast<double>(mesh.elements.size());
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(i);
}
BENCHMARK(PickElement)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane
