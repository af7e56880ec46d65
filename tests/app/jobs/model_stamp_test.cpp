/*
 * Tests that meshes, static results and mode shapes are read only while their ModelStamp, an epoch
 * and a revision, both match the model's. They also check that a mesh is read only when the stamp
 * it was built for matches, and that a case result or mode shape is read only when its row counts
 * fit the current mesh.
 */
#include <gtest/gtest.h>

#include "app/job_fixture.h"
#include "app/jobs/model_stamp.h"
#include "app/state.h"

namespace corvane {
namespace {

// One raise on a fresh app gives epoch 1, which the first test checks against the model's own
// revision.
CorvaneApp cantilever_app() {
  CorvaneApp app;
  app.model = test::JobCantilever().model;
  raise_model_epoch(app);
  return app;
}

TEST(ModelStamp, CurrentOnlyWhenEpochAndRevisionBothMatch) {
  CorvaneApp app = cantilever_app();
  const ModelStamp now = current_stamp(app);
  EXPECT_EQ(now, (ModelStamp{1, app.model.revision}));
  struct Row {
    ModelStamp stamp;
    bool current;
  };
  // Each row moves the epoch or the revision by one, up or down; only the unchanged stamp is
  // current.
  const Row rows[] = {
      {now, true},
      {{now.epoch, now.revision + 1}, false},
      {{now.epoch, now.revision - 1}, false},
      {{now.epoch + 1, now.revision}, false},
      {{now.epoch - 1, now.revision}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_current(app, r.stamp), r.current) << r.stamp.epoch << "/" << r.stamp.revision;
}

TEST(ModelStamp, MakeMeshCurrentRebuildsOnlyWhenStale) {
  CorvaneApp app = cantilever_app();
  EXPECT_EQ(current_mesh(app), nullptr);
  ASSERT_TRUE(make_mesh_current(app));
  ASSERT_NE(current_mesh(app), nullptr);
  EXPECT_EQ(app.mesh->stamp, current_stamp(app));
  EXPECT_EQ(current_mesh(app)->elements.size(), 4u);

  // Current: kept as it is (a marker survives).
  app.mesh->value.nodes.push_back({7, 7, 7});
  // The stamp still matches, so nothing is rebuilt and the marker stays, keeping six nodes.
  ASSERT_TRUE(make_mesh_current(app));
  EXPECT_EQ(app.mesh->value.nodes.size(), 6u);

  // Same revision, new epoch (another project): stale, rebuilt.
  app.model.segments.begin()->second.subdivisions = 2;
  raise_model_epoch(app);
  EXPECT_FALSE(mesh_is_current(app));
  EXPECT_EQ(current_mesh(app), nullptr);
  ASSERT_TRUE(make_mesh_current(app));
  EXPECT_EQ(current_mesh(app)->elements.size(), 2u);

  // A stale result is read only against the mesh of its own model copy.
  const ModelStamp mesh_stamp = app.mesh->stamp;
  EXPECT_EQ(mesh_for_stamp(app, mesh_stamp), &app.mesh->value);
  // The same revision under an earlier epoch finds no mesh.
  EXPECT_EQ(mesh_for_stamp(app, {mesh_stamp.epoch - 1, mesh_stamp.revision}), nullptr);

  // A model too large to mesh: the error, and the mesh left as it was.
  const ModelStamp before = app.mesh->stamp;
  // Twenty million subdivisions plus a revision bump make meshing refuse, so the stored mesh keeps
  // its old stamp. With the revision moved on, no current mesh remains.
  app.model.segments.begin()->second.subdivisions = 20'000'000;
  bump_revision(app.model);
  const Status refused = make_mesh_current(app);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("Maillage trop grand", 0), 0u);
  EXPECT_EQ(app.mesh->stamp, before);
  EXPECT_EQ(current_mesh(app), nullptr);
}

TEST(ModelStamp, CaseResultIsReadableOnlyAgainstItsOwnMesh) {
  CorvaneApp app = cantilever_app();
  ASSERT_TRUE(make_mesh_current(app));
  const Mesh& mesh = app.mesh->value;
  const u64 case_id = app.model.cases.begin()->first;
  CaseResult fitting;
  // The fitting result has one row per node and per element; each later row breaks exactly one of
  // the conditions.
  fitting.displacements.resize(mesh.nodes.size());
  fitting.elements.resize(mesh.elements.size());
  CaseResult short_rows = fitting;
  short_rows.displacements.pop_back();
  CaseResult short_elements = fitting;
  short_elements.elements.pop_back();

  struct Row {
    const char* what;
    CaseResult result;
    u64 asked;
    bool stale;
    bool readable;
  };
  const Row rows[] = {
      {"fitting", fitting, case_id, false, true},
      {"another case", fitting, case_id + 100, false, false},
      {"one displacement row short", short_rows, case_id, false, false},
      {"one element short", short_elements, case_id, false, false},
      {"stale", fitting, case_id, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    StaticResults results;
    results.cases[case_id] = r.result;
    ModelStamp stamp = current_stamp(app);
    // Lowering the epoch by one ages the stored results, so neither the whole results nor the case
    // can be read.
    if (r.stale) stamp.epoch -= 1;
    app.static_results = Stamped<StaticResults>{results, stamp};
    EXPECT_EQ(current_case_result(app, r.asked) != nullptr, r.readable);
    EXPECT_EQ(current_static_results(app) != nullptr, !r.stale);
  }
  // With no results stored, any case lookup gives null.
  app.static_results.reset();
  EXPECT_EQ(current_case_result(app, case_id), nullptr);
}

TEST(ModelStamp, ModeShapeOnlyWhenItFitsTheCurrentMesh) {
  CorvaneApp app = cantilever_app();
  ASSERT_TRUE(make_mesh_current(app));
  const std::size_t nodes = app.mesh->value.nodes.size();
  ModalResults modal;
  modal.frequencies = {10, 20};
  // Mode 0 has one row per node and mode 1 one row fewer; index 2 lies past both modes.
  modal.shapes = {std::vector<std::array<double, 6>>(nodes), std::vector<std::array<double, 6>>(nodes - 1)};
  modal.stamp = current_stamp(app);
  app.modal_results = modal;
  EXPECT_NE(current_mode_shape(app, 0), nullptr);
  EXPECT_EQ(current_mode_shape(app, 1), nullptr);  // shorter than the mesh
  EXPECT_EQ(current_mode_shape(app, 2), nullptr);  // no such mode
  // Bumping the revision leaves the modal stamp behind, so even the fitting mode 0 is refused.
  bump_revision(app.model);
  EXPECT_EQ(current_mode_shape(app, 0), nullptr);
  EXPECT_FALSE(modal_results_current(app));
}

}  // namespace
}  // namespace corvane
