#include "core/repair/crossings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

#include "core/model_edit.h"
#include "core/model_parts.h"
#include "core/repair/collinear.h"
#include "core/repair/drawing_frame.h"
#include "core/repair/overlaps.h"
#include "core/repair/weld.h"
#include "support/drawn_frames.h"
#include "support/watchdog.h"

namespace corvane {
namespace {

void expect_vec(const Vec3& got, const Vec3& want, double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// ================================================================ crossing links

Model two_segments(Vec3 p0, Vec3 p1, Vec3 q0, Vec3 q1) {
  Model m;
  add_node(m, p0);     // 1
  add_node(m, p1);     // 2
  add_node(m, q0);     // 3
  add_node(m, q1);     // 4
  add_segment(m, 1, 2);  // 5
  add_segment(m, 3, 4);  // 6
  m.revision = 0;
  return m;
}

TEST(LinkCrossings, XCrossingLinkedAtTheMidpoint) {
  Model m = two_segments({0, 0, 0}, {100, 0, 0}, {50, -50, 0.2}, {50, 50, 0.2});
  EXPECT_EQ(link_crossings(m), (CrossingLinkCounts{1, 2, 0}));
  // Cuts: joint 7 on segment 5 (part 8), joint 9 on segment 6 (part 10); 9 merged into 7.
  ASSERT_EQ(m.nodes.size(), 5u);
  EXPECT_EQ(m.nodes.at(7).pos, (Vec3{50, 0, 0.1}));
  EXPECT_FALSE(m.nodes.count(9));
  EXPECT_EQ(segments_at_node(m, 7), (std::vector<u64>{5, 6, 8, 10}));
  EXPECT_EQ(m.revision, 5u);  // two cuts of two, one merge
}

TEST(LinkCrossings, LinkKindsByTable) {
  struct Case {
    const char* what;
    Vec3 p0, p1, q0, q1;
    CrossingLinkCounts want;
    u64 revision;
  };
  const Case cases[] = {
      {"T junction: s cut, cut joint merged into w's end", {0, 0, 0}, {100, 0, 0}, {40, 0.3, 0}, {40, 80, 0},
       {1, 1, 0}, 3},
      {"T junction the other way round", {40, 80, 0}, {40, 0.3, 0}, {0, 0, 0}, {100, 0, 0}, {1, 1, 0}, 3},
      {"two ends within t: end merge", {0, 0, 0}, {100, 0, 0}, {100.3, 0, 0}, {200, 0, 0}, {1, 0, 1}, 1},
      {"exactly t apart links", {0, 0, 0}, {100, 0, 0}, {50, -50, 0.5}, {50, 50, 0.5}, {1, 2, 0}, 5},
      {"just above t does not", {0, 0, 0}, {100, 0, 0}, {50, -50, 0.5000001}, {50, 50, 0.5000001}, {0, 0, 0}, 0},
      {"parallel offset: one cut", {0, 0, 0}, {100, 0, 0}, {50, 0.1, 0}, {150, 0.1, 0}, {1, 1, 0}, 3},
      {"far apart", {0, 0, 0}, {100, 0, 0}, {0, 10, 0}, {100, 10, 0}, {0, 0, 0}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Model m = two_segments(k.p0, k.p1, k.q0, k.q1);
    const Model before = m;
    EXPECT_EQ(link_crossings(m), k.want);
    EXPECT_EQ(m.revision, k.revision);
    if (k.want.links == 0) {
      EXPECT_EQ(m, before);
    }
  }
}

TEST(LinkCrossings, TJunctionKeepsTheEndJointWhereItIs) {
  Model m = two_segments({0, 0, 0}, {100, 0, 0}, {40, 0.3, 0}, {40, 80, 0});
  link_crossings(m);
  EXPECT_EQ(m.nodes.at(3).pos, (Vec3{40, 0.3, 0}));
  EXPECT_EQ(m.segments.at(5).b, 3u);
  EXPECT_EQ(m.segments.at(8).a, 3u);  // the part cut off segment 5
  EXPECT_EQ(m.nodes.size(), 4u);
}

TEST(LinkCrossings, EndMergeKeepsTheLowerJoint) {
  Model m = two_segments({0, 0, 0}, {100, 0, 0}, {100.3, 0, 0}, {200, 0, 0});
  link_crossings(m);
  EXPECT_FALSE(m.nodes.count(3));
  EXPECT_EQ(m.segments.at(6).a, 2u);
  EXPECT_EQ(m.nodes.at(2).pos, (Vec3{100, 0, 0}));
}

TEST(LinkCrossings, SharedJointIsNeverLinked) {
  Model m;
  add_node(m, {0, 0, 0});
  add_node(m, {100, 0, 0});
  add_node(m, {100, 0.2, 0});
  add_segment(m, 1, 2);
  add_segment(m, 1, 3);  // runs within t of segment 4 nearly all along
  const Model before = m;
  EXPECT_EQ(link_crossings(m), CrossingLinkCounts{});
  EXPECT_EQ(m, before);
}

TEST(LinkCrossings, ThreeSegmentsThroughOnePointTakeTwoPasses) {
  Model m;
  add_node(m, {-50, 0, 0});
  add_node(m, {50, 0, 0});
  add_node(m, {0, -50, 0});
  add_node(m, {0, 50, 0});
  add_node(m, {-50, -50, 0});
  add_node(m, {50, 50, 0});
  add_segment(m, 1, 2);
  add_segment(m, 3, 4);
  add_segment(m, 5, 6);
  EXPECT_EQ(link_crossings(m), (CrossingLinkCounts{2, 3, 0}));
  EXPECT_EQ(m.nodes.size(), 7u);
  EXPECT_EQ(m.segments.size(), 6u);
  const auto at = [&](u64 j) { return segments_at_node(m, j).size(); };
  u64 hub = 0;
  for (const auto& [id, n] : m.nodes)
    if (at(id) == 6) hub = id;
  ASSERT_NE(hub, 0u);
  expect_vec(m.nodes.at(hub).pos, {0, 0, 0});
}

TEST(LinkCrossings, NonFiniteCoordinatesNeverLink) {
  // The closest-point arithmetic gives NaN: not a distance within t.
  const double inf = std::numeric_limits<double>::infinity();
  for (const Vec3 far : {Vec3{50, inf, 0}, Vec3{50, std::nan(""), 0}}) {
    Model m = two_segments({0, 0, 0}, {100, 0, 0}, {50, -50, 0}, far);
    const Model before = m;
    EXPECT_EQ(link_crossings(m), CrossingLinkCounts{});
    EXPECT_EQ(m.nodes.size(), before.nodes.size());
    EXPECT_EQ(m.segments, before.segments);
    EXPECT_TRUE(find_overlapping_segments(m).empty());
  }
}

TEST(LinkCrossings, SegmentNamingAMissingJointIsLeftOut) {
  Model m = two_segments({0, 0, 0}, {100, 0, 0}, {50, -50, 0}, {50, 50, 0});
  Segment broken;
  broken.a = 3, broken.b = 99;
  m.segments[7] = broken;
  m.next_id = 8;
  EXPECT_EQ(link_crossings(m), (CrossingLinkCounts{1, 2, 0}));
  EXPECT_EQ(m.segments.at(7), broken);
  EXPECT_TRUE(find_overlapping_segments(m).empty());
}

// ================================================================ overlaps

TEST(FindOverlappingSegments, CollinearPairsByTable) {
  struct Case {
    const char* what;
    Vec3 p0, p1, q0, q1;
    std::vector<SegmentOverlap> want;
  };
  const Case cases[] = {
      {"overlap of 50", {0, 0, 0}, {100, 0, 0}, {50, 0, 0}, {150, 0, 0}, {{5, 6, 50}}},
      {"reversed second segment", {0, 0, 0}, {100, 0, 0}, {150, 0, 0}, {50, 0, 0}, {{5, 6, 50}}},
      {"inside, 0.2 off the line", {0, 0, 0}, {100, 0, 0}, {20, 0.2, 0}, {30, 0.2, 0}, {{5, 6, 10}}},
      {"end to end", {0, 0, 0}, {100, 0, 0}, {100, 0, 0}, {200, 0, 0}, {}},
      {"overlap of exactly t", {0, 0, 0}, {100, 0, 0}, {99.5, 0, 0}, {200, 0, 0}, {}},
      {"a segment not longer than t", {0, 0, 0}, {100, 0, 0}, {50, 0, 0}, {50.5, 0, 0}, {}},
      {"parallel, 1 apart", {0, 0, 0}, {100, 0, 0}, {0, 1, 0}, {100, 1, 0}, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const Model m = two_segments(k.p0, k.p1, k.q0, k.q1);
    EXPECT_EQ(find_overlapping_segments(m), k.want);
  }
}

TEST(FindOverlappingSegments, LeftOverOfAParallelLinkIsListed) {
  // s (0,0,0)–(100,0,0) and w (50,0.1,0)–(150,0.1,0): s is cut at (50,0,0), the
  // cut joint merged into w's joint 3; the part of s from joint 3 on (segment 8)
  // runs along w for 50 mm.
  Model m = two_segments({0, 0, 0}, {100, 0, 0}, {50, 0.1, 0}, {150, 0.1, 0});
  EXPECT_EQ(link_crossings(m), (CrossingLinkCounts{1, 1, 0}));
  EXPECT_EQ(m.segments.at(8).a, 3u);
  EXPECT_EQ(m.segments.at(8).b, 2u);
  EXPECT_EQ(find_overlapping_segments(m), (std::vector<SegmentOverlap>{{6, 8, 50}}));
}

// The cuts of crossings add segments; an allowance bounds how many.
TEST(LinkCrossings, NewSegmentsStayWithinTheAllowance) {
  struct Case {
    const char* what;
    Vec3 p0, p1, q0, q1;
    u64 allowance;
    CrossingLinkCounts want;
  };
  // A stop says how many cuts the linking reaches at least: here the one
  // link's own.
  const Case cases[] = {
      {"X crossing, two cuts, none allowed", {0, 0, 0}, {100, 0, 0}, {50, -50, 0}, {50, 50, 0}, 0,
       {0, 0, 0, true, false, 2}},
      {"X crossing, two cuts, one allowed", {0, 0, 0}, {100, 0, 0}, {50, -50, 0}, {50, 50, 0}, 1,
       {0, 0, 0, true, false, 2}},
      {"X crossing, two cuts allowed", {0, 0, 0}, {100, 0, 0}, {50, -50, 0}, {50, 50, 0}, 2, {1, 2, 0, false}},
      {"T junction, none allowed", {0, 0, 0}, {100, 0, 0}, {40, 0.3, 0}, {40, 80, 0}, 0,
       {0, 0, 0, true, false, 1}},
      {"T junction, one allowed", {0, 0, 0}, {100, 0, 0}, {40, 0.3, 0}, {40, 80, 0}, 1, {1, 1, 0, false}},
      {"end merge cuts nothing", {0, 0, 0}, {100, 0, 0}, {100.3, 0, 0}, {200, 0, 0}, 0, {1, 0, 1, false}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Model m = two_segments(k.p0, k.p1, k.q0, k.q1);
    const Model before = m;
    EXPECT_EQ(link_crossings(m, {k.allowance}), k.want);
    if (k.want.links == 0) {
      EXPECT_EQ(m, before);
    }
  }
}

// n × n lines 10 mm apart, every pair crossing.
Model crossing_grid(int n) { return test::line_grid(n, 10.0); }

TEST(LinkCrossings, AGridOfCrossingsStopsAtItsAllowance) {
  const int n = 6;
  Model whole = crossing_grid(n);
  EXPECT_EQ(link_crossings(whole), (CrossingLinkCounts{36, 72, 0, false}));
  EXPECT_EQ(whole.segments.size(), std::size_t{2 * n * (n + 1)});
  EXPECT_EQ(whole.nodes.size(), std::size_t{4 * n + n * n});
  for (u64 allowance : {0u, 1u, 11u, 20u, 71u}) {
    SCOPED_TRACE(allowance);
    Model m = crossing_grid(n);
    const CrossingLinkCounts c = link_crossings(m, {allowance});
    EXPECT_TRUE(c.stopped);
    EXPECT_LE(c.splits, allowance);
    EXPECT_GE(c.splits + 2, allowance);  // it stops at the first link past it
    EXPECT_EQ(m.segments.size(), 2 * n + c.splits);
    // The first pass links the n crossings of the diagonal (lines along x
    // and y alternate in identifier order, each linking the first free
    // line across): a stop within it reaches their 2n cuts, later ones more.
    if (allowance < 2 * n) {
      EXPECT_EQ(c.splits_reached, u64{2 * n});
    } else {
      EXPECT_GT(c.splits_reached, allowance);
      EXPECT_LE(c.splits_reached, u64{2 * n * n});
    }
  }
  Model exact = crossing_grid(n);
  EXPECT_EQ(link_crossings(exact, {72}), (CrossingLinkCounts{36, 72, 0, false}));
  EXPECT_EQ(exact, whole);
}

TEST(FindOverlappingSegments, TheListStopsOnePastTheMost) {
  // Four segments along x, each overlapping every other: six pairs.
  Model m;
  for (int k = 0; k < 4; ++k) add_segment(m, *add_node(m, {10.0 * k, 0, 0}), *add_node(m, {100 + 10.0 * k, 0, 0}));
  const std::vector<SegmentOverlap> all = find_overlapping_segments(m);
  ASSERT_EQ(all.size(), 6u);
  for (std::size_t most : {0u, 2u, 5u, 6u, 10u}) {
    SCOPED_TRACE(most);
    const OverlapSearch some = find_overlapping_segments(m, most, {});
    EXPECT_FALSE(some.exhausted);
    ASSERT_EQ(some.pairs.size(), std::min<std::size_t>(most + 1, 6));
    EXPECT_TRUE(std::equal(some.pairs.begin(), some.pairs.end(), all.begin()));
  }
}

// Segments piled over one another meet as the square of their number: the
// searches give up when their work runs out, the model holding only whole
// links.
TEST(WorkLimit, SearchesGiveUpWhenTheirWorkRunsOut) {
  // n segments from one point along x, 100 + k mm long: they share that
  // joint (never linked) and every pair is near: n(n − 1)/2 pairs at least.
  const auto fan = [](int n) {
    Model m;
    const u64 o = *add_node(m, {0, 0, 0});
    for (int k = 0; k < n; ++k) add_segment(m, o, *add_node(m, {100.0 + k, 0, 0}));
    return m;
  };
  const Model forty = fan(40);
  ASSERT_EQ(find_overlapping_segments(forty).size(), 780u);
  EXPECT_TRUE(find_overlapping_segments(forty, SIZE_MAX, {kUnlimited, 100}).exhausted);
  EXPECT_FALSE(find_overlapping_segments(forty, SIZE_MAX, {kUnlimited, 1000000}).exhausted);
  Model linked = forty;
  EXPECT_EQ(link_crossings(linked, {kUnlimited, 100}), (CrossingLinkCounts{0, 0, 0, false, true}));
  EXPECT_EQ(linked, forty);

  // A crossing needs a look at one pair: no work allowed, nothing linked.
  Model x = two_segments({0, 0, 0}, {100, 0, 0}, {50, -50, 0}, {50, 50, 0});
  const Model before = x;
  EXPECT_EQ(link_crossings(x, {kUnlimited, 0}), (CrossingLinkCounts{0, 0, 0, false, true}));
  EXPECT_EQ(x, before);
  LinkingWork spent;
  EXPECT_EQ(link_crossings(x, {kUnlimited, 10000}, &spent), (CrossingLinkCounts{1, 2, 0, false, false}));
  EXPECT_GT(spent.work, 0u);
  EXPECT_LT(spent.work, 10000u);
  EXPECT_EQ(spent.touching, 1u);
  EXPECT_TRUE(spent.counted_all);
}

// ================================================================ index versus plain pairs

// Of the segments a link made or moved, the highest identifiers first,
// those joining two joints that another segment joins are deleted, their
// distributed loads going to the lowest such other. How many.
u64 reference_drop_duplicates(Model& m, std::vector<u64> made) {
  std::sort(made.rbegin(), made.rend());
  u64 dropped = 0;
  for (const u64 id : made) {
    const auto it = m.segments.find(id);
    if (it == m.segments.end()) continue;
    const u64 a = it->second.a, b = it->second.b;
    if (a == b || !m.nodes.count(a) || !m.nodes.count(b)) continue;
    std::optional<u64> kept;
    for (const auto& [other, o] : m.segments) {
      if (other != id && ((o.a == a && o.b == b) || (o.a == b && o.b == a))) {
        kept = other;
        break;
      }
    }
    if (!kept) continue;
    for (auto& [cid, lc] : m.cases)
      for (Load& l : lc.loads)
        if (auto* d = std::get_if<load::Distributed>(&l); d && d->segment == id) d->segment = *kept;
    delete_segment(m, id);
    ++dropped;
  }
  return dropped;
}

// Plain pairwise passes over every pair in snapshot order, as the rule
// states it (a pair its closest points leave beyond t measured again, end by
// end and along the common perpendicular), until a pass links nothing;
// `passes` counts those that linked. No link leaves a piece it makes, or a
// segment it moves, on two joints another segment joins.
CrossingLinkCounts reference_link_crossings(Model& m, int* passes = nullptr) {
  const double t = effective_tolerance(m.settings);
  CrossingLinkCounts total;
  if (passes) *passes = 0;
  for (;;) {
    struct Entry {
      u64 id, a, b;
      Vec3 pa, pb;
    };
    std::vector<Entry> snap;
    for (const auto& [id, s] : m.segments) {
      if (m.nodes.count(s.a) && m.nodes.count(s.b))
        snap.push_back({id, s.a, s.b, m.nodes.at(s.a).pos, m.nodes.at(s.b).pos});
    }
    std::set<u64> seg_done, joint_done;
    CrossingLinkCounts c;
    bool ids_out = false;  // a link found no identifiers for its cuts: the pass ends there
    for (std::size_t i = 0; i < snap.size() && !ids_out; ++i) {
      for (std::size_t j = i + 1; j < snap.size(); ++j) {
        const Entry& s = snap[i];
        const Entry& w = snap[j];
        if (s.b == w.b || s.b == w.a || s.a == w.a || s.a == w.b) continue;
        if (seg_done.count(s.id) || seg_done.count(w.id)) continue;
        if (joint_done.count(s.a) || joint_done.count(s.b) || joint_done.count(w.a) || joint_done.count(w.b))
          continue;
        bool near = true;
        for (int k = 0; k < 3; ++k) {
          const double smin = std::min(s.pa[k], s.pb[k]), smax = std::max(s.pa[k], s.pb[k]);
          const double wmin = std::min(w.pa[k], w.pb[k]), wmax = std::max(w.pa[k], w.pb[k]);
          if (!(smin - t <= wmax && wmin - t <= smax)) near = false;
        }
        if (!near) continue;
        auto clamp = [](double x) { return (x < 0 || std::isnan(x)) ? 0.0 : (x > 1 ? 1.0 : x); };
        const Vec3 d1 = s.pb - s.pa, d2 = w.pb - w.pa, r = s.pa - w.pa;
        const double A = dot(d1, d1), E = dot(d2, d2), F = dot(d2, r);
        double u, v;
        if (A <= 1e-12) {
          u = 0;
          v = E > 1e-12 ? clamp(F / E) : 0;
        } else {
          const double C = dot(d1, r);
          if (E <= 1e-12) {
            v = 0;
            u = clamp(-C / A);
          } else {
            const double B = dot(d1, d2), D = A * E - B * B;
            u = D > (1e-12 * A) * E ? clamp((B * F - C * E) / D) : 0;
            v = (B * u + F) / E;
            if (!(v >= 0)) {
              v = 0;
              u = clamp(-C / A);
            } else if (v > 1) {
              v = 1;
              u = clamp((B - C) / A);
            }
          }
        }
        Vec3 x1 = s.pa + u * d1, x2 = w.pa + v * d2;
        if (!(norm(x2 - x1) <= t)) {
          // Not within t there: the least distance of the four ends each
          // projected onto the other segment, and of the common
          // perpendicular's foot on s (from cross products) projected onto w.
          const auto on_s = [&](const Vec3& x) { return A > 0 ? clamp(dot(x - s.pa, d1) / A) : 0.0; };
          const auto on_w = [&](const Vec3& x) { return E > 0 ? clamp(dot(x - w.pa, d2) / E) : 0.0; };
          double least = std::numeric_limits<double>::quiet_NaN();
          const auto consider = [&](double cu, double cv) {
            const double d = norm((w.pa + cv * d2) - (s.pa + cu * d1));
            if (d < least || (std::isnan(least) && !std::isnan(d))) least = d, u = cu, v = cv;
          };
          consider(0, on_w(s.pa));
          consider(1, on_w(s.pb));
          consider(on_s(w.pa), 0);
          consider(on_s(w.pb), 1);
          const Vec3 n = cross(d1, d2);
          const double nn = dot(n, n);
          if (nn > 0 && std::isfinite(nn)) {
            const double cu = dot(n, cross(d2, r)) / nn;
            if (cu >= 0 && cu <= 1) consider(cu, on_w(s.pa + cu * d1));
          }
          x1 = s.pa + u * d1, x2 = w.pa + v * d2;
          if (!(norm(x2 - x1) <= t)) continue;
        }
        const int s_end = norm(x1 - s.pa) <= t ? 0 : norm(x1 - s.pb) <= t ? 1 : -1;
        const int w_end = norm(x2 - w.pa) <= t ? 0 : norm(x2 - w.pb) <= t ? 1 : -1;
        const u64 js = s_end == 0 ? s.a : s.b, jw = w_end == 0 ? w.a : w.b;
        if (!ids_available(m, (s_end >= 0 ? 0 : 2) + (w_end >= 0 ? 0 : 2))) {
          ids_out = true;
          break;
        }
        if (s_end >= 0 && w_end >= 0) {
          const u64 remove = std::max(js, jw);
          std::vector<u64> moved;
          for (const auto& [id, seg] : m.segments)
            if (seg.a == remove || seg.b == remove) moved.push_back(id);
          merge_nodes(m, std::min(js, jw), remove);
          c.duplicates += reference_drop_duplicates(m, moved);
          // Nothing of the link stays when every segment it moved is gone.
          if (std::none_of(moved.begin(), moved.end(), [&](u64 id) { return m.segments.count(id) > 0; }))
            ++c.void_links;
          ++c.end_merges;
        } else if (w_end >= 0) {
          merge_nodes(m, jw, *split_segment_at(m, s.id, u));
          const u64 far = m.next_id - 1;
          c.duplicates += reference_drop_duplicates(m, {s.id, far});
          if (!m.segments.count(s.id) && !m.segments.count(far)) ++c.void_links;
          ++c.splits;
        } else if (s_end >= 0) {
          merge_nodes(m, js, *split_segment_at(m, w.id, v));
          const u64 far = m.next_id - 1;
          c.duplicates += reference_drop_duplicates(m, {w.id, far});
          if (!m.segments.count(w.id) && !m.segments.count(far)) ++c.void_links;
          ++c.splits;
        } else {
          const u64 p = *split_segment_at(m, s.id, u);
          const u64 q = *split_segment_at(m, w.id, v);
          merge_nodes(m, p, q);
          m.nodes.at(p).pos = 0.5 * (x1 + x2);
          c.splits += 2;
        }
        ++c.links;
        seg_done.insert({s.id, w.id});
        joint_done.insert({s.a, s.b, w.a, w.b});
      }
    }
    if (c.links == 0) break;
    if (passes) ++*passes;
    total.links += c.links;
    total.splits += c.splits;
    total.end_merges += c.end_merges;
    total.duplicates += c.duplicates;
    total.void_links += c.void_links;
  }
  return total;
}

std::vector<SegmentOverlap> reference_overlaps(const Model& m) {
  const double t = effective_tolerance(m.settings);
  std::vector<std::pair<u64, std::pair<Vec3, Vec3>>> c;
  for (const auto& [id, s] : m.segments) {
    if (!m.nodes.count(s.a) || !m.nodes.count(s.b)) continue;
    const Vec3 a = m.nodes.at(s.a).pos, b = m.nodes.at(s.b).pos;
    if (norm(b - a) > t) c.push_back({id, {a, b}});
  }
  std::vector<SegmentOverlap> out;
  for (std::size_t i = 0; i < c.size(); ++i) {
    for (std::size_t j = i + 1; j < c.size(); ++j) {
      const auto& [ai, bi] = c[i].second;
      const auto& [aj, bj] = c[j].second;
      bool near = true;
      for (int k = 0; k < 3; ++k) {
        if (!(std::min(ai[k], bi[k]) - t <= std::max(aj[k], bj[k]) &&
              std::min(aj[k], bj[k]) - t <= std::max(ai[k], bi[k])))
          near = false;
      }
      if (!near) continue;
      const double len = norm(bi - ai);
      const Vec3 e = {(bi - ai)[0] / len, (bi - ai)[1] / len, (bi - ai)[2] / len};
      const double sa = dot(aj - ai, e), sb = dot(bj - ai, e);
      if (!(norm((aj - ai) - sa * e) <= t) || !(norm((bj - ai) - sb * e) <= t)) continue;
      const double overlap = std::min(std::max(sa, sb), len) - std::max(std::min(sa, sb), 0.0);
      if (overlap > t) out.push_back({c[i].first, c[j].first, overlap});
    }
  }
  return out;
}

// Random wireframes with shared joints, joints on other segments (T
// junctions), lattice coordinates (exact ties and gaps of exactly t), a few
// long segments, an occasional infinite coordinate and broken references.
Model random_wireframe(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto chance = [&](double p) { return unit(rng) < p; };
  const double tolerances[] = {0.5, 1.0, 2.5, 5.0};
  Model m;
  m.settings.weld_tolerance = tolerances[rng() % 4];
  const double t = m.settings.weld_tolerance;
  const double scales[] = {5.0, 50.0, 50.0, 200.0, 200.0};
  const double scale = scales[rng() % 5];
  std::vector<u64> joints;
  auto new_joint = [&]() -> u64 {
    Vec3 p;
    bool placed = false;
    if (!m.segments.empty() && chance(0.25)) {
      // Near the inside of an existing segment.
      auto it = m.segments.begin();
      std::advance(it, static_cast<long>(rng() % m.segments.size()));
      const Vec3 a = m.nodes.at(it->second.a).pos, b = m.nodes.at(it->second.b).pos;
      p = a + unit(rng) * (b - a);
      for (double& c : p) c += (unit(rng) - 0.5) * 2 * t;
      placed = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    }
    if (!placed) {
      for (double& c : p) c = chance(0.5) ? 5.0 * static_cast<double>(rng() % 11) * scale / 50.0 : unit(rng) * scale;
      if (chance(0.08)) p = {p[0] * 6, p[1] * 6, p[2]};
    }
    if (chance(0.01)) p[rng() % 3] = std::numeric_limits<double>::infinity();
    joints.push_back(*add_node(m, p));
    return joints.back();
  };
  const int n = 10 + static_cast<int>(rng() % 50);
  for (int k = 0; k < n; ++k) {
    const u64 a = (!joints.empty() && chance(0.3)) ? joints[rng() % joints.size()] : new_joint();
    u64 b = (joints.size() > 1 && chance(0.3)) ? joints[rng() % joints.size()] : new_joint();
    if (b == a) b = new_joint();
    add_segment(m, a, b);
  }
  if (chance(0.1)) {
    Segment broken;
    broken.a = joints[0], broken.b = m.next_id + 1000;
    m.segments[m.next_id++] = broken;
  }
  return m;
}

TEST(LinkCrossings, IndexGivesThePlainPairwiseOutcome) {
  std::mt19937_64 rng(20240611);
  u64 links = 0, several = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const Model start = random_wireframe(rng);
    EXPECT_EQ(find_overlapping_segments(start), reference_overlaps(start));
    Model fast = start, plain = start;
    const CrossingLinkCounts got = link_crossings(fast);
    const CrossingLinkCounts want = reference_link_crossings(plain);
    ASSERT_EQ(got, want);
    ASSERT_TRUE(fast == plain);
    EXPECT_EQ(find_overlapping_segments(fast), reference_overlaps(fast));
    links += got.links;
    if (got.links > 1) ++several;
  }
  EXPECT_GT(links, 1000u);  // the wireframes do exercise the links
  EXPECT_GT(several, 100u);  // several links, often over several passes
}

TEST(LinkCrossings, EndsAndGivesThePlainPairwiseOutcomeWithJointsFarBeyondTheLimit) {
  // Random wireframes with pieces far out, as a project file may hold them
  // (it is not held to the coordinate limit): the segment of 1000 mm with a
  // joint at x = m, an X crossing and a T junction at (m, m, m), and a piece
  // below the spacing of doubles where it lies.
  std::mt19937_64 rng(77);
  u64 links = 0;
  for (const double m : {1e15, 1e21, 1e300})
    for (const double t : {1e-9, 1e-3, 0.5})
      for (int trial = 0; trial < 4; ++trial) {
        const std::string what = "m = " + std::to_string(m) + ", t = " + std::to_string(t) + ", trial " +
                                 std::to_string(trial);
        SCOPED_TRACE(what);
        Model start = random_wireframe(rng);
        start.settings.weld_tolerance = t;
        const auto piece = [&](const Vec3& a, const Vec3& b) {
          add_segment(start, *add_node(start, a), *add_node(start, b));
        };
        const double d = m * 1e-6;
        piece({m, 0, 0}, {m, 1000, 0});
        piece({m - d, m, m}, {m + d, m, m});
        piece({m, m - d, m}, {m, m + d, m});
        piece({m, m, m}, {m, m, m + d});
        piece({-m, -m, -m}, {-m, -m + 1000, -m});
        piece({-m - 1000, -m + 500, -m}, {-m + 1000, -m + 500, -m});
        const Vec3 p = {300000000.25, 300000000.25, 300000000.25};
        piece(p, {p[0] + 6e-8, p[1], p[2]});
        piece({p[0] + 3e-8, p[1] - 1, p[2]}, {p[0] + 3e-8, p[1] + 1, p[2]});

        std::vector<SegmentOverlap> overlaps_before, overlaps_after;
        Model fast = start, plain = start;
        CrossingLinkCounts got;
        test::finish_within(std::chrono::seconds(60), "link_crossings, " + what, [&] {
          overlaps_before = find_overlapping_segments(start);
          got = link_crossings(fast);
          overlaps_after = find_overlapping_segments(fast);
        });
        EXPECT_EQ(overlaps_before, reference_overlaps(start));
        const CrossingLinkCounts want = reference_link_crossings(plain);
        ASSERT_EQ(got, want);
        ASSERT_TRUE(fast == plain);
        EXPECT_EQ(overlaps_after, reference_overlaps(fast));
        links += got.links;
      }
  EXPECT_GT(links, 100u);
}

// ================================================================ every crossing, whatever the passes

TEST(LinkCrossings, LinesCrossedManyTimesAreLinkedWhole) {
  // Complete linking, in closed form. A post ending on a chord is a T
  // junction: one cut of the chord, its joint merged into the post's end
  // (revision + 3: two for the cut, one for the merge). Crossing lines meet
  // at a new joint: a cut of each (revision + 5). So:
  // - a ladder of n posts: 2n links and cuts; the chords in n + 1 pieces
  //   each, 3n + 2 segments; the posts' 2n joints and the chords' 4 ends;
  // - a grid of n × n lines: n² links, 2n² cuts; every line in n + 1 pieces,
  //   2n(n + 1) segments; 4n ends and n² crossings;
  // - a line crossed by k members: k links, 2k cuts; (k + 1) + 2k segments;
  //   2 + 2k ends and k crossings.
  // A pass links each segment once, and the rest of a long line is a new
  // segment that waits for the next: these take dozens to a thousand passes.
  struct Row {
    const char* what;
    Model model;
    u64 links, splits;
    std::size_t segments, joints;
    u64 revision_rise;
  };
  const Row rows[] = {
      {"ladder of 22 posts", test::ladder(22), 44, 44, 68, 48, 3 * 44},
      {"ladder of 40 posts", test::ladder(40), 80, 80, 122, 84, 3 * 80},
      {"ladder of 100 posts", test::ladder(100), 200, 200, 302, 204, 3 * 200},
      {"grid of 22 × 22 lines", crossing_grid(22), 484, 968, 1012, 88 + 484, 5 * 484},
      {"grid of 40 × 40 lines", crossing_grid(40), 1600, 3200, 3280, 160 + 1600, 5 * 1600},
      {"a line crossed by 1000 members", test::crossed_line(1000), 1000, 2000, 3001, 3002, 5 * 1000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m = r.model;
    LinkingWork spent;
    EXPECT_EQ(link_crossings(m, {}, &spent), (CrossingLinkCounts{r.links, r.splits, 0}));
    // Each link joins a pair of lines of the drawing that crossed or touched.
    EXPECT_EQ(spent.touching, r.links);
    EXPECT_TRUE(spent.counted_all);
    EXPECT_EQ(m.segments.size(), r.segments);
    EXPECT_EQ(m.nodes.size(), r.joints);
    EXPECT_EQ(m.revision, r.model.revision + r.revision_rise);
    // Nothing is left to link.
    const Model linked = m;
    EXPECT_EQ(link_crossings(m), CrossingLinkCounts{});
    EXPECT_EQ(m, linked);
  }
}

TEST(LinkCrossings, AnEndMergeDeletesSegmentsOnOneJointAsMergingDoes) {
  // Two ends 0.3 apart, and far from them a segment whose two ends are one
  // joint (a hand-edited project can hold one): merging joints deletes it.
  Model m = two_segments({0, 0, 0}, {100, 0, 0}, {100.3, 0, 0}, {200, 0, 0});
  const u64 j = *add_node(m, {500, 500, 0});
  const u64 loop = *add_segment(m, j, j);
  m.revision = 0;
  Model plain = m;
  merge_nodes(plain, 2, 3);
  EXPECT_EQ(link_crossings(m), (CrossingLinkCounts{1, 0, 1}));
  EXPECT_EQ(m, plain);
  EXPECT_FALSE(m.segments.count(loop));
  EXPECT_EQ(m.revision, 2u);  // the segment deleted, the merge
}

// A chain of n bars 1 m long along x, a line drawn over the whole chain,
// and a post standing at each joint inside it: the bars first, then the
// line, then the posts.
Model chain_under_a_line(int n) {
  Model m;
  test::JointsAt at(m);
  for (int k = 0; k < n; ++k) (void)add_segment(m, at({1000.0 * k, 0, 0}), at({1000.0 * (k + 1), 0, 0}));
  (void)add_segment(m, at({0, 0, 0}), at({1000.0 * n, 0, 0}));
  for (int k = 1; k < n; ++k) (void)add_segment(m, at({1000.0 * k, 0, 0}), at({1000.0 * k, 1000, 0}));
  return m;
}

TEST(LinkCrossings, NoLinkLeavesTwoSegmentsOnTheSameTwoJoints) {
  // A link that cuts a segment at a joint, or merges two joints, can make a
  // piece between two joints that a segment joins already: the piece is
  // left out (the segment there stays), and counted. By hand:
  // - bars 0–100, 0–50 and 50–150 on one line: the first is cut at 50 into
  //   the third's start, and its part 0–50 lies on the second: one link, one
  //   cut, one piece left out; three segments, on three pairs of joints;
  // - a chain of n bars under a line over all of it, with a post at each
  //   joint inside: the line is cut at each of those n − 1 joints (by a bar
  //   or a post), and each of its n pieces lies on a bar of the chain: n − 1
  //   links and cuts, n pieces left out; the n bars and n − 1 posts stay;
  //   the last cut, at the post inside the last piece over two bars (the
  //   bar at its end shares a joint with it), leaves both its pieces out:
  //   nothing of that link stays;
  // - two ends 0.3 apart merged, where the segment from a joint X to the
  //   end merged away is moved onto X and the end kept, which a segment
  //   joins already: one link, one end merge, that segment left out.
  // A cut adds two to the revision, merging its joint one, and a segment
  // left out one.
  Model bars = two_segments({0, 0, 0}, {100, 0, 0}, {50, 0, 0}, {150, 0, 0});  // 5: 1–2, 6: 3–4
  const u64 short_bar = *add_segment(bars, 1, 3);                                // 7: 1–3
  bars.revision = 0;
  Model ends = two_segments({0, 0, 0}, {100, 0, 0}, {100.3, 0, 0}, {200, 0, 0});  // 5: 1–2, 6: 3–4
  const u64 x = *add_node(ends, {100, 100, 0});                                   // 7
  const u64 to_kept = *add_segment(ends, x, 2);                                   // 8
  const u64 to_merged = *add_segment(ends, x, 3);                                 // 9
  ends.revision = 0;
  struct Row {
    const char* what;
    Model model;
    CrossingLinkCounts counts;
    std::size_t segments, joints;
    u64 revision_rise;
    std::vector<u64> left_out;  // segments of the model before that are gone
  };
  const auto counted = [](u64 links, u64 splits, u64 end_merges, u64 duplicates, u64 void_links) {
    CrossingLinkCounts c{links, splits, end_merges};
    c.duplicates = duplicates;
    c.void_links = void_links;
    return c;
  };
  const Row rows[] = {
      {"bars 0–100, 0–50, 50–150 on one line", bars, counted(1, 1, 0, 1, 0), 3, 4, 2 + 1 + 1, {5}},
      // The bars and joints take the identifiers up to 2n + 1, the line 2n + 2.
      {"a chain of 2 bars under a line", chain_under_a_line(2), counted(1, 1, 0, 2, 1), 3, 4, 3 + 2, {6}},
      {"a chain of 7 bars under a line", chain_under_a_line(7), counted(6, 6, 0, 7, 1), 13, 14, 3 * 6 + 7, {16}},
      {"an end merge onto a joined pair", ends, counted(1, 0, 1, 1, 0), 3, 4, 1 + 1, {to_merged}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m = r.model;
    Model plain = r.model;
    EXPECT_EQ(link_crossings(m), r.counts);
    EXPECT_EQ(reference_link_crossings(plain), r.counts);
    EXPECT_EQ(m, plain);
    EXPECT_EQ(m.segments.size(), r.segments);
    EXPECT_EQ(m.nodes.size(), r.joints);
    EXPECT_EQ(m.revision, r.model.revision + r.revision_rise);
    EXPECT_EQ(test::doubled_joint_pairs(m), 0u);
    for (const u64 id : r.left_out) EXPECT_FALSE(m.segments.count(id)) << id;
    // Nothing is left to link.
    const Model linked = m;
    EXPECT_EQ(link_crossings(m), CrossingLinkCounts{});
    EXPECT_EQ(m, linked);
  }
  // The segments already there stay: the short bar of the first row, and
  // the one from X to the end kept of the last.
  Model m = bars;
  link_crossings(m);
  EXPECT_EQ(m.segments.at(short_bar).a, 1u);
  EXPECT_EQ(m.segments.at(short_bar).b, 3u);
  Model e = ends;
  link_crossings(e);
  EXPECT_EQ(e.segments.at(to_kept).a, x);
  EXPECT_EQ(e.segments.at(to_kept).b, 2u);
}

TEST(LinkCrossings, APieceLeftOutLeavesItsLoadsOnTheSegmentKept) {
  // Bars 0–100 (5) and 50–150 (6) on one line and 0–50 (7) on the first,
  // 5 and 7 alike (the same elements, both switched off in one case):
  // segment 5, cut at 50, keeps its identifier on its part 0–50, which 7
  // joins already. That part is left out: 7 stays as it was, with its own
  // switches, and takes the share of 5's force on that stretch (half of it);
  // the part 50–100 (9) carries the other half and stays switched off
  // where 5 was. The model carries the same loads, per millimetre too.
  Model m = two_segments({0, 0, 0}, {100, 0, 0}, {50, 0, 0}, {150, 0, 0});
  const u64 kept = *add_segment(m, 1, 3);
  m.segments.at(kept).subdivisions = m.segments.at(5).subdivisions;
  LoadCase loaded;
  loaded.loads = {load::Distributed{5, {0, 0, -100}}, load::Distributed{kept, {0, 0, -30}},
                  load::NodalForce{2, {0, 0, -5}}};
  LoadCase switched;
  switched.deactivated = {5, kept};
  m.cases = {{100, loaded}, {101, switched}};
  const Model before = m;
  const Segment kept_before = m.segments.at(kept);
  EXPECT_EQ(link_crossings(m).duplicates, 1u);
  ASSERT_FALSE(m.segments.count(5));
  EXPECT_EQ(m.segments.at(kept), kept_before);
  const u64 rest = 9;  // the part cut off 5, after the cut joint 8
  ASSERT_TRUE(m.segments.count(rest));
  EXPECT_EQ(m.segments.at(rest).a, 3u);
  EXPECT_EQ(m.segments.at(rest).b, 2u);
  EXPECT_EQ(m.cases.at(100).loads,
            (std::vector<Load>{load::Distributed{kept, {0, 0, -50}}, load::Distributed{rest, {0, 0, -50}},
                               load::Distributed{kept, {0, 0, -30}}, load::NodalForce{2, {0, 0, -5}}}));
  EXPECT_TRUE(m.cases.at(100).deactivated.empty());
  EXPECT_EQ(m.cases.at(101).deactivated, (std::set<u64>{kept, rest}));

  // 7 switched off in the case alone: it differs, and 5's part 0–50 stays
  // beside it with its share of the force.
  Model d = before;
  d.cases.at(101).deactivated = {kept};
  EXPECT_EQ(link_crossings(d).duplicates, 0u);
  ASSERT_TRUE(d.segments.count(5));
  EXPECT_EQ(d.segments.at(5).a, 1u);
  EXPECT_EQ(d.segments.at(5).b, 3u);
  EXPECT_EQ(d.cases.at(100).loads,
            (std::vector<Load>{load::Distributed{5, {0, 0, -50}}, load::Distributed{rest, {0, 0, -50}},
                               load::Distributed{kept, {0, 0, -30}}, load::NodalForce{2, {0, 0, -5}}}));
  EXPECT_EQ(d.cases.at(101).deactivated, std::set<u64>{kept});
}

// Wireframes drawn as in CAD, where linking takes many passes: a few long
// lines, each crossed or ended on by many members (several through one
// point, some ending within t of it, at exactly t or just beyond); members
// sharing joints or ending within t of another's end; pieces lying along a
// line within t of it. Identifiers in any order, or the members first in
// order along their line (as posts are drawn), the way that takes a pass
// per crossing of a line.
Model crossing_wireframe(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double tolerances[] = {0.5, 1.0, 2.5};
  Model m;
  m.settings.weld_tolerance = tolerances[rng() % 3];
  const double t = m.settings.weld_tolerance;
  struct Draft {
    Vec3 a, b;
    double along = 2;  // position on its line of a member; 2 for a line
  };
  std::vector<Draft> lines, drafts;
  const int n_lines = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < n_lines; ++i) {
    if (rng() % 2 == 0) {
      // Along x or y at a whole coordinate, so that offsets of t are exact.
      const double c = static_cast<double>(100 + rng() % 800);
      lines.push_back(i % 2 == 0 ? Draft{{0, c, 0}, {1000, c, 0}} : Draft{{c, 0, 0}, {c, 1000, 0}});
    } else {
      const Vec3 a = {100 * unit(rng), 100 * unit(rng), 20 * unit(rng)};
      lines.push_back({a, {900 + 100 * unit(rng), 900 + 100 * unit(rng), 20 * unit(rng)}});
    }
  }
  drafts = lines;
  std::vector<Vec3> points, ends;  // points on the lines, members' ends
  // Up to 119 members: enough, listed in order along a line, for more than
  // 32 passes of one link each.
  const int n_members = 30 + static_cast<int>(rng() % 90);
  for (int i = 0; i < n_members; ++i) {
    const Draft& l = lines[rng() % 3 == 0 ? rng() % lines.size() : 0];
    const Vec3 along = l.b - l.a;
    // Points on a lattice of 1/40 of the line now and then, so that several
    // members meet at one point.
    const double s = rng() % 3 == 0 ? static_cast<double>(1 + rng() % 39) / 40 : 0.02 + 0.96 * unit(rng);
    const Vec3 x = l.a + s * along;
    points.push_back(x);
    // Across the line, in its plane or out of it.
    const Vec3 across = rng() % 4 == 0 ? Vec3{0, 0, 1} : Vec3{-along[1] / norm(along), along[0] / norm(along), 0};
    const double len = 20 + 200 * unit(rng);
    const double offsets[] = {0.0, t * unit(rng), t, t * 1.0001, 0.3 * t};
    switch (rng() % 6) {
      case 0:  // crossing it
        drafts.push_back({x - len * across, x + len * across});
        break;
      case 1: {  // ending on it, or near it
        const double off = offsets[rng() % 5];
        const Vec3 e = x + off * across;
        drafts.push_back({e, e + len * across});
        break;
      }
      case 2: {  // through a point where others cross
        const Vec3 p = points[rng() % points.size()];
        const Vec3 d = {unit(rng) - 0.5, unit(rng) - 0.5, 0.2 * (unit(rng) - 0.5)};
        const double dn = norm(d) + 1e-9;
        drafts.push_back({p - (len / dn) * d, p + (len / dn) * d});
        break;
      }
      case 3:  // from another member's end (a shared joint), across the line
        drafts.push_back({ends.empty() ? x : ends[rng() % ends.size()], x + len * across});
        break;
      case 4: {  // ending within t of another member's end, or just beyond
        const Vec3 e = ends.empty() ? x : ends[rng() % ends.size()];
        drafts.push_back({e + offsets[rng() % 5] * Vec3{1, 0, 0}, x - len * across});
        break;
      }
      default: {  // along the line, within t of it: an overlap
        const double s2 = std::min(1.0, s + 0.05 + 0.3 * unit(rng));
        const Vec3 off = offsets[rng() % 5] * across;
        drafts.push_back({x + off, l.a + s2 * along + off});
      }
    }
    drafts.back().along = s;
    ends.push_back(drafts.back().a);
    ends.push_back(drafts.back().b);
  }
  std::shuffle(drafts.begin(), drafts.end(), rng);
  if (rng() % 2 == 0) {
    std::stable_sort(drafts.begin(), drafts.end(), [](const Draft& x, const Draft& y) { return x.along < y.along; });
  }
  test::JointsAt joint(m);
  for (const Draft& d : drafts) {
    const u64 a = joint(d.a), b = joint(d.b);
    if (a != b) add_segment(m, a, b);
  }
  return m;
}

TEST(LinkCrossings, AnyNumberOfPassesGivesThePlainPairwiseOutcome) {
  std::mt19937_64 rng(4949);
  int beyond_32 = 0, most = 0;
  u64 links = 0, end_merges = 0, duplicates = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const Model start = crossing_wireframe(rng);
    Model fast = start, plain = start;
    const CrossingLinkCounts got = link_crossings(fast);
    int passes = 0;
    const CrossingLinkCounts want = reference_link_crossings(plain, &passes);
    ASSERT_EQ(got, want);
    ASSERT_TRUE(fast == plain);
    links += got.links;
    end_merges += got.end_merges;
    duplicates += got.duplicates;
    most = std::max(most, passes);
    if (passes > 32) ++beyond_32;
  }
  // The wireframes do call for many passes, often more than 32, for every
  // kind of link, and for pieces left out (members drawn along a line, or
  // through one point, make pieces between joints already joined).
  EXPECT_GT(beyond_32, 10);
  EXPECT_GT(most, 40);
  EXPECT_GT(links, 2000u);
  EXPECT_GT(end_merges, 50u);
  EXPECT_GT(duplicates, 100u);
}

// Drawings where every segment lies within a few tolerances of many others,
// welded first as an import welds them: random points in a box a few
// tolerances wide (flat or not, on a lattice of half the tolerance or not),
// members from or near other members' ends, ends near other members'
// insides, parallels at about the tolerance, short pieces and chains. Cuts
// there land near other joints and merges move pieces next to their
// former neighbours, pass after pass. Linked at the weld tolerance, or at
// a larger one as the Edit menu's command may be.
Model dense_drawing(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double tolerances[] = {0.5, 1.0, 2.5, 5.0};
  const double t = tolerances[rng() % 4];
  const double widths[] = {2, 4, 8, 16, 40};
  const double side = t * widths[rng() % 5];
  const bool flat = rng() % 2 == 0, lattice = rng() % 3 == 0;
  const auto coordinate = [&] {
    const double c = side * unit(rng);
    return lattice ? 0.5 * t * std::round(c / (0.5 * t)) : c;
  };
  const auto anywhere = [&] { return Vec3{coordinate(), coordinate(), flat ? 0.0 : coordinate()}; };
  const auto jitter = [&](Vec3 p, double by) {
    for (int a = 0; a < (flat ? 2 : 3); ++a) p[a] += by * (2 * unit(rng) - 1);
    return p;
  };
  const double offsets[] = {0.0, 0.5, 1.0, 1.0001, 1.5, 2.0};
  std::vector<Polyline> lines;
  const int n = 5 + static_cast<int>(rng() % 75);
  for (int k = 0; k < n; ++k) {
    const Polyline* other = lines.empty() ? nullptr : &lines[rng() % lines.size()];
    Vec3 a = anywhere(), b = anywhere();
    switch (other ? rng() % 7 : 0) {
      case 0:
        break;
      case 1:  // from another's end, or near it
        a = jitter(rng() % 2 ? other->front() : other->back(), t * offsets[rng() % 6]);
        break;
      case 2: {  // ending near another's inside
        const Vec3 p = other->front(), q = other->back();
        a = jitter(p + unit(rng) * (q - p), t * offsets[rng() % 6]);
        break;
      }
      case 3: {  // beside another, at about the tolerance
        Vec3 d = anywhere() - anywhere();
        if (flat) d[2] = 0;
        const double len = norm(d);
        if (len > 0) d = (t * offsets[rng() % 6] / len) * d;
        const double shift = unit(rng) - 0.5;
        const Vec3 along = shift * (other->back() - other->front());
        a = other->front() + d + along, b = other->back() + d + along;
        break;
      }
      case 4:  // a short piece
        b = jitter(a, 2 * t);
        break;
      case 5: {  // ending one or two tolerances along a line from where it nears another
        const Polyline& l = lines[rng() % lines.size()];
        const Vec3 p = l.front(), d = l.back() - l.front(), q = other->front(), e = other->back() - other->front();
        const double dd = dot(d, d), ee = dot(e, e), de = dot(d, e), det = dd * ee - de * de;
        if (!(det > 1e-9 * dd * ee)) break;
        const Vec3 r = q - p;
        const double u = (dot(r, d) * ee - dot(r, e) * de) / det;
        const double len = std::sqrt(dd);
        const double along = (rng() % 2 ? 1 : -1) * t * (1 + unit(rng));
        a = jitter(p + (u + along / len) * d, t * offsets[rng() % 6] / 2);
        break;
      }
      default:  // a chain through a third point
        lines.push_back({a, anywhere(), b});
        continue;
    }
    lines.push_back({a, b});
  }
  Model m;
  m.settings.weld_tolerance = t;
  weld_wireframe(m, lines, {}, std::nullopt);
  const double later[] = {1, 1, 1, 2, 3};
  m.settings.weld_tolerance = t * later[rng() % 5];
  return m;
}

// The two pieces of a cut share its joint, and are never linked while they
// do; but a later cut of one of them, its joint merged onto another joint
// nearby, can leave a piece within the tolerance of the other without a
// joint in common, and the rule links them in the next pass. Drawings where
// that happens, welded first.
TEST(LinkCrossings, PiecesOfACutThatACutLaterPartsAreLinked) {
  struct Row {
    const char* what;
    double weld, link;  // tolerances
    std::vector<Polyline> lines;
  };
  const Row rows[] = {
      {"a chain ending beside a line, linked at twice the weld tolerance",
       0.5,
       1.0,
       {{{0, 2.25, 0}, {3.75, 3.75, 0}}, {{2.5, 3, 0}, {1.75, 3, 0}, {0.75, 1.75, 0}}, {{3.5, 3.5, 0}, {3, 3.75, 0}}}},
      {"twelve lines and chains a few tolerances apart",
       2.5,
       2.5,
       {{{162.42324531891927, 160.87434891381125, 0}, {22.844791481926897, 130.99861995242046, 0}},
        {{73.437477159230795, 187.33125100567079, 0}, {155.17723423588637, 116.2312016554698, 0}},
        {{4.8688557882113788, 142.2557739401895, 0},
         {112.58103006696381, 2.3311700899096359, 0},
         {13.314929749457383, 197.62844548318955, 0}},
        {{157.14647987942712, 158.43144367776696, 0}, {40.771995870428739, 89.496530193373587, 0}},
        {{3.1941682528924287, 142.36828664641635, 0},
         {110.96875687756511, 13.942116023020152, 0},
         {156.65279349585066, 74.205691342502206, 0}},
        {{7.2453990647622337, 133.46593051660719, 0}, {177.32773359394861, 159.56534260900855, 0}},
        {{95.727319882674166, 121.86159003571531, 0}, {159.57838317558432, 69.521719545784691, 0}},
        {{118.92174760386676, 7.1306034282397981, 0},
         {43.974014859785349, 81.232520711050611, 0},
         {77.747875774193247, 25.209390268637151, 0}},
        {{150.26915023001561, 178.51312669215554, 0}, {20.179672829616152, 184.59307818688902, 0}},
        {{117.38973307233405, 30.84992806156691, 0}, {117.5816377775848, 34.197692594379653, 0}},
        {{76.249281267886417, 20.605466743430252, 0}, {158.44362896140726, 40.279250876601239, 0}},
        {{160.89337432050954, 71.014643007156508, 0}, {54.866192155666113, 18.704246873539105, 0}}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model start;
    start.settings.weld_tolerance = r.weld;
    weld_wireframe(start, r.lines, {}, std::nullopt);
    start.settings.weld_tolerance = r.link;
    Model fast = start, plain = start;
    const CrossingLinkCounts got = link_crossings(fast);
    EXPECT_EQ(got, reference_link_crossings(plain));
    EXPECT_TRUE(fast == plain);
    EXPECT_GT(got.links, 0u);
  }
}

TEST(LinkCrossings, DenseDrawingsGiveThePlainPairwiseOutcome) {
  std::mt19937_64 rng(5959);
  u64 links = 0, end_merges = 0;
  int long_runs = 0;
  std::vector<int> differ;
  for (int trial = 0; trial < 1000; ++trial) {
    const Model start = dense_drawing(rng);
    Model fast = start, plain = start;
    const CrossingLinkCounts got = link_crossings(fast);
    int passes = 0;
    const CrossingLinkCounts want = reference_link_crossings(plain, &passes);
    if (!(got == want) || !(fast == plain)) {
      differ.push_back(trial);
      continue;
    }
    EXPECT_EQ(find_overlapping_segments(fast), reference_overlaps(fast)) << "trial " << trial;
    links += got.links;
    end_merges += got.end_merges;
    if (passes >= 5) ++long_runs;
  }
  EXPECT_TRUE(differ.empty()) << differ.size() << " drawings linked otherwise than by the rule, the first trial "
                              << (differ.empty() ? -1 : differ[0]);
  // The drawings do link, every kind, over several passes.
  EXPECT_GT(links, 30000u);
  EXPECT_GT(end_merges, 5000u);
  EXPECT_GT(long_runs, 300);
}

// The model renumbered: its joints and segments from `first` on, in their
// order, with a hole after about one in three, and the counter at `counter`.
Model renumbered(const Model& m, u64 first, u64 counter, std::mt19937_64& rng) {
  std::set<u64> ids;
  for (const auto& [id, n] : m.nodes) ids.insert(id);
  for (const auto& [id, s] : m.segments) ids.insert(id);
  std::map<u64, u64> to;
  u64 next = first;
  for (const u64 id : ids) {
    to[id] = next;
    next += rng() % 3 == 0 ? 2 : 1;
  }
  Model r;
  r.settings = m.settings;
  r.revision = m.revision;
  for (const auto& [id, n] : m.nodes) r.nodes[to.at(id)] = n;
  for (const auto& [id, s] : m.segments) {
    Segment t = s;
    t.a = to.at(s.a), t.b = to.at(s.b);
    r.segments[to.at(id)] = t;
  }
  r.next_id = counter;
  return r;
}

TEST(LinkCrossings, NewIdentifiersBelowThoseHeldOrRunningOutGiveThePlainPairwiseOutcome) {
  // A project file may hold identifiers above its counter (new ones then
  // fill the holes below, out of the order the pieces are made in), or
  // leave only a few before the last: the passes end where a link finds no
  // identifiers for its cuts, and go on while they link.
  std::mt19937_64 rng(4950);
  constexpr u64 kLast = std::numeric_limits<u64>::max();
  int filled_holes = 0, ran_out = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const Model drawn = crossing_wireframe(rng);
    const std::size_t held = drawn.nodes.size() + drawn.segments.size();
    const bool low = trial % 2 == 0;
    // Low: the counter at 1 under identifiers from 1000. Near the end: the
    // holes and 0 to 40 identifiers after the last one held.
    const u64 first = low ? 1000 : kLast - 2 * held - rng() % 41;
    const Model start = renumbered(drawn, first, low ? 1 : first, rng);
    Model fast = start, plain = start;
    const CrossingLinkCounts got = link_crossings(fast);
    const CrossingLinkCounts want = reference_link_crossings(plain);
    ASSERT_EQ(got, want);
    ASSERT_TRUE(fast == plain);
    if (low && fast.segments.begin()->first < first) ++filled_holes;
    if (!low && !ids_available(fast, 2)) ++ran_out;
  }
  EXPECT_GT(filled_holes, 20);
  EXPECT_GT(ran_out, 10);
}

// Layouts whose linking once grew with the order of the drawing or the
// scale of its lines, small enough for the plain rule: a line crossed by
// posts written in order along it, in reverse or shuffled; a line across
// the whole coordinate range crossed by short members, at the default and
// at a tiny tolerance; parallel lines at the tolerance and just beyond it;
// lines through one point; several lines crossed by the same posts.
Model pathological(int kind, std::mt19937_64& rng) {
  Model m;
  const auto line = [&](Vec3 p, Vec3 q) { test::add_line(m, p, q); };
  switch (kind) {
    case 0:
    case 1:
    case 2: {
      const int n = 30 + static_cast<int>(rng() % 30);
      line({0, 0, 0}, {1000.0 * (n + 1), 0, 0});
      std::vector<int> at(n);
      for (int k = 0; k < n; ++k) at[k] = k + 1;
      if (kind == 1) std::reverse(at.begin(), at.end());
      if (kind == 2) std::shuffle(at.begin(), at.end(), rng);
      for (const int k : at) line({1000.0 * k, -500, 0}, {1000.0 * k, 500, 0});
      break;
    }
    case 3:
    case 4: {
      if (kind == 4) m.settings.weld_tolerance = 1e-9;
      const double half = kind == 4 ? 1e-6 : 1.0;
      line({-1e9, 0, 0}, {1e9, 0, 0});
      const int n = 20 + static_cast<int>(rng() % 20);
      for (int k = 1; k <= n; ++k) {
        const double x = (rng() % 2 ? -1.0 : 1.0) * std::ldexp(1.0, static_cast<int>(rng() % 60)) * 0.37;
        line({x, -half, 0}, {x, half, 0});
      }
      break;
    }
    case 5:
    case 6: {
      const double gap = kind == 5 ? 0.5 : 0.5000001;
      for (int k = 0; k < 25; ++k) line({1.0 * k, gap * k, 0}, {1.0 * k + 1e4, gap * k, 0});
      break;
    }
    case 7: {
      const int n = 5 + static_cast<int>(rng() % 12);
      for (int k = 0; k < n; ++k) {
        const double a = 3.141592653589793 * (k + 0.5) / n;
        line({-500 * std::cos(a), -500 * std::sin(a), 0}, {500 * std::cos(a), 500 * std::sin(a), 0});
      }
      break;
    }
    default: {
      const int lines = 2 + static_cast<int>(rng() % 4), n = 10 + static_cast<int>(rng() % 15);
      for (int l = 0; l < lines; ++l) line({0, 1000.0 * l, 0}, {1000.0 * (n + 1), 1000.0 * l, 0});
      for (int k = 1; k <= n; ++k) line({1000.0 * k, -500, 0}, {1000.0 * k, 1000.0 * lines - 500, 0});
    }
  }
  return m;
}

TEST(LinkCrossings, LayoutsThatOnceRanAwayGiveThePlainPairwiseOutcome) {
  std::mt19937_64 rng(5454);
  u64 links = 0;
  for (int trial = 0; trial < 45; ++trial) {
    SCOPED_TRACE(trial);
    const Model start = pathological(trial % 9, rng);
    Model fast = start, plain = start;
    const CrossingLinkCounts got = link_crossings(fast);
    const CrossingLinkCounts want = reference_link_crossings(plain);
    ASSERT_EQ(got, want);
    ASSERT_TRUE(fast == plain);
    EXPECT_EQ(find_overlapping_segments(fast), reference_overlaps(fast));
    links += got.links;
  }
  EXPECT_GT(links, 1000u);
}

// The work of linking follows the links, not the order of the drawing nor
// the length of the lines: the crossings of a line written in order along
// it, one linked a pass, cost about what they cost shuffled; twice the
// posts, about twice the work; a line across the whole range with short
// crossers, about what a short line with the same crossers costs. Counted
// in units of work (the time is measured in the benchmarks), along with the
// crossings found: one per post.
TEST(LinkCrossings, WorkFollowsTheLinks) {
  const auto crossed = [](int n, int order, double from, double to) {
    Model m;
    test::add_line(m, {from, 0, 0}, {to, 0, 0});
    std::vector<int> at(n);
    for (int k = 0; k < n; ++k) at[k] = k + 1;
    if (order == 1) std::reverse(at.begin(), at.end());
    if (order == 2) std::shuffle(at.begin(), at.end(), std::mt19937_64(7));
    for (const int k : at) test::add_line(m, {1000.0 * k, -1, 0}, {1000.0 * k, 1, 0});
    return m;
  };
  const auto work = [](Model m, u64 posts) {
    LinkingWork spent;
    EXPECT_EQ(link_crossings(m, {}, &spent), (CrossingLinkCounts{posts, 2 * posts, 0}));
    EXPECT_EQ(spent.touching, posts);
    EXPECT_EQ(m.segments.size(), 3 * posts + 1);
    return static_cast<double>(spent.work);
  };
  const double in_order = work(crossed(2000, 0, 0, 2001000), 2000);
  const double reverse = work(crossed(2000, 1, 0, 2001000), 2000);
  const double shuffled = work(crossed(2000, 2, 0, 2001000), 2000);
  const double twice = work(crossed(4000, 0, 0, 4001000), 4000);
  const double whole_range = work(crossed(2000, 0, -1e9, 1e9), 2000);
  EXPECT_LT(in_order, 3 * shuffled);
  EXPECT_LT(reverse, 3 * shuffled);
  EXPECT_LT(twice, 2.5 * in_order);
  EXPECT_LT(whole_range, 2 * in_order);
}

// Drawings where one long member lies over lines crowded with crossings,
// welded first as an import welds them.
struct Drawn {
  std::vector<Polyline> lines;
  void add(Vec3 a, Vec3 b) { lines.push_back({a, b}); }
  Model welded() const {
    Model m;
    weld_wireframe(m, lines, {}, std::nullopt);
    return m;
  }
};

// n × n lines 1 m apart (along x and y in turn); with `diagonal`, one more
// from the crossing (1, 1) to the crossing (n, n), through those between.
Drawn floor_grid(int n, bool diagonal) {
  Drawn d;
  const double end = 1000.0 * (n + 1);
  for (int k = 1; k <= n; ++k) {
    d.add({0, 1000.0 * k, 0}, {end, 1000.0 * k, 0});
    d.add({1000.0 * k, 0, 0}, {1000.0 * k, end, 0});
  }
  if (diagonal) d.add({1000, 1000, 0}, {1000.0 * n, 1000.0 * n, 0});
  return d;
}

// A chord crossed by n posts 1 m apart, written after it in order along it;
// with `member`, one more member from the chord's start over its whole
// length, rising away from the posts (it touches none).
Drawn chord_and_posts(int n, bool member) {
  Drawn d;
  const double length = 1000.0 * (n + 1);
  d.add({0, 0, 0}, {length, 0, 0});
  for (int k = 1; k <= n; ++k) d.add({1000.0 * k, -500, 0}, {1000.0 * k, 500, 0});
  if (member) d.add({0, 0, 0}, {length, 0, 0.2 * length});
  return d;
}

// b × b bays of 6 m and s storeys of 4 m: every floor's beam lines over the
// whole width, the columns over the whole height, and a diagonal across
// every floor from corner to corner.
Drawn building_with_plan_diagonals(int b, int s) {
  Drawn d;
  const double bay = 6000, storey = 4000, width = b * bay;
  for (int f = 1; f <= s; ++f) {
    for (int k = 0; k <= b; ++k) {
      d.add({0, k * bay, f * storey}, {width, k * bay, f * storey});
      d.add({k * bay, 0, f * storey}, {k * bay, width, f * storey});
    }
    d.add({0, 0, f * storey}, {width, width, f * storey});
  }
  for (int i = 0; i <= b; ++i)
    for (int j = 0; j <= b; ++j) d.add({i * bay, j * bay, 0}, {i * bay, j * bay, s * storey});
  return d;
}

// Drawings whose links are known in closed form, with them.
struct ClosedForm {
  const char* what;
  Drawn drawing;
  u64 links, splits;
  std::size_t segments, joints;
};

// In closed form, every point where lines meet becoming one joint: a
// point where c lines pass through (uncut there) and, if any, ends meet
// takes c links if ends meet there, else c − 1, and cuts each line
// passing through once; the segments are the lines plus the cuts.
// - grid of n × n lines with the diagonal: the n² crossings take a link
//   and two cuts each; the diagonal adds a link at each of the n
//   crossings it meets, a cut at the n − 2 it passes through. So n² + n
//   links, 2n² + n − 2 cuts, 2n(n + 1) + n − 1 segments, n² + 4n joints.
// - chord with n posts and the member: n crossings of two cuts; the
//   member shares the chord's start and touches nothing. So n links, 2n
//   cuts, 3n + 2 segments, 3n + 3 joints.
// - building of 4 × 4 bays and 3 storeys with a diagonal a floor: over
//   the 25 points of each floor, lines passing through there: the beam
//   along x inside its length (i = 1…3), along y (j = 1…3), the column
//   below the top floor, the diagonal at i = j = 1…3; ends: the beams' at
//   the edges, the columns' on the top floor, the diagonals' at the
//   corners. Summed: 131 links, 149 cuts; 58 lines, so 207 segments; 75
//   floor points and 25 column feet, 100 joints.
std::vector<ClosedForm> closed_form_drawings() {
  const int n = 12, posts = 60;
  return {
      {"floor grid of 12 × 12 with a diagonal", floor_grid(n, true), n * n + n, 2 * n * n + n - 2,
       std::size_t{2 * n * (n + 1) + n - 1}, std::size_t{n * n + 4 * n}},
      {"chord of 60 posts beside one long member", chord_and_posts(posts, true), posts, 2 * posts,
       std::size_t{3 * posts + 2}, std::size_t{3 * posts + 3}},
      {"building 4 × 4 × 3 with a diagonal a floor", building_with_plan_diagonals(4, 3), 131, 149, 207, 100},
  };
}

TEST(LinkCrossings, LongMembersOverCrowdedLinesLinkAsTheRuleDoes) {
  const std::vector<ClosedForm> rows = closed_form_drawings();
  for (const ClosedForm& r : rows) {
    SCOPED_TRACE(r.what);
    const Model start = r.drawing.welded();
    Model fast = start, plain = start;
    const CrossingLinkCounts got = link_crossings(fast);
    EXPECT_EQ(got, (CrossingLinkCounts{r.links, r.splits, got.end_merges}));
    EXPECT_EQ(fast.segments.size(), r.segments);
    EXPECT_EQ(fast.nodes.size(), r.joints);
    EXPECT_EQ(got, reference_link_crossings(plain));
    EXPECT_TRUE(fast == plain);
  }
}

// A long member lying over a crowded line costs what the pairs it makes
// with the line's pieces and their crossers cost, a few a crossing; it
// does not make every cut walk the line's whole list, so the work grows as
// the crossings do. Counted in units of work (the time is measured in the
// benchmarks).
TEST(LinkCrossings, ALongMemberCostsAboutWhatTheCrossingsBesideItCost) {
  const auto work = [](const Drawn& d) {
    Model m = d.welded();
    LinkingWork spent;
    const CrossingLinkCounts c = link_crossings(m, {}, &spent);
    EXPECT_FALSE(c.exhausted);
    return static_cast<double>(spent.work);
  };
  // A chord of 1000 and 4000 posts, with and without the member.
  const double posts = work(chord_and_posts(1000, false)), posts_member = work(chord_and_posts(1000, true));
  const double more_posts_member = work(chord_and_posts(4000, true));
  EXPECT_LT(posts_member, 4 * posts);
  EXPECT_LT(more_posts_member, 5 * posts_member);
  // A floor grid of 30 × 30 and 60 × 60 lines, with and without the
  // diagonal: it lies over every line, each crossed 30 or 60 times.
  const double grid = work(floor_grid(30, false)), grid_diagonal = work(floor_grid(30, true));
  const double larger_grid_diagonal = work(floor_grid(60, true));
  EXPECT_LT(grid_diagonal, 3 * grid);
  EXPECT_LT(larger_grid_diagonal, 5 * grid_diagonal);
}

// Lines close together without touching are many neighbours for the index
// but no near pair: what the searches compare is work all the same.
TEST(WorkLimit, SeparatedLinesCostTheirComparisons) {
  // 300 lines 1 km long along x, 1 mm apart in z (t = 0.5 mm): no pair
  // passes the extent test, while the index's cells hold them all together.
  Model m;
  for (int k = 0; k < 300; ++k) add_segment(m, *add_node(m, {0, 0, 1.0 * k}), *add_node(m, {1e6, 0, 1.0 * k}));
  const Model before = m;
  LinkingWork spent;
  EXPECT_EQ(link_crossings(m, {}, &spent), CrossingLinkCounts{});
  EXPECT_EQ(spent.touching, 0u);
  const u64 work = spent.work;
  const OverlapSearch none = find_overlapping_segments(m, SIZE_MAX, {});
  EXPECT_FALSE(none.exhausted);
  EXPECT_TRUE(none.pairs.empty());
  // Each line shares cells with the others: some 300²/2 comparisons.
  EXPECT_GT(work, 300u * 299 / 2);
  EXPECT_GT(none.work, 300u * 299 / 2);
  EXPECT_EQ(link_crossings(m, {kUnlimited, 1000}), (CrossingLinkCounts{0, 0, 0, false, true}));
  EXPECT_TRUE(find_overlapping_segments(m, SIZE_MAX, {kUnlimited, 1000}).exhausted);
  EXPECT_EQ(m, before);
}

// ================================================================ drawings at an angle

// The model turned about the origin by `plan` degrees about z, then tilted
// by `tilt` degrees about x: the same drawing in site coordinates.
Model turned(Model m, double plan, double tilt) {
  const double a = plan * 3.141592653589793 / 180, b = tilt * 3.141592653589793 / 180;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  for (auto& [id, n] : m.nodes) {
    const Vec3 p = n.pos;
    const double x = ca * p[0] - sa * p[1], y = sa * p[0] + ca * p[1];
    n.pos = {x, cb * y - sb * p[2], sb * y + cb * p[2]};
  }
  return m;
}

// Whether the searches index the model in axes of its own.
bool indexed_turned(const Model& m) {
  std::vector<std::pair<Vec3, Vec3>> ends;
  for (const auto& [id, s] : m.segments)
    if (m.nodes.count(s.a) && m.nodes.count(s.b)) ends.emplace_back(m.nodes.at(s.a).pos, m.nodes.at(s.b).pos);
  u64 work = 0;
  return drawing_frame(ends, work).turned;
}

TEST(DrawingFrame, FindsTheAxesOfATurnedDrawing) {
  // A floor grid, along the axes, turned 30° and tilted
  // 10°: the frame's first two axes are the grid's lines (in either sense),
  // the third square to both; along the axes no frame of its own.
  const Model grid = test::line_grid(8, 1000);
  EXPECT_FALSE(indexed_turned(grid));
  const Model at_angle = turned(grid, 30, 10);
  std::vector<std::pair<Vec3, Vec3>> ends;
  for (const auto& [id, s] : at_angle.segments) ends.emplace_back(at_angle.nodes.at(s.a).pos, at_angle.nodes.at(s.b).pos);
  u64 work = 0;
  const DrawingFrame f = drawing_frame(ends, work);
  ASSERT_TRUE(f.turned);
  const Model x_axis = turned([] {
    Model m;
    test::add_line(m, {0, 0, 0}, {1, 0, 0});
    test::add_line(m, {0, 0, 0}, {0, 1, 0});
    return m;
  }(), 30, 10);
  const auto pos = [&](u64 id) { return x_axis.nodes.at(id).pos; };
  std::vector<Vec3> lines;
  for (const auto& [id, s] : x_axis.segments) lines.push_back(pos(s.b) - pos(s.a));
  // Each grid direction is one of the frame's first two axes.
  for (const Vec3& d : lines) {
    const double along = std::max(std::abs(dot(d, f.axis[0])), std::abs(dot(d, f.axis[1])));
    EXPECT_NEAR(along, 1.0, 1e-12);
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(dot(f.axis[i], f.axis[j]), i == j ? 1.0 : 0.0, 1e-12);
  // A box in the frame holds the segment's ends, however far out.
  for (const double far : {1.0, 1e6, 1e9}) {
    const Vec3 p = {far, -far / 3, far / 7}, q = {far + 1, -far / 3 + 2, far / 7 - 3};
    const Box b = f.box_of(p, q);
    for (const Vec3& x : {p, q})
      for (int c = 0; c < 3; ++c) {
        long double v = 0;
        for (int k = 0; k < 3; ++k) v += static_cast<long double>(f.axis[c][k]) * x[k];
        EXPECT_LE(b.lo[c], v);
        EXPECT_GE(b.hi[c], v);
      }
  }
  // A double-layer grid of 10 × 10 modules of 2 m, 1.5 m deep, turned:
  // its four hundred short diagonals outnumber its chords and are no
  // thinner in its own axes, but the chords' boxes hold the drawing.
  Model space;
  for (int k = 0; k <= 10; ++k) {
    test::add_line(space, {0, 2000.0 * k, 1500}, {20000, 2000.0 * k, 1500});
    test::add_line(space, {2000.0 * k, 0, 1500}, {2000.0 * k, 20000, 1500});
  }
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (const double dx : {0.0, 2000.0})
        for (const double dy : {0.0, 2000.0})
          test::add_line(space, {2000.0 * i + 1000, 2000.0 * j + 1000, 0}, {2000.0 * i + dx, 2000.0 * j + dy, 1500});
  EXPECT_FALSE(indexed_turned(space));
  EXPECT_TRUE(indexed_turned(turned(space, 30, 0)));
  EXPECT_TRUE(indexed_turned(turned(space, 30, 10)));
  // Not finite, or beyond 1e300: the model's own axes.
  for (const double bad : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e301}) {
    auto more = ends;
    more.emplace_back(Vec3{bad, 0, 0}, Vec3{0, 0, 0});
    EXPECT_FALSE(drawing_frame(more, work).turned);
  }
}

// The drawings of the comparisons above, turned and tilted (by 30° and 10°,
// or at random), some with long members along their own axes so that the
// searches index them in a frame of their own: the linker gives what the
// plain rule gives on the turned drawing, and the overlap search lists what
// the rule lists there.
TEST(LinkCrossings, TurnedDrawingsGiveThePlainPairwiseOutcome) {
  std::mt19937_64 rng(3010);
  std::uniform_real_distribution<double> angle(0.0, 360.0);
  int framed = 0, along = 0;
  u64 links = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    Model drawn;
    switch (trial % 4) {
      case 0:
        drawn = random_wireframe(rng);
        break;
      case 1:
        drawn = crossing_wireframe(rng);
        break;
      case 2:
        drawn = dense_drawing(rng);
        break;
      default:
        drawn = pathological(trial / 4 % 9, rng);
    }
    if (trial % 8 >= 4 && trial % 4 != 3) {
      // Long members along the axes through the drawing: its own axes.
      Vec3 lo{0, 0, 0}, hi{0, 0, 0};
      bool first = true;
      for (const auto& [id, n] : drawn.nodes) {
        if (!std::isfinite(n.pos[0] + n.pos[1] + n.pos[2])) continue;
        for (int c = 0; c < 3; ++c) {
          lo[c] = first ? n.pos[c] : std::min(lo[c], n.pos[c]);
          hi[c] = first ? n.pos[c] : std::max(hi[c], n.pos[c]);
        }
        first = false;
      }
      const Vec3 mid = 0.5 * (lo + hi);
      const double reach = 20 * (norm(hi - lo) + 1);
      for (int c = 0; c < 3; ++c) {
        Vec3 a = mid, b = mid;
        a[c] -= reach, b[c] += reach;
        test::add_line(drawn, a, b);
      }
    }
    const bool fixed = trial % 3 == 0;
    const Model start = turned(drawn, fixed ? 30 : angle(rng), fixed ? 10 : angle(rng));
    if (indexed_turned(start)) {
      ++framed;
    } else {
      ++along;
    }
    EXPECT_EQ(find_overlapping_segments(start), reference_overlaps(start));
    Model fast = start, plain = start;
    const CrossingLinkCounts got = link_crossings(fast);
    const CrossingLinkCounts want = reference_link_crossings(plain);
    ASSERT_EQ(got, want);
    ASSERT_TRUE(fast == plain);
    EXPECT_EQ(find_overlapping_segments(fast), reference_overlaps(fast));
    links += got.links;
  }
  // Both kinds of index are exercised, and the drawings do link.
  EXPECT_GT(framed, 100);
  EXPECT_GT(along, 50);
  EXPECT_GT(links, 5000u);
}

// A drawing at an angle links as it does along the axes, for about the
// same work: a building with a diagonal a floor, a floor grid with its
// diagonal, a chord with its posts, turned 30° in plan, and tilted 10° too.
// The links in closed form (see closed_form_drawings;
// turning moves no point across the tolerance), the model the plain rule's
// on the turned drawing; then larger ones, whose work along the axes bounds
// theirs turned (an index of the model's axes holds a member at an angle in
// a box as wide as its projections, and meets every member in that box).
TEST(LinkCrossings, ABuildingTurnedLinksAsAlongTheAxes) {
  const std::vector<ClosedForm> rows = closed_form_drawings();
  for (const ClosedForm& r : rows) {
    for (const double tilt : {0.0, 10.0}) {
      SCOPED_TRACE(std::string(r.what) + (tilt == 0 ? ", turned" : ", turned and tilted"));
      const Model start = turned(r.drawing.welded(), 30, tilt);
      EXPECT_TRUE(indexed_turned(start));
      Model fast = start, plain = start;
      const CrossingLinkCounts got = link_crossings(fast);
      EXPECT_EQ(got, (CrossingLinkCounts{r.links, r.splits, got.end_merges}));
      EXPECT_EQ(fast.segments.size(), r.segments);
      EXPECT_EQ(fast.nodes.size(), r.joints);
      EXPECT_EQ(got, reference_link_crossings(plain));
      EXPECT_TRUE(fast == plain);
    }
  }
  const auto work = [](const Model& m) {
    Model linked = m;
    LinkingWork spent;
    const CrossingLinkCounts c = link_crossings(linked, {}, &spent);
    EXPECT_FALSE(c.exhausted);
    return std::pair{c.links, static_cast<double>(spent.work)};
  };
  const Drawn larger[] = {building_with_plan_diagonals(12, 8), floor_grid(60, true)};
  for (const Drawn& d : larger) {
    const Model start = d.welded();
    const auto [links, along] = work(start);
    for (const double tilt : {0.0, 10.0}) {
      SCOPED_TRACE(tilt);
      const auto [turned_links, at_angle] = work(turned(start, 30, tilt));
      EXPECT_EQ(turned_links, links);
      EXPECT_LT(at_angle, 1.1 * along);
    }
  }
}

// The overlap search of lines packed closely, turned and tilted, does about
// the work it does along the axes (and finds the same nothing).
TEST(WorkLimit, PackedLinesTurnedCostWhatTheyCostAlongTheAxes) {
  // 40 × 40 lines 500 mm long along x, 0.6 mm apart across them (t = 0.5).
  Model m;
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j) test::add_line(m, {0, 0.6 * i, 0.6 * j}, {500, 0.6 * i, 0.6 * j});
  const OverlapSearch along = find_overlapping_segments(m, SIZE_MAX, {});
  EXPECT_TRUE(along.pairs.empty());
  LinkingWork linked_along;
  Model copy = m;
  EXPECT_EQ(link_crossings(copy, {}, &linked_along).links, 0u);
  Model settled_copy = m;
  const OverlapSettling settled_along = settle_collinear_overlaps(settled_copy);
  EXPECT_EQ(settled_along.pairs, 0u);
  for (const double tilt : {0.0, 10.0}) {
    SCOPED_TRACE(tilt);
    const Model at_angle = turned(m, 30, tilt);
    const OverlapSearch search = find_overlapping_segments(at_angle, SIZE_MAX, {});
    EXPECT_TRUE(search.pairs.empty());
    EXPECT_LT(static_cast<double>(search.work), 1.1 * static_cast<double>(along.work));
    LinkingWork linked;
    Model turned_copy = at_angle;
    EXPECT_EQ(link_crossings(turned_copy, {}, &linked).links, 0u);
    EXPECT_LT(static_cast<double>(linked.work), 1.1 * static_cast<double>(linked_along.work));
    Model settled_turned = at_angle;
    const OverlapSettling settled = settle_collinear_overlaps(settled_turned);
    EXPECT_EQ(settled.pairs, 0u);
    EXPECT_LT(static_cast<double>(settled.work), 1.1 * static_cast<double>(settled_along.work));
  }
}

// A member at an angle to the lines it crosses is held, in each line's
// list, by the stretch of the line it crosses, not by its box: the cuts of
// the line elsewhere neither copy nor move it. A floor grid with a diagonal
// over the whole of it then costs about what the grid alone costs (its n
// more links and cuts among n² of each), along the axes or turned, where a
// member held by its box was copied at every cut of every line it crosses
// (some 1.7 times the grid's work for 200 × 200 lines).
TEST(LinkCrossings, AMemberAtAnAngleCostsTheCutsNearIt) {
  const auto work = [](const Model& start) {
    Model m = start;
    LinkingWork spent;
    EXPECT_FALSE(link_crossings(m, {}, &spent).exhausted);
    return static_cast<double>(spent.work);
  };
  for (const int n : {40, 80}) {
    SCOPED_TRACE(n);
    const Model grid = floor_grid(n, false).welded(), diagonal = floor_grid(n, true).welded();
    EXPECT_LT(work(diagonal), 1.2 * work(grid));
    EXPECT_LT(work(turned(diagonal, 30, 10)), 1.2 * work(turned(grid, 30, 10)));
  }
}

}  // namespace
}  // namespace corvane
