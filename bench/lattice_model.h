#pragma once
// Generated frames for the benchmarks, and peak-memory probes.

#include <string>
#include <vector>

#include "core/model.h"

namespace corvane::bench {

struct Dims {
  int nx, ny, nz;
};

// nx × ny × nz joints 500 mm apart, every segment a round tube in four
// elements; one case "Vent": the bottom joints fixed, the top joints loaded,
// self-weight on.
inline Model lattice(const Dims& d) {
  Model m;
  m.sections[1] = Section{"Tube", shape::RoundTube{60.3, 4}};
  m.materials[2] = Material{"Acier", 210000, 0.3, 7.85e-9, 355};
  m.next_id = 3;
  std::vector<u64> ids;
  for (int k = 0; k < d.nz; ++k) {
    for (int j = 0; j < d.ny; ++j) {
      for (int i = 0; i < d.nx; ++i) {
        const u64 id = m.next_id++;
        m.nodes[id] = Node{{500.0 * i, 500.0 * j, 500.0 * k}};
        ids.push_back(id);
      }
    }
  }
  auto at = [&](int i, int j, int k) { return ids[(static_cast<size_t>(k) * d.ny + j) * d.nx + i]; };
  auto beam = [&](u64 a, u64 b) {
    Segment s;
    s.a = a;
    s.b = b;
    s.section = 1;
    s.material = 2;
    s.subdivisions = 4;
    m.segments[m.next_id++] = s;
  };
  LoadCase c;
  c.name = "Vent";
  c.self_weight = true;
  for (int k = 0; k < d.nz; ++k) {
    for (int j = 0; j < d.ny; ++j) {
      for (int i = 0; i < d.nx; ++i) {
        if (i + 1 < d.nx) beam(at(i, j, k), at(i + 1, j, k));
        if (j + 1 < d.ny) beam(at(i, j, k), at(i, j + 1, k));
        if (k + 1 < d.nz) beam(at(i, j, k), at(i, j, k + 1));
        if (k == 0) {
          Support s;
          s.node = at(i, j, k);
          s.dof.fill(0.0);
          c.supports.push_back(s);
        }
        if (k == d.nz - 1) c.loads.push_back(load::NodalForce{at(i, j, k), {500, 200, -1000}});
      }
    }
  }
  m.cases[m.next_id++] = c;
  return m;
}

// A straight steel tube of 3 m clamped at one end, in `elements` elements:
// 6 · elements free DOFs.
inline Model cantilever(u32 elements) {
  Model m;
  m.sections[1] = Section{"Tube", shape::RoundTube{60.3, 4}};
  m.materials[2] = Material{"Acier", 210000, 0.3, 7.85e-9, 355};
  m.next_id = 3;
  const u64 a = m.next_id++, b = m.next_id++;
  m.nodes[a] = Node{{0, 0, 0}};
  m.nodes[b] = Node{{3000, 0, 0}};
  Segment s;
  s.a = a;
  s.b = b;
  s.section = 1;
  s.material = 2;
  s.subdivisions = elements;
  m.segments[m.next_id++] = s;
  LoadCase c;
  c.name = "Encastré";
  Support support;
  support.node = a;
  support.dof.fill(0.0);
  c.supports = {support};
  m.cases[m.next_id++] = c;
  return m;
}

}  // namespace corvane::bench
