#pragma once
// The bounds of the searches of an import's topology, and the work they may
// still do.

#include "core/model.h"

namespace corvane {

inline constexpr u64 kUnlimited = ~u64{0};

// Bounds of the linking and overlap searches, for a file that could make
// them run away: the crossings of a few long lines number as their square,
// and segments piled over one another pair up as the square of their number.
struct SearchLimits {
  u64 new_segments = kUnlimited;  // segments the cuts of crossings may add
  // Units of work a search may do: cells of its indexes walked, pairs of
  // segments handed out, kept, looked at or moved from a segment to its
  // pieces, pieces made. The time of a search follows them.
  u64 work = kUnlimited;
};

// The units of work of a pair of boxes handed out by an index and compared.
inline constexpr u64 kComparedWork = 2;

// What a search may still look at.
struct Budget {
  u64 left = kUnlimited;
  // Takes n; false (nothing taken) when fewer are left.
  bool take(u64 n) {
    if (n > left) return false;
    left -= n;
    return true;
  }
};

}  // namespace corvane
