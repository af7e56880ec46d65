#pragma once
// Listing the pairs of collinear segments that overlap.

#include <cstddef>
#include <optional>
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

// The stretch (mm) of segment `first` that `second` covers when the two lie
// on one line and overlap by more than the tolerance, as the search lists
// them; none when they do not, or when either (or one of its joints) is
// missing. Time log n.
std::optional<double> overlap_length(const Model& model, u64 first, u64 second);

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

// A count, never above the truth, of the pairs find_overlapping_segments
// lists, for a search that gave up before it had counted them: segments
// drawn on one line (direction and line alike to rounding, each end within
// t/4 of the line of the first, turned from it by little enough over the
// stretch they cover) are counted by pairs that overlap along it by more
// than 1.75 t, without listing them. A crowd of lines drawn over one
// another along a line (what makes every search of the wireframe costly)
// is counted whole. Time n log n in the segments, whatever their layout.
u64 count_collinear_overlaps(const Model& model);

}  // namespace corvane
