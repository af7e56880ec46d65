#pragma once
// Load vectors of a load case: nodal forces and moments, distributed loads
// spread evenly over their segment, self-weight, and the fixed-end forces
// of every element that carries a span load.

#include <optional>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/assembly.h"

namespace corvane {

struct LoadVector {
  // Six per mesh node, global axes: force (N) then moment (N·mm),
  // equivalent nodal loads of span loads included.
  std::vector<double> f;
  // One per mesh element: the summed fixed-end forces of its uniform span
  // loads in local axes (element DOF order); absent without span load.
  std::vector<std::optional<Vec12>> element_loads;
};

// Loads that cannot be placed (missing joint or segment, disabled or
// switched-off segment, zero length) are passed over.
LoadVector build_load_vector(const Model& model, const Mesh& mesh, const ElementDataList& elements,
                             const std::vector<bool>& active, const LoadCase& load_case);
// The same from the compact element data, returned or filled into `loads`
// (reusing its memory).
LoadVector build_load_vector(const Model& model, const Mesh& mesh, const ElementTable& elements,
                             const std::vector<bool>& active, const LoadCase& load_case);
void build_load_vector(const Model& model, const Mesh& mesh, const ElementTable& elements,
                       const std::vector<bool>& active, const LoadCase& load_case, LoadVector& loads);

// Fixed-end forces of a uniform load w (N/mm, local axes) on an element of
// length L: wL/2 at each end, moments ∓wz·L²/12 about y and ±wy·L²/12 about z.
Vec12 fixed_end_forces(const Vec3& w_local, double length);

// Adds the fixed-end forces of w (local axes) on element e to the element's
// entry and, turned into global axes, to the load vector at its two nodes.
void equivalent_nodal_loads(const Mesh& mesh, const ElementDataList& elements, u64 element, const Vec3& w_local,
                            LoadVector& loads);

}  // namespace corvane
