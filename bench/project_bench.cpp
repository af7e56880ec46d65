// Project file speed: writing and reading a model of 100,000 joints and
// 100,000 segments, in bytes of project text per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "core/model.h"
#include "core/project/project.h"
#include "core/sections.h"

namespace corvane {
namespace {

constexpr int kJoints = 100'000;
constexpr int kSegments = 100'000;

// A frame-like model: joints on a slightly irregular grid (coordinates with
// full-length digits, as imported geometry has), a chain of segments through
// them plus a closing one, sections, materials and one load case.
const Model& big_model() {
  static const Model model = [] {
    Model m;
    add_material(m, builtin_materials()[1]);
    add_section(m, builtin_sections()[8]);
    std::vector<u64> joints;
    joints.reserve(kJoints);
    for (int i = 0; i < kJoints; ++i) {
      const double x = (i % 100) * 250.0 + 0.1 * std::sin(i);
      const double y = ((i / 100) % 100) * 250.0 + 0.1 * std::cos(i);
      const double z = (i / 10'000) * 400.0;
      joints.push_back(*add_node(m, {x, y, z}));
    }
    for (int i = 0; i < kSegments; ++i) {
      const u64 id = *add_segment(m, joints[i % kJoints], joints[(i + 1) % kJoints]);
      Segment& s = m.segments[id];
      s.section = 2;
      s.material = 1;
      if (i % 7 == 0) s.orientation = orientation::Roll{0.5};
      if (i % 11 == 0) s.source = "import STEP";
    }
    LoadCase c{"Cas 1", {Support{joints[0], {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}}, {}, true, {}, true};
    for (int i = 0; i < 100; ++i) c.loads.push_back(load::NodalForce{joints[kJoints - 1 - i], {0.0, 0.0, -100.0}});
    add_case(m, c);
    return m;
  }();
  return model;
}

void BM_SerializeModel(benchmark::State& state) {
  const Model& m = big_model();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = serialize_model(m);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["text_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SerializeModel)->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State& state) {
  const std::string text = *serialize_model(big_model());
  for (auto _ : state) {
    auto m = load_project(text);
    if (!m.ok()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

// The version check alone (the first of the two passes of a version-2 load).
void BM_VersionProbe(benchmark::State& state) {
  std::string text = *serialize_model(big_model());
  // A version-3 document is refused right after the probe.
  text.replace(text.find("\"format_version\": 2"), 19, "\"format_version\": 3");
  for (auto _ : state) {
    auto m = load_project(text);
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_VersionProbe)->Unit(benchmark::kMillisecond);

// An old document: probe, tree, migration, tree reading.
void BM_LoadProjectVersion1(benchmark::State& state) {
  std::string text = *serialize_model(big_model());
  text.replace(text.find("\"format_version\": 2"), 19, "\"format_version\": 1");
  for (auto _ : state) {
    auto m = load_project(text);
    if (!m.ok()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_LoadProjectVersion1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
