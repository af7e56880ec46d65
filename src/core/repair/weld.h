#pragma once
// Turning an imported wireframe into joints and segments.

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/model.h"
#include "core/repair/search_limits.h"

namespace corvane {

using Polyline = std::vector<Vec3>;

struct WireframeImportReport {
  // Joint pairs of the whole model with t < d ≤ 5t, lower identifier first:
  // all of them, or the first of them where the caller bounds the list (the
  // import keeps those its report lists); near_miss_count counts them all.
  std::vector<std::tuple<u64, u64, double>> near_misses;
  u64 near_miss_count = 0;
  std::vector<u64> dangling_nodes;             // joints with exactly one segment end, ascending
  std::vector<std::pair<u64, u64>> overlaps;   // filled by the import driver
  u64 imported_points = 0;                     // polyline points plus isolated points
  u64 nodes_created = 0;
  u64 merged_points = 0;     // received points welded onto an earlier point or an existing joint
  // Segments created; the import driver makes it those the import added,
  // its crossings linked.
  u64 segments_created = 0;
  // Pieces whose two points fell on one joint; the import driver adds the
  // segments that linking or settling squeezed onto one joint.
  u64 degenerate = 0;
  // Pieces whose two joints were already joined, by one segment or by a
  // chain of segments of the model that each lie within the tolerance of
  // the piece; the import driver adds those its linking left out.
  u64 duplicates = 0;
  // Filled by the import driver: the crossing links that stay, their cuts
  // and their merges of two ends.
  u64 links = 0;
  u64 splits = 0;
  u64 end_merges = 0;
  // Filled by the import driver: the cuts and joint merges of segments
  // drawn along one another (settled, or linked where no crossing stays).
  u64 overlap_cuts = 0;
  u64 overlap_merges = 0;
  // Filled by the import driver: what linking and settling did to the
  // project's own segments among themselves, apart from what the import
  // brought: its segments left out in favour of one of its own with the
  // same data (their loads go to it), its cuts and its joints merged.
  u64 project_duplicates = 0;
  u64 project_cuts = 0;
  u64 project_merges = 0;
  u64 isolated_points = 0;
  // Filled by the import driver: curves and isolated points left out because
  // a point of theirs is not finite or lies beyond the coordinate limit.
  u64 out_of_range_curves = 0;
  u64 out_of_range_points = 0;
  // Filled by the import driver: B-splines left out because a control point
  // of theirs is not finite or lies beyond that limit, wherever their points lie.
  u64 control_point_curves = 0;
  bool operator==(const WireframeImportReport&) const = default;
};

// Welds the points of the polylines and the isolated points (and the model's
// existing joints) within the weld tolerance into joints, and creates one
// segment per polyline piece between two joints not yet joined: neither by
// a segment (before the call, or made by an earlier piece), nor by a chain
// of segments that were in the model before the call along the piece,
// taken between its two joints or as drawn (the line is drawn there
// already: a second import of a drawing whose crossings were linked adds
// nothing). A chain lies along the piece when each of its joints lies
// within t of it, or within 2t where linking put a joint of the line: the
// end of another segment whose closest approach to the piece, within t of
// it, lies within t of the joint (linking merged the line into that end),
// or within t of the segment between two joints next to it that lie
// within t of the piece (linking cut a piece that an earlier cut had moved
// off the line). A piece from a joint there to a point p that welds onto
// none is drawn already too when such a chain leads to a joint v within 3t
// of p where linking may have merged the line's end: p lies within t of
// the chain's last segment u–v, or within t of its line and no further
// than t past v, or within t of another segment at v at a point within t
// of v; and a piece between two points that weld onto none, when such a
// chain joins a joint where the first point so ends to one where the
// second does. A point all of whose pieces are drawn already, that is
// neither isolated nor alone in its polyline, makes no joint and counts as
// merged. Existing joints and segments are never changed. Revision + 1 per
// joint and segment. The report lists every near miss.
WireframeImportReport weld_wireframe(Model& model, const std::vector<Polyline>& polylines,
                                     const std::vector<Vec3>& points, const std::optional<std::string>& source);

// Units of work of the weld and of the near-miss search: a point placed in
// a grid, a cell looked for, a pair of points compared, a joint's segment
// looked at along a chain (six units); about two nanoseconds each.
struct WeldRun {
  WireframeImportReport report;  // without near misses (find_near_misses)
  // The work ran out before anything was made: the model is untouched.
  bool exhausted = false;
  // It ran out following chains of the model's segments along the pieces
  // (their joints all on joints there), not grouping the points.
  bool on_chains = false;
  u64 work = 0;      // units spent
  u64 points = 0;    // points welded: the model's joints and those received
  u64 segments = 0;  // segments of the model before the weld
};

// weld_wireframe within `work` units, without the near-miss search. Points
// that share a cell of the weld grid small enough for any two of its points
// to lie within the tolerance form one group without being compared, and
// two cells already in one group are not compared either: what is left to
// compare is charged, so a crowd of points at one spot costs the time of
// its cells. The groups, joints and segments are those of the plain rule.
WeldRun weld_within_work(Model& model, const std::vector<Polyline>& polylines, const std::vector<Vec3>& points,
                         const std::optional<std::string>& source, u64 work = kUnlimited);

// The near misses of the model: joint pairs with t < d ≤ 5t, in the order
// of the report (by the first joint, then by the cell of the second around
// it, then by the second), the first `listed` of them kept and all counted,
// within `work` units (exhausted: the search stopped, the count is short).
struct NearMissSearch {
  std::vector<std::tuple<u64, u64, double>> listed;
  u64 count = 0;
  bool exhausted = false;
  u64 work = 0;
};
NearMissSearch find_near_misses(const Model& model, std::size_t listed = ~std::size_t{0}, u64 work = kUnlimited);

// Joints of the model at which exactly one segment end lies, ascending (a
// segment whose two ends are one joint counts twice there). The welding's
// report lists them before linking; the import and the Edit menu's linking
// count them again on the model they leave.
std::vector<u64> dangling_joints(const Model& model);

}  // namespace corvane
