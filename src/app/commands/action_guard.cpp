#include "app/commands/action_guard.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "app/commands/editing.h"
#include "app/jobs/model_stamp.h"
#include "app/shell/language.h"
#include "app/state.h"

namespace corvane {

// One user action running: the status line it goes back to, and the action
// around it.
struct UserActionRecord {
  UserActionRecord* outer = nullptr;
  std::string status_before;
  // Its stamp (StatusLine::stamp): the line goes back as the same status,
  // so that a record waiting on it still knows it.
  std::uint64_t status_stamp_before = 0;
  // False when memory was too short even to copy the status line: it is
  // then left as the failed action leaves it.
  bool status_known = false;
  // An action run inside this one failed, and its message was set.
  bool inner_failed = false;
  // A command run inside this one (run_command) completed.
  bool inner_command_done = false;
  // Where the edit journal stood when this action began.
  const EditMark* begun_at = nullptr;
};

namespace {

// Room made for the copy of the status line, so that a later, longer status
// can be copied over it without allocating.
constexpr std::size_t kStatusRoom = 1024;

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
    case UserAction::OverlapChoice:
      return tr("le choix entre les segments superposés n'a pas abouti",
                "the choice between the overlapping segments did not complete");
    case UserAction::Solve: return tr("le calcul n'a pas abouti", "the solve did not complete");
    case UserAction::Study: return tr("l'étude n'a pas abouti", "the study did not complete");
    case UserAction::Modal:
      return tr("le calcul des modes propres n'a pas abouti", "the natural-modes analysis did not complete");
    case UserAction::Command:
    case UserAction::Frame:
    case UserAction::InputFrame: break;
  }
  return tr("la commande n'a pas abouti", "the command did not complete");
}

// The pieces of a memory message: "Mémoire insuffisante : {what did not
// complete}." and, when nothing the user did before in this action or the
// ones around it stands, " Le modèle, ses modifications non enregistrées et
// l'historique d'annulation sont inchangés.".
std::string_view memory_lead() { return tr("Mémoire insuffisante : ", "Not enough memory: "); }
std::string_view kept_sentence() {
  return tr(" Le modèle, ses modifications non enregistrées et l'historique d'annulation sont inchangés.",
            " The model, its unsaved changes and the undo history are unchanged.");
}

// Room for a message when memory is too short to make one: strings whose
// buffers were taken beforehand, into which the failing action's own
// message is written in place. A containment that finds the error window
// already showing a message reuses that one's buffer; else it takes one of
// these, made again between frames.
constexpr std::size_t kSpareRooms = 16;
constexpr std::size_t kMessageRoom = 512;
std::array<std::string, kSpareRooms> g_spare_rooms;

// The memory message of `what` in the interface language, put together in
// `out` without allocating; its length (0 when it does not fit).
std::size_t compose_memory_text(UserAction what, bool unchanged, char* out, std::size_t room) noexcept {
  std::size_t length = 0;
  const auto put = [&](std::string_view piece) {
    if (length + piece.size() > room) return false;
    std::memcpy(out + length, piece.data(), piece.size());
    length += piece.size();
    return true;
  };
  const bool fits =
      put(memory_lead()) && put(did_not_complete(what, true)) && put(".") && (!unchanged || put(kept_sentence()));
  return fits ? length : 0;
}

void set_fault_text(CorvaneApp& app, UserAction what, const std::exception* fault, bool unchanged) noexcept {
  try {
    std::string text = action_fault_text(what, fault, unchanged);
    app.error_text = std::move(text);
    return;
  } catch (...) {
  }
  // Memory too short to make the message: the action's own, written into
  // room taken beforehand. Never another action's.
  char text[kMessageRoom];
  const std::size_t length = compose_memory_text(what, unchanged, text, sizeof text);
  if (length == 0) return;
  if (app.error_text && app.error_text->capacity() >= length) {
    app.error_text->assign(text, length);  // within its capacity: no allocation
    return;
  }
  for (std::string& room : g_spare_rooms) {
    if (room.capacity() < length) continue;
    room.assign(text, length);
    app.error_text = std::move(room);  // the buffer moves, nothing is allocated
    return;
  }
  // With no room left, the window shows the message it showed.
}

// Whether edits or commands of the user stand that the failing action did
// not take back: a command completed in it or before it in the actions
// around it, an inner action that completed and stands, or edits the
// actions around it made before it began. Its message then does not say
// that the model and the history are unchanged. Allocates nothing.
bool earlier_work_stands(const CorvaneApp& app, const UserActionRecord& record, const EditMark& own) noexcept {
  if (record.inner_command_done) return true;
  if (app.edit_journal && app.edit_journal->settled != own.settled) return true;
  for (const UserActionRecord* r = record.outer; r; r = r->outer) {
    if (r->inner_command_done) return true;
    if (!r->begun_at) continue;
    const EditMark& then = *r->begun_at;
    if (then.settled != own.settled || then.snapshots != own.snapshots || then.writes != own.writes ||
        then.redo_taken != own.redo_taken || then.revision != own.revision) {
      return true;
    }
  }
  return false;
}

// Takes the action's edits back and says what failed. Memory may still be
// short here: nothing allocates until the message, which has a fallback.
void contain(CorvaneApp& app, EditScope& scope, UserActionRecord& record, UserAction what,
             const std::exception* fault, bool ran = true) noexcept {
  const bool unchanged = !earlier_work_stands(app, record, scope.mark());
  const u64 reached = app.model.revision;
  const bool restored = scope.take_back();
  if (restored) {
    const ModelStamp before = current_stamp(app);
    app.model.revision = reached + 1;  // wraps like every revision rise
    carry_stamp(app, before, current_stamp(app));
    // What the action selected, hid or picked of its own making is gone again.
    forget_missing_ids(app.view, app.model);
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
  if (record.status_known) app.status.restore(std::move(record.status_before), record.status_stamp_before);
  if (!told) set_fault_text(app, what, fault, unchanged);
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

std::string action_fault_text(UserAction what, const std::exception* fault, bool unchanged) {
  const std::string_view kept = unchanged ? kept_sentence() : std::string_view();
  if (dynamic_cast<const std::bad_alloc*>(fault)) {
    std::string text;
    text.reserve(kMessageRoom);
    text.append(memory_lead()).append(did_not_complete(what, true)).append(".").append(kept);
    return text;
  }
  const std::string_view detail = fault && *fault->what() ? std::string_view(fault->what())
                                                          : tr("sans message", "no message");
  return fmt::format(fmt::runtime(tr("Erreur interne ({}) : {}.{}", "Internal error ({}): {}.{}")), detail,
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
      r->status_stamp_before = app.status.stamp();
      r->status_known = true;
    } catch (...) {
      r->status_known = false;
    }
  }
}

void prepare_fault_texts() noexcept {
  for (std::string& room : g_spare_rooms) {
    if (room.capacity() >= kMessageRoom) continue;
    try {
      room.reserve(kMessageRoom);
    } catch (...) {
      return;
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
  record.begun_at = &scope.mark();
  try {
    record.status_before.reserve(std::max(kStatusRoom, app.status.size()));
    record.status_before = app.status;
    record.status_stamp_before = app.status.stamp();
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
    } else if (record.status_known &&
               (app.status != record.status_before || app.status.stamp() != record.status_stamp_before)) {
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
