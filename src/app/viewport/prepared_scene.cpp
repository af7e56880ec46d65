#include "app/viewport/prepared_scene.h"

#include <exception>
#include <utility>

#include <spdlog/spdlog.h>

#include "app/jobs/intake.h"
#include "app/jobs/model_stamp.h"
#include "app/state.h"

namespace corvane {

ScenePreparation::ScenePreparation(const CorvaneApp& app)
    : start_key_(scene_key(app, viewport_scene_input(app, std::nullopt))),
      view_(app.view),
      overlap_pair_(viewport_overlap_pair(app)),
      unassigned_color_(app.prefs.unassigned_color),
      dark_theme_(scene_theme_is_dark()),
      animate_(app.view.animate) {}

void ScenePreparation::prepare(const Model& model, const Mesh& mesh, const StaticResults& results) noexcept {
  if (results.cases.empty()) return;
  try {
    // The view as the intake will leave it.
    ViewState view = view_;
    show_static_results(view, results);
    const auto solved = results.cases.find(*view.active_case);
    SceneKey key = start_key_;
    key.results_mode = view.results_mode;
    key.color_mode = view.color_mode;
    key.active_case = view.active_case;
    key.static_results = start_key_.model;  // stamped with the model the job solved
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
    SceneColoring coloring = scene_coloring(input);
    PreparedScene prepared;
    if (animate_) {
      if (std::optional<SceneMotion> motion = build_scene_motion(input, coloring, 0)) {
        prepared.motion = std::make_shared<SceneMotion>(std::move(*motion));
      } else {
        return;  // its shapes differ from phase to phase: the view builds each
      }
    } else {
      prepared.scene = std::make_shared<SceneMesh>(build_scene_mesh(input, coloring, 0));
    }
    prepared.joints = std::make_shared<const JointFacts>(joint_facts(model, view.hidden_segments, coloring.active_case));
    prepared.values = std::make_shared<const std::optional<ResultValues>>(std::move(coloring.values));
    prepared.key = std::move(key);
    std::lock_guard lock(mutex_);
    prepared_ = std::move(prepared);
  } catch (const std::exception& e) {
    auto logger = spdlog::get("corvane::viewport");
    if (!logger) logger = spdlog::default_logger();
    logger->warn("Scène des résultats non préparée : {}", e.what());
  }
}

std::optional<PreparedScene> ScenePreparation::take(const SceneKey& key) {
  std::lock_guard lock(mutex_);
  if (!prepared_ || prepared_->key.phase.has_value() != key.phase.has_value()) return std::nullopt;
  SceneKey aside = key;
  aside.phase = prepared_->key.phase;
  if (!(aside == prepared_->key)) return std::nullopt;
  return std::exchange(prepared_, std::nullopt);
}

std::shared_ptr<ScenePreparation> scene_preparation(const CorvaneApp& app) {
  if (app.view.animation_phase) return nullptr;
  if (app.modal_open && modal_results_current(app)) return nullptr;
  return std::make_shared<ScenePreparation>(app);
}

}  // namespace corvane
