#pragma once
// The scene of the 3D view: the model, its mesh and its results turned into
// three flat lists of coloured vertices (lit triangles, one-pixel lines and
// thick wires) that either renderer uploads and draws unchanged.
//
// All geometry is computed in double precision in model millimetres and
// stored in single precision. Sizes of the symbols derive from the scene size
// L, the diagonal of the joints' bounding box. The lists are appended in a
// fixed order (model pass, mode-shape pass, supports and loads, static
// results pass); renderers and tests rely on it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/viewport/view_state.h"
#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/recovery.h"

namespace corvane {

// One vertex as both renderers declare it to the GPU: 40 bytes, position at
// byte 0, normal at 12, colour at 24.
struct SceneVertex {
  std::array<float, 3> position{};  // model millimetres
  std::array<float, 3> normal{};    // unit; (0, 0, 1) on every line vertex
  std::array<float, 4> rgba{};      // components 0..1, alpha 1
  bool operator==(const SceneVertex&) const = default;
};
static_assert(sizeof(SceneVertex) == 40);
static_assert(offsetof(SceneVertex, position) == 0);
static_assert(offsetof(SceneVertex, normal) == 12);
static_assert(offsetof(SceneVertex, rgba) == 24);

struct SceneMotion;

struct SceneMesh {
  std::vector<SceneVertex> triangles;  // three vertices per triangle
  std::vector<SceneVertex> lines;      // two vertices per line, drawn one pixel wide
  std::vector<SceneVertex> wires;      // two per line, drawn four times one pixel apart
  u64 generation = 0;                  // as given by the caller
  // A frame of an animation: its own lists are empty; it shows the lists of
  // `motion->base` with every vertex moved by `factor` times its motion.
  // The renderers keep that geometry between frames (it carries its own
  // generation) and only hand them the factor.
  std::shared_ptr<const SceneMotion> motion;
  float factor = 0;
  bool operator==(const SceneMesh&) const = default;
};

// How far a vertex of an animated scene moves at factor 1: the difference
// between the scene at the full deformation and at none. 24 bytes, position
// at byte 0 and normal at 12, as the renderers declare it.
struct SceneMotionVertex {
  std::array<float, 3> position{};
  std::array<float, 3> normal{};
  bool operator==(const SceneMotionVertex&) const = default;
};
static_assert(sizeof(SceneMotionVertex) == 24);

// The geometry of an animation, built once for all its phases: the scene at
// the undeformed position and, per vertex of its three lists, the motion to
// the full deformation. Empty motion lists: nothing moves (the scene is not
// deformed), the base is drawn as it is.
struct SceneMotion {
  SceneMesh base;
  std::vector<SceneMotionVertex> triangles, lines, wires;
  bool moves() const { return !triangles.empty() || !lines.empty() || !wires.empty(); }
  bool operator==(const SceneMotion&) const = default;
};

// The lists a scene draws: its own, or those of its motion's base.
inline const SceneMesh& scene_lists(const SceneMesh& scene) { return scene.motion ? scene.motion->base : scene; }

using SceneColor = std::array<float, 4>;  // RGBA, 0..1

// What the builder reads. The references and pointers are borrowed for the
// call only. A case result or a mode shape is handed in only when it belongs
// to the current mesh; one whose rows are not one per mesh node is ignored.
struct SceneInput {
  std::optional<std::pair<u64, u64>> overlap_pair;  // shown in the two overlap colours
  std::optional<double> phase;                      // animation phase in [0, 1); none when still
  const Model& model;
  const ViewState& view;
  const Mesh* mesh = nullptr;
  const CaseResult* case_result = nullptr;                     // the active case's static result
  const std::vector<std::array<double, 6>>* mode_shape = nullptr;  // one record per mesh node
  std::optional<Rgb> unassigned_color;  // preference colour of segments without section or material
  // The theme's variant of the scene colours; none: the current palette's.
  // A scene built away from the interface thread says which it wants.
  std::optional<bool> dark_theme;
};

SceneMesh build_scene_mesh(const SceneInput& input, u64 generation);

struct SceneColoring;
// The same with the colouring already decided for these inputs.
SceneMesh build_scene_mesh(const SceneInput& input, const SceneColoring& coloring, u64 generation);
// The same into `scene`, whose lists are emptied first and whose memory is
// used again (an earlier scene's, that nothing else holds any more): a
// scene of hundreds of megabytes then costs no fresh memory to fill.
void build_scene_mesh_into(SceneMesh& scene, const SceneInput& input, const SceneColoring& coloring,
                           u64 generation);

// The factor of an animation at `phase` on its full deformation: a static
// result grows from undeformed to full and back, (1 − cos 2πφ) / 2; a mode
// shape swings both ways, sin 2πφ. The deformed passes draw with
// factor × their still deformation factor.
double animation_factor(bool mode_shape, double phase);

// The animation of the scene of `input` (its phase is not read): the scene
// at factor 0 with generation `generation`, and the motion of every vertex
// to factor 1. The scene at any factor g is then base + g × motion: exactly
// so for lines and wires, whose ends move with their nodes; beam volumes
// also turn with their elements, which the blend of the two exact shapes
// follows to second order: within about r θ² / 8 between them and r θ² at
// the opposite swing of a mode (r the section's half-size, θ the element's
// rotation at full deformation; 0.3 mm for a 60 mm tube turned by 0.1 rad).
// The cross-section of a deformed element keeps the orientation of its
// undeformed segment (`carried_axes`), so the two shapes hold the same
// section and the blend keeps its extents. None when the two shapes do not
// have the same vertices (an element degenerate in one of them): the caller
// then builds every phase.
std::optional<SceneMotion> build_scene_motion(const SceneInput& input, const SceneColoring& coloring, u64 generation);

// ---- sizes

// Diagonal of the joints' bounding box, at least 1 mm; 1000 mm without joints.
double scene_size(const Model& model);

// Half-size of a segment's volume: from its section's shape when it has one
// that exists, else 0.004 L; never below 0.0008 L.
double segment_half_size(const Model& model, const Segment& segment, double scene_size);

double joint_marker_radius(double scene_size);          // max(0.005 L, 2 mm)
double wire_mesh_marker_radius(double scene_size);      // max(0.0035 L, 1.5 mm)
double support_symbol_size(double scene_size);          // s = 0.03 L

// Factor on the displacements of a static result: the amplitude when set,
// else 0.1 L / max(largest displacement, 1e-12); times (1 − cos 2πφ) / 2
// while animating, so the shape grows from undeformed to full and back.
double static_deformation_factor(const std::optional<double>& amplitude, double max_displacement,
                                 double scene_size, const std::optional<double>& phase);
// Factor on a mode shape (largest translation 1): 0.1 L × sin 2πφ, 0.1 L when still.
double mode_deformation_factor(double scene_size, const std::optional<double>& phase);

// The case result and the mode shape the builder may read: present, with a
// mesh, and one row per mesh node; else null.
const CaseResult* usable_case_result(const SceneInput& input);
const std::vector<std::array<double, 6>>* usable_mode_shape(const SceneInput& input);

// Whether the scene shows a deformed shape (a mode shape, or a static result
// in the results view).
bool scene_is_deformed(const SceneInput& input);

// ---- primitives (appended to `list`)

void push_line(std::vector<SceneVertex>& list, const Vec3& a, const Vec3& b, const SceneColor& color);
void push_triangle(std::vector<SceneVertex>& list, const std::array<std::pair<Vec3, Vec3>, 3>& corners,
                   const SceneColor& color);
// A box along a→b: the rectangle [oy ± hy] × [oz ± hz] of the (y, z) plane at
// both ends; four long faces and two end faces, 12 flat triangles. Nothing
// for a→b shorter than 1e-9 mm or a half-extent that is not positive.
void push_box_prism(std::vector<SceneVertex>& list, const Vec3& a, const Vec3& b, const Vec3& y, const Vec3& z,
                    double hy, double hz, double oy, double oz, const SceneColor& color);
// An octagonal prism of radius r along a→b, 16 smoothly shaded triangles,
// no end faces. Nothing for a→b shorter than 1e-9 mm.
void push_round_prism(std::vector<SceneVertex>& list, const Vec3& a, const Vec3& b, double r,
                      const SceneColor& color);
// The same with its ring turned by the unit axes p and q across a→b: the
// eight directions are cos(k·45°) p + sin(k·45°) q.
void push_round_prism(std::vector<SceneVertex>& list, const Vec3& a, const Vec3& b, const Vec3& p, const Vec3& q,
                      double r, const SceneColor& color);
// An octahedron: 8 flat triangles, one per octant.
void push_node_marker(std::vector<SceneVertex>& list, const Vec3& centre, double radius, const SceneColor& color);
// A line arrow along v ending at the tip: shaft of `length`, two head lines
// of 0.25 × length. Nothing for |v| < 1e-12.
void push_arrow(std::vector<SceneVertex>& list, const Vec3& tip, const Vec3& v, double length,
                const SceneColor& color);
// The volume of a segment or element by its section's shape (octagonal prism
// of `half_size` without a known section or for a custom one).
void push_beam_volume(std::vector<SceneVertex>& list, const std::map<u64, Section>& sections,
                      const Segment& segment, const Vec3& a, const Vec3& b, double half_size,
                      const SceneColor& color);

// ---- the cross-section of a deformed element
//
// A deformed element's volume is drawn across the axes of its undeformed
// segment's volume (the section's local y and z, the axes the analysis uses,
// for the box shapes; the ring's p and q for the octagonal prisms), carried
// onto the element's deformed direction: the deformed shape and every phase
// of an animation show the section the undeformed model shows.

// `axes` carried onto the direction a→b by the smallest rotation that turns
// axes.x onto it (parallel transport), so that the cross-section keeps its
// orientation however far the element turns. Against a reversed direction
// (within about 0.1°) the turn is half a revolution about axes.y. None for
// a→b shorter than 1e-9 mm or not finite.
std::optional<LocalAxes> carried_axes(const LocalAxes& axes, const Vec3& a, const Vec3& b);

}  // namespace corvane
