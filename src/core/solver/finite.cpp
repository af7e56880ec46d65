/*
 * Guards a solve against numbers that are not finite, on both sides of it. Before a case is
 * solved, the active elements' node coordinates and each load are checked against the limits from
 * value_limits. After it, every number of the case result goes through std::isfinite. Each check
 * stops at the first failure and returns false.
 */
#include "core/solver/finite.h"

#include <cmath>
#include <type_traits>
#include <variant>

#include "core/value_limits.h"

namespace corvane {

namespace {

template <class Range>
bool all_finite(const Range& values) {
  for (const double v : values) {
    // Stops at the first NaN or infinity; an empty range counts as finite.
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool station_finite(const Station& s) {
  return std::isfinite(s.x) && std::isfinite(s.n) && std::isfinite(s.vy) && std::isfinite(s.vz) &&
         std::isfinite(s.t) && std::isfinite(s.my) && std::isfinite(s.mz) && std::isfinite(s.sigma_n) &&
         std::isfinite(s.sigma_vm) && std::isfinite(s.safety_factor);
}

}  // namespace

bool active_coordinates_in_range(const Mesh& mesh, const std::vector<bool>& active) {
  // Walks only as far as the shorter of elements and active, so elements beyond active are never
  // checked.
  for (std::size_t i = 0; i < mesh.elements.size() && i < active.size(); ++i) {
    if (!active[i]) continue;
    const MeshElement& e = mesh.elements[i];
    for (const u64 node : {e.a, e.b}) {
      // A node index past the node list is passed over rather than failing the check.
      if (node < mesh.nodes.size() && !within_limit(mesh.nodes[node], kCoordinateLimit)) return false;
    }
  }
  return true;
}

bool case_loads_in_range(const Model& model, const LoadCase& load_case) {
  for (const Load& l : load_case.loads) {
    const bool in_range = std::visit(
        [&](const auto& load) {
          using T = std::decay_t<decltype(load)>;
          if constexpr (std::is_same_v<T, load::NodalForce>) {
            return within_limit(load.f, kForceLimit);
          } else if constexpr (std::is_same_v<T, load::NodalMoment>) {
            return within_limit(load.m, kMomentLimit);
          } else {
            // Any other load type is checked as a distributed load: its total force first, then
            // its intensity against the segment it acts on.
            if (!within_limit(load.f, kForceLimit)) return false;
            const auto segment = model.segments.find(load.segment);
            if (segment == model.segments.end()) return true;  // the load acts on nothing
            // |f| / L ≤ limit, written without the division so that a
            // segment without length takes no force.
            const double length = segment_length(model, segment->second);
            // Each of the three components is checked on its own against kLineLoadLimit times the
            // length.
            const double most = kLineLoadLimit * length;
            return within_limit(load.f[0], most) && within_limit(load.f[1], most) && within_limit(load.f[2], most);
          }
        },
        l);
    if (!in_range) return false;
  }
  return true;
}

bool case_result_finite(const CaseResult& r) {
  if (!std::isfinite(r.max_displacement) || !std::isfinite(r.max_von_mises) || !std::isfinite(r.min_safety_factor) ||
      !std::isfinite(r.strain_energy) || !all_finite(r.residual)) {
    return false;
  }
  for (const auto& row : r.displacements) {
    if (!all_finite(row)) return false;
  }
  for (const Reaction& reaction : r.reactions) {
    if (!all_finite(reaction.force) || !all_finite(reaction.moment)) return false;
  }
  for (const auto& element : r.elements) {
    // Elements without a result are skipped.
    if (!element) continue;
    if (!all_finite(element->end_forces) || !std::isfinite(element->strain_energy)) return false;
    for (const Station& s : element->stations) {
      if (!station_finite(s)) return false;
    }
  }
  return true;
}

}  // namespace corvane
