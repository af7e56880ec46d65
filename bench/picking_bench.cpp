// Picking under the pointer, as the hover does it every frame: one call of
// pick_segment or pick_element per iteration, with rays spread over the view
// of a fitted camera, on lattices of about 10k and 50k elements and on the
// 50,700-segment lattice of the view's goals (202,800 elements); by the full
// scans, and through the indexes the view keeps with its scene (Indexed:
// the pick only; the index is made once per scene, IndexBuild times that).
// HoverReadout is a frame's whole read-out pick, ToolPoint a tool's preview,
// each with the pointer over the model and over empty space. The indexes
// are in the model's coordinates: orbiting the camera leaves them as they
// are, so a frame while orbiting costs no more than these.
//
//   corvane_bench --benchmark_filter=Pick

#include <benchmark/benchmark.h>

#include <set>
#include <vector>

#include "app/state.h"
#include "app/viewport/camera.h"
#include "app/viewport/joint_facts.h"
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
// segments, 49024 elements; 26 × 26 × 26: 50700 segments, 202800 elements.
Dims dims_for(int elements_k) {
  if (elements_k <= 10) return {10, 10, 9};
  if (elements_k <= 50) return {17, 16, 16};
  return {26, 26, 26};
}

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
BENCHMARK(PickSegment)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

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
BENCHMARK(PickElement)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// A result of the lattice's mesh as the hover reads it.
CaseResult bench_result(const Mesh& mesh) {
  CaseResult result;
  result.displacements.resize(mesh.nodes.size());
  for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
    result.displacements[n] = {0.01 * static_cast<double>(n % 7), 0, -0.02 * static_cast<double>(n % 5), 0, 0, 0};
  }
  result.elements.assign(mesh.elements.size(), ElementResult{});
  return result;
}

void PickSegmentIndexed(benchmark::State& state) {
  const Model model = lattice(dims_for(static_cast<int>(state.range(0))));
  OrbitCamera camera;
  const std::vector<PickRay> rays = grid_rays(model, camera);
  const SegmentPickIndex index = segment_pick_index(model);
  const std::set<u64> hidden;
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto hit = pick_segment(index, rays[i++ % rays.size()], camera.fov_y, kHeight, hidden);
    hits += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  state.counters["segments"] = static_cast<double>(model.segments.size());
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(i);
}
BENCHMARK(PickSegmentIndexed)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

void PickElementIndexed(benchmark::State& state) {
  const Model model = lattice(dims_for(static_cast<int>(state.range(0))));
  const Mesh mesh = build_mesh(model).value();
  const CaseResult result = bench_result(mesh);
  OrbitCamera camera;
  const std::vector<PickRay> rays = grid_rays(model, camera);
  const ElementPickIndex index = element_pick_index(mesh, result, 10.0);
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto hit = pick_element(index, rays[i++ % rays.size()], camera.fov_y, kHeight);
    hits += hit.has_value();
    benchmark::DoNotOptimize(hit);
  }
  state.counters["elements"] = static_cast<double>(mesh.elements.size());
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(i);
}
BENCHMARK(PickElementIndexed)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The grid's rays split by what lies under them: those the full scan of the
// segments finds a segment under (pointer over the model) and the others
// (pointer over empty space, where every candidate is measured and none kept).
std::vector<PickRay> rays_over(const Model& model, OrbitCamera& camera, bool over_model) {
  std::vector<PickRay> out;
  for (const PickRay& ray : grid_rays(model, camera)) {
    if (pick_segment(model, ray, camera.fov_y, kHeight, {}).has_value() == over_model) out.push_back(ray);
  }
  return out;
}

// The hover's read-out as a frame makes it in the results view: the deformed
// element under the pointer, else the segment, through the kept indexes.
// Arguments: elements in thousands, 1 over the model / 0 over empty space.
void PickHoverReadout(benchmark::State& state) {
  const Model model = lattice(dims_for(static_cast<int>(state.range(0))));
  const Mesh mesh = build_mesh(model).value();
  const CaseResult result = bench_result(mesh);
  OrbitCamera camera;
  const std::vector<PickRay> rays = rays_over(model, camera, state.range(1) != 0);
  const ElementPickIndex elements = element_pick_index(mesh, result, 10.0);
  const SegmentPickIndex segments = segment_pick_index(model);
  const std::set<u64> hidden;
  std::size_t i = 0;
  for (auto _ : state) {
    const PickRay& ray = rays[i++ % rays.size()];
    auto hit = pick_element(elements, ray, camera.fov_y, kHeight);
    if (!hit) benchmark::DoNotOptimize(pick_segment(segments, ray, camera.fov_y, kHeight, hidden));
    benchmark::DoNotOptimize(hit);
  }
  state.counters["rays"] = static_cast<double>(rays.size());
}
BENCHMARK(PickHoverReadout)->Args({200, 1})->Args({200, 0})->Unit(benchmark::kMicrosecond);

// A tool's preview under the pointer (a joint, else a point on a segment):
// by the full scans (Full) and through the kept indexes (Indexed), over the
// model and over empty space.
void PickToolPoint(benchmark::State& state, bool indexed) {
  CorvaneApp app;
  app.model = lattice(dims_for(static_cast<int>(state.range(0))));
  OrbitCamera camera;
  const std::vector<PickRay> rays = rays_over(app.model, camera, state.range(1) != 0);
  const JointPickIndex joints = joint_pick_index(app.model);
  const SegmentPickIndex segments = segment_pick_index(app.model);
  const JointFacts facts = joint_facts(app.model, app.view.hidden_segments, nullptr);
  std::size_t i = 0;
  for (auto _ : state) {
    const PickRay& ray = rays[i++ % rays.size()];
    const PickPoint p = indexed ? pick_point(app, joints, facts.pickable, segments, ray, camera.fov_y, kHeight)
                                : pick_point(app, ray, camera.fov_y, kHeight);
    benchmark::DoNotOptimize(p);
  }
  state.counters["rays"] = static_cast<double>(rays.size());
}
void PickToolPointFull(benchmark::State& state) { PickToolPoint(state, false); }
void PickToolPointIndexed(benchmark::State& state) { PickToolPoint(state, true); }
BENCHMARK(PickToolPointFull)->Args({200, 1})->Args({200, 0})->Unit(benchmark::kMicrosecond);
BENCHMARK(PickToolPointIndexed)->Args({200, 1})->Args({200, 0})->Unit(benchmark::kMicrosecond);

// Making the indexes, once per scene: the segments' and the deformed elements'.
void PickIndexBuild(benchmark::State& state) {
  const Model model = lattice(dims_for(static_cast<int>(state.range(0))));
  const Mesh mesh = build_mesh(model).value();
  const CaseResult result = bench_result(mesh);
  for (auto _ : state) {
    const SegmentPickIndex segments = segment_pick_index(model);
    const ElementPickIndex elements = element_pick_index(mesh, result, 10.0);
    benchmark::DoNotOptimize(segments.runs.data());
    benchmark::DoNotOptimize(elements.runs.data());
  }
  state.counters["elements"] = static_cast<double>(mesh.elements.size());
}
BENCHMARK(PickIndexBuild)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
