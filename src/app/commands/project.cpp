#include "app/commands/project.h"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/exports.h"
#include "app/commands/import_driver.h"
#include "app/commands/unsaved_changes.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/shell/file_names.h"
#include "app/shell/language.h"
#include "app/shell/timestamps.h"
#include "app/state.h"
#include "core/utf8.h"
#include "core/value_limits.h"

namespace corvane {

namespace {

// The project that replaces the one open, made whole before anything of
// the open one is touched.
struct ReplacingProject {
  Model model;
  std::optional<std::filesystem::path> path;
  ViewState view;
  OrbitCamera camera;
  std::string status;
};

// Puts the project in place of the open one. Nothing here allocates: moves,
// resets and counters. A new model epoch makes every mesh and result made so
// far stale, including those of jobs still running; the overlap pairs name
// segments of the old model. The windows that show what belongs to the old
// project close (the import report, the study summary and the trade-off
// plots, the colour-scale editor with the view), or show the new one (the
// natural modes, with no modes computed and free-free supports; the sensor
// readings wait for its first solve).
static_assert(std::is_nothrow_move_assignable_v<Model> && std::is_nothrow_move_assignable_v<ViewState> &&
              std::is_nothrow_move_assignable_v<std::filesystem::path>);
void replace_with(CorvaneApp& app, ReplacingProject&& next) noexcept {
  app.model = std::move(next.model);
  app.project_path = std::move(next.path);
  raise_model_epoch(app);
  app.mesh.reset();
  app.results_mesh.reset();
  app.static_results.reset();
  app.undo_stack.clear();
  app.redo_stack.clear();
  app.undo_overflow.reset();
  app.undo_dropped = 0;
  forget_waiting_pairs(app);
  close_import_report(app);
  app.study_results.reset();
  app.study_summary_open = false;
  app.tradeoff_open = false;
  app.modal_results.reset();
  app.modal_case.reset();
  app.view = std::move(next.view);
  app.camera = next.camera;
  mark_model_saved(app);
  app.status = std::move(next.status);
  settle_edits(app);
}

}  // namespace

void new_project(CorvaneApp& app) {
  ReplacingProject next{new_project_model(app.prefs), std::nullopt, initial_view_state(), app.camera,
                        std::string(tr("Nouveau projet.", "New project."))};
  replace_with(app, std::move(next));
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
  ReplacingProject next{std::move(loaded).value(), platform::path_from_utf8(path), initial_view_state(), app.camera,
                        {}};
  bump_revision(next.model);
  if (!next.model.cases.empty()) next.view.active_case = next.model.cases.begin()->first;
  camera_fit(next.camera, next.model);
  next.status = opened_project_status(next.model);
  replace_with(app, std::move(next));
}

std::size_t segments_missing_a_joint(const Model& model) {
  return static_cast<std::size_t>(std::count_if(model.segments.begin(), model.segments.end(), [&](const auto& entry) {
    return !model.nodes.contains(entry.second.a) || !model.nodes.contains(entry.second.b);
  }));
}

std::size_t joints_out_of_range(const Model& model) {
  return static_cast<std::size_t>(std::count_if(model.nodes.begin(), model.nodes.end(), [](const auto& entry) {
    return !within_limit(entry.second.pos, kCoordinateLimit);
  }));
}

std::string opened_project_status(const Model& model) {
  std::string text = fmt::format("{} {}, {}.", tr("Projet ouvert :", "Project opened:"),
                                 counted(model.segments.size(), "segment", "segments"),
                                 counted(model.cases.size(), tr("cas", "case"), tr("cas", "cases")));
  // The file is kept as it reads; such segments are only left out of the
  // mesh, the view and the analyses, which the user must know.
  if (const std::size_t n = segments_missing_a_joint(model)) {
    text += ui_language() == 1
                ? fmt::format(" {} segment(s) left out: an end joint is missing from the file.", n)
                : fmt::format(" {} segment(s) ignoré(s) : une extrémité manque dans le fichier.", n);
  }
  // Kept as read, since a stored file may rely on them; told as an import
  // tells the geometry it sets aside.
  if (const std::size_t n = joints_out_of_range(model)) {
    text += fmt::format(fmt::runtime(tr(" {} nœud(s) hors limites (au-delà de ±1e9 mm) conservé(s).",
                                        " {} joint(s) out of range (beyond ±1e9 mm) kept.")),
                        n);
  }
  return text;
}

Result<std::string, ProjectError> project_to_json(const Model& model) {
  auto text = serialize_model(model);
  if (!text) return fail(ProjectError{ProjectError::Json{text.error()}});
  return std::move(text).value();
}

ExportOutcome save_project(CorvaneApp& app, bool save_as) {
  auto text = project_to_json(app.model);
  if (!text) {
    app.error_text = text.error().text();
    return ExportOutcome::Failed;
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
  job.status_when_written = app.status.stamp();
  const ExportOutcome outcome = run_export_job(job);
  if (outcome == ExportOutcome::Written) app.save_in_flight = current_stamp(app);
  return outcome;
}

Result<std::filesystem::path> write_recovery_project(const CorvaneApp& app,
                                                     std::chrono::system_clock::time_point now) {
  const std::optional<std::filesystem::path> folder = platform::app_data_dir();
  if (!folder) {
    return fail(std::string(tr("aucun dossier de données de l'application", "no application data folder")));
  }
  std::string stem = "projet";
  if (app.project_path) {
    if (auto s = file_stem(platform::path_utf8(*app.project_path)); s && !s->empty()) stem = std::move(*s);
  }
  std::string time = iges_timestamp(now);
  std::replace(time.begin(), time.end(), '.', '-');
  const std::string base = stem + "-recuperation-" + time;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  for (int n = 1; n <= 100; ++n) {
    const std::string name = n == 1 ? base + ".corvane" : fmt::format("{}-{}.corvane", base, n);
    std::filesystem::path path = *folder / platform::path_from_utf8(name);
    if (std::filesystem::exists(path, ec)) continue;
    // Written as it is made, piece by piece: memory may be short (the
    // session is ending on a fault), and a large model's text would not fit
    // in what is left.
    Status written = platform::write_file_atomic_pieces(path, [&app](const platform::PieceSink& put) -> Status {
      auto text = serialize_model(app.model, put);
      if (!text) return fail(ProjectError{ProjectError::Json{text.error()}}.text());
      return {};
    });
    if (!written) return fail(written.error());
    return path;  // moved: nothing to allocate once the file is there
  }
  return fail(std::string(tr("trop de fichiers de récupération de ce nom", "too many recovery files of this name")));
}

}  // namespace corvane
