#include "app/platform/shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include "app/platform/shell_backend.h"
#include "framework/imgui_bridge.h"

namespace corvane::platform {

namespace {

std::string g_glfw_error;

void on_glfw_error(int, const char* description) { g_glfw_error = description ? description : ""; }

// What the GLFW callbacks write into.
struct Pending {
  std::vector<ui::InputEvent> events;
  bool input = false;
};
Pending* g_pending = nullptr;
GLFWwindow* g_window = nullptr;

ui::Key map_key(int key) {
  switch (key) {
    case GLFW_KEY_A: return ui::Key::A;
    case GLFW_KEY_C: return ui::Key::C;
    case GLFW_KEY_O: return ui::Key::O;
    case GLFW_KEY_S: return ui::Key::S;
    case GLFW_KEY_V: return ui::Key::V;
    case GLFW_KEY_X: return ui::Key::X;
    case GLFW_KEY_Y: return ui::Key::Y;
    case GLFW_KEY_Z: return ui::Key::Z;
    case GLFW_KEY_ESCAPE: return ui::Key::Escape;
    case GLFW_KEY_ENTER: return ui::Key::Enter;
    case GLFW_KEY_DELETE: return ui::Key::Delete;
    case GLFW_KEY_H: return ui::Key::H;
    default: return ui::Key::Unknown;
  }
}

void mark_input() {
  if (g_pending) g_pending->input = true;
}

void key_callback(GLFWwindow* w, int key, int scancode, int action, int mods) {
  ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
  mark_input();
  if (!g_pending || action == GLFW_RELEASE) return;
  ui::KeyEvent e;
  e.key = map_key(key);
  e.modifiers = {(mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0, (mods & GLFW_MOD_ALT) != 0};
  e.pressed = true;
  e.native = key;
  g_pending->events.emplace_back(e);
}
void char_callback(GLFWwindow* w, unsigned c) {
  ImGui_ImplGlfw_CharCallback(w, c);
  mark_input();
}
void mouse_button_callback(GLFWwindow* w, int button, int action, int mods) {
  ImGui_ImplGlfw_MouseButtonCallback(w, button, action, mods);
  mark_input();
}
void scroll_callback(GLFWwindow* w, double x, double y) {
  ImGui_ImplGlfw_ScrollCallback(w, x, y);
  mark_input();
}
void focus_callback(GLFWwindow* w, int focused) {
  ImGui_ImplGlfw_WindowFocusCallback(w, focused);
  mark_input();
}
void enter_callback(GLFWwindow* w, int entered) {
  ImGui_ImplGlfw_CursorEnterCallback(w, entered);
  mark_input();
}
void cursor_callback(GLFWwindow*, double, double) { mark_input(); }
void size_callback(GLFWwindow*, int, int) { mark_input(); }
void refresh_callback(GLFWwindow*) { mark_input(); }

// Everything the shell opened, closed in reverse order on every way out.
struct Session {
  bool glfw = false, imgui = false, imgui_glfw = false;
  GLFWwindow* window = nullptr;
  std::unique_ptr<ShellBackend> backend;
  std::shared_ptr<ui::Context> ctx;
  std::unique_ptr<ShellApp> app;

  ~Session() { close(); }
  void close() {
    // Repaint requests from other threads no longer wake anything, and no
    // texture reaches a renderer that is gone.
    if (ctx) {
      ctx->set_waker(nullptr);
      ctx->set_texture_uploader(nullptr);
    }
    app.reset();  // may own renderer objects: before the renderer goes
    if (backend) backend->shutdown();
    if (imgui_glfw) ImGui_ImplGlfw_Shutdown();
    if (imgui) ImGui::DestroyContext();
    backend.reset();
    if (window) glfwDestroyWindow(window);
    if (glfw) glfwTerminate();
    imgui_glfw = imgui = glfw = false;
    window = nullptr;
    g_window = nullptr;
    g_pending = nullptr;
  }
};

Session* g_session = nullptr;

}  // namespace

std::string last_glfw_error() { return g_glfw_error; }

Status run_shell(const ShellOptions& options, std::vector<std::string> args, const AppCreator& create) {
  Session session;
  g_session = &session;
  Pending pending;
  // Every way out forgets the session before it is closed.
  struct Forget {
    ~Forget() { g_session = nullptr; }
  } forget;

  glfwSetErrorCallback(on_glfw_error);
  g_glfw_error.clear();
  if (!glfwInit()) {
    return fail("GLFW : " + (g_glfw_error.empty() ? std::string("initialisation impossible") : g_glfw_error));
  }
  session.glfw = true;

  session.backend = options.renderer == RendererKind::GpuAbstraction ? make_vulkan_backend() : make_gl_backend();
  ShellBackend& backend = *session.backend;
  glfwDefaultWindowHints();
  backend.window_hints(options);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
  session.window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!session.window) {
    return fail("GLFW : " + (g_glfw_error.empty() ? backend.window_failure() : g_glfw_error));
  }
  g_window = session.window;
  set_window_icons(session.window, options);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  session.imgui = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  if (!backend.init_imgui_platform(session.window)) return fail(std::string("ImGui : initialisation GLFW impossible"));
  session.imgui_glfw = true;
  if (Status ready = backend.init(session.window); !ready) return ready;

  g_pending = &pending;
  glfwSetKeyCallback(session.window, key_callback);
  glfwSetCharCallback(session.window, char_callback);
  glfwSetMouseButtonCallback(session.window, mouse_button_callback);
  glfwSetScrollCallback(session.window, scroll_callback);
  glfwSetWindowFocusCallback(session.window, focus_callback);
  glfwSetCursorEnterCallback(session.window, enter_callback);
  glfwSetCursorPosCallback(session.window, cursor_callback);
  glfwSetWindowSizeCallback(session.window, size_callback);
  glfwSetFramebufferSizeCallback(session.window, size_callback);
  glfwSetWindowRefreshCallback(session.window, refresh_callback);

  auto ctx = std::make_shared<ui::Context>();
  session.ctx = ctx;
  ctx->system_theme = system_theme();
  ctx->set_waker([] { glfwPostEmptyEvent(); });
  ctx->set_texture_uploader(backend.texture_uploader());

  {
    CreationContext cc{ctx, backend.gpu_render_state(), std::move(args)};
    session.app = create(cc);
  }

  const double start = glfwGetTime();
  int settle_frames = 3;  // ImGui lays new windows out over the first frames
  bool take_screenshot = false;
  using Clock = ui::Context::Clock;

  while (!glfwWindowShouldClose(session.window)) {
    // Sleep until input arrives or a repaint is due.
    for (;;) {
      glfwPollEvents();
      if (glfwWindowShouldClose(session.window)) break;
      if (settle_frames > 0 || pending.input) break;
      const auto deadline = ctx->repaint_deadline();
      const auto now = Clock::now();
      if (deadline && *deadline <= now) break;
      if (deadline) {
        glfwWaitEventsTimeout(std::chrono::duration<double>(*deadline - now).count());
      } else {
        glfwWaitEvents();
      }
      if (pending.input) break;
    }
    if (glfwWindowShouldClose(session.window)) break;
    const bool had_input = pending.input;
    pending.input = false;

    // The previous frame is done on the GPU before anything it uses changes.
    if (Status ready = backend.begin_frame(); !ready) return ready;
    if (ui::rebuild_fonts_if_needed(*ctx)) {
      if (Status uploaded = backend.fonts_rebuilt(); !uploaded) return uploaded;
    }
    ImGui::GetStyle() = ui::imgui_style(*ctx);

    backend.new_frame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();

    int win_w = 0, win_h = 0;
    glfwGetWindowSize(session.window, &win_w, &win_h);
    float scale_x = 1, scale_y = 1;
    glfwGetWindowContentScale(session.window, &scale_x, &scale_y);
    const float native_ppp = scale_x > 0 ? scale_x : 1.0f;
    const float ppp = native_ppp * ctx->zoom_factor();
    ctx->begin_frame(glfwGetTime() - start, ui::Rect{{0, 0}, {win_w / ppp, win_h / ppp}}, native_ppp,
                     std::exchange(pending.events, {}));

    session.app->update(*ctx);
    const bool screenshot_asked = ctx->take_screenshot_request();

    ImGui::Render();
    std::optional<ui::ScreenshotEvent> shot;
    auto painted = backend.render(*ImGui::GetDrawData(), options.clear_color, take_screenshot, shot);
    if (!painted) return fail(painted.error());

    if (take_screenshot && shot) {
      shot->pixels_per_point = ppp;
      pending.events.emplace_back(std::move(*shot));
      take_screenshot = false;
      ctx->request_repaint("screenshot");
    }
    if (screenshot_asked) {
      // Taken from the next painted frame.
      take_screenshot = true;
      ctx->request_repaint("screenshot");
    }

    if (settle_frames > 0) --settle_frames;
    if (had_input) settle_frames = std::max(settle_frames, 1);
  }
  return {};
}

void request_window_close() {
  if (!g_window) return;
  glfwSetWindowShouldClose(g_window, GLFW_TRUE);
  glfwPostEmptyEvent();  // the loop may be waiting for events
}

void quit_process(int code) {
  if (g_session) {
    // Only the window and the display connection: the application and the
    // toolkit are left as they are, nothing of theirs is destroyed.
    g_session->app.release();
    if (g_session->backend) g_session->backend->release_for_exit();
    if (g_session->window) glfwDestroyWindow(g_session->window);
    if (g_session->glfw) glfwTerminate();
  }
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace corvane::platform
