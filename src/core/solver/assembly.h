#pragma once
// Element data of a whole mesh (section, material, local axes, matrices in
// global axes, rigid links sized from the stiffest beams), the numbering of
// the degrees of freedom of a load case and the assembly of its stiffness
// over the free equations.
//
// Global DOF k = 6 · (mesh node index) + c, c = 0..5 for ux, uy, uz, rx, ry, rz.

#include <optional>
#include <variant>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/result.h"
#include "core/solver/beam.h"
#include "core/solver/errors.h"

namespace corvane {

struct ElementData {
  SectionProperties section;  // or the fictitious section of a rigid link
  Material material;          // a copy, or the "(rigide)" material of a rigid link
  Mat12 k_local = Mat12::Zero();
  Mat12 k_global = Mat12::Zero();  // Tᵀ · k_local · T
  Mat12 m_global = Mat12::Zero();  // Tᵀ · m · T; zero for a rigid link
  Mat3 axes = Mat3::Identity();    // rows: local x, y, z in global coordinates
  double length = 0;               // mm
  bool rigid = false;
};

// One entry per mesh element, in mesh order; absent for a disabled segment.
using ElementDataList = std::vector<std::optional<ElementData>>;

// Material given to rigid links.
inline constexpr double kRigidE = 2.1e5;
inline constexpr double kRigidNu = 0.3;

// Fails with NoSection or NoMaterial for the first element, in mesh order, of
// an enabled, non-rigid segment lacking a section (tested first) or a
// material; a section or material identifier that the model does not hold
// counts as lacking it. The mesh must be built from this model.
Result<ElementDataList, SolverError> build_element_data(const Model& model, const Mesh& mesh);

// One flag per mesh element: its segment exists, is not disabled and is not
// switched off by the case.
std::vector<bool> active_element_mask(const Model& model, const Mesh& mesh, const LoadCase& load_case);

namespace dof_state {
struct Free {
  u64 equation = 0;
  bool operator==(const Free&) const = default;
};
struct Prescribed {
  double value = 0;  // 0: fixed
  bool operator==(const Prescribed&) const = default;
};
struct Inactive {  // no active element uses the node: not solved, 0
  bool operator==(const Inactive&) const = default;
};
}  // namespace dof_state

using DofState = std::variant<dof_state::Free, dof_state::Prescribed, dof_state::Inactive>;

struct DofMap {
  std::vector<DofState> states;  // six per mesh node
  u64 free_count = 0;            // free equations are 0 .. free_count − 1
};

DofMap number_dofs(const Mesh& mesh, const LoadCase& load_case, const std::vector<bool>& active);

// (row, column, value) of a sparse matrix over the free equations; a pair may
// repeat (the values add up).
struct Triplet {
  u32 row = 0;
  u32 col = 0;
  double value = 0;
  bool operator==(const Triplet&) const = default;
};

struct RhsCorrection {
  u64 equation = 0;
  double value = 0;
  bool operator==(const RhsCorrection&) const = default;
};

struct GroupAssembly {
  std::vector<Triplet> triplets;        // both triangles, unmerged
  std::vector<RhsCorrection> corrections;  // −v · K(r, s) for prescribed v ≠ 0
};

// Right-hand side over the free equations: the global loads at free DOFs plus
// the corrections of prescribed values.
std::vector<double> free_rhs(const DofMap& dofs, const std::vector<double>& global_loads,
                             const std::vector<RhsCorrection>& corrections);

// Displacements at every DOF: the solution at free DOFs, the prescribed
// values, zero at inactive DOFs.
std::vector<double> expand_solution(const DofMap& dofs, const std::vector<double>& free_solution);

// Largest free equation count that the triplets can index.
inline constexpr u64 kMaxFreeEquations = 0xFFFFFFFFull;

// Stiffness of the active elements over the free equations; prescribed
// values move to the right-hand side as corrections.
GroupAssembly assemble_triplets(const Mesh& mesh, const ElementDataList& elements, const std::vector<bool>& active,
                                const DofMap& dofs);

}  // namespace corvane
