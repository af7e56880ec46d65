#pragma once
// Small models for the inspector's tests; the guards for the process-wide
// interface language and length unit come with test_env.h.

#include "app/shell/language.h"
#include "app/state.h"
#include "app/test_env.h"
#include "core/mesh.h"

namespace corvane::test {

// Two 1000 mm round tubes Ø42.4 × 2.5 in steel (7.85e-9 t/mm³) end to end
// along X, a second material and a square bar linked to it, and a load case.
struct TwoTubes {
  CorvaneApp app;
  u64 steel = 0, alu = 0;     // materials
  u64 tube = 0, bar = 0;      // sections; the bar is linked to the aluminium
  u64 j0 = 0, j1 = 0, j2 = 0; // joints at x = 0, 1000, 2000
  u64 s1 = 0, s2 = 0;         // segments j0–j1 and j1–j2
  u64 wind = 0;               // load case "Vent"
};

inline TwoTubes two_tubes() {
  TwoTubes f;
  Model& m = f.app.model;
  f.steel = *add_material(m, {"Acier S355", 210000, 0.3, 7.85e-9, 355});
  f.alu = *add_material(m, {"Alu 6060-T6", 69500, 0.33, 2.7e-9, 150});
  f.tube = *add_section(m, {"Tube 42.4 × 2.5", shape::RoundTube{42.4, 2.5}, std::nullopt, std::nullopt});
  f.bar = *add_section(m, {"Carré 20", shape::RectBar{20, 20}, std::nullopt, f.alu});
  f.j0 = *add_node(m, {0, 0, 0});
  f.j1 = *add_node(m, {1000, 0, 0});
  f.j2 = *add_node(m, {2000, 0, 0});
  f.s1 = *add_segment(m, f.j0, f.j1);
  f.s2 = *add_segment(m, f.j1, f.j2);
  for (u64 s : {f.s1, f.s2}) {
    m.segments.at(s).section = f.tube;
    m.segments.at(s).material = f.steel;
  }
  LoadCase wind;
  wind.name = "Vent";
  f.wind = *add_case(m, wind);
  return f;
}

}  // namespace corvane::test
