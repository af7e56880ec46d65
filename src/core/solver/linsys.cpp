#include "core/solver/linsys.h"

#include <cblas.h>
#include <cholmod.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/solver/machine.h"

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
// OpenBLAS follow those of the thread that calls them: each kernel sets the
// calling thread's count for its own run (KernelThreadsScope); a change of
// the process-wide setting also applies to the thread that makes it.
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

// One ordering at a time in the whole process. The nested-dissection
// library the analysis calls sets its own handlers for SIGTERM and SIGABRT
// for the length of each ordering and puts back the ones it found, keeping
// them per thread: two orderings that overlap (load-case groups or study
// configurations analysed side by side) each put back what the other had
// set, and its handler stays for good. A later SIGTERM then jumps through a
// jump buffer that was never filled, and the program dies of a segmentation
// fault instead of ending; an abort does the same.
std::mutex g_ordering_mutex;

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

static_assert(sizeof(Index) == sizeof(std::int64_t), "the library's 64-bit index");

// Factor size from which freed memory is handed back to the system around
// the numeric factorisation.
constexpr double kTrimBytes = 32.0 * 1024 * 1024;

[[noreturn]] void out_of_memory() { throw std::bad_alloc(); }

void check_memory(const cholmod_common& c) {
  if (c.status == CHOLMOD_OUT_OF_MEMORY || c.status == CHOLMOD_TOO_LARGE) out_of_memory();
}

// Lower triangle (row ≥ column) of the triplet matrix in compressed
// columns, rows sorted, repeated pairs summed in triplet order. False when
// an index is out of range.
bool lower_triangle(std::size_t n, const std::vector<Triplet>& triplets, LowerPattern& pattern,
                    std::vector<double>& values) {
  std::vector<Index> count(n + 1, 0);
  std::size_t lower = 0;
  for (const Triplet& t : triplets) {
    if (t.row >= n || t.col >= n) return false;
    if (t.row >= t.col) {
      ++count[t.col + 1];
      ++lower;
    }
  }
  pattern.n = n;
  pattern.rows.resize(lower);
  values.resize(lower);
  Index* ai = pattern.rows.data();
  double* ax = values.data();
  for (std::size_t j = 0; j < n; ++j) count[j + 1] += count[j];
  std::vector<Index> next(count.begin(), count.end() - 1);
  for (const Triplet& t : triplets) {
    if (t.row < t.col) continue;
    const Index k = next[t.col]++;
    ai[k] = t.row;
    ax[k] = t.value;
  }

  // Merge repeated rows of each column (in triplet order), then sort the rows.
  pattern.column_starts.assign(n + 1, 0);
  std::vector<Index> seen(n, -1);
  std::vector<std::pair<Index, double>> column;
  Index w = 0;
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
    pattern.column_starts[j + 1] = w;
  }
  pattern.rows.resize(static_cast<std::size_t>(w));
  values.resize(static_cast<std::size_t>(w));
  return true;
}

bool pivot_ok(double ljj_squared, double kjj) {
  return std::isfinite(ljj_squared) && ljj_squared > kPivotTolerance * kjj && ljj_squared > 0;
}

// Every pivot of the factor against the diagonal of the matrix it factors
// (diag(j) in the factor's order).
template <class Diagonal>
bool pivots_sound(const cholmod_factor& l, const Diagonal& diag) {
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
        if (!pivot_ok(ljj * ljj, diag(j))) return false;
      }
    }
    return true;
  }
  const auto* p = static_cast<const Index*>(l.p);
  for (std::size_t j = 0; j < l.n; ++j) {
    const double d = x[p[j]];
    const double pivot = l.is_ll ? d * d : d;
    if (!pivot_ok(pivot, diag(j))) return false;
  }
  return true;
}

cholmod_sparse lower_matrix(std::size_t n, const Index* column_starts, const Index* rows, double* values) {
  cholmod_sparse a{};
  a.nrow = a.ncol = n;
  a.nzmax = std::max<std::size_t>(static_cast<std::size_t>(column_starts[n]), 1);
  a.p = const_cast<Index*>(column_starts);
  a.i = const_cast<Index*>(rows);
  a.x = values;
  a.stype = -1;
  a.itype = CHOLMOD_LONG;
  a.xtype = values ? CHOLMOD_REAL : CHOLMOD_PATTERN;
  a.dtype = CHOLMOD_DOUBLE;
  a.sorted = 1;
  a.packed = 1;
  return a;
}

}  // namespace

double SparseCholesky::bytes() const {
  if (!state_ || !state_->factor) return 0;
  const cholmod_factor& l = *state_->factor;
  const double index = sizeof(Index);
  double b = 8.0 * static_cast<double>(l.xsize) + index * 2.0 * static_cast<double>(l.n);  // values, Perm, ColCount
  if (l.is_super) {
    b += index * (static_cast<double>(l.ssize) + 3.0 * static_cast<double>(l.nsuper + 1));
  } else {
    b += index * (static_cast<double>(l.nzmax) + 4.0 * static_cast<double>(l.n + 2));
  }
  return b;
}

std::optional<SymbolicCholesky> SymbolicCholesky::analyse(const LowerPattern& pattern, FactorStats* stats) {
  return analyse(LowerPattern(pattern), stats);
}

std::optional<SymbolicCholesky> SymbolicCholesky::analyse(LowerPattern&& pattern, FactorStats* stats) {
  const std::size_t n = pattern.n;
  solver_invariant(pattern.column_starts.size() == n + 1, "pattern column starts");
  const std::size_t nnz = static_cast<std::size_t>(pattern.column_starts[n]);
  solver_invariant(pattern.rows.size() >= nnz && nnz < 0xFFFFFFFFull && n < 0xFFFFFFFFull, "pattern entries");
  for (std::size_t j = 0; j < n; ++j) {
    for (Index k = pattern.column_starts[j]; k < pattern.column_starts[j + 1]; ++k) {
      const Index r = pattern.rows[k];
      if (r < static_cast<Index>(j) || r >= static_cast<Index>(n)) return std::nullopt;
    }
  }
  SymbolicCholesky out;
  out.n_ = n;
  if (n == 0) return out;

  out.state_ = std::make_shared<SparseCholesky::State>();
  cholmod_common* c = &out.state_->common;
  const auto start = Clock::now();
  cholmod_sparse a = lower_matrix(n, pattern.column_starts.data(), pattern.rows.data(), nullptr);
  {
    std::lock_guard ordering(g_ordering_mutex);
    out.state_->factor = cholmod_l_analyze(&a, c);
  }
  if (!out.state_->factor) {
    check_memory(*c);
    return std::nullopt;
  }
  const cholmod_factor& l = *out.state_->factor;
  if (stats) {
    stats->ordering = c->method[c->selected].ordering;
    stats->nnz_factor = c->lnz;
    stats->flops = c->fl;
    stats->nnz_matrix = static_cast<double>(nnz);
  }

  // The permuted lower triangle: entry (r, j) goes to (max, min) of its new
  // indices. Each slot first holds its new row and the pattern entry it
  // came from, packed in one integer (row in the high half), so that
  // sorting a column's slots sorts its rows and carries the entries along;
  // then the rows are unpacked and each entry's slot recorded.
  std::vector<Index> inverse(n);
  const auto* perm = static_cast<const Index*>(l.Perm);
  for (std::size_t k = 0; k < n; ++k) inverse[perm ? static_cast<std::size_t>(perm[k]) : k] = static_cast<Index>(k);
  out.column_starts_.assign(n + 1, 0);
  for (std::size_t j = 0; j < n; ++j) {
    const Index pj = inverse[j];
    for (Index k = pattern.column_starts[j]; k < pattern.column_starts[j + 1]; ++k) {
      ++out.column_starts_[std::min(inverse[pattern.rows[k]], pj) + 1];
    }
  }
  for (std::size_t j = 0; j < n; ++j) out.column_starts_[j + 1] += out.column_starts_[j];
  out.rows_.resize(nnz);
  {
    std::vector<Index> next(out.column_starts_.begin(), out.column_starts_.end() - 1);
    auto* packed = reinterpret_cast<std::uint64_t*>(out.rows_.data());
    for (std::size_t j = 0; j < n; ++j) {
      const Index pj = inverse[j];
      for (Index k = pattern.column_starts[j]; k < pattern.column_starts[j + 1]; ++k) {
        const Index pr = inverse[pattern.rows[k]];
        packed[next[std::min(pr, pj)]++] = static_cast<std::uint64_t>(std::max(pr, pj)) << 32 | static_cast<u32>(k);
      }
    }
    // The pattern is no longer needed: its memory goes before more is taken.
    pattern = LowerPattern{};
    out.positions_.resize(nnz);
    for (std::size_t j = 0; j < n; ++j) {
      std::uint64_t* first = packed + out.column_starts_[j];
      std::uint64_t* last = packed + out.column_starts_[j + 1];
      for (std::uint64_t* a = first + 1; a < last; ++a) {  // insertion sort: columns are short
        const std::uint64_t v = *a;
        std::uint64_t* b = a;
        for (; b > first && *(b - 1) > v; --b) *b = *(b - 1);
        *b = v;
      }
      for (std::uint64_t* a = first; a < last; ++a) {
        out.positions_[static_cast<u32>(*a)] = static_cast<u32>(a - packed);
        *a >>= 32;  // the row
      }
    }
  }
  out.values_.assign(nnz, -0.0);
  if (stats) stats->analyse_seconds = seconds_since(start);
  return out;
}

std::optional<SparseCholesky> SymbolicCholesky::factorize(FactorStats* stats) {
  if (n_ == 0) return SparseCholesky(nullptr, 0);
  solver_invariant(state_ && state_->factor && column_starts_.size() == n_ + 1 && values_.size() == rows_.size(),
                   "analysed matrix, factorised once");
  cholmod_common* c = &state_->common;
  cholmod_factor* l = state_->factor;
  solver_invariant(l->is_super, "supernodal analysis");

  // Only the matrix and the symbolic factor go on: the analysis' workspace
  // and, for a large factor, everything freed so far go back to the system
  // before the factor's values are allocated, so that the factorisation's
  // peak holds no garbage. (Small ones keep the memory for what follows.)
  std::vector<u32>().swap(positions_);
  cholmod_l_free_work(c);
  const bool large = 8.0 * static_cast<double>(l->xsize) >= kTrimBytes;
  if (large) release_freed_memory();

  const auto start = Clock::now();
  int ok = 0;
  {
    const KernelThreadsScope threads(c->fl);
    cholmod_sparse s = lower_matrix(n_, column_starts_.data(), rows_.data(), values_.data());
    double beta[2] = {0.0, 0.0};
    ok = cholmod_l_super_numeric(&s, nullptr, beta, l, c);
  }
  if (stats) stats->factor_seconds = seconds_since(start);
  check_memory(*c);
  // Every pivot against the matrix diagonal: the first entry of each sorted
  // lower column.
  const bool sound = ok && c->status == CHOLMOD_OK && l->minor == l->n && pivots_sound(*l, [this](std::size_t j) {
    const Index k = column_starts_[j];
    return k < column_starts_[j + 1] && rows_[k] == static_cast<Index>(j) ? values_[k] : 0.0;
  });
  std::vector<std::int64_t>().swap(column_starts_);
  std::vector<std::int64_t>().swap(rows_);
  std::vector<double>().swap(values_);
  cholmod_l_free_work(c);
  if (large) release_freed_memory();
  if (!sound) return std::nullopt;
  return SparseCholesky(std::move(state_), n_);
}

std::optional<SparseCholesky> factorize_spd(std::size_t n, const std::vector<Triplet>& triplets, FactorStats* stats) {
  if (n == 0) {
    if (!triplets.empty()) return std::nullopt;  // every index is out of range
    return SparseCholesky(nullptr, 0);
  }
  auto start = Clock::now();
  std::optional<SymbolicCholesky> symbolic;
  {
    LowerPattern pattern;
    std::vector<double> values;
    if (!lower_triangle(n, triplets, pattern, values)) return std::nullopt;
    const double build = seconds_since(start);
    symbolic = SymbolicCholesky::analyse(std::move(pattern), stats);
    if (!symbolic) return std::nullopt;
    if (stats) stats->build_seconds = build;
    const std::span<const u32> positions = symbolic->positions();
    const std::span<double> slots = symbolic->values();
    for (std::size_t k = 0; k < values.size(); ++k) slots[positions[k]] += values[k];
  }
  return symbolic->factorize(stats);
}


// ------------------------------------------------------------ threads of the kernels

namespace {

std::mutex g_policy_mutex;
KernelThreadPolicy g_policy;

// Single-threaded scopes open on this thread.
thread_local unsigned t_single_threaded = 0;

// Spins of an idle OpenMP thread before it sleeps: with fewer than about ten
// thousand, a factorisation on four threads was slower than on one.
constexpr unsigned long long kSpinCount = 10000;

bool is_passive(std::string_view policy) {
  while (!policy.empty() && std::isspace(static_cast<unsigned char>(policy.front()))) policy.remove_prefix(1);
  while (!policy.empty() && std::isspace(static_cast<unsigned char>(policy.back()))) policy.remove_suffix(1);
  if (policy.size() != 7) return false;
  for (std::size_t i = 0; i < 7; ++i) {
    if (std::tolower(static_cast<unsigned char>(policy[i])) != "passive"[i]) return false;
  }
  return true;
}

// Whether the OpenMP runtime keeps idle threads awake for a while (read as
// the runtime reads its environment): not with passive waiting unless a
// spin count of at least kSpinCount is given (a number with an optional
// k, M, G or T, or "infinite").
bool runtime_keeps_threads_awake() {
  static const bool awake = [] {
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    if (!policy || !is_passive(policy)) return true;
    const char* spin = std::getenv("GOMP_SPINCOUNT");
    if (!spin) return false;
    std::string_view text(spin);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    if (text.rfind("infinite", 0) == 0 || text.rfind("infinity", 0) == 0) return true;
    unsigned long long count = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && count < (1ull << 50); ++i) {
      count = count * 10 + static_cast<unsigned long long>(text[i] - '0');
    }
    if (i == 0) return false;
    if (i < text.size()) {
      switch (std::tolower(static_cast<unsigned char>(text[i]))) {
        case 'k': count *= 1000ull; break;
        case 'm': count *= 1000000ull; break;
        case 'g': count *= 1000000000ull; break;
        case 't': count *= 1000000000000ull; break;
        default: break;
      }
    }
    return count >= kSpinCount;
  }();
  return awake;
}

}  // namespace

KernelThreadPolicy kernel_thread_policy() {
  std::lock_guard lock(g_policy_mutex);
  return g_policy;
}

void set_kernel_thread_policy(const KernelThreadPolicy& policy) {
  std::lock_guard lock(g_policy_mutex);
  g_policy = policy;
}

unsigned kernel_threads(double flops) {
  if (t_single_threaded > 0) return 1;
  const KernelThreadPolicy policy = kernel_thread_policy();
  const unsigned setting = solver_parallelism();
  if (setting <= 1 || !(flops >= policy.threaded_work)) return 1;
  unsigned team = policy.threads > 0 ? std::min(setting, policy.threads) : setting;
  team = std::min(team, usable_processors());
  if (team <= 1 || !policy.follow_machine) return std::max(team, 1u);
  if (!runtime_keeps_threads_awake()) return 1;
  const auto idle = idle_processors();
  if (!idle) return team;  // the machine cannot tell: the threads stand
  return *idle >= team ? team : 1;
}

std::vector<std::pair<std::string, std::string>> openmp_settings_to_add() {
  std::vector<std::pair<std::string, std::string>> add;
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  if (!policy) add.emplace_back("OMP_WAIT_POLICY", "passive");
  if ((!policy || is_passive(policy)) && !std::getenv("GOMP_SPINCOUNT")) {
    add.emplace_back("GOMP_SPINCOUNT", std::to_string(kSpinCount));
  }
  return add;
}

KernelThreadsScope::KernelThreadsScope(double flops)
    : threads_(kernel_threads(flops)),
      saved_threads_(omp_get_max_threads()),
      saved_levels_(omp_get_max_active_levels()) {
  omp_set_num_threads(static_cast<int>(threads_));
  omp_set_max_active_levels(threads_ > 1 ? 1 : 0);
}

KernelThreadsScope::~KernelThreadsScope() {
  omp_set_num_threads(saved_threads_);
  omp_set_max_active_levels(saved_levels_);
}

SingleThreadedDenseScope::SingleThreadedDenseScope()
    : saved_threads_(omp_get_max_threads()), saved_levels_(omp_get_max_active_levels()) {
  ++t_single_threaded;
  omp_set_num_threads(1);
  omp_set_max_active_levels(0);
}

SingleThreadedDenseScope::~SingleThreadedDenseScope() {
  --t_single_threaded;
  omp_set_num_threads(saved_threads_);
  omp_set_max_active_levels(saved_levels_);
}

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
  // Forward and backward substitution: two passes over the factor per column.
  const KernelThreadsScope threads(4.0 * static_cast<double>(s.factor->xsize) * static_cast<double>(columns));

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
