#pragma once
// New, open and save of projects. The project file itself (format, version
// check, migration) belongs to the core; these commands choose what they hand
// it, what they reset in the application state and what they tell the user.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/model.h"
#include "core/project/project.h"

namespace corvane {

struct CorvaneApp;
enum class ExportOutcome : std::uint8_t;  // app/exports.h

// Replaces the project by a new one with the built-in defaults and the
// preferences' meshing rule and default material. No confirmation here: the
// menu asks first when there are unsaved changes (unsaved_changes.h).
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
// Written event records the new project path and the model copy written as
// the saved one.
ExportOutcome save_project(CorvaneApp& app, bool save_as);

// Writes the model, when a fault ends the session with unsaved changes, to a
// new recovery project in the application's data folder, named after the
// project and the time: "{stem}-recuperation-{YYYYMMDD-HHMMSS}.corvane" (the
// project file's stem, or "projet" for a project without a file; UTC), with
// "-2", "-3", … before the extension rather than replacing a file. The path
// written, or why nothing could be.
Result<std::filesystem::path> write_recovery_project(const CorvaneApp& app,
                                                     std::chrono::system_clock::time_point now);

// Segments naming an end joint the model does not hold (a hand-edited file:
// the project reader does not check references). They stay in the model as
// read and are left out of the mesh.
std::size_t segments_missing_a_joint(const Model& model);
// Joints beyond the coordinate limit (±1e9 mm) or not finite: the project
// reader does not hold a file to the limit, and keeps them.
std::size_t joints_out_of_range(const Model& model);
// "Projet ouvert : {s} segments, {c} cas.", followed, when some segments
// name a missing joint, by how many were left out and why, then by how
// many joints lie beyond the coordinate limit.
std::string opened_project_status(const Model& model);

// The project file text of the model (two-space indentation).
Result<std::string, ProjectError> project_to_json(const Model& model);

}  // namespace corvane
