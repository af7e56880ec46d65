#pragma once
// Editing operations on the wireframe: segments (delete, split, straight runs,
// mirroring about a principal plane) and joints (place, merge, delete,
// dissolve, move onto, project onto and extend to a segment).
//
// Every operation works in place on the model, draws new identifiers from
// next_id in the order of creation and raises revision as each one states.
// An absent identifier or degenerate geometry gives the result that means
// "nothing was done" and leaves the model untouched; delete_segment and
// delete_node raise revision by one in every case. Geometric tests use the
// effective weld tolerance. The operations never refuse a model whose segment
// names a missing joint: such a segment is left alone where positions are
// needed. They also never start an edit they could not finish because the
// identifier counter is exhausted.

#include <optional>
#include <set>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/model.h"

namespace corvane {

// ---------------------------------------------------------------- segments

// Removes the segment, its entries in every case's deactivated set and its
// distributed loads. End joints stay. Revision + 1, also for an absent segment.
void delete_segment(Model& model, u64 segment);

// For segments already removed from the model as duplicates of another on
// the same two joints (in one sweep, as deleting them would have done):
// they leave every case's deactivated set and every configuration. Their
// distributed loads are the caller's (see core/repair/lineage.h). Revision
// unchanged.
void settle_duplicates(Model& model, const std::vector<u64>& dropped);

// Whether a segment may be left out in favour of another on the same two
// joints without losing anything the user gave it: the same section,
// material, orientation, subdivisions, rigid and disabled flags, switched
// off in the same load cases and listed in the same configurations (its
// distributed loads can go to the other). False when either is missing.
bool same_member_data(const Model& model, u64 x, u64 y);

// Who shares out a cut segment's distributed loads: the cut itself, or a
// caller that cuts many segments at once and shares them out in one sweep.
enum class LoadSharing { Now, ByCaller };

// Cuts the segment at pa + t·(pb − pa): a new joint N there, then a new segment
// from N to the old b with every property of the segment, which now ends at N.
// What the segment carried goes on along its length: cases that deactivate
// it and configurations that list it take the new part too, and each of its
// distributed loads is shared between the two parts in proportion to their
// lengths (t and 1 − t of its total: the same load per millimetre), the new
// part's right after the segment's in its case. Returns N (revision + 2), or
// nothing when the segment or one of its joints is missing.
std::optional<u64> split_segment_at(Model& model, u64 segment, double t, LoadSharing loads = LoadSharing::Now);

// The segments that continue the given one most straightly through its joints,
// as long as each turn is at most max_angle (radians). Empty for an absent segment.
std::set<u64> select_straight_run(const Model& model, u64 segment, double max_angle);

enum class MirrorPlane { XY, XZ, YZ };

struct MirrorOutcome {
  std::vector<u64> created;  // image segments created, in creation order
  std::vector<u64> updated;  // existing segments that received properties, in processing order
  u64 segments_created = 0;
  u64 nodes_created = 0;
  u64 segments_updated = 0;
  u64 segments_skipped = 0;  // image is the segment itself, or both ends share one image joint
  bool operator==(const MirrorOutcome&) const = default;
};

// Mirrors the listed segments about the plane, reusing joints within the
// tolerance of an image point and segments already joining two image joints.
// Revision + 1 per image joint, + 1 when anything was created or updated.
MirrorOutcome mirror_segments(Model& model, const std::vector<u64>& segments, MirrorPlane plane);

// ---------------------------------------------------------------- joints

namespace place_node {
struct Existing {
  u64 node = 0;  // a joint already lay within the tolerance
  bool operator==(const Existing&) const = default;
};
struct OnSegment {
  u64 node = 0;     // the new joint, at the foot on the segment
  u64 segment = 0;  // the split segment, now from its old a to the new joint
  bool operator==(const OnSegment&) const = default;
};
struct Created {
  u64 node = 0;  // a free joint at the point
  bool operator==(const Created&) const = default;
};
}  // namespace place_node

using PlaceNodeOutcome = std::variant<place_node::Existing, place_node::OnSegment, place_node::Created>;

enum class DissolveOutcome { NodeDeleted, NodeAndSegmentsDeleted, SegmentsJoined, Refused };

// Places a joint at p: an existing joint within the tolerance (revision + 0),
// else a cut of the nearest segment passing within it (+ 2), else a new free
// joint (+ 1). Nothing (model untouched) only when no identifier is left.
std::optional<PlaceNodeOutcome> add_node_at(Model& model, const Vec3& p);

// Every reference to `remove` becomes `keep` (segments, supports, nodal
// loads and sensors), segments left with both ends on one joint are
// deleted, duplicate supports on `keep` dropped, then `remove` is deleted. Revision + 1 per segment deleted, + 1; nothing for equal or
// absent joints.
void merge_nodes(Model& model, u64 keep, u64 remove);
// The same for a caller that knows, ascending, the segments that name
// `remove` and those whose two ends are already one joint (any others it
// lists are passed over): the same outcome without a look through every
// segment.
void merge_nodes(Model& model, u64 keep, u64 remove, std::span<const u64> segments);

// Deletes the segments at the joint, the joint, its supports and nodal loads.
// Revision + 1 per segment deleted, + 1, always.
void delete_node(Model& model, u64 node);

// Removes a joint carrying no segment, one segment or two segments; two
// segments are replaced by one between their far ends. A joint carrying a
// segment whose both ends are that joint is refused.
DissolveOutcome dissolve_node(Model& model, u64 node);

// Moves the joint to the parameter t (clamped to [0.001, 0.999]) of the
// segment and cuts the segment there. Revision + 3 when moved.
bool move_node_onto_segment(Model& model, u64 node, u64 segment, double t);

// Cuts the segment at the foot of the perpendicular from the joint; returns
// the new joint (revision + 2). The joint itself is neither moved nor joined.
std::optional<u64> project_node_onto_segment(Model& model, u64 node, u64 segment);

// Continues the best-aligned segment ending at the joint until it reaches the
// target, cuts the target there and joins the joint to the cut. Returns the
// new joint and the joining segment (revision + 4).
std::optional<std::pair<u64, u64>> extend_node_to_segment(Model& model, u64 node, u64 target);

// Identifiers, ascending, of the segments with an end at the joint.
std::vector<u64> segments_at_node(const Model& model, u64 node);

// Whether `count` identifiers can still be taken from next_id.
bool ids_available(const Model& model, u64 count);

}  // namespace corvane
