#include "core/repair/lineage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/mesh.h"
#include "core/model_edit.h"
#include "core/model_parts.h"
#include "core/repair/collinear.h"
#include "core/repair/crossings.h"
#include "core/repair/overlaps.h"
#include "core/solver/mod.h"

namespace corvane {
namespace {

// ---------------------------------------------------------------- helpers

// A turn of the drawing: the identity, a turn of 30° about z, and a tilt
// about an axis out of every plane of the model.
using Turn = std::function<Vec3(const Vec3&)>;

Vec3 rotated(const Vec3& p, const Vec3& axis, double angle) {
  const double n = norm(axis);
  const Vec3 k = {axis[0] / n, axis[1] / n, axis[2] / n};
  const double c = std::cos(angle), s = std::sin(angle);
  return c * p + s * cross(k, p) + ((1 - c) * dot(k, p)) * k;
}

struct NamedTurn {
  const char* what;
  Turn turn;
};
const NamedTurn kTurns[] = {
    {"along x", [](const Vec3& p) { return p; }},
    {"turned 30° in the plane", [](const Vec3& p) { return rotated(p, {0, 0, 1}, 0.5235987755982988); }},
    {"tilted", [](const Vec3& p) { return rotated(p, {1, -2, 3}, 0.9); }},
};

// The distributed loads of a case on a segment, per millimetre, in global
// axes.
Vec3 per_mm(const Model& m, u64 case_id, u64 segment) {
  const Segment& s = m.segments.at(segment);
  const Vec3 pa = m.nodes.at(s.a).pos, pb = m.nodes.at(s.b).pos;
  const double length = norm(pb - pa);
  const LocalAxes axes = local_axes(pa, pb, s.orientation);
  Vec3 sum{};
  for (const Load& l : m.cases.at(case_id).loads) {
    const auto* d = std::get_if<load::Distributed>(&l);
    if (!d || d->segment != segment) continue;
    const Vec3 g = d->frame == LoadFrame::Global ? d->f : d->f[0] * axes.x + d->f[1] * axes.y + d->f[2] * axes.z;
    sum = sum + g;
  }
  return (1 / length) * sum;
}

// The segment joining the joints at p and q (either way), if one does.
std::vector<u64> segments_between(const Model& m, const Vec3& p, const Vec3& q) {
  std::vector<u64> out;
  for (const auto& [id, s] : m.segments) {
    const Vec3 a = m.nodes.at(s.a).pos, b = m.nodes.at(s.b).pos;
    if ((norm(a - p) < 1e-6 && norm(b - q) < 1e-6) || (norm(a - q) < 1e-6 && norm(b - p) < 1e-6)) out.push_back(id);
  }
  return out;
}

void expect_near(const Vec3& got, const Vec3& want, double within) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], within) << "component " << c;
}

// A model with two sections and two materials, one case for the loads and
// one to switch segments off in.
struct Frame {
  Model m;
  u64 loads = 0, other = 0;
  std::function<Vec3(const Vec3&)> at = [](const Vec3& p) { return p; };
  test::JointsAt joints{m};

  Frame() {
    m.sections[1] = Section{"HEA200", shape::IBeam{190, 200, 6.5, 10}};
    m.sections[2] = Section{"TUBE60", shape::RoundTube{60.3, 2.9}};
    m.materials[3] = Material{"S235", 210000, 0.3, 7.85e-9, 235};
    m.materials[4] = Material{"Alu", 70000, 0.33, 2.7e-9, 160};
    m.next_id = 5;
    loads = *add_case(m, LoadCase{"charges"});
    other = *add_case(m, LoadCase{"autre"});
  }
  explicit Frame(Turn turn) : Frame() { at = std::move(turn); }

  // A member of section 1 and material 3 from x0 to x1 along the line.
  u64 member(double x0, double x1) {
    const u64 id = *add_segment(m, joints(at({x0, 0, 0})), joints(at({x1, 0, 0})));
    m.segments.at(id).section = 1;
    m.segments.at(id).material = 3;
    m.segments.at(id).subdivisions = 4;
    return id;
  }
  void load(u64 segment, const Vec3& f, LoadFrame frame = LoadFrame::Global) {
    m.cases.at(loads).loads.push_back(load::Distributed{segment, f, frame});
  }
  Vec3 point(double x) const { return at({x, 0, 0}); }
};

// ---------------------------------------------------------------- members that differ

TEST(RepairKeepsMembers, MembersThatCarryDifferentDataBothStayForTheUserToChoose) {
  // A 3 m beam (HEA200, S235, 1 N/mm down) with a 1 m member over its
  // middle (0.5 N/mm down) that differs from it in one thing: the beam is
  // cut at the member's ends and keeps all of itself; the member stays on
  // the same two joints as the beam's middle piece, and the pair waits for
  // the user. Alike, the member stays (it was there, the piece is new) and
  // takes the middle piece's share: 1.5 N/mm there.
  struct Row {
    const char* what;
    std::function<void(Frame&, u64 beam, u64 member)> differ;
    bool alike;
  };
  const Row rows[] = {
      {"section", [](Frame& f, u64, u64 x) { f.m.segments.at(x).section = 2; }, false},
      {"no section", [](Frame& f, u64, u64 x) { f.m.segments.at(x).section.reset(); }, false},
      {"material", [](Frame& f, u64, u64 x) { f.m.segments.at(x).material = 4; }, false},
      {"turned 90°", [](Frame& f, u64, u64 x) { f.m.segments.at(x).orientation = orientation::Roll{1.5707963267948966}; },
       false},
      {"subdivisions", [](Frame& f, u64, u64 x) { f.m.segments.at(x).subdivisions = 9; }, false},
      {"rigid link", [](Frame& f, u64, u64 x) { f.m.segments.at(x).rigid = true; }, false},
      {"switched off", [](Frame& f, u64, u64 x) { f.m.segments.at(x).disabled = true; }, false},
      {"switched off in one case", [](Frame& f, u64, u64 x) { f.m.cases.at(f.other).deactivated.insert(x); }, false},
      {"the beam alone switched off in a case",
       [](Frame& f, u64 beam, u64) { f.m.cases.at(f.other).deactivated.insert(beam); }, false},
      {"listed in a configuration", [](Frame& f, u64, u64 x) { f.m.configurations.push_back({"sans", {x}}); }, false},
      {"alike", [](Frame&, u64, u64) {}, true},
      {"alike, both switched off in a case and listed in a configuration",
       [](Frame& f, u64 beam, u64 x) {
         f.m.cases.at(f.other).deactivated = {beam, x};
         f.m.configurations.push_back({"sans", {beam, x}});
       },
       true},
  };
  for (const NamedTurn& turn : kTurns) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(turn.what) + ", " + r.what);
      Frame f(turn.turn);
      const u64 beam = f.member(0, 3000);
      const u64 x = f.member(1000, 2000);
      f.load(beam, turn.turn({0, 0, -3000}));
      f.load(x, turn.turn({0, 0, -500}));
      r.differ(f, beam, x);
      const Segment beam_data = f.m.segments.at(beam), x_data = f.m.segments.at(x);
      const bool beam_off = f.m.cases.at(f.other).deactivated.count(beam) > 0;
      const LinkedTopology got = link_and_settle(f.m);
      ASSERT_FALSE(got.refused());
      const Vec3 p0 = f.point(0), p1 = f.point(1000), p2 = f.point(2000), p3 = f.point(3000);
      const std::vector<u64> first = segments_between(f.m, p0, p1), middle = segments_between(f.m, p1, p2),
                             last = segments_between(f.m, p2, p3);
      ASSERT_EQ(first.size(), 1u);
      ASSERT_EQ(last.size(), 1u);
      EXPECT_EQ(first[0], beam);  // the beam keeps its identifier on its piece from its joint a
      // The beam's pieces carry all of it, its load per millimetre too.
      for (const u64 piece : {first[0], last[0]}) {
        Segment want = beam_data;
        want.a = f.m.segments.at(piece).a, want.b = f.m.segments.at(piece).b;
        EXPECT_EQ(f.m.segments.at(piece), want) << piece;
        EXPECT_EQ(f.m.cases.at(f.other).deactivated.count(piece) > 0, beam_off) << piece;
        expect_near(per_mm(f.m, f.loads, piece), turn.turn({0, 0, -1}), 1e-9);
      }
      EXPECT_EQ(f.m.segments.at(x).section, x_data.section);
      if (r.alike) {
        ASSERT_EQ(middle, std::vector<u64>{x});
        expect_near(per_mm(f.m, f.loads, x), turn.turn({0, 0, -1.5}), 1e-9);
        EXPECT_FALSE(got.overlaps_left);
        EXPECT_TRUE(find_overlapping_segments(f.m).empty());
        EXPECT_EQ(f.m.segments.size(), 3u);
      } else {
        ASSERT_EQ(middle.size(), 2u);
        ASSERT_TRUE(std::count(middle.begin(), middle.end(), x));
        const u64 piece = middle[0] == x ? middle[1] : middle[0];
        Segment want = beam_data;
        want.a = f.m.segments.at(piece).a, want.b = f.m.segments.at(piece).b;
        EXPECT_EQ(f.m.segments.at(piece), want);
        EXPECT_EQ(f.m.cases.at(f.other).deactivated.count(piece) > 0, beam_off);
        expect_near(per_mm(f.m, f.loads, piece), turn.turn({0, 0, -1}), 1e-9);
        expect_near(per_mm(f.m, f.loads, x), turn.turn({0, 0, -0.5}), 1e-9);
        EXPECT_TRUE(got.overlaps_left);
        const std::vector<SegmentOverlap> pairs = find_overlapping_segments(f.m);
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(std::minmax(pairs[0].first, pairs[0].second), std::minmax(piece, x));
        EXPECT_EQ(f.m.segments.size(), 4u);
      }
      // The configuration that listed the beam lists all its pieces.
      for (const Configuration& c : f.m.configurations) {
        if (!c.deactivated.count(beam)) continue;
        for (const auto& [id, s] : f.m.segments) {
          if (s.section == beam_data.section && s.orientation == beam_data.orientation) {
            EXPECT_TRUE(c.deactivated.count(id)) << id;
          }
        }
      }
      // Linking again changes nothing.
      Model again = f.m;
      link_and_settle(again);
      EXPECT_EQ(again, f.m);
    }
  }
}

TEST(RepairKeepsMembers, ALongMemberOverAChainOfOthersStaysWholeInPieces) {
  // A 3 m TUBE60 drawn over three 1 m HEA200 members: cut at their joints,
  // each of its pieces stays beside the member it lies on (three pairs for
  // the user); alike, it gives way to them and its 2 N/mm go to them.
  for (const bool alike : {false, true}) {
    SCOPED_TRACE(alike ? "alike" : "a tube over the chain");
    Frame f;
    const u64 m1 = f.member(0, 1000), m2 = f.member(1000, 2000), m3 = f.member(2000, 3000);
    const u64 tube = f.member(0, 3000);
    if (!alike) f.m.segments.at(tube).section = 2;
    for (const u64 id : {m1, m2, m3}) f.load(id, {0, 0, -1000});
    f.load(tube, {0, 0, -6000});
    const LinkedTopology got = link_and_settle(f.m);
    ASSERT_FALSE(got.refused());
    EXPECT_EQ(f.m.segments.size(), alike ? 3u : 6u);
    EXPECT_EQ(find_overlapping_segments(f.m).size(), alike ? 0u : 3u);
    for (const u64 id : {m1, m2, m3}) expect_near(per_mm(f.m, f.loads, id), {0, 0, alike ? -3.0 : -1.0}, 1e-9);
    double tube_length = 0;
    for (const auto& [id, s] : f.m.segments) {
      if (s.section != std::optional<u64>{2}) continue;
      tube_length += norm(f.m.nodes.at(s.b).pos - f.m.nodes.at(s.a).pos);
      expect_near(per_mm(f.m, f.loads, id), {0, 0, -2}, 1e-9);
    }
    EXPECT_NEAR(tube_length, alike ? 0.0 : 3000.0, 1e-9);
  }
}

TEST(RepairKeepsMembers, ALineTheImportMadeGivesWayToTheProjectsMember) {
  // A STEP line drawn over the middle of a loaded beam of the project: the
  // line carries nothing of the user's and leaves the stretch to the beam,
  // which keeps its section, material and load per millimetre there. A
  // piece of the import's own line gives way to another line it made.
  Frame f;
  const u64 beam = f.member(0, 3000);
  f.load(beam, {0, 0, -3000});
  const u64 imported_from = f.m.next_id;
  const u64 line = *add_segment(f.m, f.joints({1000, 0, 0}), f.joints({2000, 0, 0}));
  const u64 over = *add_segment(f.m, f.joints({500, 0, 0}), f.joints({2500, 0, 0}));
  const LinkedTopology got = link_and_settle(f.m, {}, imported_from);
  ASSERT_FALSE(got.refused());
  EXPECT_FALSE(got.overlaps_left);
  EXPECT_EQ(f.m.segments.size(), 5u);  // 0–500–1000–2000–2500–3000, all the beam's
  EXPECT_FALSE(f.m.segments.count(line));
  EXPECT_FALSE(f.m.segments.count(over));
  for (const auto& [id, s] : f.m.segments) {
    EXPECT_EQ(s.section, std::optional<u64>{1}) << id;
    EXPECT_EQ(s.material, std::optional<u64>{3}) << id;
    expect_near(per_mm(f.m, f.loads, id), {0, 0, -1}, 1e-9);
  }
  EXPECT_TRUE(std::count(got.trail.left_out.begin(), got.trail.left_out.end(), line));
  // Without the import's mark the line is a member of the user's, without
  // section: it stays beside the beam's piece.
  Frame g;
  const u64 b2 = g.member(0, 3000);
  (void)b2;
  (void)add_segment(g.m, g.joints({1000, 0, 0}), g.joints({2000, 0, 0}));
  EXPECT_TRUE(link_and_settle(g.m).overlaps_left);
  EXPECT_EQ(test::doubled_joint_pairs(g.m), 1u);
}

// ---------------------------------------------------------------- loads per millimetre

TEST(RepairKeepsMembers, MembersAlikeAreSettledWithTheirLoadsPerMillimetre) {
  // Members alike along one line, each with its own load: after linking and
  // settling every piece carries, per millimetre, the sum of the loads of
  // the members drawn over it (closed form: a member's total over its
  // length). Loads in global axes, and in the member's own axes, one member
  // drawn reversed (its own axes then differ from the one kept).
  struct Member {
    double x0, x1;
    Vec3 f;
    LoadFrame frame;
  };
  struct Row {
    const char* what;
    std::vector<Member> members;
    std::vector<std::pair<double, double>> pieces;  // what stays, along the line
  };
  const Vec3 down{0, 0, -1};
  const Row rows[] = {
      {"partial overlap", {{0, 750, 1000 * down, LoadFrame::Global}, {250, 1000, 3000 * down, LoadFrame::Global}},
       {{0, 250}, {250, 750}, {750, 1000}}},
      {"inner member", {{0, 1000, 1000 * down, LoadFrame::Global}, {250, 750, 500 * down, LoadFrame::Global}},
       {{0, 250}, {250, 750}, {750, 1000}}},
      {"inner member reversed, in its own axes",
       {{0, 1000, Vec3{0, 200, -1000}, LoadFrame::Local}, {750, 250, Vec3{0, 50, -500}, LoadFrame::Local}},
       {{0, 250}, {250, 750}, {750, 1000}}},
      {"from an end", {{0, 1000, 1000 * down, LoadFrame::Global}, {0, 400, 800 * down, LoadFrame::Global}},
       {{0, 400}, {400, 1000}}},
      {"a long member over a chain",
       {{0, 1000, 1000 * down, LoadFrame::Global},
        {1000, 2000, 1000 * down, LoadFrame::Global},
        {2000, 3000, 1000 * down, LoadFrame::Global},
        {0, 3000, Vec3{0, 3000, -6000}, LoadFrame::Local}},
       {{0, 1000}, {1000, 2000}, {2000, 3000}}},
  };
  for (const NamedTurn& turn : kTurns) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(turn.what) + ", " + r.what);
      Frame f(turn.turn);
      // Per millimetre, in global axes, of each member as drawn.
      std::vector<std::pair<u64, Vec3>> drawn;
      for (const Member& x : r.members) {
        const u64 id = f.member(x.x0, x.x1);
        f.load(id, x.frame == LoadFrame::Global ? turn.turn(x.f) : x.f, x.frame);
        drawn.emplace_back(id, per_mm(f.m, f.loads, id));
      }
      const LinkedTopology got = link_and_settle(f.m);
      ASSERT_FALSE(got.refused());
      EXPECT_FALSE(got.overlaps_left);
      ASSERT_EQ(f.m.segments.size(), r.pieces.size());
      for (const auto& [x0, x1] : r.pieces) {
        const std::vector<u64> on = segments_between(f.m, f.point(x0), f.point(x1));
        ASSERT_EQ(on.size(), 1u) << x0 << "–" << x1;
        Vec3 want{};
        for (std::size_t k = 0; k < r.members.size(); ++k) {
          const double lo = std::min(r.members[k].x0, r.members[k].x1), hi = std::max(r.members[k].x0, r.members[k].x1);
          if (lo <= x0 && x1 <= hi) want = want + drawn[k].second;
        }
        expect_near(per_mm(f.m, f.loads, on[0]), want, 1e-9);
      }
    }
  }
}

TEST(RepairKeepsMembers, ACutByACrossingKeepsTheLoadPerMillimetreAndTheConfiguration) {
  // A beam 3 m long carrying 1 N/mm (3 kN), crossed at 1 m by a post, and
  // listed in a configuration: both pieces carry 1 N/mm, in either frame,
  // and the configuration lists both. The post is cut too: its two halves
  // carry its 0.2 N/mm along x.
  for (const LoadFrame frame : {LoadFrame::Global, LoadFrame::Local}) {
    SCOPED_TRACE(frame == LoadFrame::Global ? "global axes" : "its own axes");
    Frame f;
    const u64 beam = f.member(0, 3000);
    const u64 post = *add_segment(f.m, f.joints({1000, -500, 0}), f.joints({1000, 500, 0}));
    f.load(beam, {0, 0, -3000}, frame);
    f.load(post, {200, 0, 0});
    f.m.configurations.push_back({"sans la poutre", {beam}});
    const Vec3 beam_per_mm = per_mm(f.m, f.loads, beam);
    const CrossingLinkCounts c = link_crossings(f.m);
    EXPECT_EQ(c.links, 1u);
    EXPECT_EQ(c.splits, 2u);
    ASSERT_EQ(f.m.segments.size(), 4u);
    std::vector<u64> beams;
    for (const auto& [id, s] : f.m.segments) {
      if (s.section) {
        beams.push_back(id);
        expect_near(per_mm(f.m, f.loads, id), beam_per_mm, 1e-12);
      } else {
        expect_near(per_mm(f.m, f.loads, id), {0.2, 0, 0}, 1e-12);
      }
    }
    ASSERT_EQ(beams.size(), 2u);
    EXPECT_EQ(f.m.configurations[0].deactivated, (std::set<u64>(beams.begin(), beams.end())));
  }
}

TEST(RepairKeepsMembers, SolvedTheSettledBarsGiveTheDrawingsReactions) {
  // Two bars alike on one line, 0–750 mm carrying 1 kN and 250–1000 mm
  // carrying 3 kN, the line held at both ends (pinned at 0, on a roller at
  // 1000): Σ M about 0 gives R(1000) = (1000·375 + 3000·625) / 1000 =
  // 2250 N and R(0) = 1750 N, linked or not. And a 3 m cantilever carrying
  // 1 N/mm with a member alike drawn over its middle metre: fixed-end
  // moment w L² / 2 = 4.5e6 N·mm.
  const auto solved = [](Model m, u64 case_id) {
    const Mesh mesh = build_mesh(m).value();
    return solve_cases(m, mesh, {case_id}, [](float, const std::string&) {}).cases.at(case_id);
  };
  {
    Frame f;
    f.m.sections[1].shape = shape::Custom{test::cantilever_section_props()};
    const u64 left = f.member(0, 750), right = f.member(250, 1000);
    f.load(left, {0, 0, -1000});
    f.load(right, {0, 0, -3000});
    LinkedTopology got = link_and_settle(f.m);
    ASSERT_FALSE(got.overlaps_left);
    ASSERT_EQ(f.m.segments.size(), 3u);
    const u64 j0 = f.joints({0, 0, 0}), j1 = f.joints({1000, 0, 0});
    LoadCase& c = f.m.cases.at(f.loads);
    Support pin{j0, {0.0, 0.0, 0.0, 0.0, std::nullopt, std::nullopt}};
    Support roller{j1, {std::nullopt, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt}};
    c.supports = {pin, roller};
    const CaseResult r = solved(f.m, f.loads);
    ASSERT_EQ(r.reactions.size(), 2u);
    EXPECT_NEAR(r.reactions[0].force[2], 1750, 1e-6);
    EXPECT_NEAR(r.reactions[1].force[2], 2250, 1e-6);
  }
  {
    Frame f;
    f.m.sections[1].shape = shape::Custom{test::cantilever_section_props()};
    const u64 beam = f.member(0, 3000);
    (void)f.member(1000, 2000);
    f.load(beam, {0, 0, -3000});
    ASSERT_FALSE(link_and_settle(f.m).overlaps_left);
    f.m.cases.at(f.loads).supports = {test::fixed(f.joints({0, 0, 0}))};
    const CaseResult r = solved(f.m, f.loads);
    ASSERT_EQ(r.reactions.size(), 1u);
    EXPECT_NEAR(r.reactions[0].force[2], 3000, 1e-6);
    EXPECT_NEAR(std::abs(r.reactions[0].moment[1]), 4.5e6, 1e-3);
  }
}

// ---------------------------------------------------------------- pieces squeezed onto one joint

TEST(RepairKeepsMembers, APieceSqueezedOntoOneJointLeavesItsLoadThere) {
  // With a weld tolerance of 10 mm, a 6 mm piece (1 N/mm down, 6 N; in a
  // second case 2 N/mm across in its own axes) at the end of a 3 m beam
  // (1 N/mm down) has both its joints merged into one: by linking, where a
  // post starts at its far end; by settling, where a member alike to the
  // beam runs to its far end. Its share of the load stays on the joint kept
  // as a force there; each case's total is unchanged; the piece is named
  // nowhere any more. In a third case the piece is switched off: its load
  // did not act, and nothing is added there.
  struct Row {
    const char* what;
    std::function<void(Frame&)> draw;
  };
  const Row rows[] = {
      {"a post from the piece's far end (linking)",
       [](Frame& f) { (void)add_segment(f.m, f.joints(f.point(3006)), f.joints(f.at({3006, 1000, 0}))); }},
      {"a member alike to the beam to the piece's far end (settling)", [](Frame& f) { (void)f.member(0, 3006); }},
  };
  // The force a case applies, in global axes: its distributed loads on
  // segments that act in it and its nodal forces.
  const auto total = [](const Model& m, u64 case_id) {
    const LoadCase& lc = m.cases.at(case_id);
    Vec3 sum{};
    for (const Load& l : lc.loads) {
      if (const auto* n = std::get_if<load::NodalForce>(&l)) sum = sum + n->f;
      const auto* d = std::get_if<load::Distributed>(&l);
      if (!d || lc.deactivated.count(d->segment)) continue;
      const Segment& s = m.segments.at(d->segment);
      const LocalAxes axes = local_axes(m.nodes.at(s.a).pos, m.nodes.at(s.b).pos, s.orientation);
      sum = sum + (d->frame == LoadFrame::Global ? d->f : d->f[0] * axes.x + d->f[1] * axes.y + d->f[2] * axes.z);
    }
    return sum;
  };
  for (const NamedTurn& turn : kTurns) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(turn.what) + ", " + r.what);
      Frame f(turn.turn);
      f.m.settings.weld_tolerance = 10;
      const u64 beam = f.member(0, 3000);
      const u64 piece = f.member(3000, 3006);
      const u64 across = *add_case(f.m, LoadCase{"travers"});
      f.load(beam, turn.turn({0, 0, -3000}));
      f.load(piece, turn.turn({0, 0, -6}));
      f.m.cases.at(across).loads = {load::Distributed{piece, {0, 12, 0}, LoadFrame::Local}};
      f.m.cases.at(f.other).loads = {load::Distributed{piece, turn.turn({0, 0, -6})},
                                     load::Distributed{beam, turn.turn({0, 0, -3000})}};
      f.m.cases.at(f.other).deactivated = {piece};
      f.m.configurations = {{"sans la pièce", {piece}}};
      r.draw(f);
      const Vec3 piece_across = total(f.m, across);
      const std::map<u64, Vec3> before = {{f.loads, total(f.m, f.loads)}, {across, piece_across},
                                          {f.other, total(f.m, f.other)}};
      const u64 end = f.joints(f.point(3000));

      const LinkedTopology got = link_and_settle(f.m);
      ASSERT_FALSE(got.refused());
      EXPECT_FALSE(f.m.segments.count(piece));
      EXPECT_FALSE(f.m.nodes.count(f.joints(f.point(3006))));
      for (const auto& [id, want] : before) expect_near(total(f.m, id), want, 1e-9);
      // The piece's 6 N down and its 12 N across, on the joint kept.
      const auto forces_at = [&](u64 case_id) {
        std::vector<Vec3> out;
        for (const Load& l : f.m.cases.at(case_id).loads)
          if (const auto* n = std::get_if<load::NodalForce>(&l)) {
            EXPECT_EQ(n->node, end);
            out.push_back(n->f);
          }
        return out;
      };
      const std::vector<Vec3> down = forces_at(f.loads), side = forces_at(across);
      ASSERT_EQ(down.size(), 1u);
      expect_near(down[0], turn.turn({0, 0, -6}), 1e-9);
      ASSERT_EQ(side.size(), 1u);
      expect_near(side[0], piece_across, 1e-9);
      EXPECT_NEAR(norm(side[0]), 12, 1e-9);
      EXPECT_TRUE(forces_at(f.other).empty());
      for (const auto& [id, lc] : f.m.cases) EXPECT_FALSE(lc.deactivated.count(piece)) << id;
      EXPECT_TRUE(f.m.configurations[0].deactivated.empty());
      EXPECT_TRUE(std::count(got.trail.collapsed.begin(), got.trail.collapsed.end(), piece));
    }
  }
}

// ---------------------------------------------------------------- a member the user leaves out

TEST(RepairKeepsMembers, AMemberLeftOutHandsItsLoadsToTheOneKeptInItsAxes) {
  // Two 1 m members on the same two joints along x, as the user keeps one of
  // them: the one left out carries 1000 N in the case, given in the global
  // axes or in its own (reference vector +y: its local z is +y, its local
  // y is z × x = −z), and the one kept 1 N/mm down in the global axes; it
  // runs from the same joint or from the other end, with reference vector
  // +z (its local axes x = ±x, z = +z, y = z × x = ±y). Each case's total
  // stays: the one kept carries both, the load handed over written in its
  // frame; the one left out is named by no case or configuration.
  struct Row {
    const char* what;
    LoadFrame frame;
    Vec3 given;  // on the one left out, N
    bool reversed;
    Vec3 handed;  // on the one kept, N, in the same frame
  };
  const Row rows[] = {
      {"global, same way", LoadFrame::Global, {0, 0, -1000}, false, {0, 0, -1000}},
      {"global, the other way", LoadFrame::Global, {0, 0, -1000}, true, {0, 0, -1000}},
      // Along its local z (+y): −1000 N along y, that is −1000 N along the
      // kept one's local y when it runs the same way, +1000 N the other way.
      {"local, same way", LoadFrame::Local, {0, 0, -1000}, false, {0, -1000, 0}},
      {"local, the other way", LoadFrame::Local, {0, 0, -1000}, true, {0, 1000, 0}},
      // Along its local y (−z): +1000 N up.
      {"local y, same way", LoadFrame::Local, {0, -1000, 0}, false, {0, 0, 1000}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Frame f;
    const u64 a = f.joints({0, 0, 0}), b = f.joints({1000, 0, 0});
    const u64 left = *add_segment(f.m, a, b);
    const u64 kept = r.reversed ? *add_segment(f.m, b, a) : *add_segment(f.m, a, b);
    f.m.segments.at(left).orientation = orientation::RefVector{{0, 1, 0}};
    f.m.segments.at(kept).orientation = orientation::RefVector{{0, 0, 1}};
    f.m.segments.at(kept).section = 2;
    f.load(left, r.given, r.frame);
    f.load(kept, {0, 0, -1000});
    f.m.cases.at(f.other).deactivated = {left, kept};
    f.m.configurations = {{"sans", {left}}, {"autre", {kept}}};
    const u64 revision = f.m.revision;
    leave_out_in_favour_of(f.m, left, kept);
    EXPECT_FALSE(f.m.segments.count(left));
    EXPECT_TRUE(f.m.nodes.count(a) && f.m.nodes.count(b));
    EXPECT_EQ(f.m.revision, revision + 1);
    const std::vector<Load>& loads = f.m.cases.at(f.loads).loads;
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(std::get<load::Distributed>(loads[1]), (load::Distributed{kept, {0, 0, -1000}, LoadFrame::Global}));
    const auto& handed = std::get<load::Distributed>(loads[0]);
    EXPECT_EQ(handed.segment, kept);
    EXPECT_EQ(handed.frame, r.frame);
    expect_near(handed.f, r.handed, 1e-9);
    EXPECT_EQ(f.m.cases.at(f.other).deactivated, std::set<u64>{kept});
    EXPECT_EQ(f.m.configurations, (std::vector<Configuration>{{"sans", {}}, {"autre", {kept}}}));
  }
  // Nothing for a member that is missing, or the one kept itself.
  Frame f;
  const u64 one = f.member(0, 1000);
  const Model before = f.m;
  leave_out_in_favour_of(f.m, one, one);
  leave_out_in_favour_of(f.m, 999, one);
  leave_out_in_favour_of(f.m, one, 999);
  EXPECT_EQ(f.m, before);
}

// ---------------------------------------------------------------- sensors

TEST(RepairKeepsMembers, SensorsOnAJointMergedAwayWatchTheJointKept) {
  // Two segment ends 0.3 mm apart (tolerance 0.5): linking merges the
  // higher joint into the lower; the sensor on the one merged away names
  // the one kept, and reads it.
  Model m;
  const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {1000, 0, 0});
  const u64 c = *add_node(m, {1000.3, 0, 0}), d = *add_node(m, {1000.3, 1000, 0});
  (void)add_segment(m, a, b);
  (void)add_segment(m, c, d);
  m.sensors = {{"bout", c}, {"autre", a}};
  EXPECT_EQ(link_crossings(m).end_merges, 1u);
  EXPECT_FALSE(m.nodes.count(c));
  EXPECT_EQ(m.sensors, (std::vector<Sensor>{{"bout", b}, {"autre", a}}));
}

}  // namespace
}  // namespace corvane
