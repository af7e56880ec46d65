/*
 * Geometry and bookkeeping for the model: local beam axes from a segment's ends and orientation,
 * identifier allocation, the add operations, bounds, activity tests, lengths, the subdivision rule
 * and saturating number conversions. Each add_* takes an identifier through take_id, stores the
 * item under it and bumps the revision once; when identifiers run out it returns nullopt and
 * changes nothing. local_axes builds a right-handed frame whose x runs from a to b. auto_axes
 * serves Auto, Roll before its turn, and a RefVector too close to the segment's line.
 */
#include "core/model.h"

#include <cmath>
#include <limits>

namespace corvane {

double norm(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

namespace {

// Divides rather than multiplies: callers pass a norm, so the result has unit length.
Vec3 scaled(const Vec3& v, double s) { return {v[0] / s, v[1] / s, v[2] / s}; }

LocalAxes auto_axes(const Vec3& x) {
  // Global z is the reference unless x lies within about 2.6° of vertical, where the cross product
  // would be tiny. Example: x = (1, 0, 0) gives y = z × x = (0, 1, 0) and z = x × y = (0, 0, 1).
  const Vec3 ref = std::fabs(x[2]) < 0.999 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  const Vec3 rx = cross(ref, x);
  LocalAxes axes;
  axes.x = x;
  axes.y = scaled(rx, norm(rx));
  axes.z = cross(x, axes.y);
  return axes;
}

// Rodrigues rotation by the angle whose cosine is c and sine is s about the unit axis. Turning y
// and z together keeps the frame orthonormal; a quarter turn takes y to z.
Vec3 rotate_about(const Vec3& v, const Vec3& axis, double c, double s) {
  const Vec3 k = cross(axis, v);
  const double d = dot(axis, v);
  return {c * v[0] + s * k[0] + (1 - c) * d * axis[0], c * v[1] + s * k[1] + (1 - c) * d * axis[1],
          c * v[2] + s * k[2] + (1 - c) * d * axis[2]};
}

}  // namespace

LocalAxes local_axes(const Vec3& pa, const Vec3& pb, const BeamOrientation& orient) {
  const Vec3 d = pb - pa;
  const Vec3 x = scaled(d, norm(d));
  if (const auto* roll = std::get_if<orientation::Roll>(&orient)) {
    LocalAxes axes = auto_axes(x);
    if (roll->angle == 0.0) return axes;
    const double c = std::cos(roll->angle), s = std::sin(roll->angle);
    axes.y = rotate_about(axes.y, x, c, s);
    axes.z = rotate_about(axes.z, x, c, s);
    return axes;
  }
  if (const auto* ref = std::get_if<orientation::RefVector>(&orient)) {
    const Vec3& r = ref->v;
    const double rx = dot(r, x);
    // r with its component along x removed. Example: r = (0, 0, 5) and x = (1, 0, 0) give z = (0,
    // 0, 1) and y = z × x = (0, 1, 0). A reference within 1e-9 of the segment's line falls back to
    // auto axes.
    const Vec3 p = {r[0] - rx * x[0], r[1] - rx * x[1], r[2] - rx * x[2]};
    const double pn = norm(p);
    if (pn > 1e-9) {
      LocalAxes axes;
      axes.x = x;
      axes.z = scaled(p, pn);
      axes.y = cross(axes.z, x);
      return axes;
    }
  }
  return auto_axes(x);
}

double effective_tolerance(const ModelSettings& settings) {
  const double t = settings.weld_tolerance;
  // The negated form also catches NaN; zero and negative tolerances become 1e-9 as well.
  if (std::isnan(t) || t < 1e-9) return 1e-9;
  return t;
}

u64 largest_id(const Model& m) {
  u64 top = 0;
  // Each map is ordered, so its last key is its largest.
  auto consider = [&top](const auto& map) {
    if (!map.empty()) top = std::max(top, map.rbegin()->first);
  };
  consider(m.nodes);
  consider(m.segments);
  consider(m.sections);
  consider(m.materials);
  consider(m.cases);
  return top;
}

std::optional<u64> take_id(Model& m) {
  for (;;) {
    // The maximum itself is never handed out. Skipped identifiers still advance the counter.
    if (m.next_id == std::numeric_limits<u64>::max()) return std::nullopt;
    const u64 id = m.next_id++;
    // Beyond every identifier in use (as the counter mostly is), none is
    // looked for.
    if (id > largest_id(m)) return id;
    const bool used = m.nodes.count(id) || m.segments.count(id) || m.sections.count(id) ||
                      m.materials.count(id) || m.cases.count(id);
    if (!used) return id;
  }
}

std::optional<u64> add_node(Model& m, const Vec3& pos) {
  const auto id = take_id(m);
  if (!id) return std::nullopt;
  m.nodes.emplace(*id, Node{pos});
  bump_revision(m);
  return id;
}

std::optional<u64> add_segment(Model& m, u64 a, u64 b) {
  const auto id = take_id(m);
  if (!id) return std::nullopt;
  Segment s;
  s.a = a;
  s.b = b;
  const auto& dm = m.settings.default_material;
  // The default material is used only when it names an existing material.
  if (dm && m.materials.count(*dm)) s.material = *dm;
  // A missing joint gives length 0, which the mesh_size rule turns into 1 subdivision.
  s.subdivisions = segment_subdivisions(m.settings, segment_length(m, s));
  m.segments.emplace(*id, std::move(s));
  bump_revision(m);
  return id;
}

std::optional<u64> add_section(Model& m, Section section) {
  const auto id = take_id(m);
  if (!id) return std::nullopt;
  m.sections.emplace(*id, std::move(section));
  bump_revision(m);
  return id;
}

std::optional<u64> add_material(Model& m, Material material) {
  const auto id = take_id(m);
  if (!id) return std::nullopt;
  m.materials.emplace(*id, std::move(material));
  bump_revision(m);
  return id;
}

std::optional<u64> add_case(Model& m, LoadCase load_case) {
  const auto id = take_id(m);
  if (!id) return std::nullopt;
  m.cases.emplace(*id, std::move(load_case));
  bump_revision(m);
  return id;
}

std::optional<Bounds> model_bounds(const Model& m) {
  if (m.nodes.empty()) return std::nullopt;
  Bounds b;
  // fmin and fmax prefer a number over NaN, so a NaN coordinate is ignored unless every joint has
  // NaN there.
  b.min = b.max = m.nodes.begin()->second.pos;
  for (const auto& [id, node] : m.nodes) {
    for (int c = 0; c < 3; ++c) {
      b.min[c] = std::fmin(b.min[c], node.pos[c]);
      b.max[c] = std::fmax(b.max[c], node.pos[c]);
    }
  }
  return b;
}

// A disabled segment is off in every case; with no case only that flag counts.
bool segment_active(const Segment& s, u64 id, const LoadCase* load_case) {
  if (s.disabled) return false;
  return !load_case || load_case->deactivated.count(id) == 0;
}

bool node_has_active_segment(const Model& m, const LoadCase* load_case, u64 node) {
  for (const auto& [id, s] : m.segments) {
    if ((s.a == node || s.b == node) && segment_active(s, id, load_case)) return true;
  }
  return false;
}

double segment_length(const Model& m, const Segment& s) {
  const auto ia = m.nodes.find(s.a);
  const auto ib = m.nodes.find(s.b);
  if (ia == m.nodes.end() || ib == m.nodes.end()) return 0.0;
  const Vec3 d = ib->second.pos - ia->second.pos;
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

u32 saturate_u32(double v) {
  // The negated test sends NaN, zero and negatives to 0; the cast truncates, so 3.9 gives 3.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<u32>::max();
  return static_cast<u32>(v);
}

u64 saturate_u64(double v) {
  if (!(v > 0)) return 0;
  // This literal rounds to 2^64 as a double, so values from 2^64 up saturate and smaller ones
  // convert.
  if (v >= 18446744073709551615.0) return std::numeric_limits<u64>::max();
  return static_cast<u64>(v);
}

std::int64_t saturate_i64(double v) {
  if (std::isnan(v)) return 0;
  // -2^63 is exact in a double; 2^63 is the first value beyond the range.
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

// Identifiers named by segments are included even when no such joint exists.
std::set<u64> used_node_ids(const Model& m) {
  std::set<u64> used;
  for (const auto& [id, s] : m.segments) {
    used.insert(s.a);
    used.insert(s.b);
  }
  return used;
}

u32 segment_subdivisions(const ModelSettings& settings, double length) {
  if (settings.mesh_size && *settings.mesh_size > 1e-9) {
    // Example: length 1050 and mesh_size 100 give ceil(10.5) = 11. A count of 0 (zero length)
    // becomes 1, and counts are capped at 1000.
    const u32 k = saturate_u32(std::ceil(length / *settings.mesh_size));
    return k == 0 ? 1 : std::min<u32>(k, 1000);
  }
  // Without a usable mesh_size, the default count applies, with 0 treated as 1.
  return settings.default_subdivisions == 0 ? 1 : settings.default_subdivisions;
}

// Keeps the order of ids and repeats duplicates; unknown ids are skipped.
std::vector<std::string> collect_case_names(const Model& m, const std::vector<u64>& ids) {
  std::vector<std::string> names;
  for (u64 id : ids) {
    const auto it = m.cases.find(id);
    if (it != m.cases.end()) names.push_back(it->second.name);
  }
  return names;
}

}  // namespace corvane
