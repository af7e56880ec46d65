#include "app/viewport/scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "app/viewport/scene_colors.h"

namespace corvane {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegenerate = 1e-9;  // mm: shorter segments get no volume
constexpr std::array<float, 3> kLineNormal{0.0f, 0.0f, 1.0f};

std::array<float, 3> to_f32(const Vec3& v) {
  return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

void push_vertex(std::vector<SceneVertex>& list, const Vec3& p, const Vec3& n, const SceneColor& c) {
  list.push_back(SceneVertex{to_f32(p), to_f32(n), c});
}

Vec3 normalised(const Vec3& v) {
  const double n = norm(v);
  return (1.0 / n) * v;
}

// The reference axis of prisms and arrow heads: global Z unless the axis is
// within about 25° of it, then global X.
Vec3 reference_axis(const Vec3& u) { return std::fabs(u[2]) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0}; }

Vec3 translation(const std::array<double, 6>& u) { return {u[0], u[1], u[2]}; }

const Vec3* joint_position(const Model& model, u64 id) {
  const auto it = model.nodes.find(id);
  return it == model.nodes.end() ? nullptr : &it->second.pos;
}

// Per joint: segments that name it, and whether one of them is visible or active.
struct JointUse {
  bool used = false;
  bool visible = false;  // named by a segment that is not hidden
  bool active = false;   // named by a segment active in the active case
};

// The model's segments read once, so that the joint pass needs no scan per joint.
std::unordered_map<u64, JointUse> joint_uses(const Model& model, const ViewState& view, const LoadCase* active_case) {
  std::unordered_map<u64, JointUse> uses;
  uses.reserve(model.nodes.size());
  for (const auto& [id, s] : model.segments) {
    const bool visible = view.hidden_segments.count(id) == 0;
    const bool active = segment_active(s, id, active_case);
    for (u64 j : {s.a, s.b}) {
      JointUse& u = uses[j];
      u.used = true;
      u.visible = u.visible || visible;
      u.active = u.active || active;
    }
  }
  return uses;
}

// Half-size of a segment, remembered while consecutive elements share it.
struct HalfSizeCache {
  const Model& model;
  double scene_size;
  u64 id = 0;
  double value = 0;
  bool valid = false;
  double operator()(u64 segment_id, const Segment& segment) {
    if (!valid || id != segment_id) {
      id = segment_id;
      value = segment_half_size(model, segment, scene_size);
      valid = true;
    }
    return value;
  }
};

// Vertex counts to reserve before the passes, from the segment count.
void reserve_lists(SceneMesh& scene, const SceneInput& input, bool deformed, bool model_pass) {
  const std::size_t segments = input.model.segments.size();
  const std::size_t joints = input.model.nodes.size();
  const std::size_t elements = input.mesh ? input.mesh->elements.size() : 0;
  std::size_t tri = 0, lines = 0, wires = 0;
  const bool wire = input.view.wireframe_display;
  if (model_pass) {
    if (deformed) lines += 2 * segments;
    else if (wire) wires += 2 * segments;
    else tri += 48 * segments;
    if (!wire) tri += 24 * joints;
  }
  if (deformed) {
    if (wire) wires += 2 * elements;
    else tri += 48 * elements;
  }
  // The lists may come from an earlier scene: its memory is written again
  // rather than new memory touched, unless it is far larger than needed.
  auto fit = [](std::vector<SceneVertex>& list, std::size_t n) {
    list.clear();
    if (list.capacity() > 2 * n + 32768) std::vector<SceneVertex>().swap(list);
    list.reserve(n);
  };
  fit(scene.triangles, tri);
  fit(scene.lines, lines);
  fit(scene.wires, wires);
}

}  // namespace

// ------------------------------------------------------------ sizes

double scene_size(const Model& model) {
  const std::optional<Bounds> b = model_bounds(model);
  if (!b) return 1000.0;
  return std::fmax(norm(b->max - b->min), 1.0);
}

double segment_half_size(const Model& model, const Segment& segment, double L) {
  double h = 0.004 * L;
  if (segment.section) {
    const auto it = model.sections.find(*segment.section);
    if (it != model.sections.end()) {
      h = std::visit(
          [](const auto& s) -> double {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, shape::RoundTube> || std::is_same_v<T, shape::RoundBar>) {
              return s.d / 2;
            } else if constexpr (std::is_same_v<T, shape::Custom>) {
              return std::fmax(std::sqrt(s.props.a / kPi), 1.0);
            } else {
              return std::fmax(s.h, s.b) / 2;
            }
          },
          it->second.shape);
    }
  }
  return std::fmax(h, 0.0008 * L);
}

double joint_marker_radius(double L) { return std::fmax(0.005 * L, 2.0); }
double wire_mesh_marker_radius(double L) { return std::fmax(0.0035 * L, 1.5); }
double support_symbol_size(double L) { return 0.03 * L; }

double static_deformation_factor(const std::optional<double>& amplitude, double max_displacement, double L,
                                 const std::optional<double>& phase) {
  double f = amplitude ? *amplitude : 0.1 * L / std::fmax(max_displacement, 1e-12);
  if (phase) f *= (1.0 - std::cos(2.0 * kPi * *phase)) / 2.0;
  return f;
}

double mode_deformation_factor(double L, const std::optional<double>& phase) {
  return phase ? 0.1 * L * std::sin(2.0 * kPi * *phase) : 0.1 * L;
}

const CaseResult* usable_case_result(const SceneInput& input) {
  if (!input.mesh || !input.case_result) return nullptr;
  return input.case_result->displacements.size() == input.mesh->nodes.size() ? input.case_result : nullptr;
}

const std::vector<std::array<double, 6>>* usable_mode_shape(const SceneInput& input) {
  if (!input.mesh || !input.mode_shape) return nullptr;
  return input.mode_shape->size() == input.mesh->nodes.size() ? input.mode_shape : nullptr;
}

bool scene_is_deformed(const SceneInput& input) {
  if (usable_mode_shape(input)) return true;
  return input.view.results_mode && usable_case_result(input) != nullptr;
}

// ------------------------------------------------------------ primitives

void push_line(std::vector<SceneVertex>& list, const Vec3& a, const Vec3& b, const SceneColor& color) {
  list.push_back(SceneVertex{to_f32(a), kLineNormal, color});
  list.push_back(SceneVertex{to_f32(b), kLineNormal, color});
}

void push_triangle(std::vector<SceneVertex>& list, const std::array<std::pair<Vec3, Vec3>, 3>& corners,
                   const SceneColor& color) {
  for (const auto& [p, n] : corners) push_vertex(list, p, n, color);
}

void push_box_prism(std::vector<SceneVertex>& list, const Vec3& a, const Vec3& b, const Vec3& y, const Vec3& z,
                    double hy, double hz, double oy, double oz, const SceneColor& color) {
  const Vec3 d = b - a;
  const double len = norm(d);
  if (!(len >= kDegenerate) || !(hy > 0) || !(hz > 0)) return;
  const Vec3 x = (1.0 / len) * d;
  // Corner (sy, sz) of the rectangle at an end.
  auto at = [&](const Vec3& end, double sy, double sz) { return end + (oy + sy * hy) * y + (oz + sz * hz) * z; };
  auto quad = [&](const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& n) {
    push_triangle(list, {{{p0, n}, {p1, n}, {p2, n}}}, color);
    push_triangle(list, {{{p0, n}, {p2, n}, {p3, n}}}, color);
  };
  const Vec3 ny = -1.0 * y, nz = -1.0 * z, nx = -1.0 * x;
  quad(at(a, 1, -1), at(b, 1, -1), at(b, 1, 1), at(a, 1, 1), y);        // +y
  quad(at(a, -1, 1), at(b, -1, 1), at(b, -1, -1), at(a, -1, -1), ny);   // −y
  quad(at(a, 1, 1), at(b, 1, 1), at(b, -1, 1), at(a, -1, 1), z);        // +z
  quad(at(a, -1, -1), at(b, -1, -1), at(b, 1, -1), at(a, 1, -1), nz);   // −z
  quad(at(a, -1, -1), at(a, 1, -1), at(a, 1, 1), at(a, -1, 1), nx);     // end at a
  quad(at(b, -1, -1), at(b, -1, 1), at(b, 1, 1), at(b, 1, -1), x);      // end at b
}

void push_round_prism(std::vector<SceneVertex>& list, const Vec3& a, const Vec3& b, double r,
                      const SceneColor& color) {
  const Vec3 d = b - a;
  const double len = norm(d);
  if (!(len >= kDegenerate)) return;
  const Vec3 u = (1.0 / len) * d;
  const Vec3 p = normalised(cross(u, reference_axis(u)));
  push_round_prism(list, a, b, p, cross(u, p), r, color);
}

void push_round_prism(std::vector<SceneVertex>& list, const Vec3& a, const Vec3& b, const Vec3& p, const Vec3& q,
                      double r, const SceneColor& color) {
  if (!(norm(b - a) >= kDegenerate)) return;
  static const std::array<double, 8> kCos = [] {
    std::array<double, 8> c{};
    for (int k = 0; k < 8; ++k) c[k] = std::cos(k * kPi / 4);
    return c;
  }();
  static const std::array<double, 8> kSin = [] {
    std::array<double, 8> s{};
    for (int k = 0; k < 8; ++k) s[k] = std::sin(k * kPi / 4);
    return s;
  }();
  // The eight ring points at both ends and their normals, converted once.
  std::array<std::array<float, 3>, 8> ra, rb, nd;
  for (int k = 0; k < 8; ++k) {
    const Vec3 d = kCos[k] * p + kSin[k] * q;
    nd[k] = to_f32(d);
    ra[k] = to_f32(a + r * d);
    rb[k] = to_f32(b + r * d);
  }
  // Written once, in place, rather than zeroed by a resize first.
  std::array<SceneVertex, 48> quads;
  SceneVertex* v = quads.data();
  for (int k = 0; k < 8; ++k) {
    const int k1 = (k + 1) % 8;
    *v++ = SceneVertex{ra[k], nd[k], color};
    *v++ = SceneVertex{rb[k], nd[k], color};
    *v++ = SceneVertex{rb[k1], nd[k1], color};
    *v++ = SceneVertex{ra[k], nd[k], color};
    *v++ = SceneVertex{rb[k1], nd[k1], color};
    *v++ = SceneVertex{ra[k1], nd[k1], color};
  }
  list.insert(list.end(), quads.begin(), quads.end());
}

void push_node_marker(std::vector<SceneVertex>& list, const Vec3& c, double radius, const SceneColor& color) {
  const float k = static_cast<float>(1.0 / std::sqrt(3.0));
  // The six tips, ±radius along each axis.
  std::array<std::array<float, 3>, 2> tx{to_f32(c + Vec3{radius, 0, 0}), to_f32(c + Vec3{-radius, 0, 0})};
  std::array<std::array<float, 3>, 2> ty{to_f32(c + Vec3{0, radius, 0}), to_f32(c + Vec3{0, -radius, 0})};
  std::array<std::array<float, 3>, 2> tz{to_f32(c + Vec3{0, 0, radius}), to_f32(c + Vec3{0, 0, -radius})};
  std::array<SceneVertex, 24> faces;
  SceneVertex* v = faces.data();
  // One face per octant, +x first, then +y, then +z.
  for (int ix = 0; ix < 2; ++ix) {
    for (int iy = 0; iy < 2; ++iy) {
      for (int iz = 0; iz < 2; ++iz) {
        const std::array<float, 3> n{ix ? -k : k, iy ? -k : k, iz ? -k : k};
        *v++ = SceneVertex{tx[ix], n, color};
        *v++ = SceneVertex{ty[iy], n, color};
        *v++ = SceneVertex{tz[iz], n, color};
      }
    }
  }
  list.insert(list.end(), faces.begin(), faces.end());
}

void push_arrow(std::vector<SceneVertex>& list, const Vec3& tip, const Vec3& v, double length,
                const SceneColor& color) {
  const double n = norm(v);
  if (!(n >= 1e-12)) return;
  const Vec3 u = (1.0 / n) * v;
  push_line(list, tip - length * u, tip, color);
  const double h = 0.25 * length;
  const Vec3 w = normalised(cross(u, reference_axis(u)));
  push_line(list, tip, tip - h * u + (0.5 * h) * w, color);
  push_line(list, tip, tip - h * u - (0.5 * h) * w, color);
}

namespace {

const Section* segment_section(const std::map<u64, Section>& sections, const Segment& segment) {
  if (!segment.section) return nullptr;
  const auto it = sections.find(*segment.section);
  return it == sections.end() ? nullptr : &it->second;
}

// Whether a section is drawn as a box or boxes (across its local axes)
// rather than as an octagonal prism.
bool drawn_as_boxes(const Section* section) {
  if (!section) return false;
  return std::holds_alternative<shape::RectBar>(section->shape) ||
         std::holds_alternative<shape::RectTube>(section->shape) ||
         std::holds_alternative<shape::IBeam>(section->shape);
}

// The axes a segment's volume is drawn in along a→b: x along a→b, and
// across it the section's local y and z for the box shapes, the ring's p and
// q for the octagonal prisms. None for a→b shorter than 1e-9 mm.
std::optional<LocalAxes> volume_axes(const Section* section, const Segment& segment, const Vec3& a, const Vec3& b) {
  const Vec3 d = b - a;
  const double len = norm(d);
  if (!(len >= kDegenerate)) return std::nullopt;
  if (drawn_as_boxes(section)) return local_axes(a, b, segment.orientation);
  LocalAxes ax;
  ax.x = (1.0 / len) * d;
  ax.y = normalised(cross(ax.x, reference_axis(ax.x)));
  ax.z = cross(ax.x, ax.y);
  return ax;
}

// The volume of `section` (none: an octagonal prism of `half_size`) along
// a→b, across the unit axes y and z.
void push_section_volume(std::vector<SceneVertex>& list, const Section* section, const Vec3& a, const Vec3& b,
                         const Vec3& y, const Vec3& z, double half_size, const SceneColor& color) {
  if (!section) {
    push_round_prism(list, a, b, y, z, half_size, color);
    return;
  }
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, shape::RoundTube> || std::is_same_v<T, shape::RoundBar>) {
          push_round_prism(list, a, b, y, z, s.d / 2, color);
        } else if constexpr (std::is_same_v<T, shape::Custom>) {
          push_round_prism(list, a, b, y, z, half_size, color);
        } else if constexpr (std::is_same_v<T, shape::RectBar>) {
          push_box_prism(list, a, b, y, z, s.b / 2, s.h / 2, 0, 0, color);
        } else if constexpr (std::is_same_v<T, shape::RectTube>) {
          const double side = std::fmax(s.h - 2 * s.t, 0.0) / 2;
          push_box_prism(list, a, b, y, z, s.b / 2, s.t / 2, 0, (s.h - s.t) / 2, color);
          push_box_prism(list, a, b, y, z, s.b / 2, s.t / 2, 0, -(s.h - s.t) / 2, color);
          push_box_prism(list, a, b, y, z, s.t / 2, side, (s.b - s.t) / 2, 0, color);
          push_box_prism(list, a, b, y, z, s.t / 2, side, -(s.b - s.t) / 2, 0, color);
        } else {  // IBeam
          push_box_prism(list, a, b, y, z, s.b / 2, s.tf / 2, 0, (s.h - s.tf) / 2, color);
          push_box_prism(list, a, b, y, z, s.b / 2, s.tf / 2, 0, -(s.h - s.tf) / 2, color);
          push_box_prism(list, a, b, y, z, s.tw / 2, std::fmax(s.h - 2 * s.tf, 0.0) / 2, 0, 0, color);
        }
      },
      section->shape);
}

}  // namespace

void push_beam_volume(std::vector<SceneVertex>& list, const std::map<u64, Section>& sections,
                      const Segment& segment, const Vec3& a, const Vec3& b, double half_size,
                      const SceneColor& color) {
  const Section* section = segment_section(sections, segment);
  const std::optional<LocalAxes> ax = volume_axes(section, segment, a, b);
  if (!ax) return;  // no axes for a degenerate segment, and no volume
  push_section_volume(list, section, a, b, ax->y, ax->z, half_size, color);
}

// ------------------------------------------------------------ deformed sections

std::optional<LocalAxes> carried_axes(const LocalAxes& axes, const Vec3& a, const Vec3& b) {
  const Vec3 d = b - a;
  const double len = norm(d);
  if (!(len >= kDegenerate) || !std::isfinite(len)) return std::nullopt;
  LocalAxes out;
  out.x = (1.0 / len) * d;
  const double c = dot(axes.x, out.x);
  Vec3 y;
  if (c > -1.0 + 1e-6) {
    // Rodrigues' rotation about axes.x × x by the angle between them, in the
    // form without the angle: R v = c v + k × v + (k · v) / (1 + c) k.
    const Vec3 k = cross(axes.x, out.x);
    y = c * axes.y + cross(k, axes.y) + (dot(k, axes.y) / (1.0 + c)) * k;
  } else {
    y = axes.y;  // reversed: half a revolution about y
  }
  // Square to x again against rounding (and the reversed case).
  y = y - dot(y, out.x) * out.x;
  const double ny = norm(y);
  if (!(ny > 1e-9)) return std::nullopt;
  out.y = (1.0 / ny) * y;
  out.z = cross(out.x, out.y);
  return out;
}

namespace {

// What the deformed passes draw an element's volume with, read once for the
// run of consecutive elements of a segment (a segment's elements follow one
// another in the mesh): the section, the half-size and the axes of the
// undeformed segment's volume. Those axes are taken from the undeformed
// positions of the run's first element, the mesh nodes the analysis takes
// its axes from: the elements of a segment lie on one line, and the mesh
// nodes are at hand where the joints would cost a search each.
struct DeformedVolumes {
  const Model& model;
  const Mesh* mesh;  // read only for the elements of its own passes
  double scene_size;
  u64 id = 0;
  bool valid = false;
  const Section* section = nullptr;
  double half_size = 0;
  std::optional<LocalAxes> axes;

  // Element `e` of segment `segment` (its nodes in the mesh), deformed to
  // a→b, with the cross-section of its undeformed segment carried onto a→b.
  void push(std::vector<SceneVertex>& list, const MeshElement& e, const Segment& segment, const Vec3& a,
            const Vec3& b, const SceneColor& color) {
    if (!valid || id != e.segment) {
      id = e.segment;
      valid = true;
      section = segment_section(model.sections, segment);
      half_size = segment_half_size(model, segment, scene_size);
      axes = volume_axes(section, segment, mesh->nodes[e.a], mesh->nodes[e.b]);
    }
    // An element without a length at rest: its own deformed axes.
    const std::optional<LocalAxes> rest = axes ? axes : volume_axes(section, segment, a, b);
    if (!rest) return;
    const std::optional<LocalAxes> carried = carried_axes(*rest, a, b);
    if (!carried) return;
    push_section_volume(list, section, a, b, carried->y, carried->z, half_size, color);
  }
};

}  // namespace

// ------------------------------------------------------------ the builder

SceneMesh build_scene_mesh(const SceneInput& input, u64 generation) {
  return build_scene_mesh(input, scene_coloring(input), generation);
}

SceneMesh build_scene_mesh(const SceneInput& input, const SceneColoring& coloring, u64 generation) {
  SceneMesh scene;
  build_scene_mesh_into(scene, input, coloring, generation);
  return scene;
}

void build_scene_mesh_into(SceneMesh& scene, const SceneInput& input, const SceneColoring& coloring, u64 generation) {
  scene.generation = generation;
  scene.motion.reset();
  scene.factor = 0;
  const Model& model = input.model;
  const ViewState& view = input.view;

  // 1. Preparation.
  const double L = scene_size(model);
  const bool deformed = coloring.deformed;
  const Mesh* mesh = input.mesh;
  const CaseResult* result = usable_case_result(input);
  const std::vector<std::array<double, 6>>* mode_shape = usable_mode_shape(input);
  const bool wire = view.wireframe_display;
  const bool model_pass = !deformed || view.ghost;
  reserve_lists(scene, input, deformed, model_pass);
  HalfSizeCache half_size{model, L};

  // 2. Model pass: the undeformed model, or its ghost under a deformed shape.
  if (model_pass) {
    for (const auto& [id, s] : model.segments) {
      if (view.hidden_segments.count(id)) continue;
      const Vec3* a = joint_position(model, s.a);
      const Vec3* b = joint_position(model, s.b);
      if (!a || !b) continue;
      const SceneColor color = segment_model_color(input, coloring, id, s);
      const double h = half_size(id, s);
      if (deformed) {
        push_line(scene.lines, *a, *b, color);
      } else if (wire) {
        push_line(scene.wires, *a, *b, color);
      } else {
        push_beam_volume(scene.triangles, model.sections, s, *a, *b, h, color);
      }
      if ((view.local_axes || view.selected_segments.count(id)) && norm(*b - *a) >= kDegenerate) {
        const LocalAxes ax = local_axes(*a, *b, s.orientation);
        const Vec3 mid = 0.5 * (*a + *b);
        const Vec3* axes[3] = {&ax.x, &ax.y, &ax.z};
        for (int k = 0; k < 3; ++k) push_line(scene.lines, mid, mid + (3.0 * h) * *axes[k], kLocalAxisColors[k]);
      }
    }
    if (!wire) {
      const auto uses = joint_uses(model, view, coloring.active_case);
      const double radius = joint_marker_radius(L) * (deformed ? 0.5 : 1.0);
      for (const auto& [id, joint] : model.nodes) {
        const auto it = uses.find(id);
        const bool drawn = it == uses.end() || it->second.visible;
        if (!drawn) continue;
        push_node_marker(scene.triangles, joint.pos, radius, joint_color(it != uses.end() && it->second.active, coloring.dark));
      }
    }
    if (view.show_mesh && mesh) {
      const SceneColor color = scene_color(SceneRole::MeshMarker, coloring.dark);
      for (const auto& [sid, chain] : mesh->segment_elements) {
        if (view.hidden_segments.count(sid)) continue;
        const auto seg = model.segments.find(sid);
        if (seg == model.segments.end()) continue;
        const double radius = wire ? wire_mesh_marker_radius(L) : 1.4 * half_size(sid, seg->second);
        for (std::size_t k = 1; k < chain.size(); ++k) {
          if (chain[k] >= mesh->elements.size()) continue;
          const u64 n = mesh->elements[chain[k]].a;
          if (n < mesh->nodes.size()) push_node_marker(scene.triangles, mesh->nodes[n], radius, color);
        }
      }
    }
  }

  // The deformed elements' volumes keep the cross-section of their undeformed
  // segment, so that no phase of an animation turns it.
  DeformedVolumes volumes{model, mesh, L};

  // Element positions displaced by f × the first three components of `rows`.
  auto element_ends = [&](const MeshElement& e, const std::vector<std::array<double, 6>>& rows, double f,
                          Vec3& a, Vec3& b) {
    if (e.a >= mesh->nodes.size() || e.b >= mesh->nodes.size()) return false;
    a = mesh->nodes[e.a] + f * translation(rows[e.a]);
    b = mesh->nodes[e.b] + f * translation(rows[e.b]);
    return true;
  };

  // 3. Mode-shape pass.
  if (mode_shape) {
    const double f = mode_deformation_factor(L, input.phase);
    const SceneColor color = scene_color(SceneRole::Selected, coloring.dark);
    for (const MeshElement& e : mesh->elements) {
      const auto seg = model.segments.find(e.segment);
      if (seg == model.segments.end() || seg->second.disabled || view.hidden_segments.count(e.segment)) continue;
      Vec3 a, b;
      if (!element_ends(e, *mode_shape, f, a, b)) continue;
      if (wire) {
        push_line(scene.wires, a, b, color);
      } else {
        volumes.push(scene.triangles, e, seg->second, a, b, color);
      }
    }
  }

  // 4. Supports and loads of the active case, at the undeformed joints.
  if (const LoadCase* c = coloring.active_case) {
    const double s = support_symbol_size(L);
    const SceneColor support = scene_color(SceneRole::Support, coloring.dark);
    for (const Support& sup : c->supports) {
      const Vec3* p = joint_position(model, sup.node);
      if (!p) continue;
      const double x = (*p)[0], y = (*p)[1], z = (*p)[2];
      const Vec3 corners[4] = {{x - 0.5 * s, y - 0.5 * s, z - s},
                               {x + 0.5 * s, y - 0.5 * s, z - s},
                               {x + 0.5 * s, y + 0.5 * s, z - s},
                               {x - 0.5 * s, y + 0.5 * s, z - s}};
      for (int k = 0; k < 4; ++k) {
        push_line(scene.lines, *p, corners[k], support);
        push_line(scene.lines, corners[k], corners[(k + 1) % 4], support);
      }
      if (sup.dof[3] || sup.dof[4] || sup.dof[5]) {
        const double zc = z - 1.25 * s;
        push_line(scene.lines, {x - 0.7 * s, y - 0.7 * s, zc}, {x + 0.7 * s, y + 0.7 * s, zc}, support);
        push_line(scene.lines, {x - 0.7 * s, y + 0.7 * s, zc}, {x + 0.7 * s, y - 0.7 * s, zc}, support);
      }
    }
    const SceneColor load_color = scene_color(SceneRole::Load, coloring.dark);
    for (const Load& load : c->loads) {
      if (const auto* f = std::get_if<load::NodalForce>(&load)) {
        if (const Vec3* p = joint_position(model, f->node)) push_arrow(scene.lines, *p, f->f, 2 * s, load_color);
      } else if (const auto* m = std::get_if<load::NodalMoment>(&load)) {
        if (const Vec3* p = joint_position(model, m->node)) push_arrow(scene.lines, *p, m->m, 1.5 * s, kMomentColor);
      } else if (const auto* d = std::get_if<load::Distributed>(&load)) {
        const auto seg = model.segments.find(d->segment);
        if (seg == model.segments.end()) continue;
        const Vec3* a = joint_position(model, seg->second.a);
        const Vec3* b = joint_position(model, seg->second.b);
        if (!a || !b) continue;
        for (int k = 0; k <= 4; ++k) push_arrow(scene.lines, *a + (k / 4.0) * (*b - *a), d->f, s, load_color);
      }
    }
  }

  // 5. Static-results pass.
  if (!mode_shape && view.results_mode && result) {
    const double f = static_deformation_factor(view.amplitude, result->max_displacement, L, input.phase);
    for (std::size_t i = 0; i < mesh->elements.size(); ++i) {
      const MeshElement& e = mesh->elements[i];
      if (view.hidden_segments.count(e.segment)) continue;
      if (i >= result->elements.size() || !result->elements[i]) continue;
      const auto seg = model.segments.find(e.segment);
      if (seg == model.segments.end()) continue;
      const SceneColor color = element_result_color(input, coloring, i, e.segment, seg->second);
      Vec3 a, b;
      if (!element_ends(e, result->displacements, f, a, b)) continue;
      if (wire) {
        push_line(scene.wires, a, b, color);
      } else {
        volumes.push(scene.triangles, e, seg->second, a, b, color);
      }
    }
  }
}

// ------------------------------------------------------------ animation

double animation_factor(bool mode_shape, double phase) {
  return mode_shape ? std::sin(2.0 * kPi * phase) : (1.0 - std::cos(2.0 * kPi * phase)) / 2.0;
}

namespace {

// `full` − `base`, vertex by vertex; false when the lists differ in length.
bool motion_of(const std::vector<SceneVertex>& base, const std::vector<SceneVertex>& full,
               std::vector<SceneMotionVertex>& out) {
  if (base.size() != full.size()) return false;
  out.resize(base.size());
  for (std::size_t i = 0; i < base.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      out[i].position[k] = full[i].position[k] - base[i].position[k];
      out[i].normal[k] = full[i].normal[k] - base[i].normal[k];
    }
  }
  return true;
}

bool all_still(const std::vector<SceneMotionVertex>& list) {
  return std::all_of(list.begin(), list.end(), [](const SceneMotionVertex& v) { return v == SceneMotionVertex{}; });
}

}  // namespace

std::optional<SceneMotion> build_scene_motion(const SceneInput& input, const SceneColoring& coloring, u64 generation) {
  const bool mode_shape = usable_mode_shape(input) != nullptr;
  SceneInput at = input;
  at.phase = 0.0;  // factor 0: the undeformed position
  SceneMotion motion;
  motion.base = build_scene_mesh(at, coloring, generation);
  if (!coloring.deformed) return motion;  // nothing moves with the phase
  at.phase = mode_shape ? 0.25 : 0.5;  // factor 1: the full deformation
  const SceneMesh full = build_scene_mesh(at, coloring, generation);
  if (!motion_of(motion.base.triangles, full.triangles, motion.triangles) ||
      !motion_of(motion.base.lines, full.lines, motion.lines) ||
      !motion_of(motion.base.wires, full.wires, motion.wires)) {
    return std::nullopt;
  }
  if (all_still(motion.triangles) && all_still(motion.lines) && all_still(motion.wires)) {
    motion.triangles.clear();
    motion.lines.clear();
    motion.wires.clear();
  }
  return motion;
}

}  // namespace corvane
