#include "app/commands/action_guard.h"

#include <algorithm>
#include <array>
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/commands/editing.h"
#include "app/jobs/model_stamp.h"
#include "app/shell/language.h"
#include "app/shell/text_language.h"
#include "app/state.h"

namespace corvane {

// One user action running: the status line it goes back to, and the action
// around it.
struct UserActionRecord {
  UserActionRecord* outer = nullptr;
  std::string status_before;
  // False when memory was too short even to copy the status line: it is
  // then left as the failed action leaves it.
  bool status_known = false;
  // An action run inside this one failed, and its message was set.
  bool inner_failed = false;
  // A command run inside this one (run_command) completed.
  bool inner_command_done = false;
};

namespace {

// Room made for the copy of the status line, so that a later, longer status
// can be copied over it without allocating.
constexpr std::size_t kStatusRoom = 1024;

constexpr std::size_t kActions = kUserActionKinds;

std::size_t text_hash(std::string_view text) noexcept { return std::hash<std::string_view>{}(text); }

std::string_view did_not_complete(UserAction what, bool memory) {
  switch (what) {
    case UserAction::CadImport: return tr("l'import CAO n'a pas abouti", "the CAD import did not complete");
    case UserAction::OpenProject:
      return tr("l'ouverture du projet n'a pas abouti", "opening the project did not complete");
    case UserAction::Export: return tr("l'export n'a pas abouti", "the export did not complete");
    case UserAction::Drawing:
      // Memory that ran short comes back: the view tries again.
      if (memory) return drawing_short_of_memory();
      return tr("la vue 3D ne peut pas dessiner ce modèle", "the 3D view cannot draw this model");
    case UserAction::Display:
      return tr("l'affichage n'a pas pu être mis à jour", "the display could not be updated");
    case UserAction::Save: return tr("l'enregistrement n'a pas abouti", "the save did not complete");
    case UserAction::NewProject:
      return tr("la création du nouveau projet n'a pas abouti", "creating the new project did not complete");
    case UserAction::Undo: return tr("l'annulation n'a pas abouti", "the undo did not complete");
    case UserAction::Redo: return tr("le rétablissement n'a pas abouti", "the redo did not complete");
    case UserAction::LinkSegments:
      return tr("la liaison des segments proches n'a pas abouti", "linking nearby segments did not complete");
    case UserAction::StartSolve: return tr("le lancement du calcul n'a pas abouti", "starting the solve did not complete");
    case UserAction::StartStudy:
      return tr("le lancement de l'étude n'a pas abouti", "starting the study did not complete");
    case UserAction::StartModal:
      return tr("le lancement du calcul des modes propres n'a pas abouti",
                "starting the natural-modes analysis did not complete");
    case UserAction::Command:
    case UserAction::Frame:
    case UserAction::InputFrame: break;
  }
  return tr("la commande n'a pas abouti", "the command did not complete");
}

// The memory messages made beforehand, one per action in each language: an
// action may switch the language before it fails, or its failure switch it
// back. A containment takes one in the language then shown when it cannot
// make its own; the next frame makes it again.
constexpr std::size_t kLanguages = 2;
std::array<std::array<std::optional<std::string>, kActions>, kLanguages> g_spares;

std::size_t language_index(std::uint8_t language) { return language == 1 ? 1 : 0; }

std::optional<std::string> take_spare(UserAction what) noexcept {
  auto& spares = g_spares[language_index(ui_language())];
  auto& own = spares[static_cast<std::size_t>(what)];
  std::optional<std::string>* spare = own ? &own : nullptr;
  // Another action's text, rather than nothing.
  for (std::size_t i = 0; !spare && i < kActions; ++i) {
    if (spares[i]) spare = &spares[i];
  }
  if (!spare) return std::nullopt;
  return std::exchange(*spare, std::nullopt);
}

void set_fault_text(CorvaneApp& app, UserAction what, const std::exception* fault) noexcept {
  try {
    std::string text = action_fault_text(what, fault);
    app.error_text = std::move(text);
    return;
  } catch (...) {
  }
  if (std::optional<std::string> text = take_spare(what)) {
    app.error_text = std::move(*text);
  }
  // With no spare left, this frame already shows one of them.
}

// Takes the action's edits back and says what failed. Memory may still be
// short here: nothing allocates until the message, which has a fallback.
void contain(CorvaneApp& app, EditScope& scope, UserActionRecord& record, UserAction what,
             const std::exception* fault, bool ran = true) noexcept {
  const u64 reached = app.model.revision;
  const bool restored = scope.take_back();
  if (restored) {
    const ModelStamp before = current_stamp(app);
    app.model.revision = reached + 1;  // wraps like every revision rise
    carry_stamp(app, before, current_stamp(app));
  }
  // An action that did not begin changed no status.
  const bool status_changed = ran && (!record.status_known || app.status != record.status_before);
  // A frame says what it lost: the edits or the status it took back, the
  // input it carried, or only its drawing. A command of its own that failed
  // has said so already.
  bool told = false, input_lost = false;
  if (what == UserAction::Frame || what == UserAction::InputFrame) {
    if (restored || status_changed) {
      what = UserAction::Command;
    } else if (record.inner_failed && app.error_text) {
      told = true;
    } else if (what == UserAction::InputFrame && !record.inner_command_done) {
      what = UserAction::Command;
      input_lost = true;
    } else {
      what = UserAction::Display;
    }
  }
  if (record.status_known) app.status = std::move(record.status_before);
  if (!told) set_fault_text(app, what, fault);
  if (!told) app.lost_input_message.reset();
  if (input_lost && app.error_text) app.lost_input_message = text_hash(*app.error_text);
  try {
    if (auto log = spdlog::get("corvane::app")) log->error("{}", app.error_text ? *app.error_text : "?");
  } catch (...) {
    // Not logged: the window says it.
  }
}

// A command completed: a message saying that the input of an earlier frame
// did not act, still shown, is withdrawn (the click acted on its release).
void withdraw_lost_input_message(CorvaneApp& app) noexcept {
  if (!app.lost_input_message) return;
  if (app.error_text && text_hash(*app.error_text) == *app.lost_input_message) app.error_text.reset();
  app.lost_input_message.reset();
}

// Whether the action changed what the journal follows since `mark`.
bool made_edits(const CorvaneApp& app, const EditMark& mark) {
  if (!app.edit_journal) return false;
  const EditJournal& j = *app.edit_journal;
  return j.settled != mark.settled || j.snapshots != mark.snapshots || j.writes.size() != mark.writes ||
         j.redo.has_value() != mark.redo_taken || app.model.revision != mark.revision;
}

}  // namespace

std::string action_fault_text(UserAction what, const std::exception* fault) {
  const std::string_view kept = tr("Le modèle, ses modifications non enregistrées et l'historique d'annulation sont "
                                   "inchangés.",
                                   "The model, its unsaved changes and the undo history are unchanged.");
  if (dynamic_cast<const std::bad_alloc*>(fault)) {
    return fmt::format(fmt::runtime(tr("Mémoire insuffisante : {}. {}", "Not enough memory: {}. {}")),
                       did_not_complete(what, true), kept);
  }
  const std::string_view detail = fault && *fault->what() ? std::string_view(fault->what())
                                                          : tr("sans message", "no message");
  return fmt::format(fmt::runtime(tr("Erreur interne ({}) : {}. {}", "Internal error ({}): {}. {}")), detail,
                     did_not_complete(what, false), kept);
}

std::string_view drawing_short_of_memory() {
  return tr("la vue 3D n'a pas pu être dessinée ; elle réessaiera dans un instant",
            "the 3D view could not be drawn; it will try again shortly");
}

void checkpoint_status(CorvaneApp& app) noexcept {
  if (!app.edit_journal) return;
  for (UserActionRecord* r = app.edit_journal->action; r; r = r->outer) {
    try {
      r->status_before.assign(app.status);  // within the room made, no allocation
      r->status_known = true;
    } catch (...) {
      r->status_known = false;
    }
  }
}

void prepare_fault_texts() noexcept {
  const std::bad_alloc memory;
  // The language shown first: memory may run short before the other's.
  const std::size_t shown = language_index(ui_language());
  for (const std::size_t language : {shown, 1 - shown}) {
    const TextsInLanguage in(static_cast<std::uint8_t>(language));
    for (std::size_t i = 0; i < kActions; ++i) {
      std::optional<std::string>& spare = g_spares[language][i];
      if (spare) continue;
      try {
        spare = action_fault_text(static_cast<UserAction>(i), &memory);
      } catch (...) {
        return;
      }
    }
  }
}

void note_command_completed(CorvaneApp& app) noexcept {
  if (!app.edit_journal) return;
  for (UserActionRecord* r = app.edit_journal->action; r; r = r->outer) r->inner_command_done = true;
  withdraw_lost_input_message(app);
}

namespace {

bool run_action(CorvaneApp& app, UserAction what, ActionRef action, bool command) noexcept {
  UserActionRecord record;
  EditScope scope(app);  // allocates nothing
  // What the actions around this one learn of how it ended.
  const auto tell_outer = [&](bool completed) noexcept {
    for (UserActionRecord* r = record.outer; r; r = r->outer) {
      if (!completed) r->inner_failed = true;
      if (completed && command) r->inner_command_done = true;
    }
  };
  record.outer = app.edit_journal->action;
  try {
    record.status_before.reserve(std::max(kStatusRoom, app.status.size()));
    record.status_before = app.status;
    record.status_known = true;
  } catch (const std::exception& e) {
    // Memory too short even to begin: the action does not run.
    contain(app, scope, record, what, &e, false);
    tell_outer(false);
    return false;
  }
  app.edit_journal->action = &record;
  bool completed = false;
  try {
    action();
    completed = true;
  } catch (const std::exception& e) {
    contain(app, scope, record, what, &e);
  } catch (...) {
    contain(app, scope, record, what, nullptr);
  }
  app.edit_journal->action = record.outer;
  tell_outer(completed);
  if (completed && command) withdraw_lost_input_message(app);
  // A completed action stands, whatever befalls the one around it (an
  // import is not taken back for a fault later in its frame).
  if (completed && scope.nested()) {
    if (made_edits(app, scope.mark())) {
      settle_edits(app);
    } else if (record.status_known && app.status != record.status_before) {
      checkpoint_status(app);
    }
  }
  return completed;
}

}  // namespace

bool run_user_action(CorvaneApp& app, UserAction what, ActionRef action) noexcept {
  return run_action(app, what, action, false);
}

bool run_command(CorvaneApp& app, UserAction what, ActionRef command) noexcept {
  return run_action(app, what, command, true);
}

}  // namespace corvane
