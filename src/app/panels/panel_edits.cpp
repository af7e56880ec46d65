#include "app/panels/panel_edits.h"

#include <utility>

#include "app/commands/editing.h"
#include "app/shell/language.h"
#include "app/state.h"

namespace corvane {

TentativeEdit::TentativeEdit(CorvaneApp& app) : app_(app), redo_(std::move(app.redo_stack)) {
  app.redo_stack.clear();
  // Set aside the snapshot begin_edit would drop, so it can come back.
  if (!app.undo_stack.empty() && app.undo_stack.size() >= kUndoLimit) {
    oldest_ = std::move(app.undo_stack.front());
    app.undo_stack.erase(app.undo_stack.begin());
  }
  begin_edit(app);
}

void TentativeEdit::take_back() {
  if (taken_back_ || app_.undo_stack.empty()) return;
  taken_back_ = true;
  app_.model = std::move(app_.undo_stack.back());
  app_.undo_stack.pop_back();
  if (oldest_) app_.undo_stack.insert(app_.undo_stack.begin(), std::move(*oldest_));
  app_.redo_stack = std::move(redo_);
}

std::string no_identifier_left_status() {
  return std::string(tr("Plus aucun identifiant libre dans le projet — rien n'a été créé.",
                        "No identifier left in the project — nothing was created."));
}

}  // namespace corvane
