#pragma once
// The central 3D view: claims the central area, reads the pointer and the
// keys, moves the camera, hands a click to the active click tool, keeps the
// mesh current, rebuilds the scene only when what it depends on changed,
// and paints it through the renderer chosen at start-up; overlays come last.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/jobs/model_stamp.h"
#include "app/viewport/camera.h"
#include "app/viewport/scene.h"
#include "app/viewport/view_state.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;
struct JointFacts;
struct ResultValues;
struct ElementPickIndex;
struct SegmentPickIndex;
struct JointPickIndex;

// Everything the scene depends on, compared field by field every frame. The
// joint-number and continuous-tube flags are not in it: they do not change
// the scene.
struct SceneKey {
  ModelStamp model;  // epoch and revision of the model
  std::optional<double> amplitude;
  bool results_mode = false;
  bool local_axes = false;
  bool wireframe = false;
  bool ghost = false;
  bool show_mesh = false;
  ColorMode color_mode = ColorMode::Uniform;
  std::vector<u64> selected_segments;  // ascending
  std::vector<u64> hidden_segments;    // ascending
  std::optional<u64> active_case;
  std::optional<ModelStamp> static_results;  // stamp of the static results when present
  // With the modal window open and current modal results: the mode shown and
  // the modal generation.
  struct Modal {
    std::optional<std::size_t> mode;
    u64 generation = 0;
    bool operator==(const Modal&) const = default;
  };
  std::optional<Modal> modal;
  std::optional<std::pair<double, double>> pinned_scale;  // of the colour mode drawn
  std::optional<Rgb> unassigned_color;
  std::optional<std::pair<u64, u64>> overlap_pair;
  std::optional<double> phase;  // while the view animates
  // Scene colours come in a light and a dark variant: a change of theme
  // between them rebuilds the scene, so beams never keep the old theme's colours.
  bool dark_theme = false;
  bool operator==(const SceneKey&) const = default;
};

// The last scene built and the key it was built for; the scene is shared
// with the paint callbacks of the frames that still hold it. Beside it, what
// the frame's overlays read and is worth keeping while the key holds: the
// joints' facts, the per-segment values of the colour legend, and the
// indexes of the hover's picking. While the view animates, the key changes
// with the phase only: the animation's geometry (`motion`) is then kept, and
// each frame's scene is a light one pointing at it with the phase's factor.
struct SceneCache {
  SceneKey key;
  std::shared_ptr<const SceneMesh> scene;
  std::shared_ptr<const SceneMotion> motion;  // while animating, when the geometry allows it
  std::shared_ptr<const JointFacts> joints;
  std::shared_ptr<const std::optional<ResultValues>> values;
  // Made on first use by the hover (mutable: filled in while the key holds).
  mutable std::shared_ptr<const ElementPickIndex> element_index;
  mutable std::shared_ptr<const SegmentPickIndex> segment_index;
  mutable std::shared_ptr<const JointPickIndex> joint_index;  // the tools' joint picks
  // The scene of this key could not be made: nothing is drawn. When memory
  // ran short for it (`memory_short`), it is tried again at the next input,
  // or without input once the frame time reaches `retry_at` (the view asks
  // for one frame then); any other failure stands until the key changes.
  bool failed = false;
  bool memory_short = false;
  double retry_at = 0;           // seconds, frame time
  std::uint32_t refusals = 0;    // failures in a row for lack of memory, this key
};

// How the view waits for memory its renderer was refused: when it next asks
// for a frame without input (seconds, frame time), and how many waits in a
// row there were.
struct ViewMemoryWait {
  std::uint32_t renderer_refusals_in_a_row = 0;
  std::optional<double> renderer_retry_at;
};

// ---- the steps, as pure functions of the application state

// The phase the view animates with: the phase a capture imposes, else the
// live phase while animating a current static result in the results view or
// a current mode shape in the open modal window; none otherwise.
std::optional<double> viewport_animation_phase(const CorvaneApp& app, double time_s);

// The first overlapping pair whose two segments still exist, only while no
// import report is shown.
std::optional<std::pair<u64, u64>> viewport_overlap_pair(const CorvaneApp& app);

// The scene's inputs from the application state (the mesh, case result and
// mode shape only when current).
SceneInput viewport_scene_input(const CorvaneApp& app, const std::optional<double>& phase);
SceneKey scene_key(const CorvaneApp& app, const SceneInput& input);

// Steps 7 to 10 of the view: makes the mesh current, then reuses the cached
// scene when its key still holds, else raises the scene generation and
// builds a new one. Returns the scene to paint; `phase` receives the
// animation phase (a repaint is due while it is set). A new phase of a
// running animation makes a new scene too (the generation rises), but one
// that only points at the animation's geometry, built once. A scene memory
// was too short for is tried again when the frame carries `input` or its
// wait is over; a retry that fails again leaves the error window as it was
// (the first failure said so).
std::shared_ptr<const SceneMesh> prepare_viewport_scene(CorvaneApp& app, double time_s,
                                                        std::optional<double>* phase = nullptr, bool input = false);

// Whether memory was too short for the view's drawing: its scene (of the
// key it has now) or the renderer's buffers at the last paint. The view then
// shows view_memory_note and tries again.
bool view_short_of_memory(const CorvaneApp& app);
// "Mémoire insuffisante : la vue 3D n'a pas pu être dessinée ; elle
// réessaiera dans un instant." / "Not enough memory: the 3D view could not be
// drawn; it will try again shortly."
std::string view_memory_note();
// The frame time at which the view next tries again without input, when it
// waits for memory (`now`: this frame's time). For the renderer's buffers,
// the frame reaching that time is the try and sets the next wait.
std::optional<double> view_memory_retry_time(CorvaneApp& app, double now);

// The cache when it was built from the application state as it is now (the
// phase aside), else null: what the overlays may read instead of asking the
// model and the results again.
const SceneCache* current_scene_cache(const CorvaneApp& app);
// The joints' facts of the state as it is now: the cached ones, or else
// computed afresh (once, not per joint).
std::shared_ptr<const JointFacts> current_joint_facts(const CorvaneApp& app);

// What the claimed area reported this frame.
struct ViewportResponse {
  bool hovered = false;
  bool dragged = false;         // a drag with any button runs
  ui::Vec2 drag_delta{};        // points, this frame
  bool clicked = false;         // the primary button clicked (released without a drag)
  std::optional<ui::Vec2> pointer;  // where, when known (points)
  // The primary button's drag: starts this frame, goes on this frame, and
  // where the button went down (points).
  bool primary_drag_started = false;
  bool primary_dragging = false;
  std::optional<ui::Vec2> press_pointer;
};

// Steps 3 and 4: the drag moves the camera (middle: orbit, or pan with Shift
// or the secondary button; secondary: pan; Alt: orbit) unless a handle drag
// runs; the wheel zooms while the view is hovered.
void apply_camera_gestures(OrbitCamera& camera, const ViewportInput& input, const ViewportResponse& response,
                           float height, bool handle_drag_running);

// The pick ray of a click at `pointer` in `rect` (points).
PickRay viewport_click_ray(const OrbitCamera& camera, ui::Rect rect, ui::Vec2 pointer);

// P·V of the camera for the OpenGL renderer, aspect w / max(h, 1), as f32.
std::array<float, 16> viewport_view_proj_gl(const OrbitCamera& camera, ui::Rect rect);

// The body of the central panel, once per frame.
void show_viewport(CorvaneApp& app, ui::Context& ctx, ui::Rect rect);

// A handle drag (X/Y/Z handles of a selected joint) runs: the camera stays.
bool viewport_handle_drag_running(const CorvaneApp& app);
// A primary click in the view, dispatched by the tool mode (Ctrl as held now).
void dispatch_view_click(CorvaneApp& app, ui::Context& ctx, const PickRay& ray, double fov_y, double height);
// Overlays, chips, handles and hover read-outs drawn over the scene.
void draw_viewport_overlays(CorvaneApp& app, ui::Context& ctx, ui::Rect rect, const ViewportResponse& response);

// The import report window is shown (the overlap pair waits for it).
bool import_report_shown(const CorvaneApp& app);

}  // namespace corvane
