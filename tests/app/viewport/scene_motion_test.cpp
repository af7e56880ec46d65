// An animation's geometry, built once: the scene at factor 0 and the motion
// of every vertex to factor 1. At any phase, base + factor × motion is the
// scene the builder makes for that phase: exactly (to float rounding) for
// lines and wires, and for volumes within the second-order bound of the
// blend of two exact shapes.

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "app/viewport/scene.h"
#include "app/viewport/scene_colors.h"
#include "app/viewport/scene_fixture.h"
#include "core/mesh.h"

namespace corvane {
namespace {

// The two-joint beam (1000 mm along X, two elements) bent down: the middle
// node by 1, the tip by 2 (0.1 L / 2 = 50 mm per mm of displacement: 50 and
// 100 mm at full deformation, each element turned by atan(50 / 500)).
class SceneMotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = test::two_joint_model(2);
    mesh = build_mesh(model).value();
    result = test::uniform_result(mesh);
    result.displacements[1] = {0, 0, -2, 0, 0, 0};
    result.displacements[2] = {0, 0, -1, 0, 0, 0};
    result.max_displacement = 2;
    shape.assign(mesh.nodes.size(), {0, 0, 0, 0, 0, 0});
    shape[1] = {0, 0, 1, 0, 0, 0};
    shape[2] = {0, 0, 0.5, 0, 0, 0};
    view.results_mode = true;
  }
  SceneInput input(std::optional<double> phase, bool mode) const {
    return SceneInput{.phase = phase,
                      .model = model,
                      .view = view,
                      .mesh = &mesh,
                      .case_result = &result,
                      .mode_shape = mode ? &shape : nullptr};
  }
  Model model;
  ViewState view;
  Mesh mesh;
  CaseResult result;
  std::vector<std::array<double, 6>> shape;
};

// base + g × motion, list by list.
std::vector<SceneVertex> moved(const std::vector<SceneVertex>& base, const std::vector<SceneMotionVertex>& motion,
                               double g) {
  std::vector<SceneVertex> out = base;
  const float f = static_cast<float>(g);
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      out[i].position[k] += f * motion[i].position[k];
      out[i].normal[k] += f * motion[i].normal[k];
    }
  }
  return out;
}

// Largest distance between corresponding positions, and largest angle
// between corresponding normals (radians); colours must be equal.
struct Gap {
  double position = 0, normal = 0;
};
Gap gap(const std::vector<SceneVertex>& a, const std::vector<SceneVertex>& b) {
  EXPECT_EQ(a.size(), b.size());
  Gap g;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    EXPECT_EQ(a[i].rgba, b[i].rgba) << i;
    double d2 = 0, dot = 0, na = 0, nb = 0;
    for (int k = 0; k < 3; ++k) {
      d2 += std::pow(static_cast<double>(a[i].position[k]) - b[i].position[k], 2);
      dot += static_cast<double>(a[i].normal[k]) * b[i].normal[k];
      na += std::pow(static_cast<double>(a[i].normal[k]), 2);
      nb += std::pow(static_cast<double>(b[i].normal[k]), 2);
    }
    g.position = std::max(g.position, std::sqrt(d2));
    g.normal = std::max(g.normal, std::acos(std::clamp(dot / std::sqrt(na * nb), -1.0, 1.0)));
  }
  return g;
}

TEST_F(SceneMotionTest, EveryPhaseIsTheBaseMovedByItsFactor) {
  const double theta = std::atan(50.0 / 500.0);  // element rotation at full deformation
  const double r = 30;                            // the tube's radius
  struct Row {
    const char* what;
    bool mode, wires;
    double phase;
    double volume_bound;  // mm
  };
  const double between = r * theta * theta / 8 * 1.5;
  const Row rows[] = {
      {"static, wires, 0.1", false, true, 0.1, 0},
      {"static, wires, 0.3", false, true, 0.3, 0},
      {"static, volumes, 0.25 (half)", false, false, 0.25, between},
      {"static, volumes, 0.5 (full)", false, false, 0.5, 0},
      {"static, volumes, 0.9", false, false, 0.9, between},
      {"mode, wires, 0.75 (the other way)", true, true, 0.75, 0},
      {"mode, volumes, 0.1", true, false, 0.1, between},
      {"mode, volumes, 0.25 (full)", true, false, 0.25, 0},
      {"mode, volumes, 0.75 (the other way)", true, false, 0.75, r * theta * theta * 1.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    view.wireframe_display = row.wires;
    const SceneInput still = input(std::nullopt, row.mode);
    const SceneColoring coloring = scene_coloring(still);
    const std::optional<SceneMotion> motion = build_scene_motion(still, coloring, 7);
    ASSERT_TRUE(motion);
    ASSERT_TRUE(motion->moves());
    EXPECT_EQ(motion->base.generation, 7u);
    // The base is the scene at factor 0.
    EXPECT_EQ(motion->base, build_scene_mesh(input(0.0, row.mode), 7));
    const double g = animation_factor(row.mode, row.phase);
    const SceneMesh rebuilt = build_scene_mesh(input(row.phase, row.mode), 7);
    const Gap lines = gap(moved(motion->base.lines, motion->lines, g), rebuilt.lines);
    const Gap wires = gap(moved(motion->base.wires, motion->wires, g), rebuilt.wires);
    const Gap volumes = gap(moved(motion->base.triangles, motion->triangles, g), rebuilt.triangles);
    EXPECT_LT(lines.position, 1e-3);
    EXPECT_LT(wires.position, 1e-3);
    EXPECT_LT(volumes.position, row.volume_bound + 1e-3);
    EXPECT_LT(volumes.normal, theta * theta + 1e-4);
  }
}

TEST_F(SceneMotionTest, FactorOfAPhase) {
  struct Row {
    bool mode;
    double phase, factor;
  };
  const Row rows[] = {{false, 0, 0}, {false, 0.25, 0.5}, {false, 0.5, 1}, {false, 0.75, 0.5},
                      {true, 0, 0},  {true, 0.25, 1},    {true, 0.5, 0}, {true, 0.75, -1}};
  for (const Row& r : rows) EXPECT_NEAR(animation_factor(r.mode, r.phase), r.factor, 1e-12) << r.mode << r.phase;
}

TEST_F(SceneMotionTest, StillSceneDoesNotMoveAndDegenerateShapesAreRefused) {
  // The results view off: nothing deformed, nothing moves.
  view.results_mode = false;
  const SceneInput still = input(std::nullopt, false);
  std::optional<SceneMotion> motion = build_scene_motion(still, scene_coloring(still), 1);
  ASSERT_TRUE(motion);
  EXPECT_FALSE(motion->moves());
  EXPECT_EQ(motion->base, build_scene_mesh(still, 1));
  // A displacement that brings the tip onto the middle node at full
  // deformation: the second element has no volume there, but has one at
  // rest; the phases have different shapes.
  view.results_mode = true;
  view.amplitude = 10;
  result.displacements[1] = {-50, 0, 0, 0, 0, 0};
  result.displacements[2] = {0, 0, 0, 0, 0, 0};
  const SceneInput bent = input(std::nullopt, false);
  EXPECT_FALSE(build_scene_motion(bent, scene_coloring(bent), 1));
}

}  // namespace
}  // namespace corvane
