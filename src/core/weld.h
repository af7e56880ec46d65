#pragma once
// Turning an imported wireframe into joints and segments.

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

}  // namespace corvane
