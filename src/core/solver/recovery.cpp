#include "core/solver/recovery.h"

namespace corvane {

std::map<u64, double> segment_strain_energies(const CaseResult& result, const Mesh& mesh) {
  std::map<u64, double> energies;
  for (const auto& [segment, chain] : mesh.segment_elements) {
    bool any = false;
    double sum = 0;
    for (const u64 e : chain) {
      if (e >= result.elements.size() || !result.elements[e]) continue;
      sum += result.elements[e]->strain_energy;
      any = true;
    }
    if (any) energies.emplace_hint(energies.end(), segment, sum);
  }
  return energies;
}

}  // namespace corvane
