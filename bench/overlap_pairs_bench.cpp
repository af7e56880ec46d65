// Édition ▸ Lier and the overlapping-segments window with many pairs waiting
// for the user: a floor grid of n × n bays 1 m apart whose every member is
// drawn twice on the same two joints, once in each of two sections, so that
// linking settles none of them and every pair waits (n = 400: 320,800
// members, 641,600 segments, 320,800 pairs).
// - OverlapLink/first: Lier on the grid as drawn, the pairs listed;
// - OverlapLink/again: Lier once more, with all of them waiting (it must
//   cost what the first one costs);
// - OverlapWindowFrame: one frame of the window with all of them waiting,
//   headless (the toolkit's frame without a window or GL); it must not grow
//   with the number of pairs;
// - OverlapWindowFrameAfterEdit: the same frame right after the model
//   changed, which checks the list against the model once.
// Each Lier is timed once, in a fresh application state (its model built
// outside the time measured).
//
//   corvane_bench --benchmark_filter='Overlap'

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <memory>
#include <vector>

#include "app/dialogs/overlaps.h"
#include "app/panels/menus.h"
#include "app/state.h"
#include "framework/context.h"
#include "framework/fonts.h"
#include "framework/imgui_bridge.h"
#include "framework/input_queue.h"
#include "framework/theme.h"

namespace corvane {
namespace {

// The grid drawn twice: joints 1000 mm apart on the plane z = 0, the
// members between neighbours along x and along y, first all in section 1,
// then all again in section 2; one case carrying 1 N/mm down on each of
// the first ones.
Model twin_grid(int n) {
  Model m;
  m.sections[1] = Section{"HEA200", shape::IBeam{190, 200, 6.5, 10}};
  m.sections[2] = Section{"Tube", shape::RoundTube{60.3, 4}};
  m.materials[3] = Material{"Acier", 210000, 0.3, 7.85e-9, 355};
  m.next_id = 4;
  const auto side = static_cast<std::size_t>(n + 1);
  std::vector<u64> joints(side * side);
  for (std::size_t j = 0; j < side; ++j) {
    for (std::size_t i = 0; i < side; ++i) {
      const u64 id = m.next_id++;
      m.nodes[id] = Node{{1000.0 * static_cast<double>(i), 1000.0 * static_cast<double>(j), 0.0}};
      joints[j * side + i] = id;
    }
  }
  LoadCase c;
  c.name = "Charges";
  for (u64 section : {u64{1}, u64{2}}) {
    const auto member = [&](u64 a, u64 b) {
      Segment s;
      s.a = a;
      s.b = b;
      s.section = section;
      s.material = 3;
      s.subdivisions = 4;
      const u64 id = m.next_id++;
      m.segments[id] = s;
      if (section == 1) c.loads.push_back(load::Distributed{id, {0, 0, -1000}, LoadFrame::Global});
    };
    for (std::size_t j = 0; j < side; ++j) {
      for (std::size_t i = 0; i < side; ++i) {
        if (i + 1 < side) member(joints[j * side + i], joints[j * side + i + 1]);
        if (j + 1 < side) member(joints[j * side + i], joints[(j + 1) * side + i]);
      }
    }
  }
  m.cases[m.next_id++] = std::move(c);
  m.revision = 1;
  return m;
}

// The grid's side in bays: 400 (320,800 pairs) by default.
constexpr int kBays = 400;

// A: 0 the first Lier, 1 the second.
void OverlapLink(benchmark::State& state) {
  const bool again = state.range(0) == 1;
  std::size_t waiting = 0, segments = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_unique<CorvaneApp>();
    app->model = twin_grid(static_cast<int>(state.range(1)));
    if (again) link_nearby_segments(*app);
    state.ResumeTiming();
    link_nearby_segments(*app);
    state.PauseTiming();
    waiting = app->overlap_pairs.size();
    segments = app->model.segments.size();
    app.reset();
    state.ResumeTiming();
  }
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["pairs_waiting"] = static_cast<double>(waiting);
  state.SetLabel(again ? "again, all pairs waiting" : "first");
}
BENCHMARK(OverlapLink)
    ->ArgsProduct({{0, 1}, {kBays}})
    ->ArgNames({"again", "bays"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Headless frames of the toolkit, as the interface tests run them: the
// program's fonts, 1500 × 950 points, no input.
class HeadlessFrames {
 public:
  HeadlessFrames() {
    imgui_ = ui::create_imgui_context();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1500, 950);
    ctx.set_fonts(ui::build_font_set());
    ui::apply_appearance(ctx, ui::Settings{});
    ui::rebuild_fonts_if_needed(ctx);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
  }
  ~HeadlessFrames() { ImGui::DestroyContext(imgui_); }
  HeadlessFrames(const HeadlessFrames&) = delete;
  HeadlessFrames& operator=(const HeadlessFrames&) = delete;

  template <class Body>
  void frame(Body&& body) {
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    time_ += io.DeltaTime;
    ui::InputQueue::Frame taken = ctx.input().take_frame(io);
    ImGui::GetStyle() = ui::imgui_style(ctx);
    ImGui::NewFrame();
    (void)ui::reserve_imgui_headroom();
    ctx.begin_frame(time_, ui::Rect{{0, 0}, {1500, 950}}, 1.0f, std::move(taken.events));
    body(ctx);
    ImGui::Render();
  }

  ui::Context ctx;

 private:
  ImGuiContext* imgui_ = nullptr;
  double time_ = 0;
};

void OverlapWindowFrame(benchmark::State& state) {
  auto app = std::make_unique<CorvaneApp>();
  app->model = twin_grid(static_cast<int>(state.range(0)));
  link_nearby_segments(*app);
  HeadlessFrames frames;
  for (int k = 0; k < 3; ++k) frames.frame([&](ui::Context& ctx) { show_overlaps(*app, ctx); });
  for (auto _ : state) frames.frame([&](ui::Context& ctx) { show_overlaps(*app, ctx); });
  state.counters["pairs_waiting"] = static_cast<double>(app->overlap_pairs.size());
}
BENCHMARK(OverlapWindowFrame)->Arg(20)->Arg(kBays)->ArgName("bays")->Unit(benchmark::kMicrosecond);

// The same frame right after an edit of the model (its revision raised, as
// any edit raises it): what the window does once per change of the model.
void OverlapWindowFrameAfterEdit(benchmark::State& state) {
  auto app = std::make_unique<CorvaneApp>();
  app->model = twin_grid(static_cast<int>(state.range(0)));
  link_nearby_segments(*app);
  HeadlessFrames frames;
  for (int k = 0; k < 3; ++k) frames.frame([&](ui::Context& ctx) { show_overlaps(*app, ctx); });
  for (auto _ : state) {
    bump_revision(app->model);
    frames.frame([&](ui::Context& ctx) { show_overlaps(*app, ctx); });
  }
  state.counters["pairs_waiting"] = static_cast<double>(app->overlap_pairs.size());
}
BENCHMARK(OverlapWindowFrameAfterEdit)->Arg(20)->Arg(kBays)->ArgName("bays")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
