#include "app/table_export.h"

#include <fmt/format.h>

#include "app/app.h"
#include "app/events.h"
#include "app/file_names.h"
#include "app/language.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/timestamps.h"
#include "core/utf8.h"
#include "report/study_page.h"

namespace corvane {

std::string csv_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::vector<SensorReading> case_sensor_readings(const Model& model, const Mesh& mesh, const CaseResult& result) {
  if (mesh.revision == result.revision) return collect_sensor_readings(model, mesh, result);
  std::vector<SensorReading> empty;
  empty.reserve(model.sensors.size());
  for (const Sensor& sensor : model.sensors) {
    SensorReading r;
    r.name = sensor.name;
    r.node = sensor.node;
    r.no_element = true;
    empty.push_back(std::move(r));
  }
  return empty;
}

std::vector<CaseReadings> readings_by_case(const Model& model, const Mesh& mesh, const StaticResults& results) {
  std::vector<CaseReadings> out;
  out.reserve(results.cases.size());
  for (const auto& [id, result] : results.cases) out.push_back({id, case_sensor_readings(model, mesh, result)});
  return out;
}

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

std::string build_sensor_readings_csv(const Model& model, const std::vector<CaseReadings>& cases) {
  std::string out = "Capteur;Noeud;Cas;|u| [mm];ux;uy;uz;sigma_vm [MPa];SF\n";
  for (const CaseReadings& c : cases) {
    const auto it = model.cases.find(c.case_id);
    const std::string case_cell = csv_quote(it != model.cases.end() ? it->second.name : std::string());
    for (const SensorReading& r : c.readings) {
      if (r.no_element) continue;
      fmt::format_to(std::back_inserter(out), "{};{};{};{:.6f};{:.6f};{:.6f};{:.6f};{:.3f};{:.3f}\n",
                     csv_quote(r.name), r.node, case_cell, r.displacement_norm, r.displacement[0], r.displacement[1],
                     r.displacement[2], r.max_von_mises, r.min_safety_factor);
    }
  }
  return out;
}

namespace {

// A header cell holding a sensor name: written as it is unless the name
// would break the row into other columns or lines.
std::string sensor_header_cell(const std::string& name, std::string_view suffix) {
  std::string cell = name;
  cell += suffix;
  if (name.find_first_of(";\"\r\n") == std::string::npos) return cell;
  return csv_quote(cell);
}

}  // namespace

std::string build_study_csv(const StudyResult& study) {
  std::string out = "Configuration;Masse [kg];Delta masse [kg];Cas;Resolu;sigma_vm max [MPa];|u| max [mm];SF min";
  for (const std::string& name : study.sensor_names) {
    out += ';';
    out += sensor_header_cell(name, " |u| [mm]");
    out += ';';
    out += sensor_header_cell(name, " sigma_vm [MPa]");
    out += ';';
    out += sensor_header_cell(name, " SF");
  }
  out += '\n';
  auto to = std::back_inserter(out);
  for (const StudyRow& row : study.rows) {
    const std::string label = csv_quote(row.label);
    for (const StudyCaseEntry& entry : row.cases) {
      fmt::format_to(to, "{};{:.3f};{:+.3f};{};{}", label, row.mass, row.delta_mass, csv_quote(entry.case_name),
                     entry.solved ? "oui" : "non");
      if (entry.solved) {
        fmt::format_to(to, ";{:.3f};{:.6f};{:.3f}", entry.max_von_mises, entry.max_displacement,
                       entry.min_safety_factor);
        for (const SensorReading& r : entry.readings) {
          if (r.no_element) {
            out += ";;;";
          } else {
            fmt::format_to(to, ";{:.6f};{:.3f};{:.3f}", r.displacement_norm, r.max_von_mises, r.min_safety_factor);
          }
        }
      } else {
        out += ";;;";
        for (std::size_t s = 0; s < study.sensor_names.size(); ++s) out += ";;;";
      }
      out += '\n';
    }
  }
  return out;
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

// Asks for the path and writes the text. On success returns the written
// path; on failure the error window gets the system's text.
std::optional<std::filesystem::path> save_text(CorvaneApp& app, const std::string& proposed,
                                               const platform::FileFilter& filter,
                                               const std::function<std::string(const std::filesystem::path&)>& build) {
  const auto path = platform::file_dialogs()->save_file(proposed, {filter}, std::nullopt);
  if (!path) return std::nullopt;
  const Status written = platform::write_file_atomic(*path, build(*path));
  if (!written) {
    app.error_text = written.error();
    return std::nullopt;
  }
  return path;
}

}  // namespace

void export_sensor_readings_csv(CorvaneApp& app, const StaticResults& results, bool results_current) {
  if (!app.mesh) return;
  if (!results_current) {
    app.error_text = std::string(tr("Les résultats ne correspondent plus au modèle — recalculer.",
                                    "Results no longer match the model — re-solve."));
    return;
  }
  const auto path = save_text(app, kSensorReadingsCsvName, platform::FileFilter("CSV", {"csv"}), [&](const auto&) {
    return build_sensor_readings_csv(app.model, readings_by_case(app.model, app.mesh->value, results));
  });
  if (path) app.status = fmt::format("{} {}", tr("Relevés exportés :", "Readings exported:"), path_text(*path));
}

void export_study_csv(CorvaneApp& app, const StudyResult& study) {
  const auto path = save_text(app, kStudyCsvName, platform::FileFilter("CSV", {"csv"}),
                              [&](const auto&) { return build_study_csv(study); });
  if (path) app.status = fmt::format("{} {}", tr("Étude exportée :", "Study exported:"), path_text(*path));
}

void export_study_page(CorvaneApp& app, const StudyResult& study, std::optional<std::string> time_text,
                       const FileOpener& open) {
  const auto path = save_text(app, proposed_study_page_name(app.project_path),
                              platform::FileFilter("HTML", {"html"}), [&](const std::filesystem::path& chosen) {
                                const std::string time = time_text ? *time_text : iso_timestamp();
                                return build_study_page(study, study_page_name(platform::path_utf8(chosen)), time,
                                                        ui_language() == 1);
                              });
  if (!path) return;
  app.status = fmt::format("{} {}", tr("Étude exportée en HTML :", "Study exported as HTML:"), path_text(*path));
  (void)(open ? open(*path) : platform::open_with_default_program(*path));  // a failure to open is ignored
}

}  // namespace corvane
