/*
 * Builds, on a job's own thread, the scene the 3D view will need when that job's results arrive,
 * and hands it to the interface thread once. The constructor copies the view, its key and the
 * display settings at job start. prepare or prepare_modes then applies to that copy what the
 * intake will do, and calls build, which stores the finished scene under mutex_. take hands the
 * scene over only when its key matches, ignoring the phase's value. take_prepared_scene checks the
 * solve slot, then the modal slot, and releases each finished job's preparation.
 */
#include "app/viewport/prepared_scene.h"

#include <exception>
#include <utility>

#include <spdlog/spdlog.h>

#include "app/jobs/intake.h"
#include "app/jobs/model_stamp.h"
#include "app/state.h"
#include "app/viewport/overlays.h"

namespace corvane {

// start_key_ is taken with no phase; prepare and prepare_modes derive their keys from it by
// overwriting single fields.
ScenePreparation::ScenePreparation(const CorvaneApp& app)
    : start_key_(scene_key(app, viewport_scene_input(app, std::nullopt))),
      view_(app.view),
      overlap_pair_(viewport_overlap_pair(app)),
      unassigned_color_(app.prefs.unassigned_color),
      dark_theme_(scene_theme_is_dark()),
      animate_(app.view.animate),
      modal_generation_(app.modal_generation) {}

void ScenePreparation::build(SceneKey key, const SceneInput& input, const CaseResult* result) noexcept {
  try {
    SceneColoring coloring = scene_coloring(input);
    PreparedScene prepared;
    // A present phase means the view animates, so build_scene_motion makes a still base plus
    // per-vertex offsets to full deformation; it returns none when the two builds differ in vertex
    // count.
    if (key.phase) {
      if (std::optional<SceneMotion> motion = build_scene_motion(input, coloring, 0)) {
        prepared.motion = std::make_shared<SceneMotion>(std::move(*motion));
      } else {
        return;  // its shapes differ from phase to phase: the view builds each
      }
    } else {
      prepared.scene = std::make_shared<SceneMesh>(build_scene_mesh(input, coloring, 0));
    }
    prepared.joints =
        std::make_shared<const JointFacts>(joint_facts(input.model, input.view.hidden_segments, coloring.active_case));
    prepared.values = std::make_shared<const std::optional<ResultValues>>(std::move(coloring.values));
    prepared.segment_index = std::make_shared<const SegmentPickIndex>(segment_pick_index(input.model));
    // The element index needs both a readable static result and a mesh; prepare_modes passes no
    // result, so modal scenes never carry one.
    if (result && input.mesh) {
      prepared.element_index = std::make_shared<const ElementPickIndex>(
          element_pick_index(*input.mesh, *result, readout_amplitude(input.view, input.model, *result)));
    }
    prepared.key = std::move(key);
    // Only the final move is locked, so take on the interface thread waits for an assignment, not
    // a build. A throw before this leaves prepared_ unchanged.
    std::lock_guard lock(mutex_);
    prepared_ = std::move(prepared);
  } catch (const std::exception& e) {
    auto logger = spdlog::get("corvane::viewport");
    if (!logger) logger = spdlog::default_logger();
    logger->warn("Scène des résultats non préparée : {}", e.what());
  }
}

void ScenePreparation::prepare(const Model& model, const Mesh& mesh, const StaticResults& results) noexcept {
  if (results.cases.empty()) return;
  // The view as the intake will leave it.
  ViewState view = view_;
  show_static_results(view, results);
  const auto solved = results.cases.find(*view.active_case);
  SceneKey key = start_key_;
  key.results_mode = view.results_mode;
  key.color_mode = view.color_mode;
  key.active_case = view.active_case;
  // The key is stamped with the model at job start. If the application's model has changed by
  // arrival, the keys differ and take declines.
  key.static_results = start_key_.model;  // stamped with the model the job solved
  // The 0.0 only marks that a phase is present; take ignores its value.
  key.phase = animate_ ? std::optional<double>(0.0) : std::nullopt;
  const SceneInput input{.overlap_pair = overlap_pair_,
                         .phase = key.phase,
                         .model = model,
                         .view = view,
                         .mesh = &mesh,
                         .case_result = &solved->second,
                         .mode_shape = nullptr,
                         .unassigned_color = unassigned_color_,
                         .dark_theme = dark_theme_};
  // The hover reads the shown case's result only when the mesh is the one
  // it was made with.
  const CaseResult& result = solved->second;
  // Example: a mesh of 10 nodes and 9 elements needs 10 displacements and 9 element entries; any
  // other counts give no hover result.
  const bool readable =
      result.displacements.size() == mesh.nodes.size() && result.elements.size() == mesh.elements.size();
  build(std::move(key), input, readable ? &result : nullptr);
}

void ScenePreparation::prepare_modes(const Model& model, const Mesh& mesh, const ModalResult& modes) noexcept {
  if (modes.shapes.empty()) return;
  // The view as the intake leaves it: the first mode of a new generation shown.
  SceneKey key = start_key_;
  // Mode 0 of the next modal generation is what the intake will show once these modes arrive.
  key.modal = SceneKey::Modal{0, modal_generation_ + 1};
  key.phase = animate_ ? std::optional<double>(0.0) : std::nullopt;
  const SceneInput input{.overlap_pair = overlap_pair_,
                         .phase = key.phase,
                         .model = model,
                         .view = view_,
                         .mesh = &mesh,
                         .case_result = nullptr,
                         .mode_shape = &modes.shapes.front(),
                         .unassigned_color = unassigned_color_,
                         .dark_theme = dark_theme_};
  build(std::move(key), input, nullptr);
}

std::optional<PreparedScene> ScenePreparation::take(const SceneKey& key) {
  std::lock_guard lock(mutex_);
  // A still preparation never serves an animated view, and an animated one never serves a still
  // view.
  if (!prepared_ || prepared_->key.phase.has_value() != key.phase.has_value()) return std::nullopt;
  SceneKey aside = key;
  // Example: a view asking at phase 0.3 still matches a scene prepared at 0.0, because only the
  // phase's value is overwritten before comparing.
  aside.phase = prepared_->key.phase;
  if (!(aside == prepared_->key)) return std::nullopt;
  // Leaves prepared_ empty, so a second take returns none.
  return std::exchange(prepared_, std::nullopt);
}

std::shared_ptr<ScenePreparation> scene_preparation(const CorvaneApp& app) {
  if (app.view.animation_phase) return nullptr;
  if (app.modal_open && modal_results_current(app)) return nullptr;
  return std::make_shared<ScenePreparation>(app);
}

std::shared_ptr<ScenePreparation> modal_scene_preparation(const CorvaneApp& app) {
  if (app.view.animation_phase || !app.modal_open) return nullptr;
  if (is_result_mode(app.view.color_mode) && viewport_scene_input(app, std::nullopt).case_result) return nullptr;
  return std::make_shared<ScenePreparation>(app);
}

std::optional<PreparedScene> take_prepared_scene(CorvaneApp& app, const SceneKey& key) {
  std::optional<PreparedScene> prepared;
  // A slot whose job still has a receiver is left alone. Otherwise only the first matching scene
  // is kept, and the slot is released either way.
  auto from = [&](auto& slot, bool running) {
    if (!slot || running) return;
    const auto preparation = std::dynamic_pointer_cast<ScenePreparation>(slot);
    if (preparation && !prepared) prepared = preparation->take(key);
    slot.reset();  // taken, or prepared for a view that has changed since
  };
  from(app.solve_scene, app.solve_rx.has_value());
  from(app.modal_scene, app.modal_rx.has_value());
  return prepared;
}

}  // namespace corvane
