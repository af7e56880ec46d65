#pragma once
// Picking: a ray through the pointer tested against the joints, the
// segments or the finite elements of the deformed mesh. Tolerances grow with
// depth so that they stay a fixed number of points on the screen; the
// candidate closest to the ray relative to its tolerance wins, the earliest
// in scan order (identifier, element index) on a tie. The plain picks scan
// linearly; the prepared ones below skip what lies out of reach.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "app/commands/editing.h"
#include "app/viewport/camera.h"
#include "app/viewport/view_state.h"
#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/recovery.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// Closest approach of a ray and a segment.
struct RayApproach {
  double distance = 0;  // mm
  double t = 0;         // ≥ 0, along the ray (mm for a unit direction)
  double s = 0;         // in [0, 1], along the segment from a
  bool operator==(const RayApproach&) const = default;
};

struct SegmentPick {
  u64 segment = 0;
  double s = 0;  // from end a to end b
  bool operator==(const SegmentPick&) const = default;
};

struct ElementPick {
  std::size_t element = 0;  // index in the mesh's element list
  double s = 0;             // from the element's first node to its second
  bool operator==(const ElementPick&) const = default;
};

// Tolerance factors: R/2 points on the screen at any depth.
inline constexpr double kJointPickFactor = 20;
inline constexpr double kSegmentPickFactor = 16;

// factor · max(depth, 1) · tan(fov_y / 2) / max(height, 1), in mm.
double pick_tolerance(double factor, double depth, double fov_y, double height);

RayApproach ray_segment_closest(const Vec3& origin, const Vec3& direction, const Vec3& a, const Vec3& b);

// True when no segment ends at the joint (an isolated joint), or when at
// least one segment ending there is not hidden.
bool node_is_pickable(const Model& model, const ViewState& view, u64 joint);
bool node_is_pickable(const CorvaneApp& app, u64 joint);

// The joint under the ray among those that `node_is_pickable` lets through.
std::optional<u64> pick_node(const Model& model, const ViewState& view, const PickRay& ray, double fov_y,
                             double height);
// The joint under the ray among the ends of segments active in the case (no
// case: not disabled); isolated joints are never offered.
std::optional<u64> pick_node_for_case(const Model& model, const PickRay& ray, double fov_y, double height,
                                      const LoadCase* load_case);

// The segment under the ray, hidden ones and those with a missing end left out.
std::optional<SegmentPick> pick_segment(const Model& model, const PickRay& ray, double fov_y, double height,
                                        const std::set<u64>& hidden);
// The same with the view's hidden segments.
std::optional<SegmentPick> pick_segment(const CorvaneApp& app, const PickRay& ray, double fov_y, double height);

// A pickable joint first, whatever the segments; else a point on a visible segment.
PickPoint pick_point(const CorvaneApp& app, const PickRay& ray, double fov_y, double height);

// The element of the deformed mesh under the ray: ends at node + amplitude ×
// translation. Elements without a result (inactive) are skipped, and so is
// any element whose index, node indices or displacement rows lie outside the
// lists (a result that does not belong to this mesh): nothing is read out of
// bounds.
std::optional<ElementPick> pick_element(const Mesh& mesh, const CaseResult& result, double amplitude,
                                        const PickRay& ray, double fov_y, double height);

// ---- the same picks, prepared for many rays
//
// The hover picks under the pointer in every frame. These indexes hold the
// candidates' end points, read once, and a bounding sphere around every run
// of kPickRun candidates taken in scan order; a pick skips a run whose
// sphere no point of which can lie within tolerance of the ray (the
// tolerance at the sphere's far side bounds that of every point inside), and
// measures the others in scan order as the full scan does, so the answer is
// the full scan's, ties included. They are made again when their inputs
// change (the scene's key covers them).

inline constexpr std::size_t kPickRun = 64;

struct PickSphere {
  Vec3 centre{};
  double radius = 0;
};

// The deformed elements of one result at one amplitude factor.
struct ElementPickIndex {
  double amplitude = 0;               // the factor it was made with
  std::vector<Vec3> a, b;             // deformed ends, per element
  std::vector<std::uint8_t> usable;   // 1: the element has a result and its nodes exist
  std::vector<PickSphere> runs;       // elements [k·kPickRun, (k + 1)·kPickRun)
};
ElementPickIndex element_pick_index(const Mesh& mesh, const CaseResult& result, double amplitude);
// pick_element of the mesh, result and amplitude the index was made from.
std::optional<ElementPick> pick_element(const ElementPickIndex& index, const PickRay& ray, double fov_y,
                                        double height);

// The model's segments with both ends present, in ascending identifier.
struct SegmentPickIndex {
  std::vector<u64> ids;
  std::vector<Vec3> a, b;
  std::vector<PickSphere> runs;
};
SegmentPickIndex segment_pick_index(const Model& model);
// pick_segment of the model the index was made from, with the hidden set.
std::optional<SegmentPick> pick_segment(const SegmentPickIndex& index, const PickRay& ray, double fov_y,
                                        double height, const std::set<u64>& hidden);

// The model's joints, in ascending identifier.
struct JointPickIndex {
  std::vector<u64> ids;
  std::vector<Vec3> positions;
  std::vector<PickSphere> runs;
};
JointPickIndex joint_pick_index(const Model& model);
// pick_node of the model the index was made from, with `pickable` (one entry
// per joint of the index, in its order, 1: may be picked; the joints' facts
// of the view) in place of node_is_pickable.
std::optional<u64> pick_node(const JointPickIndex& index, const std::vector<std::uint8_t>& pickable,
                             const PickRay& ray, double fov_y, double height);

// pick_point of the application through the indexes of its model (the
// joints' with the view's pickable joints, the segments').
PickPoint pick_point(const CorvaneApp& app, const JointPickIndex& joints, const std::vector<std::uint8_t>& pickable,
                     const SegmentPickIndex& segments, const PickRay& ray, double fov_y, double height);

// Distance on the screen from p to the segment ab (to a when a = b).
float screen_segment_distance(ui::Vec2 p, ui::Vec2 a, ui::Vec2 b);

// a[i] + (b[i] − a[i]) · t for i in [begin, end); indices past 6 are not read.
std::vector<double> lerp_dof_values(const std::array<double, 6>& a, const std::array<double, 6>& b, double t,
                                    std::size_t begin, std::size_t end);

}  // namespace corvane
