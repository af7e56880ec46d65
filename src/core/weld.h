#pragma once
// Turning an imported wireframe into joints and segments, linking segments
// that cross or touch within the weld tolerance, and listing the pairs of
// collinear segments that overlap.

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/model.h"

namespace corvane {

using Polyline = std::vector<Vec3>;

struct WireframeImportReport {
  // Joint pairs of the whole model with t < d ≤ 5t, lower identifier first.
  std::vector<std::tuple<u64, u64, double>> near_misses;
  std::vector<u64> dangling_nodes;             // joints with exactly one segment end, ascending
  std::vector<std::pair<u64, u64>> overlaps;   // filled by the import driver
  u64 imported_points = 0;                     // polyline points plus isolated points
  u64 nodes_created = 0;
  u64 merged_points = 0;     // received points welded onto an earlier point or an existing joint
  // Segments created; the import driver makes it those the import added,
  // its crossings linked.
  u64 segments_created = 0;
  u64 degenerate = 0;        // pieces whose two points fell on one joint
  // Pieces whose two joints were already joined; the import driver adds
  // those its linking left out.
  u64 duplicates = 0;
  u64 links = 0;             // filled by the import driver
  u64 splits = 0;            // filled by the import driver
  u64 end_merges = 0;        // filled by the import driver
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
// segment per polyline piece between two joints not yet joined. Existing
// joints and segments are never changed. Revision + 1 per joint and segment.
WireframeImportReport weld_wireframe(Model& model, const std::vector<Polyline>& polylines,
                                     const std::vector<Vec3>& points, const std::optional<std::string>& source);

// Joints of the model at which exactly one segment end lies, ascending (a
// segment whose two ends are one joint counts twice there). The welding's
// report lists them before linking; the import and the Edit menu's linking
// count them again on the model they leave.
std::vector<u64> dangling_joints(const Model& model);

inline constexpr u64 kUnlimited = ~u64{0};

// Bounds of the searches below, for a file that could make them run away:
// the crossings of a few long lines number as their square, and segments
// piled over one another pair up as the square of their number.
struct SearchLimits {
  u64 new_segments = kUnlimited;  // segments the cuts of crossings may add
  // Units of work a search may do: cells of its indexes walked, pairs of
  // segments handed out, kept, looked at or moved from a segment to its
  // pieces, pieces made. The time of a search follows them.
  u64 work = kUnlimited;
};

struct CrossingLinkCounts {
  u64 links = 0;
  u64 splits = 0;
  u64 end_merges = 0;
  // A limit ran out, and the model holds the links made so far: the linking
  // stopped before the link whose cuts would pass the new segments
  // (stopped), or when its work ran out (exhausted).
  bool stopped = false;
  bool exhausted = false;
  // When stopped: the cuts that linking reaches at least, those made, those
  // of the link that would pass the allowance and those that the rest of its
  // pass would make.
  u64 splits_reached = 0;
  // Pieces of segments left out because another segment already joins
  // their two joints: a piece a cut would make, or a segment an end merge
  // moves onto such a pair (the segment already there is kept).
  u64 duplicates = 0;
  bool operator==(const CrossingLinkCounts&) const = default;
};

// What a linking found and spent besides its counts: the units of work it
// did, and the pairs of segments of the model it was given that pass within
// the weld tolerance of each other without a common joint (the crossings
// and contacts of the drawing; `counted_all` false when the work ran out
// before the first pass had looked at every pair).
struct LinkingWork {
  u64 work = 0;
  u64 touching = 0;
  bool counted_all = false;
  u64 counted_at = 0;  // the work done when they were all counted
};

// Gives a shared joint to segments that pass within the weld tolerance of
// each other without sharing one, pass after pass until a pass links
// nothing. A pass links each segment at most once, from the positions it
// started with; the pieces its cuts make take part from the next pass on.
// The time follows the pairs looked at and the cuts made, whatever the
// order of the drawing or the lengths of its lines. No link leaves two
// segments on the same two joints (see `duplicates`). With links 0 the
// model is untouched. `spent`, when given, receives what it found and spent.
CrossingLinkCounts link_crossings(Model& model, const SearchLimits& limits = {}, LinkingWork* spent = nullptr);

struct SegmentOverlap {
  u64 first = 0;      // the reference line, lower identifier
  u64 second = 0;
  double length = 0;  // stretch of `first` covered by the projection of `second`, mm
  bool operator==(const SegmentOverlap&) const = default;
};

// Pairs of segments on one line overlapping by more than the tolerance,
// ordered by first then second. Reads the model only.
std::vector<SegmentOverlap> find_overlapping_segments(const Model& model);

struct OverlapSearch {
  std::vector<SegmentOverlap> pairs;
  bool exhausted = false;  // gave up when its work ran out
  u64 work = 0;            // units of work done
};
// The same, the list stopping after `most` + 1 pairs (more than `most`
// entries say there are more) and the search giving up past `limits.work`
// units of work (cells and entries its index walks, pairs handed out by it
// and looked at).
OverlapSearch find_overlapping_segments(const Model& model, std::size_t most, const SearchLimits& limits);

}  // namespace corvane
