// The first scene of a solve's results, prepared by the solve's job: adopted
// on arrival when the view needs the scene prepared (as the intake leaves
// the view), built by the view otherwise. The job's copy of the model here is
// given a joint moved 100 mm, so that a scene can be told as prepared by the
// job rather than built by the view.

#include "app/viewport/prepared_scene.h"

#include <array>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "app/job_fixture.h"
#include "app/jobs/intake.h"
#include "app/state.h"
#include "app/viewport/overlays.h"
#include "app/viewport/scene_fixture.h"

namespace corvane {
namespace {

// An application with two segments in a row and a current mesh, the results
// of its case 50 (the tip joint down by 4) as the job sends them, and the
// job's copies of the model and the mesh.
struct Arrival {
  Arrival() {
    app.model = test::segment_row(2);
    app.model.cases[50] = LoadCase{"C"};
    raise_model_epoch(app);
    EXPECT_TRUE(make_mesh_current(app).ok());
    results.cases[50] = test::uniform_result(app.mesh->value);
    results.cases[50].displacements[2] = {0, 0, -4, 0, 0, 0};
    results.cases[50].max_displacement = 4;
    job_model = app.model;
    job_model.nodes.at(1).pos[0] = -100;  // the job's copy, told apart
    job_mesh = build_mesh(job_model).value();
    solved = current_stamp(app);
  }
  // The solve ends: the job prepares, the intake takes the value.
  void arrive(const std::shared_ptr<ScenePreparation>& preparation) {
    if (preparation) preparation->prepare(job_model, job_mesh, results);
    app.solve_scene = preparation;
    take_static_value(app, results, solved);
  }
  // The scene the view would build from the job's copy.
  SceneMesh from_job(std::optional<double> phase, u64 generation) {
    SceneInput in = viewport_scene_input(app, phase);
    const SceneInput job{.overlap_pair = in.overlap_pair,
                         .phase = phase,
                         .model = job_model,
                         .view = app.view,
                         .mesh = &job_mesh,
                         .case_result = &results.cases.at(50),
                         .unassigned_color = in.unassigned_color};
    return build_scene_mesh(job, generation);
  }
  CorvaneApp app;
  StaticResults results;
  Model job_model;
  Mesh job_mesh;
  ModelStamp solved;  // of the model the job solved
};

class PreparedSceneTest : public ::testing::Test, public Arrival {};

// The three lists of a scene (its own, or its motion's base).
std::array<std::vector<SceneVertex>, 3> lists_of(const SceneMesh& scene) {
  const SceneMesh& l = scene_lists(scene);
  return {l.triangles, l.lines, l.wires};
}

TEST_F(PreparedSceneTest, ArrivalAdoptsTheSceneTheJobPrepared) {
  app.view.color_mode = ColorMode::BySection;  // the intake turns it to von Mises
  arrive(scene_preparation(app));
  const u64 before = app.scene_generation;
  const auto scene = prepare_viewport_scene(app, 0);
  EXPECT_EQ(app.scene_generation, before + 1);
  EXPECT_EQ(scene->generation, app.scene_generation);
  EXPECT_EQ(app.view.color_mode, ColorMode::VonMises);
  EXPECT_EQ(*scene, from_job(std::nullopt, scene->generation));
  ASSERT_TRUE(app.scene_cache->joints);
  EXPECT_EQ(app.scene_cache->joints->ids.size(), 3u);
  ASSERT_TRUE(app.scene_cache->values && *app.scene_cache->values);
  EXPECT_FALSE(app.solve_scene);  // taken
}

TEST(PreparedSceneChanged, ViewChangedDuringTheSolveBuildsItsOwn) {
  struct Row {
    const char* what;
    std::function<void(CorvaneApp&)> change;
  };
  const Row rows[] = {
      {"wireframe", [](CorvaneApp& a) { a.view.wireframe_display = true; }},
      {"a segment hidden", [](CorvaneApp& a) { a.view.hidden_segments.insert(101); }},
      {"the animation started", [](CorvaneApp& a) { a.view.animate = true; }},
      {"a dark theme", [](CorvaneApp&) { ui::set_current_palette(1); }},
      {"the model edited", [](CorvaneApp& a) { bump_revision(a.model); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Arrival f;
    const auto preparation = scene_preparation(f.app);
    r.change(f.app);
    f.arrive(preparation);
    const auto scene = prepare_viewport_scene(f.app, 0);
    const std::optional<double> phase = scene->motion ? std::optional<double>(0.0) : std::nullopt;
    EXPECT_EQ(lists_of(*scene), lists_of(build_scene_mesh(viewport_scene_input(f.app, phase), 1)));
    EXPECT_NE(lists_of(*scene), lists_of(f.from_job(phase, 1)));
    EXPECT_FALSE(f.app.solve_scene);  // dropped
    ui::set_current_palette(0);
  }
}

TEST_F(PreparedSceneTest, AnimatedViewGetsThePreparedGeometry) {
  app.view.animate = true;
  arrive(scene_preparation(app));
  const auto frame = prepare_viewport_scene(app, 0.5);  // phase 0.25 of 2 s
  ASSERT_TRUE(frame->motion);
  EXPECT_TRUE(frame->motion->moves());
  EXPECT_EQ(frame->motion->base.triangles, from_job(0.0, 1).triangles);
  EXPECT_EQ(frame->motion->base.generation, frame->generation);
  EXPECT_NEAR(frame->factor, 0.5, 1e-6);
}

TEST_F(PreparedSceneTest, NothingPreparedForAFailedSolveOrAShownMode) {
  // No case solved: nothing to prepare, the view builds.
  const auto preparation = scene_preparation(app);
  preparation->prepare(job_model, job_mesh, StaticResults{});
  EXPECT_FALSE(preparation->take(scene_key(app, viewport_scene_input(app, std::nullopt))));
  // The modal window showing current modes, or a capture's phase: no preparation.
  ModalResults modal;
  modal.stamp = current_stamp(app);
  app.modal_results = modal;
  app.modal_open = true;
  EXPECT_FALSE(scene_preparation(app));
  app.modal_open = false;
  app.view.animation_phase = 0.5;
  EXPECT_FALSE(scene_preparation(app));
}

// The hover's indexes made by the job are those the view would make on
// first use: when the job's copy is the model's own, the same end points,
// the same runs, and the same picks as the full scans on a table of rays
// (through a joint, along a segment, between segments, past the model).
TEST_F(PreparedSceneTest, PickIndexesArriveWithTheScene) {
  job_model = app.model;  // the job's copy, as it is in the program
  job_mesh = app.mesh->value;
  arrive(scene_preparation(app));
  (void)prepare_viewport_scene(app, 0);
  ASSERT_TRUE(app.scene_cache && app.scene_cache->element_index && app.scene_cache->segment_index);
  const CaseResult& result = *current_case_result(app, 50);
  const ElementPickIndex made = element_pick_index(app.mesh->value, result, readout_amplitude(app, result));
  const ElementPickIndex& e = *app.scene_cache->element_index;
  EXPECT_EQ(e.a, made.a);
  EXPECT_EQ(e.b, made.b);
  EXPECT_EQ(e.usable, made.usable);
  const SegmentPickIndex& s = *app.scene_cache->segment_index;
  EXPECT_EQ(s.ids, segment_pick_index(app.model).ids);
  EXPECT_EQ(s.a, segment_pick_index(app.model).a);

  // Joints at x = 0, 1000, 2000 mm on the x axis; the tip deformed 4 mm down
  // (scaled by the readout's amplitude).
  const double k = readout_amplitude(app, result);
  struct Ray {
    const char* what;
    PickRay ray;
  };
  const Ray rays[] = {
      {"through the middle joint", {{1000, -5000, 0}, {0, 1, 0}}},
      {"across the first segment", {{400, -5000, 0}, {0, 1, 0}}},
      {"across the deformed tip", {{1990, -5000, -4 * k}, {0, 1, 0}}},
      {"along the row", {{-3000, 0, 0}, {1, 0, 0}}},
      {"past the model", {{1000, -5000, 3000}, {0, 1, 0}}},
      {"behind the eye", {{1000, 5000, 0}, {0, 1, 0}}},
  };
  for (const Ray& r : rays) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(pick_element(e, r.ray, 0.8, 900), pick_element(app.mesh->value, result, k, r.ray, 0.8, 900));
    EXPECT_EQ(pick_segment(s, r.ray, 0.8, 900, {}), pick_segment(app.model, r.ray, 0.8, 900, {}));
  }
}

// A modal analysis: the scene of its first mode arrives prepared by the job
// (from the job's copy of the model), and is the one the view would build
// from that copy; the view builds its own when it changed meanwhile.
struct ModalArrival : Arrival {
  ModalArrival() {
    modes.frequencies = {12.5, 40};
    modes.shapes.assign(2, std::vector<std::array<double, 6>>(app.mesh->value.nodes.size()));
    modes.shapes[0].back() = {0, 0, 1, 0, 0, 0};
    modes.shapes[1].back() = {0, 1, 0, 0, 0, 0};
    app.modal_open = true;
  }
  void arrive_modes(const std::shared_ptr<ScenePreparation>& preparation) {
    if (preparation) preparation->prepare_modes(job_model, job_mesh, modes);
    app.modal_scene = preparation;
    take_modal_value(app, modes, solved);
  }
  SceneMesh modes_from_job(std::optional<double> phase, u64 generation) {
    SceneInput in = viewport_scene_input(app, phase);
    const SceneInput job{.overlap_pair = in.overlap_pair,
                         .phase = phase,
                         .model = job_model,
                         .view = app.view,
                         .mesh = &job_mesh,
                         .mode_shape = &modes.shapes[0],
                         .unassigned_color = in.unassigned_color};
    return build_scene_mesh(job, generation);
  }
  ModalResult modes;
};

TEST(PreparedModalScene, ArrivalAdoptsTheFirstModeTheJobPrepared) {
  for (const bool animate : {false, true}) {
    SCOPED_TRACE(animate ? "animated" : "still");
    ModalArrival f;
    f.app.view.animate = animate;
    f.arrive_modes(modal_scene_preparation(f.app));
    ASSERT_EQ(f.app.modal_results->selected_mode, std::optional<std::size_t>(0));
    const auto scene = prepare_viewport_scene(f.app, 0.5);  // phase 0.25 of 2 s: the full mode
    EXPECT_FALSE(f.app.modal_scene);  // taken
    if (animate) {
      ASSERT_TRUE(scene->motion);
      EXPECT_EQ(scene->motion->base.triangles, f.modes_from_job(0.0, 1).triangles);
      EXPECT_NEAR(scene->factor, 1.0, 1e-6);
    } else {
      EXPECT_EQ(lists_of(*scene), lists_of(f.modes_from_job(std::nullopt, 1)));
      EXPECT_NE(lists_of(*scene), lists_of(build_scene_mesh(viewport_scene_input(f.app, std::nullopt), 1)));
    }
  }
}

TEST(PreparedModalScene, ChangedOrUnforeseenViewsBuildTheirOwn) {
  struct Row {
    const char* what;
    std::function<void(CorvaneApp&)> before;  // before the job starts
    std::function<void(CorvaneApp&)> during;  // while it runs
    bool prepared;                            // whether the job prepares anything
  };
  const auto nothing = [](CorvaneApp&) {};
  const Row rows[] = {
      {"another modal result taken meanwhile", nothing,
       [](CorvaneApp& a) { a.modal_generation += 1; }, true},
      {"a segment hidden", nothing, [](CorvaneApp& a) { a.view.hidden_segments.insert(101); }, true},
      {"the model edited", nothing, [](CorvaneApp& a) { bump_revision(a.model); }, true},
      {"the modal window closed at the start", [](CorvaneApp& a) { a.modal_open = false; }, nothing, false},
      {"a capture's phase", [](CorvaneApp& a) { a.view.animation_phase = 0.5; }, nothing, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ModalArrival f;
    r.before(f.app);
    const auto preparation = modal_scene_preparation(f.app);
    EXPECT_EQ(preparation != nullptr, r.prepared);
    r.during(f.app);
    f.app.modal_open = true;
    f.app.view.animation_phase.reset();
    f.arrive_modes(preparation);
    const auto scene = prepare_viewport_scene(f.app, 0);
    EXPECT_EQ(lists_of(*scene), lists_of(build_scene_mesh(viewport_scene_input(f.app, std::nullopt), 1)));
    EXPECT_NE(lists_of(*scene), lists_of(f.modes_from_job(std::nullopt, 1)));
    EXPECT_FALSE(f.app.modal_scene);  // dropped
  }
}

// Colours read from a current static result (von Mises in the results view)
// are not the job's to copy: the view builds that scene itself.
TEST_F(PreparedSceneTest, NoModalPreparationWhenTheSceneReadsAStaticResult) {
  take_static_value(app, results, solved);
  app.modal_open = true;
  ASSERT_EQ(app.view.color_mode, ColorMode::VonMises);
  EXPECT_FALSE(modal_scene_preparation(app));
  app.view.color_mode = ColorMode::BySection;
  EXPECT_TRUE(modal_scene_preparation(app));
}

// Through a real job: the solve's scene arrives prepared and is the one the
// view would build.
TEST(PreparedSceneJob, SolveArrivesWithItsScene) {
  test::ScopedLanguage french(0);
  test::JobCantilever c;
  CorvaneApp app;
  app.model = c.model;
  raise_model_epoch(app);
  app.solve_preparation = [](const CorvaneApp& a) -> std::shared_ptr<SolvePreparation> {
    return scene_preparation(a);
  };
  ui::Context ctx;
  start_solve(app, {c.load_case});
  ASSERT_TRUE(app.solve_scene);
  ASSERT_TRUE(test::drain_jobs(app, ctx));
  ASSERT_TRUE(static_results_current(app));
  const auto scene = prepare_viewport_scene(app, 0);
  EXPECT_FALSE(app.solve_scene);
  EXPECT_FALSE(scene->triangles.empty());
  EXPECT_EQ(*scene, build_scene_mesh(viewport_scene_input(app, std::nullopt), scene->generation));
}

}  // namespace
}  // namespace corvane
