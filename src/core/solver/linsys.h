#pragma once
// Sparse symmetric positive-definite systems: Cholesky factorisation of a
// triplet matrix and solves with the factor, and the process-wide
// parallelism of the sparse solver.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/solver/assembly.h"

namespace corvane {

// Figures of one factorisation, for benchmarks and logs.
struct FactorStats {
  double build_seconds = 0;     // triplets to compressed columns
  double analyse_seconds = 0;   // ordering, symbolic analysis and the matrix laid out in the factor's order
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
  // Bytes held by the factor (values and structure).
  double bytes() const;

 private:
  struct State;
  SparseCholesky(std::shared_ptr<State> state, std::size_t n) : state_(std::move(state)), n_(n) {}
  friend class SymbolicCholesky;
  friend std::optional<SparseCholesky> factorize_spd(std::size_t, const std::vector<Triplet>&, FactorStats*);
  friend std::vector<double> solve_factored(const SparseCholesky&, const std::vector<double>&);
  friend void solve_factored_block(const SparseCholesky&, std::vector<double>&, std::size_t);

  std::shared_ptr<State> state_;  // null when n is 0
  std::size_t n_ = 0;
};

// A symmetric matrix between its symbolic analysis and its numeric
// factorisation: the library's ordering and supernodes for a lower-triangle
// pattern, and the matrix values laid out in the factor's own (permuted)
// order, where an assembly adds them directly. Factorising it gives the
// very factor that factorize_spd gives for the same entries.
class SymbolicCholesky {
 public:
  // The analysis of the pattern with the library's default ordering.
  // Absent when it fails (or when a row is out of range or above the
  // diagonal). Memory exhaustion raises std::bad_alloc. The second form
  // frees the pattern as soon as it has been read.
  static std::optional<SymbolicCholesky> analyse(const LowerPattern& pattern, FactorStats* stats = nullptr);
  static std::optional<SymbolicCholesky> analyse(LowerPattern&& pattern, FactorStats* stats = nullptr);

  std::size_t n() const { return n_; }
  // Pattern entry k (its position in the pattern's rows) → its slot in values().
  std::span<const u32> positions() const { return positions_; }
  // The values, one slot per pattern entry, to be filled by the assembly.
  std::span<double> values() { return values_; }

  // The numeric factorisation of the values; absent when the matrix is not
  // positive definite (the rule of factorize_spd). Releases the values.
  std::optional<SparseCholesky> factorize(FactorStats* stats = nullptr);

 private:
  SymbolicCholesky() = default;

  std::shared_ptr<SparseCholesky::State> state_;  // null when n is 0
  std::size_t n_ = 0;
  std::vector<std::int64_t> column_starts_;  // the permuted lower triangle
  std::vector<std::int64_t> rows_;
  std::vector<double> values_;
  std::vector<u32> positions_;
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

// How kernel_threads decides. The defaults suit the program (measured on
// the sparse factorisation of frames: with four threads it gains from about
// 3 billion operations on, and more threads brought no more); tests and
// benchmarks change them to exercise or measure given thread counts.
struct KernelThreadPolicy {
  // Work (floating-point operations) below which a kernel runs on one
  // thread: starting and synchronising threads costs what they bring.
  double threaded_work = 4e9;
  // Threads of a threaded kernel, within the process-wide setting and the
  // processors this process may use; 0: the setting.
  unsigned threads = 4;
  // Threads only while the machine can feed them: that many processors idle
  // at the time of the call (a team that waits for a busy core is slower
  // than one thread), and an OpenMP runtime that keeps its idle threads
  // briefly awake (see openmp_settings_to_add). False: always the threads
  // above the threshold.
  bool follow_machine = true;
};
KernelThreadPolicy kernel_thread_policy();
void set_kernel_thread_policy(const KernelThreadPolicy& policy);

// The threads a numerical kernel of about `flops` floating-point operations
// actually runs on, within the process-wide parallelism, by the policy
// above. Threads change the order of the library's sums, so results may
// differ from one thread's by rounding.
unsigned kernel_threads(double flops);

// The OpenMP runtime settings the kernels are made for, that the
// environment lacks, as (variable, value): passive waiting (idle threads
// sleep, so that a busy machine is not starved) after a short spin (so that
// the threads of one factorisation stay awake between its many parallel
// steps; with none, threads made factorisations slower, not faster). A
// waiting policy chosen by the caller is kept; the spin is added only to
// passive waiting. The runtime reads them when it loads, so a program
// restarts itself with them before anything else.
std::vector<std::pair<std::string, std::string>> openmp_settings_to_add();

// While alive, the calling thread's dense algebra (BLAS, LAPACK) and the
// sparse library run on kernel_threads(flops) threads; afterwards the
// calling thread's previous setting applies again (scopes nest).
class KernelThreadsScope {
 public:
  explicit KernelThreadsScope(double flops);
  ~KernelThreadsScope();
  KernelThreadsScope(const KernelThreadsScope&) = delete;
  KernelThreadsScope& operator=(const KernelThreadsScope&) = delete;
  unsigned threads() const { return threads_; }

 private:
  unsigned threads_;
  int saved_threads_;
  int saved_levels_;
};

// While alive, every kernel of the calling thread (dense algebra, sparse
// factorisations and solves) runs on one thread, whatever the setting and
// the policy: for small dense work, where threads cost more than they
// bring, and for computations whose results must not depend on the thread
// count. The calling thread's previous setting applies again afterwards.
class SingleThreadedDenseScope {
 public:
  SingleThreadedDenseScope();
  ~SingleThreadedDenseScope();
  SingleThreadedDenseScope(const SingleThreadedDenseScope&) = delete;
  SingleThreadedDenseScope& operator=(const SingleThreadedDenseScope&) = delete;

 private:
  int saved_threads_;
  int saved_levels_;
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
