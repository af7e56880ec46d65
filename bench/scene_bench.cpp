// The 3D view's per-frame costs on generated lattices (round tubes, four
// elements per segment):
// - BuildScene: build_scene_mesh in four displays (volumes, wires, a static
//   result in volumes, a mode shape), at about 1k, 10k and 50k segments;
// - SceneKeyFrame: what an unchanged frame costs, building the scene key and
//   comparing it with the cached one, with 10k segments selected and 10k hidden;
// - ViewportFrame: a whole frame of the view on the 10k lattice with the
//   OpenGL renderer (needs a display: run under xvfb-run), unchanged and
//   animated (the scene rebuilt and uploaded every frame).
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" corvane_bench --benchmark_filter='Scene|ViewportFrame'

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "app/platform/gl_api.h"

#include "app/state.h"
#include "app/viewport/gl_renderer.h"
#include "app/viewport/scene.h"
#include "app/viewport/viewport.h"
#include "core/mesh.h"
#include "lattice_model.h"
#include "lattice_result.h"

namespace corvane {
namespace {

using bench::Dims;
using bench::lattice;

// About 1k, 10k and 50k segments.
Dims dims_for(int segments_k) {
  if (segments_k <= 1) return {8, 8, 6};      // 992 segments
  if (segments_k <= 10) return {16, 16, 14};  // 10048
  return {26, 26, 26};                        // 50700
}

struct Fixture {
  explicit Fixture(int segments_k) : model(lattice(dims_for(segments_k))), mesh(build_mesh(model).value()) {
    result = bench::lattice_result(mesh);
    shape.resize(mesh.nodes.size());
    for (std::size_t n = 0; n < mesh.nodes.size(); ++n) shape[n] = {0, 0, std::sin(1e-3 * mesh.nodes[n][0]), 0, 0, 0};
  }
  Model model;
  Mesh mesh;
  CaseResult result;
  std::vector<std::array<double, 6>> shape;
};

// Mode 0 volumes, 1 wires, 2 static result in volumes, 3 mode shape in volumes.
void BuildScene(benchmark::State& state) {
  static std::unique_ptr<Fixture> fixture;
  static int fixture_k = -1;
  const int k = static_cast<int>(state.range(0));
  if (fixture_k != k) {
    fixture.reset();
    fixture = std::make_unique<Fixture>(k);
    fixture_k = k;
  }
  const Fixture& f = *fixture;
  ViewState view;
  view.active_case = f.model.cases.begin()->first;
  const int mode = static_cast<int>(state.range(1));
  view.wireframe_display = mode == 1;
  if (mode == 2) {
    view.results_mode = true;
    view.color_mode = ColorMode::VonMises;
  }
  const SceneInput input{.model = f.model,
                         .view = view,
                         .mesh = &f.mesh,
                         .case_result = mode == 2 ? &f.result : nullptr,
                         .mode_shape = mode == 3 ? &f.shape : nullptr};
  std::size_t vertices = 0;
  u64 generation = 0;
  for (auto _ : state) {
    const SceneMesh scene = build_scene_mesh(input, ++generation);
    vertices = scene.triangles.size() + scene.lines.size() + scene.wires.size();
    benchmark::DoNotOptimize(scene.triangles.data());
  }
  state.counters["segments"] = static_cast<double>(f.model.segments.size());
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["MB"] = static_cast<double>(vertices * sizeof(SceneVertex)) / 1e6;
  state.SetLabel(mode == 0 ? "volumes" : mode == 1 ? "wires" : mode == 2 ? "static result, volumes" : "mode shape");
}
BENCHMARK(BuildScene)
    ->ArgsProduct({{1, 10, 50}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The application state on the 10k lattice, meshed, with a current static result.
void prepare_app(CorvaneApp& app) {
  app.model = lattice(dims_for(10));
  raise_model_epoch(app);
  (void)make_mesh_current(app);
  StaticResults results;
  const u64 case_id = app.model.cases.begin()->first;
  results.cases[case_id] = bench::lattice_result(app.mesh->value);
  app.static_results = Stamped<StaticResults>{std::move(results), current_stamp(app)};
  app.view.active_case = case_id;
}

void SceneKeyFrame(benchmark::State& state) {
  CorvaneApp app;
  prepare_app(app);
  for (const auto& [id, s] : app.model.segments) {
    app.view.selected_segments.insert(id);
    app.view.hidden_segments.insert(id);
  }
  const SceneKey cached = scene_key(app, viewport_scene_input(app, std::nullopt));
  bool same = true;
  for (auto _ : state) {
    const SceneInput input = viewport_scene_input(app, std::nullopt);
    same = same && scene_key(app, input) == cached;
    benchmark::DoNotOptimize(same);
  }
  state.counters["selected"] = static_cast<double>(app.view.selected_segments.size());
  state.counters["hidden"] = static_cast<double>(app.view.hidden_segments.size());
  if (!same) state.SkipWithError("the key changed");
}
BENCHMARK(SceneKeyFrame)->Unit(benchmark::kMicrosecond);

// A hidden window with an OpenGL 3.3 core context, kept for the process.
GLFWwindow* gl_window() {
  static GLFWwindow* window = [] () -> GLFWwindow* {
    if (glfwInit() != GLFW_TRUE) return nullptr;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 32);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    return glfwCreateWindow(868, 864, "viewport frame", nullptr, nullptr);
  }();
  return window;
}

// One frame of the view: the scene step, the paint into an 868 × 864 view
// (the central area of the 1500 × 950 window), and glFinish.
void ViewportFrame(benchmark::State& state) {
  GLFWwindow* window = gl_window();
  if (!window) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  glfwMakeContextCurrent(window);
  if (Status loaded = platform::load_gl_functions(); !loaded) {
    state.SkipWithError(loaded.error().c_str());
    return;
  }
  const bool animated = state.range(0) != 0;
  CorvaneApp app;
  prepare_app(app);
  app.view.results_mode = true;
  app.view.color_mode = ColorMode::VonMises;
  app.view.animate = animated;
  camera_fit(app.camera, app.model);
  const ui::Rect rect{{0, 0}, {868, 864}};
  const platform::GlPaintInfo info{0, 0, 868, 864, 1};
  double t = 0;
  std::size_t vertices = 0;
  for (auto _ : state) {
    if (animated) t += 1.0 / 60;
    const std::shared_ptr<const SceneMesh> scene = prepare_viewport_scene(app, t);
    glViewport(0, 0, 868, 864);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl_paint_scene(*app.gl_renderer, *scene, viewport_view_proj_gl(app.camera, rect), info);
    glFinish();
    vertices = scene->triangles.size() + scene->lines.size() + scene->wires.size();
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["rebuilds"] = static_cast<double>(app.scene_generation);
  state.SetLabel(animated ? "animated" : "unchanged");
}
BENCHMARK(ViewportFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace corvane
