#pragma once
// Listing the pairs of collinear segments that overlap.

#include <cstddef>
#include <vector>

#include "core/model.h"
#include "core/repair/search_limits.h"

namespace corvane {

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
