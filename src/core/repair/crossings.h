#pragma once
// Linking segments that cross or touch within the weld tolerance.

#include "core/model.h"
#include "core/repair/lineage.h"
#include "core/repair/search_limits.h"

namespace corvane {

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
  // their two joints and they may give way to it (gives_way): a piece a cut
  // makes, or a segment an end merge moves onto such a pair (the segment
  // already there is kept, unless it was made by the import and the other
  // was not).
  u64 duplicates = 0;
  // Links of which nothing stays: every piece of their cut, or every
  // segment their end merge moved, left out as a duplicate (a line drawn
  // over segments that join its points already).
  u64 void_links = 0;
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
// order of the drawing or the lengths of its lines. Of two segments a link
// leaves on the same two joints, one is left out where it may give way to
// the other (see `duplicates`); otherwise both stay, for the user to choose
// (the overlap search lists them). What the members carried goes with
// their pieces (core/repair/lineage.h). With links 0 the model is
// untouched. `spent`, when given, receives what it found and spent;
// `imported` names the segments an import made; `trail`, when given,
// receives the pieces made and the segments left out.
CrossingLinkCounts link_crossings(Model& model, const SearchLimits& limits = {}, LinkingWork* spent = nullptr,
                                  const ImportedSegments* imported = nullptr, RepairTrail* trail = nullptr);

}  // namespace corvane
