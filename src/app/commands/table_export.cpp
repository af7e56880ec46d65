// The export commands of the result windows and the sensor-readings window's
// inputs.

#include "app/commands/table_export.h"

#include <fmt/format.h>

#include "app/commands/events.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/shell/file_names.h"
#include "app/shell/language.h"
#include "app/shell/timestamps.h"
#include "app/state.h"
#include "core/utf8.h"
#include "report/csv_tables.h"
#include "report/study_page.h"

namespace corvane {

SensorReadingsView sensor_readings_view(const Model& model, const Mesh& mesh, const StaticResults& results,
                                        bool stale) {
  SensorReadingsView view;
  view.stale = stale;
  for (CaseReadings& c : readings_by_case(model, mesh, results)) {
    const auto it = model.cases.find(c.case_id);
    view.case_names.push_back(it != model.cases.end() ? it->second.name : std::to_string(c.case_id));
    view.readings.push_back(std::move(c.readings));
  }
  for (const Sensor& sensor : model.sensors) view.sensors.push_back({sensor.name, std::to_string(sensor.node)});
  return view;
}

std::string study_page_name(std::string_view path) {
  const auto stem = file_stem(path);
  if (!stem || !is_valid_utf8(*stem)) return "Corvane";
  constexpr std::string_view kSuffix = "_etude";
  std::string out;
  std::size_t i = 0;
  while (i < stem->size()) {
    if (stem->compare(i, kSuffix.size(), kSuffix) == 0) {
      i += kSuffix.size();
    } else {
      out += (*stem)[i++];
    }
  }
  return out;
}

std::string proposed_study_page_name(const std::optional<std::filesystem::path>& project_path) {
  if (project_path) {
    const auto stem = file_stem(platform::path_utf8(*project_path));
    if (stem && is_valid_utf8(*stem)) return *stem + "_etude.html";
  }
  return "etude.html";
}

namespace {

// Asks for the path and writes the text; once written, the status line says
// `told` and the path. That text is made before the file is written: a file
// written in full is never told as failed. On a write failure the error
// window gets the system's text. The written path, or none.
std::optional<std::filesystem::path> save_text(CorvaneApp& app, const std::string& proposed,
                                               const platform::FileFilter& filter, std::string_view told,
                                               const std::function<std::string(const std::filesystem::path&)>& build) {
  std::optional<std::filesystem::path> path = platform::file_dialogs()->save_file(proposed, {filter}, std::nullopt);
  if (!path) return std::nullopt;
  const std::string contents = build(*path);
  std::string status = fmt::format("{} {}", told, path_text(*path));
  const Status written = platform::write_file_atomic(*path, contents);
  if (!written) {
    app.error_text = written.error();
    return std::nullopt;
  }
  app.status = std::move(status);
  return path;  // moved: nothing allocates once the file is written
}

}  // namespace

void export_sensor_readings_csv(CorvaneApp& app, const StaticResults& results, bool results_current) {
  if (!app.mesh) return;
  if (!results_current) {
    app.error_text = std::string(tr("Les résultats ne correspondent plus au modèle — recalculer.",
                                    "Results no longer match the model — re-solve."));
    return;
  }
  (void)save_text(app, kSensorReadingsCsvName, platform::FileFilter("CSV", {"csv"}),
                  tr("Relevés exportés :", "Readings exported:"), [&](const auto&) {
                    return build_sensor_readings_csv(app.model, readings_by_case(app.model, app.mesh->value, results));
                  });
}

void export_study_csv(CorvaneApp& app, const StudyResult& study) {
  (void)save_text(app, kStudyCsvName, platform::FileFilter("CSV", {"csv"}), tr("Étude exportée :", "Study exported:"),
                  [&](const auto&) { return build_study_csv(study); });
}

void export_study_page(CorvaneApp& app, const StudyResult& study, std::optional<std::string> time_text,
                       const platform::FileOpener& open) {
  const auto path = save_text(app, proposed_study_page_name(app.project_path), platform::FileFilter("HTML", {"html"}),
                              tr("Étude exportée en HTML :", "Study exported as HTML:"),
                              [&](const std::filesystem::path& chosen) {
                                const std::string time = time_text ? *time_text : iso_timestamp();
                                return build_study_page(study, study_page_name(platform::path_utf8(chosen)), time,
                                                        ui_language() == 1);
                              });
  if (!path) return;
  try {
    (void)(open ? open(*path) : platform::open_with_default_program(*path));  // a failure to open is ignored
  } catch (...) {
    // Not opened: the page is written and told all the same.
  }
}

}  // namespace corvane
