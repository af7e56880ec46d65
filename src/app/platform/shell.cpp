#include "app/platform/shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include "app/platform/gl_paint.h"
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
  bool glfw = false, imgui = false, imgui_glfw = false, imgui_gl = false;
  GLFWwindow* window = nullptr;
  std::shared_ptr<ui::Context> ctx;
  std::unique_ptr<ShellApp> app;

  ~Session() { close(); }
  void close() {
    // Repaint requests from other threads no longer wake anything.
    if (ctx) ctx->set_waker(nullptr);
    app.reset();  // may own GL objects: before the context goes
    if (imgui_gl) ImGui_ImplOpenGL3_Shutdown();
    if (imgui_glfw) ImGui_ImplGlfw_Shutdown();
    if (imgui) ImGui::DestroyContext();
    if (window) glfwDestroyWindow(window);
    if (glfw) glfwTerminate();
    imgui_gl = imgui_glfw = imgui = glfw = false;
    window = nullptr;
    g_window = nullptr;
    g_pending = nullptr;
  }
};

Session* g_session = nullptr;

std::optional<ui::SystemTheme> system_theme_from_environment() {
  const char* gtk = std::getenv("GTK_THEME");
  if (!gtk) return std::nullopt;
  const std::string v(gtk);
  return v.size() >= 5 && v.compare(v.size() - 5, 5, ":dark") == 0 ? ui::SystemTheme::Dark : ui::SystemTheme::Light;
}

ui::ScreenshotEvent read_back(int width, int height, float ppp) {
  ui::ScreenshotEvent shot;
  shot.width = static_cast<std::uint32_t>(width);
  shot.height = static_cast<std::uint32_t>(height);
  shot.pixels_per_point = ppp;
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

}  // namespace

Status run_shell(const ShellOptions& options, std::vector<std::string> args, const AppCreator& create) {
  Session session;
  g_session = &session;
  Pending pending;

  glfwSetErrorCallback(on_glfw_error);
  g_glfw_error.clear();
  if (!glfwInit()) {
    g_session = nullptr;
    return fail("GLFW : " + (g_glfw_error.empty() ? std::string("initialisation impossible") : g_glfw_error));
  }
  session.glfw = true;

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_DEPTH_BITS, options.depth_bits);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  glfwWindowHint(GLFW_SAMPLES, 0);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
  session.window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!session.window) {
    g_session = nullptr;
    return fail("GLFW : " + (g_glfw_error.empty() ? std::string("fenêtre OpenGL 3.3 impossible") : g_glfw_error));
  }
  g_window = session.window;
  if (options.icon && !options.icon->rgba.empty()) {
    GLFWimage image{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                    const_cast<unsigned char*>(options.icon->rgba.data())};
    glfwSetWindowIcon(session.window, 1, &image);
  }
  glfwMakeContextCurrent(session.window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  session.imgui = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  if (!ImGui_ImplGlfw_InitForOpenGL(session.window, false)) {
    g_session = nullptr;
    return fail("ImGui : initialisation GLFW impossible");
  }
  session.imgui_glfw = true;
  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    g_session = nullptr;
    return fail("ImGui : initialisation OpenGL 3.3 impossible");
  }
  session.imgui_gl = true;
  ImGui_ImplOpenGL3_CreateDeviceObjects();  // so that font atlas rebuilds replace the texture cleanly

  g_pending = &pending;
  glfwSetKeyCallback(session.window, key_callback);
  glfwSetCharCallback(session.window, char_callback);
  glfwSetMouseButtonCallback(session.window, mouse_button_callback);
  glfwSetScrollCallback(session.window, scroll_callback);
  glfwSetWindowFocusCallback(session.window, focus_callback);
  glfwSetCursorEnterCallback(session.window, enter_callback);
  glfwSetCursorPosCallback(session.window, cursor_callback);
  glfwSetWindowSizeCallback(session.window, size_callback);
  glfwSetWindowRefreshCallback(session.window, refresh_callback);

  auto ctx = std::make_shared<ui::Context>();
  session.ctx = ctx;
  ctx->system_theme = system_theme_from_environment();
  ctx->set_waker([] { glfwPostEmptyEvent(); });
  ctx->set_texture_uploader(gl_texture_uploader());

  CreationContext cc{ctx, false, std::move(args)};
  session.app = create(cc);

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

    if (ui::rebuild_fonts_if_needed(*ctx)) {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui::GetStyle() = ui::imgui_style(*ctx);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();

    int win_w = 0, win_h = 0, fb_w = 0, fb_h = 0;
    glfwGetWindowSize(session.window, &win_w, &win_h);
    glfwGetFramebufferSize(session.window, &fb_w, &fb_h);
    float scale_x = 1, scale_y = 1;
    glfwGetWindowContentScale(session.window, &scale_x, &scale_y);
    const float native_ppp = scale_x > 0 ? scale_x : 1.0f;
    const float ppp = native_ppp * ctx->zoom_factor();
    ctx->begin_frame(glfwGetTime() - start, ui::Rect{{0, 0}, {win_w / ppp, win_h / ppp}}, native_ppp,
                     std::exchange(pending.events, {}));

    session.app->update(*ctx);
    const bool screenshot_asked = ctx->take_screenshot_request();

    ImGui::Render();
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(options.clear_color[0], options.clear_color[1], options.clear_color[2], options.clear_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    if (take_screenshot) {
      pending.events.emplace_back(read_back(fb_w, fb_h, ppp));
      take_screenshot = false;
      ctx->request_repaint("screenshot");
    }
    if (screenshot_asked) {
      // Taken from the next painted frame.
      take_screenshot = true;
      ctx->request_repaint("screenshot");
    }
    glfwSwapBuffers(session.window);

    if (settle_frames > 0) --settle_frames;
    if (had_input) settle_frames = std::max(settle_frames, 1);
  }
  g_session = nullptr;
  return {};
}

void quit_process(int code) {
  if (g_session) {
    // Only the window and the display connection: the application and the
    // toolkit are left as they are, nothing of theirs is destroyed.
    g_session->app.release();
    if (g_session->window) glfwDestroyWindow(g_session->window);
    if (g_session->glfw) glfwTerminate();
  }
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace corvane::platform
