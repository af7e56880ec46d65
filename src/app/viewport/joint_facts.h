#pragma once
// What the view asks of every joint in every frame, read once from the
// model's segments and kept with the scene, whose key holds all it depends
// on (the model, the hidden segments, the active case): whether the joint can
// be picked, whether it carries a segment active in the active case, and how
// many segments end there. Asking the model instead costs a scan of every
// segment per joint, joints × segments per frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "core/model.h"

namespace corvane {

struct JointFacts {
  std::vector<u64> ids;                // the model's joints, ascending
  std::vector<std::uint8_t> pickable;  // 1: no segment ends there, or one that is not hidden does
  std::vector<std::uint8_t> active;    // 1: an end of a segment active in the case
  std::vector<u32> attached;           // segments ending there (a segment from a joint to itself once)

  // Position of `joint` in `ids`; none for a joint the facts do not know.
  std::optional<std::size_t> index(u64 joint) const;
};

// One pass over the segments. `active_case` null: active means not disabled.
// The answers are those of node_is_pickable (the view's hidden set),
// node_has_active_segment and a count of the segments naming the joint.
JointFacts joint_facts(const Model& model, const std::set<u64>& hidden, const LoadCase* active_case);

}  // namespace corvane
