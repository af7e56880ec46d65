#pragma once
// Sensor readings: what one case result says at a sensor's joint, its
// displacement and the extreme stresses of the elements that end there.
// Derived on demand, never stored with the results.

#include <string>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/recovery.h"

namespace corvane {

struct SensorReading {
  std::string name;              // the sensor's name
  u64 node = 0;                  // the sensor's joint identifier
  double displacement_norm = 0;  // mm
  Vec3 displacement{};           // ux, uy, uz, global, mm
  double max_von_mises = 0;      // MPa, over every station of the elements at the joint
  double min_safety_factor = 0;  // 0 when no element
  bool no_element = true;        // no element with a result ends at the joint
  bool operator==(const SensorReading&) const = default;
};

// Appends one reading per sensor, in order. A joint missing from the mesh,
// or whose mesh index the result does not cover (a result older than the
// mesh), gives an all-zero reading with no_element set; elements the result
// does not cover are passed over.
void read_sensors(const std::vector<Sensor>& sensors, const Mesh& mesh, const CaseResult& result,
                  std::vector<SensorReading>& out);

// The readings of all the model's sensors, in the model's order.
std::vector<SensorReading> collect_sensor_readings(const Model& model, const Mesh& mesh, const CaseResult& result);

}  // namespace corvane
