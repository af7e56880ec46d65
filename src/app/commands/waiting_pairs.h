#pragma once
// The pairs of overlapping segments that wait for the user's choice in the
// overlapping-segments window (the state's `overlap_pairs`), kept true to
// the model:
// - Lier and the CAD import list what their search finds, less the pairs
//   the user chose to keep both of while neither member has changed since
//   (each member's print, core/member_print.h, taken at the choice);
// - undo and redo give back the list of the model they restore, as it was
//   when that model was left (app/commands/snapshot.h);
// - after any other change of the model the list is checked against it
//   once (refresh_waiting_pairs), never in every frame: a pair waits while
//   its two segments exist and still overlap, and no pair is listed twice.
// Interface thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/jobs/model_stamp.h"
#include "core/model.h"
#include "core/repair/overlaps.h"

namespace corvane {

struct CorvaneApp;

using SegmentPair = std::pair<u64, u64>;

// The pair with its lower identifier first: (a, b) and (b, a) are one pair.
inline SegmentPair unordered_pair(const SegmentPair& p) {
  return p.first <= p.second ? p : SegmentPair{p.second, p.first};
}

struct SegmentPairHash {
  std::size_t operator()(const SegmentPair& p) const noexcept {
    return std::hash<u64>{}(p.first * 0x9e3779b97f4a7c15ULL ^ p.second);
  }
};

// The prints of the two members of a pair kept both, the lower identifier's
// first.
struct KeptPrints {
  u64 lower = 0, higher = 0;
  bool operator==(const KeptPrints&) const = default;
};
// By unordered pair.
using KeptPairs = std::unordered_map<SegmentPair, KeptPrints, SegmentPairHash>;

// What the window shows of one member of the pair, gathered once per
// model revision (it reads every case and configuration).
struct MemberFacts {
  u64 id = 0;
  double length = 0;                    // mm
  std::optional<std::string> section;   // its name, with " — " and its material's when it names one
  std::optional<std::string> material;  // the member's own
  BeamOrientation orientation = orientation::Auto{};
  u32 subdivisions = 1;
  bool rigid = false, disabled = false;
  struct CaseLoad {
    std::string case_name;
    Vec3 per_mm{};  // N/mm
    LoadFrame frame = LoadFrame::Global;
    bool operator==(const CaseLoad&) const = default;
  };
  std::vector<CaseLoad> loads;                 // in case order, then the case's order
  std::vector<std::string> off_in_cases;       // names, in case order
  std::vector<std::string> off_in_configurations;
  bool operator==(const MemberFacts&) const = default;
};
MemberFacts member_facts(const Model& model, u64 segment);

struct PairFacts {
  ModelStamp stamp;
  SegmentPair pair;
  MemberFacts first, second;
};

// What the state keeps about the waiting pairs, beside the list itself.
struct WaitingPairsMemory {
  KeptPairs kept;
  // The model and the list as last checked: the list's address and size
  // tell a list put in its place since.
  struct Check {
    ModelStamp stamp;
    const void* data = nullptr;
    std::size_t size = 0;
  };
  std::optional<Check> checked;
  // The facts of the pair shown, for the stamp they were gathered at.
  std::optional<PairFacts> shown;
};

// Whether the pair still waits on this model: both segments exist and
// join the same two joints, or overlap along one line (overlap_length).
bool pair_still_overlaps(const Model& model, const SegmentPair& pair);

// Whether the user chose to keep both members of the pair and neither has
// changed since, by the members' prints.
bool kept_both(const KeptPairs& kept, const std::unordered_map<u64, u64>& prints, const SegmentPair& pair);

// `list` as it stands on `model`: the pairs that still overlap, less those
// kept both and those listed before, in their order.
std::vector<SegmentPair> pairs_still_waiting(const Model& model, const std::vector<SegmentPair>& list,
                                             const KeptPairs& kept);

// The list after a search of the whole model that found `found` (each pair
// once, as the search lists them): the pairs found, less those kept both;
// those waiting already keep their places first, the others follow in the
// search's order.
std::vector<SegmentPair> pairs_after_search(const Model& model, const std::vector<SegmentPair>& waiting,
                                            const std::vector<SegmentOverlap>& found, const KeptPairs& kept);

// Checks the state's list against the model when the model or the list
// changed since the last check (else nothing: O(1)). All that allocates
// comes first: a refused allocation leaves the list as it was.
void refresh_waiting_pairs(CorvaneApp& app);
// The list in place is true to the model as it is now (a search just made
// it). Never throws.
void note_pairs_checked(CorvaneApp& app) noexcept;

// "Garder les deux": the pair leaves the list (every entry of it) and is
// not asked again while its two members keep their prints. Allocates first.
void keep_both_members(CorvaneApp& app, const SegmentPair& pair);
// "Tout garder (fermer)": every pair of the list, as keep_both_members.
void keep_every_pair(CorvaneApp& app);

// New and Open: the list and all that is kept about it go. Never throws.
void forget_waiting_pairs(CorvaneApp& app) noexcept;

}  // namespace corvane
