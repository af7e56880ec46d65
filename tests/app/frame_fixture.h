#pragma once
// The portal frame of tests/app/data: two columns of 3 m and a beam of 4 m in
// the plane y = 0 (IPE 160, steel S355), a round-tube diagonal from the foot
// of the left column to the top of the right one, through the centre of the
// bounding box. One case "Vent": both feet fixed, 1000 N along +X at the top
// of the left column. Sensor "Capteur 1" at the top of the right column;
// configuration "Sans diagonale" switches the diagonal off.
//
// Joints 4 (0, 0, 0), 5 (0, 0, 3000), 6 (4000, 0, 3000), 7 (4000, 0, 0);
// segments 8 (4–5), 9 (5–6), 10 (6–7), 11 (4–6); sections 2 (tube), 3 (IPE
// 160); material 1; case 12.

#include "app/state.h"
#include "core/sections.h"

namespace corvane::test {

inline Model frame_model() {
  Model m = new_project_model(Preferences{});
  const u64 ipe = *add_section(m, builtin_sections().at(23));
  const u64 n1 = *add_node(m, {0, 0, 0});
  const u64 n2 = *add_node(m, {0, 0, 3000});
  const u64 n3 = *add_node(m, {4000, 0, 3000});
  const u64 n4 = *add_node(m, {4000, 0, 0});
  for (const auto& [a, b] : {std::pair{n1, n2}, {n2, n3}, {n3, n4}}) {
    const u64 s = *add_segment(m, a, b);
    m.segments.at(s).section = ipe;
    m.segments.at(s).material = 1;
  }
  const u64 diagonal = *add_segment(m, n1, n3);
  m.segments.at(diagonal).section = 2;
  m.segments.at(diagonal).material = 1;
  LoadCase wind;
  wind.name = "Vent";
  for (u64 foot : {n1, n4}) {
    Support s;
    s.node = foot;
    s.dof.fill(0.0);
    wind.supports.push_back(s);
  }
  wind.loads.push_back(load::NodalForce{n2, {1000, 0, 0}});
  (void)add_case(m, wind);
  m.sensors.push_back({"Capteur 1", n3});
  m.configurations.push_back({"Sans diagonale", {diagonal}});
  return m;
}

}  // namespace corvane::test
