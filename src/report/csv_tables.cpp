// The CSV tables of the sensor readings and of the configuration study.

#include "report/csv_tables.h"

#include <iterator>

#include <fmt/format.h>

namespace corvane {

// Every character is copied and each double quote is written twice, so a"b becomes "a""b"; the two
// extra reserved characters are the surrounding quotes.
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
  // Readings are collected only when the mesh and the result carry the same revision. Otherwise
  // each sensor still gets one placeholder holding its name and node, with `no_element` set, so
  // the list keeps one entry per sensor in model order.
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
  // Entries follow the iteration order of `results.cases`, one per case, each paired with its
  // identifier.
  for (const auto& [id, result] : results.cases) out.push_back({id, case_sensor_readings(model, mesh, result)});
  return out;
}

std::string build_sensor_readings_csv(const Model& model, const std::vector<CaseReadings>& cases) {
  std::string out = "Capteur;Noeud;Cas;|u| [mm];ux;uy;uz;sigma_vm [MPa];SF\n";
  for (const CaseReadings& c : cases) {
    const auto it = model.cases.find(c.case_id);
    // A case identifier the model no longer knows gives an empty name, written as the quoted empty
    // cell "".
    const std::string case_cell = csv_quote(it != model.cases.end() ? it->second.name : std::string());
    for (const SensorReading& r : c.readings) {
      // Sensors without an element get no line in this table at all, unlike the study table, which
      // keeps empty cells for them.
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
  // Only the name is checked, because the suffixes passed in never contain a separator, quote or
  // line break.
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
    // The label is quoted once here and reused for every case line of the combination.
    const std::string label = csv_quote(row.label);
    for (const StudyCaseEntry& entry : row.cases) {
      // "{:+.3f}" always writes a sign, so a mass change of 2 becomes "+2.000" and one of -1.5
      // becomes "-1.500".
      fmt::format_to(to, "{};{:.3f};{:+.3f};{};{}", label, row.mass, row.delta_mass, csv_quote(entry.case_name),
                     entry.solved ? "oui" : "non");
      if (entry.solved) {
        fmt::format_to(to, ";{:.3f};{:.6f};{:.3f}", entry.max_von_mises, entry.max_displacement,
                       entry.min_safety_factor);
        for (const SensorReading& r : entry.readings) {
          // Three empty cells stand for the sensor's three header columns, which keeps the
          // following sensors aligned.
          if (r.no_element) {
            out += ";;;";
          } else {
            fmt::format_to(to, ";{:.6f};{:.3f};{:.3f}", r.displacement_norm, r.max_von_mises, r.min_safety_factor);
          }
        }
      } else {
        // An unsolved case writes three empty extreme cells and then three per sensor name, which
        // gives the same column count as the header.
        out += ";;;";
        for (std::size_t s = 0; s < study.sensor_names.size(); ++s) out += ";;;";
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace corvane
