#pragma once
// Small frames for the analysis tests, and the linear pipeline of one load
// case (element data, DOF numbering, assembly, factorisation, load vector,
// solve) written out step by step.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/assembly.h"
#include "core/solver/linsys.h"
#include "core/solver/loads.h"
#include "core/model_parts.h"

namespace corvane::test {

// The reference section: A 1000, Iy = Iz 1e6, J 2e6, Asy = Asz 500.
inline SectionProperties reference_props() {
  SectionProperties p;
  p.a = 1000;
  p.iy = p.iz = 1e6;
  p.j = 2e6;
  p.asy = p.asz = 500;
  p.wy = p.wz = 1e4;
  p.wt = 2e4;
  return p;
}

inline Material steel() { return Material{"Acier", 210000, 0.3, 7.85e-9, 355}; }

inline constexpr double kE = 210000;
inline constexpr double kG = 210000 / (2 * 1.3);

// A model holding the reference section (id 1) and steel (id 2).
inline Model base_model() {
  Model m;
  m.sections[1] = Section{"Réf.", shape::Custom{reference_props()}};
  m.materials[2] = steel();
  m.next_id = 3;
  return m;
}

inline u64 add_joint(Model& m, const Vec3& p) {
  const u64 id = m.next_id++;
  m.nodes[id] = Node{p};
  return id;
}

inline u64 add_beam(Model& m, u64 a, u64 b, u32 subdivisions = 1, bool rigid = false) {
  const u64 id = m.next_id++;
  Segment s;
  s.a = a;
  s.b = b;
  s.section = 1;
  s.material = 2;
  s.subdivisions = subdivisions;
  s.rigid = rigid;
  m.segments[id] = s;
  return id;
}

inline Support with_dofs(u64 node, std::initializer_list<std::pair<int, double>> values) {
  Support s;
  s.node = node;
  for (const auto& [c, v] : values) s.dof[c] = v;
  return s;
}

// Everything one linear solve produces, in global DOF order.
struct LinearSolve {
  Mesh mesh;
  ElementDataList elements;
  std::vector<bool> active;
  DofMap dofs;
  GroupAssembly assembly;
  LoadVector loads;
  bool factorised = false;
  std::vector<double> u;  // six per mesh node

  // Displacement component c of a joint.
  double at(u64 joint, int c) const { return u[6 * mesh.node_index.at(joint) + c]; }
};

inline LinearSolve solve_case(const Model& model, const LoadCase& load_case) {
  LinearSolve s;
  s.mesh = build_mesh(model).value();
  auto elements = build_element_data(model, s.mesh);
  EXPECT_TRUE(elements.ok());
  s.elements = std::move(elements).value();
  s.active = active_element_mask(model, s.mesh, load_case);
  s.dofs = number_dofs(s.mesh, load_case, s.active);
  s.assembly = assemble_triplets(s.mesh, s.elements, s.active, s.dofs);
  s.loads = build_load_vector(model, s.mesh, s.elements, s.active, load_case);

  const std::vector<double> rhs = free_rhs(s.dofs, s.loads.f, s.assembly.corrections);

  std::vector<double> x;
  if (s.dofs.free_count > 0) {
    const auto factor = factorize_spd(s.dofs.free_count, s.assembly.triplets);
    s.factorised = factor.has_value();
    if (!factor) return s;
    x = solve_factored(*factor, rhs);
  } else {
    s.factorised = true;
  }
  s.u = expand_solution(s.dofs, x);
  return s;
}

// Σ K_e · u_e minus the applied loads: the reaction at every DOF (zero
// within rounding at free DOFs).
inline std::vector<double> nodal_reactions(const LinearSolve& s) {
  std::vector<double> r(s.u.size(), 0.0);
  for (size_t e = 0; e < s.mesh.elements.size(); ++e) {
    if (!s.active[e]) continue;
    const MeshElement& me = s.mesh.elements[e];
    Vec12 ue;
    for (int c = 0; c < 6; ++c) {
      ue[c] = s.u[6 * me.a + c];
      ue[6 + c] = s.u[6 * me.b + c];
    }
    const Vec12 p = s.elements[e]->k_global * ue;
    for (int c = 0; c < 6; ++c) {
      r[6 * me.a + c] += p[c];
      r[6 * me.b + c] += p[6 + c];
    }
  }
  for (size_t k = 0; k < r.size(); ++k) r[k] -= s.loads.f[k];
  return r;
}

}  // namespace corvane::test
