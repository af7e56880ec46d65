#pragma once
// Results for the CSV table tests and the export commands that write them: a
// cantilever with two cases and two sensors, and a hand-built study of two
// sensors.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/solver/sensors.h"
#include "core/solver/study.h"
#include "report/report_fixture.h"

namespace corvane::test {

// One reading, field by field.
inline SensorReading reading(std::string name, u64 node, double norm, Vec3 d, double vm, double sf, bool none = false) {
  return SensorReading{std::move(name), node, norm, d, vm, sf, none};
}

// The report tests' cantilever (1000 mm along x, round section A 1000,
// I 1e6, As 500, W 2e4; steel E 210000, ν 0.3, fy 355; four elements, fixed
// at the root, case "C1" pulling the tip down with 1000 N), with a second
// case "C2" of 2000 N and sensors at the root and the tip.
struct SensorCantilever : Cantilever {
  u64 c1 = 0, c2 = 0;
  SensorCantilever() {
    c1 = case_id;
    c2 = m.next_id++;
    m.cases[c2] = tip_load_case("C2", root, tip, 2000);
    m.sensors = {Sensor{"Racine", root}, Sensor{"Bout", tip}};
    m.revision = 5;
  }
};

// Tip deflection δ = PL³/3EI + PL/(G·As) and root stress σvm = √((PL/W)² + 3(2P/A)²).
inline double tip_deflection(double p) { return p * 1e9 / (3 * 210000 * 1e6) + p * 1000 / (210000 / 2.6 * 500); }
inline double root_von_mises(double p) { return std::sqrt(std::pow(p * 1000 / 2e4, 2) + 3 * std::pow(2 * p / 1000, 2)); }

// A solved case of the study with the given readings.
inline StudyCaseEntry solved_entry(std::string name, std::vector<SensorReading> readings) {
  StudyCaseEntry e;
  e.case_name = std::move(name);
  e.solved = true;
  e.max_von_mises = 120.5;
  e.max_displacement = 1.25;
  e.min_safety_factor = 2.9461;
  e.readings = std::move(readings);
  return e;
}

// Two rows ("Base" with one solved and one unsolved case, then "X + \"Y\"")
// over sensors A and B.
inline StudyResult two_sensor_study() {
  StudyResult s;
  s.sensor_names = {"A", "B"};
  s.case_names = {"C1", "C2"};
  s.base_mass = 12.5;
  StudyRow base;
  base.label = "Base";
  base.mass = 12.5;
  base.delta_mass = 0;
  StudyCaseEntry unsolved;
  unsolved.case_name = "C2";
  base.cases = {solved_entry("C1", {reading("A", 1, 1.25, {}, 100.5, 3.5323), reading("B", 2, 0, {}, 0, 0, true)}),
                unsolved};
  base.unsolved_cases = {"C2"};
  StudyRow x;
  x.label = "X + \"Y\"";
  x.mass = 10.25;
  x.delta_mass = -2.25;
  x.cases = {solved_entry("C1", {reading("A", 1, 2, {}, 1, 2), reading("B", 2, 0.5, {}, 3, 4)})};
  s.rows = {base, x};
  return s;
}

}  // namespace corvane::test
