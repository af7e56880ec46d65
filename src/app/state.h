#pragma once
// The application state: the record every screen, command and job reads and
// writes, and the small shared types beside it. The frame loop that runs it
// each frame sits above the screens, in app/frame_loop.h.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/capture.h"
#include "app/commands/snapshot.h"
#include "app/commands/waiting_pairs.h"
#include "app/jobs/channel.h"
#include "app/jobs/intake.h"
#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/gpu.h"
#include "app/shell/preferences.h"
#include "app/shell/status_line.h"
#include "app/viewport/camera.h"
#include "app/viewport/gl_renderer.h"
#include "app/viewport/handles.h"
#include "app/viewport/render_report.h"
#include "app/viewport/view_state.h"
#include "app/viewport/viewport.h"
#include "core/mesh.h"
#include "core/model.h"
#include "core/repair/weld.h"
#include "core/solver/recovery.h"
#include "core/solver/study.h"
#include "framework/context.h"

namespace corvane {

inline constexpr const char* VERSION_TEXT = "0.55.1";

// Screen rectangle of the 3D view, points.
struct ViewportRect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool operator==(const ViewportRect&) const = default;
};

// Segment being pulled by a handle drag: from, to and the axis index.
struct PullPreview {
  Vec3 from{}, to{};
  int axis = 0;
};

// What waits on the question about unsaved changes.
enum class GuardedAction : std::uint8_t { NewProject, OpenProject, Quit };

struct SaveQuestion {
  GuardedAction action = GuardedAction::NewProject;
  // Save was answered and the file written: the action follows in the next
  // frame, right after the Written event has recorded the save.
  bool after_save = false;
  bool operator==(const SaveQuestion&) const = default;
};

// The application state. The members of the capture and the handle drag
// arrive with the parts of the program that use them.
// The model tab's total mass and the stamp of the model it was summed from:
// the sum walks every segment, so it is done once per change of the model,
// not in every frame.
struct ModelTotals {
  ModelStamp stamp;
  double mass = 0;
};

// A value written in place (a field of the model, or of the state, that a
// widget changes without an undo snapshot) and how to put it back. The
// restorer finds what it restores by identifiers, never by address, since
// the model it runs on may be a snapshot made after the write; it neither
// allocates nor throws.
struct InPlaceWrite {
  std::size_t after = 0;  // snapshots of the journal pushed before the write
  std::function<void(CorvaneApp&)> restore;
};

struct UserActionRecord;  // app/commands/action_guard.cpp

// An edit that changed the import report shown (an import, or a linking that
// counted the dangling ends again), kept so that the report goes back and
// forth with the model under undo and redo: the report as it stood on the
// other side of the edit, traded with the one shown each time undo or redo
// crosses the edit (app/commands/import_driver.h).
struct ReportEdit {
  // The place in the undo history of the model the edit left
  // (history_position, app/commands/editing.h).
  u64 position = 0;
  // While the edit is undone: the revision that model keeps on the redo
  // stack, which tells its redo from any other.
  std::optional<u64> undone_at;
  std::optional<WireframeImportReport> other;
};

// What the edits of the user action under way set aside, kept until the
// action ends so that a fault in it can take them back whole
// (app/commands/action_guard.h): how many snapshots it pushed, the values it
// wrote in place and the redo stack its first edit emptied.
struct EditJournal {
  std::size_t snapshots = 0;
  std::vector<InPlaceWrite> writes;
  std::optional<std::vector<ModelSnapshot>> redo;
  // Raised when undo, redo, New, Open or a completed inner action made the
  // log void: what came before is settled and can no longer be taken back.
  u64 settled = 0;
  // The model's revision when the log last became void.
  u64 settled_revision = 0;
  // The innermost user action running (each knows the one around it).
  UserActionRecord* action = nullptr;
};

struct CorvaneApp {
  Model model;
  // Raised at start and by New and Open: with the model's revision it forms
  // the stamp that tells current meshes and results from stale ones.
  u64 model_epoch = 0;
  // The stamp of the model as last saved or opened (or created): the model
  // holds unsaved changes while its stamp differs.
  ModelStamp saved_stamp;
  // A project written by Save whose Written event has not been handled yet:
  // the stamp of the model copy written.
  std::optional<ModelStamp> save_in_flight;
  // The question about unsaved changes, while New, Open or Quit waits on it.
  std::optional<SaveQuestion> save_question;
  // Quit confirmed (nothing unsaved, or the user's answer): the shell closes
  // the window after this frame.
  bool close_window = false;
  // The last frame's own steps ran out of memory (the fault contained): the
  // shell waits a little before the next frame.
  bool frame_short_of_memory = false;
  ViewState view;
  std::optional<u64> modal_case;
  std::optional<PullPreview> pull_preview;
  std::optional<Stamped<StaticResults>> static_results;
  // The last scene the view built and what it was built from.
  std::optional<SceneCache> scene_cache;
  // What the 3D view's renderer says after each paint (its buffers refused
  // for lack of memory), shared with the paint callbacks, and how the view
  // waits for memory.
  std::shared_ptr<ViewRenderReport> render_report = std::make_shared<ViewRenderReport>();
  ViewMemoryWait view_memory;
  // What the running (or just finished) solve's job prepares with its
  // results (the view's first scene of them); taken or dropped by the view
  // once the results arrived.
  std::shared_ptr<SolvePreparation> solve_scene;
  // Makes that preparation for a solve starting now (the view's, set by
  // create); none: nothing is prepared.
  std::function<std::shared_ptr<SolvePreparation>(const CorvaneApp&)> solve_preparation;
  // The same for the running (or just finished) modal analysis, and what
  // makes it.
  std::shared_ptr<ModalPreparation> modal_scene;
  std::function<std::shared_ptr<ModalPreparation>(const CorvaneApp&)> modal_preparation;
  std::optional<ModalResults> modal_results;
  std::optional<ModelTotals> model_totals;
  // The running capture of view images; absent when idle.
  std::optional<CaptureJob> capture_job;
  // The animation being encoded once its pictures are taken; absent when none.
  std::optional<AnimationExport> animation_export;
  // Receiving ends of the running jobs, with the stamp of the model copy
  // each job was handed; absent when that kind of job does not run.
  std::optional<Stamped<OneShotReceiver<StaticResults>>> solve_rx;
  std::optional<Stamped<OneShotReceiver<StudyResult>>> study_rx;
  std::optional<Stamped<OneShotReceiver<ModalOutcome>>> modal_rx;
  // Each model with what the screens kept beside it when it was left.
  std::vector<ModelSnapshot> undo_stack;
  std::vector<ModelSnapshot> redo_stack;
  // The newest snapshot dropped off the bottom of a full undo stack, until
  // the stack has room again because the snapshot that pushed it out was
  // dropped (a gesture that ends where it began), or the history moves on
  // (undo, redo, New, Open).
  std::optional<ModelSnapshot> undo_overflow;
  // Snapshots dropped off the bottom of the full undo stack since the
  // project was made or opened: with the stack's size, the place of the
  // model on screen in its history.
  u64 undo_dropped = 0;
  // Present while a guarded user action runs.
  std::optional<EditJournal> edit_journal;
  StatusLine status;
  // The pairs of overlapping segments waiting for the user's choice, and
  // what is kept about them (app/commands/waiting_pairs.h).
  std::vector<std::pair<u64, u64>> overlap_pairs;
  WaitingPairsMemory overlap_memory;
  bool splash_open = true;
  bool licenses_open = false;
  bool splash_dont_show = false;
  // The sibling product's logo, made the first time its card is drawn.
  std::optional<ui::TextureHandle> logo_texture;
  std::optional<std::filesystem::path> project_path;
  std::optional<Stamped<Mesh>> mesh;
  // The mesh the stored static results (or the running solve) were made
  // with, kept aside once the model moved on, so that their readings can
  // still be shown, as stale, by the numbering they were made with.
  std::optional<Stamped<Mesh>> results_mesh;
  // Summary of the last CAD import; its window is shown while present.
  std::optional<WireframeImportReport> import_report;
  // The edits that changed it, oldest first, while it is shown.
  std::vector<ReportEdit> report_edits;
  std::optional<std::string> error_text;
  // The error window's message, as a hash, when it says that the input of a
  // failed frame did not act: a click acts on its release, which may come
  // after the frame of its press failed, and the command that then completes
  // withdraws the message.
  std::optional<std::size_t> lost_input_message;
  Preferences prefs;
  std::optional<std::string> pending_notice;
  std::optional<Stamped<StudyResult>> study_results;
  std::optional<std::chrono::steady_clock::time_point> study_started;
  // The X/Y/Z handle drag of the view; kind Idle when none runs.
  HandleDrag handle_drag;
  // The OpenGL renderer, built on the first paint; shared with the paint
  // callbacks of the frames.
  SharedGlRenderer gl_renderer = std::make_shared<GlRendererHolder>();
  OrbitCamera camera;
  u64 scene_generation = 0;
  u64 mode_count = 8;
  u64 modal_generation = 0;
  ProgressHandle progress;  // null when no progress is shown
  ViewportRect viewport_rect;
  bool gpu_renderer = false;
  bool preferences_open = false;
  bool about_open = false;
  bool modal_open = false;
  bool modal_sparse = false;
  bool study_summary_open = false;
  bool tradeoff_open = false;
  std::uint8_t tradeoff_quantity = 0;
  bool sensor_readings_open = false;
  // Entries last picked in the built-in section and material pickers of the
  // Library tab; kept for the run (New and Open leave them).
  std::size_t library_section_index = 0;
  std::size_t library_material_index = 0;

  // The two are the frame loop's, defined in app/frame_loop.cpp.
  //
  // Builds the state (fonts and appearance installed into `ctx`, the project
  // of args[1] or a new one, the start-time automation applied). Never fails.
  // `gpu` is the GPU layer's render state when the window runs on it.
  static CorvaneApp create(ui::Context& ctx, gpu::RenderState* gpu, const std::vector<std::string>& args);

  // One frame, in the fixed order of the frame loop.
  void update(ui::Context& ctx);
};

// The new project: default settings, material 1 "Acier S355" and the round
// tube 42.4 × 2.5 as section 2, then the preferences' defaults.
Model new_project_model(const Preferences& prefs);

// Writes the meshing rule and the default material of the preferences into
// the model's settings (revision + 1 only when a library material is added);
// the material it added to the project, if any.
std::optional<u64> apply_preferences_to_model(const Preferences& prefs, Model& model);

// Status line of a freshly started application.
std::string ready_status();


// The central area, where the 3D view is drawn and the fixed windows are
// anchored (the whole display while that area is not known yet), points.
ui::Rect central_area(const CorvaneApp& app, ui::Vec2 display_size);
// Its centre.
ui::Vec2 central_area_centre(const CorvaneApp& app, ui::Vec2 display_size);

}  // namespace corvane
