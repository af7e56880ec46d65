#include "app/commands/action_guard.h"

#include <new>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/commands/editing.h"
#include "app/jobs/model_stamp.h"
#include "app/shell/language.h"
#include "app/state.h"

namespace corvane {

namespace {

std::string_view did_not_complete(UserAction what) {
  switch (what) {
    case UserAction::CadImport: return tr("l'import CAO n'a pas abouti", "the CAD import did not complete");
    case UserAction::OpenProject:
      return tr("l'ouverture du projet n'a pas abouti", "opening the project did not complete");
    case UserAction::Export: return tr("l'export n'a pas abouti", "the export did not complete");
    case UserAction::Drawing:
      return tr("la vue 3D ne peut pas dessiner ce modèle", "the 3D view cannot draw this model");
    case UserAction::Command: break;
  }
  return tr("la commande n'a pas abouti", "the command did not complete");
}

// Takes the action's edits back and says what failed. Memory may still be
// short here: the taking back allocates nothing, the message comes last.
void contain(CorvaneApp& app, EditScope& scope, UserAction what, const std::exception* fault) {
  const u64 reached = app.model.revision;
  if (scope.take_back()) {
    const ModelStamp before = current_stamp(app);
    app.model.revision = reached + 1;  // wraps like every revision rise
    carry_stamp(app, before, current_stamp(app));
  }
  app.error_text = action_fault_text(what, fault);
  if (auto log = spdlog::get("corvane::app")) log->error("{}", *app.error_text);
}

}  // namespace

std::string action_fault_text(UserAction what, const std::exception* fault) {
  const std::string_view kept = tr("Le modèle, ses modifications non enregistrées et l'historique d'annulation sont "
                                   "inchangés.",
                                   "The model, its unsaved changes and the undo history are unchanged.");
  if (dynamic_cast<const std::bad_alloc*>(fault)) {
    return fmt::format(fmt::runtime(tr("Mémoire insuffisante : {}. {}", "Not enough memory: {}. {}")),
                       did_not_complete(what), kept);
  }
  const std::string_view detail = fault && *fault->what() ? std::string_view(fault->what())
                                                          : tr("sans message", "no message");
  return fmt::format(fmt::runtime(tr("Erreur interne ({}) : {}. {}", "Internal error ({}): {}. {}")), detail,
                     did_not_complete(what), kept);
}

bool run_user_action(CorvaneApp& app, UserAction what, const std::function<void()>& action) {
  EditScope scope(app);
  try {
    action();
    // A completed action stands, whatever befalls the one around it (an
    // import is not taken back for a fault later in its frame).
    if (scope.nested()) settle_edits(app);
    return true;
  } catch (const std::exception& e) {
    contain(app, scope, what, &e);
  } catch (...) {
    contain(app, scope, what, nullptr);
  }
  return false;
}

}  // namespace corvane
