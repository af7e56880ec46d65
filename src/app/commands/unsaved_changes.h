#pragma once
// Unsaved changes. The model holds unsaved changes while its stamp (epoch
// and revision) differs from the one recorded when it was last saved, opened
// or created. The menu bar then marks the project title, and New, Open (menu
// and Ctrl+O) and Quit (menu and the window's close button) ask first, in a
// modal question: Save runs the Save command (its dialog when the project has
// no file yet) and the action follows once the file is written, a cancelled
// or failed save cancels the action; Don't save goes on at once; Cancel (or
// Escape) leaves everything as it was. Nothing asks while nothing changed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/state.h"

namespace corvane {

bool has_unsaved_changes(const CorvaneApp& app);

// The model as it is now counts as saved (start, New, Open).
void mark_model_saved(CorvaneApp& app);

// The file name of the project (with its extension, without folders), or
// "projet non enregistré" when there is none, it has no file-name part or
// that part is not UTF-8.
std::string project_title(const std::optional<std::filesystem::path>& project_path);

// The project title the menu bar shows, after "• " while there are unsaved
// changes.
std::string marked_project_title(const CorvaneApp& app);

// The three guarded commands: at once when nothing is unsaved, else after
// the question. A request while the question is shown changes nothing, except
// that closing the window turns it into the question of quitting.
void request_new_project(CorvaneApp& app);
void request_open_project(CorvaneApp& app);
void request_quit(CorvaneApp& app);

// The question, while it waits for an answer (not while a save it started is
// being recorded).
bool save_question_shown(const CorvaneApp& app);

struct SaveQuestionView {
  std::string message;  // "Enregistrer les modifications de « {} » ?"
  std::string save, dont_save, cancel;
  bool operator==(const SaveQuestionView&) const = default;
};
SaveQuestionView save_question_view(const CorvaneApp& app);

enum class SaveAnswer : std::uint8_t { Save, DontSave, Cancel };
void answer_save_question(CorvaneApp& app, SaveAnswer answer);

// The frame's step after the platform events: the action that waited for its
// save goes on when the model is now saved, and is dropped otherwise (the
// write failed, or the model changed meanwhile).
void follow_save_question(CorvaneApp& app);

}  // namespace corvane
