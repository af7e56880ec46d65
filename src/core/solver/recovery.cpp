/*
 * Turns one solved displacement vector into the result record of a load case: local end forces,
 * five stations of section forces and stresses, strain energies, support reactions, an equilibrium
 * residual and the extremes. The templated recover reads elements through a source that exposes
 * presence, length, rigidity, stiffness, axes, section and material, so the list and the table
 * variants share one path. Global element forces are summed only where an element touches a
 * prescribed DOF. Those sums, minus the nodal loads, become the reactions, and loads and reactions
 * then feed the residual. The station and energy helpers are also exposed on their own for an
 * ElementData.
 */
#include "core/solver/recovery.h"

#include "core/solver/element_source.h"

#include <cmath>
#include <limits>

namespace corvane {

namespace {

constexpr double kSafetyCap = 999;

double safety_factor(double sigma_vm, double fy) {
  // A stress below 1e-9 fails the >= test and gives the cap, and so does NaN; otherwise fy 235 and
  // σ 0.1 give 2350, which is clipped to 999.
  if (!(sigma_vm >= 1e-9)) return kSafetyCap;  // also a stress that is not a number
  const double sf = fy / sigma_vm;
  return sf < kSafetyCap ? sf : kSafetyCap;
}

using detail::ElementStiffness;

// The stations of an element with this section (a rigid link has no stresses).
std::array<Station, 5> stations_of(const SectionProperties& s, bool rigid, double length, const Vec12& f, double qx,
                                   double qy, double qz, double fy) {
  std::array<Station, 5> stations{};
  for (int i = 0; i < 5; ++i) {
    Station& st = stations[i];
    // The stations sit at quarter points: for L = 2000 mm, x = 0, 500, 1000, 1500, 2000.
    const double x = i * length * 0.25;
    st.x = x;
    // These are the forces on the part between node a and x: the node-a end forces plus the
    // uniform span load over length x, negated onto the face at x. The moments add the lever arm x
    // of the end shears and x²/2 of the span load, with the opposite signs that the my/mz
    // convention requires.
    st.n = -(f[0] + qx * x);
    st.vy = -(f[1] + qy * x);
    st.vz = -(f[2] + qz * x);
    st.t = -f[3];
    st.my = -(f[4] + f[2] * x + qz * x * x / 2);
    st.mz = -f[5] + f[1] * x + qy * x * x / 2;
    // Rigid links keep their section forces, but their stresses stay 0, so they never become the
    // critical segment.
    if (rigid) {
      st.sigma_n = 0;
      st.sigma_vm = 0;
      st.safety_factor = kSafetyCap;
      continue;
    }
    st.sigma_n = st.n / s.a;
    double sigma = 0, tau_v = 0;
    // Torsional shear is |T|/wt, or 0 when the section has no torsion modulus.
    const double tau_t = s.wt > 0 ? std::abs(st.t) / s.wt : 0;
    if (s.circular) {
      // In a circular section the resultant moment acts on the single modulus wy, and the axial
      // stress adds in magnitude. Transverse shear takes twice the mean of the resultant shear.
      sigma = std::sqrt(st.my * st.my + st.mz * st.mz) / s.wy + std::abs(st.sigma_n);
      tau_v = 2 * std::sqrt(st.vy * st.vy + st.vz * st.vz) / s.a;
    } else {
      // At each listed (y, z) point the combined normal stress is evaluated and the largest
      // magnitude kept. Positive my stretches +z and positive mz stretches −y.
      if (!s.stress_points.empty()) {
        for (const auto& [y, z] : s.stress_points) {
          const double v = std::abs(st.sigma_n + st.my * z / s.iy - st.mz * y / s.iz);
          if (v > sigma) sigma = v;
        }
      } else {
        // Without stress points, the three extreme terms are added in magnitude, as if they peaked
        // at the same fibre.
        sigma = std::abs(st.my) / s.wy + std::abs(st.mz) / s.wz + std::abs(st.sigma_n);
      }
      const double ty = s.asy > 0 ? std::abs(st.vy) / s.asy : 0;
      const double tz = s.asz > 0 ? std::abs(st.vz) / s.asz : 0;
      // The larger of the two shear directions is kept, not their vector sum.
      tau_v = ty > tz ? ty : tz;
    }
    // Torsional and transverse shear add. For example, σ 100 and τ 20 give σ_vm = √(10000 + 1200)
    // ≈ 105.8 MPa.
    const double tau = tau_t + tau_v;
    st.sigma_vm = std::sqrt(sigma * sigma + 3 * tau * tau);
    st.safety_factor = safety_factor(st.sigma_vm, fy);
  }
  return stations;
}

double strain_energy_of(double quadratic_form, const Vec3& q, const SectionProperties& s, const Material& material,
                        double l, bool rigid, bool shear_deformation) {
  double u = 0.5 * quadratic_form;
  const auto [qx, qy, qz] = q;
  // Rigid elements and elements without span load stop at ½uᵀku.
  if (rigid || (qx == 0 && qy == 0 && qz == 0)) return u;
  const double e = material.e;
  const double g = e / (2 * (1 + material.nu));
  const double l3 = l * l * l, l5 = l3 * l * l;
  double sum = 0;
  // The remaining energy is that of the span loads on the element held at both ends. It has an
  // axial term q²l³/(12EA), a bending term q²l⁵/(720EI) and, with shear deformation, a shear term
  // q²l³/(12G·As), each skipped for a zero property and all halved at return.
  if (s.a > 0) sum += qx * qx * l3 / (12 * e * s.a);
  if (qy != 0 && s.iz > 0) {
    sum += qy * qy * l5 / (720 * e * s.iz);
    if (shear_deformation && s.asy > 0) sum += qy * qy * l3 / (12 * g * s.asy);
  }
  if (qz != 0 && s.iy > 0) {
    sum += qz * qz * l5 / (720 * e * s.iy);
    if (shear_deformation && s.asz > 0) sum += qz * qz * l3 / (12 * g * s.asz);
  }
  return u + 0.5 * sum;
}

template <class Source>
CaseResult recover(const Model& model, const Mesh& mesh, const Source& elements, const std::vector<bool>& active,
                   const LoadCase& load_case, u64 case_id, const std::vector<double>& u, const LoadVector& loads,
                   const DofMap& dofs) {
  const std::size_t nodes = mesh.nodes.size();
  const std::size_t count = mesh.elements.size();
  // Inputs shorter than the mesh raise SolverFault here instead of being read out of range.
  solver_invariant(u.size() >= 6 * nodes && loads.f.size() >= 6 * nodes && dofs.states.size() >= 6 * nodes,
                   "vector shorter than the mesh");
  solver_invariant(active.size() >= count && elements.size() >= count && loads.element_loads.size() >= count,
                   "vector shorter than the mesh");
  Mat12 local_scratch, global_scratch;

  CaseResult r;
  r.displacements.resize(nodes);
  for (std::size_t i = 0; i < nodes; ++i) {
    for (int c = 0; c < 6; ++c) r.displacements[i][c] = u[6 * i + c];
  }

  // Internal forces Σ K_e · u_e: at a prescribed DOF, minus the applied load,
  // the support reaction.
  std::vector<double> internal(6 * nodes, 0.0);
  r.elements.resize(count);
  double energy = 0;
  const bool shear = model.settings.shear_deformation;
  for (std::size_t e = 0; e < count; ++e) {
    // An inactive element keeps an empty result and adds nothing to the internal forces or the
    // energy.
    if (!active[e]) continue;
    solver_invariant(elements.present(e), "active element data");
    const double length = elements.length(e);
    const bool rigid = elements.rigid(e);
    const MeshElement& me = mesh.elements[e];
    solver_invariant(me.a < nodes && me.b < nodes, "mesh node index");
    Vec12 ue;
    for (int c = 0; c < 6; ++c) {
      ue[c] = u[6 * me.a + c];
      ue[6 + c] = u[6 * me.b + c];
    }
    // Internal forces are read at prescribed DOFs only: elements away from
    // the supports skip the global stiffness.
    bool held = false;
    // The scan stops at the first prescribed DOF of either end node.
    for (int c = 0; c < 6 && !held; ++c) {
      held = std::holds_alternative<dof_state::Prescribed>(dofs.states[6 * me.a + c]) ||
             std::holds_alternative<dof_state::Prescribed>(dofs.states[6 * me.b + c]);
    }
    const ElementStiffness k = elements.stiffness(e, held, local_scratch, global_scratch);
    if (held) {
      // Global element forces are accumulated per node, and only the entries at prescribed DOFs
      // are read afterwards.
      const Vec12 p = k.global * ue;
      for (int c = 0; c < 6; ++c) {
        internal[6 * me.a + c] += p[c];
        internal[6 * me.b + c] += p[6 + c];
      }
    }
    // End forces in local axes are k·u minus the element's fixed-end load vector.
    const Vec12 u_local = to_local(ue, elements.axes(e));
    const Vec12 k_u = k.local * u_local;
    Vec12 f = k_u;
    Vec3 q{0, 0, 0};
    if (const auto& fe = loads.element_loads[e]) {
      f -= *fe;
      // The node-a share of a uniform load is qL/2, hence q = 2·fe/L. For example, fe[1] = 500 N
      // on L = 1000 mm gives qy = 1 N/mm.
      for (int c = 0; c < 3; ++c) q[c] = 2 * (*fe)[c] / length;
    }
    const SectionProperties& section = elements.section(e);
    const Material& material = elements.material(e);
    ElementResult er;
    er.stations = stations_of(section, rigid, length, f, q[0], q[1], q[2], material.fy);
    for (int c = 0; c < 12; ++c) er.end_forces[c] = f[c];
    // The quadratic form uses k·u before the span loads are subtracted; their own energy is added
    // inside strain_energy_of.
    er.strain_energy = strain_energy_of(u_local.dot(k_u), q, section, material, length, rigid, shear);
    energy += er.strain_energy;
    r.elements[e] = std::move(er);
  }

  // Reactions, one per support entry whose joint has a prescribed DOF.
  for (const Support& s : load_case.supports) {
    const auto it = mesh.node_index.find(s.node);
    // A support on a joint that is not in the mesh is skipped.
    if (it == mesh.node_index.end()) continue;
    const u64 i = it->second;
    solver_invariant(i < nodes, "mesh node index");
    std::array<double, 6> reaction{};
    bool any = false;
    for (int c = 0; c < 6; ++c) {
      const std::size_t k = 6 * i + c;
      if (std::holds_alternative<dof_state::Prescribed>(dofs.states[k])) {
        // A component that is not prescribed stays 0.
        reaction[c] = internal[k] - loads.f[k];
        any = true;
      }
    }
    if (!any) continue;
    r.reactions.push_back(Reaction{s.node, {reaction[0], reaction[1], reaction[2]}, {reaction[3], reaction[4], reaction[5]}});
  }

  // Equilibrium: every applied load and every reaction, forces and their
  // moments about the global origin.
  auto add_wrench = [&r](const Vec3& p, const Vec3& force, const Vec3& moment) {
    for (int c = 0; c < 3; ++c) r.residual[c] += force[c];
    const Vec3 m = cross(p, force);
    for (int c = 0; c < 3; ++c) r.residual[3 + c] += m[c] + moment[c];
  };
  for (std::size_t i = 0; i < nodes; ++i) {
    const double* f = &loads.f[6 * i];
    add_wrench(mesh.nodes[i], {f[0], f[1], f[2]}, {f[3], f[4], f[5]});
  }
  for (const Reaction& reaction : r.reactions) {
    const auto it = mesh.node_index.find(reaction.node);
    // Every reaction was pushed from a node found in node_index, so this lookup is expected to
    // succeed.
    solver_invariant(it != mesh.node_index.end(), "no entry found for key");
    add_wrench(mesh.nodes[it->second], reaction.force, reaction.moment);
  }

  // Extremes: strict comparisons, the first keeps a tie, NaN never wins.
  for (std::size_t i = 0; i < nodes; ++i) {
    const auto& d = r.displacements[i];
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Both extremes start at 0, so a mesh with no translation keeps node 0 and 0 mm.
    if (n > r.max_displacement) {
      r.max_displacement = n;
      r.max_displacement_node = i;
    }
  }
  // The minimum starts at infinity, so the first station sets it. Without any active element it
  // stays infinite, becomes the cap, and min_sf_segment stays empty.
  double min_sf = std::numeric_limits<double>::infinity();
  for (std::size_t e = 0; e < count; ++e) {
    if (!r.elements[e]) continue;
    const u64 segment = mesh.elements[e].segment;
    for (const Station& st : r.elements[e]->stations) {
      // A station with zero stress never sets critical_segment.
      if (st.sigma_vm > r.max_von_mises) {
        r.max_von_mises = st.sigma_vm;
        r.critical_segment = segment;
      }
      if (st.safety_factor < min_sf) {
        min_sf = st.safety_factor;
        r.min_sf_segment = segment;
      }
    }
  }
  r.min_safety_factor = std::isfinite(min_sf) ? min_sf : kSafetyCap;

  r.strain_energy = energy;
  r.case_id = case_id;
  r.revision = model.revision;
  return r;
}

}  // namespace

std::array<Station, 5> station_stresses(const ElementData& data, double length, const Vec12& f, double qx, double qy,
                                        double qz, double fy) {
  return stations_of(data.section, data.rigid, length, f, qx, qy, qz, fy);
}

double element_strain_energy(double quadratic_form, const Vec3& q, const ElementData& data, bool shear_deformation) {
  // The element's own stored length is used here.
  return strain_energy_of(quadratic_form, q, data.section, data.material, data.length, data.rigid, shear_deformation);
}

CaseResult recover_case_results(const Model& model, const Mesh& mesh, const ElementDataList& elements,
                                const std::vector<bool>& active, const LoadCase& load_case, u64 case_id,
                                const std::vector<double>& u, const LoadVector& loads, const DofMap& dofs) {
  return recover(model, mesh, detail::ListSource(elements), active, load_case, case_id, u, loads, dofs);
}

CaseResult recover_case_results(const Model& model, const Mesh& mesh, const ElementTable& elements,
                                const std::vector<bool>& active, const LoadCase& load_case, u64 case_id,
                                const std::vector<double>& u, const LoadVector& loads, const DofMap& dofs) {
  return recover(model, mesh, detail::TableSource(elements), active, load_case, case_id, u, loads, dofs);
}

std::map<u64, double> segment_strain_energies(const CaseResult& result, const Mesh& mesh) {
  std::map<u64, double> energies;
  for (const auto& [segment, chain] : mesh.segment_elements) {
    bool any = false;
    double sum = 0;
    for (const u64 e : chain) {
      // Element indices beyond the result and inactive elements add nothing.
      if (e >= result.elements.size() || !result.elements[e]) continue;
      sum += result.elements[e]->strain_energy;
      any = true;
    }
    // A segment whose elements are all inactive gets no entry rather than 0.
    if (any) energies.emplace_hint(energies.end(), segment, sum);
  }
  return energies;
}

}  // namespace corvane
