#pragma once
// The configuration study: every combination of up to twelve configurations
// (sets of segments the user considers removing) is solved and weighed by
// the mass it saves against the case extremes and the sensor readings.

#include <set>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/errors.h"
#include "core/solver/sensors.h"

namespace corvane {

// Configurations beyond this many are left out of the study.
inline constexpr std::size_t kMaxStudyConfigurations = 12;

struct StudyCaseEntry {
  std::string case_name;                // or "cas {id}" for an unknown identifier
  std::vector<SensorReading> readings;  // empty when unsolved
  double max_von_mises = 0;             // 0 when unsolved
  double max_displacement = 0;
  double min_safety_factor = 0;
  bool solved = false;
  bool operator==(const StudyCaseEntry&) const = default;
};

struct SensorExtreme {
  std::string sensor_name;
  std::string max_displacement_case;  // empty when no reading exceeded 0
  std::string max_von_mises_case;
  double max_displacement = 0;  // mm
  double max_von_mises = 0;     // MPa
  bool operator==(const SensorExtreme&) const = default;
};

struct StudyRow {
  std::string label;  // selected names joined by " + ", or "Base"
  std::string max_von_mises_case;
  std::string max_displacement_case;
  std::string min_safety_factor_case;
  std::vector<SensorExtreme> sensor_extremes;  // one per sensor, model order
  std::vector<std::string> unsolved_cases;
  std::vector<std::string> non_finite_cases;  // those of unsolved_cases whose result was not finite
  std::vector<StudyCaseEntry> cases;  // one per given identifier
  std::set<u64> deactivated;          // union of the selected sets
  double mass = 0;                    // kg
  double delta_mass = 0;              // kg, mass − base mass
  double max_von_mises = 0;
  double max_displacement = 0;
  double min_safety_factor = 0;  // 0 when no case was solved
  std::size_t solved_count = 0;
  u32 mask = 0;  // bit i: configuration i selected
  bool operator==(const StudyRow&) const = default;
};

struct StudyResult {
  std::vector<StudyRow> rows;  // row i has mask i
  std::vector<std::string> configuration_names;
  std::vector<std::string> sensor_names;
  std::vector<std::string> case_names;  // known cases of the given list
  double base_mass = 0;                 // kg
  bool operator==(const StudyResult&) const = default;
};

// Solves the given cases for every combination of the first twelve
// configurations (2^k rows, in mask order). Nothing is reported as an error:
// a case that cannot be solved is unsolved in its row. Faults end the call
// as solve_cases does.
StudyResult run_configuration_study(const Model& model, const Mesh& mesh, const std::vector<u64>& case_ids,
                                    const ProgressFn& progress);

// Mass in kg of the enabled, non-rigid segments with a section and a
// material, leaving out the excluded ones.
double model_mass(const Model& model, const std::set<u64>& excluded);

}  // namespace corvane
