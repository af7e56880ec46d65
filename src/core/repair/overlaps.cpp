#include "core/repair/overlaps.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "core/repair/box_index.h"
#include "core/repair/drawing_frame.h"

namespace corvane {

namespace {

// How far segment (qa, qb) runs along the segment from `pa` of unit
// direction `e` and length `length` when both its ends lie within t of that
// segment's line (0 when they do not).
double covered_along(const Vec3& pa, const Vec3& e, double length, const Vec3& qa, const Vec3& qb, double t) {
  const Vec3 ra = qa - pa;
  const double sa = dot(ra, e);
  if (!(norm(ra - sa * e) <= t)) return 0;
  const Vec3 rb = qb - pa;
  const double sb = dot(rb, e);
  if (!(norm(rb - sb * e) <= t)) return 0;
  return std::min(std::max(sa, sb), length) - std::max(std::min(sa, sb), 0.0);
}

}  // namespace

std::optional<double> overlap_length(const Model& m, u64 first, u64 second) {
  const auto f = m.segments.find(first), s = m.segments.find(second);
  if (f == m.segments.end() || s == m.segments.end()) return std::nullopt;
  const auto fa = m.nodes.find(f->second.a), fb = m.nodes.find(f->second.b);
  const auto sa = m.nodes.find(s->second.a), sb = m.nodes.find(s->second.b);
  if (fa == m.nodes.end() || fb == m.nodes.end() || sa == m.nodes.end() || sb == m.nodes.end()) return std::nullopt;
  const double t = effective_tolerance(m.settings);
  const Vec3 dir = fb->second.pos - fa->second.pos;
  const double length = norm(dir);
  if (!(length > t) || !(norm(sb->second.pos - sa->second.pos) > t)) return std::nullopt;
  const Vec3 e = {dir[0] / length, dir[1] / length, dir[2] / length};
  const double overlap = covered_along(fa->second.pos, e, length, sa->second.pos, sb->second.pos, t);
  if (!(overlap > t)) return std::nullopt;
  return overlap;
}

std::vector<SegmentOverlap> find_overlapping_segments(const Model& m) {
  return find_overlapping_segments(m, SIZE_MAX, {}).pairs;
}

OverlapSearch find_overlapping_segments(const Model& m, std::size_t most, const SearchLimits& limits) {
  const double t = effective_tolerance(m.settings);
  struct Candidate {
    u64 id;
    Vec3 a, b;
    double length;
  };
  std::vector<Candidate> cands;
  for (const auto& [id, s] : m.segments) {
    const auto ia = m.nodes.find(s.a), ib = m.nodes.find(s.b);
    if (ia == m.nodes.end() || ib == m.nodes.end()) continue;
    const double len = norm(ib->second.pos - ia->second.pos);
    if (len > t) cands.push_back({id, ia->second.pos, ib->second.pos, len});
  }
  // The index holds the boxes in the drawing's own frame (thin for members
  // at an angle to the model's axes); the pairs it yields pass the extent
  // test on the model's axes first, as the rule has them.
  u64 frame_work = 0;
  DrawingFrame frame;
  {
    std::vector<std::pair<Vec3, Vec3>> ends;
    ends.reserve(cands.size());
    for (const auto& c : cands) ends.emplace_back(c.a, c.b);
    frame = drawing_frame(ends, frame_work);
  }
  std::vector<Box> boxes, framed;
  boxes.reserve(cands.size());
  framed.reserve(frame.turned ? cands.size() : 0);
  for (const auto& c : cands) {
    boxes.push_back(box_of(c.a, c.b));
    if (frame.turned) framed.push_back(frame.box_of(c.a, c.b));
  }
  Budget work{limits.work};
  OverlapSearch search;
  const auto spent = [&] { search.work = limits.work - work.left; };
  if (!work.take(cands.size()) || !work.take(frame_work)) {
    search.exhausted = true;
    search.work = limits.work;
    return search;
  }
  const auto within = [&](u64 units) {
    return work.left / units > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(work.left / units);
  };
  BoxIndex index(frame.turned ? framed : boxes, t, within(kComparedWork), within(1));
  if (index.crowded() || index.cross_pairs() > work.left / kComparedWork ||
      !work.take(kComparedWork * index.cross_pairs()) || !work.take(index.work())) {
    search.exhausted = true;
    search.work = limits.work;
    return search;
  }

  std::vector<SegmentOverlap>& out = search.pairs;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const Candidate& ci = cands[i];
    const Vec3 dir = ci.b - ci.a;
    const Vec3 e = {dir[0] / ci.length, dir[1] / ci.length, dir[2] / ci.length};
    const std::size_t before = index.work();
    const std::vector<std::size_t>& candidates = index.after(i);
    if (!work.take(index.work() - before + kComparedWork * candidates.size())) {
      search.exhausted = true;
      search.work = limits.work;
      return search;
    }
    for (std::size_t j : candidates) {
      if (!extents_near(boxes[i], boxes[j], t)) continue;
      const Candidate& cj = cands[j];
      const double overlap = covered_along(ci.a, e, ci.length, cj.a, cj.b, t);
      if (overlap > t) {
        out.push_back({ci.id, cj.id, overlap});
        if (out.size() > most) {
          spent();
          return search;
        }
      }
    }
  }
  spent();
  return search;
}

u64 count_collinear_overlaps(const Model& m) {
  const double t = effective_tolerance(m.settings);
  struct Drawn {
    Vec3 a, dir;  // from its end a along dir: unit, its largest component positive
    double length;
  };
  // Lines by their direction (to 1e-3) and the point nearest to the origin
  // of the line through them along the cell's own direction (to 4 t): the
  // lines of one cell may lie alike (the test below tells); those cut apart
  // by a cell's edge are left out of the count. Cells are centred on the
  // multiples of their size: a direction along an axis or at a round angle,
  // a little off by rounding, lies well inside one.
  using Key = std::tuple<long long, long long, long long, long long, long long, long long>;
  std::map<Key, std::vector<Drawn>> lines;
  const auto cell = [](double x, double size) {
    const double c = std::round(x / size);
    return c > 9e18 ? 9000000000000000000LL : c < -9e18 ? -9000000000000000000LL : static_cast<long long>(c);
  };
  for (const auto& [id, s] : m.segments) {
    const auto ia = m.nodes.find(s.a), ib = m.nodes.find(s.b);
    if (ia == m.nodes.end() || ib == m.nodes.end()) continue;
    const Vec3 a = ia->second.pos, b = ib->second.pos;
    const double length = norm(b - a);
    if (!(length > t) || !std::isfinite(length)) continue;
    Vec3 dir = (1 / length) * (b - a);
    int big = 0;
    for (int c = 1; c < 3; ++c)
      if (std::abs(dir[c]) > std::abs(dir[big])) big = c;
    Vec3 from = a;
    if (dir[big] < 0) dir = -1.0 * dir, from = b;
    const Key d{cell(dir[0], 1e-3), cell(dir[1], 1e-3), cell(dir[2], 1e-3), 0, 0, 0};
    const Vec3 axis = {1e-3 * static_cast<double>(std::get<0>(d)), 1e-3 * static_cast<double>(std::get<1>(d)),
                       1e-3 * static_cast<double>(std::get<2>(d))};
    const Vec3 foot = a - (dot(a, axis) / dot(axis, axis)) * axis;
    lines[{std::get<0>(d), std::get<1>(d), std::get<2>(d), cell(foot[0], 4 * t), cell(foot[1], 4 * t),
           cell(foot[2], 4 * t)}]
        .push_back({from, dir, length});
  }
  u64 count = 0;
  const double least = 1.75 * t;
  std::vector<Drawn> group, rest;
  std::vector<std::pair<double, double>> spans;
  std::vector<double> starts;
  for (auto& [key, drawn] : lines) {
    // Line after line of the cell, each from the first left: those whose
    // ends lie within t/4 of its line and whose turn from it moves them by
    // no more than t/4 over the stretch of them all. Then each end of one
    // lies within t of the line of any other, the stretches along any
    // other's line end within t/4 of these, and an overlap of more than
    // 1.75 t along this line is more than t along any other's. A few lines
    // a cell: lines the cell holds beyond them are left out of the count.
    group = std::move(drawn);
    for (int round = 0; round < 4 && group.size() > 1; ++round) {
      const Drawn r = group.front();
      rest.clear();
      spans.clear();
      std::vector<std::pair<double, double>> near;  // stretches of those near the line, with their turns
      std::vector<double> turns;
      double lo = 0, hi = 0;
      for (const Drawn& d : group) {
        const Vec3 b = d.a + d.length * d.dir;
        const double u = dot(d.a - r.a, r.dir), v = dot(b - r.a, r.dir);
        if (!(norm((d.a - r.a) - u * r.dir) <= 0.25 * t && norm((b - r.a) - v * r.dir) <= 0.25 * t)) {
          rest.push_back(d);
          continue;
        }
        near.emplace_back(std::min(u, v), std::max(u, v));
        turns.push_back(norm(d.dir - r.dir));
        lo = std::min(lo, near.back().first), hi = std::max(hi, near.back().second);
      }
      const double reach = std::max(hi - lo, 1.0);
      for (std::size_t k = 0; k < near.size(); ++k) {
        // A stretch not longer than 1.75 t overlaps none by more.
        if (turns[k] * reach <= 0.25 * t && near[k].second - near[k].first > least) spans.push_back(near[k]);
      }
      // Pairs (i, j), i starting first: j starts before i's end less 1.75 t.
      std::sort(spans.begin(), spans.end());
      starts.clear();
      for (const auto& [u, v] : spans) starts.push_back(u);
      for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto end = std::lower_bound(starts.begin() + static_cast<std::ptrdiff_t>(i) + 1, starts.end(),
                                          spans[i].second - least);
        count += static_cast<u64>(end - starts.begin()) - (i + 1);
      }
      group.swap(rest);
    }
  }
  return count;
}

}  // namespace corvane
