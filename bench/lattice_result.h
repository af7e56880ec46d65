#pragma once
// A static result for the generated frames, shaped like a real one: every
// element with five stations, the frame swaying with height.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/mesh.h"
#include "core/solver/recovery.h"

namespace corvane::bench {

inline CaseResult lattice_result(const Mesh& mesh) {
  CaseResult r;
  r.displacements.resize(mesh.nodes.size());
  for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
    const Vec3& p = mesh.nodes[n];
    r.displacements[n] = {1e-3 * p[2], 0.5e-3 * p[2], -2e-4 * p[0], 0, 0, 0};
    r.max_displacement =
        std::max(r.max_displacement, std::hypot(r.displacements[n][0], r.displacements[n][1], r.displacements[n][2]));
  }
  r.elements.resize(mesh.elements.size());
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    ElementResult e;
    for (int k = 0; k < 5; ++k) {
      e.stations[k].sigma_vm = static_cast<double>((i * 7 + k) % 300);
      e.stations[k].safety_factor = 355 / std::max(1.0, e.stations[k].sigma_vm);
    }
    r.elements[i] = e;
  }
  return r;
}

}  // namespace corvane::bench
