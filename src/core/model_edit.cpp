/*
 * Edits the model while keeping references to the touched identifiers in step: cases' loads,
 * supports and switch-offs, configurations and sensors. split_segment_at is the shared step for
 * placing, projecting, moving onto and extending to a segment. merge_nodes, delete_segment and
 * delete_node serve joining and dissolving. Operations that need several new identifiers check
 * ids_available before changing anything, so the take_id results they dereference afterwards
 * exist. Edits bump the revision, often several times per call, because the helpers they use bump
 * it too.
 */
#include "core/model_edit.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/repair/grid.h"

namespace corvane {

namespace {

// The address stays valid while other joints are added, since nodes is a std::map, but not once
// this joint is erased.
const Vec3* find_pos(const Model& m, u64 joint) {
  const auto it = m.nodes.find(joint);
  return it == m.nodes.end() ? nullptr : &it->second.pos;
}

// Checks the same five maps as take_id, so false here means take_id could hand out this id.
bool id_in_use(const Model& m, u64 id) {
  return m.nodes.count(id) || m.segments.count(id) || m.sections.count(id) || m.materials.count(id) ||
         m.cases.count(id);
}

// p + t·d, coordinate by coordinate.
Vec3 along(const Vec3& p, double t, const Vec3& d) {
  return {p[0] + t * d[0], p[1] + t * d[1], p[2] + t * d[2]};
}

bool is_distributed_on(const Load& l, u64 segment) {
  const auto* d = std::get_if<load::Distributed>(&l);
  return d && d->segment == segment;
}

// Only nodal forces and moments; distributed loads name segments instead.
bool is_nodal_on(const Load& l, u64 node) {
  if (const auto* f = std::get_if<load::NodalForce>(&l)) return f->node == node;
  if (const auto* mo = std::get_if<load::NodalMoment>(&l)) return mo->node == node;
  return false;
}

// Components in the axes given as a vector in global axes, and back.
Vec3 in_global(const Vec3& f, const LocalAxes& axes) { return f[0] * axes.x + f[1] * axes.y + f[2] * axes.z; }
// Undoes in_global when the axes are orthonormal, as local_axes builds them.
Vec3 in_axes(const Vec3& g, const LocalAxes& axes) { return {dot(g, axes.x), dot(g, axes.y), dot(g, axes.z)}; }

// A segment's length and local axes from its joints, when both exist and
// it is longer than nothing.
struct SegmentFrame {
  double length = 0;
  LocalAxes axes;
};
// Returns nullopt for a missing joint and for a zero, NaN or infinite length, since no axes can be
// built then. Callers then keep a local load as given or drop it.
std::optional<SegmentFrame> frame_of(const Model& m, const Segment& s) {
  const Vec3* pa = find_pos(m, s.a);
  const Vec3* pb = find_pos(m, s.b);
  if (!pa || !pb) return std::nullopt;
  const double length = norm(*pb - *pa);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  return SegmentFrame{length, local_axes(*pa, *pb, s.orientation)};
}

}  // namespace

// Counts free identifiers the way take_id hands them out, without taking any. Example: count 2,
// next_id 10, with 11 and 12 used and 12 the largest. 10 is free (one left), 11 and 12 are
// skipped, then 13 lies beyond every used id and max − 13 remain.
bool ids_available(const Model& m, u64 count) {
  u64 id = m.next_id;
  while (count > 0) {
    // Beyond every identifier in use, each is free up to the last.
    if (id > largest_id(m)) return count <= std::numeric_limits<u64>::max() - id;
    if (id == std::numeric_limits<u64>::max()) return false;
    if (!id_in_use(m, id)) --count;
    ++id;
  }
  return true;
}

// ================================================================ segments

void delete_segment(Model& m, u64 segment) {
  // Only the segment goes: its joints stay even if left bare. Configurations keep its identifier;
  // merge_nodes and dissolve_node clear it themselves.
  m.segments.erase(segment);
  for (auto& [cid, c] : m.cases) {
    c.deactivated.erase(segment);
    std::erase_if(c.loads, [segment](const Load& l) { return is_distributed_on(l, segment); });
  }
  bump_revision(m);
}

void settle_duplicates(Model& m, const std::vector<u64>& dropped) {
  // Only the switch-off sets are cleaned; segments, loads and the revision are left untouched.
  if (dropped.empty()) return;
  for (auto& [cid, lc] : m.cases)
    for (const u64 id : dropped) lc.deactivated.erase(id);
  for (Configuration& c : m.configurations)
    for (const u64 id : dropped) c.deactivated.erase(id);
}

bool same_member_data(const Model& m, u64 x, u64 y) {
  // Compares what the members are given, not where they lie. A missing segment gives false, and
  // loads and the source label are not compared.
  const auto ix = m.segments.find(x), iy = m.segments.find(y);
  if (ix == m.segments.end() || iy == m.segments.end()) return false;
  const Segment& s = ix->second;
  const Segment& w = iy->second;
  if (s.section != w.section || s.material != w.material || s.subdivisions != w.subdivisions || s.rigid != w.rigid ||
      s.disabled != w.disabled) {
    return false;
  }
  for (const auto& [cid, lc] : m.cases)
    if (lc.deactivated.count(x) != lc.deactivated.count(y)) return false;
  for (const Configuration& c : m.configurations)
    if (c.deactivated.count(x) != c.deactivated.count(y)) return false;
  return section_stands_alike(m, s, w);
}

namespace {

// Below this, two unit axes count as lying along one line (or square to
// each other): a turn of a nanoradian, the rounding of angles typed in.
constexpr double kAxesAlike = 1e-9;

// Whether the section of a custom shape, its y axes along one line, maps
// onto itself when its local y and z change sign as `sy` and `sz` say: its
// stiffness (principal values) does; its stress points must.
bool custom_maps_onto_itself(const SectionProperties& p, double sy, double sz) {
  if (p.circular) return true;  // stresses from the resultant moment and shear
  // Coordinates are compared exactly. Example: points (10, 5) and (−10, 5) under sy = −1, sz = 1
  // map onto each other, so the result is true; with sz = −1 the image (−10, −5) is absent, so
  // false.
  for (const auto& [y, z] : p.stress_points) {
    const std::pair<double, double> image{sy * y, sz * z};
    if (std::find(p.stress_points.begin(), p.stress_points.end(), image) == p.stress_points.end()) return false;
  }
  return true;
}

}  // namespace

bool section_stands_alike(const Model& m, const Segment& s, const Segment& w) {
  // The fallback answer when geometry can't be judged (missing joint, zero length, non-finite
  // values): same ends and same orientation.
  const bool as_stored = s.a == w.a && s.b == w.b && s.orientation == w.orientation;
  const Vec3* pa = find_pos(m, s.a);
  const Vec3* pb = find_pos(m, s.b);
  const Vec3* qa = find_pos(m, w.a);
  const Vec3* qb = find_pos(m, w.b);
  if (!pa || !pb || !qa || !qb) return as_stored;
  const Vec3 d = *pb - *pa, e = *qb - *qa;
  const double along = dot(d, e);
  if (!(norm(d) > 0) || !(norm(e) > 0) || !std::isfinite(along)) return as_stored;
  // Only the sign of dot(d, e) is used, so the members need not be parallel or equally long; w
  // counts as reversed when it runs against s.
  const bool reversed = along < 0;
  // The same direction and the same orientation rule give identical axes on one line, whatever the
  // section.
  if (!reversed && s.orientation == w.orientation) return true;

  // Both members' axes on the line of s, each the way it runs.
  const LocalAxes f = local_axes(*pa, *pb, s.orientation);
  // Building g on s's line, with x running w's way, puts g.y in f's y–z plane, so g.y = c·f.y +
  // across·f.z.
  const LocalAxes g = reversed ? local_axes(*pb, *pa, w.orientation) : local_axes(*pa, *pb, w.orientation);
  const double c = dot(f.y, g.y), across = dot(f.z, g.y);
  if (!std::isfinite(c) || !std::isfinite(across)) return as_stored;
  // on_one_line means g.y lies along ±f.y; square means g.y is turned a quarter from f.y.
  const bool on_one_line = std::fabs(across) <= kAxesAlike;
  const bool square = std::fabs(c) <= kAxesAlike;

  const auto section = s.section ? m.sections.find(*s.section) : m.sections.end();
  // No section yet: as the common shapes, doubly symmetric or round, would
  // stand (a section given later to both keeps them alike).
  if (section == m.sections.end()) return on_one_line;
  struct Alike {
    bool on_one_line, square;
    double sy, sz;
    bool operator()(const shape::RoundTube&) const { return true; }
    bool operator()(const shape::RoundBar&) const { return true; }
    // A quarter turn swaps h and b, so only a square profile stays unchanged.
    bool operator()(const shape::RectTube& r) const { return on_one_line || (square && r.h == r.b); }
    bool operator()(const shape::RectBar& r) const { return on_one_line || (square && r.h == r.b); }
    bool operator()(const shape::IBeam&) const { return on_one_line; }
    bool operator()(const shape::Custom& x) const {
      const SectionProperties& p = x.props;
      if (p.circular && p.iy == p.iz && p.asy == p.asz) return true;
      return on_one_line && custom_maps_onto_itself(p, sy, sz);
    }
  };
  // sy and sz say whether g's y and z point with or against f's. A reversed Auto member gets g.y =
  // −f.y and g.z = f.z, so sy = −1 and sz = 1; a custom section then needs each stress point's
  // mirror (−y, z).
  return std::visit(Alike{on_one_line, square, c > 0 ? 1.0 : -1.0, dot(f.z, g.z) > 0 ? 1.0 : -1.0},
                    section->second.shape);
}

// Cuts the segment at fraction t from a and returns the new joint. The segment keeps end a and now
// ends at the joint; a new segment copies it from the joint to the old b. Nothing changes when the
// segment or a joint is missing, or when two identifiers can't be had.
std::optional<u64> split_segment_at(Model& m, u64 segment, double t, LoadSharing sharing) {
  const auto it = m.segments.find(segment);
  if (it == m.segments.end()) return std::nullopt;
  const Vec3* pa = find_pos(m, it->second.a);
  const Vec3* pb = find_pos(m, it->second.b);
  if (!pa || !pb || !ids_available(m, 2)) return std::nullopt;

  // The cases' loads with the new part's shares, made before anything
  // changes; the shares name the new part once it has its identifier.
  struct Shared {
    LoadCase* lc;
    std::vector<Load> loads;
    std::vector<std::size_t> rest;  // the new part's
  };
  std::vector<Shared> shared;
  // With other sharing, the cases' distributed loads stay whole on the original, now shorter,
  // segment.
  if (sharing == LoadSharing::Now) {
    for (auto& [cid, lc] : m.cases) {
      if (std::none_of(lc.loads.begin(), lc.loads.end(), [&](const Load& l) { return is_distributed_on(l, segment); }))
        continue;
      Shared s{&lc, {}, {}};
      s.loads.reserve(2 * lc.loads.size());
      s.rest.reserve(lc.loads.size());
      for (const Load& l : lc.loads) {
        const auto* d = std::get_if<load::Distributed>(&l);
        if (!d || d->segment != segment) {
          s.loads.push_back(l);
          continue;
        }
        load::Distributed near = *d, rest = *d;
        // Example: t = 0.25 and f = (0, 0, −100) give (0, 0, −25) near a and (0, 0, −75) on the
        // new part. Both parts run the same way with the same orientation, so a local-frame share
        // keeps its meaning.
        for (int k = 0; k < 3; ++k) near.f[k] = t * d->f[k], rest.f[k] = (1 - t) * d->f[k];
        s.loads.push_back(near);
        // Recorded before the push, so it is the index of `rest`.
        s.rest.push_back(s.loads.size());
        s.loads.push_back(rest);
      }
      shared.push_back(std::move(s));
    }
  }

  const Vec3 p = along(*pa, t, *pb - *pa);
  // Cannot be empty, because ids_available(m, 2) passed above.
  const u64 n = *take_id(m);
  m.nodes.emplace(n, Node{p});
  bump_revision(m);

  const u64 c = *take_id(m);
  // Subdivisions are copied as well, not recomputed from the shorter lengths.
  Segment part = it->second;  // every property, source copied
  part.a = n;
  m.segments.emplace(c, std::move(part));
  // The iterator survives the emplace (std::map), and the copy above already took the old end b.
  it->second.b = n;
  for (auto& [cid, lc] : m.cases) {
    // The new part is switched off wherever the original was.
    if (lc.deactivated.count(segment)) lc.deactivated.insert(c);
  }
  for (Configuration& conf : m.configurations) {
    if (conf.deactivated.count(segment)) conf.deactivated.insert(c);
  }
  for (Shared& s : shared) {
    // The shares were built before c existed; here they take its identifier, and each case's load
    // list is replaced in one move.
    for (const std::size_t k : s.rest) std::get<load::Distributed>(s.loads[k]).segment = c;
    s.lc->loads = std::move(s.loads);
  }
  bump_revision(m);
  return n;
}

// Grows a run of segments that continue nearly straight through their joints, first beyond end b,
// then beyond end a. At each joint the unvisited segment deviating least from the incoming
// direction is taken, the lowest id on ties. Example: max_angle 0.1 rad gives c_min ≈ 0.995. A 5°
// continuation scores about 0.996 and is taken; a 10° one scores 0.985 and ends the walk.
std::set<u64> select_straight_run(const Model& m, u64 segment, double max_angle) {
  const auto start = m.segments.find(segment);
  if (start == m.segments.end()) return {};
  std::set<u64> run{segment};
  const double c_min = std::cos(max_angle);

  std::unordered_map<u64, std::vector<u64>> at_joint;
  at_joint.reserve(m.nodes.size());
  for (const auto& [id, s] : m.segments) {
    at_joint[s.a].push_back(id);
    at_joint[s.b].push_back(id);
  }

  const Segment& first = start->second;
  const std::pair<u64, u64> walks[] = {{first.a, first.b}, {first.b, first.a}};
  for (auto [prev, cur] : walks) {
    for (;;) {
      const Vec3* pk = find_pos(m, cur);
      const Vec3* pj = find_pos(m, prev);
      if (!pk || !pj) break;
      Vec3 w = *pk - *pj;
      const double wn = norm(w);
      if (!(wn > 1e-12)) break;
      w = {w[0] / wn, w[1] / wn, w[2] / wn};

      std::optional<u64> best;
      u64 best_far = 0;
      double best_score = 0;
      for (u64 q : at_joint[cur]) {
        // The run set keeps a closed loop of segments from being walked forever.
        if (run.count(q)) continue;
        const Segment& qs = m.segments.find(q)->second;
        const u64 far = qs.a == cur ? qs.b : qs.a;
        const Vec3* po = find_pos(m, far);
        if (!po) continue;
        const Vec3 v = *po - *pk;
        const double vn = norm(v);
        // A segment with both ends on this joint, or any zero-length one, gives no direction.
        if (!(vn > 1e-12)) continue;
        const double score = dot(w, v) / vn;
        if (std::isnan(score)) continue;
        if (!best || score > best_score) best = q, best_far = far, best_score = score;
      }
      if (!best || best_score < c_min) break;
      run.insert(*best);
      prev = cur;
      cur = best_far;
    }
  }
  return run;
}

// ---------------------------------------------------------------- mirroring

namespace {

// Joints bucketed by cell, each cell's joints in the order they were added.
class JointGrid {
 public:
  JointGrid(double cell, std::size_t expected) : cell_(cell), cells_(expected) {
    entries_.reserve(expected);
  }

  void add(u64 id, const Vec3& pos) {
    const std::size_t c = cells_.insert(cell_key(pos, cell_));
    // A cell index equal to the number of known cells is treated as a new cell whose list starts
    // empty.
    if (c == head_.size()) {
      head_.push_back(kEnd);
      tail_.push_back(kEnd);
    }
    const std::size_t e = entries_.size();
    entries_.push_back({id, pos, kEnd});
    // Appending at the tail keeps each cell's joints in the order added, so first_within favours
    // earlier joints.
    if (tail_[c] == kEnd) {
      head_[c] = e;
    } else {
      entries_[tail_[c]].next = e;
    }
    tail_[c] = e;
  }

  // The first joint within tol of p, visiting the 27 cells around p's cell.
  std::optional<u64> first_within(const Vec3& p, double tol) const {
    std::optional<u64> found;
    // Returns the first joint found within tol in the visiting order, not necessarily the nearest.
    cells_.for_each_occupied_neighbour(cell_key(p, cell_), [&](const CellKey&, std::size_t c) {
      if (found) return;
      for (std::size_t e = head_[c]; e != kEnd; e = entries_[e].next) {
        if (norm(entries_[e].pos - p) <= tol) {
          found = entries_[e].id;
          return;
        }
      }
    });
    return found;
  }

 private:
  // kEnd marks an empty cell list and the end of a chain.
  static constexpr std::size_t kEnd = static_cast<std::size_t>(-1);
  struct Entry {
    u64 id;
    Vec3 pos;
    std::size_t next;
  };
  double cell_;
  CellIndex cells_;
  std::vector<std::size_t> head_, tail_;
  std::vector<Entry> entries_;
};

// Working state of one mirror call: the joint grid, the end-pair index and the
// image cache, built once and extended with every joint and segment created.
struct MirrorWork {
  MirrorWork(int axis, double tol, double cell, std::size_t joints, std::size_t segments)
      : axis(axis), tol(tol), grid(cell, joints), end_pairs(segments) {}
  int axis;  // coordinate normal to the plane
  double tol;
  JointGrid grid;
  PairMap end_pairs;
  // Maps each joint to its image, so a joint shared by several listed segments gets a single
  // image.
  std::unordered_map<u64, u64> images;
  MirrorOutcome outcome;
};

int normal_axis(MirrorPlane plane) {
  switch (plane) {
    case MirrorPlane::XY: return 2;
    case MirrorPlane::XZ: return 1;
    case MirrorPlane::YZ: return 0;
  }
  // Reached only for a value outside the three planes.
  return 2;
}

// Also registered in the grid, so later images can snap onto joints this call creates.
std::optional<u64> add_node_hashed(Model& m, MirrorWork& w, const Vec3& pos) {
  const auto id = add_node(m, pos);
  if (!id) return std::nullopt;
  w.grid.add(*id, pos);
  ++w.outcome.nodes_created;
  return id;
}

std::optional<u64> mirror_image_node(Model& m, MirrorWork& w, u64 joint) {
  if (const auto cached = w.images.find(joint); cached != w.images.end()) return cached->second;
  const Vec3* pos = find_pos(m, joint);
  if (!pos) return std::nullopt;
  const double c = (*pos)[w.axis];
  u64 image = joint;
  // A joint within tol of the plane is its own image; with tol 0.5, z = 0.3 about XY stays put.
  // For z = 120 a joint near z = −120 is reused if one lies within tol, otherwise one is created.
  // A NaN coordinate fails the test and is mirrored.
  if (!(std::fabs(c) <= w.tol)) {
    Vec3 mirror = *pos;
    mirror[w.axis] = -c;
    std::optional<u64> found = w.grid.first_within(mirror, w.tol);
    if (!found) found = add_node_hashed(m, w, mirror);
    if (!found) return std::nullopt;
    image = *found;
  }
  w.images.emplace(joint, image);
  return image;
}

BeamOrientation mirrored(const BeamOrientation& o, int axis) {
  // Mirroring reverses handedness, so the roll angle changes sign and a reference vector is
  // reflected like a point; Auto axes follow the mirrored ends.
  if (const auto* roll = std::get_if<orientation::Roll>(&o)) return orientation::Roll{-roll->angle};
  if (const auto* ref = std::get_if<orientation::RefVector>(&o)) {
    orientation::RefVector r = *ref;
    r.v[axis] = -r.v[axis];
    return r;
  }
  return orientation::Auto{};
}

}  // namespace

MirrorOutcome mirror_segments(Model& m, const std::vector<u64>& list, MirrorPlane plane) {
  const double tol = effective_tolerance(m.settings);
  // Cells no smaller than tol put every joint within tol of a point inside the 27 cells around
  // that point.
  MirrorWork w(normal_axis(plane), tol, std::max(tol, 1e-6), m.nodes.size() + 2 * list.size(),
               m.segments.size() + list.size());
  for (const auto& [id, node] : m.nodes) w.grid.add(id, node.pos);
  for (const auto& [id, s] : m.segments) w.end_pairs.emplace(s.a, s.b, id);  // the lowest identifier stays
  w.images.reserve(2 * list.size());

  for (u64 sid : list) {
    const auto it = m.segments.find(sid);
    if (it == m.segments.end()) continue;
    const Segment noted = it->second;
    const auto ia = mirror_image_node(m, w, noted.a);
    if (!ia) continue;
    const auto ib = mirror_image_node(m, w, noted.b);
    if (!ib) continue;
    const BeamOrientation orient = mirrored(noted.orientation, w.axis);
    // Both ends landing on one joint would make a zero-length segment.
    if (*ia == *ib) {
      ++w.outcome.segments_skipped;
      continue;
    }
    const u64* existing = w.end_pairs.find(*ia, *ib);
    // The segment is its own image, as when both its ends lie on the plane.
    if (existing && *existing == sid) {
      ++w.outcome.segments_skipped;
    } else if (existing) {
      // The existing segment between the image joints takes the source's properties and mirrored
      // orientation. Its switch-off in each case is set or cleared to match; its ends, loads and
      // source label stay.
      const u64 eid = *existing;
      const auto e = m.segments.find(eid);
      if (e == m.segments.end()) continue;  // cannot happen: the index only holds live segments
      Segment& image = e->second;
      image.section = noted.section;
      image.material = noted.material;
      image.subdivisions = noted.subdivisions;
      image.orientation = orient;
      image.disabled = noted.disabled;
      image.rigid = noted.rigid;
      for (auto& [cid, lc] : m.cases) {
        if (lc.deactivated.count(sid)) {
          lc.deactivated.insert(eid);
        } else {
          lc.deactivated.erase(eid);
        }
      }
      ++w.outcome.segments_updated;
      w.outcome.updated.push_back(eid);
    } else {
      // A new image copies everything, source label included, and is switched off in the cases
      // where the source is; loads are not copied.
      const auto id = take_id(m);
      if (!id) continue;
      Segment image = noted;
      image.a = *ia;
      image.b = *ib;
      image.orientation = orient;
      m.segments.emplace(*id, std::move(image));
      // Indexed at once, so a later listed segment with the same image ends updates this one
      // instead of duplicating it.
      w.end_pairs.emplace(*ia, *ib, *id);
      for (auto& [cid, lc] : m.cases) {
        if (lc.deactivated.count(sid)) lc.deactivated.insert(*id);
      }
      ++w.outcome.segments_created;
      w.outcome.created.push_back(*id);
    }
  }
  // Joints created through add_node already bumped the revision; this adds one more when anything
  // changed.
  if (w.outcome.segments_created || w.outcome.nodes_created || w.outcome.segments_updated) bump_revision(m);
  return w.outcome;
}

// ================================================================ joints

std::vector<u64> segments_at_node(const Model& m, u64 node) {
  // Ascending segment id; a segment with both ends on the joint is listed once.
  std::vector<u64> out;
  for (const auto& [id, s] : m.segments) {
    if (s.a == node || s.b == node) out.push_back(id);
  }
  return out;
}

// Places a joint at p. It reuses the nearest joint within the tolerance, else splits the closest
// segment passing within tol of p, else adds a free joint. It returns nullopt only when that last
// add fails.
std::optional<PlaceNodeOutcome> add_node_at(Model& m, const Vec3& p) {
  const double tol = effective_tolerance(m.settings);

  std::optional<u64> nearest;
  double nearest_d = 0;
  for (const auto& [id, node] : m.nodes) {
    const double d = norm(node.pos - p);
    if (std::isnan(d)) continue;
    if (!nearest || d < nearest_d) nearest = id, nearest_d = d;
  }
  if (nearest && nearest_d <= tol) return place_node::Existing{*nearest};

  std::optional<u64> candidate;
  double cand_d = 0, cand_t = 0;
  for (const auto& [id, s] : m.segments) {
    const Vec3* pa = find_pos(m, s.a);
    const Vec3* pb = find_pos(m, s.b);
    if (!pa || !pb) continue;
    const Vec3 u = *pb - *pa;
    const double len = norm(u);
    // The foot must lie more than tol from both ends, so a segment of 2·tol or less can't qualify.
    if (!(len > 2 * tol)) continue;
    const double t = dot(p - *pa, u) / (len * len);
    if (!(len * t > tol && len * (1 - t) > tol)) continue;
    const double d = norm(p - along(*pa, t, u));
    // Example: tol 0.5, segment (0, 0, 0)–(1000, 0, 0), p = (400, 0.3, 0). Then t = 0.4, the foot
    // is (400, 0, 0) and the distance 0.3, so the segment is split at 0.4.
    if (d <= tol && (!candidate || d < cand_d)) candidate = id, cand_d = d, cand_t = t;
  }
  if (candidate) {
    // If the split fails, a free joint is added instead.
    if (const auto n = split_segment_at(m, *candidate, cand_t)) return place_node::OnSegment{*n, *candidate};
  }
  if (const auto n = add_node(m, p)) return place_node::Created{*n};
  return std::nullopt;
}

MergeOutcome merge_nodes(Model& m, u64 keep, u64 remove) {
  if (keep == remove || !m.nodes.count(keep) || !m.nodes.count(remove)) return {};
  std::vector<u64> concerned;
  for (const auto& [id, s] : m.segments) {
    // Segments already looping on one joint anywhere in the model are included. They have no
    // length and so no frame, and their loads are deleted with them.
    if (s.a == remove || s.b == remove || s.a == s.b) concerned.push_back(id);
  }
  return merge_nodes(m, keep, remove, concerned);
}

// Only the listed segments are re-pointed from remove to keep. An equal or missing keep or remove
// returns an empty outcome and changes nothing.
MergeOutcome merge_nodes(Model& m, u64 keep, u64 remove, std::span<const u64> segments) {
  MergeOutcome out;
  if (keep == remove || !m.nodes.count(keep) || !m.nodes.count(remove)) return out;

  // The segments left with both ends on one joint, with their length and
  // axes as they stood before the merge (for the loads they carried).
  struct Collapsing {
    u64 id = 0;
    std::optional<SegmentFrame> frame;
  };
  std::vector<Collapsing> collapsing;
  for (const u64 id : segments) {
    const auto it = m.segments.find(id);
    if (it == m.segments.end()) continue;
    Segment& s = it->second;
    // The frame comes from the ends before re-pointing; remove's position exists until the end of
    // the call.
    const Segment before = s;
    if (s.a == remove) s.a = keep;
    if (s.b == remove) s.b = keep;
    if (s.a == s.b) collapsing.push_back({id, frame_of(m, before)});
  }
  for (const Collapsing& c : collapsing) {
    const Segment& s = m.segments.at(c.id);
    for (auto& [cid, lc] : m.cases) {
      if (s.disabled || lc.deactivated.count(c.id) || !c.frame) continue;  // its loads did not act: they go with it
      for (Load& l : lc.loads) {
        const auto* d = std::get_if<load::Distributed>(&l);
        if (!d || d->segment != c.id) continue;
        // Each acting load becomes a nodal force at keep with the same total; a local load goes to
        // global through the old axes. Example: on a segment along global x with Auto axes, local
        // (0, 0, −50) becomes global (0, 0, −50).
        l = load::NodalForce{keep, d->frame == LoadFrame::Global ? d->f : in_global(d->f, c.frame->axes)};
      }
    }
    out.collapsed.push_back(c.id);
  }
  for (const u64 id : out.collapsed) {
    delete_segment(m, id);
    for (Configuration& conf : m.configurations) conf.deactivated.erase(id);
  }

  for (auto& [cid, lc] : m.cases) {
    std::size_t naming = 0;
    // One support on either joint is simply moved to keep; several are merged into one.
    for (const Support& sup : lc.supports) naming += sup.node == keep || sup.node == remove ? 1 : 0;
    if (naming == 1) {
      for (Support& sup : lc.supports)
        if (sup.node == remove) sup.node = keep;
    } else if (naming > 1) {
      // One support restraining what any of them did: the values of
      // `keep`'s first, then `remove`'s, each in the case's order.
      Support merged{keep, {}};
      bool clash = false;
      const auto take = [&](const Support& sup) {
        for (std::size_t k = 0; k < merged.dof.size(); ++k) {
          if (!sup.dof[k]) continue;
          if (!merged.dof[k]) {
            merged.dof[k] = sup.dof[k];
          } else if (!(*merged.dof[k] == *sup.dof[k])) {
            clash = true;
          }
        }
      };
      for (const Support& sup : lc.supports)
        if (sup.node == keep) take(sup);
      for (const Support& sup : lc.supports)
        if (sup.node == remove) take(sup);
      std::vector<Support> supports;
      supports.reserve(lc.supports.size() - naming + 1);
      bool placed = false;
      for (Support& sup : lc.supports) {
        if (sup.node != keep && sup.node != remove) {
          supports.push_back(std::move(sup));
        } else if (!placed) {
          supports.push_back(merged);
          placed = true;
        }
      }
      lc.supports = std::move(supports);
      if (clash) out.clashes.push_back({keep, cid});
    }
    for (Load& l : lc.loads) {
      // Nodal loads move to keep and stay separate entries beside keep's own.
      if (auto* f = std::get_if<load::NodalForce>(&l); f && f->node == remove) f->node = keep;
      if (auto* mo = std::get_if<load::NodalMoment>(&l); mo && mo->node == remove) mo->node = keep;
    }
  }
  for (Sensor& sensor : m.sensors)
    if (sensor.node == remove) sensor.node = keep;
  // Erased last, after every reference has been moved to keep.
  m.nodes.erase(remove);
  bump_revision(m);
  return out;
}

// Deletes the joint with every segment at it (their distributed loads and switch-offs go too),
// plus its supports and nodal loads in every case.
void delete_node(Model& m, u64 node) {
  for (u64 id : segments_at_node(m, node)) delete_segment(m, id);
  m.nodes.erase(node);
  for (auto& [cid, lc] : m.cases) {
    std::erase_if(lc.supports, [node](const Support& s) { return s.node == node; });
    std::erase_if(lc.loads, [node](const Load& l) { return is_nodal_on(l, node); });
  }
  bump_revision(m);
}

// Removes a joint but keeps the structure. No segments: the joint is deleted. One: the joint and
// that segment go. Two running to different joints: they become one segment. A missing joint, a
// loop on it or more than two segments leave the model unchanged.
Dissolved dissolve_node(Model& m, u64 node) {
  Dissolved out;
  if (!m.nodes.count(node)) return out;
  const std::vector<u64> at = segments_at_node(m, node);
  for (u64 id : at) {
    const Segment& s = m.segments.at(id);
    if (s.a == node && s.b == node) return out;  // a loop on the joint
  }
  if (at.empty()) {
    delete_node(m, node);
    out.outcome = DissolveOutcome::NodeDeleted;
    return out;
  }
  if (at.size() == 1) {
    delete_node(m, node);
    out.outcome = DissolveOutcome::NodeAndSegmentsDeleted;
    return out;
  }
  if (at.size() > 2) return out;

  const u64 s1 = at[0], s2 = at[1];
  const Segment first = m.segments.at(s1);
  const Segment second = m.segments.at(s2);
  const u64 far1 = first.a != node ? first.a : first.b;
  const u64 far2 = second.a == node ? second.b : second.a;
  // Checked before anything is deleted, so failing leaves the model as it was; far1 == far2 needs
  // no identifier.
  if (far1 != far2 && !ids_available(m, 1)) return out;
  // The two segments link the same pair of joints; joined, they would form a loop.
  if (far1 == far2) {
    delete_segment(m, s1);
    delete_segment(m, s2);
    delete_node(m, node);
    out.outcome = DissolveOutcome::NodeAndSegmentsDeleted;
    return out;
  }

  // joined keeps first's section, material, orientation, flags and source, running from first's
  // far end to second's.
  Segment joined = first;
  joined.a = far1;
  joined.b = far2;
  const std::optional<SegmentFrame> frame1 = frame_of(m, first), frame2 = frame_of(m, second),
                                    frame = frame_of(m, joined);

  // What the joined segment carries in each case, and where among the
  // case's loads that stay (those neither on s1 or s2 nor on the joint).
  struct Carried {
    u64 case_id = 0;
    std::size_t slot = 0;
    std::vector<load::Distributed> loads;  // one per frame, in the order first met
  };
  std::vector<Carried> carried;
  std::vector<u64> both_off;
  for (const auto& [cid, lc] : m.cases) {
    const bool off1 = lc.deactivated.count(s1) > 0, off2 = lc.deactivated.count(s2) > 0;
    if (off1 && off2) both_off.push_back(cid);
    // The joined segment is off in a case only where both parts were.
    const bool joined_acts = !joined.disabled && !(off1 && off2);
    std::optional<std::size_t> slot;
    std::size_t staying = 0;
    Vec3 acted1{}, acted2{};
    Carried c{cid, 0, {}};
    for (const Load& l : lc.loads) {
      const auto* d = std::get_if<load::Distributed>(&l);
      if (!d || (d->segment != s1 && d->segment != s2)) {
        // Counts loads that survive the deletions below (not on s1 or s2, not nodal on the joint),
        // so slot is a position in the shortened list.
        if (!is_nodal_on(l, node)) ++staying;
        continue;
      }
      if (!slot) slot = staying;
      const bool on1 = d->segment == s1;
      const std::optional<SegmentFrame>& own = on1 ? frame1 : frame2;
      // A load acted when its segment was enabled, switched on in the case and had a frame.
      const bool acted = !(on1 ? first : second).disabled && !(on1 ? off1 : off2) && own;
      const Vec3 g = d->frame == LoadFrame::Global || !own ? d->f : in_global(d->f, own->axes);
      if (acted) (on1 ? acted1 : acted2) = (on1 ? acted1 : acted2) + g;
      // When the joined segment acts, loads that did not act are dropped; when it doesn't, all are
      // kept.
      if (joined_acts && !acted) continue;  // it did not act there: it would not either
      // Global loads keep their components. Local ones go to global through their old axes and
      // back through the joined axes, or stay as given when a frame is missing. Loads in the same
      // frame are summed into one.
      const Vec3 f = d->frame == LoadFrame::Global ? g : own && frame ? in_axes(g, frame->axes) : d->f;
      const auto same_frame = std::find_if(c.loads.begin(), c.loads.end(),
                                           [&](const load::Distributed& x) { return x.frame == d->frame; });
      if (same_frame == c.loads.end()) {
        c.loads.push_back(load::Distributed{0, f, d->frame});
      } else {
        same_frame->f = same_frame->f + f;
      }
    }
    if (!slot) continue;
    c.slot = *slot;
    if (!c.loads.empty()) carried.push_back(std::move(c));
    if (joined_acts && frame1 && frame2) {
      // Joining spreads each total evenly over the whole length, so a case is listed when the
      // parts' loads per unit length differ. Example: s1 1000 long with (0, 0, −100) and s2 500
      // long with (0, 0, −50) both give −0.1, so not listed.
      const Vec3 w1 = (1 / frame1->length) * acted1, w2 = (1 / frame2->length) * acted2;
      if (!(norm(w1 - w2) <= 1e-9 * std::max(norm(w1), norm(w2)))) out.evened.push_back(cid);
    }
  }

  // Room for them first: putting them in then takes nothing more.
  for (const Carried& c : carried) {
    std::vector<Load>& loads = m.cases.at(c.case_id).loads;
    loads.reserve(loads.size() + c.loads.size());
  }

  delete_segment(m, s1);
  delete_segment(m, s2);
  delete_node(m, node);

  // Cannot be empty, because ids_available(m, 1) passed above.
  const u64 id = *take_id(m);
  m.segments.emplace(id, std::move(joined));
  for (u64 cid : both_off) m.cases.at(cid).deactivated.insert(id);
  for (Carried& c : carried) {
    std::vector<Load>& loads = m.cases.at(c.case_id).loads;
    // The min keeps the slot inside the list.
    auto at = loads.begin() + static_cast<std::ptrdiff_t>(std::min(c.slot, loads.size()));
    for (load::Distributed& d : c.loads) {
      d.segment = id;
      // Each load is inserted after the previous one, keeping the order first met.
      at = loads.insert(at, d) + 1;
    }
  }
  for (Configuration& conf : m.configurations) {
    // Configurations follow the same rule as cases and drop the two old identifiers.
    if (conf.deactivated.count(s1) && conf.deactivated.count(s2)) conf.deactivated.insert(id);
    conf.deactivated.erase(s1);
    conf.deactivated.erase(s2);
  }
  bump_revision(m);
  out.outcome = DissolveOutcome::SegmentsJoined;
  out.joined = id;
  return out;
}

// Splits the segment at t clamped to [0.001, 0.999] (t = 1.2 becomes 0.999), moves the joint to
// the new point and merges the new joint into it. The segments at the joint then meet the segment
// there. Fails when the segment is missing or ends at the joint, the joint is missing, or the
// split fails.
bool move_node_onto_segment(Model& m, u64 node, u64 segment, double t) {
  const auto it = m.segments.find(segment);
  if (it == m.segments.end() || it->second.a == node || it->second.b == node || !m.nodes.count(node)) return false;
  const double clamped = std::min(0.999, std::max(0.001, t));
  const auto split = split_segment_at(m, segment, clamped);
  if (!split) return false;
  m.nodes.at(node).pos = m.nodes.at(*split).pos;
  merge_nodes(m, node, *split);
  return true;
}

// Splits the segment at the foot of the perpendicular from the joint and returns the new joint;
// the given joint is not moved or connected. The foot must lie more than the tolerance from both
// ends, and NaN fails that test.
std::optional<u64> project_node_onto_segment(Model& m, u64 node, u64 segment) {
  const auto it = m.segments.find(segment);
  if (it == m.segments.end() || it->second.a == node || it->second.b == node) return std::nullopt;
  const Vec3* p = find_pos(m, node);
  const Vec3* pa = find_pos(m, it->second.a);
  const Vec3* pb = find_pos(m, it->second.b);
  if (!p || !pa || !pb) return std::nullopt;
  const Vec3 u = *pb - *pa;
  const double len = norm(u);
  if (!(len >= 1e-9)) return std::nullopt;
  const double t = dot(*p - *pa, u) / (len * len);
  const double tol = effective_tolerance(m.settings);
  if (!(len * t > tol && len * (1 - t) > tol)) return std::nullopt;
  return split_segment_at(m, segment, t);
}

// Extends a segment at the joint straight on to the target, splits the target where they meet and
// joins the joint to the new point. Returns the new joint and the joining segment.
std::optional<std::pair<u64, u64>> extend_node_to_segment(Model& m, u64 node, u64 target) {
  const auto tit = m.segments.find(target);
  if (tit == m.segments.end() || tit->second.a == node || tit->second.b == node) return std::nullopt;
  const Vec3* pp = find_pos(m, node);
  const Vec3* pa = find_pos(m, tit->second.a);
  const Vec3* pb = find_pos(m, tit->second.b);
  if (!pp || !pa || !pb) return std::nullopt;
  const Vec3 P = *pp, A = *pa, X = *pb - *pa;
  const double len = norm(X);
  if (!(len >= 1e-9)) return std::nullopt;
  const double Y = len * len;
  const double eps = std::max(Y, 1.0) * 1e-12;
  const double tol = effective_tolerance(m.settings);

  std::optional<u64> carrier;
  double best_dev = 0, best_f = 0;
  for (const auto& [id, s] : m.segments) {
    if (s.a != node && s.b != node) continue;
    const u64 other = s.a == node ? s.b : s.a;
    const Vec3* po = find_pos(m, other);
    if (!po) continue;
    const Vec3 D = P - *po;
    const double dn = norm(D);
    if (!(dn >= 1e-9)) continue;
    const Vec3 d = {D[0] / dn, D[1] / dn, D[2] / dn};
    const double t = dot(d, X);
    const double den = Y - t * t;
    if (!(std::fabs(den) > eps)) continue;
    const Vec3 AP = A - P;
    const double o = dot(d, AP);
    const double e = dot(X, AP);
    // Closest points of the line P + λ·d and the line A + s·X: zeroing both derivatives of the
    // squared distance gives these s and λ, and a near-zero den means parallel lines. Example: P =
    // (0, 0, 0) with the other end at (−100, 0, 0), target (500, −200, 0)–(500, 200, 0): t = 0, o
    // = 500, e = −80000, s = 0.5, λ = 500.
    const double s_par = (o * t - e) / den;
    const double lambda = t * s_par + o;
    // The meeting point must lie ahead of the joint, more than tol away.
    if (!(lambda > tol)) continue;
    const double f = std::clamp(s_par, 0.0, 1.0);
    if (!(len * f > tol && len * (1 - f) > tol)) continue;
    const Vec3 V = along(A, f, X) - P;
    const double vn = norm(V);
    if (!(vn >= 1e-9)) continue;
    // After clamping, the point may lie off the carrier's line, so carriers are ranked by the
    // angle between their direction and the way to the point; the smallest wins.
    const double dev = std::acos(std::clamp(dot(d, V) / vn, -1.0, 1.0));
    if (!carrier || dev < best_dev) carrier = id, best_dev = dev, best_f = f;
  }
  // Three identifiers: two for the split and one for the joining segment, so value() below holds.
  if (!carrier || !ids_available(m, 3)) return std::nullopt;

  const Segment from = m.segments.at(*carrier);
  const auto n = split_segment_at(m, target, best_f);
  if (!n) return std::nullopt;
  // The joining segment runs the way the carrier does, so the copied orientation means the same
  // along it; its subdivisions come from the rule.
  const auto join = from.b == node ? add_segment(m, node, *n) : add_segment(m, *n, node);
  Segment& js = m.segments.at(join.value());
  js.section = from.section;
  js.material = from.material;
  js.orientation = from.orientation;
  js.rigid = from.rigid;
  js.source = fmt::format("prolongement du segment {}", *carrier);
  bump_revision(m);
  return std::pair{*n, *join};
}

}  // namespace corvane
