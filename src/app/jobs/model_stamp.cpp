/*
 * Decides whether a mesh or a result still belongs to the model on screen by comparing its (epoch,
 * revision) stamp with current_stamp. carry_stamp moves every stored stamp forward when the same
 * model takes a new revision. make_mesh_current rebuilds the mesh only when it is missing or
 * stale. It parks the outgoing mesh in results_mesh while stored static results or a running solve
 * were made with it, so mesh_for_stamp can still find it. The accessors return pointers only when
 * the stamps are current and, for case results and mode shapes, when the list lengths match the
 * current mesh.
 */
#include "app/jobs/model_stamp.h"

#include "app/state.h"

namespace corvane {

// The stamp pairs the application's epoch counter with the model's revision; both must match for a
// value to be current.
ModelStamp current_stamp(const CorvaneApp& app) { return ModelStamp{app.model_epoch, app.model.revision}; }

bool is_current(const CorvaneApp& app, const ModelStamp& stamp) { return stamp == current_stamp(app); }

void raise_model_epoch(CorvaneApp& app) { ++app.model_epoch; }

void carry_stamp(CorvaneApp& app, const ModelStamp& from, const ModelStamp& to) {
  // Only stamps exactly equal to `from` move; a value from another epoch or revision stays stale.
  const auto carry = [&](ModelStamp& stamp) {
    if (stamp == from) stamp = to;
  };
  // The revision a mesh or a case result records of its model goes along:
  // the solver and the readings compare it with the model's.
  const auto carry_mesh = [&](Stamped<Mesh>& mesh) {
    // Besides the stamp, the revision stored inside the mesh moves too, but only when it equals
    // from.revision.
    if (mesh.stamp != from) return;
    mesh.stamp = to;
    if (mesh.value.revision == from.revision) mesh.value.revision = to.revision;
  };
  carry(app.saved_stamp);
  if (app.save_in_flight) carry(*app.save_in_flight);
  if (app.mesh) carry_mesh(*app.mesh);
  if (app.results_mesh) carry_mesh(*app.results_mesh);
  // Each case result carries its own revision, and those equal to from.revision are moved along
  // with the container's stamp.
  if (app.static_results && app.static_results->stamp == from) {
    app.static_results->stamp = to;
    for (auto& [id, result] : app.static_results->value.cases) {
      if (result.revision == from.revision) result.revision = to.revision;
    }
  }
  if (app.modal_results) carry(app.modal_results->stamp);
  if (app.study_results) carry(app.study_results->stamp);
  if (app.model_totals) carry(app.model_totals->stamp);
  // Pending receivers are carried too, so a job started before the revision change still delivers
  // a current result.
  if (app.solve_rx) carry(app.solve_rx->stamp);
  if (app.study_rx) carry(app.study_rx->stamp);
  if (app.modal_rx) carry(app.modal_rx->stamp);
}

bool mesh_is_current(const CorvaneApp& app) { return app.mesh && is_current(app, app.mesh->stamp); }

const Mesh* current_mesh(const CorvaneApp& app) { return mesh_is_current(app) ? &app.mesh->value : nullptr; }

const Mesh* mesh_for_stamp(const CorvaneApp& app, const ModelStamp& stamp) {
  // The current mesh is checked first, then the one kept aside for results. If neither was made
  // from `stamp`, the result is null.
  if (app.mesh && app.mesh->stamp == stamp) return &app.mesh->value;
  if (app.results_mesh && app.results_mesh->stamp == stamp) return &app.results_mesh->value;
  return nullptr;
}

Status make_mesh_current(CorvaneApp& app) {
  if (mesh_is_current(app)) return {};
  // On a build error the function returns before touching app.mesh, so the previous mesh is kept.
  Result<Mesh> built = build_mesh(app.model);
  if (!built) return fail(built.error());
  // The outgoing mesh stays aside while results made with it are stored or
  // on their way.
  if (app.mesh) {
    const ModelStamp old = app.mesh->stamp;
    // The old mesh is parked only when stored static results or a pending solve carry its stamp.
    // Otherwise it is dropped by the assignment below, and any earlier results_mesh is overwritten
    // only when parking.
    if ((app.static_results && app.static_results->stamp == old) || (app.solve_rx && app.solve_rx->stamp == old)) {
      app.results_mesh = std::move(app.mesh);
    }
  }
  app.mesh = Stamped<Mesh>{std::move(built).value(), current_stamp(app)};
  return {};
}

bool static_results_current(const CorvaneApp& app) {
  return app.static_results && is_current(app, app.static_results->stamp);
}

bool modal_results_current(const CorvaneApp& app) {
  return app.modal_results && is_current(app, app.modal_results->stamp);
}

bool study_results_current(const CorvaneApp& app) {
  return app.study_results && is_current(app, app.study_results->stamp);
}

const StaticResults* current_static_results(const CorvaneApp& app) {
  return static_results_current(app) ? &app.static_results->value : nullptr;
}

const CaseResult* current_case_result(const CorvaneApp& app, u64 case_id) {
  const StaticResults* results = current_static_results(app);
  const Mesh* mesh = current_mesh(app);
  if (!results || !mesh) return nullptr;
  const auto it = results->cases.find(case_id);
  if (it == results->cases.end()) return nullptr;
  const CaseResult& r = it->second;
  // A result whose displacement count differs from the node count, or whose element count differs
  // from the element count, cannot be indexed by this mesh and yields null.
  if (r.displacements.size() != mesh->nodes.size() || r.elements.size() != mesh->elements.size()) return nullptr;
  return &r;
}

const ModalResults* current_modal_results(const CorvaneApp& app) {
  return modal_results_current(app) ? &*app.modal_results : nullptr;
}

const std::vector<std::array<double, 6>>* current_mode_shape(const CorvaneApp& app, std::size_t mode) {
  const ModalResults* modal = current_modal_results(app);
  const Mesh* mesh = current_mesh(app);
  if (!modal || !mesh || mode >= modal->shapes.size()) return nullptr;
  const auto& shape = modal->shapes[mode];
  // The shape is returned only when it has exactly one record per node of the current mesh.
  return shape.size() == mesh->nodes.size() ? &shape : nullptr;
}

}  // namespace corvane
