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
  u64 segments_created = 0;
  u64 degenerate = 0;        // pieces whose two points fell on one joint
  u64 duplicates = 0;        // pieces whose two joints were already joined
  u64 links = 0;             // filled by the import driver
  u64 splits = 0;            // filled by the import driver
  u64 end_merges = 0;        // filled by the import driver
  u64 isolated_points = 0;
  // Filled by the import driver: curves and isolated points left out because
  // a point of theirs is not finite or lies beyond the coordinate limit.
  u64 out_of_range_curves = 0;
  u64 out_of_range_points = 0;
  bool operator==(const WireframeImportReport&) const = default;
};

// Welds the points of the polylines and the isolated points (and the model's
// existing joints) within the weld tolerance into joints, and creates one
// segment per polyline piece between two joints not yet joined. Existing
// joints and segments are never changed. Revision + 1 per joint and segment.
WireframeImportReport weld_wireframe(Model& model, const std::vector<Polyline>& polylines,
                                     const std::vector<Vec3>& points, const std::optional<std::string>& source);

struct CrossingLinkCounts {
  u64 links = 0;
  u64 splits = 0;
  u64 end_merges = 0;
  // The allowance of new segments ran out: the linking stopped before the
  // link that would have passed it, the model holding the links made so far.
  bool stopped = false;
  bool operator==(const CrossingLinkCounts&) const = default;
};

inline constexpr u64 kUnlimited = ~u64{0};

// Gives a shared joint to segments that pass within the weld tolerance of
// each other without sharing one, in at most 32 passes. With links 0 the
// model is untouched. Each cut adds a segment; `new_segments` bounds how many
// the linking may add (a file's crossings can outnumber its segments by far).
CrossingLinkCounts link_crossings(Model& model, u64 new_segments = kUnlimited);

struct SegmentOverlap {
  u64 first = 0;      // the reference line, lower identifier
  u64 second = 0;
  double length = 0;  // stretch of `first` covered by the projection of `second`, mm
  bool operator==(const SegmentOverlap&) const = default;
};

// Pairs of segments on one line overlapping by more than the tolerance,
// ordered by first then second. Reads the model only. The list stops after
// `most` + 1 pairs (collinear segments can overlap pair by pair, in numbers
// that grow as their square): more than `most` entries say there are more.
std::vector<SegmentOverlap> find_overlapping_segments(const Model& model, std::size_t most = kUnlimited);

}  // namespace corvane
