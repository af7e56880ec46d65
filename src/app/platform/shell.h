#pragma once
// The application shell: opens the window through GLFW, drawn either with an
// OpenGL 3.3 core context or with Vulkan (the renderer of the GPU layer),
// runs Dear ImGui on it and calls the application once per frame. Between frames it sleeps until input arrives or a repaint is due (no
// continuous repaint while idle). Screenshots are read back from the painted
// frame and delivered as input events.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/gpu.h"
#include "core/result.h"
#include "framework/context.h"

namespace corvane::platform {

enum class RendererKind : std::uint8_t { OpenGl = 0, GpuAbstraction = 1 };

struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

struct ShellOptions {
  std::string app_name;
  std::string title;
  int width = 800, height = 600;  // inner size, points
  std::optional<RgbaImage> icon;
  // The same icon drawn for 32 pixels, for the title bar and the task
  // switcher where the system asks for that size (Windows).
  std::optional<RgbaImage> small_icon;
  RendererKind renderer = RendererKind::OpenGl;
  int depth_bits = 32;  // no stencil, no multisampling
  // Clear colour behind the panels, RGBA in 0..1.
  float clear_color[4] = {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f};
};

// The application object the shell drives.
class ShellApp {
 public:
  virtual ~ShellApp() = default;
  virtual void update(ui::Context& ctx) = 0;
  // True: a click on the window's close button (or the window manager's
  // close) does not close the window; it arrives as a CloseRequestEvent in
  // the frame's input, and the application closes the window itself with
  // request_window_close(). False: the window closes at once.
  virtual bool decides_close() const { return false; }
  // Called once when the run ends in failure after the application was made
  // (the window or the toolkit reports an error, or a fault escapes a
  // frame), before the application is destroyed. `frame_painted`: at least
  // one frame had been painted, so the window did start.
  virtual void on_run_failure(bool frame_painted) noexcept { (void)frame_painted; }
  // Called once, when the first frame has been painted: the window did start.
  virtual void on_first_frame_painted() noexcept {}
  // After update: memory ran out in the application's own steps of this
  // frame (contained there). Such frames are not painted (the window keeps
  // its last picture) and wait, as the shell's own, before the next one is
  // tried (see FrameMemoryShortage).
  virtual bool frame_short_of_memory() const noexcept { return false; }
  // After update: something the application draws waits for memory (it
  // tries again on input or after a wait of its own). Meanwhile the shell
  // looks whether memory is back and, when it is, runs a frame at once with
  // ui::Context::memory_found_again set.
  virtual bool waiting_for_memory() const noexcept { return false; }
};

struct CreationContext {
  std::shared_ptr<ui::Context> ctx;
  // Present when the window runs on the GPU layer (Vulkan): its device,
  // queue, target colour format and resource map.
  std::shared_ptr<gpu::RenderState> gpu_render_state;
  std::vector<std::string> args;  // command line, program path first
};

using AppCreator = std::function<std::unique_ptr<ShellApp>(CreationContext&)>;

// Runs until the window is closed. The error's text says why the window could
// not run. Exceptions thrown by the application pass through, after its
// on_run_failure.
Status run_shell(const ShellOptions& options, std::vector<std::string> args, const AppCreator& create);

// Closes the main window: the frame loop ends after the current frame and
// the program leaves the usual way.
// Nothing without a window. Interface thread only.
void request_window_close();

// Ends the process at once with `code` after closing the window and flushing
// the logs; destructors are not run.
[[noreturn]] void quit_process(int code);

}  // namespace corvane::platform
