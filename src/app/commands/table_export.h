#pragma once
// Exports started from the result windows: the sensor readings and the
// configuration study as CSV tables, and the study as an HTML page. The
// builders are in report/ (csv_tables.h, study_page.h); the export commands
// open the save dialog, write the file in one go and report in the status
// line or the error window.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/dialogs.h"
#include "core/mesh.h"
#include "core/model.h"
#include "core/result.h"
#include "core/solver/recovery.h"
#include "core/solver/sensors.h"
#include "core/solver/study.h"
#include "report/csv_tables.h"

namespace corvane {

struct CorvaneApp;

// What the sensor-readings window shows, prepared each frame it is open.
struct SensorReadingsView {
  bool stale = false;                   // the results are older than the model
  std::vector<std::string> case_names;  // per solved case: its name, or its identifier when deleted
  std::vector<std::vector<SensorReading>> readings;  // per solved case, per sensor
  struct Row {
    std::string name;
    std::string node;  // joint identifier in decimal
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> sensors;  // per model sensor, in order
  bool operator==(const SensorReadingsView&) const = default;
};
SensorReadingsView sensor_readings_view(const Model& model, const Mesh& mesh, const StaticResults& results,
                                        bool stale);

// The project name of the study page: the stem of the chosen file with every
// "_etude" removed; "Corvane" when there is no stem or it is not UTF-8.
std::string study_page_name(std::string_view path);

// The proposed file names of the three exports.
inline constexpr const char* kSensorReadingsCsvName = "capteurs.csv";
inline constexpr const char* kStudyCsvName = "etude_configurations.csv";
// "{stem}_etude.html" from the project file's stem when it is UTF-8, else "etude.html".
std::string proposed_study_page_name(const std::optional<std::filesystem::path>& project_path);

// The exports. Each asks for the path, builds and writes the file; a
// cancelled dialog leaves no trace, a write failure shows the operating
// system's text in the error window and leaves the status line as it was.
//
// Sensor readings need the stored mesh (nothing happens without one) and
// results that match the model: `results_current` false refuses in the error
// window before any dialog.
void export_sensor_readings_csv(CorvaneApp& app, const StaticResults& results, bool results_current);
void export_study_csv(CorvaneApp& app, const StudyResult& study);
// The page is stamped with `time_text` (the current UTC time when none) and
// opened once written; a failure to open it is ignored.
void export_study_page(CorvaneApp& app, const StudyResult& study, std::optional<std::string> time_text = std::nullopt,
                       const platform::FileOpener& open = nullptr);

}  // namespace corvane
