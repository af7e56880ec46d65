/*
 * Turns the model, its mesh and its results into export files. Each export command checks what it
 * needs, then opens the save dialog; the chosen path comes back as a SavePathChosen event, which
 * run_export_builder hands to a builder. The builder makes an ExportJob with the file's contents,
 * its target, any side files and a status template with a {path} placeholder. run_export_job
 * writes the side files first, then the main file atomically. It then queues a Written record, or
 * an Error event when a write fails.
 */
#include "app/commands/exports.h"

#include <set>

#include <fmt/format.h>

#include "app/jobs/model_stamp.h"
#include "app/platform/characters.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/shell/file_names.h"
#include "app/shell/language.h"
#include "app/shell/timestamps.h"
#include "app/state.h"
#include "core/utf8.h"
#include "io/iges_export.h"
#include "io/nastran_export.h"
#include "io/step_export.h"
#include "io/vtk_export.h"

namespace corvane {

namespace {

// Each search resumes after the inserted text, so a `with` that contains `what` is not replaced
// again; replace_all("a {path}", "{path}", "x.igs") gives "a x.igs".
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// The stem of a path when it has one that is UTF-8.
std::optional<std::string> utf8_stem(std::string_view path) {
  auto stem = file_stem(path);
  // A stem that is not UTF-8 counts as none, so callers fall back to their fixed name.
  if (stem && !is_valid_utf8(*stem)) stem.reset();
  return stem;
}

std::string stale_results_text() {
  return std::string(tr("Les résultats ne correspondent plus au modèle — recalculer.",
                        "Results no longer match the model — re-solve."));
}

std::string no_results_text() {
  return std::string(tr("Aucun résultat à exporter — lancer un calcul d'abord.",
                        "No results to export — run a solve first."));
}

}  // namespace

// ---------------------------------------------------------------- names

std::string default_export_name(const std::optional<std::filesystem::path>& project_path, std::string_view fallback_stem,
                                std::string_view extension) {
  std::optional<std::string> stem;
  if (project_path) stem = utf8_stem(platform::path_utf8(*project_path));
  // A project at ".../pont.cvn" gives "pont.igs"; with no project path, or a non-UTF-8 stem, it
  // gives "modele.igs".
  return fmt::format("{}.{}", stem ? std::string_view(*stem) : fallback_stem, extension);
}

std::string report_export_name(const std::optional<std::filesystem::path>& project_path) {
  std::optional<std::string> stem;
  if (project_path) stem = utf8_stem(platform::path_utf8(*project_path));
  // "pont_rapport.html" for a project named pont; "rapport.html" without one.
  return stem ? fmt::format("{}_rapport.html", *stem) : std::string("rapport.html");
}

// Each code point that is not a letter or digit becomes one '_', and a letter spanning several
// bytes is copied whole: "Cas 1/é" gives "Cas_1_é". Every replaced character takes at least one
// byte, so the output never outgrows the reserve.
std::string sanitize_file_stem(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_decode(text, i, cp);
    if (n == 0) {  // a byte that is not UTF-8: one character, not a letter
      out += '_';
      ++i;
      continue;
    }
    if (platform::is_letter_or_digit(cp)) {
      out.append(text.substr(i, n));
    } else {
      out += '_';
    }
    i += n;
  }
  return out;
}

std::string nastran_not_finite_text() {
  return std::string(tr("Fichier Nastran non écrit : une valeur du modèle n'est pas finie — une coordonnée ou une "
                        "charge est hors d'échelle.",
                        "Nastran file not written: a value of the model is not finite — a coordinate or a load is out "
                        "of range."));
}

std::string nastran_notice(const std::vector<std::string>& cases) {
  std::string names;
  // The case names are joined with ", ", with no separator before the first.
  for (std::size_t i = 0; i < cases.size(); ++i) names += (i ? ", " : "") + cases[i];
  return fmt::format("{}\n\n{} {}\n\n{}",
                     tr("Le fichier Nastran a été écrit, mais les désactivations par cas de charge n'ont pas pu être "
                        "transcrites : tous les subcases partagent un seul maillage.",
                        "The Nastran file was written, but the per-load-case deactivations could not be transcribed: "
                        "every subcase shares a single mesh."),
                     tr("Cas concernés :", "Affected cases:"), names,
                     tr("Ces cas donneront des résultats différents de Corvane. Les retirer du modèle exporté, ou "
                        "exporter un fichier par configuration.",
                        "These cases will not match Corvane. Remove them from the exported model, or export one file "
                        "per configuration."));
}

// ---------------------------------------------------------------- the job

ExportOutcome run_export_job(const ExportJob& job, const platform::FileOpener& open) {
  std::filesystem::path path;
  // A job that names its target skips the dialog; cancelling the dialog returns Cancelled and
  // queues nothing.
  if (job.target) {
    path = *job.target;
  } else {
    std::optional<std::string> start;
    if (job.start_folder) start = platform::path_utf8(*job.start_folder);
    const auto chosen = platform::file_dialogs()->save_file(job.default_name, job.filters, start);
    if (!chosen) return ExportOutcome::Cancelled;
    path = *chosen;
  }
  const std::filesystem::path folder = path.parent_path();
  // Side files go in the main file's folder. At the first failure an Error event is queued and the
  // main file is not written, while side files already written stay on disk.
  for (const auto& [name, bytes] : job.side_files) {
    const std::filesystem::path side = folder / platform::path_from_utf8(name);
    const Status written = platform::write_file_atomic(side, bytes);
    if (!written) {
      push_platform_event({PlatformEventKind::Error, job.action, fmt::format("{} : {}", path_text(side), written.error()), {}});
      return ExportOutcome::Failed;
    }
  }
  // The record of the file is made before the file: once written, it is
  // handed over whatever memory is left.
  const std::string text = path_text(path);
  // The record's payload is the status template with each "{path}" replaced by the path text.
  PlatformEvent done{PlatformEventKind::Written, job.action, text, replace_all(job.message_template, "{path}", text)};
  done.status_when_written = job.status_when_written;
  // The queue node is allocated here, before the write; if that allocation throws, no file has
  // been written, and after the write, handing the record over cannot fail.
  ReadyEvent record(std::move(done));
  const Status written = platform::write_file_atomic(path, job.contents);
  if (!written) {
    push_platform_event({PlatformEventKind::Error, job.action, fmt::format("{} : {}", text, written.error()), {}});
    return ExportOutcome::Failed;
  }
  // Opening the written file is best effort: a false result or an exception still ends as Written.
  if (job.open_when_written) {
    try {
      (void)(open ? open(path) : platform::open_with_default_program(path));  // a failure to open is ignored
    } catch (...) {
      // Not opened: the file is written all the same.
    }
  }
  // The splice into the queue cannot fail, so a written file always gets its status record.
  push_platform_event(std::move(record));
  return ExportOutcome::Written;
}

// ---------------------------------------------------------------- builders

ExportJob iges_export_job(const Model& model, const std::string& path, std::string_view timestamp) {
  // When the path has no file name, the name handed to the IGES writer is "modele.igs".
  const std::string name = file_name(path).value_or("modele.igs");
  ExportJob job;
  job.contents = write_iges(model, name, timestamp);
  job.target = platform::path_from_utf8(path);
  job.action = FileAction::ExportIges;
  job.message_template =
      fmt::format("{} ({} segments) : {{path}}", tr("IGES exporté", "IGES exported"), model.segments.size());
  return job;
}

ExportJob step_export_job(const Model& model, const std::string& path, std::string_view timestamp) {
  const std::string name = file_name(path).value_or("modele.stp");
  // Distinct section ids are counted for the message; segments without a section do not count.
  std::set<u64> sections;
  for (const auto& [id, segment] : model.segments) {
    if (segment.section) sections.insert(*segment.section);
  }
  ExportJob job;
  job.contents = write_step(model, name, timestamp);
  job.target = platform::path_from_utf8(path);
  job.action = FileAction::ExportStep;
  job.message_template = fmt::format("{} ({} segments, {} {}) : {{path}}", tr("STEP exporté", "STEP exported"),
                                     model.segments.size(), sections.size(),
                                     tr("couleurs de section", "section colors"));
  return job;
}

NastranExportJob nastran_export_job(const Model& model, const Mesh& mesh, const std::string& path) {
  // The path's UTF-8 stem, or "Corvane", is the name passed to write_nastran.
  NastranExport deck = write_nastran(model, mesh, utf8_stem(path).value_or("Corvane"));
  NastranExportJob out;
  out.job.contents = std::move(deck.text);
  out.job.target = platform::path_from_utf8(path);
  out.job.action = FileAction::ExportNastran;
  out.job.message_template =
      fmt::format("{} ({} GRID, {} CBAR, {} SUBCASE) : {{path}}", tr("Nastran exporté", "Nastran exported"),
                  mesh.nodes.size(), mesh.elements.size(), model.cases.size());
  // A notice or refusal only travels with the job; run_export_builder checks the refusal before
  // anything is written.
  if (!deck.deactivation_cases.empty()) out.notice = nastran_notice(deck.deactivation_cases);
  if (!deck.finite) out.refusal = nastran_not_finite_text();
  return out;
}

ExportJob paraview_export_job(const Model& model, const Mesh& mesh, const StaticResults& results,
                              const std::string& path) {
  const std::string stem = utf8_stem(path).value_or("resultats");
  std::vector<PvdEntry> entries;
  ExportJob job;
  std::size_t k = 0;
  // k numbers the cases from 1 in the results' order: the second case, named "Poids propre", under
  // stem "res" gives "res_02_Poids_propre.vtu". A case the model no longer has is named "cas 2".
  for (const auto& [case_id, result] : results.cases) {
    ++k;
    const auto found = model.cases.find(case_id);
    const std::string name = found != model.cases.end() ? found->second.name : fmt::format("cas {}", k);
    std::string file = fmt::format("{}_{:02}_{}.vtu", stem, k, sanitize_file_stem(name));
    job.side_files.emplace_back(file, write_vtu(model, mesh, result, name));
    entries.push_back({name, std::move(file)});
  }
  // The .pvd file lists each side file under its case name.
  job.contents = write_pvd(entries);
  job.target = platform::path_from_utf8(path);
  job.action = FileAction::ExportParaview;
  job.message_template =
      fmt::format("{} ({}) : {{path}}", tr("Résultats exportés (ParaView)", "Results exported (ParaView)"),
                  counted(entries.size(), tr("cas", "case"), tr("cas", "cases")));
  return job;
}

// ---------------------------------------------------------------- commands

void export_iges(CorvaneApp& app) {
  pick_save_path(FileAction::ExportIges, default_export_name(app.project_path, "modele", "igs"),
                 {FileFilter("IGES", {"igs", "iges"})}, std::nullopt);
}

void export_step(CorvaneApp& app) {
  pick_save_path(FileAction::ExportStep, default_export_name(app.project_path, "modele", "stp"),
                 {FileFilter("STEP", {"stp", "step"})}, std::nullopt);
}

void export_nastran(CorvaneApp& app) {
  // The mesh is made before the dialog, so a meshing failure is shown without first asking for a
  // path.
  if (const Status mesh = make_mesh_current(app); !mesh) {
    app.error_text = mesh.error();
    return;
  }
  pick_save_path(FileAction::ExportNastran, default_export_name(app.project_path, "modele", "bdf"),
                 {FileFilter("Nastran bulk data", {"bdf", "nas", "dat"})}, std::nullopt);
}

void export_paraview(CorvaneApp& app) {
  // Checked in order: no results, no solved case, results of another model state, then no current
  // mesh, which returns without a message here.
  if (!app.static_results) {
    app.error_text = no_results_text();
    return;
  }
  if (app.static_results->value.cases.empty()) {
    app.error_text = std::string(tr("Aucun cas résolu.", "No solved case."));
    return;
  }
  if (!static_results_current(app)) {
    app.error_text = stale_results_text();
    return;
  }
  if (!current_mesh(app)) return;
  pick_save_path(FileAction::ExportParaview, default_export_name(app.project_path, "resultats", "pvd"),
                 {FileFilter("ParaView", {"pvd"})}, std::nullopt);
}

void export_report(CorvaneApp& app) {
  if (!app.static_results) {
    app.error_text = no_results_text();
    return;
  }
  if (!static_results_current(app)) {
    app.error_text = stale_results_text();
    return;
  }
  pick_save_path(FileAction::ExportReport, report_export_name(app.project_path), {FileFilter("Rapport HTML", {"html"})},
                 std::nullopt);
}

// Available with the modal window open on a selected mode, or in results mode when the static
// results match the model.
bool animation_available(const CorvaneApp& app) {
  const ModalResults* modal = current_modal_results(app);
  if (app.modal_open && modal && modal->selected_mode) return true;
  return app.view.results_mode && static_results_current(app);
}

void export_animation(CorvaneApp& app, bool gif) {
  if (!animation_available(app)) {
    app.error_text = std::string(tr("Rien à animer : afficher la déformée d'un cas calculé ou un mode propre.",
                                    "Nothing to animate: display a solved case's deformed shape or a mode shape."));
    return;
  }
  if (gif) {
    pick_save_path(FileAction::ExportGif, default_export_name(app.project_path, "animation", "gif"),
                   {FileFilter("GIF animé", {"gif"})}, std::nullopt);
  } else {
    pick_save_path(FileAction::ExportAvi, default_export_name(app.project_path, "animation", "avi"),
                   {FileFilter("AVI (MJPEG)", {"avi"})}, std::nullopt);
  }
}

void run_export_builder(CorvaneApp& app, FileAction action, const std::string& path) {
  // The job's record leaves a status set after the job as it is.
  const auto run = [&app](ExportJob&& job) {
    // The record replaces the status line only if nothing has set it between this point and the
    // record's turn.
    job.status_when_written = app.status.stamp();
    run_export_job(job);
  };
  switch (action) {
    case FileAction::ExportIges: run(iges_export_job(app.model, path, iges_timestamp())); break;
    case FileAction::ExportStep: run(step_export_job(app.model, path, iso_timestamp())); break;
    case FileAction::ExportNastran: {
      // The mesh is made current again, because the model may have changed between the dialog and
      // this event.
      if (const Status mesh = make_mesh_current(app); !mesh) {
        app.error_text = mesh.error();
        return;
      }
      NastranExportJob built = nastran_export_job(app.model, app.mesh->value, path);
      // Non-finite values refuse the export: the message goes to the error window and no file is
      // written.
      if (built.refusal) {
        app.error_text = std::move(built.refusal);
        return;
      }
      // When the Written record arrives, record_written moves this notice into the error window.
      app.pending_notice = std::move(built.notice);
      run(std::move(built.job));
      break;
    }
    case FileAction::ExportParaview: {
      // Results can be dropped between the dialog and its event; then nothing happens.
      if (!app.static_results) return;
      // Results of another model state would be written against a mesh
      // that numbers joints and elements differently.
      const StaticResults* results = current_static_results(app);
      // Stale results are refused, because a mesh of another model state numbers joints and
      // elements differently.
      if (!results) {
        app.error_text = stale_results_text();
        return;
      }
      const Mesh* mesh = current_mesh(app);
      if (!mesh) return;
      run(paraview_export_job(app.model, *mesh, *results, path));
      break;
    }
    default: break;
  }
}

}  // namespace corvane
