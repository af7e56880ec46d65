#include "core/model_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>

namespace corvane {
namespace {

// A small builder: joints and segments under chosen identifiers.
struct Fixture {
  Model m;
  Fixture() { m.next_id = 100; }
  Fixture& node(u64 id, Vec3 p) {
    m.nodes[id] = Node{p};
    return *this;
  }
  Segment& seg(u64 id, u64 a, u64 b) {
    Segment s;
    s.a = a, s.b = b, s.subdivisions = 4;
    return m.segments[id] = s;
  }
  LoadCase& add_case(u64 id) { return m.cases[id]; }
};

void expect_vec(const Vec3& got, const Vec3& want, double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

Segment props_segment() {
  Segment s;
  s.section = 3;
  s.material = 2;
  s.orientation = orientation::Roll{0.25};
  s.subdivisions = 7;
  s.source = "import.stp";
  s.disabled = true;
  s.rigid = true;
  return s;
}

// ---------------------------------------------------------------- members alike

TEST(SameMemberData, TheSectionAsItStandsInSpace) {
  // Two members on the same two joints, alike in all but how they were
  // drawn: a roll turns the section about the member's own axis, so an
  // HEA200 rolled 30° drawn from the other end stands 60° from one rolled
  // 30° (not the same), and rolled −30° or 150° it stands as the first
  // (the same). What tells two placements apart is the section's shape: a
  // round tube at any roll, a rectangle or an I up to a half turn or a
  // mirror about its axes, a square also a quarter turn, a T (symmetric
  // about its web only) mirrored about its web, a member without a section
  // no better than an I. In four placements of the line: along x, turned
  // 30° in the plane, tilted, vertical.
  constexpr double deg = std::numbers::pi / 180;
  const auto rotated = [](const Vec3& p, const Vec3& axis, double angle) {
    const Vec3 k = (1 / norm(axis)) * axis;
    return std::cos(angle) * p + std::sin(angle) * cross(k, p) + ((1 - std::cos(angle)) * dot(k, p)) * k;
  };
  struct Line {
    const char* what;
    Vec3 a, b;
  };
  const Line lines[] = {
      {"along x", {0, 0, 0}, {3000, 0, 0}},
      {"turned 30° in the plane", {0, 0, 0}, rotated({3000, 0, 0}, {0, 0, 1}, 30 * deg)},
      {"tilted", {100, -50, 20}, Vec3{100, -50, 20} + rotated({3000, 0, 0}, {1, -2, 3}, 0.9)},
      {"vertical", {0, 0, 0}, {0, 0, 3000}},
  };
  enum Shape : u64 { kHea = 1, kTube, kSquare, kRect, kTee, kRoundCustom, kNone };
  SectionProperties tee;  // a T: its stress points mirror about its web (y → −y) only
  tee.a = 1000, tee.iy = 2e6, tee.iz = 5e5, tee.j = 1e4, tee.asy = tee.asz = 400, tee.wy = tee.wz = 1e4, tee.wt = 1e3;
  tee.stress_points = {{0, 50}, {40, 50}, {-40, 50}, {0, -30}};
  SectionProperties round_custom = tee;
  round_custom.iz = round_custom.iy;
  round_custom.circular = true;
  const std::map<u64, Section> sections = {
      {kHea, {"HEA200", shape::IBeam{190, 200, 6.5, 10}}}, {kTube, {"Tube", shape::RoundTube{60.3, 2.9}}},
      {kSquare, {"Carré", shape::RectTube{100, 100, 5}}},  {kRect, {"Rect", shape::RectTube{120, 60, 4}}},
      {kTee, {"T", shape::Custom{tee}}},                   {kRoundCustom, {"Rond", shape::Custom{round_custom}}},
  };
  using O = BeamOrientation;
  const O none = orientation::Auto{};
  const auto roll = [&](double degrees) { return O{orientation::Roll{degrees * deg}}; };
  struct Row {
    const char* what;
    u64 shape;
    O x, y;
    bool reversed;  // y drawn from x's joint b to its joint a
    bool same;
  };
  const Row rows[] = {
      {"HEA rolled 30°, the other drawn the other way rolled 30°", kHea, roll(30), roll(30), true, false},
      {"HEA rolled 30°, the other drawn the other way rolled −30°", kHea, roll(30), roll(-30), true, true},
      {"HEA rolled 30°, the other drawn the other way rolled 150°", kHea, roll(30), roll(150), true, true},
      {"HEA rolled 30° both, drawn the same way", kHea, roll(30), roll(30), false, true},
      {"HEA, a half turn", kHea, none, roll(180), false, true},
      {"HEA, a quarter turn", kHea, none, roll(90), false, false},
      {"HEA, drawn the other way", kHea, none, none, true, true},
      {"HEA, no roll and a roll of 0", kHea, none, roll(0), false, true},
      {"round tube rolled 30°, the other drawn the other way", kTube, roll(30), roll(30), true, true},
      {"round tube, any roll", kTube, none, roll(37), false, true},
      {"square tube, a quarter turn", kSquare, none, roll(90), false, true},
      {"square tube, an eighth of a turn", kSquare, none, roll(45), false, false},
      {"square tube rolled 30°, the other drawn the other way rolled 60°", kSquare, roll(30), roll(60), true, true},
      {"rectangular tube, a quarter turn", kRect, none, roll(90), false, false},
      {"rectangular tube, drawn the other way", kRect, none, none, true, true},
      {"a T, a half turn", kTee, none, roll(180), false, false},
      {"a T drawn the other way: mirrored about its web", kTee, none, none, true, true},
      {"a T drawn the other way with a half turn: upside down", kTee, none, roll(180), true, false},
      {"a custom round section, any roll", kRoundCustom, none, roll(70), true, true},
      // Without a section, as a doubly symmetric one.
      {"no section, drawn the other way", kNone, none, none, true, true},
      {"no section, rolled 30° both, drawn the other way", kNone, roll(30), roll(30), true, false},
      {"no section, a quarter turn", kNone, none, roll(90), false, false},
      {"no section, a half turn", kNone, none, roll(180), false, true},
  };
  for (const Line& line : lines) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(line.what) + ", " + r.what);
      Fixture f;
      f.m.sections = sections;
      f.node(10, line.a).node(11, line.b);
      Segment& x = f.seg(20, 10, 11);
      Segment& y = r.reversed ? f.seg(21, 11, 10) : f.seg(21, 10, 11);
      for (Segment* s : {&x, &y}) {
        if (r.shape != kNone) s->section = r.shape;
        s->material = 30;
      }
      x.orientation = r.x;
      y.orientation = r.y;
      EXPECT_EQ(same_member_data(f.m, 20, 21), r.same);
      EXPECT_EQ(same_member_data(f.m, 21, 20), r.same);
    }
  }
}

TEST(SameMemberData, AReferenceVectorStandsAsTheRollItGives) {
  // A member rolled 30° and one given the direction of that member's local
  // z as its reference vector stand alike, drawn either way; that direction
  // reversed is a half turn: alike for an HEA200, not for a T (symmetric
  // about its web only), which drawn the other way is mirrored about it.
  for (const Vec3& b : {Vec3{3000, 0, 0}, Vec3{1000, 2000, 1500}, Vec3{0, 0, 3000}}) {
    SCOPED_TRACE(b[0] + b[1]);
    const Vec3 z = local_axes({0, 0, 0}, b, orientation::Roll{0.5235987755982988}).z;
    struct Row {
      const char* what;
      std::optional<u64> section;
      Vec3 v;
      bool reversed, same;
    };
    const Row rows[] = {
        {"HEA, the same way", 1, z, false, true},
        {"HEA, the other way", 1, z, true, true},
        {"HEA, the vector reversed", 1, -1 * z, false, true},
        {"T, the same way", 2, z, false, true},
        {"T, the other way", 2, z, true, true},
        {"T, the vector reversed", 2, -1 * z, false, false},
    };
    for (const Row& r : rows) {
      SCOPED_TRACE(r.what);
      Fixture f;
      f.m.sections[1] = {"HEA200", shape::IBeam{190, 200, 6.5, 10}};
      SectionProperties tee;
      tee.a = 1000, tee.iy = 2e6, tee.iz = 5e5;
      tee.stress_points = {{0, 50}, {40, 50}, {-40, 50}, {0, -30}};
      f.m.sections[2] = {"T", shape::Custom{tee}};
      f.node(10, {0, 0, 0}).node(11, b);
      Segment& x = f.seg(20, 10, 11);
      Segment& y = r.reversed ? f.seg(21, 11, 10) : f.seg(21, 10, 11);
      x.section = y.section = r.section;
      x.orientation = orientation::Roll{0.5235987755982988};
      y.orientation = orientation::RefVector{r.v};
      EXPECT_EQ(same_member_data(f.m, 20, 21), r.same);
    }
  }
}

// ================================================================ segments

TEST(SplitSegment, NewJointNewPartAndBookkeeping) {
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {100, 20, -40});
  Segment s = props_segment();
  s.a = 1, s.b = 2;
  f.m.segments[4] = s;
  f.m.next_id = 10;
  f.m.revision = 30;
  f.add_case(5).deactivated = {4};
  f.add_case(5).loads.push_back(load::Distributed{4, {0, 0, -100}, LoadFrame::Global});
  f.add_case(6);
  f.m.configurations.push_back({"sans 4", {4}});

  ASSERT_EQ(split_segment_at(f.m, 4, 0.5), std::optional<u64>(10));
  EXPECT_EQ(f.m.nodes.at(10).pos, (Vec3{50, 10, -20}));
  Segment want_part = s;
  want_part.a = 10;
  EXPECT_EQ(f.m.segments.at(11), want_part);  // every property, disabled included
  Segment want_kept = s;
  want_kept.b = 10;
  EXPECT_EQ(f.m.segments.at(4), want_kept);
  EXPECT_EQ(f.m.next_id, 12u);
  EXPECT_EQ(f.m.revision, 32u);
  EXPECT_EQ(f.m.cases.at(5).deactivated, (std::set<u64>{4, 11}));
  EXPECT_TRUE(f.m.cases.at(6).deactivated.empty());
  // What the segment carried goes on along its length: the configuration
  // lists the new part too, and each part carries its share of the load,
  // the same per millimetre (half of the total each at t = 0.5).
  EXPECT_EQ(f.m.configurations[0].deactivated, (std::set<u64>{4, 11}));
  EXPECT_EQ(f.m.cases.at(5).loads, (std::vector<Load>{load::Distributed{4, {0, 0, -50}, LoadFrame::Global},
                                                      load::Distributed{11, {0, 0, -50}, LoadFrame::Global}}));
}

TEST(SplitSegment, EachPartCarriesTheShareOfItsLength) {
  // A beam 3 m long carrying 3 kN (1 N/mm) in one case and 600 N along its
  // own y in another, cut at 1 m: 1 kN and 2 kN, 200 N and 400 N; the
  // other loads keep their places, the share of the new part right after
  // the beam's.
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {3000, 0, 0});
  f.seg(4, 1, 2);
  f.m.next_id = 10;
  f.add_case(5).loads = {load::NodalForce{1, {1, 2, 3}}, load::Distributed{4, {0, 0, -3000}, LoadFrame::Global},
                         load::Distributed{7, {0, 0, -1}, LoadFrame::Global}};
  f.add_case(6).loads = {load::Distributed{4, {0, 600, 0}, LoadFrame::Local}};
  ASSERT_TRUE(split_segment_at(f.m, 4, 1.0 / 3));
  const std::vector<Load>& a = f.m.cases.at(5).loads;
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], (Load{load::NodalForce{1, {1, 2, 3}}}));
  EXPECT_NEAR(std::get<load::Distributed>(a[1]).f[2], -1000, 1e-9);
  EXPECT_EQ(std::get<load::Distributed>(a[1]).segment, 4u);
  EXPECT_NEAR(std::get<load::Distributed>(a[2]).f[2], -2000, 1e-9);
  EXPECT_EQ(std::get<load::Distributed>(a[2]).segment, 11u);
  EXPECT_EQ(a[3], (Load{load::Distributed{7, {0, 0, -1}, LoadFrame::Global}}));
  const std::vector<Load>& b = f.m.cases.at(6).loads;
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(std::get<load::Distributed>(b[0]).f[1], 200, 1e-9);
  EXPECT_NEAR(std::get<load::Distributed>(b[1]).f[1], 400, 1e-9);
  EXPECT_EQ(std::get<load::Distributed>(b[1]).frame, LoadFrame::Local);
}

TEST(SplitSegment, AbsentSegmentOrMissingJointChangesNothing) {
  Fixture f;
  f.node(1, {0, 0, 0});
  f.seg(4, 1, 99);  // names a joint that does not exist
  const Model before = f.m;
  EXPECT_FALSE(split_segment_at(f.m, 7, 0.5));
  EXPECT_FALSE(split_segment_at(f.m, 4, 0.5));
  EXPECT_EQ(f.m, before);
}

TEST(ExhaustedCounter, EditsNeedingIdentifiersChangeNothing) {
  // One identifier left: an edit that needs more does not start.
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {100, 0, 0}).node(3, {200, 10, 0}).node(4, {50, 50, 0});
  f.seg(5, 1, 2);
  f.seg(6, 2, 3);
  f.m.next_id = std::numeric_limits<u64>::max() - 1;
  const Model before = f.m;
  EXPECT_FALSE(split_segment_at(f.m, 5, 0.5));
  EXPECT_FALSE(move_node_onto_segment(f.m, 4, 5, 0.5));
  EXPECT_FALSE(project_node_onto_segment(f.m, 4, 5));
  EXPECT_EQ(f.m, before);

  f.m.next_id = std::numeric_limits<u64>::max();  // none left
  const Model none_left = f.m;
  EXPECT_EQ(dissolve_node(f.m, 2).outcome, DissolveOutcome::Refused);
  EXPECT_FALSE(add_node_at(f.m, {500, 500, 0}));
  EXPECT_EQ(mirror_segments(f.m, {5}, MirrorPlane::XZ).segments_created, 0u);
  EXPECT_EQ(f.m, none_left);

  // Placing a joint on segment 5 needs two: the cut is given up for a free joint.
  f.m.next_id = std::numeric_limits<u64>::max() - 1;
  const u64 last = f.m.next_id;
  EXPECT_EQ(add_node_at(f.m, {30, 0.1, 0}), std::optional<PlaceNodeOutcome>(place_node::Created{last}));
  EXPECT_EQ(f.m.segments, before.segments);
}

TEST(DeleteSegment, TakesItsLoadsAndDeactivationsAndKeepsJoints) {
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {10, 0, 0}).node(3, {20, 0, 0});
  f.seg(4, 1, 2);
  f.seg(5, 2, 3);
  LoadCase& c = f.add_case(6);
  c.deactivated = {4, 5};
  c.loads = {load::Distributed{4, {1, 0, 0}}, load::NodalForce{1, {0, 0, 1}}, load::Distributed{5, {2, 0, 0}},
             load::Distributed{4, {3, 0, 0}}};
  f.m.revision = 8;

  delete_segment(f.m, 4);
  EXPECT_FALSE(f.m.segments.count(4));
  EXPECT_EQ(f.m.nodes.size(), 3u);
  EXPECT_EQ(c.deactivated, (std::set<u64>{5}));
  const std::vector<Load> want = {load::NodalForce{1, {0, 0, 1}}, load::Distributed{5, {2, 0, 0}}};
  EXPECT_EQ(c.loads, want);
  EXPECT_EQ(f.m.revision, 9u);

  Model before = f.m;
  delete_segment(f.m, 77);
  before.revision += 1;
  EXPECT_EQ(f.m, before);
}

// Joints along X: a straight chain 1–6 of five segments (two of them drawn
// backwards), a side branch at 90° from joint 3, and at joint 6 two
// continuations turning by 20° (segment 17) and 10° (segment 18).
Fixture straight_chain() {
  Fixture f;
  for (u64 j = 1; j <= 6; ++j) f.node(j, {100.0 * static_cast<double>(j - 1), 0, 0});
  f.node(7, {200, 100, 0});
  const double r20 = 20 * std::numbers::pi / 180, r10 = 10 * std::numbers::pi / 180;
  f.node(8, {500 + 100 * std::cos(r20), 100 * std::sin(r20), 0});
  f.node(9, {500 + 100 * std::cos(r10), -100 * std::sin(r10), 0});
  f.seg(11, 1, 2);
  f.seg(12, 3, 2);
  f.seg(13, 3, 4);
  f.seg(14, 5, 4);
  f.seg(15, 5, 6);
  f.seg(16, 3, 7);
  f.seg(17, 6, 8);
  f.seg(18, 6, 9);
  return f;
}

TEST(SelectStraightRun, FollowsTheStraightestContinuation) {
  const Fixture f = straight_chain();
  const double deg = std::numbers::pi / 180;
  struct Case {
    const char* what;
    u64 start;
    double angle;
    std::set<u64> want;
  };
  const Case cases[] = {
      {"passes the side branch, takes the 10° turn", 13, 35 * deg, {11, 12, 13, 14, 15, 18}},
      {"10° is within 15°", 11, 15 * deg, {11, 12, 13, 14, 15, 18}},
      {"stops before a turn larger than the angle", 13, 5 * deg, {11, 12, 13, 14, 15}},
      {"from the branch, the straight way on is none", 16, 5 * deg, {16}},
      {"absent segment", 99, 35 * deg, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(select_straight_run(f.m, k.start, k.angle), k.want);
  }
}

TEST(SelectStraightRun, RingIsCollectedOnceAndMissingJointEndsTheWalk) {
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {10, 0, 0}).node(3, {10, 10, 0}).node(4, {0, 10, 0});
  f.seg(5, 1, 2);
  f.seg(6, 2, 3);
  f.seg(7, 3, 4);
  f.seg(8, 4, 1);
  EXPECT_EQ(select_straight_run(f.m, 6, 100 * std::numbers::pi / 180), (std::set<u64>{5, 6, 7, 8}));
  f.seg(9, 2, 50);  // far end missing: never a candidate
  f.m.segments.erase(8);
  EXPECT_EQ(select_straight_run(f.m, 5, 0.1), (std::set<u64>{5}));
}

// ---------------------------------------------------------------- mirroring

TEST(Mirror, CreatesThenUpdatesWithMirroredRoll) {
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {0, 0, 100});
  Segment& s = f.seg(3, 1, 2);
  s.orientation = orientation::Roll{0.3};
  s.section = 40;
  s.source = "cadre";
  f.add_case(4).deactivated = {3};
  f.m.next_id = 10;
  f.m.revision = 5;

  const MirrorOutcome first = mirror_segments(f.m, {3}, MirrorPlane::XY);
  MirrorOutcome want;
  want.created = {11};
  want.segments_created = 1;
  want.nodes_created = 1;
  EXPECT_EQ(first, want);
  EXPECT_EQ(f.m.nodes.at(10).pos, (Vec3{0, 0, -100}));
  const Segment& image = f.m.segments.at(11);
  EXPECT_EQ(image.a, 1u);  // the joint on the plane is its own image
  EXPECT_EQ(image.b, 10u);
  EXPECT_EQ(image.orientation, BeamOrientation(orientation::Roll{-0.3}));
  EXPECT_EQ(image.section, std::optional<u64>(40));
  EXPECT_EQ(image.source, std::optional<std::string>("cadre"));
  EXPECT_EQ(f.m.cases.at(4).deactivated, (std::set<u64>{3, 11}));
  EXPECT_EQ(f.m.revision, 7u);
  EXPECT_EQ(f.m.next_id, 12u);

  // Second run, after the original changed: the image receives the new properties.
  f.m.segments.at(3).section = 41;
  f.m.segments.at(3).subdivisions = 9;
  f.m.segments.at(11).source = "à la main";
  f.m.cases.at(4).deactivated = {};
  const MirrorOutcome second = mirror_segments(f.m, {3}, MirrorPlane::XY);
  MirrorOutcome want2;
  want2.updated = {11};
  want2.segments_updated = 1;
  EXPECT_EQ(second, want2);
  EXPECT_EQ(f.m.segments.at(11).section, std::optional<u64>(41));
  EXPECT_EQ(f.m.segments.at(11).subdivisions, 9u);
  EXPECT_EQ(f.m.segments.at(11).orientation, BeamOrientation(orientation::Roll{-0.3}));
  EXPECT_EQ(f.m.segments.at(11).source, std::optional<std::string>("à la main"));  // source stays
  EXPECT_TRUE(f.m.cases.at(4).deactivated.empty());
  EXPECT_EQ(f.m.revision, 8u);
  EXPECT_EQ(f.m.next_id, 12u);
}

TEST(Mirror, OrientationTransformPerPlane) {
  struct Case {
    MirrorPlane plane;
    BeamOrientation in, out;
  };
  using orientation::RefVector, orientation::Roll, orientation::Auto;
  const Case cases[] = {
      {MirrorPlane::XY, RefVector{{0, 0, 1}}, RefVector{{0, 0, -1}}},
      {MirrorPlane::XZ, RefVector{{0, 0, 1}}, RefVector{{0, 0, 1}}},
      {MirrorPlane::XZ, RefVector{{1, 2, 3}}, RefVector{{1, -2, 3}}},
      {MirrorPlane::YZ, RefVector{{1, 2, 3}}, RefVector{{-1, 2, 3}}},
      {MirrorPlane::YZ, Roll{0.3}, Roll{-0.3}},
      {MirrorPlane::XZ, Roll{0.3}, Roll{-0.3}},
      {MirrorPlane::XY, Auto{}, Auto{}},
  };
  for (const auto& k : cases) {
    Fixture f;
    f.node(1, {10, 20, 30}).node(2, {40, 50, 60});
    f.seg(3, 1, 2).orientation = k.in;
    const MirrorOutcome out = mirror_segments(f.m, {3}, k.plane);
    ASSERT_EQ(out.created.size(), 1u);
    EXPECT_EQ(f.m.segments.at(out.created[0]).orientation, k.out);
  }
}

TEST(Mirror, SegmentInThePlaneIsSkippedWithoutRevision) {
  Fixture f;
  f.node(1, {0, 0, 0.4}).node(2, {100, 0, -0.5});  // both within tol 0.5 of z = 0
  f.seg(3, 1, 2);
  f.seg(4, 1, 1);  // both ends on one joint: one image joint
  const Model before = f.m;
  const MirrorOutcome out = mirror_segments(f.m, {3, 4, 99}, MirrorPlane::XY);
  EXPECT_EQ(out.segments_skipped, 2u);
  EXPECT_EQ(out.segments_created + out.nodes_created + out.segments_updated, 0u);
  EXPECT_EQ(f.m, before);
  EXPECT_EQ(mirror_segments(f.m, {}, MirrorPlane::XY), MirrorOutcome{});
  EXPECT_EQ(f.m, before);
}

TEST(Mirror, FirstJointFoundInCellOrderIsTheImage) {
  // Mirror point (0, 0, -100), cell 0.5: joint 6 lies in the cell of offset
  // dx = -1, visited before joint 5 in the point's own cell, though farther.
  Fixture f;
  f.node(1, {0, 0, 50}).node(2, {0, 0, 100});
  f.node(5, {0.1, 0, -100}).node(6, {-0.4, 0, -100}).node(7, {0, 0, -50.3});
  f.seg(3, 1, 2);
  const MirrorOutcome out = mirror_segments(f.m, {3}, MirrorPlane::XY);
  EXPECT_EQ(out.nodes_created, 0u);
  ASSERT_EQ(out.created.size(), 1u);
  const Segment& image = f.m.segments.at(out.created[0]);
  EXPECT_EQ(image.a, 7u);
  EXPECT_EQ(image.b, 6u);
  EXPECT_EQ(f.m.revision, 1u);
}

TEST(Mirror, ImagesMadeInTheCallAreReusedAndDeactivationFollows) {
  Fixture f;
  f.node(1, {0, 10, 0}).node(2, {0, 20, 0}).node(3, {0, 30, 0});
  f.seg(4, 1, 2);
  f.seg(5, 2, 3);
  // The image of 5 exists already, deactivated in case 9 only.
  f.node(20, {0, -20, 0}).node(21, {0, -30, 0});
  f.seg(22, 21, 20);
  f.add_case(8).deactivated = {5};
  f.add_case(9).deactivated = {22};
  f.m.next_id = 30;

  // Segment 4 listed twice: created once, then updated.
  const MirrorOutcome out = mirror_segments(f.m, {4, 5, 4}, MirrorPlane::XZ);
  EXPECT_EQ(out.created, (std::vector<u64>{31}));
  EXPECT_EQ(out.updated, (std::vector<u64>{22, 31}));
  EXPECT_EQ(out.nodes_created, 1u);  // joint 30 at (0, -10, 0); 20 and 21 reused
  EXPECT_EQ(out.segments_updated, 2u);
  EXPECT_EQ(f.m.nodes.at(30).pos, (Vec3{0, -10, 0}));
  EXPECT_EQ(f.m.segments.at(31).a, 30u);
  EXPECT_EQ(f.m.segments.at(31).b, 20u);
  EXPECT_EQ(f.m.cases.at(8).deactivated, (std::set<u64>{5, 22}));
  EXPECT_TRUE(f.m.cases.at(9).deactivated.empty());
  EXPECT_EQ(f.m.revision, 2u);
}

// ================================================================ joints

TEST(AddNodeAt, ExistingOnSegmentOrCreated) {
  struct Case {
    const char* what;
    Vec3 p;
    PlaceNodeOutcome want;
    u64 revision_rise;
  };
  // Joints 1 (0,0,0), 2 (100,0,0), 3 (0,0.8,0), 4 (100,0.8,0), 10 (50,-0.8,0);
  // segment 5 from 1 to 2, segment 6 from 3 to 4 (parallel, 0.8 apart),
  // segment 7 of length 0.9 from 8 to 9; tol 0.5, next_id 100.
  const Case cases[] = {
      {"exactly tol from a joint", {0.5, 0, 0}, place_node::Existing{1}, 0},
      {"equal distances keep the lower joint", {0, 0.4, 0}, place_node::Existing{1}, 0},
      {"joint test comes first", {50, -0.35, 0}, place_node::Existing{10}, 0},
      {"on the segment: new joint at the foot", {30, 0.3, 0}, place_node::OnSegment{100, 5}, 2},
      {"nearer of two segments", {30, 0.5, 0}, place_node::OnSegment{100, 6}, 2},
      {"equal distances keep the lower segment", {30, 0.4, 0}, place_node::OnSegment{100, 5}, 2},
      {"foot within tol of an end", {0.3, -0.45, 0}, place_node::Created{100}, 1},
      {"beyond the segment's end", {100.6, 0, 0}, place_node::Created{100}, 1},
      {"segment not longer than 2·tol", {500.45, 0.3, 0}, place_node::Created{100}, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Fixture f;
    f.node(1, {0, 0, 0}).node(2, {100, 0, 0}).node(3, {0, 0.8, 0}).node(4, {100, 0.8, 0});
    f.node(8, {500, 0, 0}).node(9, {500.9, 0, 0}).node(10, {50, -0.8, 0});
    f.seg(5, 1, 2);
    f.seg(6, 3, 4);
    f.seg(7, 8, 9);
    const auto out = add_node_at(f.m, k.p);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, k.want);
    EXPECT_EQ(f.m.revision, k.revision_rise);
  }

  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {100, 0, 0});
  f.seg(5, 1, 2);
  ASSERT_EQ(*add_node_at(f.m, {30, 0.3, 0}), PlaceNodeOutcome(place_node::OnSegment{100, 5}));
  expect_vec(f.m.nodes.at(100).pos, {30, 0, 0});
  EXPECT_EQ(f.m.segments.at(5).b, 100u);
  EXPECT_EQ(f.m.segments.at(101).a, 100u);

  Model empty;
  EXPECT_EQ(*add_node_at(empty, {1, 2, 3}), PlaceNodeOutcome(place_node::Created{1}));
  EXPECT_EQ(empty.nodes.at(1).pos, (Vec3{1, 2, 3}));
  EXPECT_EQ(empty.revision, 1u);
}

TEST(MergeNodes, NothingForEqualOrAbsentJoints) {
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {10, 0, 0});
  f.seg(3, 1, 2);
  const Model before = f.m;
  merge_nodes(f.m, 1, 1);
  merge_nodes(f.m, 1, 9);
  merge_nodes(f.m, 9, 1);
  EXPECT_EQ(f.m, before);
}

TEST(MergeNodes, ReferencesMoveSupportsDeduplicateDegenerateSegmentGoes) {
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {10, 0, 0}).node(3, {20, 0, 0}).node(4, {0, 10, 0});
  f.seg(5, 1, 2);  // joins keep and remove: deleted
  Segment& s6 = f.seg(6, 2, 3);
  s6.section = 12;
  f.seg(7, 4, 1);
  LoadCase& c = f.add_case(8);
  constexpr auto free = std::nullopt;
  const Support on_remove{2, {0.0, 0.0, 0.0, free, free, free}};
  const Support on_keep{1, {0.0, free, free, free, free, free}};
  const Support other{4, {free, free, 0.0, free, free, free}};
  c.supports = {on_remove, other, on_keep};
  c.loads = {load::NodalForce{2, {1, 0, 0}}, load::NodalMoment{2, {0, 1, 0}}, load::NodalForce{1, {0, 0, 5}},
             load::Distributed{5, {1, 1, 1}}, load::Distributed{6, {2, 2, 2}}};
  c.deactivated = {5, 6};
  f.m.sensors.push_back({"capteur", 2});
  f.m.revision = 10;

  merge_nodes(f.m, 1, 2);
  EXPECT_FALSE(f.m.nodes.count(2));
  EXPECT_FALSE(f.m.segments.count(5));
  Segment want6 = s6;
  want6.a = 1;
  EXPECT_EQ(f.m.segments.at(6), want6);
  EXPECT_EQ(f.m.segments.at(7).b, 1u);
  Support moved = on_remove;
  moved.node = 1;
  EXPECT_EQ(c.supports, (std::vector<Support>{moved, other}));  // one support, where the first stood
  const std::vector<Load> loads = {load::NodalForce{1, {1, 0, 0}}, load::NodalMoment{1, {0, 1, 0}},
                                   load::NodalForce{1, {0, 0, 5}}, load::Distributed{6, {2, 2, 2}}};
  EXPECT_EQ(c.loads, loads);
  EXPECT_EQ(c.deactivated, (std::set<u64>{6}));
  EXPECT_EQ(f.m.sensors[0].node, 1u);  // the sensor watches the joint kept
  EXPECT_EQ(f.m.revision, 12u);        // one segment deleted, then the merge
}

TEST(MergeNodes, TheJointKeptRestrainsWhatEitherJointRestrained) {
  // Joint 2 merged into joint 1, in one case: one support on joint 1, where
  // the first of theirs stood, holding every direction either held; where
  // both prescribed a direction with different values, joint 1's value
  // stays and the clash names joint 1 and the case.
  constexpr auto free = std::nullopt;
  using Dofs = std::array<std::optional<double>, 6>;
  const Dofs fixed_all = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const Dofs roller = {free, 0.0, 0.0, free, free, free};
  const Support other{4, {free, free, 0.0, free, free, free}};
  struct Row {
    const char* what;
    std::vector<Support> supports;  // besides `other`, listed after the first of these
    std::vector<Support> want;
    bool clash;
  };
  const Row rows[] = {
      {"only the joint merged away", {{2, roller}}, {{1, roller}, other}, false},
      {"only the joint kept", {{1, roller}}, {{1, roller}, other}, false},
      {"a fixed base merged into a roller", {{1, roller}, {2, fixed_all}}, {{1, fixed_all}, other}, false},
      {"a roller merged into a fixed base", {{2, roller}, {1, fixed_all}}, {{1, fixed_all}, other}, false},
      {"directions that complete each other",
       {{1, {0.0, free, free, free, free, free}}, {2, {free, free, free, free, 0.0, 0.0}}},
       {{1, {0.0, free, free, free, 0.0, 0.0}}, other},
       false},
      {"the same settlement prescribed by both",
       {{2, {free, free, -2.0, free, free, free}}, {1, {free, free, -2.0, free, free, free}}},
       {{1, {free, free, -2.0, free, free, free}}, other},
       false},
      {"different settlements: the kept joint's stays",
       {{2, {0.0, free, 0.0, free, free, free}}, {1, {free, free, -2.0, free, free, free}}},
       {{1, {0.0, free, -2.0, free, free, free}}, other},
       true},
      {"two supports of the kept joint itself", {{1, {0.0, free, free, free, free, free}}, {1, roller}},
       {{1, {0.0, 0.0, 0.0, free, free, free}}, other}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Fixture f;
    f.node(1, {0, 0, 0}).node(2, {0.3, 0, 0}).node(4, {1000, 0, 0});
    f.seg(5, 4, 2);
    LoadCase& c = f.add_case(8);
    c.supports = {r.supports[0], other};
    c.supports.insert(c.supports.end(), r.supports.begin() + 1, r.supports.end());
    f.add_case(9).supports = {{2, roller}};  // another case, the merged joint alone held
    const MergeOutcome got = merge_nodes(f.m, 1, 2);
    EXPECT_EQ(c.supports, r.want);
    EXPECT_EQ(f.m.cases.at(9).supports, (std::vector<Support>{{1, roller}}));
    EXPECT_EQ(got.clashes, (r.clash ? std::vector<SupportClash>{{1, 8}} : std::vector<SupportClash>{}));
    EXPECT_TRUE(got.collapsed.empty());
  }
}

TEST(MergeNodes, ASegmentSqueezedOntoTheJointLeavesItsLoadThere) {
  // A 6 mm piece from joint 1 to joint 2, rolled a quarter turn (its y
  // along global z, its z along −y), merged onto joint 1: each of its loads
  // that acted becomes a force on joint 1 in its place, its total in global
  // axes; in the case where the piece was switched off its load did not act
  // and goes with it. No configuration names it afterwards.
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {6, 0, 0}).node(3, {1006, 0, 0});
  Segment& piece = f.seg(5, 1, 2);
  piece.orientation = orientation::Roll{std::numbers::pi / 2};
  f.seg(6, 2, 3);
  LoadCase& global = f.add_case(10);
  global.loads = {load::NodalForce{3, {1, 0, 0}}, load::Distributed{5, {0, 0, -6}},
                  load::Distributed{6, {0, 0, -1000}}};
  LoadCase& own = f.add_case(11);
  own.loads = {load::Distributed{5, {3, 12, 6}, LoadFrame::Local}};
  LoadCase& off = f.add_case(12);
  off.loads = {load::Distributed{5, {0, 0, -6}}, load::Distributed{6, {0, 0, -1000}}};
  off.deactivated = {5};
  f.m.configurations = {{"sans la pièce", {5, 6}}, {"la pièce seule", {5}}};

  const MergeOutcome got = merge_nodes(f.m, 1, 2);
  EXPECT_EQ(got.collapsed, std::vector<u64>{5});
  EXPECT_FALSE(f.m.segments.count(5));
  EXPECT_EQ(global.loads, (std::vector<Load>{load::NodalForce{3, {1, 0, 0}}, load::NodalForce{1, {0, 0, -6}},
                                             load::Distributed{6, {0, 0, -1000}}}));
  ASSERT_EQ(own.loads.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<load::NodalForce>(own.loads[0]));
  EXPECT_EQ(std::get<load::NodalForce>(own.loads[0]).node, 1u);
  expect_vec(std::get<load::NodalForce>(own.loads[0]).f, {3, -6, 12});  // 3 along x, 12 along z, 6 along −y
  EXPECT_EQ(off.loads, (std::vector<Load>{load::Distributed{6, {0, 0, -1000}}}));
  EXPECT_TRUE(off.deactivated.empty());
  EXPECT_EQ(f.m.configurations[0].deactivated, std::set<u64>{6});
  EXPECT_TRUE(f.m.configurations[1].deactivated.empty());
}

TEST(MergeNodes, GivenTheSegmentsConcernedTheOutcomeIsTheSame) {
  // The segments naming `remove` and those already on one joint, listed by
  // the caller: the same model, revision included, as the search through
  // every segment. Segments 9 and 10 are each on one joint already (any
  // merge deletes them), 11 names `remove` and a joint that is not there.
  const auto fixture = [] {
    Fixture f;
    f.node(1, {0, 0, 0}).node(2, {10, 0, 0}).node(3, {20, 0, 0}).node(4, {0, 10, 0});
    f.seg(5, 1, 2);
    f.seg(6, 2, 3);
    f.seg(7, 4, 1);
    f.seg(8, 3, 4);
    f.seg(9, 3, 3);
    f.seg(10, 4, 4);
    f.seg(11, 2, 99);
    LoadCase& c = f.add_case(12);
    c.supports = {{2, {}}, {1, {}}};
    c.loads = {load::NodalForce{2, {1, 0, 0}}, load::Distributed{5, {1, 1, 1}}};
    c.deactivated = {5};
    return f.m;
  };
  struct Row {
    const char* what;
    u64 keep, remove;
    std::vector<u64> concerned;
  };
  const Row rows[] = {
      {"remove named by three segments", 1, 2, {5, 6, 9, 10, 11}},
      {"the other way round", 2, 1, {5, 7, 9, 10}},
      {"a joint named by two", 3, 4, {7, 8, 9, 10}},
      {"segments not concerned in the list are passed over, missing ones too", 1, 2, {5, 6, 8, 9, 10, 11, 77}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model whole = fixture(), told = fixture();
    merge_nodes(whole, r.keep, r.remove);
    merge_nodes(told, r.keep, r.remove, r.concerned);
    EXPECT_EQ(told, whole);
    EXPECT_FALSE(told.segments.count(9));
    EXPECT_FALSE(told.segments.count(10));
  }
}

TEST(DeleteNode, SegmentsSupportsAndNodalLoadsGo) {
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {10, 0, 0}).node(3, {20, 0, 0});
  f.seg(4, 1, 2);
  f.seg(5, 2, 3);
  f.seg(6, 3, 1);
  LoadCase& c = f.add_case(7);
  c.supports = {{1, {}}, {2, {}}, {3, {}}};
  c.loads = {load::NodalForce{2, {1, 0, 0}}, load::NodalForce{3, {2, 0, 0}}, load::NodalMoment{2, {0, 1, 0}},
             load::Distributed{6, {0, 0, 1}}, load::Distributed{4, {0, 0, 1}}};
  f.m.revision = 3;

  delete_node(f.m, 2);
  EXPECT_EQ(f.m.nodes.size(), 2u);
  EXPECT_EQ(f.m.segments.size(), 1u);
  EXPECT_EQ(c.supports, (std::vector<Support>{{1, {}}, {3, {}}}));
  const std::vector<Load> loads = {load::NodalForce{3, {2, 0, 0}}, load::Distributed{6, {0, 0, 1}}};
  EXPECT_EQ(c.loads, loads);
  EXPECT_EQ(f.m.revision, 6u);

  // An absent joint: revision + 1, and a segment naming it still goes.
  f.seg(8, 1, 99);
  delete_node(f.m, 99);
  EXPECT_FALSE(f.m.segments.count(8));
  EXPECT_EQ(f.m.revision, 8u);
  delete_node(f.m, 99);
  EXPECT_EQ(f.m.revision, 9u);
  EXPECT_EQ(f.m.segments.size(), 1u);
}

TEST(SegmentsAtNode, AscendingAndLoopOnce) {
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {1, 0, 0});
  f.seg(9, 2, 1);
  f.seg(3, 1, 1);
  f.seg(5, 1, 2);
  f.seg(7, 2, 2);
  EXPECT_EQ(segments_at_node(f.m, 1), (std::vector<u64>{3, 5, 9}));
  EXPECT_TRUE(segments_at_node(f.m, 42).empty());
}

TEST(DissolveNode, JoinsTwoSegmentsWithTheFirstOnesProperties) {
  Fixture f;
  f.node(1, {0, 0, 0}).node(3, {50, 0, 0}).node(5, {100, 10, 0});
  Segment s7 = props_segment();
  s7.a = 1, s7.b = 3;
  f.m.segments[7] = s7;
  Segment& s9 = f.seg(9, 5, 3);
  s9.section = 88;
  f.add_case(10).deactivated = {7, 9};
  f.add_case(11).deactivated = {9};
  f.add_case(12).supports = {{3, {}}};
  f.m.next_id = 20;
  f.m.revision = 100;

  EXPECT_EQ(dissolve_node(f.m, 3).outcome, DissolveOutcome::SegmentsJoined);
  EXPECT_FALSE(f.m.nodes.count(3));
  EXPECT_EQ(f.m.segments.size(), 1u);
  Segment want = s7;
  want.a = 1, want.b = 5;
  EXPECT_EQ(f.m.segments.at(20), want);
  EXPECT_EQ(f.m.cases.at(10).deactivated, (std::set<u64>{20}));
  EXPECT_TRUE(f.m.cases.at(11).deactivated.empty());
  EXPECT_TRUE(f.m.cases.at(12).supports.empty());
  EXPECT_EQ(f.m.next_id, 21u);
  EXPECT_EQ(f.m.revision, 104u);
}

TEST(DissolveNode, TheJoinedSegmentCarriesTheLoadsOfBoth) {
  // Segment 7 from joint 1 (0) to joint 3 (1234 mm), segment 9 from joint 3
  // to joint 5 (3000 mm) or drawn the other way. The joined segment 20 runs
  // from joint 1 to joint 5 with segment 7's axes (y along global y, z
  // along global z); segment 9 drawn from joint 5 has y along −y.
  struct Row {
    const char* what;
    bool reversed;                       // segment 9 from joint 5 to joint 3
    std::vector<Load> loads;             // of case 10, joint 3's force among them
    std::set<u64> off;                   // case 10's switched-off set
    std::vector<Load> want;              // on the joined segment, and what stays
    bool evened;
  };
  const Row rows[] = {
      {"the shares of one load", false,
       {load::NodalForce{3, {0, 0, 5}}, load::Distributed{7, {0, 0, -1234}}, load::NodalForce{1, {1, 0, 0}},
        load::Distributed{9, {0, 0, -1766}}},
       {},
       {load::Distributed{20, {0, 0, -3000}}, load::NodalForce{1, {1, 0, 0}}},
       false},
      {"different loads per millimetre", false,
       {load::Distributed{9, {0, 0, -1766}}, load::Distributed{7, {0, 0, -2468}}},
       {},
       {load::Distributed{20, {0, 0, -4234}}},
       true},
      {"one segment without load", false, {load::Distributed{7, {0, 0, -1234}}}, {},
       {load::Distributed{20, {0, 0, -1234}}}, true},
      {"in their own axes, the second drawn the other way", true,
       {load::Distributed{7, {0, 1234, -2468}, LoadFrame::Local}, load::Distributed{9, {0, -1766, -3532}, LoadFrame::Local}},
       {},
       {load::Distributed{20, {0, 3000, -6000}, LoadFrame::Local}},
       false},
      {"in both frames", false,
       {load::Distributed{7, {0, 0, -1234}}, load::Distributed{9, {0, 1766, 0}, LoadFrame::Local},
        load::Distributed{9, {0, 0, -1766}}},
       {},
       {load::Distributed{20, {0, 0, -3000}}, load::Distributed{20, {0, 1766, 0}, LoadFrame::Local}},
       true},
      {"one switched off in the case: its load did not act", false,
       {load::Distributed{7, {0, 0, -1234}}, load::Distributed{9, {0, 0, -1766}}},
       {9},
       {load::Distributed{20, {0, 0, -1234}}},
       true},
      {"both switched off in the case: both kept", false,
       {load::Distributed{7, {0, 0, -1234}}, load::Distributed{9, {0, 0, -1766}}},
       {7, 9},
       {load::Distributed{20, {0, 0, -3000}}},
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Fixture f;
    f.node(1, {0, 0, 0}).node(3, {1234, 0, 0}).node(5, {3000, 0, 0});
    f.seg(7, 1, 3);
    if (r.reversed) {
      f.seg(9, 5, 3);
    } else {
      f.seg(9, 3, 5);
    }
    LoadCase& c = f.add_case(10);
    c.loads = r.loads;
    c.deactivated = r.off;
    f.add_case(11).loads = {load::NodalForce{5, {0, 0, 1}}};
    f.m.configurations = {{"les deux", {7, 9}}, {"une seule", {9, 40}}};
    f.m.next_id = 20;

    const Dissolved got = dissolve_node(f.m, 3);
    ASSERT_EQ(got.outcome, DissolveOutcome::SegmentsJoined);
    EXPECT_EQ(got.joined, 20u);
    EXPECT_EQ(got.evened, (r.evened ? std::vector<u64>{10} : std::vector<u64>{}));
    ASSERT_EQ(c.loads.size(), r.want.size());
    for (std::size_t k = 0; k < r.want.size(); ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(c.loads[k].index(), r.want[k].index());
      if (const auto* d = std::get_if<load::Distributed>(&r.want[k])) {
        const auto& g = std::get<load::Distributed>(c.loads[k]);
        EXPECT_EQ(g.segment, d->segment);
        EXPECT_EQ(g.frame, d->frame);
        expect_vec(g.f, d->f, 1e-9);
      } else {
        EXPECT_EQ(c.loads[k], r.want[k]);
      }
    }
    EXPECT_EQ(f.m.cases.at(11).loads, (std::vector<Load>{load::NodalForce{5, {0, 0, 1}}}));
    EXPECT_EQ(c.deactivated, (r.off.size() == 2 ? std::set<u64>{20} : std::set<u64>{}));
    EXPECT_EQ(f.m.configurations[0].deactivated, std::set<u64>{20});
    EXPECT_EQ(f.m.configurations[1].deactivated, std::set<u64>{40});
  }
}

TEST(DissolveNode, OutcomesAndRevisionRises) {
  struct Case {
    const char* what;
    std::vector<std::pair<u64, u64>> segments;  // ids 10, 11, … with these ends
    u64 joint;
    DissolveOutcome want;
    u64 rise;
    std::size_t segments_left;
  };
  // Joints 1, 2, 3, 4.
  const Case cases[] = {
      {"absent joint", {{1, 2}}, 9, DissolveOutcome::Refused, 0, 1},
      {"no segment", {{1, 2}}, 3, DissolveOutcome::NodeDeleted, 1, 1},
      {"one segment", {{1, 2}}, 2, DissolveOutcome::NodeAndSegmentsDeleted, 2, 0},
      {"apex of a V with one far joint", {{1, 2}, {1, 2}}, 2, DissolveOutcome::NodeAndSegmentsDeleted, 3, 0},
      {"three segments", {{1, 2}, {2, 3}, {4, 2}}, 2, DissolveOutcome::Refused, 0, 3},
      {"two segments joined", {{1, 2}, {2, 3}}, 2, DissolveOutcome::SegmentsJoined, 4, 1},
      {"a loop with another segment", {{2, 2}, {2, 3}}, 2, DissolveOutcome::Refused, 0, 2},
      {"a lone loop", {{2, 2}}, 2, DissolveOutcome::Refused, 0, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Fixture f;
    f.node(1, {0, 0, 0}).node(2, {1, 0, 0}).node(3, {2, 0, 0}).node(4, {3, 0, 0});
    u64 id = 10;
    for (auto [a, b] : k.segments) f.seg(id++, a, b);
    const Model before = f.m;
    EXPECT_EQ(dissolve_node(f.m, k.joint).outcome, k.want);
    EXPECT_EQ(f.m.revision, k.rise);
    EXPECT_EQ(f.m.segments.size(), k.segments_left);
    if (k.want == DissolveOutcome::Refused) {
      EXPECT_EQ(f.m, before);
    }
    for (const auto& [sid, s] : f.m.segments) {
      EXPECT_TRUE(f.m.nodes.count(s.a) && f.m.nodes.count(s.b)) << "segment " << sid << " names a deleted joint";
    }
  }
}

TEST(MoveNodeOntoSegment, ClampsAndKeepsTheMovedJoint) {
  struct Case {
    double t;
    Vec3 at;
  };
  const Case cases[] = {{0.0, {1, 0, 0}}, {1.0, {999, 0, 0}}, {0.25, {250, 0, 0}}, {-3.0, {1, 0, 0}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.t);
    Fixture f;
    f.node(1, {0, 0, 0}).node(2, {1000, 0, 0}).node(3, {500, 50, 0}).node(4, {500, 200, 0});
    f.seg(5, 1, 2);
    f.seg(6, 3, 4);
    f.add_case(7).supports = {{3, {}}};
    ASSERT_TRUE(move_node_onto_segment(f.m, 3, 5, k.t));
    expect_vec(f.m.nodes.at(3).pos, k.at, 1e-9);
    EXPECT_EQ(f.m.nodes.size(), 4u);  // the joint made by the cut is gone again
    EXPECT_EQ(f.m.segments.at(5).b, 3u);
    EXPECT_EQ(f.m.segments.at(101).a, 3u);
    EXPECT_EQ(f.m.segments.at(101).b, 2u);
    EXPECT_EQ(f.m.segments.at(6).a, 3u);
    EXPECT_EQ(f.m.cases.at(7).supports[0].node, 3u);
    EXPECT_EQ(f.m.next_id, 102u);
    EXPECT_EQ(f.m.revision, 3u);
  }

  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {1000, 0, 0}).node(3, {5, 5, 5});
  f.seg(5, 1, 2);
  const Model before = f.m;
  EXPECT_FALSE(move_node_onto_segment(f.m, 1, 5, 0.5));   // an end of the segment
  EXPECT_FALSE(move_node_onto_segment(f.m, 3, 9, 0.5));   // absent segment
  EXPECT_FALSE(move_node_onto_segment(f.m, 8, 5, 0.5));   // absent joint
  EXPECT_EQ(f.m, before);
}

TEST(ProjectNodeOntoSegment, FootOrNothing) {
  struct Case {
    const char* what;
    Vec3 joint;
    std::optional<Vec3> foot;
  };
  const Case cases[] = {
      {"foot inside", {30, 70, -4}, Vec3{30, 0, 0}},
      {"any distance", {60, 1e6, 0}, Vec3{60, 0, 0}},
      {"foot outside", {-10, 5, 0}, std::nullopt},
      {"foot within tol of a", {0.4, 5, 0}, std::nullopt},
      {"foot within tol of b", {99.6, 5, 0}, std::nullopt},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Fixture f;
    f.node(1, {0, 0, 0}).node(2, {100, 0, 0}).node(3, k.joint);
    f.seg(5, 1, 2);
    const Model before = f.m;
    const auto n = project_node_onto_segment(f.m, 3, 5);
    if (!k.foot) {
      EXPECT_FALSE(n);
      EXPECT_EQ(f.m, before);
      continue;
    }
    ASSERT_EQ(n, std::optional<u64>(100));
    expect_vec(f.m.nodes.at(100).pos, *k.foot, 1e-9);
    EXPECT_EQ(f.m.nodes.at(3).pos, k.joint);  // neither moved nor joined
    EXPECT_EQ(segments_at_node(f.m, 3).size(), 0u);
    EXPECT_EQ(f.m.revision, 2u);
  }
}

// Carrier 12 from joint 1 (0,0,0) to joint 2 (50,0,0); target 20 from joint
// 3 (100,-50,0) to joint 4 (100,50,0): the carrier's line meets the target at
// its middle, (100,0,0).
Fixture extend_fixture() {
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {50, 0, 0}).node(3, {100, -50, 0}).node(4, {100, 50, 0});
  Segment& c = f.seg(12, 1, 2);
  c.section = 30;
  c.material = 31;
  c.orientation = orientation::RefVector{{0, 0, 1}};
  c.rigid = true;
  c.disabled = true;
  c.subdivisions = 9;
  f.seg(20, 3, 4);
  f.node(6, {0, 30, 0});
  return f;
}

TEST(ExtendNodeToSegment, SplitsTheTargetAndJoinsTheJoint) {
  Fixture f = extend_fixture();
  f.m.next_id = 40;
  f.m.revision = 7;
  const auto out = extend_node_to_segment(f.m, 2, 20);
  ASSERT_EQ(out, (std::optional<std::pair<u64, u64>>({40, 42})));
  expect_vec(f.m.nodes.at(40).pos, {100, 0, 0});
  EXPECT_EQ(f.m.segments.at(20).b, 40u);
  EXPECT_EQ(f.m.segments.at(41).a, 40u);
  const Segment& join = f.m.segments.at(42);
  EXPECT_EQ(join.a, 2u);  // same way as the carrier, whose b is the joint
  EXPECT_EQ(join.b, 40u);
  EXPECT_EQ(join.section, std::optional<u64>(30));
  EXPECT_EQ(join.material, std::optional<u64>(31));
  EXPECT_EQ(join.orientation, BeamOrientation(orientation::RefVector{{0, 0, 1}}));
  EXPECT_TRUE(join.rigid);
  EXPECT_FALSE(join.disabled);           // as add_segment sets it
  EXPECT_EQ(join.subdivisions, 4u);      // the rule, not the carrier's 9
  EXPECT_EQ(join.source, std::optional<std::string>("prolongement du segment 12"));
  EXPECT_EQ(f.m.next_id, 43u);
  EXPECT_EQ(f.m.revision, 11u);
}

TEST(ExtendNodeToSegment, EqualDeviationsKeepTheLowerCarrier) {
  Fixture f = extend_fixture();
  f.node(5, {20, 0, 0});
  f.seg(14, 2, 5);  // same line, joint 2 is its a
  const auto out = extend_node_to_segment(f.m, 2, 20);
  ASSERT_TRUE(out);
  const Segment& join = f.m.segments.at(out->second);
  EXPECT_EQ(join.source, std::optional<std::string>("prolongement du segment 12"));
  EXPECT_EQ(join.a, 2u);
}

TEST(ExtendNodeToSegment, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    Vec3 carrier_start;  // joint 1; the carrier runs from it to joint 2 at (50,0,0)
    u64 joint, target;
  };
  const Case cases[] = {
      {"parallel to the target", {50, -30, 0}, 2, 20},
      {"points away", {80, 0, 0}, 2, 20},
      {"meets the line outside the target", {0, -100, 0}, 2, 20},
      {"meets the line within tol of an end", {0, -49.8, 0}, 2, 20},
      {"joint is an end of the target", {0, 0, 0}, 3, 20},
      {"absent target", {0, 0, 0}, 2, 99},
      {"absent joint", {0, 0, 0}, 9, 20},
      {"joint ends no segment", {0, 0, 0}, 6, 20},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Fixture f = extend_fixture();
    f.m.nodes.at(1).pos = k.carrier_start;
    const Model before = f.m;
    EXPECT_FALSE(extend_node_to_segment(f.m, k.joint, k.target));
    EXPECT_EQ(f.m, before);
  }
}

TEST(MissingJoints, OperationsLeaveBrokenSegmentsAlone) {
  Fixture f;
  f.node(1, {0, 0, 0}).node(2, {100, 0, 0}).node(3, {50, 10, 0});
  f.seg(4, 1, 2);
  f.seg(5, 3, 77);   // far end missing
  f.seg(6, 78, 79);  // both ends missing
  const Model before = f.m;
  EXPECT_FALSE(project_node_onto_segment(f.m, 1, 6));
  EXPECT_FALSE(extend_node_to_segment(f.m, 1, 6));
  EXPECT_FALSE(extend_node_to_segment(f.m, 3, 4));  // the only carrier has no far joint
  EXPECT_FALSE(move_node_onto_segment(f.m, 1, 6, 0.5));
  EXPECT_EQ(f.m, before);
  EXPECT_EQ(*add_node_at(f.m, {200, 0, 0}), PlaceNodeOutcome(place_node::Created{100}));
  const MirrorOutcome out = mirror_segments(f.m, {5, 6}, MirrorPlane::YZ);
  EXPECT_EQ(out.segments_created, 0u);
}

}  // namespace
}  // namespace corvane
