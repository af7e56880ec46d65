#pragma once
// Natural frequencies and mode shapes of the meshed frame: the generalised
// eigenproblem K φ = λ M φ over the free degrees of freedom of one load case
// (its supports and deactivated segments) or of the free structure, solved
// densely up to kDenseModalLimit free DOFs or by sparse subspace iteration
// at any size. Frequencies f = √λ / 2π in Hz (λ in 1/s²: N/mm over t).

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/mesh.h"
#include "core/model.h"
#include "core/result.h"
#include "core/solver/assembly.h"
#include "core/solver/errors.h"

namespace corvane {

// Largest free DOF count of the dense method.
inline constexpr u64 kDenseModalLimit = 3600;

// Name of the synthetic load case of the free structure.
inline constexpr const char* kFreeFreeCaseName = "libre-libre";

struct ModalResult {
  std::vector<double> frequencies;                       // Hz, ascending eigenvalue
  std::vector<std::vector<std::array<double, 6>>> shapes;  // per mode, per mesh node: ux uy uz rx ry rz
  u64 revision = 0;                                      // mesh (= model) revision analysed
  bool operator==(const ModalResult&) const = default;
};

// Lowest eigenpairs over the free equations, eigenvalues ascending; the
// vectors are not normalised.
struct EigenPairs {
  std::vector<double> eigenvalues;          // 1/s²
  std::vector<std::vector<double>> vectors;  // one per eigenvalue, n entries
  bool operator==(const EigenPairs&) const = default;
};

// What one subspace iteration did, for benchmarks and logs.
struct SubspaceStats {
  u32 iterations = 0;              // iterations run
  std::vector<u64> block_widths;   // vectors in the first block, then after each widening
  double shift = 0;                // σ of the first factorisation of K + σM
  double final_shift = 0;          // σ of the factor in use at the end (negative: K − |σ|M)
  u32 factorisations = 0;          // sparse factorisations attempted
};

// The modal analysis of the model on its mesh, held by the case's supports
// and deactivations (its loads play no part), or free-free when `load_case`
// is null. Up to `mode_count` modes; `iterative` selects the subspace
// iteration instead of the dense method. Runs on the calling thread, which
// also receives the progress calls. Errors: MeshOutdated, the element-data
// errors, and Modal with its French text. `stats`, when given, receives the
// figures of the subspace iteration (left untouched by the dense method).
Result<ModalResult, SolverError> run_modal(const Model& model, const Mesh& mesh, const LoadCase* load_case,
                                           u32 mode_count, bool iterative, const ProgressFn& progress,
                                           SubspaceStats* stats = nullptr);

// The number of free DOFs run_modal would solve for with the same case
// (null: free-free). Numbering only: cheap enough for every repaint; the
// mesh revision is not checked.
u64 count_free_dofs(const Model& model, const Mesh& mesh, const LoadCase* load_case);

// Iterations of the subspace iteration with its first block and shift.
inline constexpr u32 kSubspaceFirstStage = 100;
// Iteration at which a block still unsettled is widened a second time.
inline constexpr u32 kSubspaceSecondWidening = 150;
// Iterations at most, over all stages.
inline constexpr u32 kSubspaceIterationLimit = 250;

// Shift-and-invert subspace iteration on K + σM. The triplets hold both
// triangles over the free equations (repeated pairs add up); tr_k and tr_m
// are the sums of their diagonal values. Fails only with the Modal error.
//
// The first kSubspaceFirstStage iterations work on p vectors with one
// factorisation of K + σM. Close modes can keep the estimates moving past
// them; the iteration then goes on from the current Ritz vectors in a block
// of 2p vectors (new start vectors fill it), refactorised once with a shift
// taken from the estimates where that speeds it up, and widens again to 4p
// at kSubspaceSecondWidening; a block never holds more vectors than there
// are equations with mass. What has not settled after
// kSubspaceIterationLimit iterations is refused.
Result<EigenPairs, SolverError> subspace_iteration(u64 n, const std::vector<Triplet>& stiffness,
                                                   const std::vector<Triplet>& mass, double tr_k, double tr_m,
                                                   u32 mode_count, const ProgressFn& progress,
                                                   SubspaceStats* stats = nullptr);

// y = A x for the triplet matrix A (n × n): y[row] += value · x[col] in list
// order. Every row must be below n and every column within x.
std::vector<double> triplet_matvec(u64 n, const std::vector<Triplet>& triplets, const std::vector<double>& x);

// The fixed start block of the subspace iteration: p vectors of n values in
// [−1, 0) from one 64-bit linear congruential generator that runs on from
// one vector to the next. The same on every call.
std::vector<std::vector<double>> random_start_vectors(u64 n, u64 p);

}  // namespace corvane
