/*
 * Picks what lies under a pointer ray: joints, model segments, or elements of a deformed mesh.
 * Each test allows a tolerance that grows linearly with depth along the ray and scores a hit as
 * its distance divided by that tolerance. The lowest score wins, and strict comparisons keep the
 * earliest candidate in scan order on a tie. Joint picks first gather joints near the ray and then
 * make one pass over the segments to decide which joints may be offered. The prepared indexes
 * store end points in scan order, group them into runs of kPickRun under a bounding sphere, and
 * skip whole runs that the ray cannot reach.
 */
#include "app/viewport/picking.h"

#include <algorithm>
#include <cmath>

#include "app/state.h"

namespace corvane {

namespace {

// The world tolerance at depth d is factor · max(d, 1) · scale.
double tolerance_scale(double fov_y, double height) { return std::tan(fov_y / 2) / std::max(height, 1.0); }

double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Joint positions by identifier for one scan, built per call: a direct
// table when the identifiers are dense enough (the usual case), else a
// binary search over the sorted identifiers. Scanning thousands of segments
// through the model's tree costs several times the geometry itself.
class JointPositions {
 public:
  // The dense table is used when the identifier span is at most four times the joint count plus
  // 1024. For example, ids 1..1000 give a span of 999 and a 1000-slot table, while ids 1 and 10^9
  // fall back to the sorted list. Both paths rely on model.nodes iterating in ascending identifier
  // order. begin() gives the smallest identifier, rbegin() the largest, and the sparse list must
  // be sorted for lower_bound. The bound also keeps span + 1 from overflowing.
  explicit JointPositions(const Model& model) {
    if (model.nodes.empty()) return;
    first_ = model.nodes.begin()->first;
    const u64 span = model.nodes.rbegin()->first - first_;
    positions_.reserve(model.nodes.size());
    if (span <= 4 * model.nodes.size() + 1024) {
      slots_.assign(span + 1, -1);
      for (const auto& [id, node] : model.nodes) {
        slots_[id - first_] = static_cast<std::int64_t>(positions_.size());
        positions_.push_back(node.pos);
      }
    } else {
      ids_.reserve(model.nodes.size());
      for (const auto& [id, node] : model.nodes) {
        ids_.push_back(id);
        positions_.push_back(node.pos);
      }
    }
  }

  const Vec3* find(u64 id) const {
    // The check id < first_ must come before the subtraction, or the unsigned difference would
    // wrap to a huge slot index.
    if (positions_.empty() || id < first_) return nullptr;
    if (!slots_.empty()) {
      const u64 k = id - first_;
      // A k past the table's end covers identifiers above the largest joint. A slot of −1 marks an
      // identifier inside the span that has no joint.
      if (k >= slots_.size() || slots_[k] < 0) return nullptr;
      return &positions_[static_cast<std::size_t>(slots_[k])];
    }
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (it == ids_.end() || *it != id) return nullptr;
    // ids_ and positions_ are filled in the same order, so the offset in one is the index into the
    // other.
    return &positions_[static_cast<std::size_t>(it - ids_.begin())];
  }

 private:
  u64 first_ = 0;
  std::vector<Vec3> positions_;
  std::vector<std::int64_t> slots_;  // identifier − first → index in positions_, −1 when absent
  std::vector<u64> ids_;             // sparse identifiers, ascending
};

// score is error / tolerance, so it lies in [0, 1) for every candidate kept. touched and passes
// start false and are set by mark_candidates.
struct JointCandidate {
  u64 id = 0;
  double score = 0;
  bool touched = false;  // some segment ends here
  bool passes = false;   // the filter lets it through
};

// Joints within tolerance of the ray, in ascending identifier order.
std::vector<JointCandidate> joints_near_ray(const Model& model, const PickRay& ray, double fov_y, double height) {
  const double scale = tolerance_scale(fov_y, height);
  std::vector<JointCandidate> out;
  for (const auto& [id, node] : model.nodes) {
    const Vec3 v = node.pos - ray.origin;
    // A joint behind the origin gets q = 0, so it is measured against the origin itself.
    const double q = std::fmax(dot(v, ray.direction), 0.0);
    const double e = length(node.pos - (ray.origin + q * ray.direction));
    // max(q, 1) keeps the tolerance from shrinking to zero near the eye. With fov_y = 60° and
    // height 800, scale ≈ 0.577 / 800 ≈ 0.000722. At depth 1000 a joint then needs to be within 20
    // · 1000 · 0.000722 ≈ 14.4 mm of the ray.
    const double tolerance = kJointPickFactor * std::max(q, 1.0) * scale;
    if (e < tolerance) out.push_back(JointCandidate{id, e / tolerance});
  }
  // out follows model.nodes iteration order, ascending identifier. find_candidate's binary search
  // and best_candidate's tie rule both depend on that order.
  return out;
}

// Requires candidates sorted by id, which joints_near_ray guarantees. Returns null for a segment
// end that is not near the ray.
JointCandidate* find_candidate(std::vector<JointCandidate>& candidates, u64 id) {
  const auto it = std::lower_bound(candidates.begin(), candidates.end(), id,
                                   [](const JointCandidate& c, u64 v) { return c.id < v; });
  return it != candidates.end() && it->id == id ? &*it : nullptr;
}

// One pass over the segments marks, for every candidate, whether a segment
// ends there and whether `lets_through(segment id, segment)` holds for one
// of them.
template <class LetsThrough>
void mark_candidates(const Model& model, std::vector<JointCandidate>& candidates, LetsThrough&& lets_through) {
  for (const auto& [id, seg] : model.segments) {
    // A segment whose two ends are the same joint visits it twice, which is harmless because both
    // flags only ever go from false to true.
    for (const u64 end : {seg.a, seg.b}) {
      JointCandidate* c = find_candidate(candidates, end);
      if (!c) continue;
      c->touched = true;
      // Once a candidate passes, the filter is no longer called for it, which saves segment_active
      // or set lookups on busy joints.
      if (!c->passes && lets_through(id, seg)) c->passes = true;
    }
  }
}

// The smallest score among the candidates that pass; the earliest on a tie.
std::optional<u64> best_candidate(const std::vector<JointCandidate>& candidates) {
  const JointCandidate* best = nullptr;
  for (const JointCandidate& c : candidates) {
    // The strict < keeps the first of equal scores, which is the lowest identifier.
    if (c.passes && (!best || c.score < best->score)) best = &c;
  }
  return best ? std::optional<u64>(best->id) : std::nullopt;
}

}  // namespace

double pick_tolerance(double factor, double depth, double fov_y, double height) {
  // The same formula is written inline in every scan so that the result matches what is accepted
  // there.
  return factor * std::max(depth, 1.0) * tolerance_scale(fov_y, height);
}

RayApproach ray_segment_closest(const Vec3& o, const Vec3& d, const Vec3& a, const Vec3& b) {
  const Vec3 v = b - a;
  const Vec3 w = o - a;
  // A = |d|², so the ray direction must be non-zero, or the division for t fails. den = |d|²|v|² −
  // (d·v)² vanishes for a ray parallel to the segment or for a zero-length segment.
  const double A = dot(d, d), B = dot(d, v), C = dot(v, v), D = dot(d, w), E = dot(v, w);
  const double den = A * C - B * B;
  double s = 0;
  if (std::fabs(den) >= 1e-12) {
    s = (A * E - B * D) / den;
  } else {
    // For a zero-length segment B is 0, so s = 0 and the distance is measured to a.
    s = B > 0 ? D / B : 0.0;  // parallel
  }
  // s is clamped first and t is then recomputed as the ray parameter nearest to the clamped point
  // a + s·v. Example: a ray from the origin along x against (5, 1, 0)–(5, −1, 0) gives A = 1, B =
  // 0, C = 4, D = −5, E = 2, so s = 0.5, t = 5 and the distance is 0.
  s = std::clamp(s, 0.0, 1.0);
  double t = (B * s - D) / A;
  t = std::fmax(t, 0.0);
  RayApproach r;
  r.s = s;
  r.t = t;
  r.distance = length((o + t * d) - (a + s * v));
  return r;
}

// Scans every segment for this one joint and returns on the first visible segment that touches it.
// Hidden segments only record that the joint is touched, so a joint with only hidden segments is
// refused.
bool node_is_pickable(const Model& model, const ViewState& view, u64 joint) {
  bool touched = false;
  for (const auto& [id, seg] : model.segments) {
    if (seg.a != joint && seg.b != joint) continue;
    if (!view.hidden_segments.contains(id)) return true;
    touched = true;
  }
  return !touched;
}

bool node_is_pickable(const CorvaneApp& app, u64 joint) { return node_is_pickable(app.model, app.view, joint); }

std::optional<u64> pick_node(const Model& model, const ViewState& view, const PickRay& ray, double fov_y,
                             double height) {
  std::vector<JointCandidate> candidates = joints_near_ray(model, ray, fov_y, height);
  if (candidates.empty()) return std::nullopt;
  // The filter accepts a joint if any segment ending there is not hidden, which is
  // node_is_pickable done for all candidates in one pass.
  mark_candidates(model, candidates, [&](u64 id, const Segment&) { return !view.hidden_segments.contains(id); });
  for (JointCandidate& c : candidates) {
    // Untouched candidates are made to pass only after marking, so isolated joints stay pickable
    // as node_is_pickable allows.
    if (!c.touched) c.passes = true;  // an isolated joint
  }
  return best_candidate(candidates);
}

std::optional<u64> pick_node_for_case(const Model& model, const PickRay& ray, double fov_y, double height,
                                      const LoadCase* load_case) {
  std::vector<JointCandidate> candidates = joints_near_ray(model, ray, fov_y, height);
  if (candidates.empty()) return std::nullopt;
  // Here untouched joints are never made to pass, so isolated joints cannot be chosen.
  mark_candidates(model, candidates,
                  [&](u64 id, const Segment& seg) { return segment_active(seg, id, load_case); });
  return best_candidate(candidates);
}

std::optional<SegmentPick> pick_segment(const Model& model, const PickRay& ray, double fov_y, double height,
                                        const std::set<u64>& hidden) {
  const double scale = tolerance_scale(fov_y, height);
  const JointPositions joints(model);
  std::optional<SegmentPick> best;
  double best_score = 0;
  for (const auto& [id, seg] : model.segments) {
    // The empty check skips the set lookup in the common case where nothing is hidden.
    if (!hidden.empty() && hidden.contains(id)) continue;
    const Vec3* a = joints.find(seg.a);
    const Vec3* b = a ? joints.find(seg.b) : nullptr;
    // The second end is looked up only when the first one exists. A segment with either end
    // missing is skipped.
    if (!b) continue;
    const RayApproach r = ray_segment_closest(ray.origin, ray.direction, *a, *b);
    // The depth used for the tolerance is r.t, the ray parameter at the closest approach.
    const double tolerance = kSegmentPickFactor * std::max(r.t, 1.0) * scale;
    // Written as a negation so that a NaN distance is rejected as well.
    if (!(r.distance < tolerance)) continue;
    const double score = r.distance / tolerance;
    if (!best || score < best_score) {
      best = SegmentPick{id, r.s};
      best_score = score;
    }
  }
  return best;
}

std::optional<SegmentPick> pick_segment(const CorvaneApp& app, const PickRay& ray, double fov_y, double height) {
  return pick_segment(app.model, ray, fov_y, height, app.view.hidden_segments);
}

namespace {

// The point picked: the joint when there is one, else the point on the segment.
template <class PickSegmentFn>
PickPoint point_of(const CorvaneApp& app, const std::optional<u64>& joint, PickSegmentFn&& pick_segment_fn) {
  PickPoint p;
  if (joint) {
    p.kind = PickPoint::Kind::Node;
    p.id = *joint;
    // at() is safe against an absent key only as far as the joint comes from the same model.
    // pick_node returns identifiers taken from model.nodes.
    p.position = app.model.nodes.at(*joint).pos;
    return p;
  }
  // The segment scan runs only when no joint was hit, so a joint always wins over the segment it
  // lies on.
  if (const std::optional<SegmentPick> hit = pick_segment_fn()) {
    const Segment& seg = app.model.segments.at(hit->segment);
    const Vec3& a = app.model.nodes.at(seg.a).pos;
    const Vec3& b = app.model.nodes.at(seg.b).pos;
    p.kind = PickPoint::Kind::OnSegment;
    p.id = hit->segment;
    p.s = hit->s;
    // The point is interpolated from the current joint positions. When nothing is hit, p is
    // returned as default-constructed.
    p.position = a + hit->s * (b - a);
  }
  return p;
}

}  // namespace

PickPoint pick_point(const CorvaneApp& app, const PickRay& ray, double fov_y, double height) {
  return point_of(app, pick_node(app.model, app.view, ray, fov_y, height),
                  [&] { return pick_segment(app, ray, fov_y, height); });
}

std::optional<ElementPick> pick_element(const Mesh& mesh, const CaseResult& result, double amplitude,
                                        const PickRay& ray, double fov_y, double height) {
  const double scale = tolerance_scale(fov_y, height);
  // Nodes and elements are limited to what both the mesh and the result cover, so every index read
  // below stays in bounds.
  const std::size_t nodes = std::min(mesh.nodes.size(), result.displacements.size());
  const std::size_t count = std::min(mesh.elements.size(), result.elements.size());
  auto deformed = [&](u64 n) {
    const auto& u = result.displacements[n];
    return mesh.nodes[n] + amplitude * Vec3{u[0], u[1], u[2]};
  };
  std::optional<ElementPick> best;
  double best_score = 0;
  for (std::size_t e = 0; e < count; ++e) {
    const MeshElement& me = mesh.elements[e];
    // An element whose node index lies outside the covered range is skipped rather than read.
    if (me.a >= nodes || me.b >= nodes) continue;
    const RayApproach r = ray_segment_closest(ray.origin, ray.direction, deformed(me.a), deformed(me.b));
    const double tolerance = kSegmentPickFactor * std::max(r.t, 1.0) * scale;
    if (!(r.distance < tolerance)) continue;
    const double score = r.distance / tolerance;
    // Whether the element is active is asked last: the element results are
    // large records, and reading one for every element of the scan would
    // cost more than the geometry.
    if ((!best || score < best_score) && result.elements[e]) {
      best = ElementPick{e, r.s};
      best_score = score;
    }
  }
  return best;
}

// ------------------------------------------------------------ prepared picks

namespace {

// The smallest sphere around the box of the ends of candidates [first, last).
template <class Usable>
PickSphere run_sphere(const std::vector<Vec3>& a, const std::vector<Vec3>& b, std::size_t first, std::size_t last,
                      Usable&& usable) {
  // lo and hi are seeded from the first usable point, since any is false until then, so the zero
  // starting values never take part in the box.
  Vec3 lo{0, 0, 0}, hi{0, 0, 0};
  bool any = false;
  for (std::size_t i = first; i < last; ++i) {
    if (!usable(i)) continue;
    for (const Vec3* p : {&a[i], &b[i]}) {
      for (int k = 0; k < 3; ++k) {
        lo[k] = any ? std::min(lo[k], (*p)[k]) : (*p)[k];
        hi[k] = any ? std::max(hi[k], (*p)[k]) : (*p)[k];
      }
      any = true;
    }
  }
  // A radius of −1 marks a run with no usable candidate, and run_out_of_reach always skips it.
  if (!any) return {{0, 0, 0}, -1};  // nothing to measure in this run
  const Vec3 centre = 0.5 * (lo + hi);
  // The sphere passes through the box's corners. For a box from (0,0,0) to (2,2,1), the centre is
  // (1, 1, 0.5) and the radius is 0.5 · 3 = 1.5.
  return {centre, 0.5 * length(hi - lo)};
}

// True when no point of the sphere can be accepted by a ray test of factor
// R: the ray passes the sphere farther than the tolerance at the sphere's
// far side, the largest tolerance any point inside can have. A small margin
// keeps rounding on the side of measuring.
bool run_out_of_reach(const PickSphere& s, const PickRay& ray, double factor, double scale) {
  if (s.radius < 0) return true;
  const Vec3 v = s.centre - ray.origin;
  const double q = dot(v, ray.direction);
  const double along = std::fmax(q, 0.0);
  // miss is the centre's distance from the ray, clamped at the origin as the point tests are,
  // minus the radius. It is a lower bound on the distance of any point inside the sphere.
  const double miss = length(v - along * ray.direction) - s.radius;
  // q + radius is the greatest depth any inside point can have. Because the tolerance only grows
  // with depth, the tolerance at that depth is the largest any inside point can get.
  const double far = std::fmax(q + s.radius, 1.0);
  return miss > factor * far * scale * (1 + 1e-9) + 1e-9;
}

template <class Usable>
std::vector<PickSphere> run_spheres(const std::vector<Vec3>& a, const std::vector<Vec3>& b, Usable&& usable) {
  std::vector<PickSphere> runs;
  runs.reserve(a.size() / kPickRun + 1);
  // Run k covers [k·kPickRun, (k+1)·kPickRun), and the last run may be shorter. The pick loops
  // recompute exactly these bounds from k.
  for (std::size_t first = 0; first < a.size(); first += kPickRun) {
    runs.push_back(run_sphere(a, b, first, std::min(first + kPickRun, a.size()), usable));
  }
  return runs;
}

}  // namespace

ElementPickIndex element_pick_index(const Mesh& mesh, const CaseResult& result, double amplitude) {
  ElementPickIndex index;
  index.amplitude = amplitude;
  const std::size_t nodes = std::min(mesh.nodes.size(), result.displacements.size());
  const std::size_t count = std::min(mesh.elements.size(), result.elements.size());
  index.a.resize(count);
  index.b.resize(count);
  // Every element keeps its slot, even an unusable one, so the position in a, b and usable is the
  // element index reported by ElementPick.
  index.usable.assign(count, 0);
  auto deformed = [&](u64 n) {
    const auto& u = result.displacements[n];
    return mesh.nodes[n] + amplitude * Vec3{u[0], u[1], u[2]};
  };
  for (std::size_t e = 0; e < count; ++e) {
    const MeshElement& me = mesh.elements[e];
    // An element is skipped for bad node indices or a missing result. Its ends stay default-valued
    // and are kept out of the spheres by usable.
    if (me.a >= nodes || me.b >= nodes || !result.elements[e]) continue;
    index.a[e] = deformed(me.a);
    index.b[e] = deformed(me.b);
    index.usable[e] = 1;
  }
  index.runs = run_spheres(index.a, index.b, [&](std::size_t e) { return index.usable[e] != 0; });
  return index;
}

std::optional<ElementPick> pick_element(const ElementPickIndex& index, const PickRay& ray, double fov_y,
                                        double height) {
  const double scale = tolerance_scale(fov_y, height);
  std::optional<ElementPick> best;
  double best_score = 0;
  for (std::size_t k = 0; k < index.runs.size(); ++k) {
    if (run_out_of_reach(index.runs[k], ray, kSegmentPickFactor, scale)) continue;
    // The run's range is clamped to the candidate count, matching run_spheres.
    const std::size_t last = std::min((k + 1) * kPickRun, index.a.size());
    for (std::size_t e = k * kPickRun; e < last; ++e) {
      // Inactive elements were checked when the index was built, so only the usable flag is read
      // here.
      if (!index.usable[e]) continue;
      const RayApproach r = ray_segment_closest(ray.origin, ray.direction, index.a[e], index.b[e]);
      const double tolerance = kSegmentPickFactor * std::max(r.t, 1.0) * scale;
      if (!(r.distance < tolerance)) continue;
      const double score = r.distance / tolerance;
      if (!best || score < best_score) {
        best = ElementPick{e, r.s};
        best_score = score;
      }
    }
  }
  return best;
}

SegmentPickIndex segment_pick_index(const Model& model) {
  SegmentPickIndex index;
  const JointPositions joints(model);
  index.ids.reserve(model.segments.size());
  index.a.reserve(model.segments.size());
  index.b.reserve(model.segments.size());
  // Segments with a missing end are left out, so positions here are not identifiers. ids[i]
  // carries the identifier that is reported.
  for (const auto& [id, seg] : model.segments) {
    const Vec3* a = joints.find(seg.a);
    const Vec3* b = a ? joints.find(seg.b) : nullptr;
    if (!b) continue;
    index.ids.push_back(id);
    index.a.push_back(*a);
    index.b.push_back(*b);
  }
  // Every stored segment has both ends, so every entry takes part in its run's sphere.
  index.runs = run_spheres(index.a, index.b, [](std::size_t) { return true; });
  return index;
}

std::optional<SegmentPick> pick_segment(const SegmentPickIndex& index, const PickRay& ray, double fov_y,
                                        double height, const std::set<u64>& hidden) {
  const double scale = tolerance_scale(fov_y, height);
  std::optional<SegmentPick> best;
  double best_score = 0;
  for (std::size_t k = 0; k < index.runs.size(); ++k) {
    if (run_out_of_reach(index.runs[k], ray, kSegmentPickFactor, scale)) continue;
    const std::size_t last = std::min((k + 1) * kPickRun, index.ids.size());
    for (std::size_t i = k * kPickRun; i < last; ++i) {
      // Hidden segments still count in the spheres, which only makes a run look reachable more
      // often, never less. They are skipped one by one so that the hidden set can change without
      // rebuilding the index.
      if (!hidden.empty() && hidden.contains(index.ids[i])) continue;
      const RayApproach r = ray_segment_closest(ray.origin, ray.direction, index.a[i], index.b[i]);
      const double tolerance = kSegmentPickFactor * std::max(r.t, 1.0) * scale;
      if (!(r.distance < tolerance)) continue;
      const double score = r.distance / tolerance;
      if (!best || score < best_score) {
        best = SegmentPick{index.ids[i], r.s};
        best_score = score;
      }
    }
  }
  return best;
}

JointPickIndex joint_pick_index(const Model& model) {
  JointPickIndex index;
  index.ids.reserve(model.nodes.size());
  index.positions.reserve(model.nodes.size());
  for (const auto& [id, node] : model.nodes) {
    index.ids.push_back(id);
    index.positions.push_back(node.pos);
  }
  // A point is passed as both ends, so each run's sphere bounds the joint positions themselves.
  index.runs = run_spheres(index.positions, index.positions, [](std::size_t) { return true; });
  return index;
}

std::optional<u64> pick_node(const JointPickIndex& index, const std::vector<std::uint8_t>& pickable,
                             const PickRay& ray, double fov_y, double height) {
  const double scale = tolerance_scale(fov_y, height);
  std::optional<u64> best;
  double best_score = 0;
  for (std::size_t k = 0; k < index.runs.size(); ++k) {
    if (run_out_of_reach(index.runs[k], ray, kJointPickFactor, scale)) continue;
    const std::size_t last = std::min((k + 1) * kPickRun, index.ids.size());
    for (std::size_t i = k * kPickRun; i < last; ++i) {
      // pickable is indexed by the joint's position in the index. Entries past its end count as
      // not pickable.
      if (i >= pickable.size() || !pickable[i]) continue;
      const Vec3& p = index.positions[i];
      const Vec3 v = p - ray.origin;
      const double q = std::fmax(dot(v, ray.direction), 0.0);
      const double e = length(p - (ray.origin + q * ray.direction));
      // This is the same acceptance and scoring as joints_near_ray, so a hit here has the score
      // the plain scan would give it.
      const double tolerance = kJointPickFactor * std::max(q, 1.0) * scale;
      if (!(e < tolerance)) continue;
      const double score = e / tolerance;
      if (!best || score < best_score) {
        best = index.ids[i];
        best_score = score;
      }
    }
  }
  return best;
}

PickPoint pick_point(const CorvaneApp& app, const JointPickIndex& joints, const std::vector<std::uint8_t>& pickable,
                     const SegmentPickIndex& segments, const PickRay& ray, double fov_y, double height) {
  // The prepared segment pick uses the view's hidden segments and runs only when no joint is hit.
  return point_of(app, pick_node(joints, pickable, ray, fov_y, height),
                  [&] { return pick_segment(segments, ray, fov_y, height, app.view.hidden_segments); });
}

float screen_segment_distance(ui::Vec2 p, ui::Vec2 a, ui::Vec2 b) {
  const float vx = b.x - a.x, vy = b.y - a.y;
  const float len2 = vx * vx + vy * vy;
  // Segments shorter than 0.001 units on screen (len2 < 1e-6) are treated as the point a, which
  // avoids dividing by a near-zero length.
  if (len2 < 1e-6f) return std::sqrt((p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y));
  // u is p's projection onto ab as a fraction of its length, clamped so that the nearest point
  // stays on the segment.
  const float u = std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0f, 1.0f);
  const float dx = p.x - (a.x + u * vx), dy = p.y - (a.y + u * vy);
  return std::sqrt(dx * dx + dy * dy);
}

std::vector<double> lerp_dof_values(const std::array<double, 6>& a, const std::array<double, 6>& b, double t,
                                    std::size_t begin, std::size_t end) {
  std::vector<double> out;
  // Clamping end keeps reads inside the six entries. Any begin at or past the clamped end yields
  // an empty vector.
  end = std::min<std::size_t>(end, 6);
  for (std::size_t i = begin; i < end; ++i) out.push_back(a[i] + (b[i] - a[i]) * t);
  return out;
}

}  // namespace corvane
