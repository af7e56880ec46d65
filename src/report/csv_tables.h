#pragma once
// The CSV tables of the results: the sensor readings of every solved case
// and the configuration study. Pure text building.
//
// CSV: UTF-8 without byte-order mark, ";" between fields, every line ended by
// one line feed, French headers, numbers with a decimal point.

#include <string>
#include <string_view>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/recovery.h"
#include "core/solver/sensors.h"
#include "core/solver/study.h"

namespace corvane {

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

// "Capteur;Noeud;Cas;|u| [mm];ux;uy;uz;sigma_vm [MPa];SF", then per case and
// per sensor with an element one line; a case the model no longer has gets
// an empty name.
std::string build_sensor_readings_csv(const Model& model, const std::vector<CaseReadings>& cases);

// One line per combination and case: the combination, its mass and change,
// the case, "oui"/"non", the case extremes and three cells per sensor (empty
// where nothing was read). Sensor names in the header are written as they
// are, unless they hold ';', '"', CR or LF: then they are quoted.
std::string build_study_csv(const StudyResult& study);

}  // namespace corvane
