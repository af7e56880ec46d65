// The view's scene while it animates: the geometry is built once, each
// frame's scene only points at it with the factor of its phase; what the
// overlays read is kept with it; anything else in the key builds again.

#include <gtest/gtest.h>

#include "app/state.h"
#include "app/viewport/scene_fixture.h"
#include "app/viewport/viewport.h"

namespace corvane {
namespace {

// Two segments in a row with a current static result of case 50 (the tip
// joint down by 4) and a current modal result.
class ViewportMotion : public ::testing::Test {
 protected:
  void SetUp() override {
    app.model = test::segment_row(2);
    app.model.cases[50] = LoadCase{"C"};
    raise_model_epoch(app);
    ASSERT_TRUE(make_mesh_current(app).ok());
    const Mesh& mesh = app.mesh->value;
    StaticResults results;
    CaseResult r = test::uniform_result(mesh);
    r.displacements[2] = {0, 0, -4, 0, 0, 0};
    r.max_displacement = 4;
    results.cases[50] = r;
    app.static_results = Stamped<StaticResults>{results, current_stamp(app)};
    ModalResults modal;
    modal.frequencies = {10};
    modal.shapes.assign(1, std::vector<std::array<double, 6>>(mesh.nodes.size(), {0, 0, 1, 0, 0, 0}));
    modal.selected_mode = 0;
    modal.stamp = current_stamp(app);
    app.modal_results = modal;
    app.view.active_case = 50;
    app.view.results_mode = true;
    app.view.animate = true;
    app.view.animation_period = 2;
  }
  CorvaneApp app;
};

TEST_F(ViewportMotion, FramesOfAnAnimationShareOneGeometry) {
  struct Row {
    double time, factor;
  };
  // A 2 s period: phases 0.1, 0.25, 0.5 and 0.9; (1 − cos 2πφ) / 2.
  const Row rows[] = {{0.2, 0.0954915}, {0.5, 0.5}, {1.0, 1.0}, {1.8, 0.0954915}};
  std::shared_ptr<const SceneMotion> motion;
  std::shared_ptr<const JointFacts> joints;
  u64 generation = app.scene_generation;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.time);
    const auto scene = prepare_viewport_scene(app, r.time);
    EXPECT_EQ(scene->generation, ++generation);  // a new scene per phase …
    ASSERT_TRUE(scene->motion);
    EXPECT_TRUE(scene->triangles.empty());      // … with no lists of its own
    if (!motion) motion = scene->motion;
    if (!joints) joints = app.scene_cache->joints;
    EXPECT_EQ(scene->motion, motion);            // one geometry for all phases
    EXPECT_EQ(app.scene_cache->joints, joints);  // and one set of joint facts
    EXPECT_NEAR(scene->factor, r.factor, 1e-6);
  }
  ASSERT_TRUE(motion->moves());
  // The geometry is the scene at phase 0, with a generation of its own.
  EXPECT_EQ(motion->base, build_scene_mesh(viewport_scene_input(app, 0.0), motion->base.generation));
  EXPECT_EQ(scene_lists(*prepare_viewport_scene(app, 1.0)).triangles, motion->base.triangles);

  // A change of colour builds another geometry; stopping makes a still scene.
  app.view.color_mode = ColorMode::SafetyFactor;
  const auto recoloured = prepare_viewport_scene(app, 0.4);
  ASSERT_TRUE(recoloured->motion);
  EXPECT_NE(recoloured->motion, motion);
  app.view.animate = false;
  const auto still = prepare_viewport_scene(app, 0.6);
  EXPECT_FALSE(still->motion);
  EXPECT_EQ(*still, build_scene_mesh(viewport_scene_input(app, std::nullopt), still->generation));
}

TEST_F(ViewportMotion, ModeShapeSwingsBothWays) {
  app.modal_open = true;
  // sin 2πφ at phases 0.25 and 0.75.
  const auto up = prepare_viewport_scene(app, 0.5);
  const auto down = prepare_viewport_scene(app, 1.5);
  ASSERT_TRUE(up->motion);
  EXPECT_EQ(up->motion, down->motion);
  EXPECT_NEAR(up->factor, 1.0, 1e-6);
  EXPECT_NEAR(down->factor, -1.0, 1e-6);
}

TEST_F(ViewportMotion, ImposedPhaseOfAStillSceneMovesNothing) {
  // A capture's phase on the undeformed model: one scene, nothing to move.
  app.view.results_mode = false;
  app.view.animate = false;
  app.view.animation_phase = 0.3;
  const auto scene = prepare_viewport_scene(app, 0);
  ASSERT_TRUE(scene->motion);
  EXPECT_FALSE(scene->motion->moves());
  EXPECT_EQ(scene_lists(*scene).triangles, build_scene_mesh(viewport_scene_input(app, 0.3), 1).triangles);
  EXPECT_EQ(prepare_viewport_scene(app, 5).get(), scene.get());  // the same phase: the same scene
}

}  // namespace
}  // namespace corvane
