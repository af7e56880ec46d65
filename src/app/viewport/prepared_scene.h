#pragma once
// The first scene of a static solve's results, prepared by the solve's job,
// so that their arrival does not stop the interface while a large deformed
// scene is built (on a 26,000-segment lattice, hundreds of megabytes of
// vertices). The view as it is when the solve starts is copied; after the
// solve the job applies to it what the intake will (the shown case, von
// Mises in place of a property colour mode, the results view on) and builds
// that scene with the job's own model, mesh and results, which are those of
// the application as long as its model stays as it was. On arrival the view
// adopts the prepared scene when the key it needs is the one prepared, and
// builds its own otherwise (the view or the model changed meanwhile).

#include <memory>
#include <mutex>
#include <optional>

#include "app/jobs/jobs.h"
#include "app/viewport/joint_facts.h"
#include "app/viewport/scene.h"
#include "app/viewport/scene_colors.h"
#include "app/viewport/viewport.h"
#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/recovery.h"

namespace corvane {

struct CorvaneApp;

struct PreparedScene {
  SceneKey key;                            // phase: present when the view animates (its value aside)
  std::shared_ptr<SceneMesh> scene;        // still; its generation is given on adoption
  std::shared_ptr<SceneMotion> motion;     // or animated
  std::shared_ptr<const JointFacts> joints;
  std::shared_ptr<const std::optional<ResultValues>> values;
};

class ScenePreparation final : public SolvePreparation {
 public:
  // The view of `app` now, for a solve of its model starting now.
  explicit ScenePreparation(const CorvaneApp& app);

  // In the job, after the solve and before its results are sent. Nothing
  // is prepared when no case was solved; a failure (memory) is logged and
  // leaves nothing prepared, the results go on.
  void prepare(const Model& model, const Mesh& mesh, const StaticResults& results) noexcept override;

  // On the interface thread, once the results arrived: the prepared scene
  // when it was prepared for `key` (the phase's value aside, not its
  // presence), else none; taken once.
  std::optional<PreparedScene> take(const SceneKey& key);

 private:
  SceneKey start_key_;
  ViewState view_;
  std::optional<std::pair<u64, u64>> overlap_pair_;
  std::optional<Rgb> unassigned_color_;
  bool dark_theme_ = false;
  bool animate_ = false;
  std::mutex mutex_;
  std::optional<PreparedScene> prepared_;
};

// The preparation of a solve starting now; none when the scene on arrival
// cannot be foreseen (the modal window shows current modes, or a capture
// imposes the phase).
std::shared_ptr<ScenePreparation> scene_preparation(const CorvaneApp& app);

}  // namespace corvane
