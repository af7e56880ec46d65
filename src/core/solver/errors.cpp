/*
 * Turns each kind of solver error into its French display line by visiting the variant with a
 * struct that has one call operator per alternative. It also formats the two fixed lines for a
 * case skipped without supports and for an error found while elements are prepared.
 */
#include "core/solver/errors.h"

#include <fmt/format.h>

namespace corvane {

std::string solver_error_message(const SolverError& error) {
  struct Text {
    std::string operator()(const solver_error::NoSection& e) const {
      return fmt::format("Le segment {} n'a pas de section affectée", e.segment);
    }
    std::string operator()(const solver_error::NoMaterial& e) const {
      return fmt::format("Le segment {} n'a pas de matériau affecté", e.segment);
    }
    std::string operator()(const solver_error::Mechanism& e) const {
      return fmt::format(
          "Structure mal contrainte (mécanisme) dans le cas « {} » — vérifier les appuis et les segments désactivés",
          e.case_label);
    }
    std::string operator()(const solver_error::MeshOutdated&) const {
      return "Le maillage ne correspond pas à la révision du modèle";
    }
    std::string operator()(const solver_error::Modal& e) const { return fmt::format("Analyse modale : {}", e.message); }
    std::string operator()(const solver_error::NonFinite& e) const {
      // The modal flag only changes the wording: a modal failure points at coordinates, sections
      // or materials, a static one at loads or coordinates.
      if (e.modal) {
        return fmt::format(
            "Analyse modale : résultat non fini (cas « {} ») — une coordonnée, une section ou un matériau est hors "
            "d'échelle.",
            e.case_label);
      }
      return fmt::format("Cas « {} » : résultat non fini — une charge ou une coordonnée est hors d'échelle.",
                         e.case_label);
    }
  };
  return std::visit(Text{}, error);
}

std::string no_support_message(const std::string& case_label) {
  return fmt::format("Cas « {} » : aucun appui — ignoré.", case_label);
}

std::string preparation_error_message(const SolverError& error) {
  // Wraps the same text solver_error_message gives, so both lines read alike.
  return fmt::format("Erreur de préparation : {}", solver_error_message(error));
}

}  // namespace corvane
