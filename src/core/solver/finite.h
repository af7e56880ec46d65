#pragma once
// What keeps a result that is not a number from ever passing for one: the
// inputs of a case checked against the value limits before it is solved,
// and every number of a result checked once it is made. A case that fails
// either is not solved (solver_error::NonFinite).

#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/recovery.h"

namespace corvane {

// Every coordinate of the mesh nodes that active elements use is within
// kCoordinateLimit (inactive elements and lone nodes play no part).
bool active_coordinates_in_range(const Mesh& mesh, const std::vector<bool>& active);

// Every load of the case is within its limit: nodal forces and the total
// force of a distributed load within kForceLimit, nodal moments within
// kMomentLimit, and the intensity of a distributed load (its force over the
// segment's length) within kLineLoadLimit; a distributed load on a segment
// without length may carry no force at all.
bool case_loads_in_range(const Model& model, const LoadCase& load_case);

// Every number of the case result is finite: displacements, reactions,
// end forces, stations (section forces, stresses, safety factors), strain
// energies, the residual and the extremes.
bool case_result_finite(const CaseResult& result);

}  // namespace corvane
