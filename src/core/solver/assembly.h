#pragma once
// Element data of a whole mesh (section, material, local axes, matrices in
// global axes, rigid links sized from the stiffest beams), the numbering of
// the degrees of freedom of a load case and the assembly of its stiffness
// over the free equations.
//
// Two forms of the element data: the full records (ElementDataList, every
// matrix stored) and the compact table of the static solve (ElementTable:
// sections and materials shared, matrices computed where they are used,
// with the very same operations, so both forms give the same numbers).
//
// Global DOF k = 6 · (mesh node index) + c, c = 0..5 for ux, uy, uz, rx, ry, rz.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/result.h"
#include "core/solver/beam.h"
#include "core/solver/errors.h"
#include "core/solver/rigid_link.h"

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

// Fails with NoSection or NoMaterial for the first element, in mesh order, of
// an enabled, non-rigid segment lacking a section (tested first) or a
// material; a section or material identifier that the model does not hold
// counts as lacking it. The mesh must be built from this model.
Result<ElementDataList, SolverError> build_element_data(const Model& model, const Mesh& mesh);

// ------------------------------------------------------------ compact element data

// Section and material of the elements that name one (section, material)
// pair, or the fictitious ones of one rigid-link element (its section
// depends on its length).
struct ElementProperties {
  SectionProperties section;
  Material material;
};

// What one element does not share with others.
struct ElementFrame {
  Mat3 axes = Mat3::Identity();  // rows: local x, y, z in global coordinates
  double length = 0;             // mm
  u32 properties = 0;            // index into ElementTable::properties
  bool present = false;          // false for an element of a disabled segment
  bool rigid = false;
};

struct ElementTable {
  std::vector<ElementProperties> properties;
  std::vector<ElementFrame> elements;  // one per mesh element, in mesh order
  bool shear_deformation = true;       // the model's setting

  const ElementProperties& of(std::size_t element) const { return properties[elements[element].properties]; }
};

// The element data of build_element_data in compact form, with the same
// errors.
Result<ElementTable, SolverError> build_element_table(const Model& model, const Mesh& mesh);

// The stiffness in local axes of a present element, and in global axes
// (the k_local and k_global of its full record, to the last bit).
Mat12 element_local_stiffness(const ElementTable& table, std::size_t element);
Mat12 element_global_stiffness(const ElementTable& table, std::size_t element);

// The full record of a present element.
ElementData element_data(const ElementTable& table, std::size_t element);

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
// the corrections of prescribed values. The second form fills `rhs`, reusing
// its memory.
std::vector<double> free_rhs(const DofMap& dofs, const std::vector<double>& global_loads,
                             const std::vector<RhsCorrection>& corrections);
void free_rhs(const DofMap& dofs, const std::vector<double>& global_loads,
              const std::vector<RhsCorrection>& corrections, std::vector<double>& rhs);

// Displacements at every DOF: the solution at free DOFs, the prescribed
// values, zero at inactive DOFs. The second form fills `u`, reusing its
// memory.
std::vector<double> expand_solution(const DofMap& dofs, const std::vector<double>& free_solution);
void expand_solution(const DofMap& dofs, const std::vector<double>& free_solution, std::vector<double>& u);

// Largest free equation count that the triplets can index.
inline constexpr u64 kMaxFreeEquations = 0xFFFFFFFFull;

// Stiffness of the active elements over the free equations; prescribed
// values move to the right-hand side as corrections.
GroupAssembly assemble_triplets(const Mesh& mesh, const ElementDataList& elements, const std::vector<bool>& active,
                                const DofMap& dofs);

// ------------------------------------------------------------ assembly into compressed columns

// The lower triangle (row ≥ column) of a symmetric n × n pattern in
// compressed columns: the rows of column j are rows[column_starts[j] ..
// column_starts[j + 1]), ascending.
struct LowerPattern {
  u64 n = 0;
  std::vector<std::int64_t> column_starts;  // n + 1
  std::vector<std::int64_t> rows;
};

// Where each coupling of a load-case group's stiffness lies in its
// compressed lower triangle. The pattern holds every pair of free DOFs of
// every active element (values that happen to be zero included), the same
// entries as the lower triplets of assemble_triplets. Built from the node
// graph: a node's free equations are consecutive, so a column of node p
// holds its own remaining equations, then those of each node coupled to p
// with a larger index, in node order.
class GroupLayout {
 public:
  GroupLayout(const Mesh& mesh, const std::vector<bool>& active, const DofMap& dofs);

  u64 size() const { return column_starts_.empty() ? 0 : column_starts_.size() - 1; }
  std::size_t entries() const { return column_starts_.empty() ? 0 : static_cast<std::size_t>(column_starts_.back()); }
  // The pattern itself, rows included.
  LowerPattern pattern() const;

  // Adds the stiffness of every active element to values[position[entry]]
  // (entry: the pattern position of the coupling; position empty: the entry
  // itself), element by element in mesh order, and returns the right-hand
  // side corrections of prescribed values v ≠ 0, in the order of
  // assemble_triplets. Values start at −0.0 so that each sum is, bit for
  // bit, the sum of the triplets in their order.
  std::vector<RhsCorrection> assemble(const Mesh& mesh, const ElementTable& table, const std::vector<bool>& active,
                                      const DofMap& dofs, std::span<const u32> position,
                                      std::span<double> values) const;

 private:
  std::vector<std::int64_t> column_starts_;  // n + 1
  std::vector<u32> first_;                   // per mesh node: its first free equation
  std::vector<unsigned char> free_;          // per mesh node: its number of free equations
  std::vector<u32> upper_starts_;            // per mesh node: its coupled nodes of larger index …
  std::vector<u32> upper_;                   // … ascending,
  std::vector<u32> upper_offset_;            // … and the rows of the column before each one's block
};

}  // namespace corvane
