/*
 * Checks the French text built for each kind of solver error, and how per-segment strain energies
 * are summed from element results through the mesh's segment-to-element map.
 */
#include "core/solver/mod.h"

#include <gtest/gtest.h>

#include "core/solver/recovery.h"

namespace corvane {
namespace {

TEST(SolverErrorMessage, FrenchTexts) {
  const std::pair<SolverError, std::string> cases[] = {
      {solver_error::NoSection{7}, "Le segment 7 n'a pas de section affectée"},
      {solver_error::NoMaterial{18446744073709551615ull}, "Le segment 18446744073709551615 n'a pas de matériau affecté"},
      {solver_error::Mechanism{"Vent {x}"},
       "Structure mal contrainte (mécanisme) dans le cas « Vent {x} » — vérifier les appuis et les segments "
       "désactivés"},
      {solver_error::MeshOutdated{}, "Le maillage ne correspond pas à la révision du modèle"},
      {solver_error::Modal{"matrice de masse nulle"}, "Analyse modale : matrice de masse nulle"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(solver_error_message(error), text);
}

TEST(SegmentStrainEnergies, SumsThePresentElementsOfEachSegment) {
  Mesh mesh;
  // Segment 4 sums elements 0 and 1 to 3.5. Segment 12 keeps only element 3, 0.25. Segment 9 has
  // only an empty element and is left out, not shown as 0. Segment 15 points past the list and is
  // left out too.
  mesh.segment_elements = {{4, {0, 1}}, {9, {2}}, {12, {3, 4}}, {15, {7}}};
  CaseResult r;
  auto with_energy = [](double u) {
    ElementResult e;
    e.strain_energy = u;
    return std::optional<ElementResult>(e);
  };
  // Segment 9 switched off; segment 12 only partly present; 15 indexes past the list.
  r.elements = {with_energy(1.5), with_energy(2.0), std::nullopt, with_energy(0.25), std::nullopt};
  const auto energies = segment_strain_energies(r, mesh);
  EXPECT_EQ(energies, (std::map<u64, double>{{4, 3.5}, {12, 0.25}}));
  EXPECT_TRUE(segment_strain_energies(CaseResult{}, mesh).empty());
}

}  // namespace
}  // namespace corvane
