#include "app/commands/project.h"

#include <fmt/format.h>

#include "app/commands/events.h"
#include "app/commands/exports.h"
#include "app/jobs/model_stamp.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/utf8.h"

namespace corvane {

namespace {

// What every replacement of the project resets. A new model epoch makes
// every mesh and result made so far stale, including those of jobs still
// running; the overlap pairs name segments of the old model.
void reset_for_new_model(CorvaneApp& app) {
  raise_model_epoch(app);
  app.mesh.reset();
  app.static_results.reset();
  app.undo_stack.clear();
  app.redo_stack.clear();
  app.overlap_pairs.clear();
  app.view = initial_view_state();
}

}  // namespace

void new_project(CorvaneApp& app) {
  app.model = new_project_model(app.prefs);
  app.project_path.reset();
  reset_for_new_model(app);
  app.status = std::string(tr("Nouveau projet.", "New project."));
}

void open_project() {
  pick_open_file(FileAction::OpenProject, {FileFilter("Projet Corvane", {"corvane", "json"})});
}

void replace_project(CorvaneApp& app, std::string_view path, std::string_view bytes) {
  if (!is_valid_utf8(bytes)) {
    app.error_text = std::string(tr("Ce fichier projet n'est pas de l'UTF-8.", "This project file is not UTF-8."));
    return;
  }
  auto loaded = load_project(bytes);
  if (!loaded) {
    app.error_text = loaded.error().text();
    return;
  }
  app.model = std::move(loaded).value();
  bump_revision(app.model);
  app.project_path = std::filesystem::path(std::string(path));
  reset_for_new_model(app);
  if (!app.model.cases.empty()) app.view.active_case = app.model.cases.begin()->first;
  camera_fit(app.camera, app.model);
  app.status = fmt::format("{} {} segments, {} {}.", tr("Projet ouvert :", "Project opened:"), app.model.segments.size(),
                           app.model.cases.size(), tr("cas", "cases"));
}

Result<std::string, ProjectError> project_to_json(const Model& model) {
  auto text = serialize_model(model);
  if (!text) return fail(ProjectError{ProjectError::Json{text.error()}});
  return std::move(text).value();
}

void save_project(CorvaneApp& app, bool save_as) {
  auto text = project_to_json(app.model);
  if (!text) {
    app.error_text = text.error().text();
    return;
  }
  ExportJob job;
  job.contents = std::move(text).value();
  job.default_name = "projet.corvane";
  job.filters = {FileFilter("Projet Corvane", {"corvane"})};
  job.message_template = std::string(tr("Enregistré : {path}", "Saved: {path}"));
  if (app.project_path && !app.project_path->parent_path().empty()) job.start_folder = app.project_path->parent_path();
  job.open_when_written = false;
  job.action = FileAction::SaveProject;
  if (!save_as && app.project_path) job.target = app.project_path;
  run_export_job(job);
}

}  // namespace corvane
