#pragma once
// What the user gave each member, followed through a repair of the
// wireframe (linking crossings, settling overlaps) that cuts segments into
// pieces and leaves some out in favour of another on the same two joints.
//
// The pieces of a cut keep the member's section, material, flags, its
// place in the cases' switched-off sets and in the configurations as the
// cut makes them (split_segment_at). Its distributed loads are set aside
// for the repair and put back at its end, shared out: each piece carries
// the share of the member's total that its stretch of the member covers,
// so the load per millimetre is unchanged; a piece or a segment left out
// hands its share to the one kept in its place, turned into that one's
// axes where the load is given in its own.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/model.h"
#include "core/model_edit.h"

namespace corvane {

// A link that linking made between two segments: the joint they share
// after it, the two segments as they were linked, the cuts it made (none
// for two ends merged), whether it merged two ends, whether the two lay
// along one line (each end of one within the tolerance of the other's
// line, one way or the other), and whether both were the project's own
// (an import named the segments it made, and neither was one of them).
struct LinkMade {
  u64 joint = 0, s = 0, w = 0;
  std::uint8_t cuts = 0;
  bool end_merge = false;
  bool along = false;
  bool own = false;
  bool operator==(const LinkMade&) const = default;
};

// What a repair did to the members, for the caller's own records of
// segments (the view's hidden set) and for the counts it tells.
struct RepairTrail {
  std::vector<std::pair<u64, u64>> pieces;  // (new segment, the segment it was cut from), in the order made
  std::vector<u64> left_out;                // segments left out in favour of another, in the order left out
  std::vector<u64> collapsed;               // segments deleted with both ends merged into one joint
  // Merges of two joints whose supports prescribed one direction with
  // different values (the joint kept keeps its own), in the order merged.
  std::vector<SupportClash> support_clashes;
  std::vector<LinkMade> links;              // the links made, in order
  std::vector<std::pair<u64, u64>> merged_joints;  // (joint merged away, the joint it joined), in order
  void append(const RepairTrail& later);
};

// The segments an import made, which carry nothing of the user's: of two
// on the same two joints, one of them gives way to one the user had. A set
// of identifiers, held as every identifier from `from` on but those taken
// out (an import makes its segments, and cuts its pieces, with identifiers
// above all those of the model before it: only the pieces cut from the
// user's segments, and the segments left out, are named one by one).
class ImportedSegments {
 public:
  explicit ImportedSegments(u64 from = ~u64{0}) : from_(from) {}
  std::size_t count(u64 id) const {
    if (id >= from_) return apart_.empty() || !apart_.count(id) ? 1 : 0;
    return below_.count(id);
  }
  void insert(u64 id) {
    if (id >= from_) {
      apart_.erase(id);
    } else {
      below_.insert(id);
    }
  }
  void erase(u64 id) {
    if (id >= from_) {
      apart_.insert(id);
    } else {
      below_.erase(id);
    }
  }

 private:
  u64 from_;
  std::unordered_set<u64> apart_;  // from `from` on, not in the set
  std::unordered_set<u64> below_;  // below `from`, in the set
};

// Whether segment x may be left out in favour of y, the two on the same
// two joints: x was made by the import and y was not, or both were, or
// neither was and they carry the same data (same_member_data).
bool gives_way(const Model& model, u64 x, bool x_imported, u64 y, bool y_imported);

// Segment `left` leaves the model in favour of `kept`, which lies along it
// (the two on the same two joints, or overlapping on one line): its
// distributed loads go to `kept` as the repair hands them (the whole of
// each case's total, turned into `kept`'s axes where given in its own, in
// the direction `kept` runs), and it leaves every case's switched-off set
// and every configuration. Its end joints stay. Revision + 1. Nothing when
// either segment is missing or they are one.
void leave_out_in_favour_of(Model& model, u64 left, u64 kept);

class Lineage {
 public:
  // Sets the distributed loads of every case aside (out of the cases), so
  // that nothing of the repair removes or moves them. With none set aside
  // only the trail is kept: what each segment bears is not followed.
  explicit Lineage(Model& model);

  // Segment `segment` was cut at parameter u (from its joint a): it keeps
  // the stretch from a, `far_piece` is the rest; what it bore is cut there
  // too.
  void cut(u64 segment, double u, u64 far_piece);
  // Segment `segment`, which bore nothing of the repair's yet, bears the
  // stretch [from, to] of member `member` (parameters along the member from
  // its joint a, the same way as the segment): a piece the repair made
  // whole, or a member keeping the piece from its joint a. Called before
  // anything is handed to it.
  void bears(u64 segment, u64 member, double from, double to);
  // The stretch [from, to] of member `member` is handed to `kept`, which
  // runs the other way along it when `reversed`: a piece that was never
  // made because another segment already joins its two joints.
  void hand(u64 member, double from, double to, u64 kept, bool reversed);
  // Segment `segment`, removed from the model, left its place to `kept`
  // (running the other way when `reversed`): all it bore goes there.
  void left_out(u64 segment, u64 kept, bool reversed);
  // Segment `segment` was removed from the model, all it bore given by
  // bears and hand: told in the trail only.
  void removed(u64 segment);
  // Joints were merged into `keep` (merge_nodes): supports that clashed are
  // told in the trail; what each segment collapsed onto `keep` bore stays
  // there, as a nodal force (in global axes) in each case where its
  // member's load acted, so that no case loses any of its total.
  void merged(Model& model, u64 keep, const MergeOutcome& outcome);
  // Told in the trail only: a link made, a joint merged into another.
  void linked(const LinkMade& link) { trail_.links.push_back(link); }
  void joint_merged(u64 gone, u64 into) { trail_.merged_joints.emplace_back(gone, into); }

  // Puts the loads back into the cases where they stood, each shared out
  // over what bears its member now. Shares on a segment no longer in the
  // model (collapsed onto one joint) go with it; a load whose member was
  // neither cut nor left out goes back unchanged.
  void restore(Model& model);

  const RepairTrail& trail() const { return trail_; }

 private:
  // A stretch of a member borne along the whole of a segment, from its
  // joint a to its joint b, or from b to a when `reversed`.
  struct Stretch {
    u64 member = 0;
    double from = 0, to = 1;
    bool reversed = false;
  };
  // A distributed load of a case, and where it stood among the case's loads;
  // whether it acted (its member neither disabled nor switched off in the
  // case, and longer than nothing).
  struct Aside {
    u64 case_id = 0;
    std::size_t at = 0;
    load::Distributed load;
    bool acted = false;
  };

  // What the segment bears, made explicit (the whole of itself until then).
  std::vector<Stretch>& borne(u64 segment);

  std::vector<Aside> aside_;
  std::unordered_map<u64, BeamOrientation> orientation_;  // of the members with loads in their own axes
  std::unordered_map<u64, LocalAxes> axes_;               // and their axes, as they stood
  std::unordered_map<u64, std::vector<std::size_t>> loads_of_;  // each member's loads, in aside_
  std::unordered_map<u64, std::vector<Stretch>> bears_;
  RepairTrail trail_;
};

}  // namespace corvane
