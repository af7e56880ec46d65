#pragma once
// The exporters' small model: a 1000 mm cantilever along X in two elements,
// A 1000, Iy 4e5, Iz 1e5, J 2e5 (section moduli Wy 2e4, Wz 1e4, Wt 1e4, no
// shear areas), steel; its local z along global Y, so its
// local y is global −Z. Joints 3 (root) and 4 (tip), segment 5, section 1,
// material 2. Mesh nodes: 0 root, 1 tip, 2 middle; elements 0→2 and 2→1.

#include <string>
#include <utility>

#include "core/mesh.h"
#include "core/model.h"

namespace corvane::test {

struct Cantilever {
  Model m;
  Cantilever() {
    m.materials[2] = Material{"Acier S235", 210000, 0.3, 7.85e-9, 235};
    SectionProperties p;
    p.a = 1000;
    p.iy = 4e5;
    p.iz = 1e5;
    p.j = 2e5;
    p.wy = 2e4;
    p.wz = 1e4;
    p.wt = 1e4;
    m.sections[1] = Section{"Barre 1000", shape::Custom{p}};
    m.nodes[3] = Node{{0, 0, 0}};
    m.nodes[4] = Node{{1000, 0, 0}};
    Segment s;
    s.a = 3;
    s.b = 4;
    s.section = 1;
    s.material = 2;
    s.subdivisions = 2;
    s.orientation = orientation::RefVector{{0, 1, 0}};
    m.segments[5] = s;
    m.next_id = 6;
  }
  u64 add_case(LoadCase c) {
    const u64 id = m.next_id++;
    m.cases[id] = std::move(c);
    return id;
  }
  Mesh mesh() const { return build_mesh(m).value(); }
  static Support clamp(u64 node) {
    Support s;
    s.node = node;
    s.dof.fill(0.0);
    return s;
  }
};

}  // namespace corvane::test
