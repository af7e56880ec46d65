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
// material, subdivisions, rigid and disabled flags, switched off in the
// same load cases and listed in the same configurations (its distributed
// loads can go to the other), and its section standing alike in space
// (section_stands_alike). False when either is missing.
bool same_member_data(const Model& model, u64 x, u64 y);

// Whether two segments with the same section, along one line, hold it alike
// in space: their local axes as the solver computes them (on the line of
// `x`, each the way it runs), compared as far as the section's shape can
// tell them apart. A round tube or bar stands alike at any roll; a
// rectangle or an I, doubly symmetric, when their y axes lie along one line
// (a half turn, or a member drawn the other way with its section mirrored
// onto itself); a square also a quarter turn apart; a custom section when
// its y axes lie along one line and its stress points map onto themselves
// (at any roll when it is marked round with equal bending and shear
// values). A segment without a section (or naming none there is) is taken
// as a doubly symmetric one. Missing or coincident end joints: alike only
// with the same orientation and the same joints, the same way.
bool section_stands_alike(const Model& model, const Segment& x, const Segment& y);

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

struct Dissolved {
  DissolveOutcome outcome = DissolveOutcome::Refused;
  u64 joined = 0;  // SegmentsJoined: the segment made
  // The cases, ascending, where the two segments carried different loads
  // per millimetre: the joined segment carries their sum evenly along it.
  std::vector<u64> evened;
  bool operator==(const Dissolved&) const = default;
};

// Where both joints of a merge carried a support in a case and prescribed
// one direction with different values: the value of the joint kept stays.
struct SupportClash {
  u64 node = 0;  // the joint kept
  u64 load_case = 0;
  bool operator==(const SupportClash&) const = default;
};

struct MergeOutcome {
  std::vector<SupportClash> clashes;  // by case, ascending
  std::vector<u64> collapsed;         // segments deleted, both ends on the joint kept, ascending
  bool operator==(const MergeOutcome&) const = default;
};

// Places a joint at p: an existing joint within the tolerance (revision + 0),
// else a cut of the nearest segment passing within it (+ 2), else a new free
// joint (+ 1). Nothing (model untouched) only when no identifier is left.
std::optional<PlaceNodeOutcome> add_node_at(Model& model, const Vec3& p);

// Every reference to `remove` becomes `keep` (segments, supports, nodal
// loads and sensors), then `remove` is deleted. Revision + 1 per segment
// deleted, + 1; nothing for equal or absent joints.
// - The supports of both joints in a case become one on `keep`, where the
//   first of them stood in the case's list, restraining every direction
//   either restrained; where both prescribed a direction with different
//   values, the value of `keep` stays (told in `clashes`).
// - A segment left with both ends on one joint is deleted (with its place in
//   the cases' switched-off sets and in the configurations); each of its
//   distributed loads that acted (the segment neither disabled nor switched
//   off in the case, and longer than nothing) becomes a nodal force on
//   `keep` in its place, its total in global axes.
MergeOutcome merge_nodes(Model& model, u64 keep, u64 remove);
// The same for a caller that knows, ascending, the segments that name
// `remove` and those whose two ends are already one joint (any others it
// lists are passed over): the same outcome without a look through every
// segment.
MergeOutcome merge_nodes(Model& model, u64 keep, u64 remove, std::span<const u64> segments);

// Deletes the segments at the joint, the joint, its supports and nodal loads.
// Revision + 1 per segment deleted, + 1, always.
void delete_node(Model& model, u64 node);

// Removes a joint carrying no segment, one segment or two segments; two
// segments are replaced by one between their far ends, with the properties
// of the lower identifier, switched off in the cases and listed in the
// configurations where both were (neither is named there any more). The
// joined segment carries the distributed loads of both, one load per case
// and frame, where the first of them stood: their totals summed in global
// axes, turned into its own axes for loads given in a member's own. Where
// it is active in a case, what did not act there (on a segment disabled or
// switched off in the case) is not carried. A joint carrying a segment
// whose both ends are that joint is refused.
Dissolved dissolve_node(Model& model, u64 node);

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
