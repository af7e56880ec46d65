#include "core/solver/assembly.h"

#include <algorithm>
#include <cmath>

#include "core/sections.h"

namespace corvane {

namespace {

const Segment& element_segment(const Model& model, const MeshElement& element) {
  const auto it = model.segments.find(element.segment);
  solver_invariant(it != model.segments.end(), "mesh element without segment");
  return it->second;
}

const Vec3& mesh_node(const Mesh& mesh, u64 index) {
  solver_invariant(index < mesh.nodes.size(), "mesh node index");
  return mesh.nodes[index];
}

double distance(const Vec3& a, const Vec3& b) { return norm(b - a); }

// The largest axial, bending and torsional stiffness of the ordinary beams,
// scaled into the stiffness that rigid links receive.
struct RigidTargets {
  double axial = 2.1e9;
  double bending = 2.1e6;
  double torsion = 1.6e12;
};

RigidTargets rigid_targets(const Model& model, const Mesh& mesh) {
  double axial = 0, bending = 0, torsion = 0;
  for (const MeshElement& element : mesh.elements) {
    const Segment& segment = element_segment(model, element);
    if (segment.disabled || segment.rigid || !segment.section || !segment.material) continue;
    const auto section = model.sections.find(*segment.section);
    const auto material = model.materials.find(*segment.material);
    if (section == model.sections.end() || material == model.materials.end()) continue;
    const SectionProperties p = section_properties(section->second.shape);
    const double e = material->second.e;
    const double g = e / (2.0 * (1.0 + material->second.nu));
    const double l = std::max(distance(mesh_node(mesh, element.a), mesh_node(mesh, element.b)), 1e-9);
    // A value that is not a number never wins a comparison.
    const double ax = e * p.a / l;
    const double be = e * std::max(p.iy, p.iz) / (l * l * l);
    const double to = g * p.j / l;
    if (ax > axial) axial = ax;
    if (be > bending) bending = be;
    if (to > torsion) torsion = to;
  }
  RigidTargets t;
  if (axial > 0) {
    t.axial = 1e4 * axial;
    t.bending = 1e4 * bending;
    t.torsion = 1e4 * torsion;
  }
  return t;
}

}  // namespace

Result<ElementDataList, SolverError> build_element_data(const Model& model, const Mesh& mesh) {
  const RigidTargets targets = rigid_targets(model, mesh);
  const double rigid_g = kRigidE / (2.0 * (1.0 + kRigidNu));

  ElementDataList list;
  list.reserve(mesh.elements.size());
  for (const MeshElement& element : mesh.elements) {
    const Segment& segment = element_segment(model, element);
    if (segment.disabled) {
      list.emplace_back();
      continue;
    }
    const Vec3& xa = mesh_node(mesh, element.a);
    const Vec3& xb = mesh_node(mesh, element.b);
    const Mat3 r = beam_local_axes(xa, xb, segment.orientation);
    const double l = distance(xa, xb);

    // Built in place: the records are large and the list is long.
    ElementData& d = list.emplace_back(std::in_place).value();
    if (segment.rigid) {
      d.material = Material{"(rigide)", kRigidE, kRigidNu, 0.0, 1e9};
      SectionProperties& s = d.section;
      s.a = l * targets.axial / kRigidE;
      s.iy = s.iz = l * l * l * targets.bending / (12.0 * kRigidE);
      s.j = l * targets.torsion / rigid_g;
      s.asy = s.asz = 0;
      s.wy = s.wz = s.wt = 1.0;
      s.circular = true;
      d.k_local = beam_local_stiffness(kRigidE, rigid_g, s.a, s.iy, s.iz, s.j, 0, 0, l, false);
      d.k_global = rotate_to_global(d.k_local, r);
      d.m_global.setZero();
      d.rigid = true;
    } else {
      const auto section = segment.section ? model.sections.find(*segment.section) : model.sections.end();
      if (section == model.sections.end()) return fail(SolverError{solver_error::NoSection{element.segment}});
      const auto material = segment.material ? model.materials.find(*segment.material) : model.materials.end();
      if (material == model.materials.end()) return fail(SolverError{solver_error::NoMaterial{element.segment}});
      d.section = section_properties(section->second.shape);
      d.material = material->second;
      const SectionProperties& s = d.section;
      const double e = d.material.e;
      const double g = e / (2.0 * (1.0 + d.material.nu));
      d.k_local = beam_local_stiffness(e, g, s.a, s.iy, s.iz, s.j, s.asy, s.asz, l, model.settings.shear_deformation);
      d.k_global = rotate_to_global(d.k_local, r);
      d.m_global = rotate_to_global(beam_local_mass(s.a, s.iy, s.iz, s.j, d.material.density, l), r);
      d.rigid = false;
    }
    d.axes = r;
    d.length = l;
  }
  return list;
}

std::vector<bool> active_element_mask(const Model& model, const Mesh& mesh, const LoadCase& load_case) {
  std::vector<bool> active(mesh.elements.size(), false);
  for (size_t i = 0; i < mesh.elements.size(); ++i) {
    const u64 id = mesh.elements[i].segment;
    const auto it = model.segments.find(id);
    active[i] = it != model.segments.end() && segment_active(it->second, id, &load_case);
  }
  return active;
}

DofMap number_dofs(const Mesh& mesh, const LoadCase& load_case, const std::vector<bool>& active) {
  const size_t node_count = mesh.nodes.size();
  std::vector<bool> used(node_count, false);
  for (size_t i = 0; i < mesh.elements.size() && i < active.size(); ++i) {
    if (!active[i]) continue;
    const MeshElement& element = mesh.elements[i];
    solver_invariant(element.a < node_count && element.b < node_count, "mesh node index");
    used[element.a] = true;
    used[element.b] = true;
  }

  DofMap map;
  map.states.assign(6 * node_count, dof_state::Inactive{});
  for (const Support& support : load_case.supports) {
    const auto it = mesh.node_index.find(support.node);
    if (it == mesh.node_index.end() || it->second >= node_count || !used[it->second]) continue;
    for (size_t c = 0; c < 6; ++c) {
      if (support.dof[c]) map.states[6 * it->second + c] = dof_state::Prescribed{*support.dof[c]};
    }
  }

  u64 next = 0;
  for (size_t node = 0; node < node_count; ++node) {
    if (!used[node]) continue;
    for (size_t c = 0; c < 6; ++c) {
      DofState& state = map.states[6 * node + c];
      if (std::holds_alternative<dof_state::Inactive>(state)) state = dof_state::Free{next++};
    }
  }
  map.free_count = next;
  return map;
}

GroupAssembly assemble_triplets(const Mesh& mesh, const ElementDataList& elements, const std::vector<bool>& active,
                                const DofMap& dofs) {
  solver_invariant(dofs.free_count <= kMaxFreeEquations + 1, "free equation count");
  solver_invariant(dofs.states.size() == 6 * mesh.nodes.size(), "dof map size");

  // Count first so that the lists are allocated once.
  auto element_dofs = [&](const MeshElement& element, u64 (&k)[12]) {
    solver_invariant(element.a < mesh.nodes.size() && element.b < mesh.nodes.size(), "mesh node index");
    for (u64 c = 0; c < 6; ++c) {
      k[c] = 6 * element.a + c;
      k[6 + c] = 6 * element.b + c;
    }
  };
  size_t triplet_count = 0;
  for (size_t i = 0; i < mesh.elements.size() && i < active.size(); ++i) {
    if (!active[i]) continue;
    u64 k[12];
    element_dofs(mesh.elements[i], k);
    size_t free = 0;
    for (u64 g : k) free += std::holds_alternative<dof_state::Free>(dofs.states[g]) ? 1 : 0;
    triplet_count += free * free;
  }

  GroupAssembly out;
  out.triplets.reserve(triplet_count);
  for (size_t i = 0; i < mesh.elements.size() && i < active.size(); ++i) {
    if (!active[i]) continue;
    solver_invariant(i < elements.size() && elements[i].has_value(), "active element data");
    const Mat12& kg = elements[i]->k_global;
    u64 k[12];
    element_dofs(mesh.elements[i], k);
    for (int r = 0; r < 12; ++r) {
      const auto* row = std::get_if<dof_state::Free>(&dofs.states[k[r]]);
      if (!row) continue;
      for (int s = 0; s < 12; ++s) {
        const DofState& col = dofs.states[k[s]];
        if (const auto* free = std::get_if<dof_state::Free>(&col)) {
          out.triplets.push_back(
              {static_cast<u32>(row->equation), static_cast<u32>(free->equation), kg(r, s)});
        } else if (const auto* fixed = std::get_if<dof_state::Prescribed>(&col); fixed && fixed->value != 0.0) {
          out.corrections.push_back({row->equation, -fixed->value * kg(r, s)});
        }
      }
    }
  }
  return out;
}

std::vector<double> free_rhs(const DofMap& dofs, const std::vector<double>& global_loads,
                             const std::vector<RhsCorrection>& corrections) {
  std::vector<double> rhs(dofs.free_count, 0.0);
  for (std::size_t k = 0; k < dofs.states.size(); ++k) {
    if (const auto* f = std::get_if<dof_state::Free>(&dofs.states[k])) rhs[f->equation] = global_loads[k];
  }
  for (const RhsCorrection& c : corrections) rhs[c.equation] += c.value;
  return rhs;
}

std::vector<double> expand_solution(const DofMap& dofs, const std::vector<double>& free_solution) {
  std::vector<double> u(dofs.states.size(), 0.0);
  for (std::size_t k = 0; k < dofs.states.size(); ++k) {
    if (const auto* f = std::get_if<dof_state::Free>(&dofs.states[k])) {
      u[k] = free_solution[f->equation];
    } else if (const auto* p = std::get_if<dof_state::Prescribed>(&dofs.states[k])) {
      u[k] = p->value;
    }
  }
  return u;
}

}  // namespace corvane
