#include "core/repair/overlaps.h"

#include <algorithm>
#include <cmath>

#include "core/repair/box_index.h"
#include "core/repair/drawing_frame.h"

namespace corvane {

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
      const Vec3 ra = cj.a - ci.a;
      const double sa = dot(ra, e);
      if (!(norm(ra - sa * e) <= t)) continue;
      const Vec3 rb = cj.b - ci.a;
      const double sb = dot(rb, e);
      if (!(norm(rb - sb * e) <= t)) continue;
      const double overlap = std::min(std::max(sa, sb), ci.length) - std::max(std::min(sa, sb), 0.0);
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

}  // namespace corvane
