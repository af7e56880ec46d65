#include "app/platform/shell.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include "app/platform/memory_retry.h"
#include "app/platform/process.h"
#include "app/platform/session_end.h"
#include "app/platform/shell_backend.h"
#include "framework/imgui_bridge.h"
#include "framework/input_queue.h"

namespace corvane::platform {

namespace {

std::string g_glfw_error;

constexpr int kSettleFramesAfterInput = 2;

// Frames whose layout is finished only by the next one left unshown in a
// row at most: a layout that does not settle is still shown.
constexpr int kUnshownFramesAtMost = 2;

// Called from inside GLFW: nothing may be thrown through it. Memory that
// GLFW (or Xlib below it) could not get is what the program set aside for
// such a moment: given back, so that what follows finds it.
void on_glfw_error(int code, const char* description) noexcept {
  if (code == GLFW_OUT_OF_MEMORY) release_spare_memory();
  try {
    g_glfw_error = description ? description : "";
  } catch (...) {
    g_glfw_error.clear();
  }
}

// What the GLFW callbacks write into: every input event goes to the
// context's input queue, which hands them to the toolkit frame by frame;
// a resize or an exposure only asks for a frame. Each is counted as it
// arrives (FrameInput).
struct Pending {
  std::vector<ui::InputEvent> events;  // screenshots, for the next frame
  bool input = false;
  FrameInput arrivals;
  ui::InputQueue* queue = nullptr;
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

ui::ModifierKey modifier_of(int key) {
  switch (key) {
    case GLFW_KEY_LEFT_CONTROL:
    case GLFW_KEY_RIGHT_CONTROL: return ui::ModifierKey::Ctrl;
    case GLFW_KEY_LEFT_SHIFT:
    case GLFW_KEY_RIGHT_SHIFT: return ui::ModifierKey::Shift;
    case GLFW_KEY_LEFT_ALT:
    case GLFW_KEY_RIGHT_ALT: return ui::ModifierKey::Alt;
    case GLFW_KEY_LEFT_SUPER:
    case GLFW_KEY_RIGHT_SUPER: return ui::ModifierKey::Super;
    default: return ui::ModifierKey::None;
  }
}

void mark_input() {
  if (!g_pending) return;
  g_pending->input = true;
  g_pending->arrivals.arrived();
}

// Called from inside GLFW's event processing, which nothing may unwind
// through: an event that finds no memory is dropped, and a frame is asked for.
void queue_input(ui::RawInput e) {
  if (!g_pending || !g_pending->queue) return;
  g_pending->arrivals.arrived();
  try {
    g_pending->queue->push(std::move(e));
  } catch (const std::bad_alloc&) {
    g_pending->input = true;
  }
}

void key_callback(GLFWwindow*, int key, int, int action, int) {
  queue_input(ui::input::KeyChanged{key, action != GLFW_RELEASE, map_key(key), modifier_of(key)});
}
void char_callback(GLFWwindow*, unsigned c) { queue_input(ui::input::CharTyped{static_cast<char32_t>(c)}); }
void mouse_button_callback(GLFWwindow*, int button, int action, int) {
  queue_input(ui::input::ButtonChanged{button, action == GLFW_PRESS});
}
void scroll_callback(GLFWwindow*, double x, double y) {
  queue_input(ui::input::WheelTurned{static_cast<float>(x), static_cast<float>(y)});
}
void focus_callback(GLFWwindow*, int focused) { queue_input(ui::input::FocusChanged{focused != 0}); }
void cursor_callback(GLFWwindow*, double x, double y) {
  queue_input(ui::input::PointerMoved{{static_cast<float>(x), static_cast<float>(y)}});
}
void enter_callback(GLFWwindow* w, int entered) {
  ImGui_ImplGlfw_CursorEnterCallback(w, entered);
  if (!entered) {
    queue_input(ui::input::PointerLeft{});
    return;
  }
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  cursor_callback(w, x, y);
}
// The title-bar close (or the window manager's close): the window stays
// open and the program is asked, in order with the other input.
void close_callback(GLFWwindow* w) {
  glfwSetWindowShouldClose(w, GLFW_FALSE);
  queue_input(ui::CloseRequestEvent{});
}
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

// A frame that ran out of memory in the shell's own steps (the input, the
// fonts, ImGui's NewFrame or Render, the painting) is dropped unpainted, as
// the application's own steps are contained in its update: ImGui's frame,
// when one was begun, is ended as after any fault. The next frame comes
// after the shortage's wait (FrameMemoryShortage), not at once. Rethrows
// when ImGui's frame cannot be ended (memory stays gone).
void end_broken_frame() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  constexpr int kAttempts = 16;
  for (int attempt = 1; g && g->WithinFrameScope && g->FrameCountEnded != g->FrameCount; ++attempt) {
    try {
      if (g->CurrentWindowStack.Size == 0) {
        // NewFrame failed before it began its implicit window: there is
        // nothing to end, and EndFrame would take that for a broken frame.
        g->WithinFrameScope = g->WithinFrameScopeWithImplicitWindow = false;
        g->FrameCountEnded = g->FrameCount;
        break;
      }
      (void)ui::recover_frame_after_fault();
      ImGui::EndFrame();
    } catch (const std::bad_alloc&) {
      if (attempt == kAttempts) throw;
    }
  }
}

// Whether blocks of `bytes` can be had again: what a frame asks for in one
// piece (the window's read-back, the font atlas' pixels) once more fits.
// Allocates nothing that stays.
bool memory_found_again(std::size_t bytes) noexcept {
  void* volatile block = std::malloc(bytes);  // volatile: the probe is not optimised away
  if (!block) return false;
  std::free(block);
  return true;
}

// The largest single blocks a frame of this window asks for: its read-back
// and the font atlas in RGBA.
std::size_t frame_block_bytes(GLFWwindow* window) {
  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(window, &fb_w, &fb_h);
  std::size_t bytes = std::size_t(std::max(fb_w, 1)) * std::size_t(std::max(fb_h, 1)) * 4;
  if (ImGui::GetCurrentContext()) {
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    bytes = std::max(bytes, std::size_t(std::max(atlas->TexWidth, 1)) * std::size_t(std::max(atlas->TexHeight, 1)) * 4);
  }
  return bytes;
}

// A frame memory was too short for: told once per shortage, and once more
// when the window is drawn whole again.
void tell_refused_frame(FrameMemoryShortage& shortage,
                        FrameMemoryShortage::Refused what = FrameMemoryShortage::Refused::Frame) {
  if (!shortage.refused(FrameMemoryShortage::Clock::now(), what)) return;
  if (auto log = spdlog::get("corvane::app")) {
    log->warn("memory ran short for a frame of the window: it is tried again after a wait, and at once when memory "
              "is back");
  }
}
void tell_painted_frame(FrameMemoryShortage& shortage, bool picture_owed) {
  const std::uint32_t refusals = shortage.refusals_in_a_row();
  if (!shortage.painted(picture_owed)) return;
  if (auto log = spdlog::get("corvane::app")) {
    log->warn("the window is drawn whole again after {} frame(s) short of memory", refusals);
  }
}

// Each frame that runs while memory is short (the window's frames are
// refused, or what the application draws waits for memory), and why, for
// the debug log.
void tell_frame_tried(const FrameMemoryShortage& shortage, bool app_waits, const char* why) {
  if (!shortage.short_of_memory() && !app_waits) return;
  if (auto log = spdlog::get("corvane::app"); log && log->should_log(spdlog::level::debug)) {
    log->debug("a frame is tried while memory is short ({} refused in a row{}): {}", shortage.refusals_in_a_row(),
               app_waits ? ", the view waiting" : "", why);
  }
}

}  // namespace

std::string last_glfw_error() { return g_glfw_error; }

Status run_shell(const ShellOptions& options, std::vector<std::string> args, const AppCreator& create) {
  Session session;
  g_session = &session;
  Pending pending;
  // Every way out forgets the session and the input target before they
  // are closed (closing the window may still call back).
  struct Forget {
    ~Forget() {
      g_session = nullptr;
      g_pending = nullptr;
    }
  } forget;

  glfwSetErrorCallback(on_glfw_error);
  g_glfw_error.clear();
  if (!glfwInit()) {
    return fail("GLFW : " + (g_glfw_error.empty() ? std::string("initialisation impossible") : g_glfw_error));
  }
  session.glfw = true;
  watch_display_connection();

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
  watch_session_end(session.window);

  IMGUI_CHECKVERSION();
  ui::create_imgui_context();
  session.imgui = true;
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  if (!backend.init_imgui_platform(session.window)) return fail(std::string("ImGui : initialisation GLFW impossible"));
  session.imgui_glfw = true;
  if (Status ready = backend.init(session.window); !ready) return ready;

  auto ctx = std::make_shared<ui::Context>();
  session.ctx = ctx;
  pending.queue = &ctx->input();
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
  if (glfwGetWindowAttrib(session.window, GLFW_HOVERED)) {
    double x = 0, y = 0;
    glfwGetCursorPos(session.window, &x, &y);
    cursor_callback(session.window, x, y);
  }

  ctx->system_theme = system_theme();
  ctx->set_waker([] { glfwPostEmptyEvent(); });
  ctx->set_texture_uploader(backend.texture_uploader());

  {
    CreationContext cc{ctx, backend.gpu_render_state(), std::move(args)};
    session.app = create(cc);
  }
  if (session.app->decides_close()) glfwSetWindowCloseCallback(session.window, close_callback);

  // The frames, until the window is closed. A failure after the application
  // was made is told to it first, while it still exists.
  bool frame_painted = false;
  const auto frames = [&]() -> Status {
    const double start = glfwGetTime();
    int settle_frames = 3;  // ImGui lays new windows out over the first frames
    bool take_screenshot = false;
    using Clock = ui::Context::Clock;

    // Frames memory was too short for wait before the next try.
    FrameMemoryShortage shortage;
    // The screenshot asked for by the frame being run, until the shell has
    // it in hand (take_screenshot).
    bool screenshot_asked = false;
    // While the application waits for memory (its frames painted), the
    // shell looks whether memory is back; found, the next frame says so.
    MemoryLooks app_memory_looks;
    bool memory_back = false;

    // Frames left unshown in a row, their layout unfinished.
    int unshown_in_a_row = 0;
    // The font atlas' pixels in RGBA when it was last built.
    std::size_t atlas_bytes = 1;
    // A frame memory was too short for ends unpainted; the screenshot it was
    // to give, or was asked for, does not come: its asker is told.
    const auto refuse_frame = [&] {
      end_broken_frame();
      const bool owed = std::exchange(take_screenshot, false);
      if (std::exchange(screenshot_asked, false) || owed) ctx->refuse_screenshot();
      tell_refused_frame(shortage);
    };

    while (!glfwWindowShouldClose(session.window)) {
      // Sleep until input arrives or a repaint is due. While a frame memory
      // was too short for waits for its try, no frame runs before it,
      // whatever was asked for meanwhile: new input brings it at once, and
      // so does memory found again, looked for every kMemoryLookInterval;
      // input that a refused frame left queued waits with it.
      const char* why = "asked for";
      for (;;) {
        glfwPollEvents();
        if (glfwWindowShouldClose(session.window)) break;
        if (pending.arrivals.brings_frame(shortage.holding(), !ctx->input().empty())) {
          why = pending.arrivals.new_since_last_try() ? "new input" : "input queued";
          break;
        }
        auto now = Clock::now();
        std::optional<Clock::time_point> deadline;
        if (shortage.holding()) {
          if (shortage.look_due(now) && shortage.looked(now, memory_found_again(frame_block_bytes(session.window)))) {
            memory_back = true;
            why = "memory found again";
          }
          if (shortage.try_due(now)) {
            if (!memory_back) why = "its wait is over";
            break;
          }
          deadline = shortage.next_wake();
        } else {
          if (settle_frames > 0) {
            why = "settling";
            break;
          }
          deadline = ctx->repaint_deadline();
          if (deadline && *deadline <= now) break;
          if (app_memory_looks.due(now) &&
              app_memory_looks.looked(now, memory_found_again(frame_block_bytes(session.window)))) {
            memory_back = true;
            why = "memory found again";
            break;
          }
          if (const auto look = app_memory_looks.next(); look && (!deadline || *look < *deadline)) deadline = look;
        }
        if (deadline) {
          glfwWaitEventsTimeout(std::chrono::duration<double>(*deadline - now).count());
        } else {
          glfwWaitEvents();
        }
      }
      if (glfwWindowShouldClose(session.window)) break;
      tell_frame_tried(shortage, app_memory_looks.next().has_value(), why);
      const bool had_input = pending.input;
      pending.input = false;
      pending.arrivals.frame_tried();

      try {
        // The previous frame is done on the GPU before anything it uses changes.
        if (Status ready = backend.begin_frame(); !ready) return ready;
        // While memory is short, a font atlas is built again only when the
        // memory of the last one can be had: its glyphs cost much to make,
        // and it would fail at its end.
        if (shortage.short_of_memory() && ui::fonts_need_rebuild(*ctx) && !memory_found_again(atlas_bytes)) {
          refuse_frame();
          continue;
        }
        if (ui::rebuild_fonts_if_needed(*ctx)) {
          const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
          atlas_bytes = std::max<std::size_t>(std::size_t(std::max(atlas.TexWidth, 0)) *
                                                  std::size_t(std::max(atlas.TexHeight, 0)) * 4,
                                              1);
          if (Status uploaded = backend.fonts_rebuilt(); !uploaded) return uploaded;
        }
        ImGui::GetStyle() = ui::imgui_style(*ctx);

        backend.new_frame();
        ImGui_ImplGlfw_NewFrame();
        // This frame's share of the queued input replaces the pointer and key
        // state the backend read.
        ui::InputQueue::Frame taken = ctx->input().take_frame(ImGui::GetIO());
        ImGui::NewFrame();
        (void)ui::reserve_imgui_headroom();

        int win_w = 0, win_h = 0;
        glfwGetWindowSize(session.window, &win_w, &win_h);
        float scale_x = 1, scale_y = 1;
        glfwGetWindowContentScale(session.window, &scale_x, &scale_y);
        const float native_ppp = scale_x > 0 ? scale_x : 1.0f;
        const float ppp = native_ppp * ctx->zoom_factor();
        std::vector<ui::InputEvent> events = std::move(taken.events);
        for (ui::InputEvent& e : std::exchange(pending.events, {})) events.push_back(std::move(e));
        ctx->begin_frame(glfwGetTime() - start, ui::Rect{{0, 0}, {win_w / ppp, win_h / ppp}}, native_ppp,
                         std::move(events));
        if (std::exchange(memory_back, false)) ctx->set_memory_found_again();

        session.app->update(*ctx);
        screenshot_asked = ctx->take_screenshot_request();
        if (session.app->waiting_for_memory()) {
          app_memory_looks.waiting(Clock::now());
        } else {
          app_memory_looks.over();
        }

        ImGui::Render();
        // A frame whose own steps ran short of memory (its drawing cut
        // short) is not shown: the window keeps its last picture, and the
        // next frame waits for its try. Nor is one whose layout is finished
        // only by the next frame, which follows at once (a frame that cannot
        // follow then leaves no half-laid-out window on the screen).
        if (session.app->frame_short_of_memory()) {
          const bool owed = std::exchange(take_screenshot, false);
          if (std::exchange(screenshot_asked, false) || owed) ctx->refuse_screenshot();
          tell_refused_frame(shortage);
        } else if (ctx->layout_unfinished() && unshown_in_a_row < kUnshownFramesAtMost) {
          ++unshown_in_a_row;
        } else {
          unshown_in_a_row = 0;
          std::optional<ui::ScreenshotEvent> shot;
          auto painted = backend.render(*ImGui::GetDrawData(), options.clear_color, take_screenshot, shot);
          if (!painted) return fail(painted.error());
          // Memory too short for part of the frame: the next frame waits for
          // its try. A frame painted without only its picture does not end
          // the shortage while that picture is still asked for.
          if (backend.retry_after().has_value()) {
            tell_refused_frame(shortage,
                               *painted ? FrameMemoryShortage::Refused::Picture : FrameMemoryShortage::Refused::Frame);
          } else if (*painted) {
            tell_painted_frame(shortage, screenshot_asked || (take_screenshot && !shot));
          } else {
            (void)shortage.painted();  // nothing to paint (minimised), nothing refused: no wait
          }
          if (!frame_painted) {
            frame_painted = true;
            session.app->on_first_frame_painted();
            // A launcher waiting for this window (the relaunch on the other
            // renderer) learns that it started: however it ends now, it is
            // no failed start.
            tell_window_started();
          }

          if (take_screenshot && shot) {
            shot->pixels_per_point = ppp;
            pending.events.emplace_back(std::move(*shot));
            take_screenshot = false;
            ctx->request_repaint("screenshot");
          } else if (take_screenshot && backend.retry_after().has_value()) {
            // Memory was too short for its frame or its read-back: the one who
            // asked is told, and may ask again.
            take_screenshot = false;
            ctx->refuse_screenshot();
            ctx->request_repaint("screenshot refused");
          }
        }
        if (std::exchange(screenshot_asked, false)) {
          // Taken from the next painted frame.
          take_screenshot = true;
          ctx->request_repaint("screenshot");
        }

        // After any input the window keeps drawing until the interface has
        // settled: at least two more frames (a click acts in the frame of its
        // release, and what it changed is drawn by the panels of the next one).
        if (settle_frames > 0) --settle_frames;
        if (had_input || taken.took_input) settle_frames = std::max(settle_frames, kSettleFramesAfterInput);
      } catch (const std::bad_alloc&) {
        refuse_frame();
      }
    }
    return {};
  };
  try {
    Status run = frames();
    if (!run) session.app->on_run_failure(frame_painted);
    return run;
  } catch (...) {
    session.app->on_run_failure(frame_painted);
    throw;
  }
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
