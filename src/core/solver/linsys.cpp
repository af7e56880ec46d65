#include "core/solver/linsys.h"

#include <cholmod.h>
#include <cblas.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <new>

namespace corvane {

namespace {

using Index = SuiteSparse_long;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// ------------------------------------------------------------ parallelism

std::atomic<unsigned> g_threads{0};  // 0: not read yet

unsigned default_threads() {
  const int n = openblas_get_num_threads();
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

// OpenMP settings are per thread, and both CHOLMOD and the OpenMP build of
// OpenBLAS follow those of the thread that calls them: apply the process-wide
// setting to the calling thread before every factorisation and solve.
// Sequential also switches off CHOLMOD's own fixed-size parallel loops.
void apply_parallelism_here() {
  const unsigned threads = solver_parallelism();
  omp_set_num_threads(static_cast<int>(threads));
  if (threads <= 1) {
    omp_set_max_active_levels(0);
  } else if (omp_get_max_active_levels() < 1) {
    omp_set_max_active_levels(1);
  }
}

std::mutex g_scope_mutex;
unsigned g_scope_count = 0;
unsigned g_saved_threads = 0;

}  // namespace

unsigned solver_parallelism() {
  unsigned t = g_threads.load();
  if (t == 0) {
    unsigned expected = 0;
    g_threads.compare_exchange_strong(expected, default_threads());
    t = g_threads.load();
  }
  return t;
}

void set_solver_parallelism(unsigned threads) {
  if (threads == 0) threads = 1;
  g_threads.store(threads);
  openblas_set_num_threads(static_cast<int>(threads));
  apply_parallelism_here();
}

SequentialSolverScope::SequentialSolverScope() {
  std::lock_guard lock(g_scope_mutex);
  if (g_scope_count++ == 0) {
    g_saved_threads = solver_parallelism();
    set_solver_parallelism(1);
  }
}

SequentialSolverScope::~SequentialSolverScope() {
  std::lock_guard lock(g_scope_mutex);
  if (--g_scope_count == 0) set_solver_parallelism(g_saved_threads);
}

// ------------------------------------------------------------ factor

struct SparseCholesky::State {
  cholmod_common common{};
  cholmod_factor* factor = nullptr;
  // Solve workspaces, kept between solves; guarded by the mutex.
  std::mutex mutex;
  cholmod_dense* x = nullptr;
  cholmod_dense* y = nullptr;
  cholmod_dense* e = nullptr;

  State() {
    cholmod_l_start(&common);
    common.print = 0;
    common.error_handler = nullptr;
    common.supernodal = CHOLMOD_SUPERNODAL;
  }
  ~State() {
    cholmod_l_free_dense(&x, &common);
    cholmod_l_free_dense(&y, &common);
    cholmod_l_free_dense(&e, &common);
    cholmod_l_free_factor(&factor, &common);
    cholmod_l_finish(&common);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

namespace {

struct SparseHolder {
  cholmod_sparse* a = nullptr;
  cholmod_common* common;
  explicit SparseHolder(cholmod_common* c) : common(c) {}
  ~SparseHolder() { cholmod_l_free_sparse(&a, common); }
};

[[noreturn]] void out_of_memory() { throw std::bad_alloc(); }

void check_memory(const cholmod_common& c) {
  if (c.status == CHOLMOD_OUT_OF_MEMORY || c.status == CHOLMOD_TOO_LARGE) out_of_memory();
}

// Lower triangle (row ≥ column) of the triplet matrix in compressed columns,
// rows sorted, repeated pairs summed in triplet order. Null when an index is
// out of range. Also returns the diagonal.
cholmod_sparse* lower_triangle(std::size_t n, const std::vector<Triplet>& triplets, std::vector<double>& diag,
                               cholmod_common* c) {
  std::vector<Index> count(n + 1, 0);
  std::size_t lower = 0;
  for (const Triplet& t : triplets) {
    if (t.row >= n || t.col >= n) return nullptr;
    if (t.row >= t.col) {
      ++count[t.col + 1];
      ++lower;
    }
  }
  cholmod_sparse* a = cholmod_l_allocate_sparse(n, n, std::max<std::size_t>(lower, 1), 1, 1, -1, CHOLMOD_REAL, c);
  if (!a) {
    check_memory(*c);
    return nullptr;
  }
  auto* ap = static_cast<Index*>(a->p);
  auto* ai = static_cast<Index*>(a->i);
  auto* ax = static_cast<double*>(a->x);
  for (std::size_t j = 0; j < n; ++j) count[j + 1] += count[j];
  std::vector<Index> next(count.begin(), count.end() - 1);
  for (const Triplet& t : triplets) {
    if (t.row < t.col) continue;
    const Index k = next[t.col]++;
    ai[k] = t.row;
    ax[k] = t.value;
  }

  // Merge repeated rows of each column (in triplet order), then sort the rows.
  std::vector<Index> seen(n, -1);
  std::vector<std::pair<Index, double>> column;
  Index w = 0;
  ap[0] = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const Index start = w;
    for (Index k = count[j]; k < count[j + 1]; ++k) {
      const Index r = ai[k];
      if (seen[r] >= start) {
        ax[seen[r]] += ax[k];
      } else {
        seen[r] = w;
        ai[w] = r;
        ax[w] = ax[k];
        ++w;
      }
    }
    column.clear();
    for (Index k = start; k < w; ++k) column.emplace_back(ai[k], ax[k]);
    std::sort(column.begin(), column.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t k = 0; k < column.size(); ++k) {
      ai[start + static_cast<Index>(k)] = column[k].first;
      ax[start + static_cast<Index>(k)] = column[k].second;
    }
    ap[j + 1] = w;
  }

  diag.assign(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    if (ap[j] < ap[j + 1] && ai[ap[j]] == static_cast<Index>(j)) diag[j] = ax[ap[j]];
  }
  return a;
}

bool pivot_ok(double ljj_squared, double kjj) {
  return std::isfinite(ljj_squared) && ljj_squared > kPivotTolerance * kjj && ljj_squared > 0;
}

// Every pivot of the factor against the diagonal of the permuted matrix.
bool pivots_sound(const cholmod_factor& l, const std::vector<double>& diag) {
  const auto* perm = static_cast<const Index*>(l.Perm);
  auto kjj = [&](Index j) { return diag[perm ? perm[j] : j]; };
  const auto* x = static_cast<const double*>(l.x);
  if (l.is_super) {
    const auto* super = static_cast<const Index*>(l.super);
    const auto* pi = static_cast<const Index*>(l.pi);
    const auto* px = static_cast<const Index*>(l.px);
    for (std::size_t s = 0; s < l.nsuper; ++s) {
      const Index k1 = super[s], k2 = super[s + 1];
      const Index nsrow = pi[s + 1] - pi[s];
      for (Index j = k1; j < k2; ++j) {
        const double ljj = x[px[s] + (j - k1) * (nsrow + 1)];
        if (!pivot_ok(ljj * ljj, kjj(j))) return false;
      }
    }
    return true;
  }
  const auto* p = static_cast<const Index*>(l.p);
  for (std::size_t j = 0; j < l.n; ++j) {
    const double d = x[p[j]];
    const double pivot = l.is_ll ? d * d : d;
    if (!pivot_ok(pivot, kjj(static_cast<Index>(j)))) return false;
  }
  return true;
}

}  // namespace

std::optional<SparseCholesky> factorize_spd(std::size_t n, const std::vector<Triplet>& triplets, FactorStats* stats) {
  if (n == 0) {
    if (!triplets.empty()) return std::nullopt;  // every index is out of range
    return SparseCholesky(nullptr, 0);
  }
  apply_parallelism_here();
  auto state = std::make_shared<SparseCholesky::State>();
  cholmod_common* c = &state->common;

  auto start = Clock::now();
  std::vector<double> diag;
  SparseHolder a(c);
  a.a = lower_triangle(n, triplets, diag, c);
  if (!a.a) return std::nullopt;
  if (stats) {
    stats->build_seconds = seconds_since(start);
    stats->nnz_matrix = static_cast<double>(cholmod_l_nnz(a.a, c));
  }

  start = Clock::now();
  state->factor = cholmod_l_analyze(a.a, c);
  if (!state->factor) {
    check_memory(*c);
    return std::nullopt;
  }
  if (stats) {
    stats->analyse_seconds = seconds_since(start);
    stats->ordering = c->method[c->selected].ordering;
    stats->nnz_factor = c->lnz;
    stats->flops = c->fl;
  }

  start = Clock::now();
  const int ok = cholmod_l_factorize(a.a, state->factor, c);
  if (stats) stats->factor_seconds = seconds_since(start);
  check_memory(*c);
  if (!ok || c->status != CHOLMOD_OK || state->factor->minor < state->factor->n) return std::nullopt;
  if (!pivots_sound(*state->factor, diag)) return std::nullopt;
  return SparseCholesky(std::move(state), n);
}

void use_solver_parallelism_here() { apply_parallelism_here(); }

SingleThreadedDenseScope::SingleThreadedDenseScope() { omp_set_num_threads(1); }
SingleThreadedDenseScope::~SingleThreadedDenseScope() { apply_parallelism_here(); }

std::vector<double> solve_factored(const SparseCholesky& factor, const std::vector<double>& b) {
  solver_invariant(b.size() == factor.n(), "right-hand side length");
  std::vector<double> x = b;
  solve_factored_block(factor, x, 1);
  return x;
}

void solve_factored_block(const SparseCholesky& factor, std::vector<double>& block, std::size_t columns) {
  const std::size_t n = factor.n();
  solver_invariant(columns == 0 ? block.empty() : block.size() / columns == n && block.size() % columns == 0,
                   "right-hand side length");
  if (n == 0 || columns == 0) return;
  SparseCholesky::State& s = *factor.state_;
  std::lock_guard lock(s.mutex);
  apply_parallelism_here();

  cholmod_dense rhs{};
  rhs.nrow = rhs.d = n;
  rhs.nzmax = block.size();
  rhs.ncol = columns;
  rhs.x = block.data();  // read only here
  rhs.xtype = CHOLMOD_REAL;
  rhs.dtype = CHOLMOD_DOUBLE;
  // The solution lands in the factor's own workspace (kept from one solve to
  // the next), then replaces the right-hand sides.
  if (!cholmod_l_solve2(CHOLMOD_A, s.factor, &rhs, nullptr, &s.x, nullptr, &s.y, &s.e, &s.common)) {
    check_memory(s.common);
    throw SolverFault("sparse solve");
  }
  const auto* x = static_cast<const double*>(s.x->x);
  std::copy(x, x + block.size(), block.begin());
}

}  // namespace corvane
