#include "app/viewport/viewport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/commands/action_guard.h"
#include "app/commands/capture_end.h"
#include "app/commands/editing.h"
#include "app/platform/gl_paint.h"
#include "app/platform/gpu_paint.h"
#include "app/platform/memory_retry.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/viewport/click_tools.h"
#include "app/viewport/gl_renderer.h"
#include "app/viewport/gpu_renderer.h"
#include "app/viewport/handles.h"
#include "app/viewport/overlays.h"
#include "app/viewport/prepared_scene.h"
#include "app/viewport/scene_colors.h"
#include "framework/imgui_bridge.h"
#include "framework/kit.h"
#include "framework/theme.h"

namespace corvane {

// ------------------------------------------------------------ hooks

bool viewport_handle_drag_running(const CorvaneApp& app) { return handle_drag_running(app); }
void dispatch_view_click(CorvaneApp& app, ui::Context&, const PickRay& ray, double fov_y, double height) {
  click_view(app, ray, fov_y, height, ImGui::GetIO().KeyCtrl);
}
void draw_viewport_overlays(CorvaneApp& app, ui::Context& ctx, ui::Rect rect, const ViewportResponse& response) {
  show_viewport_overlays(app, ctx, rect, response);
}

bool import_report_shown(const CorvaneApp& app) { return app.import_report.has_value(); }

// ------------------------------------------------------------ pure steps

std::optional<double> viewport_animation_phase(const CorvaneApp& app, double time_s) {
  if (app.view.animation_phase) return *app.view.animation_phase;
  if (!app.view.animate) return std::nullopt;
  const bool static_shown = app.view.results_mode && static_results_current(app);
  const bool mode_shown = app.modal_open && modal_results_current(app);
  if (!static_shown && !mode_shown) return std::nullopt;
  return live_animation_phase(time_s, app.view.animation_period);
}

std::optional<std::pair<u64, u64>> viewport_overlap_pair(const CorvaneApp& app) {
  if (import_report_shown(app)) return std::nullopt;
  for (const auto& pair : app.overlap_pairs) {
    if (app.model.segments.count(pair.first) && app.model.segments.count(pair.second)) return pair;
  }
  return std::nullopt;
}

namespace {

const std::vector<std::array<double, 6>>* shown_mode_shape(const CorvaneApp& app) {
  if (!app.modal_open) return nullptr;
  const ModalResults* modal = current_modal_results(app);
  if (!modal || !modal->selected_mode) return nullptr;
  return current_mode_shape(app, *modal->selected_mode);
}

}  // namespace

SceneInput viewport_scene_input(const CorvaneApp& app, const std::optional<double>& phase) {
  return SceneInput{
      .overlap_pair = viewport_overlap_pair(app),
      .phase = phase,
      .model = app.model,
      .view = app.view,
      .mesh = current_mesh(app),
      .case_result = app.view.active_case ? current_case_result(app, *app.view.active_case) : nullptr,
      .mode_shape = shown_mode_shape(app),
      .unassigned_color = app.prefs.unassigned_color,
  };
}

SceneKey scene_key(const CorvaneApp& app, const SceneInput& input) {
  const ViewState& v = app.view;
  SceneKey k;
  k.model = current_stamp(app);
  k.amplitude = v.amplitude;
  k.results_mode = v.results_mode;
  k.local_axes = v.local_axes;
  k.wireframe = v.wireframe_display;
  k.ghost = v.ghost;
  k.show_mesh = v.show_mesh;
  k.color_mode = v.color_mode;
  k.selected_segments.assign(v.selected_segments.begin(), v.selected_segments.end());
  k.hidden_segments.assign(v.hidden_segments.begin(), v.hidden_segments.end());
  k.active_case = v.active_case;
  if (app.static_results) k.static_results = app.static_results->stamp;
  if (app.modal_open && modal_results_current(app)) {
    k.modal = SceneKey::Modal{app.modal_results->selected_mode, app.modal_generation};
  }
  k.pinned_scale = pinned_scale_for(v, v.color_mode);
  k.unassigned_color = app.prefs.unassigned_color;
  k.overlap_pair = input.overlap_pair;
  k.phase = input.phase;
  k.dark_theme = scene_theme_is_dark();
  return k;
}

namespace {

// Whether two keys differ at most in their phase.
bool same_but_phase(SceneKey& key, const SceneKey& cached) {
  const std::optional<double> phase = key.phase;
  key.phase = cached.phase;
  const bool same = key == cached;
  key.phase = phase;
  return same;
}

// A frame of a running animation: no lists of its own, the kept geometry
// moved by the factor of `phase`.
std::shared_ptr<const SceneMesh> animation_frame(u64 generation, std::shared_ptr<const SceneMotion> motion,
                                                 bool mode_shape, double phase) {
  auto frame = std::make_shared<SceneMesh>();
  frame->generation = generation;
  frame->factor = motion->moves() ? static_cast<float>(animation_factor(mode_shape, phase)) : 0.0f;
  frame->motion = std::move(motion);
  return frame;
}

const LoadCase* view_active_case(const CorvaneApp& app) {
  if (!app.view.active_case) return nullptr;
  const auto it = app.model.cases.find(*app.view.active_case);
  return it == app.model.cases.end() ? nullptr : &it->second;
}

}  // namespace

namespace {
// A new scene for the key (the body of the step below).
std::shared_ptr<const SceneMesh> make_viewport_scene(CorvaneApp& app, const SceneInput& input, SceneKey key,
                                                     const std::optional<double>& phase);
}  // namespace

std::shared_ptr<const SceneMesh> prepare_viewport_scene(CorvaneApp& app, double time_s,
                                                        std::optional<double>* phase_out, bool input) {
  // 7. The mesh follows the model (a model too large to mesh keeps the old,
  // stale one, which the scene then does not read).
  (void)make_mesh_current(app);
  // 8. Animation phase.
  const std::optional<double> phase = viewport_animation_phase(app, time_s);
  if (phase_out) *phase_out = phase;
  // 9, 10. Scene inputs, key, and the cached scene or a new one.
  const SceneInput input_of_scene = viewport_scene_input(app, phase);
  SceneKey key = scene_key(app, input_of_scene);
  if (app.scene_cache && app.scene_cache->scene && app.scene_cache->key == key) return app.scene_cache->scene;
  // A scene that could not be made leaves the view empty. One that memory
  // was too short for is tried again at the next input or once its wait is
  // over, not at every frame; any other failure stands until the key changes.
  const bool retry = app.scene_cache && app.scene_cache->failed && same_but_phase(key, app.scene_cache->key);
  if (retry && (!app.scene_cache->memory_short || (!input && time_s < app.scene_cache->retry_at))) return nullptr;
  const std::uint32_t refusals = retry ? app.scene_cache->refusals : 0;
  // A retry leaves the error window as it was: the first failure said so,
  // and a window the user closed does not come back at each try. So does a
  // scene memory is too short for while the error window says that a
  // capture stopped for the same lack of memory: the view, back from the
  // capture's settings, does not put its own note (and its promise to try
  // again) in place of the capture's words.
  const bool capture_told = !retry && tells_capture_stopped_for_memory(app.error_text);
  std::optional<std::string> shown;
  std::optional<std::size_t> shown_lost_input;
  if (retry || capture_told) {
    shown = std::exchange(app.error_text, std::nullopt);
    shown_lost_input = app.lost_input_message;
  }
  std::shared_ptr<const SceneMesh> scene;
  SceneKey tried = key;
  // Memory that ran short fails it, before or while it runs, unless the
  // scene's making itself raised another fault.
  bool other_fault = false;
  const bool made = run_user_action(app, UserAction::Drawing, [&] {
    try {
      scene = make_viewport_scene(app, input_of_scene, std::move(key), phase);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      other_fault = true;
      throw;
    }
  });
  const bool memory = !made && !other_fault;
  if (retry || (capture_told && !other_fault)) {
    app.error_text = std::move(shown);
    app.lost_input_message = shown_lost_input;
  }
  if (!made) {
    SceneCache failed;
    failed.key = std::move(tried);
    failed.failed = true;
    failed.memory_short = memory;
    failed.refusals = memory ? refusals + 1 : 0;
    failed.retry_at = time_s + std::chrono::duration<double>(platform::memory_retry_delay(failed.refusals)).count();
    app.scene_cache = std::move(failed);
  }
  return scene;
}

bool view_short_of_memory(const CorvaneApp& app) {
  const bool scene_short = app.scene_cache && app.scene_cache->failed && app.scene_cache->memory_short;
  return scene_short || app.render_report->memory_short.load(std::memory_order_acquire);
}

std::string view_memory_note() {
  return fmt::format(fmt::runtime(tr("Mémoire insuffisante : {}.", "Not enough memory: {}.")),
                     drawing_short_of_memory());
}

std::optional<double> view_memory_retry_time(CorvaneApp& app, double now) {
  std::optional<double> at;
  if (app.scene_cache && app.scene_cache->failed && app.scene_cache->memory_short) at = app.scene_cache->retry_at;
  ViewMemoryWait& wait = app.view_memory;
  if (app.render_report->memory_short.load(std::memory_order_acquire)) {
    // Every paint tries again. Without input, one frame when the wait is
    // over; that frame sets the next, longer wait, which a paint that
    // succeeds makes needless.
    if (!wait.renderer_retry_at) {
      wait.renderer_refusals_in_a_row = 1;
      wait.renderer_retry_at = now + std::chrono::duration<double>(platform::memory_retry_delay(1)).count();
    } else if (now >= *wait.renderer_retry_at) {
      ++wait.renderer_refusals_in_a_row;
      wait.renderer_retry_at =
          now + std::chrono::duration<double>(platform::memory_retry_delay(wait.renderer_refusals_in_a_row)).count();
    }
    if (!at || *wait.renderer_retry_at < *at) at = wait.renderer_retry_at;
  } else {
    wait.renderer_refusals_in_a_row = 0;
    wait.renderer_retry_at.reset();
  }
  return at;
}

namespace {

std::shared_ptr<const SceneMesh> make_viewport_scene(CorvaneApp& app, const SceneInput& input, SceneKey key,
                                                     const std::optional<double>& phase) {
  ++app.scene_generation;
  const bool mode_shape = usable_mode_shape(input) != nullptr;
  // A new phase of the same animation: the kept geometry, the new factor.
  if (phase && app.scene_cache && app.scene_cache->motion && same_but_phase(key, app.scene_cache->key)) {
    app.scene_cache->key = std::move(key);
    app.scene_cache->scene = animation_frame(app.scene_generation, app.scene_cache->motion, mode_shape, *phase);
    return app.scene_cache->scene;
  }
  // The first scene of a solve's results or of a modal analysis' modes,
  // when its job prepared this one.
  if ((app.solve_scene && !app.solve_rx) || (app.modal_scene && !app.modal_rx)) {
    std::optional<PreparedScene> prepared = take_prepared_scene(app, key);
    if (prepared) {
      SceneCache cache;
      if (prepared->motion) {
        prepared->motion->base.generation = app.scene_generation;
        cache.motion = std::move(prepared->motion);
        cache.scene = animation_frame(app.scene_generation, cache.motion, mode_shape, *phase);
      } else {
        prepared->scene->generation = app.scene_generation;
        cache.scene = std::move(prepared->scene);
      }
      cache.joints = std::move(prepared->joints);
      cache.values = std::move(prepared->values);
      cache.element_index = std::move(prepared->element_index);
      cache.segment_index = std::move(prepared->segment_index);
      cache.key = std::move(key);
      app.scene_cache = std::move(cache);
      return app.scene_cache->scene;
    }
  }
  SceneColoring coloring = scene_coloring(input);
  SceneCache cache;
  if (phase) {
    if (std::optional<SceneMotion> motion = build_scene_motion(input, coloring, app.scene_generation)) {
      cache.motion = std::make_shared<const SceneMotion>(std::move(*motion));
      cache.scene = animation_frame(app.scene_generation, cache.motion, mode_shape, *phase);
    }
  }
  // Still, or an animation whose shapes differ from phase to phase: built as
  // it is, into the memory of the scene it replaces when no paint callback
  // holds that one any more (the frame's callbacks are let go when the next
  // frame begins).
  if (!cache.scene) {
    std::shared_ptr<SceneMesh> storage;
    if (app.scene_cache && app.scene_cache->scene && !app.scene_cache->scene->motion &&
        app.scene_cache->scene.use_count() == 1) {
      storage = std::const_pointer_cast<SceneMesh>(std::move(app.scene_cache->scene));
    } else {
      storage = std::make_shared<SceneMesh>();
    }
    build_scene_mesh_into(*storage, input, coloring, app.scene_generation);
    cache.scene = std::move(storage);
  }
  cache.joints = std::make_shared<const JointFacts>(
      joint_facts(app.model, app.view.hidden_segments, coloring.active_case));
  cache.values = std::make_shared<const std::optional<ResultValues>>(std::move(coloring.values));
  cache.key = std::move(key);
  app.scene_cache = std::move(cache);
  return app.scene_cache->scene;
}

}  // namespace

const SceneCache* current_scene_cache(const CorvaneApp& app) {
  if (!app.scene_cache || !app.scene_cache->scene) return nullptr;
  const SceneKey now = scene_key(app, viewport_scene_input(app, app.scene_cache->key.phase));
  return now == app.scene_cache->key ? &*app.scene_cache : nullptr;
}

std::shared_ptr<const JointFacts> current_joint_facts(const CorvaneApp& app) {
  if (const SceneCache* cache = current_scene_cache(app); cache && cache->joints) return cache->joints;
  return std::make_shared<const JointFacts>(joint_facts(app.model, app.view.hidden_segments, view_active_case(app)));
}

void apply_camera_gestures(OrbitCamera& camera, const ViewportInput& input, const ViewportResponse& response,
                           float height, bool handle_drag_running) {
  if (!handle_drag_running && response.dragged) {
    const double dx = response.drag_delta.x, dy = response.drag_delta.y;
    enum class Move { None, Orbit, Pan } move = Move::None;
    if (input.middle_down) {
      move = input.shift || input.secondary_down ? Move::Pan : Move::Orbit;
    } else if (input.secondary_down) {
      move = Move::Pan;
    } else if (input.alt) {
      move = Move::Orbit;
    }
    if (move == Move::Pan) camera_pan(camera, dx, dy, height);
    if (move == Move::Orbit) camera_orbit(camera, dx, dy);
  }
  if (response.hovered && input.scroll_delta != 0.0f) camera_zoom(camera, input.scroll_delta);
}

PickRay viewport_click_ray(const OrbitCamera& camera, ui::Rect rect, ui::Vec2 pointer) {
  const double w = rect.width(), h = rect.height();
  const double cx = 0.5 * (rect.min.x + rect.max.x), cy = 0.5 * (rect.min.y + rect.max.y);
  const double ndc_x = (pointer.x - cx) / (w / 2);
  const double ndc_y = (cy - pointer.y) / (h / 2);
  return camera_pick_ray(camera, ndc_x, ndc_y, w / h);
}

std::array<float, 16> viewport_view_proj_gl(const OrbitCamera& camera, ui::Rect rect) {
  const double aspect = rect.width() / std::max(rect.height(), 1.0f);
  const Mat4 m = camera_view_projection_gl(camera, aspect);
  std::array<float, 16> out{};
  for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
  return out;
}

// ------------------------------------------------------------ the panel

namespace {

// Step 1: the whole area, sensing clicks and drags of the three buttons.
ViewportResponse claim_area(ui::Context& ctx, ui::Rect rect) {
  const float ppp = ctx.pixels_per_point();
  ImGui::SetCursorScreenPos(ImVec2(rect.min.x * ppp, rect.min.y * ppp));
  const ImVec2 size(std::max(1.0f, rect.width() * ppp), std::max(1.0f, rect.height() * ppp));
  const bool released =
      ImGui::InvisibleButton("viewport", size,
                             ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                 ImGuiButtonFlags_MouseButtonMiddle);
  // A press taken in a frame that then fails begins nothing: no click on
  // its release, no drag.
  ui::drop_gesture_if_frame_fails();
  ui::record_last_item(ctx, ui::ItemKind::Other, "viewport", "");
  // Overlays drawn later over the view (the colour legend) may take the pointer.
  ImGui::SetItemAllowOverlap();
  ViewportResponse r;
  const ImGuiIO& io = ImGui::GetIO();
  r.hovered = ImGui::IsItemHovered();
  if (ImGui::IsItemActive()) {
    // A window that comes up by itself while a button is held here (the
    // sensor readings or the study summary when their results arrive) takes
    // the keyboard focus; the drag goes on until the button is released.
    GImGui->ActiveIdNoClearOnFocusLoss = true;
    for (const ImGuiMouseButton b : {ImGuiMouseButton_Left, ImGuiMouseButton_Right, ImGuiMouseButton_Middle}) {
      if (ImGui::IsMouseDragging(b)) r.dragged = true;
    }
    if (r.dragged) r.drag_delta = {io.MouseDelta.x / ppp, io.MouseDelta.y / ppp};
    r.primary_dragging = ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  }
  // A primary drag starts on the frame it is first seen.
  bool* was_dragging = ctx.memory_get<bool>("viewport/primary_dragging");
  if (!was_dragging) {
    ctx.memory_insert("viewport/primary_dragging", false);
    was_dragging = ctx.memory_get<bool>("viewport/primary_dragging");
  }
  r.primary_drag_started = r.primary_dragging && !*was_dragging;
  *was_dragging = r.primary_dragging;
  if (r.primary_dragging) {
    r.press_pointer = ui::Vec2{io.MouseClickedPos[ImGuiMouseButton_Left].x / ppp,
                               io.MouseClickedPos[ImGuiMouseButton_Left].y / ppp};
  }
  // A click is a release of the primary button that never became a drag.
  const float threshold = io.MouseDragThreshold;
  r.clicked = released && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
              io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < threshold * threshold;
  if (ImGui::IsMousePosValid()) r.pointer = ui::Vec2{io.MousePos.x / ppp, io.MousePos.y / ppp};
  return r;
}

}  // namespace

void show_viewport(CorvaneApp& app, ui::Context& ctx, ui::Rect rect) {
  // 1. Claim the area.
  const ViewportResponse response = claim_area(ctx, rect);
  app.viewport_rect = ViewportRect{rect.min.x, rect.min.y, rect.max.x, rect.max.y};
  const float h = rect.height();

  // 2. Keys, buttons, modifiers and wheel of the frame.
  const ViewportInput input = viewport_keys(ctx);

  // 3, 4. Camera drag and zoom.
  apply_camera_gestures(app.camera, input, response, h, viewport_handle_drag_running(app));

  // 5. Keys: Escape always, Delete and H only over the view.
  if (input.escape_pressed) leave_tool(app.view);
  if (input.delete_pressed && response.hovered) delete_selected_segments(app);
  if (input.h_pressed && response.hovered) hide_selected_segments(app);

  // 6. Click.
  if (response.clicked && response.pointer && rect.width() > 0 && h > 0) {
    const PickRay ray = viewport_click_ray(app.camera, rect, *response.pointer);
    dispatch_view_click(app, ctx, ray, app.camera.fov_y, static_cast<double>(h));
  }

  // 7–10. Mesh, animation phase, scene. Input (a pointer that moved too),
  // or memory found again by the window, tries again at once a scene memory
  // was too short for.
  std::optional<double> phase;
  const ImVec2 pointer_moved = ImGui::GetIO().MouseDelta;
  const bool input_given = ctx.carries_input() || pointer_moved.x != 0.0f || pointer_moved.y != 0.0f ||
                           ctx.memory_found_again();
  const std::shared_ptr<const SceneMesh> scene = prepare_viewport_scene(app, ctx.time(), &phase, input_given);
  if (phase) ctx.request_repaint("animation");
  // Without input, one frame when the wait for memory is over.
  if (const std::optional<double> retry_at = view_memory_retry_time(app, ctx.time())) {
    const double wait_s = std::max(0.0, *retry_at - ctx.time());
    ctx.request_repaint_after(std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(wait_s * 1000.0))),
                              "view memory");
  }

  // 11. Paint: the control fill, then the scene.
  const float ppp = ctx.pixels_per_point();
  ImDrawList* draw_list = ImGui::GetWindowDrawList();
  draw_list->AddRectFilled(ImVec2(rect.min.x * ppp, rect.min.y * ppp), ImVec2(rect.max.x * ppp, rect.max.y * ppp),
                           ui::to_imgui(ui::color(ui::role::control_fill)), 0.0f);
  // A large new scene goes to the renderer beside the frames, which show the
  // previous one until it is in; not while a capture or an automated
  // screenshot waits for the picture of this very scene: such a frame takes
  // in an upload still under way first, and paints its own scene.
  const bool beside = !app.capture_job && !platform::getenv_text("CORVANE_SCREENSHOT");
  auto wake = [&ctx] { ctx.request_repaint("scene upload"); };
  if (app.gpu_renderer) {
    platform::add_gpu_paint_callback(
        ctx, draw_list, viewport_gpu_paint(app.camera, scene, rect, ppp, beside, wake, app.render_report));
  } else {
    GlPaintCallback callback{app.gl_renderer, scene, viewport_view_proj_gl(app.camera, rect), beside, wake,
                             app.render_report};
    platform::add_gl_paint_callback(ctx, draw_list, rect, [callback = std::move(callback)](
                                                              const platform::GlPaintInfo& info) {
      gl_paint_callback(callback, info);
    });
  }

  // 12. Overlays.
  draw_viewport_overlays(app, ctx, rect, response);
}

}  // namespace corvane
