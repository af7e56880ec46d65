#include "core/repair/collinear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/model_edit.h"
#include "core/model_parts.h"
#include "core/repair/crossings.h"
#include "core/repair/overlaps.h"
#include "core/repair/weld.h"

namespace corvane {
namespace {

using Line = std::pair<Vec3, Vec3>;

// The segments of the model as the positions of their ends, each pair in
// lexicographic order, sorted.
std::vector<Line> spans(const Model& m) {
  std::vector<Line> out;
  for (const auto& [id, s] : m.segments) {
    Vec3 p = m.nodes.at(s.a).pos, q = m.nodes.at(s.b).pos;
    if (q < p) std::swap(p, q);
    out.emplace_back(p, q);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Stretches [x0, x1] of the x axis as spans.
std::vector<Line> along_x(const std::vector<std::pair<double, double>>& stretches) {
  std::vector<Line> out;
  for (const auto& [x0, x1] : stretches) out.emplace_back(Vec3{x0, 0, 0}, Vec3{x1, 0, 0});
  std::sort(out.begin(), out.end());
  return out;
}

void expect_spans_near(const std::vector<Line>& got, const std::vector<Line>& want, double within) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_LE(norm(got[k].first - want[k].first), within) << "segment " << k;
    EXPECT_LE(norm(got[k].second - want[k].second), within) << "segment " << k;
  }
}

double total_length(const Model& m) {
  double sum = 0;
  for (const auto& [id, s] : m.segments) sum += norm(m.nodes.at(s.b).pos - m.nodes.at(s.a).pos);
  return sum;
}

// The lines drawn as an import welds them: equal points share a joint.
Model drawn(const std::vector<Line>& lines, double tolerance = 0.5) {
  Model m;
  m.settings.weld_tolerance = tolerance;
  test::JointsAt at(m);
  for (const auto& [p, q] : lines) (void)add_segment(m, at(p), at(q));
  m.revision = 0;
  return m;
}

CrossingLinkCounts counted(u64 links, u64 splits, u64 end_merges, u64 duplicates) {
  CrossingLinkCounts c{links, splits, end_merges};
  c.duplicates = duplicates;
  return c;
}

// Nothing left that linking or settling would change, no two segments on
// the same two joints, nothing for the overlap window.
void expect_settled(const Model& m) {
  EXPECT_TRUE(find_overlapping_segments(m).empty());
  EXPECT_EQ(test::doubled_joint_pairs(m), 0u);
  Model again = m;
  const LinkedTopology more = link_and_settle(again);
  EXPECT_EQ(more.counts, CrossingLinkCounts{});
  EXPECT_EQ(again, m);
}

// ================================================================ by hand

TEST(CollinearOverlaps, BecomeOneSegmentPerStretch) {
  // Tolerance 0.5 mm. Linking first gives a shared joint where one end lies
  // on the other segment or the two cross; settling then cuts at the other
  // ends, and of two segments on the same two joints keeps the one already
  // there:
  // - a 1 m line with a line 200–700 drawn reversed inside it: linking cuts
  //   the line at 200 (the nearest approach of the parallel pair), settling
  //   cuts its rest at 700, whose piece 200–700 lies on the inner line;
  // - a beam 0–1000 over a bar 250–750, drawn in either order: the same,
  //   at 250 then 750;
  // - 0–100 and 50–150: linking cuts the first at 50, settling cuts the
  //   second at 100; its piece 50–100 lies on the first's rest;
  // - 0–1000 and 0–400 sharing their joint at 0: no link; the long one is
  //   cut at 400, its piece 0–400 lies on the short one;
  // - 0–1000 and a copy reversed, its ends 0.3 and 0.2 mm off: linking
  //   merges one pair of ends, settling the other, and the copy, now on the
  //   same two joints, is left out;
  // - the same two joints joined twice (as a hand drawing can be): the
  //   higher identifier is left out;
  // - a line 0.3 mm off at 200 and 0.2 mm off the other way at 700, over
  //   0–1000: linking cuts both where they cross (500), settling cuts the
  //   long line's halves at 200 and 700, its pieces 200–500 and 500–700
  //   lying on the other's;
  // - a chain of four overlapping lines, two reversed: one segment between
  //   each two ends that follow along the line.
  struct Row {
    const char* what;
    std::vector<Line> lines;
    std::vector<Line> want;
    std::optional<CrossingLinkCounts> counts;
    double length;
  };
  const Vec3 o{0, 0, 0}, x1000{1000, 0, 0};
  const Row rows[] = {
      {"inner line reversed", {{o, x1000}, {{700, 0, 0}, {200, 0, 0}}},
       along_x({{0, 200}, {200, 700}, {700, 1000}}), counted(2, 2, 0, 1), 1000},
      {"beam over a bar", {{o, x1000}, {{250, 0, 0}, {750, 0, 0}}},
       along_x({{0, 250}, {250, 750}, {750, 1000}}), counted(2, 2, 0, 1), 1000},
      {"bar under a beam", {{{250, 0, 0}, {750, 0, 0}}, {o, x1000}},
       along_x({{0, 250}, {250, 750}, {750, 1000}}), counted(2, 2, 0, 1), 1000},
      {"partial overlap", {{o, {100, 0, 0}}, {{50, 0, 0}, {150, 0, 0}}},
       along_x({{0, 50}, {50, 100}, {100, 150}}), counted(2, 2, 0, 1), 150},
      {"inside, sharing one end", {{o, x1000}, {o, {400, 0, 0}}}, along_x({{0, 400}, {400, 1000}}),
       counted(1, 1, 0, 1), 1000},
      {"inside reversed, sharing one end", {{o, x1000}, {{400, 0, 0}, o}}, along_x({{0, 400}, {400, 1000}}),
       counted(1, 1, 0, 1), 1000},
      {"reversed copy on joints within the tolerance", {{o, x1000}, {{1000.3, 0, 0}, {0.2, 0, 0}}},
       along_x({{0, 1000}}), counted(2, 0, 2, 1), 1000},
      {"chain of four", {{o, {300, 0, 0}}, {{500, 0, 0}, {100, 0, 0}}, {{200, 0, 0}, {700, 0, 0}}, {{900, 0, 0}, {400, 0, 0}}},
       along_x({{0, 100}, {100, 200}, {200, 300}, {300, 400}, {400, 500}, {500, 700}, {700, 900}}), std::nullopt,
       900},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m = drawn(r.lines);
    const LinkedTopology got = link_and_settle(m);
    EXPECT_FALSE(got.refused());
    EXPECT_FALSE(got.overlaps_left);
    if (r.counts) EXPECT_EQ(got.counts, *r.counts);
    EXPECT_EQ(spans(m), r.want);
    EXPECT_NEAR(total_length(m), r.length, 1e-9);
    expect_settled(m);
  }
  {
    SCOPED_TRACE("the same two joints joined twice");
    Model m = drawn({{o, x1000}});
    const u64 twice = *add_segment(m, m.segments.begin()->second.b, m.segments.begin()->second.a);
    m.revision = 0;
    EXPECT_EQ(link_and_settle(m).counts, counted(0, 0, 0, 1));
    EXPECT_FALSE(m.segments.count(twice));
    EXPECT_EQ(spans(m), along_x({{0, 1000}}));
    EXPECT_EQ(m.revision, 1u);
  }
  {
    SCOPED_TRACE("nearly collinear within the tolerance");
    Model m = drawn({{o, x1000}, {{200, 0.3, 0}, {700, -0.2, 0}}});
    EXPECT_EQ(link_and_settle(m).counts, counted(3, 4, 0, 2));
    const Vec3 at200{200, 0.3, 0}, at700{700, -0.2, 0}, at500{500, 0, 0};
    expect_spans_near(spans(m), {{o, at200}, {at200, at500}, {at500, at700}, {at700, x1000}}, 1e-9);
    expect_settled(m);
  }
}

TEST(CollinearOverlaps, TheCountsTellCrossingsApartFromLinesAlongOneAnother) {
  // Tolerance 0.5 mm, by hand. The links told are those of crossings and
  // contacts that stay: two segments not along one line, a piece of each
  // kept at their joint; the cuts and merges of segments drawn over one
  // another are told apart, and so, when an import names the segments it
  // made, is what was done to the project's own segments among themselves.
  const auto tally = [](u64 links, u64 splits, u64 merges, u64 cuts, u64 overlap_merges, u64 duplicates,
                        u64 new_joints) {
    RepairTally t;
    t.links = links, t.link_splits = splits, t.link_merges = merges;
    t.overlap_cuts = cuts, t.overlap_merges = overlap_merges, t.duplicates = duplicates, t.new_joints = new_joints;
    return t;
  };
  const Vec3 o{0, 0, 0}, x1000{1000, 0, 0};
  struct Row {
    const char* what;
    std::vector<Line> project, file;  // no file: linking alone
    RepairTally told, project_tally;
  };
  const Row rows[] = {
      {"a crossing: both cut at a new joint", {{o, x1000}, {{500, -500, 0}, {500, 500, 0}}}, {},
       tally(1, 2, 0, 0, 0, 0, 1), {}},
      {"a post standing on a beam", {{o, x1000}, {{500, 0, 0}, {500, 500, 0}}}, {}, tally(1, 1, 0, 0, 0, 0, 0), {}},
      {"two bars end to end, 0.3 mm apart: a contact", {{o, x1000}, {{1000.3, 0, 0}, {2000, 0, 0}}}, {},
       tally(1, 0, 1, 0, 0, 0, 0), {}},
      // The beam's end lies on the line: a cut, then the line's piece over
      // the beam left out.
      {"a line along a beam", {{o, x1000}, {o, {2000, 0, 0}}}, {}, tally(0, 0, 0, 1, 0, 1, 0), {}},
      // The post's foot on the line cuts it, and both its pieces lie on the
      // bars: no piece of the line stays at the post, no crossing stays.
      {"a line over two bars, a post between them",
       {{o, x1000}, {x1000, {2000, 0, 0}}, {o, {2000, 0, 0}}, {x1000, {1000, 1000, 0}}},
       {},
       tally(0, 0, 0, 1, 0, 2, 0),
       {}},
      {"a member of the project drawn twice, a line far away imported", {{o, x1000}, {o, x1000}},
       {{{0, 0, 9000}, {1000, 0, 9000}}}, {}, tally(0, 0, 0, 0, 0, 1, 0)},
      {"a post across the project's beam imported", {{o, x1000}}, {{{500, -500, 0}, {500, 500, 0}}},
       tally(1, 2, 0, 0, 0, 0, 1), {}},
      {"a crossing of the project's, a line far away imported", {{o, x1000}, {{500, -500, 0}, {500, 500, 0}}},
       {{{0, 0, 9000}, {1000, 0, 9000}}}, {}, tally(1, 2, 0, 0, 0, 0, 1)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m = drawn(r.project);
    std::optional<u64> imported_from;
    if (!r.file.empty()) {
      imported_from = m.next_id;
      test::JointsAt at(m);
      for (const auto& [p, q] : r.file) (void)add_segment(m, at(p), at(q));
    }
    const LinkedTopology linked = link_and_settle(m, {}, imported_from);
    EXPECT_EQ(linked.told, r.told);
    EXPECT_EQ(linked.project, r.project_tally);
    // Every cut and merge is told once, on one side or the other.
    EXPECT_EQ(linked.told.link_splits + linked.told.overlap_cuts + linked.project.link_splits +
                  linked.project.overlap_cuts,
              linked.crossings.splits + linked.settling.cuts);
    EXPECT_EQ(linked.told.duplicates + linked.project.duplicates,
              linked.crossings.duplicates + linked.settling.duplicates);
    expect_settled(m);
  }
}

TEST(CollinearOverlaps, StretchesOfTheToleranceOrLessAreNotOverlaps) {
  // Settling alone, on pairs that linking would leave alone or join end to
  // end: nothing changes, the revision neither.
  struct Row {
    const char* what;
    Line s, w;
  };
  const Row rows[] = {
      {"end to end", {{0, 0, 0}, {100, 0, 0}}, {{100, 0, 0}, {200, 0, 0}}},
      {"overlap of exactly t", {{0, 0, 0}, {100, 0, 0}}, {{99.5, 0, 0}, {200, 0, 0}}},
      {"parallel, 1 apart", {{0, 0, 0}, {100, 0, 0}}, {{0, 1, 0}, {100, 1, 0}}},
      {"a segment not longer than t on another", {{0, 0, 0}, {100, 0, 0}}, {{50, 0, 0}, {50.5, 0, 0}}},
      {"crossing", {{0, 0, 0}, {100, 0, 0}}, {{50, -50, 0}, {50, 50, 0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m = drawn({r.s, r.w});
    const Model before = m;
    const OverlapSettling got = settle_collinear_overlaps(m);
    EXPECT_EQ(got.pairs, 0u);
    EXPECT_EQ(m, before);
  }
  // Just over t: the two ends become joints of each other.
  Model m = drawn({{{0, 0, 0}, {100, 0, 0}}, {{99.4, 0, 0}, {200, 0, 0}}});
  const OverlapSettling got = settle_collinear_overlaps(m);
  EXPECT_EQ(got.cuts, 2u);
  EXPECT_EQ(got.duplicates, 1u);
  EXPECT_EQ(spans(m), along_x({{0, 99.4}, {99.4, 100}, {100, 200}}));
}

TEST(CollinearOverlaps, TheSegmentThereStaysAndTakesTheLoadsOfThoseLeftOut) {
  // A line 0–1000 (carrying 100 N, switched off in one case, section 1,
  // 7 elements) and a bar 0–400 drawn on it from its first joint, alike
  // (carrying 30 N). The line's piece 0–400 would lie on the bar: the line
  // is left out, the share of its load on that stretch (40 N) goes to the
  // bar, it leaves the case's switched-off set; its piece 400–1000 is a new
  // segment with its properties and the rest of its load (60 N), switched
  // off in that case.
  Model m = drawn({{{0, 0, 0}, {1000, 0, 0}}, {{0, 0, 0}, {400, 0, 0}}});
  const u64 line = m.segments.begin()->first, bar = std::next(m.segments.begin())->first;
  for (const u64 id : {line, bar}) {
    m.segments.at(id).section = 1;
    m.segments.at(id).subdivisions = 7;
  }
  LoadCase loaded;
  loaded.loads = {load::Distributed{line, {0, 0, -100}}, load::Distributed{bar, {0, 0, -30}}};
  LoadCase off;
  off.deactivated = {line, bar};
  m.cases = {{100, loaded}, {101, off}};
  const Segment bar_before = m.segments.at(bar);
  const u64 next = m.next_id;
  const OverlapSettling got = settle_collinear_overlaps(m);
  EXPECT_EQ(got.cuts, 1u);
  EXPECT_EQ(got.duplicates, 1u);
  EXPECT_EQ(got.pieces, 1u);
  ASSERT_EQ(m.segments.size(), 2u);
  EXPECT_FALSE(m.segments.count(line));
  EXPECT_EQ(m.segments.at(bar), bar_before);
  ASSERT_TRUE(m.segments.count(next));
  const Segment& rest = m.segments.at(next);
  EXPECT_EQ(m.nodes.at(rest.a).pos, (Vec3{400, 0, 0}));
  EXPECT_EQ(m.nodes.at(rest.b).pos, (Vec3{1000, 0, 0}));
  EXPECT_EQ(rest.section, std::optional<u64>{1});
  EXPECT_EQ(rest.subdivisions, 7u);
  const std::vector<Load>& loads = m.cases.at(100).loads;
  ASSERT_EQ(loads.size(), 3u);
  const std::pair<u64, double> want[] = {{bar, -40}, {next, -60}, {bar, -30}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(std::get<load::Distributed>(loads[k]).segment, want[k].first) << k;
    EXPECT_NEAR(std::get<load::Distributed>(loads[k]).f[2], want[k].second, 1e-12) << k;
  }
  EXPECT_EQ(m.cases.at(101).deactivated, (std::set<u64>{bar, next}));
  EXPECT_EQ(got.changed, std::vector<u64>{next});

  // The bar drawn first (section 2) and a beam over it (section 1): the beam
  // keeps its identifier, section and share of its load on its piece from
  // its joint a (0–250); its piece 250–750 stays beside the bar, which
  // differs from it (the pair is the user's to settle), and its piece
  // 750–1000 is new; 25 N, 50 N and 25 N.
  Model b = drawn({{{250, 0, 0}, {750, 0, 0}}, {{0, 0, 0}, {1000, 0, 0}}});
  const u64 under = b.segments.begin()->first, beam = std::next(b.segments.begin())->first;
  b.segments.at(under).section = 2;
  b.segments.at(beam).section = 1;
  LoadCase on_beam;
  on_beam.loads = {load::Distributed{beam, {0, 0, -100}}};
  b.cases = {{100, on_beam}};
  const Segment under_before = b.segments.at(under);
  EXPECT_TRUE(link_and_settle(b).overlaps_left);
  ASSERT_EQ(b.segments.size(), 4u);
  EXPECT_EQ(b.segments.at(under), under_before);
  EXPECT_EQ(b.nodes.at(b.segments.at(beam).a).pos, (Vec3{0, 0, 0}));
  EXPECT_EQ(b.nodes.at(b.segments.at(beam).b).pos, (Vec3{250, 0, 0}));
  for (const auto& [id, s] : b.segments)
    if (id != under) EXPECT_EQ(s.section, std::optional<u64>{1}) << id;
  double carried = 0;
  for (const Load& l : b.cases.at(100).loads) {
    const auto& d = std::get<load::Distributed>(l);
    const Segment& s = b.segments.at(d.segment);
    EXPECT_NEAR(d.f[2] / norm(b.nodes.at(s.b).pos - b.nodes.at(s.a).pos), -0.1, 1e-15) << d.segment;
    carried += d.f[2];
  }
  EXPECT_NEAR(carried, -100, 1e-12);
  ASSERT_EQ(find_overlapping_segments(b).size(), 1u);
}

TEST(CollinearOverlaps, PiecesThatComeNearAnotherSegmentAreLinkedToIt) {
  // A line along x (0–1000) and a bar from its first joint to (400, 0.45):
  // the line is cut at the bar's end, its piece 0–400 lies on the bar and is
  // left out, its rest now starts 0.45 off the axis. A post ending at
  // (420, 0.9) was 0.9 from the line and 20 mm from the bar, and is now
  // 0.465 from that rest: the round after links it (a cut of the rest at
  // the post's end).
  Model m = drawn({{{0, 0, 0}, {1000, 0, 0}}, {{0, 0, 0}, {400, 0.45, 0}}, {{420, 0.9, 0}, {420, 100, 0}}});
  const LinkedTopology got = link_and_settle(m);
  EXPECT_EQ(got.counts, counted(2, 2, 0, 1));
  EXPECT_GE(got.rounds, 2u);
  EXPECT_EQ(m.segments.size(), 4u);
  expect_settled(m);
  Model again = m;
  EXPECT_EQ(link_crossings(again).links, 0u);
}

TEST(CollinearOverlaps, BoundsLeaveTheModelAsItWasAndSayWhatTheyReached) {
  // The inner line of the 1 m line, its pair linked: settling needs one cut
  // and one new piece (700–1000).
  Model linked = drawn({{{0, 0, 0}, {1000, 0, 0}}, {{700, 0, 0}, {200, 0, 0}}});
  ASSERT_EQ(link_crossings(linked).links, 1u);
  Model m = linked;
  const OverlapSettling full = settle_collinear_overlaps(m);
  ASSERT_EQ(full.pieces, 1u);
  ASSERT_EQ(full.pairs, 1u);
  struct Row {
    const char* what;
    SearchLimits limits;
    bool exhausted, counted_all, stopped;
    u64 pairs, reached;
  };
  const Row rows[] = {
      {"no work", {kUnlimited, 0}, true, false, false, 0, 0},
      {"work to find the pair only", {kUnlimited, full.work - 1}, true, true, false, 1, 0},
      {"no new segment allowed", {0, kUnlimited}, false, false, true, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model x = linked;
    const OverlapSettling got = settle_collinear_overlaps(x, r.limits);
    EXPECT_EQ(x, linked);
    EXPECT_EQ(got.exhausted, r.exhausted);
    EXPECT_EQ(got.counted_all, r.counted_all);
    EXPECT_EQ(got.stopped, r.stopped);
    EXPECT_EQ(got.pairs, r.pairs);
    EXPECT_EQ(got.pieces_reached, r.reached);
  }
  // Within its rounds: the segments reached include those linking made.
  Model y = drawn({{{0, 0, 0}, {1000, 0, 0}}, {{700, 0, 0}, {200, 0, 0}}});
  const LinkedTopology stopped = link_and_settle(y, {1, kUnlimited, kUnlimited});
  EXPECT_TRUE(stopped.refused());
  EXPECT_TRUE(stopped.settling.stopped);
  EXPECT_EQ(stopped.new_segments_reached, 2u);
}

// ================================================================ against the plain rule

// The overlap test, plainly: both ends of w within t of the line of s, and
// the stretch of s between their feet longer than t.
bool plain_covers(const Vec3& a, const Vec3& b, const Vec3& p, const Vec3& q, double t) {
  const double len = norm(b - a);
  const Vec3 e = {(b - a)[0] / len, (b - a)[1] / len, (b - a)[2] / len};
  const double sp = dot(p - a, e), sq = dot(q - a, e);
  if (!(norm((p - a) - sp * e) <= t) || !(norm((q - a) - sq * e) <= t)) return false;
  return std::min(std::max(sp, sq), len) - std::max(std::min(sp, sq), 0.0) > t;
}

// One step of the rule on the first pair, by identifiers, of overlapping
// segments to which it applies: the higher of two on the same joints left
// out; else two ends within t merged (the lower joint stays); else the
// other cut where an end lies on it, further than t from its ends, and the
// cut merged into that end. False when it applies nowhere.
bool plain_step(Model& m) {
  const double t = effective_tolerance(m.settings);
  struct S {
    u64 id, a, b;
    Vec3 pa, pb;
  };
  std::vector<S> c;
  for (const auto& [id, s] : m.segments) {
    const Vec3 pa = m.nodes.at(s.a).pos, pb = m.nodes.at(s.b).pos;
    if (norm(pb - pa) > t) c.push_back({id, s.a, s.b, pa, pb});
  }
  for (std::size_t i = 0; i < c.size(); ++i) {
    for (std::size_t j = i + 1; j < c.size(); ++j) {
      const S& x = c[i];
      const S& y = c[j];
      if (!plain_covers(x.pa, x.pb, y.pa, y.pb, t) && !plain_covers(y.pa, y.pb, x.pa, x.pb, t)) continue;
      if ((x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a)) {
        if (!same_member_data(m, x.id, y.id)) continue;  // the user's to settle
        m.segments.erase(y.id);
        settle_duplicates(m, {y.id});
        return true;
      }
      for (const u64 e : {x.a, x.b})
        for (const u64 f : {y.a, y.b})
          if (e != f && norm(m.nodes.at(e).pos - m.nodes.at(f).pos) <= t) {
            merge_nodes(m, std::min(e, f), std::max(e, f));
            return true;
          }
      for (const auto& [s, w] : {std::pair{x, y}, std::pair{y, x}}) {
        for (const u64 e : {w.a, w.b}) {
          if (e == s.a || e == s.b) continue;
          const Vec3 p = m.nodes.at(e).pos, d = s.pb - s.pa;
          const double u = dot(p - s.pa, d) / dot(d, d);
          if (!(u > 0 && u < 1) || !(norm(p - (s.pa + u * d)) <= t)) continue;
          if (!(norm(p - s.pa) > t) || !(norm(p - s.pb) > t)) continue;
          merge_nodes(m, e, *split_segment_at(m, s.id, u));
          return true;
        }
      }
    }
  }
  return false;
}

// Linking and the plain rule in turn, until neither changes the model.
void plain_link_and_settle(Model& m) {
  for (int round = 0; round < 100; ++round) {
    const u64 before = m.revision;
    link_crossings(m);
    while (plain_step(m)) {
    }
    if (m.revision == before) return;
  }
  ADD_FAILURE() << "the plain rule did not end";
}

// Whether every segment of one model has one of the other within t at
// both ends, one to one.
bool same_segments(const Model& x, const Model& y, double t) {
  std::vector<Line> p = spans(x), q = spans(y);
  if (p.size() != q.size()) return false;
  std::vector<bool> used(q.size(), false);
  for (const Line& s : p) {
    bool found = false;
    for (std::size_t k = 0; k < q.size() && !found; ++k) {
      if (used[k]) continue;
      const bool same = norm(s.first - q[k].first) <= t && norm(s.second - q[k].second) <= t;
      const bool reversed = norm(s.first - q[k].second) <= t && norm(s.second - q[k].first) <= t;
      if (same || reversed) used[k] = found = true;
    }
    if (!found) return false;
  }
  return true;
}

// Collinear drawings: segments on up to four lines of a lattice of step
// 25 t (two parallel along x, one along y and one along z crossing the
// first at lattice points), between random lattice points in either
// direction, a quarter of them with each end up to t/2 off the line (so
// that the ends drawn at one point lie within t of each other), some drawn
// twice reversed; welded as an import welds them, or with a joint of their
// own at each end. Dense: up to 15 segments over 12 steps of a line.
struct Drawing {
  Model model;
  std::vector<std::pair<Vec3, Vec3>> lines;  // point and unit direction
  std::vector<double> covered;               // length of each line's union of segments
};

Drawing collinear_drawing(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double tolerances[] = {0.5, 1.0, 2.5};
  const double t = tolerances[rng() % 3];
  const double step = 25 * t;
  const std::pair<Vec3, Vec3> all[] = {{{0, 0, 0}, {1, 0, 0}},
                                       {{0, 7 * step, 0}, {1, 0, 0}},
                                       {{5 * step, 0, 0}, {0, 1, 0}},
                                       {{3 * step, 0, 0}, {0, 0, 1}}};
  Drawing d;
  std::vector<Line> polylines;
  for (const auto& line : all) {
    if (unit(rng) < 0.35 && !d.lines.empty()) continue;
    d.lines.push_back(line);
    const auto& [origin, dir] = line;
    std::vector<bool> unit_covered(12, false);
    const int count = 3 + static_cast<int>(rng() % 13);
    for (int k = 0; k < count; ++k) {
      if (k > 0 && unit(rng) < 0.1) {
        const Line& last = polylines.back();
        polylines.emplace_back(last.second, last.first);
        continue;
      }
      int i = static_cast<int>(rng() % 13), j = static_cast<int>(rng() % 13);
      while (j == i) j = static_cast<int>(rng() % 13);
      for (int u = std::min(i, j); u < std::max(i, j); ++u) unit_covered[u] = true;
      Vec3 p = origin + (i * step) * dir, q = origin + (j * step) * dir;
      if (unit(rng) < 0.25) {
        for (Vec3* end : {&p, &q}) {
          // Off the line, across it.
          Vec3 off{unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5};
          off = off - dot(off, dir) * dir;
          const double n = norm(off);
          if (n > 0) *end = *end + (0.45 * t * unit(rng) / n) * off;
        }
      }
      polylines.emplace_back(p, q);
    }
    d.covered.push_back(step * static_cast<double>(std::count(unit_covered.begin(), unit_covered.end(), true)));
  }
  d.model.settings.weld_tolerance = t;
  if (unit(rng) < 0.6) {
    std::vector<Polyline> welded;
    for (const auto& [p, q] : polylines) welded.push_back({p, q});
    weld_wireframe(d.model, welded, {}, std::nullopt);
  } else {
    for (const auto& [p, q] : polylines) (void)add_segment(d.model, *add_node(d.model, p), *add_node(d.model, q));
  }
  return d;
}

// The length of the segments lying along the line: both ends within 2t of
// it, and running along it (a short piece of another line by a crossing
// does not).
double length_along(const Model& m, const std::pair<Vec3, Vec3>& line, double t) {
  const auto& [origin, dir] = line;
  const auto off = [&](const Vec3& p) { return norm((p - origin) - dot(p - origin, dir) * dir); };
  double sum = 0;
  for (const auto& [id, s] : m.segments) {
    const Vec3 pa = m.nodes.at(s.a).pos, pb = m.nodes.at(s.b).pos;
    const double length = norm(pb - pa);
    if (off(pa) <= 2 * t && off(pb) <= 2 * t && std::abs(dot(pb - pa, dir)) >= 0.9 * length) sum += length;
  }
  return sum;
}

TEST(CollinearOverlaps, RandomCollinearDrawingsGiveThePlainRulesOutcome) {
  std::mt19937_64 rng(20261215);
  u64 cuts = 0, merges = 0, dropped = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    const Drawing d = collinear_drawing(rng);
    const double t = d.model.settings.weld_tolerance;
    Model fast = d.model, plain = d.model;
    const LinkedTopology got = link_and_settle(fast);
    plain_link_and_settle(plain);
    ASSERT_FALSE(got.refused());
    EXPECT_FALSE(got.overlaps_left);
    ASSERT_TRUE(same_segments(fast, plain, t)) << fast.segments.size() << " segments, " << plain.segments.size()
                                               << " by the plain rule";
    // Each line's segments cover what was drawn on it: a stretch missing or
    // doubled is a whole step (25 t) off; an end of that cover where
    // another line crosses may take the crossing's joint, up to t/2 off it
    // along the line.
    for (std::size_t l = 0; l < d.lines.size(); ++l) {
      EXPECT_NEAR(length_along(fast, d.lines[l], t), d.covered[l], 0.5 * t) << "line " << l;
    }
    EXPECT_TRUE(find_overlapping_segments(fast).empty());
    EXPECT_EQ(test::doubled_joint_pairs(fast), 0u);
    Model relinked = fast;
    EXPECT_EQ(link_crossings(relinked).links, 0u);
    cuts += got.settling.cuts;
    merges += got.settling.end_merges;
    dropped += got.settling.duplicates;
  }
  // The drawings exercise every part of the rule.
  EXPECT_GT(cuts, 1000u);
  EXPECT_GT(merges, 50u);
  EXPECT_GT(dropped, 1000u);
}

// The segments of the model as the positions of their ends with what the
// user gave them, sorted.
struct Member {
  Line span;
  std::optional<u64> section;
  bool rigid = false, off = false;
  bool operator<(const Member& o) const {
    return std::tie(span, section, rigid, off) < std::tie(o.span, o.section, o.rigid, o.off);
  }
};
std::vector<Member> members(const Model& m, u64 case_id) {
  std::vector<Member> out;
  for (const auto& [id, s] : m.segments) {
    Vec3 p = m.nodes.at(s.a).pos, q = m.nodes.at(s.b).pos;
    if (q < p) std::swap(p, q);
    out.push_back({{p, q}, s.section, s.rigid, m.cases.at(case_id).deactivated.count(id) > 0});
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CollinearOverlaps, RandomDrawingsOfMembersThatDifferKeepWhatEachCarries) {
  // The collinear drawings with data: most segments alike, some of another
  // section, rigid or switched off in a case, and a load along −z on half
  // of them. Against the plain rule that leaves out only segments alike:
  // the same segments with the same data; segments left on the same two
  // joints all differ, and are what the overlap search lists; no load is
  // lost or doubled, and each segment carries per millimetre what the
  // members drawn over its middle carried (within the moves of joints
  // merged, up to t on segments at least 24 t long).
  std::mt19937_64 rng(20261217);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  u64 kept_pairs = 0, dropped = 0, stretches = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    Drawing d = collinear_drawing(rng);
    Model& m = d.model;
    const double t = m.settings.weld_tolerance;
    const u64 loads = *add_case(m, LoadCase{"charges"});
    double total = 0;
    std::vector<std::tuple<Vec3, Vec3, double>> drawn;  // ends and load per millimetre along −z
    for (auto& [id, s] : m.segments) {
      const double r = unit(rng);
      s.section = r < 0.15 ? 2 : 1;
      s.rigid = r > 0.93;
      if (unit(rng) < 0.1) m.cases.at(loads).deactivated.insert(id);
      const Vec3 pa = m.nodes.at(s.a).pos, pb = m.nodes.at(s.b).pos;
      double w = 0;
      if (unit(rng) < 0.5) {
        const double f = std::floor(1 + 100 * unit(rng));
        m.cases.at(loads).loads.push_back(load::Distributed{id, {0, 0, -f}});
        total += f;
        w = f / norm(pb - pa);
      }
      drawn.emplace_back(pa, pb, w);
    }
    Model fast = m, plain = m;
    const LinkedTopology got = link_and_settle(fast);
    plain_link_and_settle(plain);
    ASSERT_FALSE(got.refused());
    ASSERT_TRUE(same_segments(fast, plain, t));
    const std::vector<Member> mf = members(fast, loads), mp = members(plain, loads);
    ASSERT_EQ(mf.size(), mp.size());
    for (std::size_t k = 0; k < mf.size(); ++k) {
      EXPECT_TRUE(norm(mf[k].span.first - mp[k].span.first) <= t && norm(mf[k].span.second - mp[k].span.second) <= t);
      EXPECT_EQ(mf[k].section, mp[k].section);
      EXPECT_EQ(mf[k].rigid, mp[k].rigid);
      EXPECT_EQ(mf[k].off, mp[k].off);
    }
    // What is left on the same joints differs, and waits for the user.
    std::map<std::pair<u64, u64>, std::vector<u64>> on;
    for (const auto& [id, s] : fast.segments) on[{std::min(s.a, s.b), std::max(s.a, s.b)}].push_back(id);
    u64 doubled = 0;
    for (const auto& [joints, ids] : on) {
      for (std::size_t i = 0; i < ids.size(); ++i)
        for (std::size_t j = i + 1; j < ids.size(); ++j) {
          EXPECT_FALSE(same_member_data(fast, ids[i], ids[j])) << ids[i] << " " << ids[j];
          ++doubled;
        }
    }
    EXPECT_EQ(find_overlapping_segments(fast).size(), doubled);
    EXPECT_EQ(got.overlaps_left, doubled > 0);
    kept_pairs += doubled;
    dropped += got.settling.duplicates + got.crossings.duplicates;
    // Loads.
    double carried = 0;
    for (const Load& l : fast.cases.at(loads).loads) {
      const auto& x = std::get<load::Distributed>(l);
      carried -= x.f[2];
      EXPECT_TRUE(fast.segments.count(x.segment)) << x.segment;
      EXPECT_EQ(x.f[0], 0.0);
      EXPECT_EQ(x.f[1], 0.0);
    }
    EXPECT_NEAR(carried, total, 1e-9 * (1 + total));
    // Along each stretch between two joints, the segments on it carry
    // together what the members drawn over it did.
    for (const auto& [joints, ids] : on) {
      const Vec3 pa = fast.nodes.at(joints.first).pos, pb = fast.nodes.at(joints.second).pos;
      const Vec3 mid = 0.5 * (pa + pb);
      // Stretches of a few tolerances, or with a member's end near their
      // middle, say nothing sure of which members were drawn over them.
      if (norm(pb - pa) < 8 * t) continue;
      double want = 0;
      bool unsure = false;
      for (const auto& [p, q, w] : drawn) {
        const Vec3 d = q - p;
        const double len = norm(d);
        const double u = dot(mid - p, d) / dot(d, d);
        if (!(norm(mid - (p + u * d)) <= 2 * t)) continue;
        if (std::abs(u * len) <= 3 * t || std::abs((1 - u) * len) <= 3 * t) unsure = true;
        if (u > 0 && u < 1) want += w;
      }
      if (unsure) continue;
      double got_w = 0;
      for (const Load& l : fast.cases.at(loads).loads) {
        const auto& x = std::get<load::Distributed>(l);
        if (std::count(ids.begin(), ids.end(), x.segment)) got_w -= x.f[2];
      }
      got_w /= norm(pb - pa);
      EXPECT_NEAR(got_w, want, 0.1 * want + 1e-12) << joints.first << "–" << joints.second;
      ++stretches;
    }
  }
  EXPECT_GT(kept_pairs, 100u);
  EXPECT_GT(dropped, 1000u);
  EXPECT_GT(stretches, 3000u);
}

}  // namespace
}  // namespace corvane
