#pragma once
// New, open and save of projects. The project file itself (format, version
// check, migration) belongs to the core; these commands choose what they hand
// it, what they reset in the application state and what they tell the user.

#include <string>
#include <string_view>

#include "core/model.h"
#include "core/project.h"

namespace corvane {

struct CorvaneApp;

// Replaces the project by a new one with the built-in defaults and the
// preferences' meshing rule and default material. No confirmation.
void new_project(CorvaneApp& app);

// Shows the open dialog ("Projet Corvane": corvane, json); the file read
// arrives as a FileRead event of a later frame.
void open_project();

// The handling of that event: UTF-8 check, load_project, then the loaded
// model (revision + 1) replaces the project. A refused file changes nothing
// but the error window.
void replace_project(CorvaneApp& app, std::string_view path, std::string_view bytes);

// Writes the project: to its file, or through the save dialog ("projet.corvane",
// opening in the project's folder) when it has none or `save_as` is set. The
// Written event records the new project path.
void save_project(CorvaneApp& app, bool save_as);

// The project file text of the model (two-space indentation).
Result<std::string, ProjectError> project_to_json(const Model& model);

}  // namespace corvane
