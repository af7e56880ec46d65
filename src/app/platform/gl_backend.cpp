// The OpenGL 3.3 core renderer of the shell: ImGui's OpenGL 3 backend draws,
// screenshots are read back from the back buffer.

#include <algorithm>

#include "app/platform/gl_api.h"
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "app/platform/gl_paint.h"
#include "app/platform/gl_side.h"
#include "app/platform/shell_backend.h"

namespace corvane::platform {

namespace {

ui::ScreenshotEvent read_back(int width, int height) {
  ui::ScreenshotEvent shot;
  shot.width = static_cast<std::uint32_t>(width);
  shot.height = static_cast<std::uint32_t>(height);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  shot.rgba.resize(bottom_up.size());
  for (int y = 0; y < height; ++y) {
    std::copy_n(bottom_up.data() + row * static_cast<std::size_t>(height - 1 - y), row,
                shot.rgba.data() + row * static_cast<std::size_t>(y));
  }
  return shot;
}

class GlBackend final : public ShellBackend {
 public:
  ~GlBackend() override { shutdown(); }

  void window_hints(const ShellOptions& options) override {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, options.depth_bits);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_SAMPLES, 0);
  }
  std::string window_failure() const override { return "fenêtre OpenGL 3.3 impossible"; }
  bool init_imgui_platform(GLFWwindow* window) override { return ImGui_ImplGlfw_InitForOpenGL(window, false); }

  Status init(GLFWwindow* window) override {
    window_ = window;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    if (Status loaded = load_gl_functions(); !loaded) return loaded;
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return fail(std::string("ImGui : initialisation OpenGL 3.3 impossible"));
    imgui_gl_ = true;
    ImGui_ImplOpenGL3_CreateDeviceObjects();  // so that font atlas rebuilds replace the texture cleanly
    // Large buffers are made beside the window's context (none: made here).
    side_ = GlSideContext::make(window);
    set_gl_side_context(side_.get());
    return {};
  }

  ui::Context::TextureUploader texture_uploader() override { return gl_texture_uploader(); }

  Status fonts_rebuilt() override {
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
    return {};
  }

  void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

  Result<bool> render(const ImDrawData& data, const float clear_color[4], bool capture,
                      std::optional<ui::ScreenshotEvent>& shot) override {
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window_, &fb_w, &fb_h);
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(clear_color[0], clear_color[1], clear_color[2], clear_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(const_cast<ImDrawData*>(&data));
    if (capture && fb_w > 0 && fb_h > 0) shot = read_back(fb_w, fb_h);
    glfwSwapBuffers(window_);
    return fb_w > 0 && fb_h > 0;
  }

  void release_for_exit() override {
    // The side thread lets go of its context before the windows go.
    set_gl_side_context(nullptr);
    side_.reset();
  }

  void shutdown() override {
    set_gl_side_context(nullptr);
    side_.reset();
    if (imgui_gl_) ImGui_ImplOpenGL3_Shutdown();
    imgui_gl_ = false;
  }

 private:
  GLFWwindow* window_ = nullptr;
  bool imgui_gl_ = false;
  std::unique_ptr<GlSideContext> side_;
};

}  // namespace

std::unique_ptr<ShellBackend> make_gl_backend() { return std::make_unique<GlBackend>(); }

}  // namespace corvane::platform
