#pragma once
// Result records of a static solve, read by the viewport, the panels, the
// sensor readings, the study, the exporters and the report.
// Units: mm, N, N·mm, MPa, rad.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/assembly.h"
#include "core/solver/loads.h"

namespace corvane {

// Section forces and stresses at one cross-section of an element. Forces act
// on the part between node a and x, on its face at x (outward normal +x):
// positive my stretches fibres at +z, positive mz those at −y.
struct Station {
  double x = 0;  // mm from node a
  double n = 0;  // axial, tension positive
  double vy = 0, vz = 0;
  double t = 0;  // torque about local x
  double my = 0, mz = 0;
  double sigma_n = 0;           // n / A
  double sigma_vm = 0;          // von Mises equivalent stress
  double safety_factor = 999;   // fy / sigma_vm, at most 999
  bool operator==(const Station&) const = default;
};

struct ElementResult {
  std::array<Station, 5> stations{};        // x = 0, L/4, L/2, 3L/4, L
  std::array<double, 12> end_forces{};      // local axes, net of span loads: a then b
  double strain_energy = 0;                 // N·mm, span loads included
  bool operator==(const ElementResult&) const = default;
};

struct Reaction {
  u64 node = 0;           // joint identifier of the support
  Vec3 force{};           // global, N; 0 where nothing is prescribed
  Vec3 moment{};          // global, N·mm
  bool operator==(const Reaction&) const = default;
};

struct CaseResult {
  std::optional<u64> critical_segment;   // largest von Mises stress above 0
  std::optional<u64> min_sf_segment;     // smallest safety factor
  double max_displacement = 0;           // mm, largest translation norm
  u64 max_displacement_node = 0;         // mesh node index
  double max_von_mises = 0;              // MPa
  double min_safety_factor = 999;        // 999 without station
  std::array<double, 6> residual{};      // Σ loads + Σ reactions: forces, moments about the origin
  double strain_energy = 0;              // N·mm
  std::vector<std::array<double, 6>> displacements;  // per mesh node: ux uy uz rx ry rz, global
  std::vector<Reaction> reactions;                  // in the order of the case's supports
  std::vector<std::optional<ElementResult>> elements;  // per mesh element; absent when inactive
  u64 case_id = 0;
  u64 revision = 0;  // model revision solved; another revision means stale
  bool operator==(const CaseResult&) const = default;
};

// Why a case that was asked for has no result: its supports are empty, its
// structure is a mechanism (the stiffness matrix is singular), or a result
// (or an input beyond the value limits) was not finite.
enum class CaseFailure : std::uint8_t { NoSupport, Mechanism, NonFinite };

struct UnsolvedCase {
  std::string label;  // the case's name (its identifier when it has none)
  CaseFailure reason = CaseFailure::Mechanism;
  bool operator==(const UnsolvedCase&) const = default;
};

struct StaticResults {
  std::optional<u64> error_segment;  // segment named by a preparation error
  std::vector<std::string> messages;  // French log lines of the solve
  std::map<u64, CaseResult> cases;    // solved cases by identifier
  // Labels of the cases not solved because a result (or an input beyond the
  // value limits) was not finite, in the order of their messages.
  std::vector<std::string> non_finite_cases;
  // Every case of the solve's groups that has no result, with its reason, in
  // the order of their messages (the non-finite ones too).
  std::vector<UnsolvedCase> unsolved_cases;
  bool operator==(const StaticResults&) const = default;
};

// The case result of one solved load case: displacement rows, end forces,
// stations, strain energies, reactions at the prescribed DOFs, equilibrium
// residual and extremes. u holds six values per mesh node (free from the
// solution, prescribed at their value, inactive 0). Inputs shorter than the
// mesh requires, or an active element without data, raise SolverFault.
CaseResult recover_case_results(const Model& model, const Mesh& mesh, const ElementDataList& elements,
                                const std::vector<bool>& active, const LoadCase& load_case, u64 case_id,
                                const std::vector<double>& u, const LoadVector& loads, const DofMap& dofs);
// The same from the compact element data.
CaseResult recover_case_results(const Model& model, const Mesh& mesh, const ElementTable& elements,
                                const std::vector<bool>& active, const LoadCase& load_case, u64 case_id,
                                const std::vector<double>& u, const LoadVector& loads, const DofMap& dofs);

// The five stations of one element from its end forces f (local, net of span
// loads) and the uniform span-load intensities qx, qy, qz (N/mm, local).
std::array<Station, 5> station_stresses(const ElementData& data, double length, const Vec12& f, double qx, double qy,
                                        double qz, double fy);

// ½ uᵀku plus, for an ordinary element under span loads, the energy of those
// loads on the element held at both ends (axial, bending and shear terms).
double element_strain_energy(double quadratic_form, const Vec3& q, const ElementData& data, bool shear_deformation);

// Strain energy per segment: the sum over the segment's elements that have a
// result; segments without any contributing element get no entry.
std::map<u64, double> segment_strain_energies(const CaseResult& result, const Mesh& mesh);

}  // namespace corvane
