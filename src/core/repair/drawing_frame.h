#pragma once
// The axes of a drawing's own: a building drawn in site coordinates, or a
// CAD export tilted, lies at an angle to the model's axes, and the boxes of
// its members (which the searches for crossings and overlaps index) are as
// large as their projections on those axes. In axes of its own they are as
// thin as along the model's.

#include <utility>
#include <vector>

#include "core/model.h"
#include "core/repair/box_index.h"

namespace corvane {

// A rotation of the model's axes: positions in the frame are their
// components along three orthonormal axes. The model's own axes when not
// `turned` (positions then taken as they are, without rounding).
struct DrawingFrame {
  bool turned = false;
  Vec3 axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  // The box, in the frame, of the segment from p to q. Turning rounds each
  // coordinate by a few units in the last place of the position's largest
  // one: the box is grown by far more than that (kRounding times it), so
  // that two segments whose boxes pass the extent test with t in the
  // model's axes and lie within t of each other pass it in the frame too.
  Box box_of(const Vec3& p, const Vec3& q) const;
  static constexpr double kRounding = 1e-13;
};

// The frame in which the segments (pairs of end positions) lie closest to
// its axes: the direction along which most of their length runs, then the
// one across it along which most of the rest runs (when none runs across
// it, the one across it along which their middles spread most). The model's own axes
// unless that frame thins the segments' boxes to less than half (the sum,
// over the segments, of each one's length times the two smaller extents of
// its box), or when a position is not finite or so large (beyond 1e300)
// that turning it could overflow. `work`
// receives its units of work (SearchLimits::work).
DrawingFrame drawing_frame(const std::vector<std::pair<Vec3, Vec3>>& segments, u64& work);

}  // namespace corvane
