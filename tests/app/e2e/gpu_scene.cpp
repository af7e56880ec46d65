// Draws a known scene through the 3D view's GPU renderer in the Vulkan shell
// and checks the screenshot: orientation of the clip space (y up), the depth
// test, the two-sided Lambert shading, one-pixel lines and the 2 × 2 pixel
// pen of the wires, all inside the view's rectangle. Exit code 0 when every
// pixel is as expected; the differences on stderr otherwise.
//
// The view is 200 × 100 pixels at (50, 50) of a 300 × 200 window; the
// view-projection is the identity, so vertex positions are clip coordinates.
// The first frames show another scene, smaller, so that the checked one comes
// through vertex buffers grown after a frame has used the old ones.
//
// With --memory-refused, the device refuses memory (vkAllocateMemory says
// VK_ERROR_OUT_OF_DEVICE_MEMORY for 80,000 bytes or more) when the checked
// scene comes, whose triangle buffer must grow to 81,920 bytes: a screenshot
// then shows the view empty and the view's report says memory ran short;
// once memory is back, the next frames draw the checked scene as above.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <imgui.h>

#include <cstring>

#include "app/platform/gpu_paint.h"
#include "app/platform/shell.h"
#include "app/platform/vulkan_api.h"
#include "app/viewport/gpu_renderer.h"

namespace {

using namespace corvane;

constexpr int WIN_W = 300, WIN_H = 200;
constexpr int VIEW_X = 50, VIEW_Y = 50, VIEW_W = 200, VIEW_H = 100;
constexpr std::uint8_t BG[3] = {40, 40, 40};
constexpr float CLEAR = 8.0f / 255.0f;

struct Rgb {
  int r, g, b;
};

std::array<float, 3> unit(float x, float y, float z) {
  const float n = std::sqrt(x * x + y * y + z * z);
  return {x / n, y / n, z / n};
}

void quad(std::vector<SceneVertex>& out, float x0, float y0, float x1, float y1, float z, std::array<float, 3> n,
          std::array<float, 4> c) {
  const SceneVertex a{{x0, y0, z}, n, c}, b{{x1, y0, z}, n, c}, d{{x1, y1, z}, n, c}, e{{x0, y1, z}, n, c};
  out.insert(out.end(), {a, b, d, a, d, e});
}

// Clip y of the centre of pixel row `row` of the view (rows from the top).
float row_y(int row) { return 1.0f - 2.0f * (static_cast<float>(row) + 0.5f) / VIEW_H; }

// A purple view: what the first frames show.
std::shared_ptr<const SceneMesh> first_scene() {
  auto s = std::make_shared<SceneMesh>();
  quad(s->triangles, -1, -1, 1, 1, 0.5f, unit(0.4f, 0.25f, 0.88f), {1, 0, 1, 1});
  s->lines = {{{-1, 0, 0.5f}, {0, 0, 1}, {1, 0, 1, 1}}, {{1, 0, 0.5f}, {0, 0, 1}, {1, 0, 1, 1}}};
  s->wires = s->lines;
  s->generation = 1;
  return s;
}

std::shared_ptr<const SceneMesh> test_scene() {
  auto s = std::make_shared<SceneMesh>();
  // 1500 vertices beyond the far plane first: the triangle buffer must grow
  // past its 1024 vertices.
  for (int i = 0; i < 500; ++i) {
    const float x = -1.0f + 0.004f * static_cast<float>(i);
    quad(s->triangles, x, -1, x + 0.5f, 1, 2.0f, {0, 0, 1}, {1, 1, 1, 1});
    s->triangles.resize(s->triangles.size() - 3);
  }
  const auto lit = unit(0.4f, 0.25f, 0.88f);      // along the light: shade 1
  const auto side = unit(0.25f, -0.4f, 0.0f);     // across the light: shade 0.45
  // Nearer blue first over the lower quarter of the left half; the red drawn
  // after it over the whole left half lies behind and must not cover it.
  quad(s->triangles, -1, -1, 0, -0.5f, 0.25f, lit, {0, 0, 1, 1});
  quad(s->triangles, -1, -1, 0, 1, 0.5f, lit, {1, 0, 0, 1});
  // Upper-right quadrant, y up: green shaded at 0.45.
  quad(s->triangles, 0, 0, 1, 1, 0.5f, side, {0, 1, 0, 1});
  const std::array<float, 3> z{0, 0, 1};
  // A white one-pixel line on view row 75, a yellow wire on row 85.
  s->lines = {{{0.1f, row_y(75), 0.5f}, z, {1, 1, 1, 1}}, {{0.9f, row_y(75), 0.5f}, z, {1, 1, 1, 1}}};
  s->wires = {{{0.1f, row_y(85), 0.5f}, z, {1, 1, 0, 1}}, {{0.9f, row_y(85), 0.5f}, z, {1, 1, 0, 1}}};
  s->generation = 2;
  return s;
}

int check(const ui::ScreenshotEvent& shot) {
  if (shot.width != WIN_W || shot.height != WIN_H) {
    std::fprintf(stderr, "screenshot %u x %u, expected %d x %d\n", shot.width, shot.height, WIN_W, WIN_H);
    return 1;
  }
  const Rgb bg{BG[0], BG[1], BG[2]};
  const Rgb clear{8, 8, 8};
  const struct {
    const char* what;
    int x, y;  // view pixels (negative: window pixels outside the view)
    Rgb rgb;
  } probes[] = {
      {"red, upper left half", 50, 20, {255, 0, 0}},
      {"nearer blue kept under the red drawn later", 50, 90, {0, 0, 255}},
      {"green shaded 0.45, upper right quadrant (y up)", 150, 20, {0, 115, 0}},
      {"nothing, lower right quadrant", 150, 60, bg},
      {"line row 75", 150, 75, {255, 255, 255}},
      {"above the line", 150, 74, bg},
      {"below the line", 150, 76, bg},
      {"wire row 85", 150, 85, {255, 255, 0}},
      {"wire moved one pixel up, row 84", 150, 84, {255, 255, 0}},
      {"above the wire", 150, 83, bg},
      {"below the wire", 150, 86, bg},
      {"window outside the view", -20, -20, clear},
  };
  int failures = 0;
  for (const auto& p : probes) {
    const int wx = p.x < 0 ? -p.x : VIEW_X + p.x, wy = p.y < 0 ? -p.y : VIEW_Y + p.y;
    const std::uint8_t* px = &shot.rgba[(static_cast<std::size_t>(wy) * WIN_W + static_cast<std::size_t>(wx)) * 4];
    const Rgb got{px[0], px[1], px[2]};
    if (std::abs(got.r - p.rgb.r) > 1 || std::abs(got.g - p.rgb.g) > 1 || std::abs(got.b - p.rgb.b) > 1) {
      std::fprintf(stderr, "FAIL %s at (%d, %d): %d %d %d, expected %d %d %d\n", p.what, wx, wy, got.r, got.g, got.b,
                   p.rgb.r, p.rgb.g, p.rgb.b);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

// The view's rectangle (points), its background painted.
ui::Rect view_with_background(ImDrawList* dl, float p) {
  dl->AddRectFilled({VIEW_X, VIEW_Y}, {VIEW_X + VIEW_W, VIEW_Y + VIEW_H}, IM_COL32(BG[0], BG[1], BG[2], 255));
  return {{VIEW_X / p, VIEW_Y / p}, {(VIEW_X + VIEW_W) / p, (VIEW_Y + VIEW_H) / p}};
}

std::array<double, 16> identity_matrix() {
  std::array<double, 16> identity{};
  for (int i = 0; i < 4; ++i) identity[static_cast<std::size_t>(5 * i)] = 1.0;
  return identity;
}

// The device's allocations, refused from 80,000 bytes while asked.
PFN_vkAllocateMemory g_real_allocate = nullptr;
bool g_refuse = false;
int g_refused = 0;

VkResult VKAPI_CALL refusing_allocate(VkDevice device, const VkMemoryAllocateInfo* info,
                                      const VkAllocationCallbacks* callbacks, VkDeviceMemory* memory) {
  if (g_refuse && info->allocationSize >= 80000) {
    ++g_refused;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  return g_real_allocate(device, info, callbacks, memory);
}

Rgb pixel_at(const ui::ScreenshotEvent& shot, int view_x, int view_y) {
  const int wx = VIEW_X + view_x, wy = VIEW_Y + view_y;
  const std::uint8_t* px = &shot.rgba[(static_cast<std::size_t>(wy) * WIN_W + static_cast<std::size_t>(wx)) * 4];
  return {px[0], px[1], px[2]};
}

// The frames of --memory-refused: the first scene drawn, then the checked
// one refused (the view empty, said to be short of memory), then drawn.
class RefusedSceneApp final : public platform::ShellApp {
 public:
  void update(ui::Context& ctx) override {
    for (const ui::InputEvent& e : ctx.events()) {
      const auto* shot = std::get_if<ui::ScreenshotEvent>(&e);
      if (!shot) continue;
      waiting_ = false;
      if (shot->width != WIN_W || shot->height != WIN_H) fail("screenshot of another size");
      const Rgb centre = pixel_at(*shot, 100, 50);
      if (stage_ == 0) {
        // The first scene, in its buffers of 1024 vertices.
        if (centre.r != 255 || centre.g != 0 || centre.b != 255) fail("the first scene is not drawn");
        g_refuse = true;
        stage_ = 1;
      } else if (stage_ == 1) {
        // Refused: nothing drawn from the buffer that was not made.
        if (g_refused == 0) fail("no allocation was refused");
        if (!report_->memory_short.load()) fail("the view's report does not say memory ran short");
        for (const auto [x, y] : {std::pair{50, 20}, std::pair{50, 90}, std::pair{150, 75}, std::pair{150, 85}}) {
          const Rgb got = pixel_at(*shot, x, y);
          if (got.r != BG[0] || got.g != BG[1] || got.b != BG[2]) {
            std::fprintf(stderr, "FAIL the view draws while refused, at (%d, %d): %d %d %d\n", x, y, got.r, got.g,
                         got.b);
            failures_ = 1;
          }
        }
        g_refuse = false;
        stage_ = 2;
      } else {
        if (report_->memory_short.load()) fail("the view's report still says memory ran short");
        platform::quit_process(failures_ + check(*shot));
      }
      frames_in_stage_ = 0;
    }
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const float p = ctx.pixels_per_point();
    const ui::Rect rect = view_with_background(dl, p);
    const std::array<double, 16> identity = identity_matrix();
    ViewportCallback data =
        viewport_callback_data(stage_ == 0 ? first_ : scene_, identity, rect.width(), rect.height(), p);
    data.report = report_;
    platform::add_gpu_paint_callback(ctx, dl, new_viewport_callback(rect, std::move(data)));
    // Two frames of each stage (a refusal tried again), then its screenshot.
    if (!waiting_ && ++frames_in_stage_ == 3) {
      ctx.request_screenshot();
      waiting_ = true;
    }
    ctx.request_repaint();
  }

 private:
  static void fail(const char* what) {
    std::fprintf(stderr, "FAIL %s\n", what);
    platform::quit_process(1);
  }
  std::shared_ptr<const SceneMesh> first_ = first_scene();
  std::shared_ptr<const SceneMesh> scene_ = test_scene();
  std::shared_ptr<ViewRenderReport> report_ = std::make_shared<ViewRenderReport>();
  int stage_ = 0, frames_in_stage_ = 0, failures_ = 0;
  bool waiting_ = false;
};

class SceneApp final : public platform::ShellApp {
 public:
  void update(ui::Context& ctx) override {
    for (const ui::InputEvent& e : ctx.events()) {
      if (const auto* shot = std::get_if<ui::ScreenshotEvent>(&e)) platform::quit_process(check(*shot));
    }
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const float p = ctx.pixels_per_point();
    const ui::Rect rect = view_with_background(dl, p);
    const std::array<double, 16> identity = identity_matrix();
    platform::add_gpu_paint_callback(
        ctx, dl,
        new_viewport_callback(rect, viewport_callback_data(frames_ < 3 ? first_ : scene_, identity, rect.width(),
                                                           rect.height(), p)));
    // Frames of the first scene, then frames of the checked one (its upload,
    // then the uniform block only), then the shot.
    if (++frames_ == 6) ctx.request_screenshot();
    ctx.request_repaint();
  }

 private:
  std::shared_ptr<const SceneMesh> first_ = first_scene();
  std::shared_ptr<const SceneMesh> scene_ = test_scene();
  int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const bool refused = argc > 1 && std::strcmp(argv[1], "--memory-refused") == 0;
  platform::ShellOptions options;
  options.app_name = "corvane-gpu-scene";
  options.title = "GPU scene";
  options.width = WIN_W;
  options.height = WIN_H;
  options.renderer = platform::RendererKind::GpuAbstraction;
  for (int i = 0; i < 3; ++i) options.clear_color[i] = CLEAR;
  options.clear_color[3] = 1.0f;
  const Status run = platform::run_shell(options, {}, [refused](platform::CreationContext& cc) -> std::unique_ptr<platform::ShellApp> {
    if (!cc.gpu_render_state) {
      std::fprintf(stderr, "no GPU render state on the Vulkan shell\n");
      std::exit(1);
    }
    gpu::RenderState& gpu = *cc.gpu_render_state;
    ViewportGpuResources resources =
        create_viewport_pipelines(*gpu.device, gpu.target_format, gpu::TextureFormat::Depth32Float, 1);
    std::unique_lock lock(gpu.lock);
    gpu.resources.insert(std::move(resources));
    if (refused) {
      g_real_allocate = std::exchange(vkAllocateMemory, &refusing_allocate);
      return std::make_unique<RefusedSceneApp>();
    }
    return std::make_unique<SceneApp>();
  });
  std::fprintf(stderr, "the window closed before the screenshot: %s\n", run ? "" : run.error().c_str());
  return 1;
}
