// The OpenGL 3.3 core renderer of the shell: ImGui's OpenGL 3 backend draws,
// screenshots are read back from the back buffer. What the driver may refuse
// for lack of memory is checked: the font atlas (without it nothing is
// drawn, and it is made again later), the interface's buffers (ImGui's
// backend makes them as it draws without asking the driver, so buffers of
// their size are asked for first) and the read-back of a screenshot.

#include <algorithm>
#include <new>

#include "app/platform/gl_api.h"
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <spdlog/spdlog.h>

#include "app/platform/gl_paint.h"
#include "app/platform/gl_side.h"
#include "app/platform/memory_retry.h"
#include "app/platform/shell_backend.h"

namespace corvane::platform {

namespace {

// The back buffer as a screenshot; none when the driver could not read it or
// memory was too short for its pixels.
std::optional<ui::ScreenshotEvent> read_back(int width, int height) try {
  ui::ScreenshotEvent shot;
  shot.width = static_cast<std::uint32_t>(width);
  shot.height = static_cast<std::uint32_t>(height);
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  gl_clear_errors();
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  if (gl_take_error() != GL_NO_ERROR) return std::nullopt;
  shot.rgba.resize(bottom_up.size());
  for (int y = 0; y < height; ++y) {
    std::copy_n(bottom_up.data() + row * static_cast<std::size_t>(height - 1 - y), row,
                shot.rgba.data() + row * static_cast<std::size_t>(y));
  }
  return shot;
} catch (const std::bad_alloc&) {
  return std::nullopt;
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
    gl_clear_errors();
    ImGui_ImplOpenGL3_CreateDeviceObjects();  // so that font atlas rebuilds replace the texture cleanly
    if (gl_take_error() != GL_NO_ERROR) upload_fonts();  // the atlas, which memory may have been short for
    // Large buffers are made beside the window's context (none: made here).
    side_ = GlSideContext::make(window);
    set_gl_side_context(side_.get());
    return {};
  }

  ui::Context::TextureUploader texture_uploader() override { return gl_texture_uploader(); }

  Status fonts_rebuilt() override {
    upload_fonts();
    return {};
  }

  // An atlas memory was too short for: tried again.
  Status begin_frame() override {
    if (fonts_missing_) upload_fonts();
    return {};
  }

  void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

  Result<bool> render(const ImDrawData& data, const float clear_color[4], bool capture,
                      std::optional<ui::ScreenshotEvent>& shot) override {
    bool refused = false;
    const Result<bool> painted = render_frame(data, clear_color, capture, shot, refused);
    refusals_in_a_row_ = refused ? refusals_in_a_row_ + 1 : 0;
    if (refused && refusals_in_a_row_ == 1) {
      if (auto log = spdlog::get("corvane")) {
        // The shell tells the shortage, once for all its refused frames.
      log->debug("OpenGL : mémoire insuffisante pour dessiner la fenêtre ; nouvel essai dans un instant");
      }
    }
    return painted;
  }

  std::optional<std::chrono::milliseconds> retry_after() const override {
    if (refusals_in_a_row_ == 0) return std::nullopt;
    return memory_retry_delay(refusals_in_a_row_);
  }

  void release_for_exit() override {
    // The side thread lets go of its context before the windows go.
    set_gl_side_context(nullptr);
    side_.reset();
  }

  void shutdown() override {
    set_gl_side_context(nullptr);
    side_.reset();
    if (imgui_gl_) {
      if (probe_buffer_) glDeleteBuffers(1, &probe_buffer_);
      probe_buffer_ = 0;
      ImGui_ImplOpenGL3_Shutdown();
    }
    imgui_gl_ = false;
  }

 private:
  // Makes ImGui's font atlas texture again. The old one goes first (it no
  // longer matches a rebuilt atlas); until the new one is made, the atlas is
  // missing and nothing is painted. Memory too short for it, the driver's
  // (its storage refused) or the program's (the atlas' pixels in RGBA), leaves
  // it missing, and a later frame tries again.
  void upload_fonts() {
    fonts_missing_ = true;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    try {
      gl_clear_errors();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    } catch (const std::bad_alloc&) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      return;
    }
    fonts_missing_ = gl_take_error() != GL_NO_ERROR;
    if (fonts_missing_) ImGui_ImplOpenGL3_DestroyFontsTexture();
  }

  // Whether buffers as large as the ones ImGui's backend makes for the
  // frame's draw lists can be made now: the backend makes them as it draws
  // and would draw from one the driver refused.
  bool draw_buffers_fit(const ImDrawData& data) {
    GLsizeiptr vertices = 0, indices = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
      const ImDrawList* list = data.CmdLists[n];
      vertices = std::max<GLsizeiptr>(vertices, GLsizeiptr{list->VtxBuffer.Size} * GLsizeiptr{sizeof(ImDrawVert)});
      indices = std::max<GLsizeiptr>(indices, GLsizeiptr{list->IdxBuffer.Size} * GLsizeiptr{sizeof(ImDrawIdx)});
    }
    if (vertices + indices == 0) return true;
    if (!probe_buffer_) glGenBuffers(1, &probe_buffer_);
    if (!probe_buffer_) return false;
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    glBindBuffer(GL_ARRAY_BUFFER, probe_buffer_);
    gl_clear_errors();
    glBufferData(GL_ARRAY_BUFFER, vertices + indices, nullptr, GL_STREAM_DRAW);
    const bool made = gl_take_error() == GL_NO_ERROR;
    glBufferData(GL_ARRAY_BUFFER, 0, nullptr, GL_STREAM_DRAW);  // given back at once
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(bound));
    return made;
  }

  // One frame; `refused` when memory was too short for part of it: the font
  // atlas or the interface's buffers (nothing is painted, the window keeps
  // its last picture) or the screenshot (the frame is painted without it).
  Result<bool> render_frame(const ImDrawData& data, const float clear_color[4], bool capture,
                            std::optional<ui::ScreenshotEvent>& shot, bool& refused) {
    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window_, &fb_w, &fb_h);
    if (fonts_missing_ || !draw_buffers_fit(data)) {
      refused = true;
      return false;
    }
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(clear_color[0], clear_color[1], clear_color[2], clear_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(const_cast<ImDrawData*>(&data));
    if (capture && fb_w > 0 && fb_h > 0) {
      shot = read_back(fb_w, fb_h);
      refused = !shot;
    }
    glfwSwapBuffers(window_);
    return fb_w > 0 && fb_h > 0;
  }

  GLFWwindow* window_ = nullptr;
  bool imgui_gl_ = false;
  bool fonts_missing_ = false;
  GLuint probe_buffer_ = 0;
  std::uint32_t refusals_in_a_row_ = 0;
  std::unique_ptr<GlSideContext> side_;
};

}  // namespace

std::unique_ptr<ShellBackend> make_gl_backend() { return std::make_unique<GlBackend>(); }

}  // namespace corvane::platform
