#pragma once
// Sparse symmetric positive-definite systems: Cholesky factorisation of a
// triplet matrix and solves with the factor, and the process-wide
// parallelism of the sparse solver.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/solver/assembly.h"

namespace corvane {

// Figures of one factorisation, for benchmarks and logs.
struct FactorStats {
  double build_seconds = 0;     // triplets to compressed columns
  double analyse_seconds = 0;   // ordering and symbolic analysis
  double factor_seconds = 0;    // numeric factorisation
  double nnz_matrix = 0;        // entries of the lower triangle
  double nnz_factor = 0;        // entries of L
  double flops = 0;             // floating-point operations of the factorisation
  int ordering = -1;            // the library's ordering method code
};

// The factor of one n × n matrix. Copies share the same immutable factor;
// it is released with the last copy.
class SparseCholesky {
 public:
  std::size_t n() const { return n_; }

 private:
  struct State;
  SparseCholesky(std::shared_ptr<State> state, std::size_t n) : state_(std::move(state)), n_(n) {}
  friend std::optional<SparseCholesky> factorize_spd(std::size_t, const std::vector<Triplet>&, FactorStats*);
  friend std::vector<double> solve_factored(const SparseCholesky&, const std::vector<double>&);
  friend void solve_factored_block(const SparseCholesky&, std::vector<double>&, std::size_t);

  std::shared_ptr<State> state_;  // null when n is 0
  std::size_t n_ = 0;
};

// Factorises the matrix given by its triplets (both triangles may be given;
// repeated pairs add up; only entries with row ≥ column are read). Absent
// when an index is ≥ n or the matrix is not positive definite, including a
// mechanism that rounding leaves with a tiny positive pivot:
// L(j,j)² ≤ 1e-12 · K(j,j) of the permuted matrix, or a pivot that is not a
// finite number.
std::optional<SparseCholesky> factorize_spd(std::size_t n, const std::vector<Triplet>& triplets,
                                            FactorStats* stats = nullptr);

// Solution of K x = b. b must have n entries (SolverFault otherwise).
std::vector<double> solve_factored(const SparseCholesky& factor, const std::vector<double>& b);

// Solution of K X = B for a block of right-hand sides in one pass over the
// factor, in place: the block holds `columns` columns of n entries one after
// the other, and X replaces B. Each column equals solve_factored of that
// column up to rounding. The block must have n · columns entries
// (SolverFault otherwise).
void solve_factored_block(const SparseCholesky& factor, std::vector<double>& block, std::size_t columns);

// Relative pivot below which a factorisation counts as failed.
inline constexpr double kPivotTolerance = 1e-12;

// The process-wide parallelism of the sparse solver: the number of threads
// its factorisations and solves may use (1: sequential). At start it is the
// BLAS library's own default.
unsigned solver_parallelism();
void set_solver_parallelism(unsigned threads);

// Applies the process-wide setting to the calling thread's dense algebra
// (BLAS and LAPACK follow per-thread settings): call it on a worker thread
// before dense factorisations of its own.
void use_solver_parallelism_here();

// While alive, the dense algebra of the calling thread runs on one thread:
// on small matrices threads cost more than they bring, and far more on a
// busy machine. The process-wide setting applies again afterwards.
class SingleThreadedDenseScope {
 public:
  SingleThreadedDenseScope();
  ~SingleThreadedDenseScope();
  SingleThreadedDenseScope(const SingleThreadedDenseScope&) = delete;
  SingleThreadedDenseScope& operator=(const SingleThreadedDenseScope&) = delete;
};

// While at least one scope is alive the solver runs sequentially; the first
// scope in saves the setting, the last one out restores it. Scopes may
// overlap on any threads.
class SequentialSolverScope {
 public:
  SequentialSolverScope();
  ~SequentialSolverScope();
  SequentialSolverScope(const SequentialSolverScope&) = delete;
  SequentialSolverScope& operator=(const SequentialSolverScope&) = delete;
};

}  // namespace corvane
