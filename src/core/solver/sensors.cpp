/*
 * Computes sensor readings from one case result. read_one looks up the sensor's joint in the mesh
 * and takes its displacement, then scans every mesh element that ends at that joint for the
 * largest von Mises stress and the smallest safety factor over its stations. read_sensors appends
 * one reading per sensor, and collect_sensor_readings fills a fresh vector through it.
 */
#include "core/solver/sensors.h"

#include <cmath>
#include <limits>

namespace corvane {

namespace {

SensorReading read_one(const Sensor& sensor, const Mesh& mesh, const CaseResult& result) {
  SensorReading r;
  r.name = sensor.name;
  r.node = sensor.node;
  const auto it = mesh.node_index.find(sensor.node);
  // The default reading is returned (zeros, no_element true) when the joint is unknown or the
  // result's displacement table is too short for the mesh index.
  if (it == mesh.node_index.end() || it->second >= result.displacements.size()) return r;
  const u64 index = it->second;

  const auto& d = result.displacements[index];
  r.displacement = {d[0], d[1], d[2]};
  r.displacement_norm = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);

  bool visited = false;
  double min_sf = std::numeric_limits<double>::infinity();
  // Mesh and result elements are paired by position, and the shorter list bounds the scan.
  const std::size_t count = std::min(mesh.elements.size(), result.elements.size());
  for (std::size_t e = 0; e < count; ++e) {
    const MeshElement& me = mesh.elements[e];
    if ((me.a != index && me.b != index) || !result.elements[e]) continue;
    visited = true;
    for (const Station& st : result.elements[e]->stations) {
      if (st.sigma_vm > r.max_von_mises) r.max_von_mises = st.sigma_vm;
      if (st.safety_factor < min_sf) min_sf = st.safety_factor;
    }
  }
  r.no_element = !visited;
  // A joint with no element, or whose elements have no stations, leaves min_sf at infinity and is
  // reported as 0.
  r.min_safety_factor = visited && std::isfinite(min_sf) ? min_sf : 0;
  if (!visited) r.max_von_mises = 0;
  return r;
}

}  // namespace

void read_sensors(const std::vector<Sensor>& sensors, const Mesh& mesh, const CaseResult& result,
                  std::vector<SensorReading>& out) {
  for (const Sensor& sensor : sensors) out.push_back(read_one(sensor, mesh, result));
}

std::vector<SensorReading> collect_sensor_readings(const Model& model, const Mesh& mesh, const CaseResult& result) {
  std::vector<SensorReading> readings;
  readings.reserve(model.sensors.size());
  read_sensors(model.sensors, mesh, result, readings);
  return readings;
}

}  // namespace corvane
