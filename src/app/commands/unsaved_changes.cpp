/*
 * Holds New, Open and Quit behind a save question while the model's stamp differs from the saved
 * one. A request stores a SaveQuestion in the application state, and while one is set, later
 * requests are dropped. answer_save_question settles it. On Save it sets after_save, and
 * follow_save_question, run each frame after the platform events, carries out the action once the
 * save's record is taken in and nothing is unsaved.
 */
#include "app/commands/unsaved_changes.h"

#include <fmt/format.h>

#include "app/commands/action_guard.h"
#include "app/commands/exports.h"
#include "app/commands/project.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/utf8.h"

namespace corvane {

namespace {

// Open only shows the dialog; the project is replaced later, when the FileRead event arrives. Quit
// only raises the window-close flag.
void run_action(CorvaneApp& app, GuardedAction action) {
  switch (action) {
    case GuardedAction::NewProject: new_project(app); return;
    case GuardedAction::OpenProject: open_project(); return;
    case GuardedAction::Quit: app.close_window = true; return;
  }
}

// The guarded action as a command of its own, told by name when it fails.
void run_guarded_command(CorvaneApp& app, GuardedAction action) {
  // Quit has no UserAction of its own, so a failure is told as a plain command.
  const UserAction what = action == GuardedAction::NewProject    ? UserAction::NewProject
                          : action == GuardedAction::OpenProject ? UserAction::OpenProject
                                                                 : UserAction::Command;
  (void)run_command(app, what, [&] { run_action(app, action); });
}

void request(CorvaneApp& app, GuardedAction action) {
  if (app.save_question) {
    // A Quit during the shown question replaces the pending action, so the same answer now leads
    // to quitting. While a started save is being recorded (after_save), even Quit is dropped.
    if (action == GuardedAction::Quit && save_question_shown(app)) app.save_question->action = action;
    return;
  }
  if (!has_unsaved_changes(app)) {
    run_action(app, action);
    return;
  }
  // after_save false: the question is on screen, waiting for its answer.
  app.save_question = SaveQuestion{action, false};
}

}  // namespace

std::string project_title(const std::optional<std::filesystem::path>& project_path) {
  if (project_path && project_path->has_filename()) {
    const std::string name = platform::path_utf8(project_path->filename());
    if (is_valid_utf8(name)) return name;
  }
  return std::string(tr("projet non enregistré", "unsaved project"));
}

// Compares stamps, not contents: an edit and its undo still count as a change if they moved the
// revision.
bool has_unsaved_changes(const CorvaneApp& app) { return app.saved_stamp != current_stamp(app); }

void mark_model_saved(CorvaneApp& app) { app.saved_stamp = current_stamp(app); }

std::string marked_project_title(const CorvaneApp& app) {
  const std::string title = project_title(app.project_path);
  return has_unsaved_changes(app) ? "• " + title : title;
}

void request_new_project(CorvaneApp& app) { request(app, GuardedAction::NewProject); }
void request_open_project(CorvaneApp& app) { request(app, GuardedAction::OpenProject); }
void request_quit(CorvaneApp& app) { request(app, GuardedAction::Quit); }

// With after_save set, the question stays stored but hidden while its save is recorded.
bool save_question_shown(const CorvaneApp& app) { return app.save_question && !app.save_question->after_save; }

SaveQuestionView save_question_view(const CorvaneApp& app) {
  const std::string title = project_title(app.project_path);
  SaveQuestionView v;
  v.message = ui_language() == 1 ? fmt::format("Save changes to “{}”?", title)
                                 : fmt::format("Enregistrer les modifications de « {} » ?", title);
  v.save = tr("Enregistrer", "Save");
  v.dont_save = tr("Ne pas enregistrer", "Don't save");
  v.cancel = tr("Annuler", "Cancel");
  return v;
}

void answer_save_question(CorvaneApp& app, SaveAnswer answer) {
  // An answer while no question is shown, including one whose save is being recorded, is ignored.
  if (!save_question_shown(app)) return;
  const GuardedAction action = app.save_question->action;
  switch (answer) {
    case SaveAnswer::Cancel: app.save_question.reset(); return;
    case SaveAnswer::DontSave:
      app.save_question.reset();
      // The action runs directly, skipping the unsaved-changes check that request makes.
      run_guarded_command(app, action);
      return;
    case SaveAnswer::Save: {
      // The file is written now (after its dialog when the project has none);
      // its Written event reaches the frame's platform events next frame.
      ExportOutcome saved = ExportOutcome::Failed;
      (void)run_command(app, UserAction::Save, [&] { saved = save_project(app, false); });
      // Written only means the file was handed over; save_project has set save_in_flight, and the
      // question waits hidden for follow_save_question.
      if (saved == ExportOutcome::Written) {
        app.save_question->after_save = true;
      } else {
        app.save_question.reset();  // cancelled dialog or failed write: nothing more
      }
      return;
    }
  }
}

void follow_save_question(CorvaneApp& app) {
  if (!app.save_question || !app.save_question->after_save) return;
  // The save's record has not been taken in yet (it failed for want of
  // memory and waits in the queue): the action waits with it.
  if (app.save_in_flight) return;
  const GuardedAction action = app.save_question->action;
  app.save_question.reset();
  // A failed write leaves the saved stamp unchanged, as does a model edited since, and in either
  // case the action is dropped without a word.
  if (!has_unsaved_changes(app)) run_guarded_command(app, action);
}

}  // namespace corvane
