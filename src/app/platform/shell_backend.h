#pragma once
// The part of the application shell that depends on how the window is
// drawn: OpenGL 3.3 or Vulkan. The shell itself (shell.cpp) owns the window,
// the input, ImGui's context and the frame loop.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/platform/gpu.h"
#include "app/platform/shell.h"
#include "core/result.h"
#include "framework/context.h"

struct GLFWwindow;
struct ImDrawData;

namespace corvane::platform {

class ShellBackend {
 public:
  virtual ~ShellBackend() = default;
  // Window hints of the client API, before the window is created.
  virtual void window_hints(const ShellOptions& options) = 0;
  // The error text when the window cannot be created and GLFW said nothing.
  virtual std::string window_failure() const = 0;
  // ImGui's GLFW binding for this client API (the shell shuts it down).
  virtual bool init_imgui_platform(GLFWwindow* window) = 0;
  // The renderer, once the window and ImGui's context exist.
  virtual Status init(GLFWwindow* window) = 0;
  virtual ui::Context::TextureUploader texture_uploader() = 0;
  // The GPU layer's render state; none on OpenGL.
  virtual std::shared_ptr<gpu::RenderState> gpu_render_state() { return nullptr; }
  // Start of a frame, before fonts are rebuilt or textures uploaded.
  virtual Status begin_frame() { return {}; }
  // The font atlas was rebuilt: upload it again.
  virtual Status fonts_rebuilt() = 0;
  // Before ImGui::NewFrame.
  virtual void new_frame() {}
  // Draws the rendered ImGui frame and presents it. With `capture`, the
  // painted window is read back into `shot` (rows from the top, RGBA).
  // Returns whether a frame was painted (a minimised window paints none).
  // When memory is too short for what the frame needs (the font atlas, the
  // interface's buffers), nothing is painted and the window keeps its last
  // picture; for a screenshot only, the frame is painted without it (the
  // shell tells its asker). What could not be made is made by a later frame.
  virtual Result<bool> render(const ImDrawData& data, const float clear_color[4], bool capture,
                              std::optional<ui::ScreenshotEvent>& shot) = 0;
  // After render: memory was too short for part of the last frame (the wait
  // before the renderer would try again by itself); none otherwise. The
  // shell then holds the next frame back (FrameMemoryShortage).
  virtual std::optional<std::chrono::milliseconds> retry_after() const { return std::nullopt; }
  // Releases the renderer; the application is gone already. Idempotent.
  virtual void shutdown() = 0;
  // Before the window is destroyed for a quick exit of the process.
  virtual void release_for_exit() {}
};

std::unique_ptr<ShellBackend> make_gl_backend();
std::unique_ptr<ShellBackend> make_vulkan_backend();

// The last error GLFW reported (empty: none).
std::string last_glfw_error();

// Whether the desktop asks applications for a light or a dark look; none
// when it says nothing (shell_linux.cpp, shell_win32.cpp).
std::optional<ui::SystemTheme> system_theme();

// The window's icons from the options.
void set_window_icons(GLFWwindow* window, const ShellOptions& options);

// Right after GLFW's initialisation: a lost connection to the display ends
// the session through end_session (session_end.h), which saves its work,
// instead of ending the process alone (Linux: Xlib's fatal IO error).
void watch_display_connection();

// Once the window exists: the system ending the user's session ends the
// session through end_session (Windows: WM_ENDSESSION).
void watch_session_end(GLFWwindow* window);

}  // namespace corvane::platform
