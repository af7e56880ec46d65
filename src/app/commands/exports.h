#pragma once
// Export commands and export jobs. A command checks that there is something
// to export, proposes a file name and opens the save dialog; the chosen path
// comes back as a SavePathChosen event and the builder of that action packs
// the writers' texts into an ExportJob, which run_export_job writes (side
// files first, then the main file, each through a temporary file renamed
// over the target) and reports as one Written or Error event.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/events.h"
#include "app/commands/table_export.h"
#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/recovery.h"

namespace corvane {

struct CorvaneApp;

// One write request.
struct ExportJob {
  std::string contents;                                         // bytes of the main file
  std::string default_name;                                     // proposed by the dialog when there is no target
  std::vector<FileFilter> filters;                              // of that dialog
  std::vector<std::pair<std::string, std::string>> side_files;  // (file name in the main file's folder, bytes)
  std::string message_template;                                 // "{path}" becomes the written path
  std::optional<std::filesystem::path> target;                  // none: the save dialog asks
  std::optional<std::filesystem::path> start_folder;            // where that dialog opens
  bool open_when_written = false;                               // open the main file with the default program
  FileAction action = FileAction::ExportIges;
  // The stamp of the status line when the job is run (StatusLine::stamp):
  // its record then leaves a status set since as it is
  // (PlatformEvent::status_when_written).
  std::optional<std::uint64_t> status_when_written;
};

// How a job ended, beside the event it pushed.
enum class ExportOutcome : std::uint8_t { Written, Cancelled, Failed };

// Writes the job: the dialog first when there is no target (cancel: nothing
// at all), then every side file in order, then the main file. The first
// failure stops it with an Error event "{full path} : {system text}"; files
// written before stay. Success: the main file is opened when asked (`open`
// replaces the default program, for tests; a failure to open is ignored) and
// a Written event carries the message.
ExportOutcome run_export_job(const ExportJob& job, const platform::FileOpener& open = nullptr);

// "{stem}.{extension}" with the stem of the project file when there is one
// that is UTF-8, else the fallback stem.
std::string default_export_name(const std::optional<std::filesystem::path>& project_path, std::string_view fallback_stem,
                                std::string_view extension);
// "{stem}_rapport.html" with the project file's stem, else "rapport.html".
std::string report_export_name(const std::optional<std::filesystem::path>& project_path);

// Every character that is a letter or a digit in any script is kept, every
// other character becomes "_" (as many characters as the text had; a byte
// that is not UTF-8 counts as one character).
std::string sanitize_file_stem(std::string_view text);

// The three parts of the warning left by a Nastran export whose cases
// deactivate segments, naming those cases.
std::string nastran_notice(const std::vector<std::string>& cases);
// Why a deck holding numbers that are not finite is not written.
std::string nastran_not_finite_text();

// ---- builders: the job of one chosen path (the texts in the interface
// language of the moment; only "{path}" is left to the writer)

ExportJob iges_export_job(const Model& model, const std::string& path, std::string_view timestamp);
ExportJob step_export_job(const Model& model, const std::string& path, std::string_view timestamp);
struct NastranExportJob {
  ExportJob job;
  std::optional<std::string> notice;  // the pending notice; none when every case could be written
  // Why nothing may be written: a number of the deck is not finite (the
  // model's coordinates overflow). The job is then not run.
  std::optional<std::string> refusal;
};
NastranExportJob nastran_export_job(const Model& model, const Mesh& mesh, const std::string& path);
// One "{stem}_{k:02}_{case}.vtu" side file per case result and the collection
// as the main file. The results must come from this mesh.
ExportJob paraview_export_job(const Model& model, const Mesh& mesh, const StaticResults& results,
                              const std::string& path);

// ---- commands of the File menu (refusals in the error window)

void export_iges(CorvaneApp& app);
void export_step(CorvaneApp& app);
// Makes the mesh current first (a model too large to mesh is refused).
void export_nastran(CorvaneApp& app);
// Needs static results with a solved case that match the model, and the mesh.
void export_paraview(CorvaneApp& app);
// Needs static results that match the model; the chosen path starts the
// capture of the report's views.
void export_report(CorvaneApp& app);
// A mode shape shown in the modal window, or a solved case's deformed shape
// in the results view, of the model as it is; the chosen path starts the
// capture of the frames.
bool animation_available(const CorvaneApp& app);
void export_animation(CorvaneApp& app, bool gif);

// The handling of a SavePathChosen event of an IGES, STEP, Nastran or
// ParaView export: builds the job for that path and runs it.
void run_export_builder(CorvaneApp& app, FileAction action, const std::string& path);

}  // namespace corvane
