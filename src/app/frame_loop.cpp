// The frame loop: the state built at start and updated once per frame, in
// a fixed order, with every screen drawn from it.

#include "app/frame_loop.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/commands/action_guard.h"
#include "app/commands/automation.h"
#include "app/commands/capture_end.h"
#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/project.h"
#include "app/commands/unsaved_changes.h"
#include "app/dialogs/preferences_window.h"
#include "app/dialogs/save_question.h"
#include "app/dialogs/splash.h"
#include "app/jobs/intake.h"
#include "app/panels/chrome.h"
#include "app/panels/inspector.h"
#include "app/panels/left.h"
#include "app/panels/menus.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/platform/session_end.h"
#include "app/shell/language.h"
#include "app/shell/memory_reserve.h"
#include "app/shell/typed_values.h"
#include "app/viewport/gpu_renderer.h"
#include "app/viewport/prepared_scene.h"
#include "app/viewport/viewport.h"
#include "app/windows.h"
#include "core/project/project.h"
#include "core/sections.h"
#include "core/utf8.h"
#include "framework/fonts.h"
#include "framework/image.h"
#include "framework/imgui_bridge.h"
#include "framework/kit.h"
#include "framework/panels.h"
#include "framework/svg.h"
#include "framework/theme.h"

namespace corvane {

namespace {

// The project named on the command line, when it can be read and parsed.
std::optional<Model> load_project_argument(const std::string& path) {
  auto text = platform::read_file(platform::path_from_utf8(path));
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto loaded = load_project(*text);
  if (!loaded) return std::nullopt;
  return std::move(loaded).value();
}

// The start-up notice and, above it, the component-licences window; then the
// notice's dismissal when its accept button was used. The question about
// unsaved changes lies above both.
void show_notice_and_licenses(CorvaneApp& app, ui::Context& ctx) {
  bool closed = false;
  if (app.splash_open) show_splash_modal(app, ctx, closed);
  if (app.licenses_open) show_licenses_window(app, ctx);
  if (closed) dismiss_splash(app);
  show_save_question(app, ctx);
}

// A modal box is shown: nothing behind it may act.
bool modal_box_shown(const CorvaneApp& app) {
  return app.splash_open || app.licenses_open || save_question_shown(app);
}

// A running job is followed every 50 ms until its result is taken in,
// whichever step of the frame started it.
constexpr auto kJobPoll = std::chrono::milliseconds(50);

// ---- hooks of the automation variables and the capture

// The repaint log of CORVANE_DEBUG_REPAINT.
void debug_repaint_hook(ui::Context& ctx) {
  corvane::debug_repaint_hook(ctx, platform::getenv_text("CORVANE_DEBUG_REPAINT").has_value(),
                              automation_hook_state(), std::chrono::steady_clock::now(),
                              spdlog::get("corvane::app").get());
}
// CORVANE_TRADEOFF, then CORVANE_CAPTURE.
void automation_window_hooks(CorvaneApp& app) {
  tradeoff_hook(app, platform::getenv_text, automation_hook_state());
  capture_hook(app, platform::getenv_text, automation_hook_state());
}

class ShellAdapter final : public platform::ShellApp {
 public:
  ShellAdapter(CorvaneApp app, std::shared_ptr<RunFailureFacts> facts)
      : app_(std::move(app)), rescue_(app_, std::move(facts)) {}
  void update(ui::Context& ctx) override {
    // An ending on another thread writes the application between frames.
    std::lock_guard frame(rescue_.frame_lock());
    app_.update(ctx);
    if (std::exchange(app_.close_window, false)) platform::request_window_close();
  }
  // The window's close button asks about unsaved changes first.
  bool decides_close() const override { return true; }
  bool frame_short_of_memory() const noexcept override { return app_.frame_short_of_memory; }
  // The 3D view waits for memory its scene or its renderer was refused.
  bool waiting_for_memory() const noexcept override { return view_short_of_memory(app_); }
  void on_first_frame_painted() noexcept override { rescue_.first_frame_painted(); }
  void on_run_failure(bool frame_painted) noexcept override {
    if (frame_painted) rescue_.first_frame_painted();
    (void)platform::run_session_rescue();
  }

 private:
  CorvaneApp app_;
  SessionRescue rescue_;  // after the application: gone before it
};

}  // namespace

CorvaneApp CorvaneApp::create(ui::Context& ctx, gpu::RenderState* gpu, const std::vector<std::string>& args) {
  CorvaneApp app;
  // 2. Preferences: language and length unit.
  app.prefs = load_preferences();
  set_ui_language(static_cast<std::uint8_t>(app.prefs.lang));
  set_length_display_unit(static_cast<std::uint8_t>(app.prefs.length_unit));

  // 3. Fonts, image loaders (PNG, and the icon set's SVG rasteriser) and the
  // appearance.
  ctx.set_fonts(ui::build_font_set());
  ctx.add_image_loader(ui::decode_png_as_rgba8);
  ctx.add_vector_image_loader(ui::load_svg_image);
  ui::apply_appearance(ctx, app.prefs.appearance);
  // Links open in the system's default program (never through a shell).
  ui::set_url_opener(ctx, [](std::string_view url) { (void)platform::open_url(url); });
  // A refused typed value says why, in the interface language.
  ui::set_refusal_wording(ctx, &refusal_text);

  // 4. On the GPU layer: the 3D view's pipelines (32-bit float depth, one
  // sample) in the renderer's resource map, replacing an earlier entry.
  if (gpu) {
    ViewportGpuResources resources =
        create_viewport_pipelines(*gpu->device, gpu->target_format, gpu::TextureFormat::Depth32Float, 1);
    std::unique_lock lock(gpu->lock);
    gpu->resources.insert(std::move(resources));
  }
  app.gpu_renderer = gpu != nullptr;

  // 5. The project.
  std::optional<Model> loaded;
  if (args.size() >= 2) loaded = load_project_argument(args[1]);
  if (loaded) {
    app.model = std::move(*loaded);
    bump_revision(app.model);
    app.project_path = platform::path_from_utf8(args[1]);
  } else {
    app.model = new_project_model(app.prefs);
  }
  raise_model_epoch(app);
  mark_model_saved(app);

  // 6. The accepted notice version.
  const std::optional<std::string> accepted =
      platform::getenv_text("CORVANE_NO_SPLASH") ? std::optional<std::string>(VERSION_TEXT) : app.prefs.splash_accepted;

  // 7, 8. View state and the other members.
  app.view = initial_view_state();
  app.splash_open = accepted != std::optional<std::string>(VERSION_TEXT);
  app.splash_dont_show = !app.splash_open;
  app.status = ready_status();
  // A solve's job prepares the 3D view's first scene of its results, a
  // modal analysis' job the scene of its first mode.
  app.solve_preparation = [](const CorvaneApp& a) -> std::shared_ptr<SolvePreparation> { return scene_preparation(a); };
  app.modal_preparation = [](const CorvaneApp& a) -> std::shared_ptr<ModalPreparation> {
    return modal_scene_preparation(a);
  };

  // 9. An opened project.
  if (loaded) {
    app.view.active_case =
        app.model.cases.empty() ? std::nullopt : std::optional<u64>(app.model.cases.begin()->first);
    camera_fit(app.camera, app.model);
    app.status = opened_project_status(app.model);
  }

  // 10. Start-time automation.
  apply_startup_automation(app);
  // The messages of a fault that finds memory too short to make its own.
  prepare_fault_texts();
  return app;
}

namespace {

void frame_steps(CorvaneApp& app, ui::Context& ctx) {
  const u64 epoch = app.model_epoch;
  // 1. Appearance, when it changed.
  ui::apply_appearance_if_changed(ctx, app.prefs.appearance);
  // 2. Results of the background jobs; the file of an animation whose
  // encoding is done.
  take_job_results(app, ctx);
  if (app.animation_export) (void)run_user_action(app, UserAction::Export, [&] { take_animation_file(app, ctx); });
  // 3. Outcomes of the file dialogs and writes; then the action that waited
  // for a save it asked for; a typed value refused on the frame before.
  handle_platform_events(app);
  follow_save_question(app);
  if (auto refused = ui::take_refusal_text(ctx)) app.status = std::move(*refused);
  // 4. The window's close button, then the keyboard shortcuts, each at most
  // once per frame. Nothing behind a modal box takes a key.
  if (modal_box_shown(app)) ctx.drop_key_events();
  const ui::Modifiers ctrl{true, false, false};
  if (ctx.close_requested()) (void)run_command(app, UserAction::Command, [&] { request_quit(app); });
  if (ctx.consume_shortcut(ctrl, ui::Key::Z)) (void)run_command(app, UserAction::Undo, [&] { undo(app); });
  if (ctx.consume_shortcut(ctrl, ui::Key::Y)) (void)run_command(app, UserAction::Redo, [&] { redo(app); });
  if (ctx.consume_shortcut(ctrl, ui::Key::S)) {
    (void)run_command(app, UserAction::Save, [&] { (void)save_project(app, false); });
  }
  if (ctx.consume_shortcut(ctrl, ui::Key::O)) {
    (void)run_command(app, UserAction::OpenProject, [&] { request_open_project(app); });
  }
  // A project put in place of another by this frame's events or keys (the
  // file of Ctrl+O read): what was being typed into a field of the old one
  // is dropped, not given to the new one.
  if (app.model_epoch != epoch) ui::drop_edits_in_progress(ctx);
  // While a capture runs, the pointer over the view hovers nothing there:
  // its pictures show no hover look, text or read-out where it rests.
  if (app.capture_job) {
    const ViewportRect& v = app.viewport_rect;
    ui::leave_pointer_out_of(ctx, ui::Rect{{v.min_x, v.min_y}, {v.max_x, v.max_y}});
  }
  // 5. Panels.
  ui::menu_bar_panel(ctx, [&] { show_menu_bar(app, ctx); });
  ui::band_panel(ctx, "toolbar", [&] { show_workflow_bar(app, ctx); });
  ui::status_bar_panel(ctx, [&] { show_status_bar(app, ctx); });
  ui::pane_panel(ctx, 312.0f, [&] { left_panel_contents(app, ctx); });
  ui::inspector_panel(ctx, 320.0f, [&] { show_inspector(app, ctx); });
  ui::central_panel(ctx, [&](ui::Rect r) {
    // The windows that stay put are anchored on this area.
    app.viewport_rect = ViewportRect{r.min.x, r.min.y, r.max.x, r.max.y};
    show_viewport(app, ctx, r);
  });
  // 6. Frame hooks.
  screenshot_hook(ctx, platform::getenv_text("CORVANE_SCREENSHOT"),
                  platform::getenv_text("CORVANE_SCREENSHOT_DELAY_S"), app.solve_rx || app.study_rx || app.modal_rx,
                  screenshot_hook_state(), [](int code) { platform::quit_process(code); });
  debug_repaint_hook(ctx);
  // 7. Windows.
  show_windows(app, ctx);
  // 8, 9. Automation of the windows and the capture.
  automation_window_hooks(app);
  if (app.capture_job && !run_user_action(app, UserAction::Export, [&] { step_capture(app, ctx); })) {
    (void)end_capture_after_fault(app, ctx);  // the action told its fault as the export's
  }
  // 10. Start-up notice and licences, and the question about unsaved changes.
  show_notice_and_licenses(app, ctx);
  // While a capture runs its pictures show the view alone: no window, modal
  // box, popup or tooltip is painted over it (they come back with its end).
  if (app.capture_job) ui::leave_floating_windows_out_of_frame();
  // A job started by this frame is followed like the others.
  if (app.solve_rx || app.study_rx || app.modal_rx) ctx.request_repaint_after(kJobPoll, "job running");
}

}  // namespace

namespace {
// Made at start: telling it needs no memory.
const std::exception_ptr kNoRoomToBegin = std::make_exception_ptr(std::bad_alloc());

// Whether the fault is memory running out. Allocates nothing.
bool is_memory_fault(const std::exception_ptr& fault) noexcept {
  try {
    std::rethrow_exception(fault);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}
}  // namespace

void CorvaneApp::update(ui::Context& ctx) {
  // The frame is one user action: a fault in any step ends it with its edits
  // taken back and the error window set. What the panels had opened is closed
  // so that the frame can still be painted; the next one shows the window.
  // A frame that carried input and failed before a command of its own
  // completed says that the input did not act; one without input only lost
  // its drawing.
  const UserAction frame = ctx.carries_input() ? UserAction::InputFrame : UserAction::Frame;
  std::exception_ptr fault;  // holding it allocates nothing
  frame_short_of_memory = false;
  if (run_user_action(*this, frame, [&] {
        try {
          frame_steps(*this, ctx);
        } catch (...) {
          fault = std::current_exception();
          throw;
        }
      })) {
    // What a fault needs when memory runs out, made again once a frame went
    // through (not at once after a fault: the next frame may need what the
    // reserve gave back).
    (void)replenish_memory_reserve();
    prepare_fault_texts();
  } else {
    // A capture would take its pictures of a view that fails to draw: it
    // ends, and the frame's fault is told as the export's (a frame that
    // could not even begin was short of memory).
    (void)end_capture_after_fault(*this, ctx, fault ? fault : kNoRoomToBegin);
    frame_short_of_memory = !fault || is_memory_fault(fault);
    ui::recover_frame_after_fault();
    try {
      ctx.request_repaint("fault");
    } catch (...) {
      // The next input paints the window.
    }
  }
}

std::unique_ptr<platform::ShellApp> create_app(platform::CreationContext& cc,
                                               std::shared_ptr<RunFailureFacts> facts) {
  set_repaint_context(cc.ctx);  // 1.
  return std::make_unique<ShellAdapter>(CorvaneApp::create(*cc.ctx, cc.gpu_render_state.get(), cc.args),
                                        std::move(facts));
}

namespace {

// One try at the recovery project, told in `facts`: false when it ran out of
// memory (worth another try), true when it ended otherwise.
bool write_recovery_once(const CorvaneApp& app, std::chrono::system_clock::time_point now,
                         RunFailureFacts& facts) noexcept {
  using Recovery = RunFailureFacts::Recovery;
  // What the box tells should the writing itself end the process; the
  // texts below replace it when memory allows them.
  facts.recovery = Recovery::Writing;
  facts.recovery_file.reset();
  facts.recovery_error.reset();
  std::optional<std::filesystem::path> file;
  const auto tell_file = [&] { facts.recovery_file = lossy_utf8(platform::path_utf8(*file)); };
  try {
    auto written = write_recovery_project(app, now);
    if (!written) {
      facts.recovery = Recovery::ShortOfMemory;  // should its reason not fit in memory
      facts.recovery_error = written.error();
      return true;
    }
    file = std::move(written).value();
    facts.recovery = Recovery::Written;  // named just below when memory allows
    tell_file();
  } catch (const std::bad_alloc&) {
    // Written, but its name could not be told: once more, with what the
    // unwinding gave back; else the box names the data folder.
    if (file) {
      try {
        tell_file();
      } catch (...) {
      }
      return true;
    }
    facts.recovery_error.reset();
    facts.recovery = Recovery::ShortOfMemory;
    try {
      facts.recovery_error = not_enough_memory_reason();
    } catch (...) {
    }
    return false;
  } catch (const std::exception& e) {
    facts.recovery = Recovery::ShortOfMemory;  // should its text not fit in memory
    try {
      facts.recovery_error = std::string(*e.what() ? e.what() : NO_MESSAGE_FAULT);
    } catch (...) {
    }
  } catch (...) {
    facts.recovery = Recovery::ShortOfMemory;
    try {
      facts.recovery_error = std::string(NO_MESSAGE_FAULT);
    } catch (...) {
    }
  }
  return true;
}

// The pauses between tries of a writing short of memory.
constexpr std::chrono::milliseconds kFirstPause{10};
constexpr std::chrono::milliseconds kLongestPause{500};

}  // namespace

void record_run_failure(const CorvaneApp& app, bool frame_painted, RunFailureFacts& facts,
                        std::optional<std::chrono::steady_clock::time_point> retry_until) {
  // The recovery project, the message and the box need memory that the
  // fault may have left short.
  release_memory_reserve();
  facts.after_first_frame = frame_painted;
  if (!frame_painted || !has_unsaved_changes(app)) return;
  // One name for every try: a try that failed left no file behind.
  const auto now = std::chrono::system_clock::now();
  for (auto pause = kFirstPause; !write_recovery_once(app, now, facts);
       pause = std::min<std::chrono::milliseconds>(2 * pause, kLongestPause)) {
    if (!retry_until || std::chrono::steady_clock::now() + pause > *retry_until) return;
    std::this_thread::sleep_for(pause);
  }
}

SessionRescue::SessionRescue(const CorvaneApp& app, std::shared_ptr<RunFailureFacts> facts,
                             std::chrono::milliseconds wait)
    : app_(app), facts_(std::move(facts)), wait_(wait), interface_thread_(std::this_thread::get_id()) {
  platform::set_session_rescue([this] { rescue(); });
}

SessionRescue::~SessionRescue() { platform::set_session_rescue(nullptr); }

void SessionRescue::rescue() noexcept {
  if (!facts_) return;
  // How long the ending waits for a frame at a time before it looks again
  // whether the frame is held.
  constexpr auto kLook = std::chrono::milliseconds(20);
  try {
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    std::unique_lock frame(frame_lock_, std::defer_lock);
    bool held = false;
    // On the interface thread the lock is its own (a failed run, or an
    // ending that a dialog's loop runs inside the frame): taken at once.
    while (!frame.try_lock()) {
      if (platform::claim_held_frame()) {
        held = true;
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        // The frame does not end: reading the application under it could
        // write anything, or nothing at all.
        release_memory_reserve();
        facts_->after_first_frame = painted_;
        if (painted_) {
          facts_->recovery = RunFailureFacts::Recovery::NotResponding;
          facts_->recovery_error = not_responding_reason();
        }
        return;
      }
      if (frame.try_lock_for(std::min<std::chrono::steady_clock::duration>(kLook, deadline - now))) break;
    }
    record_run_failure(app_, painted_, *facts_, deadline);
    // On another thread the process is ending: no frame may change what was
    // written, or read what the ending tears down. (A held frame stays held
    // for good once claimed.)
    if (!held && std::this_thread::get_id() != interface_thread_) (void)frame.release();
  } catch (...) {
    // Nothing more can be told than that the run failed.
  }
}

}  // namespace corvane
