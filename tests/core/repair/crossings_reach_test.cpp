// After linking, no two segments that share no joint come within the weld
// tolerance of each other, unless the overlap search lists them: checked
// against a plain pairwise distance, on layouts where members run nearly
// parallel to long lines, over the whole range of coordinates an import
// accepts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/model_edit.h"
#include "core/model_parts.h"
#include "core/repair/box_index.h"
#include "core/repair/crossings.h"
#include "core/repair/overlaps.h"

namespace corvane {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

double clamp01(double x) { return (x < 0 || std::isnan(x)) ? 0.0 : (x > 1 ? 1.0 : x); }

// Distance from x to the segment q0–q1.
double point_segment(const Vec3& x, const Vec3& q0, const Vec3& q1) {
  const Vec3 d = q1 - q0;
  const double e = dot(d, d);
  const double v = e > 0 ? clamp01(dot(x - q0, d) / e) : 0.0;
  return norm(x - (q0 + v * d));
}

// Distance between two segments, by the plain rule: the distance from the
// point at u on the first to the second is convex in u, so a golden-section
// search over u finds its least value; the ends of the first are tried too.
double segment_distance(const Vec3& p0, const Vec3& p1, const Vec3& q0, const Vec3& q1) {
  const auto f = [&](double u) { return point_segment(p0 + u * (p1 - p0), q0, q1); };
  double lo = 0, hi = 1;
  const double g = (std::sqrt(5.0) - 1) / 2;
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double fa = f(a), fb = f(b);
  for (int i = 0; i < 200; ++i) {
    if (fa <= fb) {
      hi = b, b = a, fb = fa;
      a = hi - g * (hi - lo), fa = f(a);
    } else {
      lo = a, a = b, fa = fb;
      b = lo + g * (hi - lo), fb = f(b);
    }
  }
  return std::min({f(0), f(1), fa, fb, point_segment(q0, p0, p1), point_segment(q1, p0, p1)});
}

// One pair of segments that share no joint and come within the tolerance
// without being listed as an overlap.
struct Miss {
  u64 s, w;
  double distance;
};

// Pairs within t that share no joint, and of those the ones within 1e-6 rad
// of parallel.
struct Tally {
  std::size_t within = 0, nearly_parallel = 0;
};

// The pairs of the model that come within t (less what rounding at their
// magnitude can blur) without sharing a joint, and that the overlap search
// does not list.
std::vector<Miss> misses(const Model& m, Tally& tally) {
  const double t = effective_tolerance(m.settings);
  std::set<std::pair<u64, u64>> listed;
  for (const SegmentOverlap& o : find_overlapping_segments(m)) listed.insert({o.first, o.second});
  struct Entry {
    u64 id, a, b;
    Vec3 pa, pb;
    Box box;
  };
  std::vector<Entry> segs;
  for (const auto& [id, s] : m.segments) {
    const Vec3 pa = m.nodes.at(s.a).pos, pb = m.nodes.at(s.b).pos;
    segs.push_back({id, s.a, s.b, pa, pb, box_of(pa, pb)});
  }
  std::vector<Miss> out;
  for (std::size_t i = 0; i < segs.size(); ++i)
    for (std::size_t j = i + 1; j < segs.size(); ++j) {
      const Entry& s = segs[i];
      const Entry& w = segs[j];
      if (s.a == w.a || s.a == w.b || s.b == w.a || s.b == w.b) continue;
      if (!extents_near(s.box, w.box, t)) continue;
      double size = 0;
      for (const Vec3& p : {s.pa, s.pb, w.pa, w.pb})
        for (const double c : p) size = std::max(size, std::abs(c));
      size += norm(s.pb - s.pa) + norm(w.pb - w.pa);
      const double blur = 64 * kEps * size;
      if (!(blur < t)) continue;
      const double d = segment_distance(s.pa, s.pb, w.pa, w.pb);
      if (!(d <= t - blur)) continue;
      ++tally.within;
      const Vec3 d1 = s.pb - s.pa, d2 = w.pb - w.pa;
      if (norm(cross(d1, d2)) < 1e-6 * norm(d1) * norm(d2)) ++tally.nearly_parallel;
      if (!listed.count({std::min(s.id, w.id), std::max(s.id, w.id)})) out.push_back({s.id, w.id, d});
    }
  return out;
}

// A layout around long lines, at a random tolerance and magnitude: members
// nearly parallel to a line (at angles from 1 down to 1e-12 rad, and 0)
// with one end at a distance from it below the tolerance, at it, at the
// next double beyond it or just above; members crossing a line at such
// small angles; members across at large angles; members sharing a joint
// with another; and short pieces. Identifiers in a random order.
Model reach_layout(std::mt19937_64& rng, std::string& what) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double tolerances[] = {1e-9, 1e-6, 1e-3, 0.5, 0.5, 0.5, 5.0};
  const double t = tolerances[rng() % std::size(tolerances)];
  const double magnitudes[] = {0.0, 1e3, 1e6, 1e8, 1e9};
  const double mag = magnitudes[rng() % std::size(magnitudes)];
  // Lengths of the lines: a few tolerances to the whole range.
  const double lengths[] = {100 * t, 1e4 * t, 1e3, 1e6, 2e9};
  double line_length = lengths[rng() % std::size(lengths)];
  // The layout within ±1e9 mm: its centre as far out as its size leaves room.
  const double room = std::max(0.0, 1e9 - line_length);
  Vec3 centre;
  for (double& c : centre) c = std::min(mag, room) * (rng() % 3 == 0 ? -1.0 : (rng() % 2 == 0 ? 1.0 : 0.0));
  if (line_length >= 2e9) centre = {0, 0, 0};
  char buf[96];
  std::snprintf(buf, sizeof buf, "t %g, magnitude %g, lines %g", t, mag, line_length);
  what = buf;

  struct Draft {
    Vec3 a, b;
  };
  std::vector<Draft> lines, drafts;
  const auto unit_vec = [&] {
    Vec3 d{unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5};
    const double n = norm(d);
    return n > 0 ? Vec3{d[0] / n, d[1] / n, d[2] / n} : Vec3{1, 0, 0};
  };
  // Two directions across e, perpendicular to it and to each other.
  const auto across = [&](const Vec3& e) {
    Vec3 n = std::abs(e[0]) < 0.9 ? cross(e, Vec3{1, 0, 0}) : cross(e, Vec3{0, 1, 0});
    const double nn = norm(n);
    n = {n[0] / nn, n[1] / nn, n[2] / nn};
    return std::pair{n, cross(e, n)};
  };
  const int n_lines = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < n_lines; ++i) {
    const double half = 0.5 * line_length;
    if (rng() % 2 == 0) {
      // Along an axis, so that offsets across it are exact.
      const int axis = static_cast<int>(rng() % 3);
      Vec3 a = centre, b = centre;
      a[axis] -= half, b[axis] += half;
      const int off = (axis + 1 + static_cast<int>(rng() % 2)) % 3;
      const double shift = std::floor(unit(rng) * 4) * 0.25 * line_length * 0.1;
      a[off] += shift, b[off] += shift;
      lines.push_back({a, b});
    } else {
      const Vec3 e = unit_vec();
      lines.push_back({centre - half * e, centre + half * e});
    }
  }
  drafts = lines;
  const double next_t = std::nextafter(t, std::numeric_limits<double>::infinity());
  const int n_members = 4 + static_cast<int>(rng() % 24);
  for (int k = 0; k < n_members; ++k) {
    const Draft& l = lines[rng() % lines.size()];
    const Vec3 along = l.b - l.a;
    const double len = norm(along);
    const Vec3 e = {along[0] / len, along[1] / len, along[2] / len};
    auto [n, b] = across(e);
    if (rng() % 2 == 0) {
      // Axis-aligned across directions for an axis-aligned line.
      for (int ax = 0; ax < 3; ++ax) {
        if (std::abs(e[ax]) == 1) {
          n = Vec3{0, 0, 0}, b = Vec3{0, 0, 0};
          n[(ax + 1) % 3] = 1;
          b[(ax + 2) % 3] = 1;
        }
      }
    }
    // Where along the line: anywhere, or at an end.
    const double where_list[] = {unit(rng), unit(rng), 0.0, 1.0, 0.5};
    const double s = where_list[rng() % std::size(where_list)];
    const Vec3 x = l.a + s * along;
    const double offsets[] = {unit(rng) * t, t, next_t, 0.999 * t, 1.001 * t, 0.3 * t, 0.0, 2 * t};
    const double d = offsets[rng() % std::size(offsets)];
    const double angle = rng() % 8 == 0 ? 0.0 : std::pow(10.0, -12.0 * unit(rng));
    const double member_lengths[] = {len * unit(rng), len, 10 * t, 1000 * t, len * 0.001};
    const double ml = std::max(member_lengths[rng() % std::size(member_lengths)], 2 * t);
    const double sign = rng() % 2 == 0 ? 1.0 : -1.0;
    switch (rng() % 6) {
      case 0:
      case 1: {  // nearly parallel, one end at d from the line, drawing away from it
        const Vec3 end = x + d * n;
        const Vec3 dir = std::cos(angle) * sign * e + std::sin(angle) * n;
        drafts.push_back(rng() % 2 == 0 ? Draft{end, end + ml * dir} : Draft{end + ml * dir, end});
        break;
      }
      case 2: {  // nearly parallel, crossing at d out of the plane
        const Vec3 mid = x + d * b;
        const Vec3 dir = std::cos(angle) * e + std::sin(angle) * sign * n;
        const double h = 0.5 * ml;
        drafts.push_back({mid - h * dir, mid + h * dir});
        break;
      }
      case 3: {  // across at a large angle, ending at d or crossing
        const Vec3 end = x + d * n;
        drafts.push_back(rng() % 2 == 0 ? Draft{end, end + ml * n} : Draft{end - ml * n + d * b, end + ml * n + d * b});
        break;
      }
      case 4: {  // from another member's end
        const Draft& other = drafts[rng() % drafts.size()];
        const Vec3 from = rng() % 2 == 0 ? other.a : other.b;
        drafts.push_back({from, x + d * n + ml * 0.01 * b});
        break;
      }
      default: {  // exactly parallel at d, overlapping part of the line or beyond its end
        const Vec3 start = x + d * n;
        drafts.push_back({start, start + ml * sign * e});
      }
    }
  }
  std::shuffle(drafts.begin(), drafts.end(), rng);
  Model m;
  m.settings.weld_tolerance = t;
  test::JointsAt joint(m);
  for (const Draft& d : drafts) {
    bool inside = true;
    for (const Vec3& p : {d.a, d.b})
      for (const double c : p) inside = inside && std::isfinite(c) && std::abs(c) <= 1e9;
    if (!inside) continue;
    const u64 a = joint(d.a), b = joint(d.b);
    if (a != b) (void)add_segment(m, a, b);
  }
  return m;
}

TEST(LinkCrossings, ApproachesTheClosestPointRuleMissesAreLinked) {
  // Two segments, s (joints 1, 2; segment 5) and w (joints 3, 4; segment 6).
  // Where a link is made, every piece ends at one joint, at `meet` (an end
  // joint that stays where it is, or the midpoint of a crossing, within
  // `off` of the point given).
  struct Row {
    const char* what;
    double t;
    Vec3 p0, p1, q0, q1;
    CrossingLinkCounts want;
    Vec3 meet;
    double off;
  };
  const Row rows[] = {
      // Taken as parallel (an angle of 5e-7 rad): only the start of the
      // member, 0.7 from the line, was tried. Its end lies 0.2 from the line:
      // the line is cut at (1e6, 0, 0), the cut joint merged into that end.
      {"a member beside a line, the line first", 0.5, {-5e5, 0, 0}, {1.5e6, 0, 0}, {0, 0.7, 0}, {1e6, 0.2, 0},
       {1, 1, 0}, {1e6, 0.2, 0}, 0},
      {"the member first", 0.5, {0, 0.7, 0}, {1e6, 0.2, 0}, {-5e5, 0, 0}, {1.5e6, 0, 0}, {1, 1, 0}, {1e6, 0.2, 0}, 0},
      {"1e-12 rad over the whole range, one end 0.4995 from the line", 0.5, {-1e9, 0, 0}, {1e9, 0, 0},
       {-5e8, 0.5005, 0}, {5e8, 0.4995, 0}, {1, 1, 0}, {5e8, 0.4995, 0}, 0},
      {"1e-12 rad, both ends beyond the tolerance", 0.5, {-1e9, 0, 0}, {1e9, 0, 0}, {-5e8, 0.5015, 0},
       {5e8, 0.5005, 0}, {0, 0, 0}, {}, 0},
      // Where the rule finds a pair within t it is kept, even when another
      // pair lies as close: s is cut at (50, 0, 0) into w's joint 3.
      {"parallel, 0.1 apart, overlapping by 50", 0.5, {0, 0, 0}, {100, 0, 0}, {50, 0.1, 0}, {150, 0.1, 0},
       {1, 1, 0}, {50, 0.1, 0}, 0},
      // At t = 1e-9 a piece of 9e-7 mm (A below 1e-12) was taken for its first
      // point: w crosses it 5e-10 from its end b, within t of that joint.
      {"a piece of 9e-7 mm at t = 1e-9", 1e-9, {0, 0, 0}, {9e-7, 0, 0}, {8.995e-7, -1e-7, 5e-10},
       {8.995e-7, 1e-7, 5e-10}, {1, 1, 0}, {9e-7, 0, 0}, 0},
      // Crossing at 3e-6 rad, just above the bound for parallel, lines 1e9
      // long: A·E − B² lost to rounding, the rule's closest points 0.018 apart.
      {"crossing at 3e-6 rad, lines 1e9 mm long, t = 1e-3", 1e-3, {-4e8, 3e8, 2e8}, {5e8, -2e8, -7e6},
       {-292802306.686372, 240447098.687559, 175344664.575315}, {392802306.686372, -140447098.687559, 17655335.424685},
       {1, 2, 0}, {5e7, 5e7, 9.65e7}, 1e-3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m;
    m.settings.weld_tolerance = r.t;
    for (const Vec3& p : {r.p0, r.p1, r.q0, r.q1}) (void)add_node(m, p);
    (void)add_segment(m, 1, 2);
    (void)add_segment(m, 3, 4);
    const Model before = m;
    EXPECT_EQ(link_crossings(m), r.want);
    if (r.want.links == 0) {
      EXPECT_EQ(m, before);
      continue;
    }
    u64 hub = 0;
    for (const auto& [id, n] : m.nodes)
      if (segments_at_node(m, id).size() == m.segments.size()) hub = id;
    if (hub == 0) {
      ADD_FAILURE() << "the pieces do not meet at one joint";
      continue;
    }
    EXPECT_LE(norm(m.nodes.at(hub).pos - r.meet), r.off);
    Tally tally;
    EXPECT_TRUE(misses(m, tally).empty());
  }
}

TEST(LinkCrossings, NoTwoSegmentsAreLeftWithinTheToleranceApartFromOverlaps) {
  std::mt19937_64 rng(5454);
  constexpr int kCases = 2000;
  int failed = 0;
  Tally drawn, left_over;
  std::size_t links = 0, duplicates = 0;
  for (int trial = 0; trial < kCases; ++trial) {
    std::string what;
    Model m = reach_layout(rng, what);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + what);
    (void)misses(m, drawn);
    const bool single = test::doubled_joint_pairs(m) == 0;
    const CrossingLinkCounts c = link_crossings(m);
    ASSERT_FALSE(c.stopped || c.exhausted);
    links += c.links;
    duplicates += c.duplicates;
    // Nor does linking put two segments on the same two joints.
    if (single) {
      EXPECT_EQ(test::doubled_joint_pairs(m), 0u);
    }
    const std::vector<Miss> left = misses(m, left_over);
    if (left.empty()) continue;
    if (++failed > 10) continue;
    const Miss& x = left.front();
    const Segment& s = m.segments.at(x.s);
    const Segment& w = m.segments.at(x.w);
    const auto p = [&](u64 j) {
      const Vec3& v = m.nodes.at(j).pos;
      char buf[128];
      std::snprintf(buf, sizeof buf, "(%.17g, %.17g, %.17g)", v[0], v[1], v[2]);
      return std::string(buf);
    };
    ADD_FAILURE() << left.size() << " pair(s) left within the tolerance, first " << x.s << " " << p(s.a) << "–"
                  << p(s.b) << " and " << x.w << " " << p(w.a) << "–" << p(w.b) << " at " << x.distance;
  }
  std::printf("[ reach ] %d layouts, %d with a pair left within the tolerance; as drawn %zu pairs within it (%zu "
              "nearly parallel), %zu links, %zu pieces left out as duplicates\n",
              kCases, failed, drawn.within, drawn.nearly_parallel, links, duplicates);
  EXPECT_EQ(failed, 0);
  // The layouts do bring pairs within the tolerance, nearly parallel ones too.
  EXPECT_GT(drawn.within, 5000u);
  EXPECT_GT(drawn.nearly_parallel, 1000u);
}

}  // namespace
}  // namespace corvane
