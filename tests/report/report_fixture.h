#pragma once
// Small models and hand-built results for the report tests.

#include <string>

#include "core/mesh.h"
#include "core/model.h"
#include "core/model_parts.h"
#include "core/solver/recovery.h"

namespace corvane::test {

inline Material report_steel() { return Material{"S355", 210000, 0.3, 7.85e-9, 355}; }

// A section of area 1000 mm² (Custom), so masses are easy to work by hand.
inline Section square_section(std::string name = "Carré") {
  SectionProperties p;
  p.a = 1000;
  p.iy = p.iz = 1e6;
  p.j = 2e6;
  p.wy = p.wz = 1e4;
  return Section{std::move(name), shape::Custom{p}};
}

inline u64 joint(Model& m, const Vec3& p) {
  const u64 id = m.next_id++;
  m.nodes[id] = Node{p};
  return id;
}

inline u64 beam(Model& m, u64 a, u64 b, std::optional<u64> section, std::optional<u64> material) {
  const u64 id = m.next_id++;
  Segment s;
  s.a = a;
  s.b = b;
  s.section = section;
  s.material = material;
  s.subdivisions = 1;
  m.segments[id] = s;
  return id;
}

// One station set whose von Mises stress is `vm` everywhere.
inline ElementResult uniform_element(double vm, double fy = 355) {
  ElementResult e;
  for (Station& s : e.stations) {
    s.sigma_vm = vm;
    s.safety_factor = vm > 1e-9 ? std::min(fy / vm, 999.0) : 999.0;
  }
  return e;
}

// A result shaped like the mesh: zero displacements, every element active
// with zero stress.
inline CaseResult empty_result(const Mesh& mesh, u64 case_id) {
  CaseResult r;
  r.case_id = case_id;
  r.displacements.assign(mesh.nodes.size(), {0, 0, 0, 0, 0, 0});
  r.elements.assign(mesh.elements.size(), uniform_element(0));
  return r;
}

}  // namespace corvane::test

namespace corvane::test {

// A 1000 mm cantilever along x of a round custom section (A 1000, I 1e6,
// J 2e6, As 500, W 2e4) in steel (fy 355), in four elements, fixed at the
// root, with 1000 N downwards at the tip: case "C1".
struct Cantilever {
  Model m;
  u64 root = 0, tip = 0, beam_id = 0, case_id = 0;
  Cantilever() {
    SectionProperties p = cantilever_section_props();
    p.circular = true;
    m.sections[1] = Section{"Rond 100", shape::Custom{p}};
    m.materials[2] = Material{"Acier", 210000, 0.3, 7.85e-9, 355};
    m.next_id = 3;
    root = joint(m, {0, 0, 0});
    tip = joint(m, {1000, 0, 0});
    beam_id = beam(m, root, tip, 1, 2);
    m.segments[beam_id].subdivisions = 4;
    case_id = m.next_id++;
    m.cases[case_id] = tip_load_case("C1", root, tip, 1000);
  }
};

}  // namespace corvane::test
