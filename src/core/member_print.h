#pragma once
// A fingerprint of what the user gave a member: a 64-bit value that changes
// with any of it, so that a choice made about a member can be known to
// still hold once the model has moved on.

#include <unordered_map>
#include <unordered_set>

#include "core/model.h"

namespace corvane {

// The prints of `members` (those the model has): each folds the member's
// two joints and where they stand, its section and material (and their
// records), orientation, subdivisions and flags, its distributed loads in
// every case (case, load, frame, in the case's order), and the cases and
// configurations where it is switched off. Its source label, and what
// other members carry, do not count. Two members, or one member at two
// moments, with the same data have the same print. One pass over the cases
// and configurations, whatever the number of members asked for.
std::unordered_map<u64, u64> member_prints(const Model& model, const std::unordered_set<u64>& members);

}  // namespace corvane
