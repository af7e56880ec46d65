/*
 * Sizes rigid links from the mesh. rigid_targets scans the ordinary elements for their largest
 * axial, bending and torsional stiffness and scales them by 1e4. rigid_link_section inverts those
 * targets into a fictitious section that reproduces them with the rigid material at a given
 * length.
 */
#include "core/solver/rigid_link.h"

#include <algorithm>

#include "core/sections.h"
#include "core/solver/errors.h"

namespace corvane {

RigidTargets rigid_targets(const Model& model, const Mesh& mesh) {
  double axial = 0, bending = 0, torsion = 0;
  for (const MeshElement& element : mesh.elements) {
    const auto it = model.segments.find(element.segment);
    if (it == model.segments.end()) continue;
    const Segment& segment = it->second;
    if (segment.disabled || segment.rigid || !segment.section || !segment.material) continue;
    const auto section = model.sections.find(*segment.section);
    const auto material = model.materials.find(*segment.material);
    if (section == model.sections.end() || material == model.materials.end()) continue;
    solver_invariant(element.a < mesh.nodes.size() && element.b < mesh.nodes.size(), "mesh node index");
    const SectionProperties p = section_properties(section->second.shape);
    const double e = material->second.e;
    const double g = e / (2.0 * (1.0 + material->second.nu));
    // The length is floored at 1e-9 mm so that coincident nodes do not divide by zero.
    const double l = std::max(norm(mesh.nodes[element.b] - mesh.nodes[element.a]), 1e-9);
    // A value that is not a number never wins a comparison.
    const double ax = e * p.a / l;
    const double be = e * std::max(p.iy, p.iz) / (l * l * l);
    const double to = g * p.j / l;
    if (ax > axial) axial = ax;
    if (be > bending) bending = be;
    if (to > torsion) torsion = to;
  }
  RigidTargets t;
  // When no element contributed, axial stays 0 and the defaults stand; the three targets are
  // otherwise set together.
  if (axial > 0) {
    t.axial = 1e4 * axial;
    t.bending = 1e4 * bending;
    t.torsion = 1e4 * torsion;
  }
  return t;
}

SectionProperties rigid_link_section(const RigidTargets& targets, double length) {
  const double l = length;
  const double g = kRigidE / (2.0 * (1.0 + kRigidNu));
  SectionProperties s;
  // A = l·k/E, I = l³·k/(12E) and J = l·k/G. For example, k = 2.1e9, l = 100 mm and E = 2.1e5 give
  // A = 1e6 mm².
  s.a = l * targets.axial / kRigidE;
  s.iy = s.iz = l * l * l * targets.bending / (12.0 * kRigidE);
  s.j = l * targets.torsion / g;
  s.asy = s.asz = 0;
  // Unit moduli only fill the section, since recovery gives rigid elements no stresses.
  s.wy = s.wz = s.wt = 1.0;
  s.circular = true;
  return s;
}

Material rigid_link_material() { return Material{"(rigide)", kRigidE, kRigidNu, 0.0, 1e9}; }

}  // namespace corvane
