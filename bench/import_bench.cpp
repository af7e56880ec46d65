// Memory and time of whole CAD imports (import_cad into a new project), each
// in a fresh process so that its peak memory is its own:
// - ImportHostile: files whose few bytes ask for much geometry: 3000 circles
//   of radius 1e20 mm (STEP, 98 KB, and IGES), and 150 concentric circles of
//   radius 1e8 to 2.49e8 mm (STEP, 6 KB) at the default sagitta of 1 mm and
//   at 0.01 mm, the finest the model tab allows (there every circle takes
//   the 65,536 pieces of the per-curve limit).
// - ImportHostile also: 2000 and 6000 lines 2 m long along one line, each
//   1 mm on (every pair overlaps), and 1000 lines crossing 1000 (a million
//   crossings): what linking and the overlap search make of a small file.
// - ImportMemory: the memory an imported segment costs, the import and the
//   first drawing of what it brings: STEP files of about 50k to 400k segments
//   (230k: the piece limit of an import; 400k is refused)
//   (circles of 32 pieces, or unconnected two-point polylines, whose two
//   joints a segment cost the most), imported, then the scene of the first
//   frame built (volumes). The renderer uploads that scene once more:
//   `estimate_MiB` adds its size to the measured peak.
//
// Figures: `seconds`, `peak_MiB` (peak resident memory above the process's
// own before the import), `segments`, `refused` (1 when the import ended in
// the error window) and, for ImportMemory, `scene_MiB` and
// `estimate_KiB_per_segment`.
//
//   corvane_bench --benchmark_filter='Import(Hostile|Memory)'

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/commands/import_driver.h"
#include "app/state.h"
#include "app/viewport/scene.h"
#include "app/viewport/viewport.h"
#include "child_process.h"

namespace corvane {
namespace {

using bench::Meter;
using bench::run_in_child;

std::string step_text(const std::string& entities, const std::string& items) {
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('bench'),'2;1');\nENDSEC;\nDATA;\n"
         "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
         "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n"
         "#3=DIRECTION('',(0.,0.,1.));\n#4=DIRECTION('',(1.,0.,0.));\n#10=CARTESIAN_POINT('',(0.,0.,0.));\n"
         "#13=AXIS2_PLACEMENT_3D('',#10,#3,#4);\n" +
         entities + "#90=GEOMETRIC_CURVE_SET('',(" + items +
         "));\n#91=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#90),#2);\nENDSEC;\nEND-ISO-10303-21;\n";
}

// `count` circles about the origin, radius `radius(k)` for k = 0, 1, ….
template <class Radius>
std::string step_circles(int count, Radius radius) {
  std::string entities, items;
  for (int k = 0; k < count; ++k) {
    entities += fmt::format("#{}=CIRCLE('',#13,{});\n", 100 + k, radius(k));
    items += fmt::format("{}#{}", k ? "," : "", 100 + k);
  }
  return step_text(entities, items);
}

// IGES records around the parameter data of `count` equal entities.
std::string iges_repeated(const std::string& params, int type, int count) {
  const std::string global =
      "1H,,1H;,5Hbench,9Hbench.igs,5Hbench,5Hbench,32,38,6,308,15,5Hbench,1.0,2,2HMM,1,0.5,15H20260101.000000,"
      "1.0E-6,1000.0,5Hbench,5Hbench,11,0,15H20260101.000000;";
  std::string out = fmt::format("{:<72}S{:07}\n", "bench", 1);
  int g = 0;
  for (std::size_t i = 0; i < global.size(); i += 72)
    out += fmt::format("{:<72}G{:07}\n", global.substr(i, 72), ++g);
  std::string d, p;
  for (int e = 0; e < count; ++e) {
    d += fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}D{:07}\n", type, e + 1, 0, 0, 0, 0, 0, 0,
                     "00000000", 2 * e + 1);
    d += fmt::format("{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}D{:07}\n", type, 0, 0, 1, 0, "", "", "", 0,
                     2 * e + 2);
    p += fmt::format("{:<64}{:>8}P{:07}\n", params, 2 * e + 1, e + 1);
  }
  return out + d + p + fmt::format("{:<72}T{:07}\n", fmt::format("S{:07}G{:07}D{:07}P{:07}", 1, g, 2 * count, count), 1);
}

// Circles of radius 200 mm (32 pieces each at a sagitta of 1 mm), 1 m apart
// on a square grid, at most `segments` pieces in all.
std::string step_ring_grid(int segments) {
  const int circles = segments / 32;
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(circles))));
  std::string entities, items;
  for (int k = 0; k < circles; ++k) {
    const int c = 1000 + 3 * k;
    entities += fmt::format("#{}=CARTESIAN_POINT('',({}.,{}.,0.));\n#{}=AXIS2_PLACEMENT_3D('',#{},#3,#4);\n"
                            "#{}=CIRCLE('',#{},200.);\n",
                            c, 1000 * (k % side), 1000 * (k / side), c + 1, c, c + 2, c + 1);
    items += fmt::format("{}#{}", k ? "," : "", c + 2);
  }
  return step_text(entities, items);
}

// `segments` parallel 500 mm lines, each a polyline of two points of its own,
// 10 mm apart in rows of 1000.
std::string step_loose_lines(int segments) {
  std::string entities, items;
  for (int k = 0; k < segments; ++k) {
    const int c = 1000 + 3 * k;
    const int x = 1000 * (k / 1000), y = 10 * (k % 1000);
    entities += fmt::format("#{}=CARTESIAN_POINT('',({}.,{}.,0.));\n#{}=CARTESIAN_POINT('',({}.,{}.,0.));\n"
                            "#{}=POLYLINE('',(#{},#{}));\n",
                            c, x, y, c + 1, x + 500, y, c + 2, c, c + 1);
    items += fmt::format("{}#{}", k ? "," : "", c + 2);
  }
  return step_text(entities, items);
}

// Straight lines, each a polyline of two points of its own; `line(k)` gives
// the ends of line k.
template <class Line>
std::string step_lines(int count, Line line) {
  std::string entities, items;
  for (int k = 0; k < count; ++k) {
    const auto [a, b] = line(k);
    const int c = 1000 + 3 * k;
    entities += fmt::format("#{}=CARTESIAN_POINT('',({},{},{}));\n#{}=CARTESIAN_POINT('',({},{},{}));\n"
                            "#{}=POLYLINE('',(#{},#{}));\n",
                            c, a[0], a[1], a[2], c + 1, b[0], b[1], b[2], c + 2, c, c + 1);
    items += fmt::format("{}#{}", k ? "," : "", c + 2);
  }
  return step_text(entities, items);
}

std::string figure(const char* key, double value) { return fmt::format(" {}={}", key, value); }

// import_hostile <far_step | far_iges | big_circles> [sagitta]
std::string import_hostile_task(const std::vector<std::string>& args) {
  const std::string& kind = args.at(0);
  std::string path, bytes;
  if (kind == "far_step") {
    path = "far.stp";
    bytes = step_circles(3000, [](int) { return std::string("1.E20"); });
  } else if (kind == "far_iges") {
    path = "far.igs";
    bytes = iges_repeated("100,0.,0.,0.,1.E20,0.,1.E20,0.;", 100, 3000);
  } else if (kind == "big_circles") {
    path = "big.stp";
    bytes = step_circles(150, [](int k) { return fmt::format("{}.", 100000000 + 1000000 * k); });
  } else if (kind == "overlapping") {
    // Lines 2 m long along one line, each 1 mm further on: every pair overlaps.
    path = "overlapping.stp";
    bytes = step_lines(std::stoi(args.at(1)), [](int k) {
      return std::pair{std::array<double, 3>{1.0 * k, 0, 0}, std::array<double, 3>{2000.0 + k, 0, 0}};
    });
  } else if (kind == "crossing_grid") {
    // n lines along x crossing n along y, 10 mm apart: n² crossings.
    const int n = std::stoi(args.at(1));
    const double end = 10.0 * (n + 1);
    path = "grid.stp";
    bytes = step_lines(2 * n, [&](int k) {
      const double c = 10.0 * (k / 2 + 1);
      return k % 2 == 0 ? std::pair{std::array<double, 3>{0, c, 0}, std::array<double, 3>{end, c, 0}}
                        : std::pair{std::array<double, 3>{c, 0, 0}, std::array<double, 3>{c, end, 0}};
    });
  } else {
    return "failed=1";
  }
  CorvaneApp app;
  app.model = new_project_model(Preferences{});
  if (args.size() > 1 && kind == "big_circles") app.model.settings.arc_sagitta = std::stod(args[1]);
  const Meter meter;
  import_cad(app, path, bytes);
  std::string out = meter.read();
  out += figure("bytes", static_cast<double>(bytes.size()));
  out += figure("refused", app.error_text ? 1 : 0);
  out += figure("segments", static_cast<double>(app.model.segments.size()));
  return out;
}

// import_segments <rings | lines> <segments>
std::string import_segments_task(const std::vector<std::string>& args) {
  const int segments = std::stoi(args.at(1));
  const std::string bytes = args.at(0) == "rings" ? step_ring_grid(segments) : step_loose_lines(segments);
  CorvaneApp app;
  app.model = new_project_model(Preferences{});
  const Meter meter;
  import_cad(app, "bench.stp", bytes);
  const SceneMesh scene = build_scene_mesh(viewport_scene_input(app, std::nullopt), 1);
  std::string out = meter.read();
  const double scene_mib =
      static_cast<double>((scene.triangles.size() + scene.lines.size() + scene.wires.size()) * sizeof(SceneVertex)) /
      (1024.0 * 1024.0);
  out += figure("scene_MiB", scene_mib);
  out += figure("refused", app.error_text ? 1 : 0);
  out += figure("segments", static_cast<double>(app.model.segments.size()));
  out += figure("joints", static_cast<double>(app.model.nodes.size()));
  return out;
}

const bool registered = bench::register_child_task("import_hostile", import_hostile_task) &&
                        bench::register_child_task("import_segments", import_segments_task);

void report(benchmark::State& state, const std::map<std::string, double>& f) {
  for (const auto& [key, value] : f) state.counters[key] = value;
}

void ImportHostile(benchmark::State& state, std::vector<std::string> task) {
  for (auto _ : state) {
    const auto f = run_in_child(task);
    if (f.empty() || f.count("failed")) {
      state.SkipWithError("the import failed");
      break;
    }
    report(state, f);
  }
}
BENCHMARK_CAPTURE(ImportHostile, far_step, std::vector<std::string>{"import_hostile", "far_step"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ImportHostile, far_iges, std::vector<std::string>{"import_hostile", "far_iges"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ImportHostile, big_circles, std::vector<std::string>{"import_hostile", "big_circles"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ImportHostile, big_circles_fine,
                  std::vector<std::string>{"import_hostile", "big_circles", "0.01"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_CAPTURE(ImportHostile, overlapping_2000,
                  std::vector<std::string>{"import_hostile", "overlapping", "2000"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ImportHostile, overlapping_6000,
                  std::vector<std::string>{"import_hostile", "overlapping", "6000"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(ImportHostile, crossing_grid_1000,
                  std::vector<std::string>{"import_hostile", "crossing_grid", "1000"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

// Arguments: shape (0 rings, 1 loose lines), thousands of segments.
void ImportMemory(benchmark::State& state) {
  const std::string shape = state.range(0) == 0 ? "rings" : "lines";
  for (auto _ : state) {
    const auto f = run_in_child({"import_segments", shape, std::to_string(state.range(1) * 1000)});
    if (f.empty() || f.count("failed")) {
      state.SkipWithError("the import failed");
      break;
    }
    report(state, f);
    const double segments = f.count("segments") ? f.at("segments") : 0;
    const double estimate = f.at("peak_MiB") + f.at("scene_MiB");
    state.counters["estimate_MiB"] = estimate;
    if (segments > 0) state.counters["estimate_KiB_per_segment"] = 1024.0 * estimate / segments;
  }
  state.SetLabel(shape);
}
BENCHMARK(ImportMemory)
    ->ArgsProduct({{0, 1}, {50, 100, 200, 230, 400}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace corvane
