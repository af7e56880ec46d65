#include "app/viewport/scene.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "app/viewport/scene_colors.h"
#include "app/viewport/scene_fixture.h"

namespace corvane {
namespace {

using test::colour_near;
using test::rgb01;

const double kR = std::sqrt(0.5);  // cos 45°

::testing::AssertionResult at(const SceneVertex& v, const Vec3& p, double tol = 1e-3) {
  for (int k = 0; k < 3; ++k) {
    if (std::abs(v.position[k] - p[k]) > tol) {
      return ::testing::AssertionFailure() << "vertex at (" << v.position[0] << ", " << v.position[1] << ", "
                                           << v.position[2] << "), expected (" << p[0] << ", " << p[1] << ", "
                                           << p[2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult facing(const SceneVertex& v, const Vec3& n, double tol = 1e-6) {
  for (int k = 0; k < 3; ++k) {
    if (std::abs(v.normal[k] - n[k]) > tol) {
      return ::testing::AssertionFailure() << "normal (" << v.normal[0] << ", " << v.normal[1] << ", " << v.normal[2]
                                           << "), expected (" << n[0] << ", " << n[1] << ", " << n[2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

class Scene : public ::testing::Test {
 protected:
  test::ScopedPalette paper{0};
  Model model = test::two_joint_model();
  ViewState view;
  SceneMesh build(u64 generation = 7) const { return build_scene_mesh(SceneInput{.model = model, .view = view}, generation); }
};

TEST_F(Scene, GoldenTwoJointModel) {
  EXPECT_EQ(scene_size(model), 1000);
  const SceneMesh s = build(7);
  EXPECT_EQ(s.generation, 7u);
  // One octagonal prism (16 triangles) and two octahedra (8 each).
  ASSERT_EQ(s.triangles.size(), 48u + 24u + 24u);
  EXPECT_TRUE(s.lines.empty());
  EXPECT_TRUE(s.wires.empty());

  // Prism of radius d/2 = 30 along +X: p = X × Z = −Y, the second direction
  // 45° further towards q = X × p = −Z.
  const SceneColor neutral = rgb01(0.49, 0.51, 0.58);
  EXPECT_TRUE(at(s.triangles[0], {0, -30, 0}));
  EXPECT_TRUE(facing(s.triangles[0], {0, -1, 0}));
  EXPECT_TRUE(at(s.triangles[1], {1000, -30, 0}));
  EXPECT_TRUE(at(s.triangles[2], {1000, -30 * kR, -30 * kR}));
  EXPECT_TRUE(facing(s.triangles[2], {0, -kR, -kR}));
  EXPECT_TRUE(at(s.triangles[3], {0, -30, 0}));
  EXPECT_TRUE(at(s.triangles[4], {1000, -30 * kR, -30 * kR}));
  EXPECT_TRUE(at(s.triangles[5], {0, -30 * kR, -30 * kR}));
  EXPECT_TRUE(colour_near(s.triangles[0].rgba, neutral));
  // Every prism vertex lies 30 from the axis with its normal pointing away from it.
  for (int i = 0; i < 48; ++i) {
    const SceneVertex& v = s.triangles[i];
    EXPECT_NEAR(std::hypot(v.position[1], v.position[2]), 30, 1e-4);
    EXPECT_NEAR(v.normal[1] * 30, v.position[1], 1e-4);
    EXPECT_NEAR(v.normal[2] * 30, v.position[2], 1e-4);
  }

  // Joint markers: radius max(0.005 L, 2) = 5, the first face in the +++ octant.
  const double n = 1 / std::sqrt(3.0);
  EXPECT_TRUE(at(s.triangles[48], {5, 0, 0}));
  EXPECT_TRUE(at(s.triangles[49], {0, 5, 0}));
  EXPECT_TRUE(at(s.triangles[50], {0, 0, 5}));
  EXPECT_TRUE(facing(s.triangles[48], {n, n, n}));
  EXPECT_TRUE(at(s.triangles[72], {1005, 0, 0}));
  EXPECT_TRUE(colour_near(s.triangles[48].rgba, rgb01(0.49, 0.51, 0.58)));  // carries an active segment
  for (const SceneVertex& v : s.triangles) EXPECT_EQ(v.rgba[3], 1.0f);
}

TEST(SceneSizes, HalfSizesAndSceneSize) {
  Model m;
  EXPECT_EQ(scene_size(m), 1000);  // no joints
  m.nodes[1] = Node{{5, 5, 5}};
  EXPECT_EQ(scene_size(m), 1);  // one joint: at least 1 mm
  m.nodes[2] = Node{{5 + 300, 5 + 400, 5}};
  EXPECT_EQ(scene_size(m), 500);

  const double L = 1000;
  struct Row {
    const char* what;
    std::optional<SectionShape> shape;
    double expected;
  };
  SectionProperties tiny;
  tiny.a = 0.5;
  SectionProperties disc;
  disc.a = std::numbers::pi * 400;
  const Row rows[] = {
      {"round tube: d / 2", shape::RoundTube{60, 4}, 30},
      {"round bar: d / 2", shape::RoundBar{10}, 5},
      {"rectangular tube: max(h, b) / 2", shape::RectTube{100, 50, 5}, 50},
      {"rectangular bar: max(h, b) / 2", shape::RectBar{20, 80}, 40},
      {"I-beam: max(h, b) / 2", shape::IBeam{200, 100, 6, 9}, 100},
      {"custom: radius of the same area", shape::Custom{disc}, 20},
      {"custom: at least 1 mm", shape::Custom{tiny}, 1},
      {"small bar: at least 0.0008 L", shape::RoundBar{1}, 0.8},
      {"no section: 0.004 L", std::nullopt, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model mm;
    Segment s;
    if (r.shape) {
      mm.sections[1] = Section{"s", *r.shape};
      s.section = 1;
    }
    EXPECT_DOUBLE_EQ(segment_half_size(mm, s, L), r.expected);
  }
  Segment missing;
  missing.section = 99;
  EXPECT_DOUBLE_EQ(segment_half_size(m, missing, L), 4);  // a section that does not exist
  EXPECT_EQ(joint_marker_radius(100), 2);
  EXPECT_EQ(wire_mesh_marker_radius(100), 1.5);
  EXPECT_EQ(wire_mesh_marker_radius(1000), 3.5);
}

TEST_F(Scene, NoJointsGivesEmptyLists) {
  Model m;
  Segment s;
  s.a = 1;
  s.b = 2;
  m.segments[3] = s;  // names joints that do not exist
  m.cases[4] = LoadCase{"C"};
  m.cases[4].supports.push_back(Support{1});
  view.active_case = 4;
  const SceneMesh scene = build_scene_mesh(SceneInput{.model = m, .view = view}, 1);
  EXPECT_TRUE(scene.triangles.empty());
  EXPECT_TRUE(scene.lines.empty());
  EXPECT_TRUE(scene.wires.empty());
}

TEST_F(Scene, BoxShapesFollowTheLocalAxes) {
  // Along +X the automatic axes are y = +Y and z = +Z; h lies along z, b along y.
  struct Row {
    const char* what;
    SectionShape shape;
    std::size_t vertices;
    Vec3 first;  // first vertex of the first box: +y face at end a, corner (+y, −z)
  };
  const Row rows[] = {
      {"bar: one box", shape::RectBar{20, 80}, 36, {0, 40, -10}},
      {"tube: four walls", shape::RectTube{100, 60, 5}, 4 * 36, {0, 30, 45}},
      {"tube with h <= 2t: the two walls across b", shape::RectTube{40, 60, 25}, 2 * 36, {0, 30, -5}},
      {"I-beam: two flanges and the web", shape::IBeam{200, 100, 6, 10}, 3 * 36, {0, 50, 90}},
      {"I-beam without web height", shape::IBeam{20, 100, 6, 10}, 2 * 36, {0, 50, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    model.sections[4].shape = r.shape;
    const SceneMesh s = build();
    ASSERT_EQ(s.triangles.size(), r.vertices + 48u);  // + two joint markers
    EXPECT_TRUE(at(s.triangles[0], r.first));
    EXPECT_TRUE(facing(s.triangles[0], {0, 1, 0}));
  }
  // The six faces of a box: +y, −y, +z, −z, then the ends −x at a and +x at b.
  model.sections[4].shape = shape::RectBar{20, 80};
  const SceneMesh s = build();
  const Vec3 normals[6] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}};
  for (int f = 0; f < 6; ++f) {
    for (int v = 0; v < 6; ++v) EXPECT_TRUE(facing(s.triangles[6 * f + v], normals[f])) << "face " << f;
  }
  EXPECT_TRUE(at(s.triangles[24], {0, -40, -10}));  // the end face at a
}

TEST(ScenePrimitives, DegenerateGeometryEmitsNothing) {
  std::vector<SceneVertex> list;
  const SceneColor c{1, 0, 0, 1};
  push_round_prism(list, {1, 2, 3}, {1, 2, 3 + 1e-10}, 5, c);
  push_box_prism(list, {0, 0, 0}, {0, 0, 1e-10}, {1, 0, 0}, {0, 1, 0}, 1, 1, 0, 0, c);
  push_box_prism(list, {0, 0, 0}, {10, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 1, 0, 0, c);
  push_arrow(list, {0, 0, 0}, {0, 0, 1e-13}, 10, c);
  EXPECT_TRUE(list.empty());
  // A prism along Z takes X as its reference: its first direction is Z × X = +Y.
  push_round_prism(list, {0, 0, 0}, {0, 0, 100}, 2, c);
  ASSERT_EQ(list.size(), 48u);
  EXPECT_TRUE(at(list[0], {0, 2, 0}));
}

TEST_F(Scene, LocalAxesOfASelectedSegment) {
  view.selected_segments = {5};
  const SceneMesh s = build();
  ASSERT_EQ(s.lines.size(), 6u);
  // From the midpoint, 3 × the half-size (30) along x, y, z.
  const Vec3 ends[3] = {{590, 0, 0}, {500, 90, 0}, {500, 0, 90}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(at(s.lines[2 * k], {500, 0, 0}));
    EXPECT_TRUE(at(s.lines[2 * k + 1], ends[k]));
    EXPECT_TRUE(colour_near(s.lines[2 * k].rgba, kLocalAxisColors[k]));
    EXPECT_TRUE(facing(s.lines[2 * k], {0, 0, 1}));
  }
  EXPECT_TRUE(colour_near(s.triangles[0].rgba, rgb01(0.12, 0.23, 0.54)));
}

TEST_F(Scene, HiddenSegmentsAndIsolatedJoints) {
  model.nodes[9] = Node{{500, 0, 0}};  // isolated, inside the bounds
  view.hidden_segments = {5};
  const SceneMesh s = build();
  // Only the isolated joint: its segments hidden, joints 1 and 2 are not drawn.
  ASSERT_EQ(s.triangles.size(), 24u);
  EXPECT_TRUE(at(s.triangles[0], {505, 0, 0}));
  EXPECT_TRUE(colour_near(s.triangles[0].rgba, rgb01(0.72, 0.74, 0.79)));
}

TEST_F(Scene, SupportsAndLoads) {
  LoadCase c{"C"};
  Support translations{1};
  translations.dof = {0.0, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt};
  Support fixed{2};
  fixed.dof.fill(0.0);
  c.supports = {translations, fixed, Support{99}};  // joint 99 does not exist
  model.cases[50] = c;
  view.active_case = 50;
  SceneMesh s = build();
  ASSERT_EQ(s.lines.size(), 2u * (8 + 10));
  // s = 0.03 L = 30: first the edge from the joint to corner (−,−) of the base.
  const SceneColor support = rgb01(0.07, 0.48, 0.31);
  EXPECT_TRUE(at(s.lines[0], {0, 0, 0}));
  EXPECT_TRUE(at(s.lines[1], {-15, -15, -30}));
  EXPECT_TRUE(at(s.lines[2], {-15, -15, -30}));
  EXPECT_TRUE(at(s.lines[3], {15, -15, -30}));
  EXPECT_TRUE(colour_near(s.lines[0].rgba, support));
  // The cross 1.25 s under the fixed joint 2.
  EXPECT_TRUE(at(s.lines[32], {1000 - 21, -21, -37.5}));
  EXPECT_TRUE(at(s.lines[33], {1000 + 21, 21, -37.5}));
  EXPECT_TRUE(at(s.lines[34], {1000 - 21, 21, -37.5}));
  EXPECT_TRUE(at(s.lines[35], {1000 + 21, -21, -37.5}));

  // Loads: a force (arrow 2 s), a moment (1.5 s), a distributed load (five arrows of s).
  model.cases[50].supports.clear();
  model.cases[50].loads = {load::NodalForce{2, {0, 0, -1000}}, load::NodalMoment{1, {5, 0, 0}},
                           load::Distributed{5, {0, 0, -100}, LoadFrame::Local}, load::NodalForce{77, {1, 0, 0}},
                           load::Distributed{78, {1, 0, 0}}};
  s = build();
  ASSERT_EQ(s.lines.size(), 2u * 3 * (1 + 1 + 5));
  const SceneColor load = rgb01(0.78, 0.20, 0.16);
  // Force along −Z ending on joint 2: shaft 60, head 15 with side vector (0, −1, 0).
  EXPECT_TRUE(at(s.lines[0], {1000, 0, 60}));
  EXPECT_TRUE(at(s.lines[1], {1000, 0, 0}));
  EXPECT_TRUE(at(s.lines[2], {1000, 0, 0}));
  EXPECT_TRUE(at(s.lines[3], {1000, -7.5, 15}));
  EXPECT_TRUE(at(s.lines[5], {1000, 7.5, 15}));
  EXPECT_TRUE(colour_near(s.lines[0].rgba, load));
  // Moment along +X at joint 1: shaft 45, moment colour; side vector X × Z = −Y.
  EXPECT_TRUE(at(s.lines[6], {-45, 0, 0}));
  EXPECT_TRUE(at(s.lines[9], {-11.25, -5.625, 0}));
  EXPECT_TRUE(colour_near(s.lines[6].rgba, kMomentColor));
  // Five arrows of 30 at the quarter points, drawn in global axes whatever the frame.
  for (int k = 0; k <= 4; ++k) {
    EXPECT_TRUE(at(s.lines[12 + 6 * k], {250.0 * k, 0, 30}));
    EXPECT_TRUE(at(s.lines[13 + 6 * k], {250.0 * k, 0, 0}));
    EXPECT_TRUE(colour_near(s.lines[12 + 6 * k].rgba, load));
  }

  // No active case (or one that does not exist): nothing.
  view.active_case = 51;
  EXPECT_TRUE(build().lines.empty());
}

// The two-joint model in two elements with a static result: the tip (mesh
// node 1, joint 2) moves (0, 0, −2) mm.
class DeformedScene : public Scene {
 protected:
  void SetUp() override {
    model = test::two_joint_model(2);
    mesh = build_mesh(model).value();
    result = test::uniform_result(mesh);
    result.displacements[1] = {0, 0, -2, 0, 0, 0};
    result.displacements[2] = {0, 0, -1, 0, 0, 0};  // the interior node
    result.max_displacement = 2;
    view.results_mode = true;
  }
  SceneInput input() const {
    return SceneInput{.phase = phase, .model = model, .view = view, .mesh = &mesh, .case_result = &result};
  }
  SceneMesh build_deformed() const { return build_scene_mesh(input(), 3); }
  std::optional<double> phase;
  Mesh mesh;
  CaseResult result;
};

TEST_F(DeformedScene, GhostOffShowsOnlyTheDeformedShape) {
  view.ghost = false;
  view.show_mesh = true;
  view.local_axes = true;
  const SceneMesh s = build_deformed();
  EXPECT_EQ(s.triangles.size(), 2u * 48);  // two deformed elements, no marker
  EXPECT_TRUE(s.lines.empty());            // no ghost, no local axes
  EXPECT_TRUE(colour_near(s.triangles[0].rgba, rgb01(0.12, 0.23, 0.54)));
}

TEST_F(DeformedScene, GhostOnDrawsLinesAndHalfMarkers) {
  view.show_mesh = true;
  const SceneMesh s = build_deformed();
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_TRUE(at(s.lines[0], {0, 0, 0}));
  EXPECT_TRUE(at(s.lines[1], {1000, 0, 0}));
  EXPECT_TRUE(colour_near(s.lines[0].rgba, rgb01(0.64, 0.67, 0.72)));
  // Joint markers at half radius (2.5), the mesh marker at the interior point
  // (1.4 × 30), then the two deformed elements.
  ASSERT_EQ(s.triangles.size(), 3u * 24 + 2u * 48);
  EXPECT_TRUE(at(s.triangles[0], {2.5, 0, 0}));
  EXPECT_TRUE(at(s.triangles[48], {500 + 42, 0, 0}));
  EXPECT_TRUE(colour_near(s.triangles[48].rgba, rgb01(0.15, 0.35, 0.72)));
  // A selected segment's ghost keeps the selection colour.
  view.selected_segments = {5};
  EXPECT_TRUE(colour_near(build_deformed().lines[0].rgba, rgb01(0.12, 0.23, 0.54)));
}

TEST_F(DeformedScene, WireframeDisplay) {
  view.wireframe_display = true;
  view.show_mesh = true;
  view.results_mode = false;
  SceneMesh s = build_deformed();
  // No joint markers; the interior mesh marker of radius max(0.0035 L, 1.5) = 3.5.
  ASSERT_EQ(s.triangles.size(), 24u);
  EXPECT_TRUE(at(s.triangles[0], {503.5, 0, 0}));
  ASSERT_EQ(s.wires.size(), 2u);
  EXPECT_TRUE(at(s.wires[1], {1000, 0, 0}));
  EXPECT_TRUE(s.lines.empty());
  // Deformed: the ghost as lines, the elements as wires.
  view.results_mode = true;
  s = build_deformed();
  EXPECT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.wires.size(), 4u);
}

TEST_F(DeformedScene, StaticFactorAndPhase) {
  view.wireframe_display = true;
  view.ghost = false;
  // Automatic factor 0.1 L / 2 = 50: the tip goes down 100.
  struct Row {
    const char* what;
    std::optional<double> amplitude, phase;
    double tip_z;
  };
  const Row rows[] = {
      {"automatic, still", std::nullopt, std::nullopt, -100},
      {"phase 0: undeformed", std::nullopt, 0.0, 0},
      {"phase 0.25: half", std::nullopt, 0.25, -50},
      {"phase 0.5: full", std::nullopt, 0.5, -100},
      {"amplitude 10", 10.0, std::nullopt, -20},
      {"amplitude 10, phase 0.5", 10.0, 0.5, -20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    view.amplitude = r.amplitude;
    phase = r.phase;
    const SceneMesh s = build_deformed();
    ASSERT_EQ(s.wires.size(), 4u);
    // Elements in mesh order: joint 1 → interior node, interior node → joint 2.
    EXPECT_TRUE(at(s.wires[0], {0, 0, 0}));
    EXPECT_TRUE(at(s.wires[1], {500, 0, r.tip_z / 2}));
    EXPECT_TRUE(at(s.wires[3], {1000, 0, r.tip_z}));
  }
}

TEST_F(DeformedScene, ModeShapeFactorAndPhase) {
  view.wireframe_display = true;
  view.ghost = false;
  view.results_mode = false;  // a mode shape deforms the scene whatever the results view
  std::vector<std::array<double, 6>> shape(mesh.nodes.size(), {0, 0, 0, 0, 0, 0});
  shape[1] = {0, 0, 1, 0, 0, 0};
  struct Row {
    std::optional<double> phase;
    double tip_z;
  };
  for (const Row& r : {Row{std::nullopt, 100}, Row{0.25, 100}, Row{0.0, 0}, Row{0.75, -100}}) {
    phase = r.phase;
    SceneInput in = input();
    in.mode_shape = &shape;
    const SceneMesh s = build_scene_mesh(in, 1);
    ASSERT_EQ(s.wires.size(), 4u);
    EXPECT_TRUE(at(s.wires[3], {1000, 0, r.tip_z}));
    EXPECT_TRUE(colour_near(s.wires[3].rgba, rgb01(0.12, 0.23, 0.54)));
  }
  // A disabled segment drops out; a shape of another length is ignored.
  model.segments.at(5).disabled = true;
  SceneInput in = input();
  in.mode_shape = &shape;
  EXPECT_TRUE(build_scene_mesh(in, 1).wires.empty());
  shape.pop_back();
  model.segments.at(5).disabled = false;
  EXPECT_EQ(build_scene_mesh(in, 1).wires.size(), 2u);  // undeformed, in the wire list of the model pass
}

TEST_F(DeformedScene, InactiveElementsAndShortResults) {
  model = test::segment_row(2);  // segments 101 and 102, one element each
  model.cases[50] = LoadCase{"C"};
  model.cases[50].deactivated = {102};
  view.active_case = 50;
  mesh = build_mesh(model).value();
  result = test::uniform_result(mesh);
  result.elements[1].reset();
  view.ghost = false;
  view.wireframe_display = true;
  SceneMesh s = build_deformed();
  ASSERT_EQ(s.wires.size(), 2u);  // only segment 101's element
  EXPECT_TRUE(at(s.wires[1], {1000, 0, 0}));
  // The model pass (results view off) shows 102 deactivated.
  view.results_mode = false;
  s = build_deformed();
  ASSERT_EQ(s.wires.size(), 4u);
  EXPECT_TRUE(colour_near(s.wires[2].rgba, rgb01(0.72, 0.74, 0.79)));

  // A displacement list one row short: no results pass, the undeformed model.
  view.results_mode = true;
  view.ghost = true;
  result.displacements.pop_back();
  const SceneMesh short_result = build_deformed();
  view.results_mode = false;
  EXPECT_EQ(short_result, build_deformed());
}

}  // namespace
}  // namespace corvane
