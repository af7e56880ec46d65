#pragma once
// Which model copy a mesh or a result came from, and whether it still
// belongs to the model on screen.
//
// A revision alone does not say it: an opened project starts at its saved
// revision + 1 and a new one at 2 or 3, so the previous project's results can
// carry the current revision. The application therefore also counts model
// epochs: one at start and one more at every New and Open. A mesh or a result
// is current only when both its epoch and its revision equal the model's;
// otherwise it is stale: the windows may still show it with a warning, the
// 3D view neither draws nor picks it.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/result.h"

namespace corvane {

struct CorvaneApp;
struct CaseResult;
struct StaticResults;
struct StudyResult;
struct ModalResults;

struct ModelStamp {
  u64 epoch = 0;
  u64 revision = 0;
  bool operator==(const ModelStamp&) const = default;
};

// A value with the stamp of the model copy it was made from.
template <class T>
struct Stamped {
  T value;
  ModelStamp stamp;
};

// The stamp of the application's model as it is now.
ModelStamp current_stamp(const CorvaneApp& app);

// True when the stamp is the model's stamp (same epoch, same revision).
bool is_current(const CorvaneApp& app, const ModelStamp& stamp);

// Starts a new model epoch: every mesh and result made so far becomes stale,
// whatever its revision. Called once at start and by New and Open after the
// model has been replaced.
void raise_model_epoch(CorvaneApp& app);

// The model copy of stamp `from` goes on under stamp `to` (the same model,
// its revision raised as undo raises it): what was stamped `from` — the saved
// mark, a save under way, the mesh, the results and the running jobs — is
// stamped `to`, so that it stays current, or saved, with that model.
void carry_stamp(CorvaneApp& app, const ModelStamp& from, const ModelStamp& to);

// ---- the mesh

bool mesh_is_current(const CorvaneApp& app);
// The mesh when it is current, else null.
const Mesh* current_mesh(const CorvaneApp& app);
// The stored mesh, or the one kept aside for the results, when it was made
// from the model copy of `stamp` (current or not), else null: what a stale
// result may still be read against, by its own numbering.
const Mesh* mesh_for_stamp(const CorvaneApp& app, const ModelStamp& stamp);
// Rebuilds the mesh from the model when it is missing or stale and keeps it
// in the application; the error is the mesh builder's text (a model too
// large to mesh), and the previous mesh then stays as it was. A replaced mesh
// that the stored static results or the running solve were made with is
// kept aside (results_mesh).
Status make_mesh_current(CorvaneApp& app);

// ---- the results (present and current; the stale ones are read directly
// from the members, with their stamp)

bool static_results_current(const CorvaneApp& app);
bool modal_results_current(const CorvaneApp& app);
bool study_results_current(const CorvaneApp& app);

// The current static results, else null.
const StaticResults* current_static_results(const CorvaneApp& app);
// The result of one load case, only when it can be read by the current
// mesh's numbering: static results current, mesh current, the case solved,
// and its displacement and element lists as long as the mesh's lists. Else
// null. This is what the 3D view, the hover read-out and the picker read.
const CaseResult* current_case_result(const CorvaneApp& app, u64 case_id);
// The current modal results, else null.
const ModalResults* current_modal_results(const CorvaneApp& app);
// One mode shape (one record per mesh node), only when the modal results
// and the mesh are current, the mode exists and the shape is as long as the
// mesh's node list. Else null.
const std::vector<std::array<double, 6>>* current_mode_shape(const CorvaneApp& app, std::size_t mode);

}  // namespace corvane
