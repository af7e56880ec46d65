// The picks prepared for many rays give the full scans' answers: for rays
// all over a lattice of several runs, through elements and segments, between
// them and off the model, with hidden segments, inactive elements and two
// candidates in the same place (the earlier one wins in both); the tools'
// joint and point picks likewise.

#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/state.h"
#include "app/viewport/camera.h"
#include "app/viewport/joint_facts.h"
#include "app/viewport/picking.h"
#include "core/mesh.h"

namespace corvane {
namespace {

constexpr double kFov = std::numbers::pi / 4;
constexpr double kHeight = 700;

// 5 × 4 × 3 joints 400 mm apart, every segment in three elements (segments
// 100 …), and segment 1000 on the same two joints as segment 100.
Model lattice() {
  Model m;
  const int nx = 5, ny = 4, nz = 3;
  auto id = [&](int i, int j, int k) { return static_cast<u64>(1 + i + nx * (j + ny * k)); };
  for (int k = 0; k < nz; ++k) {
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) m.nodes[id(i, j, k)] = Node{{400.0 * i, 400.0 * j, 400.0 * k}};
    }
  }
  u64 next = 100;
  auto beam = [&](u64 a, u64 b) {
    Segment s{a, b};
    s.subdivisions = 3;
    m.segments[next++] = s;
  };
  for (int k = 0; k < nz; ++k) {
    for (int j = 0; j < ny; ++j) {
      for (int i = 0; i < nx; ++i) {
        if (i + 1 < nx) beam(id(i, j, k), id(i + 1, j, k));
        if (j + 1 < ny) beam(id(i, j, k), id(i, j + 1, k));
        if (k + 1 < nz) beam(id(i, j, k), id(i, j, k + 1));
      }
    }
  }
  Segment twin{id(0, 0, 0), id(1, 0, 0)};
  twin.subdivisions = 3;
  m.segments[1000] = twin;
  m.next_id = 1001;
  return m;
}

// Rays of a camera fitted to the model over a 41 × 41 grid of the view, and
// rays straight down onto the midpoints of some elements.
std::vector<PickRay> rays(const Model& model, const Mesh& mesh) {
  OrbitCamera camera;
  camera_fit(camera, model);
  std::vector<PickRay> out;
  for (int j = 0; j <= 40; ++j) {
    for (int i = 0; i <= 40; ++i) out.push_back(camera_pick_ray(camera, -1 + 0.05 * i, -1 + 0.05 * j, 1.4));
  }
  for (std::size_t e = 0; e < mesh.elements.size(); e += 7) {
    const Vec3 mid = 0.5 * (mesh.nodes[mesh.elements[e].a] + mesh.nodes[mesh.elements[e].b]);
    out.push_back(PickRay{mid + Vec3{3, -2, 2000}, {0, 0, -1}});
  }
  return out;
}

TEST(PickIndex, ElementsAndSegmentsAsTheFullScans) {
  const Model model = lattice();
  const Mesh mesh = build_mesh(model).value();
  ASSERT_GT(mesh.elements.size(), 4 * kPickRun);  // several runs
  CaseResult result;
  result.displacements.resize(mesh.nodes.size());
  for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
    const Vec3& p = mesh.nodes[n];
    result.displacements[n] = {0.02 * p[2], -0.01 * p[0], 0.03 * p[1], 0, 0, 0};
  }
  result.elements.assign(mesh.elements.size(), ElementResult{});
  for (std::size_t e = 0; e < mesh.elements.size(); e += 5) result.elements[e].reset();  // inactive
  const std::set<u64> hidden = {100, 101, 130, 131, 132};
  const ElementPickIndex elements = element_pick_index(mesh, result, 2.5);
  const SegmentPickIndex segments = segment_pick_index(model);

  std::size_t element_hits = 0, segment_hits = 0, misses = 0;
  for (const PickRay& ray : rays(model, mesh)) {
    const auto scanned = pick_element(mesh, result, 2.5, ray, kFov, kHeight);
    EXPECT_EQ(pick_element(elements, ray, kFov, kHeight), scanned);
    element_hits += scanned.has_value();
    for (const std::set<u64>& h : {std::set<u64>{}, hidden}) {
      const auto full = pick_segment(model, ray, kFov, kHeight, h);
      EXPECT_EQ(pick_segment(segments, ray, kFov, kHeight, h), full);
      segment_hits += full.has_value();
      misses += !full.has_value();
    }
  }
  EXPECT_GT(element_hits, 100u);
  EXPECT_GT(segment_hits, 100u);
  EXPECT_GT(misses, 100u);

  // The twin of segment 100 lies on it: the earlier identifier wins, and
  // with 100 hidden the twin is found. The ray goes through (200, 0, 0) and
  // passes the lattice's other members at some distance.
  const Vec3 through{0, 1000, 10};
  const PickRay onto{Vec3{200, 0, 0} - through, (1.0 / norm(through)) * through};
  EXPECT_EQ(pick_segment(segments, onto, kFov, kHeight, {})->segment, 100u);
  EXPECT_EQ(pick_segment(segments, onto, kFov, kHeight, hidden)->segment, 1000u);
}

// The tools' picks through the joints' index and the view's pickable
// joints (the joints' facts) give the full scans' answers: the joint first,
// else the point on a segment. The lattice gets isolated joints spread
// through it (several runs, and always pickable) and joint 5000 on joint 1;
// hiding every segment of joint 1 makes it unpickable, and then 5000 wins.
TEST(PickIndex, ToolPicksAsTheFullScans) {
  CorvaneApp app;
  app.model = lattice();
  for (u64 k = 1; k <= 90; ++k) {
    const double t = static_cast<double>(k);
    app.model.nodes[3000 + k] = Node{{std::fmod(37 * t, 1600), std::fmod(53 * t, 1200), std::fmod(29 * t, 800)}};
  }
  app.model.nodes[5000] = Node{{0, 0, 0}};
  const Mesh mesh = build_mesh(app.model).value();
  const JointPickIndex joints = joint_pick_index(app.model);
  const SegmentPickIndex segments = segment_pick_index(app.model);
  ASSERT_GT(joints.runs.size(), 2u);
  const Vec3 through{30, 1000, 10};
  const PickRay onto_joint_1{Vec3{0, 0, 0} - through, (1.0 / norm(through)) * through};

  struct Row {
    const char* what;
    std::set<u64> hidden;
    u64 at_joint_1;
  };
  const Row rows[] = {
      {"nothing hidden", {}, 1},
      {"some segments hidden", {100, 101, 130, 131, 132}, 1},
      {"every segment of joint 1 hidden", {100, 101, 102, 1000}, 5000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    app.view.hidden_segments = r.hidden;
    const JointFacts facts = joint_facts(app.model, app.view.hidden_segments, nullptr);
    std::size_t joint_hits = 0, point_hits = 0, misses = 0;
    for (const PickRay& ray : rays(app.model, mesh)) {
      const auto full = pick_node(app.model, app.view, ray, kFov, kHeight);
      EXPECT_EQ(pick_node(joints, facts.pickable, ray, kFov, kHeight), full);
      joint_hits += full.has_value();
      const PickPoint scanned = pick_point(app, ray, kFov, kHeight);
      EXPECT_EQ(pick_point(app, joints, facts.pickable, segments, ray, kFov, kHeight), scanned);
      point_hits += scanned.kind == PickPoint::Kind::OnSegment;
      misses += scanned.kind == PickPoint::Kind::None;
    }
    EXPECT_GT(joint_hits, 20u);
    EXPECT_GT(point_hits, 20u);
    EXPECT_GT(misses, 20u);
    EXPECT_EQ(pick_node(joints, facts.pickable, onto_joint_1, kFov, kHeight), std::optional<u64>(r.at_joint_1));
    EXPECT_EQ(pick_node(app.model, app.view, onto_joint_1, kFov, kHeight), std::optional<u64>(r.at_joint_1));
  }
  // No joints at all.
  EXPECT_FALSE(pick_node(joint_pick_index(Model{}), {}, onto_joint_1, kFov, kHeight));
}

TEST(PickIndex, EmptyAndMissingParts) {
  const Model empty;
  EXPECT_FALSE(pick_segment(segment_pick_index(empty), PickRay{{0, 0, 10}, {0, 0, -1}}, kFov, kHeight, {}));
  // A segment whose joint is missing is not a candidate; a result shorter
  // than the mesh leaves the extra elements out, as the full scan does.
  Model m = lattice();
  m.segments[2000] = Segment{1, 999};
  const SegmentPickIndex segments = segment_pick_index(m);
  EXPECT_EQ(segments.ids.size(), m.segments.size() - 1);
  const Mesh mesh = build_mesh(lattice()).value();
  CaseResult result;
  result.displacements.assign(mesh.nodes.size(), {0, 0, 0, 0, 0, 0});
  result.elements.assign(mesh.elements.size() / 2, ElementResult{});
  const ElementPickIndex elements = element_pick_index(mesh, result, 1);
  EXPECT_EQ(elements.a.size(), mesh.elements.size() / 2);
  for (const PickRay& ray : rays(lattice(), mesh)) {
    EXPECT_EQ(pick_element(elements, ray, kFov, kHeight), pick_element(mesh, result, 1, ray, kFov, kHeight));
  }
}

}  // namespace
}  // namespace corvane
