#pragma once
// The first scene of a job's results, prepared by the job, so that their
// arrival does not stop the interface while a large deformed scene is built
// (on a 26,000-segment lattice, hundreds of megabytes of vertices). The view
// as it is when the job starts is copied; after the analysis the job applies
// to it what the intake will (a static solve: the shown case, von Mises in
// place of a property colour mode, the results view on; a modal analysis:
// its first mode shown) and builds that scene with the job's own model, mesh
// and results, which are those of the application as long as its model
// stays as it was, with the joints' facts, the colour values and the hover
// picks' indexes that go with it. On arrival the view adopts the prepared
// scene when the key it needs is the one prepared, and builds its own
// otherwise (the view or the model changed meanwhile).

#include <memory>
#include <mutex>
#include <optional>

#include "app/jobs/jobs.h"
#include "app/viewport/joint_facts.h"
#include "app/viewport/picking.h"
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
  // The hover's picks, as the view would make them on first use; the
  // elements' only for a static result's scene.
  std::shared_ptr<const ElementPickIndex> element_index;
  std::shared_ptr<const SegmentPickIndex> segment_index;
};

class ScenePreparation final : public SolvePreparation, public ModalPreparation {
 public:
  // The view of `app` now, for a job on its model starting now.
  explicit ScenePreparation(const CorvaneApp& app);

  // In the solve's job, after the solve and before its results are sent.
  // Nothing is prepared when no case was solved; a failure (memory) is
  // logged and leaves nothing prepared, the results go on.
  void prepare(const Model& model, const Mesh& mesh, const StaticResults& results) noexcept override;
  // In the modal job, likewise: the scene of the first mode, when there is one.
  void prepare_modes(const Model& model, const Mesh& mesh, const ModalResult& modes) noexcept override;

  // On the interface thread, once the results arrived: the prepared scene
  // when it was prepared for `key` (the phase's value aside, not its
  // presence), else none; taken once.
  std::optional<PreparedScene> take(const SceneKey& key);

 private:
  // Builds the scene of `input` for `key` (its phase's presence: animated)
  // and keeps it; `result` is the static result the hover reads, if any.
  void build(SceneKey key, const SceneInput& input, const CaseResult* result) noexcept;

  SceneKey start_key_;
  ViewState view_;
  std::optional<std::pair<u64, u64>> overlap_pair_;
  std::optional<Rgb> unassigned_color_;
  bool dark_theme_ = false;
  bool animate_ = false;
  u64 modal_generation_ = 0;
  std::mutex mutex_;
  std::optional<PreparedScene> prepared_;
};

// The preparation of a solve starting now; none when the scene on arrival
// cannot be foreseen (the modal window shows current modes, or a capture
// imposes the phase).
std::shared_ptr<ScenePreparation> scene_preparation(const CorvaneApp& app);

// The preparation of a modal analysis starting now; none when its modes
// will not be shown on arrival (the modal window is closed), when a capture
// imposes the phase, or when the scene would read the colours of a static
// result (a result colour mode with a current result of the shown case: the
// job holds no copy of it).
std::shared_ptr<ScenePreparation> modal_scene_preparation(const CorvaneApp& app);

// The prepared scene of a job whose results have arrived, when it was
// prepared for `key`; the finished jobs' preparations are let go either way.
std::optional<PreparedScene> take_prepared_scene(CorvaneApp& app, const SceneKey& key);

}  // namespace corvane
