#pragma once
// The model's joints by identifier, for the many look-ups of a repair over
// every segment: a joint's place in a table over the range of identifiers
// when they are numbered closely (as a model's are, joints and segments
// taking theirs from one counter), else a search of the sorted list.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/model.h"

namespace corvane {

class JointTable {
 public:
  explicit JointTable(const Model& m) {
    ids_.reserve(m.nodes.size());
    pos_.reserve(m.nodes.size());
    for (const auto& [id, node] : m.nodes) ids_.push_back(id), pos_.push_back(node.pos);
    if (!ids_.empty() && ids_.size() < kNone && ids_.back() - ids_.front() < 8 * ids_.size() + 64) {
      place_.assign(ids_.back() - ids_.front() + 1, kNone);
      for (std::size_t i = 0; i < ids_.size(); ++i) place_[ids_[i] - ids_.front()] = static_cast<std::uint32_t>(i);
    }
  }

  // The joint's position, or null when the model has no such joint.
  const Vec3* find(u64 id) const {
    if (!place_.empty()) {
      if (id < ids_.front() || id - ids_.front() >= place_.size()) return nullptr;
      const std::uint32_t at = place_[id - ids_.front()];
      return at == kNone ? nullptr : &pos_[at];
    }
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    return it != ids_.end() && *it == id ? &pos_[static_cast<std::size_t>(it - ids_.begin())] : nullptr;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::vector<u64> ids_;
  std::vector<Vec3> pos_;
  std::vector<std::uint32_t> place_;
};

}  // namespace corvane
