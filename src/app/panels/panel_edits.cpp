#include "app/panels/panel_edits.h"

#include <utility>

#include "app/app.h"
#include "app/language.h"

namespace corvane {

void take_back_snapshot(CorvaneApp& app) {
  if (app.undo_stack.empty()) return;
  app.model = std::move(app.undo_stack.back());
  app.undo_stack.pop_back();
}

std::string no_identifier_left_status() {
  return std::string(tr("Plus aucun identifiant libre dans le projet — rien n'a été créé.",
                        "No identifier left in the project — nothing was created."));
}

}  // namespace corvane
