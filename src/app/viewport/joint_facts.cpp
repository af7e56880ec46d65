/*
 * Reads each joint's pickable, active and attached facts in one pass over the segments, and finds
 * joints by binary search in the id list.
 */
#include "app/viewport/joint_facts.h"

#include <algorithm>

namespace corvane {

std::optional<std::size_t> JointFacts::index(u64 joint) const {
  // Binary search, which holds only while ids stays ascending.
  const auto it = std::lower_bound(ids.begin(), ids.end(), joint);
  if (it == ids.end() || *it != joint) return std::nullopt;
  return static_cast<std::size_t>(it - ids.begin());
}

JointFacts joint_facts(const Model& model, const std::set<u64>& hidden, const LoadCase* active_case) {
  JointFacts f;
  const std::size_t n = model.nodes.size();
  f.ids.reserve(n);
  for (const auto& [id, node] : model.nodes) f.ids.push_back(id);
  f.pickable.assign(n, 0);
  f.active.assign(n, 0);
  f.attached.assign(n, 0);
  std::vector<std::uint8_t> touched(n, 0);
  for (const auto& [id, segment] : model.segments) {
    const bool visible = !hidden.contains(id);
    const bool active = segment_active(segment, id, active_case);
    const std::optional<std::size_t> a = f.index(segment.a);
    // A segment from a joint to itself has b dropped, so it is counted once.
    const std::optional<std::size_t> b = segment.b == segment.a ? std::nullopt : f.index(segment.b);
    for (const std::optional<std::size_t>& k : {a, b}) {
      if (!k) continue;
      touched[*k] = 1;
      f.attached[*k] += 1;
      // One visible segment is enough; touched records any segment at all, hidden or not.
      if (visible) f.pickable[*k] = 1;
      if (active) f.active[*k] = 1;
    }
  }
  // An isolated joint can be picked.
  for (std::size_t k = 0; k < n; ++k) {
    // A joint no segment names is pickable even when hidden segments are many elsewhere.
    if (!touched[k]) f.pickable[k] = 1;
  }
  return f;
}

}  // namespace corvane
