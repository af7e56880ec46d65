// The cross-section of a deformed element keeps the orientation of its
// undeformed segment: the static deformed shape, the mode shape and every
// blend of an animation between the undeformed and the deformed scenes hold
// the section the analysis uses, carried along the element's direction.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/viewport/scene.h"
#include "app/viewport/scene_colors.h"
#include "app/viewport/scene_fixture.h"
#include "core/mesh.h"

namespace corvane {
namespace {

constexpr double kH = 3000;  // column height, mm

Vec3 unit(const Vec3& v) { return (1.0 / norm(v)) * v; }

double angle_between(const Vec3& a, const Vec3& b) {
  return std::atan2(norm(cross(a, b)), dot(a, b));
}

// The turn by the angle between unit x0 and x1 about x0 × x1 (Rodrigues'
// formula with the angle itself), applied to v: the reference the carried
// axes are held to.
Vec3 turned(const Vec3& v, const Vec3& x0, const Vec3& x1) {
  const Vec3 k = cross(x0, x1);
  if (norm(k) == 0) return v;
  const Vec3 axis = unit(k);
  const double t = std::atan2(norm(k), dot(x0, x1));
  return std::cos(t) * v + std::sin(t) * cross(axis, v) + ((1 - std::cos(t)) * dot(axis, v)) * axis;
}

Vec3 position(const SceneVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }
Vec3 normal_of(const SceneVertex& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }

// A portal frame: column 10 from joint 1 (0, 0, 0) to joint 2 at `top`,
// beam 11 from 2 to 3 = top + (4000, 0, 0), column 12 from joint 4
// (4000, 0, 0) to 3; every member of `section`, two elements each.
Model portal_frame(const SectionShape& section, const Vec3& top) {
  Model m;
  m.nodes[1] = Node{{0, 0, 0}};
  m.nodes[2] = Node{top};
  m.nodes[3] = Node{top + Vec3{4000, 0, 0}};
  m.nodes[4] = Node{{4000, 0, 0}};
  m.materials[5] = Material{"Acier", 210000, 0.3, 7.85e-9, 355};
  m.sections[6] = Section{"Profil", section};
  const std::pair<u64, std::pair<u64, u64>> members[] = {{10, {1, 2}}, {11, {2, 3}}, {12, {4, 3}}};
  for (const auto& [id, ends] : members) {
    Segment s;
    s.a = ends.first;
    s.b = ends.second;
    s.section = 6;
    s.material = 5;
    s.subdivisions = 2;
    m.segments[id] = s;
  }
  m.next_id = 13;
  return m;
}

// base + g × motion.
std::vector<SceneVertex> blended(const SceneMotion& motion, double g) {
  std::vector<SceneVertex> out = motion.base.triangles;
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      out[i].position[k] += static_cast<float>(g) * motion.triangles[i].position[k];
      out[i].normal[k] += static_cast<float>(g) * motion.triangles[i].normal[k];
    }
  }
  return out;
}

struct Extents {
  double y = 0, z = 0;            // largest offsets along the section's y and z
  double rmin = 1e300, rmax = 0;  // smallest and largest distance from the axis
  int count = 0;
};

// The cross-section at one end of an element drawn from `a` to `b`: the
// element's vertices nearer to that end than to the other, as offsets across
// the element's axis, measured along the undeformed section axes `rest`
// turned onto a→b.
void measure_end(const SceneVertex* first, std::size_t n, const Vec3& a, const Vec3& b, bool at_b,
                 const LocalAxes& rest, Extents& e) {
  const Vec3 x = unit(b - a);
  const Vec3 y = turned(rest.y, rest.x, x);
  const Vec3 z = turned(rest.z, rest.x, x);
  const Vec3& end = at_b ? b : a;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 p = position(first[i]);
    if ((norm(p - b) < norm(p - a)) != at_b) continue;
    Vec3 o = p - end;
    o = o - dot(o, x) * x;
    e.y = std::max(e.y, std::fabs(dot(o, y)));
    e.z = std::max(e.z, std::fabs(dot(o, z)));
    e.rmin = std::min(e.rmin, norm(o));
    e.rmax = std::max(e.rmax, norm(o));
    ++e.count;
  }
}

struct Case {
  const char* what;
  SectionShape section;
  Vec3 top;       // column 10's top joint
  Vec3 sway;      // displacement of a node at height z: sway × z / H (static: mm; mode: shape)
  bool mode;
  double ey, ez;  // extents expected along the undeformed local y and z (round: the radius, both)
  bool round;
};

// Lean of a column of height H whose direction has a vertical component c.
Vec3 leaning_top(double c, const Vec3& towards) {
  return (kH * std::sqrt(1 - c * c) / c) * towards + Vec3{0, 0, kH};
}

const shape::IBeam kIpe160{160, 82, 5, 7.4};
const shape::RectTube kTube{120, 80, 5};
const shape::RoundTube kRound{60, 4};

std::vector<Case> cases() {
  const Vec3 vertical{0, 0, kH};
  const Vec3 x{1, 0, 0}, y{0, 1, 0};
  // The outline's half-extents: b / 2 along y, h / 2 along z; d / 2 all round.
  const double ib = kIpe160.b / 2, ih = kIpe160.h / 2, tb = kTube.b / 2, th = kTube.h / 2, r = kRound.d / 2;
  return {
      {"static, I-beam, vertical, sway in the frame's plane", kIpe160, vertical, x, false, ib, ih, false},
      {"static, I-beam, vertical, sway across the frame", kIpe160, vertical, y, false, ib, ih, false},
      {"mode, I-beam, vertical, sway in the frame's plane", kIpe160, vertical, x, true, ib, ih, false},
      {"static, rectangular tube, vertical", kTube, vertical, x, false, tb, th, false},
      {"mode, rectangular tube, vertical, sway across", kTube, vertical, y, true, tb, th, false},
      {"static, round tube, vertical", kRound, vertical, x, false, r, r, true},
      // Its direction's vertical component 0.9995 just above the automatic
      // axes' 0.999: the sway takes it below.
      {"static, I-beam just past the automatic axes' threshold", kIpe160, leaning_top(0.9995, y), x, false, ib, ih,
       false},
      {"mode, I-beam just past the automatic axes' threshold", kIpe160, leaning_top(0.9995, x), x, true, ib, ih,
       false},
      // Leaning 25°: the octagon's own reference changes at a vertical
      // component of 0.9, which the sway crosses.
      {"mode, round tube leaning past the octagon's threshold", kRound, leaning_top(0.905, x), x, true, r, r, true},
  };
}

class DeformedSection : public ::testing::Test {
 protected:
  void SetUp() override { view.results_mode = true; }
  void load(const Case& c) {
    model = portal_frame(c.section, c.top);
    mesh = build_mesh(model).value();
    result = test::uniform_result(mesh);
    shape.assign(mesh.nodes.size(), {0, 0, 0, 0, 0, 0});
    for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
      const Vec3 d = (mesh.nodes[n][2] / kH) * c.sway;
      result.displacements[n] = {d[0], d[1], d[2], 0, 0, 0};
      shape[n] = result.displacements[n];
    }
    result.max_displacement = 1;
    view.amplitude = 400;  // the frame's top moves 400 mm
  }
  SceneInput input(std::optional<double> phase, bool mode) const {
    return SceneInput{.phase = phase,
                      .model = model,
                      .view = view,
                      .mesh = &mesh,
                      .case_result = &result,
                      .mode_shape = mode ? &shape : nullptr};
  }
  // The factor on the displacements at full deformation.
  double full_factor(bool mode) const { return mode ? 0.1 * scene_size(model) : *view.amplitude; }
  // Mesh node n at blend factor g.
  Vec3 node_at(std::size_t n, bool mode, double g) const {
    const auto& d = mode ? shape[n] : result.displacements[n];
    return mesh.nodes[n] + (g * full_factor(mode)) * Vec3{d[0], d[1], d[2]};
  }
  Model model;
  ViewState view;
  Mesh mesh;
  CaseResult result;
  std::vector<std::array<double, 6>> shape;
};

TEST_F(DeformedSection, EveryBlendOfTheAnimationKeepsTheSection) {
  view.ghost = false;  // the triangles are the deformed elements only
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    load(c);
    const SceneInput still = input(std::nullopt, c.mode);
    const std::optional<SceneMotion> motion = build_scene_motion(still, scene_coloring(still), 1);
    ASSERT_TRUE(motion);
    ASSERT_TRUE(motion->moves());
    // Every element has the same volume: n vertices each, in mesh order.
    ASSERT_EQ(motion->base.triangles.size() % mesh.elements.size(), 0u);
    const std::size_t n = motion->base.triangles.size() / mesh.elements.size();
    // Column 10's two elements meet at mid-length.
    const std::vector<u64>& chain = mesh.segment_elements.at(10);
    ASSERT_EQ(chain.size(), 2u);
    const MeshElement& lower = mesh.elements[chain[0]];
    const MeshElement& upper = mesh.elements[chain[1]];
    ASSERT_EQ(lower.b, upper.a);
    // The section's undeformed local axes, as the analysis takes them.
    const LocalAxes rest = local_axes(model.nodes[1].pos, model.nodes[2].pos, model.segments[10].orientation);
    // Each element turns by the angle between its undeformed and its fully
    // deformed direction; the blend of the two shapes shrinks a section's
    // extents by about r θ² g (1 − g) / 2 and swells them by r θ² at g = −1.
    double theta = 0;
    for (const MeshElement* e : {&lower, &upper}) {
      theta = std::max(theta, angle_between(node_at(e->b, c.mode, 0) - node_at(e->a, c.mode, 0),
                                            node_at(e->b, c.mode, 1) - node_at(e->a, c.mode, 1)));
    }
    const double r = std::max(c.ey, c.ez);
    std::vector<double> factors{0, 0.25, 0.5, 0.75, 1};
    if (c.mode) factors.push_back(-1);
    for (const double g : factors) {
      SCOPED_TRACE("factor " + std::to_string(g));
      const std::vector<SceneVertex> frame = blended(*motion, g);
      Extents e;
      measure_end(frame.data() + chain[0] * n, n, node_at(lower.a, c.mode, g), node_at(lower.b, c.mode, g), true,
                  rest, e);
      measure_end(frame.data() + chain[1] * n, n, node_at(upper.a, c.mode, g), node_at(upper.b, c.mode, g), false,
                  rest, e);
      ASSERT_GT(e.count, 0);
      const bool exact = g == 0 || g == 1;
      const double tol = (exact ? 0 : 1.5 * r * theta * theta) + 0.02;
      if (c.round) {
        EXPECT_NEAR(e.rmin, c.ey, tol);
        EXPECT_NEAR(e.rmax, c.ey, tol);
      } else {
        EXPECT_NEAR(e.y, c.ey, tol);
        EXPECT_NEAR(e.z, c.ez, tol);
      }
    }
  }
}

TEST_F(DeformedSection, StillDeformedShapeHasTheUndeformedOrientation) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    load(c);
    // The undeformed model: segment 10's volume comes first.
    view.results_mode = false;
    const SceneMesh model_scene = build_scene_mesh(SceneInput{.model = model, .view = view}, 1);
    view.results_mode = true;
    // The deformed shape without its ghost: the elements' volumes, in mesh order.
    view.ghost = false;
    const SceneMesh deformed = build_scene_mesh(input(std::nullopt, c.mode), 2);
    const std::size_t n = deformed.triangles.size() / mesh.elements.size();
    ASSERT_GE(model_scene.triangles.size(), n);
    for (const u64 i : mesh.segment_elements.at(10)) {
      const MeshElement& e = mesh.elements[i];
      const double theta = angle_between(mesh.nodes[e.b] - mesh.nodes[e.a],
                                         node_at(e.b, c.mode, 1) - node_at(e.a, c.mode, 1));
      ASSERT_GT(theta, 0.05);  // the elements turn visibly
      // Face by face (the flanges' and the web's included), the deformed
      // element faces where the undeformed segment faces, turned by no more
      // than the element.
      double worst = 0;
      for (std::size_t k = 0; k < n; ++k) {
        worst = std::max(worst, angle_between(normal_of(deformed.triangles[i * n + k]),
                                              normal_of(model_scene.triangles[k])));
      }
      EXPECT_LT(worst, theta + 1e-4) << "element " << i;
    }
  }
}

// ---- the carried axes

::testing::AssertionResult orthonormal(const LocalAxes& f) {
  const double err = std::max({std::fabs(norm(f.x) - 1), std::fabs(norm(f.y) - 1), std::fabs(norm(f.z) - 1),
                               std::fabs(dot(f.x, f.y)), std::fabs(dot(f.y, f.z)), std::fabs(dot(f.z, f.x)),
                               norm(cross(f.x, f.y) - f.z)});
  if (err < 1e-12) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "not a right-handed orthonormal frame (" << err << ")";
}

TEST(CarriedAxes, TurnsTheSectionAboutTheAxisAcrossBothDirections) {
  // On random frames, directions over the whole sphere (near reversals and
  // near repeats included), positions and lengths from 1e-6 to 1e8 mm: the
  // carried frame is right-handed and orthonormal, its x lies along a→b, and
  // away from a reversal it is the first turned about x × x' by the angle
  // between them (the smallest rotation), computed with the angle itself.
  std::mt19937_64 rng(20261215);
  std::normal_distribution<double> normal(0, 1);
  auto random_unit = [&] { return unit(Vec3{normal(rng), normal(rng), normal(rng)}); };
  for (int trial = 0; trial < 2000; ++trial) {
    const Vec3 x0 = random_unit();
    const Vec3 y0 = unit(cross(x0, random_unit()));
    const LocalAxes rest{x0, y0, cross(x0, y0)};
    Vec3 x1 = random_unit();
    if (trial % 4 == 1) x1 = unit(-1.0 * x0 + 1e-4 * random_unit());  // nearly reversed
    if (trial % 4 == 2) x1 = unit(x0 + 1e-5 * random_unit());         // nearly unchanged
    const double length = std::pow(10.0, -6 + 14 * std::uniform_real_distribution<double>(0, 1)(rng));
    const Vec3 a{normal(rng) * 1e3, normal(rng) * 1e3, normal(rng) * 1e3};
    const std::optional<LocalAxes> f = carried_axes(rest, a, a + length * x1);
    ASSERT_TRUE(f) << trial;
    EXPECT_TRUE(orthonormal(*f)) << trial;
    EXPECT_LT(norm(f->x - x1), 1e-13 * (1 + norm(a) / length)) << trial;
    // The reference turns onto the frame's own x (a→b as rounded).
    if (dot(x0, f->x) > -1 + 1e-5) {
      EXPECT_LT(norm(f->y - turned(y0, x0, f->x)), 1e-9) << trial;
      EXPECT_LT(norm(f->z - turned(rest.z, x0, f->x)), 1e-9) << trial;
    }
  }
}

TEST(CarriedAxes, ClosedFormsAndEdges) {
  const LocalAxes vertical{{0, 0, 1}, {0, -1, 0}, {1, 0, 0}};  // a vertical column's automatic axes
  const double t = 0.3;
  struct Row {
    const char* what;
    Vec3 b;  // from a = 0
    Vec3 y, z;
  };
  const Row rows[] = {
      {"unchanged", {0, 0, 5}, {0, -1, 0}, {1, 0, 0}},
      {"tilted towards +X: y along the turn's axis stays, z tilts down",
       {std::sin(t), 0, std::cos(t)}, {0, -1, 0}, {std::cos(t), 0, -std::sin(t)}},
      {"tilted towards +Y: z along the turn's axis stays, y tilts up",
       {0, std::sin(t), std::cos(t)}, {0, -std::cos(t), std::sin(t)}, {1, 0, 0}},
      {"reversed: half a revolution about y", {0, 0, -2}, {0, -1, 0}, {-1, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::optional<LocalAxes> f = carried_axes(vertical, {0, 0, 0}, r.b);
    ASSERT_TRUE(f);
    EXPECT_LT(norm(f->y - r.y), 1e-12);
    EXPECT_LT(norm(f->z - r.z), 1e-12);
  }
  // No direction, no frame: never a non-finite axis.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(carried_axes(vertical, {1, 2, 3}, {1, 2, 3 + 1e-10}));
  EXPECT_FALSE(carried_axes(vertical, {0, 0, 0}, {nan, 0, 1}));
  EXPECT_FALSE(carried_axes(vertical, {0, 0, 0}, {inf, 0, 1}));
}

}  // namespace
}  // namespace corvane
