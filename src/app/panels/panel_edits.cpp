/*
 * Builds the interface-language status line for a creation refused because no identifier is left.
 */
#include "app/panels/panel_edits.h"

#include "app/shell/language.h"

namespace corvane {

std::string no_identifier_left_status() {
  return std::string(tr("Plus aucun identifiant libre dans le projet — rien n'a été créé.",
                        "No identifier left in the project — nothing was created."));
}

}  // namespace corvane
