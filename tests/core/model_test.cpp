/*
 * Tests of the core model functions, each built on a fresh Model filled through the add_* helpers,
 * which share one identifier counter (next_id) and bump revision on each accepted insertion. The
 * checks cover the local beam axes chosen for each orientation rule, the floor on the weld
 * tolerance, how identifiers are handed out or refused, the defaults a new segment takes from the
 * settings, the subdivision count derived from a length, the bounds and active-segment queries,
 * the saturating number conversions, and the set of joints that segments use. Several tests read
 * or set next_id and revision directly to reach edge cases such as a counter that is too low or
 * already at its maximum.
 */
#include "core/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/sections.h"

namespace corvane {
namespace {

// Compares component by component with an absolute tolerance, naming the failing component so a
// table row shows which axis is off.
void expect_vec(const Vec3& got, const Vec3& want, double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// Each row gives two end points, an orientation rule and the expected local y and z. For a bar
// along Z the auto rule takes X as reference, so z = (1, 0, 0) and y = (0, −1, 0). A reference
// vector (0, 7, 0) on a bar along X gives z = (0, 1, 0) and y = (0, 0, −1), which with x = (1, 0,
// 0) is right-handed. For (3, 0, 2) the part along the bar drops out, leaving z = (0, 0, 1). A
// parallel or zero reference gives the auto axes.
TEST(LocalAxes, RuleTable) {
  struct Case {
    const char* what;
    Vec3 pa, pb;
    BeamOrientation o;
    Vec3 y, z;
  };
  // Cosine and sine of the 0.3 rad roll: rolling the auto axes of a bar along X turns y to (0, c,
  // s) and z to (0, −s, c).
  const double c = std::cos(0.3), s = std::sin(0.3);
  const Case cases[] = {
      {"auto along X", {0, 0, 0}, {10, 0, 0}, orientation::Auto{}, {0, 1, 0}, {0, 0, 1}},
      {"auto along Z takes X as reference", {0, 0, 0}, {0, 0, 5}, orientation::Auto{}, {0, -1, 0}, {1, 0, 0}},
      {"roll 0 is auto", {0, 0, 0}, {10, 0, 0}, orientation::Roll{0.0}, {0, 1, 0}, {0, 0, 1}},
      {"roll turns y towards z", {0, 0, 0}, {10, 0, 0}, orientation::Roll{0.3}, {0, c, s}, {0, -s, c}},
      {"ref vector gives z", {0, 0, 0}, {10, 0, 0}, orientation::RefVector{{0, 7, 0}}, {0, 0, -1}, {0, 1, 0}},
      {"ref vector oblique", {0, 0, 0}, {10, 0, 0}, orientation::RefVector{{3, 0, 2}}, {0, 1, 0}, {0, 0, 1}},
      {"ref parallel falls back to auto", {0, 0, 0}, {10, 0, 0}, orientation::RefVector{{-4, 0, 0}}, {0, 1, 0}, {0, 0, 1}},
      {"ref zero falls back to auto", {0, 0, 0}, {10, 0, 0}, orientation::RefVector{{0, 0, 0}}, {0, 1, 0}, {0, 0, 1}},
  };
  for (const auto& k : cases) {
    // Labels every failure with the row's description, since all rows run in one loop.
    SCOPED_TRACE(k.what);
    const LocalAxes ax = local_axes(k.pa, k.pb, k.o);
    expect_vec(ax.y, k.y);
    expect_vec(ax.z, k.z);
  }
}

// Zero, negative, below-floor and NaN tolerances all come back as 1e-9; 0.5 is above the floor and
// passes unchanged.
TEST(Tolerance, EffectiveTolerance) {
  ModelSettings s;
  const std::pair<double, double> cases[] = {
      {0.0, 1e-9}, {-1.0, 1e-9}, {1e-12, 1e-9}, {std::nan(""), 1e-9}, {0.5, 0.5}};
  for (auto [in, out] : cases) {
    s.weld_tolerance = in;
    EXPECT_EQ(effective_tolerance(s), out) << in;
  }
}

// Joints, segments, sections and cases draw from one counter, so five insertions get 1 to 5 in
// order, leave next_id at 6 and revision at 5.
TEST(Identifiers, OneCounterForEveryKindAndRevisionRises) {
  Model m;
  const u64 n = *add_node(m, {0, 0, 0});
  const u64 n2 = *add_node(m, {1000, 0, 0});
  const u64 s = *add_segment(m, n, n2);
  const u64 sec = *add_section(m, builtin_sections()[8]);
  const u64 c = *add_case(m, LoadCase{"Cas 1"});
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(n2, 2u);
  EXPECT_EQ(s, 3u);
  EXPECT_EQ(sec, 4u);
  EXPECT_EQ(c, 5u);
  EXPECT_EQ(m.next_id, 6u);
  EXPECT_EQ(m.revision, 5u);
  // Deleting the highest joint never frees its identifier.
  m.nodes.erase(n2);
  // Erasing straight from the map does not touch next_id, so the next joint gets 6, not 2.
  EXPECT_EQ(*add_node(m, {}), 6u);
}

// Covers a counter below a stored identifier and a counter at the u64 maximum.
TEST(Identifiers, InsertionNeverOverwritesAndExhaustedCounterRefuses) {
  Model m;
  m.nodes[1] = Node{{1, 2, 3}};
  m.next_id = 1;  // a file whose counter is too low
  // Identifier 1 is taken, so the insertion moves on to 2 and joint 1 keeps its position.
  const u64 id = *add_node(m, {9, 9, 9});
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(m.nodes.at(1).pos, (Vec3{1, 2, 3}));

  // At the maximum every add_* call returns no value and leaves both revision and the counter
  // unchanged.
  m.next_id = std::numeric_limits<u64>::max();
  const u64 rev = m.revision;
  EXPECT_FALSE(add_node(m, {}).has_value());
  EXPECT_FALSE(add_case(m, LoadCase{}).has_value());
  EXPECT_EQ(m.revision, rev);
  EXPECT_EQ(m.next_id, std::numeric_limits<u64>::max());
}

// The section is stored under the counter's value 7 and compared whole, so its name, shape, colour
// and material number 999 all come back as given.
TEST(AddSection, TakesNextIdAndStoresUnchanged) {
  Model m;
  m.next_id = 7;
  m.revision = 40;
  Section sec{"Même nom", shape::RoundBar{10}, std::nullopt, 999};
  EXPECT_EQ(*add_section(m, sec), 7u);
  EXPECT_EQ(m.next_id, 8u);
  EXPECT_EQ(m.revision, 41u);
  EXPECT_EQ(m.sections.at(7), sec);
}

// The rows a new session starts from: material row 1 takes identifier 1, section row 8 takes 2.
TEST(NewProject, LibraryRowsTakeIdentifiersOneAndTwo) {
  Model m;
  EXPECT_EQ(*add_material(m, builtin_materials()[1]), 1u);
  EXPECT_EQ(*add_section(m, builtin_sections()[8]), 2u);
  EXPECT_EQ(m.next_id, 3u);
  EXPECT_EQ(m.revision, 2u);
  EXPECT_EQ(m.materials.at(1).name, "Acier S355");
  EXPECT_EQ(m.sections.at(2).name, "Tube Ø42.4×2.5");
}

// Length 1001 with a mesh size of 250 gives ⌈4.004⌉ = 5 subdivisions. A default material that
// names no stored material leaves the segment's material empty; once it names one, new segments
// take it.
TEST(AddSegment, DefaultsAndDefaultMaterial) {
  Model m;
  m.settings.mesh_size = 250.0;
  const u64 a = *add_node(m, {0, 0, 0});
  const u64 b = *add_node(m, {1001, 0, 0});
  m.settings.default_material = 77;  // names no material
  const u64 s = *add_segment(m, a, b);
  const Segment& seg = m.segments.at(s);
  EXPECT_FALSE(seg.material.has_value());
  EXPECT_FALSE(seg.section.has_value());
  EXPECT_EQ(seg.subdivisions, 5u);
  EXPECT_TRUE(std::holds_alternative<orientation::Auto>(seg.orientation));
  const u64 mat = *add_material(m, builtin_materials()[0]);
  m.settings.default_material = mat;
  EXPECT_EQ(m.segments.at(*add_segment(m, a, b)).material, mat);
}

// With a mesh size of 100: 250 gives ⌈2.5⌉ = 3, 300 gives exactly 3, 300.0001 rounds up to 4, a
// length of 0 or NaN gives the minimum 1, and 1e6 or infinity stops at 1000.
TEST(SegmentSubdivisions, RuleTable) {
  ModelSettings s;
  s.mesh_size = 100.0;
  const std::pair<double, u32> sized[] = {
      {250, 3}, {300, 3}, {300.0001, 4}, {0, 1}, {1e6, 1000}, {std::nan(""), 1}, {INFINITY, 1000}};
  for (auto [len, n] : sized) EXPECT_EQ(segment_subdivisions(s, len), n) << len;
  // A mesh size of 1e-9 yields 4, not the 1000 cap that 500 / 1e-9 would reach.
  s.mesh_size = 1e-9;
  EXPECT_EQ(segment_subdivisions(s, 500), 4u);
  // Without a mesh size the default count is used, raised to at least 1; a NaN mesh size also
  // falls back to the default 7.
  s.mesh_size = std::nullopt;
  s.default_subdivisions = 0;
  EXPECT_EQ(segment_subdivisions(s, 500), 1u);
  s.mesh_size = std::nan("");
  s.default_subdivisions = 7;
  EXPECT_EQ(segment_subdivisions(s, 500), 7u);
}

// Bounds skip only the NaN component: joint a still gives the maximum z of 5, while the y range
// comes from b and c alone.
TEST(Queries, BoundsActiveSegmentsLengthAndCaseNames) {
  Model m;
  EXPECT_FALSE(model_bounds(m).has_value());
  const u64 a = *add_node(m, {0, std::nan(""), 5});
  const u64 b = *add_node(m, {-2, 3, 1});
  const u64 c = *add_node(m, {4, 4, 4});
  auto bounds = *model_bounds(m);
  expect_vec(bounds.min, {-2, 3, 1});
  expect_vec(bounds.max, {4, 4, 5});

  const u64 s1 = *add_segment(m, a, b);
  const u64 s2 = *add_segment(m, b, c);
  m.segments.at(s1).disabled = true;
  m.segments.at(s2).rigid = true;
  LoadCase lc;
  lc.deactivated = {s2};
  // Joint a lies only on the disabled s1, so it has no active segment. A rigid segment still
  // counts, which makes c active until the case deactivates s2. An unknown joint gives false.
  EXPECT_FALSE(node_has_active_segment(m, nullptr, a));
  EXPECT_TRUE(node_has_active_segment(m, nullptr, c));
  EXPECT_FALSE(node_has_active_segment(m, &lc, c));
  EXPECT_FALSE(node_has_active_segment(m, nullptr, 999));

  // An end that names no joint makes the length 0. s2 runs from (−2, 3, 1) to (4, 4, 4):
  // differences 6, 1 and 3, so the length is √46.
  Segment dangling;
  dangling.a = b;
  dangling.b = 12345;
  EXPECT_EQ(segment_length(m, dangling), 0.0);
  EXPECT_DOUBLE_EQ(segment_length(m, m.segments.at(s2)), std::sqrt(36.0 + 1.0 + 9.0));

  const u64 c1 = *add_case(m, LoadCase{"A"});
  const u64 c3 = *add_case(m, LoadCase{"C"});
  // Names come back in the order of the given identifiers, and the unknown 99 is skipped.
  EXPECT_EQ(collect_case_names(m, {c3, 99, c1}), (std::vector<std::string>{"C", "A"}));
  EXPECT_TRUE(collect_case_names(m, {}).empty());
}

// NaN gives 0, values are cut toward zero (12.9 gives 12, −7.9 gives −7), negatives clamp to 0 for
// the unsigned types, and anything past the range clamps to its limit. 2^63 is one above the
// largest i64, so it clamps to the maximum, while −2^63 is exactly the minimum.
TEST(Saturate, Conversions) {
  EXPECT_EQ(saturate_u32(std::nan("")), 0u);
  EXPECT_EQ(saturate_u32(-5), 0u);
  EXPECT_EQ(saturate_u32(1e20), 4294967295u);
  EXPECT_EQ(saturate_u32(12.9), 12u);
  EXPECT_EQ(saturate_u64(1e30), std::numeric_limits<u64>::max());
  using I = std::numeric_limits<std::int64_t>;
  EXPECT_EQ(saturate_i64(std::nan("")), 0);
  EXPECT_EQ(saturate_i64(-7.9), -7);
  EXPECT_EQ(saturate_i64(6.9), 6);
  EXPECT_EQ(saturate_i64(1e30), I::max());
  EXPECT_EQ(saturate_i64(-1e30), I::min());
  EXPECT_EQ(saturate_i64(9223372036854775808.0), I::max());
  EXPECT_EQ(saturate_i64(-9223372036854775808.0), I::min());
  EXPECT_EQ(saturate_i64(-INFINITY), I::min());
}

// The set holds both ends of every segment, each joint once; n3 is on no segment and stays out.
TEST(UsedNodeIds, EndsOfEverySegment) {
  Model m;
  const u64 n1 = *add_node(m, {0, 0, 0});
  const u64 n2 = *add_node(m, {1, 0, 0});
  const u64 n3 = *add_node(m, {2, 0, 0});
  const u64 n4 = *add_node(m, {3, 0, 0});
  add_segment(m, n1, n2);
  add_segment(m, n2, n4);
  EXPECT_EQ(used_node_ids(m), (std::set<u64>{n1, n2, n4}));
  EXPECT_FALSE(used_node_ids(m).count(n3));
}

}  // namespace
}  // namespace corvane
