#pragma once
// The grouping key of a load case: cases with byte-equal keys share one
// assembly and factorisation of the stiffness in the static solve.

#include <set>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/result.h"

namespace corvane {

// Appends the compact JSON text of the supports:
// [{"node":12,"dof":[0.0,0.0,0.0,null,null,null]},...]
// A free entry is null; a prescribed non-finite entry is written "NaN",
// "inf" or "-inf" so that it never shares a group with a free one.
Status supports_json(const std::vector<Support>& supports, std::string& out);

// Appends the identifiers in ascending order: [5,9].
Status segment_set_json(const std::set<u64>& segments, std::string& out);

// "[" supports "," deactivated "]", or "case-{id}" should writing fail.
std::string case_grouping_key(u64 case_id, const LoadCase& load_case);

}  // namespace corvane
