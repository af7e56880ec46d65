#pragma once
// Small models and hand-built results for the report tests.

#include <string>

#include "core/mesh.h"
#include "core/model.h"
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
