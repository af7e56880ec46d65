#pragma once
// Segments that overlap along one line become segments on the same joints:
// the end of one that lies on the other becomes a joint of it, and of two
// segments left on the same two joints one stays. With the linking of
// crossings, in rounds, this is what an import and the Edit menu's linking
// do to the wireframe.

#include <vector>

#include <optional>

#include "core/model.h"
#include "core/repair/crossings.h"
#include "core/repair/lineage.h"
#include "core/repair/search_limits.h"

namespace corvane {

// What settling overlapping segments did, and what it found and spent.
struct OverlapSettling {
  u64 cuts = 0;        // cuts of a segment where the end of another lies on it
  u64 end_merges = 0;  // joints merged into an end of another segment within the tolerance
  // Segments and pieces of the cuts left out because another segment joins
  // their two joints and they may give way to it (see below).
  u64 duplicates = 0;
  u64 pieces = 0;  // segments added: the pieces of the cuts kept
  // Of the cuts, end merges and duplicates, those of the project's own
  // segments among themselves: only when an import names the segments it
  // made (a cut of one of the project's at the end of another of its own, a
  // merge asked only by pairs of its own, one of its own left out).
  u64 own_cuts = 0;
  u64 own_end_merges = 0;
  u64 own_duplicates = 0;
  u64 pairs = 0;   // overlapping pairs found
  // Gave up, the model untouched: its work ran out (every pair had been
  // found when counted_all), or the pieces kept would pass
  // SearchLimits::new_segments (pieces_reached: those they would add).
  bool exhausted = false;
  bool counted_all = false;
  u64 counted_at = 0;  // the work done when every pair had been found
  bool stopped = false;
  u64 pieces_reached = 0;
  // Only when looking around given segments: one of them passes within the
  // tolerance of another segment without a common joint (linking needed).
  bool contact = false;
  // An overlapping pair was found and left as it was (nothing of the rule
  // applies to it within the tolerance, the two carry different data, or no
  // identifier was left).
  bool unsettled = false;
  u64 work = 0;
  std::vector<u64> changed;  // segments cut, moved or added, ascending
};

// Two segments longer than the tolerance overlap when the two ends of one
// lie within the tolerance of the other's line and the stretch of the other
// between their feet is longer than the tolerance (either way round; the
// overlap search lists the pairs where the later lies so on the earlier).
// For each overlapping pair:
// - an end of one within the tolerance of an end of the other: the two
//   joints become one (the lower identifier stays where it is);
// - an end of one lying within the tolerance of the other, further than the
//   tolerance from both its ends: the other is cut there at the foot, and
//   the cut joins that end's joint (which stays where it is), as a T
//   junction is linked. A segment keeps its identifier on its piece from its
//   joint a; the others are new segments with its properties, switched off
//   where it was.
// Then of the segments on the same two joints, those that may give way to
// another (gives_way: the same data, or made by the import) leave it their
// place: of those alike, one that neither a cut nor a merge changed (the
// one there already), else the lowest identifier, else the earliest piece
// (by the identifier of the segment cut, then along it) stays; one the user
// had stays rather than one the import made. Segments that carry different
// data all stay, on the same two joints, for the user to choose. What the
// members carried goes with their pieces and to the segment kept in the
// place of those left out (core/repair/lineage.h); those left out leave the
// cases' deactivated sets and the configurations. Joints merged and cuts
// use merge_nodes and the cut's own joint is merged away, as linking does.
//
// With `around`, only the pairs with one of those segments are looked at
// (and `contact` is reported); the model's other pairs are taken as
// settled. The work is bounded by `limits.work` (pairs found, entries of
// the index walked, pieces claimed, data compared and every change of the
// model), the pieces kept by `limits.new_segments`; either way the model is
// left as it was when it gives up. `imported` names the segments an import
// made; `trail`, when given, receives the pieces made and the segments left
// out.
OverlapSettling settle_collinear_overlaps(Model& model, const SearchLimits& limits = {},
                                          const std::vector<u64>* around = nullptr,
                                          const ImportedSegments* imported = nullptr, RepairTrail* trail = nullptr);

// Bounds of linking and settling together: the segments they may add, the
// work of all the linking, of all the settling, and of both together.
struct TopologyLimits {
  u64 new_segments = kUnlimited;
  u64 linking_work = kUnlimited;
  u64 settling_work = kUnlimited;
  u64 total_work = kUnlimited;
};

// What linking and settling did, as the user is told it: the links of
// crossings and contacts that stay (two segments not along one line, a
// piece of each kept at their joint once every round is done), with their
// cuts and their merges of two ends; the cuts and merges of segments drawn
// along one another (the settling's, and those of links that do not stay);
// the segments and pieces left out in favour of another on the same two
// joints; and the joints that crossings cut at a new joint made.
struct RepairTally {
  u64 links = 0;
  u64 link_splits = 0;
  u64 link_merges = 0;
  u64 overlap_cuts = 0;
  u64 overlap_merges = 0;
  u64 duplicates = 0;
  u64 new_joints = 0;
  bool operator==(const RepairTally&) const = default;
};

struct LinkedTopology {
  // Summed over every round: links, splits and end merges with the
  // settling's cuts and merges counted as links (each cut also as a split,
  // each merge as an end merge); duplicates of both. `stopped` and
  // `exhausted` are the linking's.
  CrossingLinkCounts counts;
  // The linking's own counts, summed over every round: the crossings and
  // contacts linked, without the settling's cuts and merges.
  CrossingLinkCounts crossings;
  // The counts as told: `told` of all that was done, or, when an import
  // names the segments it made, of all but what was done to the project's
  // own segments among themselves, which `project` tells (its duplicates:
  // the project's segments left out in favour of one of its own alike).
  RepairTally told;
  RepairTally project;
  RepairTrail trail;         // every round's pieces, segments left out, links and joints merged
  LinkingWork linking;       // the last linking's findings; `work`: all of it
  OverlapSettling settling;  // summed counts and work; the last settling's pairs and refusal
  // When a bound stopped it: the segments linking and settling reach at least.
  u64 new_segments_reached = 0;
  // Overlapping pairs may be left (some were found and not settled, or the
  // rounds ran out): the overlap search tells which.
  bool overlaps_left = false;
  u64 rounds = 0;
  bool refused() const { return counts.stopped || counts.exhausted || settling.stopped || settling.exhausted; }
};

// The most rounds of settling: a drawing needs two (the second finds
// nothing left) unless pieces of a cut pass within the tolerance of
// segments they did not meet before.
inline constexpr u64 kSettlingRounds = 16;

// link_crossings, then settle_collinear_overlaps, then again around what
// changed: settling the segments it changed, and linking the whole model
// again when one of them touches another without a common joint, until a
// round changes nothing. A bound reached leaves the model as the rounds
// made it so far: the caller takes it back. The segments whose identifiers
// are `imported_from` or more were made by an import, and so are the
// pieces cut from them.
LinkedTopology link_and_settle(Model& model, const TopologyLimits& limits = {},
                               std::optional<u64> imported_from = std::nullopt);

}  // namespace corvane
