// The animation path of the 3D view's GPU renderer in the Vulkan shell: for
// each phase checked, the scene rebuilt at that phase and the animation's
// geometry (uploaded once) moved by the phase's factor in the vertex stage
// are drawn in turn over the whole window, and their screenshots must agree:
// at most 1 % of the pixels differ by more than 16 in a channel (the
// renderers' agreement in the end-to-end runs), while each phase differs
// from the undeformed frame. Exit code 0 when they all agree; the figures on
// stderr either way.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include <imgui.h>

#include "app/platform/gpu_paint.h"
#include "app/platform/shell.h"
#include "app/viewport/gpu_renderer.h"
#include "motion_fixture.h"

namespace {

using namespace corvane;

constexpr int WIN_W = 320, WIN_H = 240;

// The frames shown in turn: the undeformed one, then per phase the rebuilt
// scene and the animation's frame.
struct Shot {
  std::shared_ptr<const SceneMesh> scene;
  std::vector<std::uint8_t> rgba;
};

std::size_t differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int threshold) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::abs(int(a[i + k]) - int(b[i + k])) > threshold) {
        ++n;
        break;
      }
    }
  }
  return n;
}

class MotionApp final : public platform::ShellApp {
 public:
  MotionApp() {
    u64 generation = 1;
    shots_.push_back({std::make_shared<const SceneMesh>(fixture_.rebuilt(0.0, false, generation++)), {}});
    for (const bool mode : {false, true}) {
      const auto motion = fixture_.motion(mode, generation++);
      if (!motion || !motion->moves()) {
        std::fprintf(stderr, "FAIL the animation of the fixture does not move\n");
        std::exit(1);
      }
      for (const test::MotionPhase& p : test::kMotionPhases) {
        if (p.mode_shape != mode) continue;
        shots_.push_back({std::make_shared<const SceneMesh>(fixture_.rebuilt(p.phase, mode, generation++)), {}});
        shots_.push_back(
            {std::make_shared<const SceneMesh>(fixture_.animated(motion, p.phase, mode, generation++)), {}});
      }
    }
  }

  void update(ui::Context& ctx) override {
    for (const ui::InputEvent& e : ctx.events()) {
      if (const auto* shot = std::get_if<ui::ScreenshotEvent>(&e)) {
        if (shot->width != WIN_W || shot->height != WIN_H) {
          std::fprintf(stderr, "FAIL screenshot %u x %u\n", shot->width, shot->height);
          platform::quit_process(1);
        }
        shots_[current_].rgba = shot->rgba;
        asked_ = false;
        if (++current_ == shots_.size()) platform::quit_process(check());
      }
    }
    const float p = ctx.pixels_per_point();
    const ui::Rect rect{{0, 0}, {WIN_W / p, WIN_H / p}};
    const Mat4 view_proj = camera_view_projection(fixture_.camera, static_cast<double>(WIN_W) / WIN_H);
    platform::add_gpu_paint_callback(
        ctx, ImGui::GetBackgroundDrawList(),
        new_viewport_callback(rect, viewport_callback_data(shots_[current_].scene, view_proj, rect.width(),
                                                           rect.height(), p)));
    // The shot is taken from the frame after the request, which shows the same scene.
    if (!asked_ && ++frames_ > 2) {
      ctx.request_screenshot();
      asked_ = true;
    }
    ctx.request_repaint();
  }

 private:
  int check() const {
    const std::size_t total = static_cast<std::size_t>(WIN_W) * WIN_H;
    const std::vector<std::uint8_t>& rest = shots_[0].rgba;
    int failures = 0;
    std::size_t k = 1;
    for (const bool mode : {false, true}) {
      for (const test::MotionPhase& p : test::kMotionPhases) {
        if (p.mode_shape != mode) continue;
        const auto& rebuilt = shots_[k].rgba;
        const auto& animated = shots_[k + 1].rgba;
        k += 2;
        const std::size_t apart = differing(rebuilt, animated, 16), moved = differing(rebuilt, rest, 16);
        std::fprintf(stderr, "%s at phase %.2f: %zu of %zu pixels differ by more than 16 (%zu by more than 1); %zu "
                             "moved from rest\n",
                     mode ? "mode" : "static", p.phase, apart, total, differing(rebuilt, animated, 1), moved);
        if (apart * 100 > total) {
          std::fprintf(stderr, "FAIL the animated frame differs from the rebuilt one\n");
          ++failures;
        }
        if (moved * 200 <= total) {
          std::fprintf(stderr, "FAIL the phase does not move the frame\n");
          ++failures;
        }
      }
    }
    return failures == 0 ? 0 : 1;
  }

  test::MotionFixture fixture_;
  std::vector<Shot> shots_;
  std::size_t current_ = 0;
  int frames_ = 0;
  bool asked_ = false;
};

}  // namespace

int main() {
  platform::ShellOptions options;
  options.app_name = "corvane-gpu-motion";
  options.title = "GPU motion";
  options.width = WIN_W;
  options.height = WIN_H;
  options.renderer = platform::RendererKind::GpuAbstraction;
  for (int i = 0; i < 3; ++i) options.clear_color[i] = 1.0f;
  options.clear_color[3] = 1.0f;
  const Status run = platform::run_shell(options, {}, [](platform::CreationContext& cc) -> std::unique_ptr<platform::ShellApp> {
    if (!cc.gpu_render_state) {
      std::fprintf(stderr, "no GPU render state on the Vulkan shell\n");
      std::exit(1);
    }
    gpu::RenderState& gpu = *cc.gpu_render_state;
    ViewportGpuResources resources =
        create_viewport_pipelines(*gpu.device, gpu.target_format, gpu::TextureFormat::Depth32Float, 1);
    std::unique_lock lock(gpu.lock);
    gpu.resources.insert(std::move(resources));
    return std::make_unique<MotionApp>();
  });
  std::fprintf(stderr, "the window closed before the screenshots: %s\n", run ? "" : run.error().c_str());
  return 1;
}
