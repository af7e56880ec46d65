#pragma once
// Exports started from the result windows: the sensor readings and the
// configuration study as CSV tables, and the study as an HTML page. The
// builders are pure; the export commands open the save dialog, write the
// file in one go and report in the status line or the error window.
//
// CSV: UTF-8 without byte-order mark, ";" between fields, every line ended by
// one line feed, French headers, numbers with a decimal point.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/result.h"
#include "core/solver/recovery.h"
#include "core/solver/sensors.h"
#include "core/solver/study.h"

namespace corvane {

struct CorvaneApp;

// A text cell: between double quotes, every double quote doubled.
std::string csv_quote(std::string_view text);

// The sensor readings of one solved case.
struct CaseReadings {
  u64 case_id = 0;
  std::vector<SensorReading> readings;  // one per sensor of the model, in order
  bool operator==(const CaseReadings&) const = default;
};

// The readings of every model sensor in one case result. They are read only
// from a mesh made from the same model revision as the result (another mesh
// may number joints and elements differently); otherwise every reading is
// empty and marked `no_element`.
std::vector<SensorReading> case_sensor_readings(const Model& model, const Mesh& mesh, const CaseResult& result);

// One entry per solved case, in ascending case identifier.
std::vector<CaseReadings> readings_by_case(const Model& model, const Mesh& mesh, const StaticResults& results);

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

// "Capteur;Noeud;Cas;|u| [mm];ux;uy;uz;sigma_vm [MPa];SF", then per case and
// per sensor with an element one line; a case the model no longer has gets
// an empty name.
std::string build_sensor_readings_csv(const Model& model, const std::vector<CaseReadings>& cases);

// One line per combination and case: the combination, its mass and change,
// the case, "oui"/"non", the case extremes and three cells per sensor (empty
// where nothing was read). Sensor names in the header are written as they
// are, unless they hold ';', '"', CR or LF: then they are quoted.
std::string build_study_csv(const StudyResult& study);

// The project name of the study page: the stem of the chosen file with every
// "_etude" removed; "Corvane" when there is no stem or it is not UTF-8.
std::string study_page_name(std::string_view path);

// The proposed file names of the three exports.
inline constexpr const char* kSensorReadingsCsvName = "capteurs.csv";
inline constexpr const char* kStudyCsvName = "etude_configurations.csv";
// "{stem}_etude.html" from the project file's stem when it is UTF-8, else "etude.html".
std::string proposed_study_page_name(const std::optional<std::filesystem::path>& project_path);

// Opens a written file with the system's default program.
using FileOpener = std::function<Status(const std::filesystem::path&)>;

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
                       const FileOpener& open = nullptr);

}  // namespace corvane
