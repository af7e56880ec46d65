#pragma once
// How rigid links are sized: a bar of a fictitious section and material
// whose stiffness is 1e4 times that of the stiffest ordinary beam of the
// mesh. The analysis builds its rigid-link elements from these, and the
// exporters write the same bars.

#include "core/mesh.h"
#include "core/model.h"

namespace corvane {

// Material given to rigid links.
inline constexpr double kRigidE = 2.1e5;
inline constexpr double kRigidNu = 0.3;

// The axial (E·A/l), bending (12·E·I/l³) and torsional (G·J/l) stiffness a
// rigid link receives.
struct RigidTargets {
  double axial = 2.1e9;
  double bending = 2.1e6;
  double torsion = 1.6e12;
};

// 1e4 times the largest E·A/l, E·max(Iy, Iz)/l³ and G·J/l of the mesh's
// elements of enabled, non-rigid segments that have a section and a material
// the model holds (l at least 1e-9 mm); the fixed defaults when there is no
// such element. Elements of a segment the model does not hold are passed over.
RigidTargets rigid_targets(const Model& model, const Mesh& mesh);

// The fictitious section of a rigid link of the given length: E·A/l,
// 12·E·I/l³ (Iy = Iz) and G·J/l equal the targets with the rigid material; no
// shear flexibility (zero shear areas), unit stress moduli, circular.
SectionProperties rigid_link_section(const RigidTargets& targets, double length);

// The "(rigide)" material: kRigidE, kRigidNu, no density.
Material rigid_link_material();

}  // namespace corvane
