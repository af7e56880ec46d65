#include "core/solver/modal.h"

#include <cblas.h>
#include <lapack.h>

#include <algorithm>
#include <bit>
#include <map>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/solver/finite.h"
#include "core/solver/linsys.h"

namespace corvane {

namespace {

constexpr double kTwoPi = 6.283185307179586;

constexpr const char* kReductionFailed = "réduction impossible — degré de liberté sans raideur ni masse ?";
constexpr const char* kSparseFactorFailed = "factorisation impossible — degré de liberté sans raideur ni masse ?";
constexpr const char* kProjectionFailed = "projection modale singulière — sous-espace dégénéré";
constexpr const char* kNotConverged =
    "itération de sous-espace non convergée après 250 itérations — essayer la méthode directe ou davantage de modes";

void report(const ProgressFn& progress, float fraction, const std::string& text) {
  if (progress) progress(fraction, text);
}

Failure<SolverError> modal_failure(std::string text) {
  return fail(SolverError{solver_error::Modal{std::move(text)}});
}

// ------------------------------------------------------------ dense algebra
// Square matrices in column order (LAPACK's layout), n × n.

lapack_int lapack_size(std::size_t v) {
  solver_invariant(v <= static_cast<std::size_t>(std::numeric_limits<lapack_int>::max()), "dense matrix size");
  return static_cast<lapack_int>(v);
}

// A = L · Lᵀ, L written over the lower triangle. False when a pivot is not
// positive (or not a number).
bool cholesky_lower(double* a, std::size_t n) {
  if (n == 0) return true;
  const char uplo = 'L';
  const lapack_int nn = lapack_size(n);
  lapack_int info = 0;
  LAPACK_dpotrf(&uplo, &nn, a, &nn, &info);
  return info == 0;
}

// B ← L⁻¹ B, or L⁻ᵀ B when `transposed`, for the lower-triangular L and a
// block B of `columns` columns of n values. False on an exactly zero
// diagonal entry of L.
bool triangular_solve(const double* l, std::size_t n, double* b, std::size_t columns, bool transposed) {
  if (n == 0 || columns == 0) return true;
  const char uplo = 'L', trans = transposed ? 'T' : 'N', diag = 'N';
  const lapack_int nn = lapack_size(n), nrhs = lapack_size(columns);
  lapack_int info = 0;
  LAPACK_dtrtrs(&uplo, &trans, &diag, &nn, &nrhs, l, &nn, b, &nn, &info);
  return info == 0;
}

// With L from K + σM = L · Lᵀ and the symmetric M (lower triangle read and
// overwritten): the standard symmetric problem C = L⁻¹ · M · L⁻ᵀ in M's lower
// triangle, by the library's two-sided triangular reduction (the two
// triangular solves in one, symmetric by construction). Its eigenvalues are
// 1 / (λ + σ). False when L has a zero on its diagonal.
bool reduce_to_standard(const double* l, double* m, std::size_t n) {
  if (n == 0) return true;
  for (std::size_t j = 0; j < n; ++j) {
    if (l[j + j * n] == 0.0) return false;
  }
  const lapack_int itype = 1, nn = lapack_size(n);
  const char uplo = 'L';
  lapack_int info = 0;
  LAPACK_dsygst(&itype, &uplo, &nn, m, &nn, l, &nn, &info);
  return info == 0;
}

// (A + Aᵀ) × 0.5 in place.
void symmetrize(double* a, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = j + 1; i < n; ++i) {
      const double v = (a[i + j * n] + a[j + i * n]) * 0.5;
      a[i + j * n] = v;
      a[j + i * n] = v;
    }
  }
}

struct SymmetricEigen {
  std::vector<double> values;   // ascending
  std::vector<double> vectors;  // orthonormal, one column of n values per value
};

// The `count` largest eigenvalues of the symmetric C (lower triangle read,
// overwritten) with their eigenvectors. Absent when C holds a value that is
// not finite or the library reports a failure.
std::optional<SymmetricEigen> largest_eigenpairs(double* c, std::size_t n, std::size_t count) {
  SymmetricEigen out;
  count = std::min(count, n);
  if (count == 0) return out;
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = j; i < n; ++i) {
      if (!std::isfinite(c[i + j * n])) return std::nullopt;
    }
  }
  const char jobz = 'V', range = count == n ? 'A' : 'I', uplo = 'L';
  const lapack_int nn = lapack_size(n);
  const lapack_int il = lapack_size(n - count + 1), iu = nn;
  const double vl = 0, vu = 0, abstol = 0;
  lapack_int found = 0, info = 0;
  out.values.assign(n, 0.0);
  out.vectors.assign(n * count, 0.0);
  std::vector<lapack_int> support(2 * n);
  // Workspace query, then the decomposition.
  double work_size = 0;
  lapack_int iwork_size = 0, query = -1;
  LAPACK_dsyevr(&jobz, &range, &uplo, &nn, c, &nn, &vl, &vu, &il, &iu, &abstol, &found, out.values.data(),
                out.vectors.data(), &nn, support.data(), &work_size, &query, &iwork_size, &query, &info);
  if (info != 0) return std::nullopt;
  const lapack_int lwork = static_cast<lapack_int>(work_size), liwork = iwork_size;
  std::vector<double> work(static_cast<std::size_t>(std::max<lapack_int>(lwork, 1)));
  std::vector<lapack_int> iwork(static_cast<std::size_t>(std::max<lapack_int>(liwork, 1)));
  LAPACK_dsyevr(&jobz, &range, &uplo, &nn, c, &nn, &vl, &vu, &il, &iu, &abstol, &found, out.values.data(),
                out.vectors.data(), &nn, support.data(), work.data(), &lwork, iwork.data(), &liwork, &info);
  if (info != 0 || static_cast<std::size_t>(found) != count) return std::nullopt;
  out.values.resize(count);
  return out;
}

// Positions 0..count−1 by value descending; equal values (and comparisons
// with a value that is not a number) keep ascending position.
std::vector<std::size_t> descending_order(const std::vector<double>& values) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
  return order;
}

// ------------------------------------------------------------ dense method

Result<EigenPairs, SolverError> dense_modes(std::size_t n, const std::vector<Triplet>& stiffness,
                                            const std::vector<Triplet>& mass, double tr_k, double tr_m,
                                            u32 mode_count, const ProgressFn& progress) {
  // One thread: λ = 1/μ − σ magnifies the rounding of μ, so another order of
  // the library's sums would move the frequencies far beyond rounding.
  const SingleThreadedDenseScope one_thread;
  std::vector<double> a(n * n, 0.0), m(n * n, 0.0);
  for (const Triplet& t : stiffness) a[t.row + t.col * n] += t.value;
  for (const Triplet& t : mass) m[t.row + t.col * n] += t.value;
  const double quotient = tr_k / tr_m;
  const double sigma = std::isnan(quotient) ? 1e-6 : std::max(quotient, 1e-6);
  for (std::size_t k = 0; k < n * n; ++k) a[k] += sigma * m[k];

  report(progress, 0.2f, "factorisation de Cholesky");
  if (!cholesky_lower(a.data(), n)) return modal_failure(kReductionFailed);
  report(progress, 0.35f, "réduction au problème standard");
  if (!reduce_to_standard(a.data(), m.data(), n)) return modal_failure(kReductionFailed);

  report(progress, 0.5f, "valeurs propres (méthode dense)");
  // Modes are taken by decreasing μ = 1 / (λ + σ); the values skipped
  // (μ ≤ t: stiffness without mass) are the smallest, so the `mode_count`
  // largest μ hold every mode that can be taken.
  EigenPairs out;
  const std::size_t wanted = std::min<std::size_t>(mode_count, n);
  if (wanted == 0) return out;
  auto eigen = largest_eigenpairs(m.data(), n, wanted);
  if (!eigen) return modal_failure(kReductionFailed);
  m.clear();
  m.shrink_to_fit();

  const double threshold = 1e-12 / std::max(sigma, 1.0);
  std::vector<double> x;
  x.reserve(n * wanted);
  for (std::size_t k : descending_order(eigen->values)) {
    const double mu = eigen->values[k];
    if (mu <= threshold) continue;
    out.eigenvalues.push_back(1.0 / mu - sigma);
    x.insert(x.end(), eigen->vectors.begin() + static_cast<std::ptrdiff_t>(k * n),
             eigen->vectors.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
  }
  // x = L⁻ᵀ ψ for every mode taken, in one pass.
  if (!triangular_solve(a.data(), n, x.data(), out.eigenvalues.size(), true)) return modal_failure(kReductionFailed);
  out.vectors.reserve(out.eigenvalues.size());
  for (std::size_t k = 0; k < out.eigenvalues.size(); ++k) {
    out.vectors.emplace_back(x.begin() + static_cast<std::ptrdiff_t>(k * n),
                             x.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
  }
  return out;
}

// ------------------------------------------------------------ subspace iteration helpers

struct StartGenerator {
  u64 state = 0x2545F4914F6CDD1Dull;
  double next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 33) * 0x1p-31 - 1.0;
  }
};

// Widens the row-by-row block x of q vectors to `width` vectors: the q
// vectors first, then new ones from the start generator, which runs on
// (vector after vector, n values each). Nothing changes when width ≤ q.
void widen_block(std::vector<double>& x, std::size_t n, std::size_t& q, std::size_t width,
                 StartGenerator& generator) {
  if (width <= q) return;
  std::vector<double> wider(n * width);
  for (std::size_t i = 0; i < n; ++i) std::copy_n(&x[i * q], q, &wider[i * width]);
  for (std::size_t j = q; j < width; ++j) {
    for (std::size_t i = 0; i < n; ++i) wider[i * width + j] = generator.next();
  }
  x.swap(wider);
  q = width;
}

// Equations with a mass entry in their row: a bound on the rank of M, and
// so on the number of independent vectors (K + σM)⁻¹ M X can hold. A wider
// block would make the projected problem singular.
std::size_t rows_with_mass(std::size_t n, const std::vector<Triplet>& mass) {
  std::vector<unsigned char> seen(n, 0);
  std::size_t count = 0;
  for (const Triplet& t : mass) {
    if (t.value != 0.0 && !seen[t.row]) {
      seen[t.row] = 1;
      ++count;
    }
  }
  return count;
}

// The shift for the iterations after the first stage, from its estimates
// λ₁ (lowest) and λ_c (highest wanted). With K + sM factorised, the error
// of the slowest wanted estimate shrinks each step by about the square of
// (λ_c + s) / (λ_next + s), λ_next the first eigenvalue the block does not
// hold. When the wanted modes crowd at the bottom of the spectrum (λ₁ at
// least half of λ_c, and well above σ), s = −0.99 λ₁ (just below the lowest
// eigenvalue) turns modes a few per cent apart into well separated ones;
// with λ₁ further below λ_c the ratio hardly changes and a second
// factorisation would be wasted. When σ lies above every wanted estimate (σ
// grows with the stiffness of short elements), the ratio is close to 1 for
// all of them: s comes down to a tenth of λ_c, kept at 1e-3 σ at least
// (which keeps the factorisation well conditioned). Otherwise σ stays.
double later_shift(double sigma, double lowest, double highest_wanted) {
  if (0.99 * lowest > sigma && 2 * lowest >= highest_wanted) return -0.99 * lowest;
  if (highest_wanted < sigma) return std::max(0.1 * highest_wanted, 1e-3 * sigma);
  return sigma;
}

// Blocks of q vectors of n values are kept row by row (the q values of one
// equation side by side), so that one pass over a triplet list serves every
// vector of the block, each with exactly the operations of triplet_matvec.
void block_matvec(const std::vector<Triplet>& triplets, const double* __restrict x, std::size_t q,
                  double* __restrict y, std::size_t n) {
  std::fill(y, y + n * q, 0.0);
  for (const Triplet& t : triplets) {
    double* __restrict yr = y + static_cast<std::size_t>(t.row) * q;
    const double* __restrict xc = x + static_cast<std::size_t>(t.col) * q;
    const double v = t.value;
    for (std::size_t j = 0; j < q; ++j) yr[j] += v * xc[j];
  }
}

// Row-by-row block (n × q) to one column after the other, and back.
void rows_to_columns(const double* rows, std::size_t n, std::size_t q, std::vector<double>& columns) {
  columns.resize(n * q);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < q; ++j) columns[i + j * n] = rows[i * q + j];
  }
}
void columns_to_rows(const double* columns, std::size_t n, std::size_t q, std::vector<double>& rows) {
  rows.resize(n * q);
  for (std::size_t j = 0; j < q; ++j) {
    for (std::size_t i = 0; i < n; ++i) rows[i * q + j] = columns[i + j * n];
  }
}

// G(i, j) = Aᵢ · Bⱼ over the n entries, for two row-by-row blocks of q
// vectors; G is q × q in column order.
void gram(const std::vector<double>& a, const std::vector<double>& b, std::size_t n, std::size_t q,
          std::vector<double>& g) {
  g.assign(q * q, 0.0);
  if (n == 0 || q == 0) return;
  const int qi = lapack_size(q), ni = lapack_size(n);
  // Row-by-row n × q is column order q × n: G = A · Bᵀ.
  cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, qi, qi, ni, 1.0, a.data(), qi, b.data(), qi, 0.0, g.data(),
              qi);
}

// Ritz pairs of the projected problem Kp w = λ Mp w (q × q, column order),
// by decreasing μ = 1 / (λ + τ), i.e. increasing λ: the eigenvalues and, one
// column of q coefficients each, the vectors w, orthonormal with respect to
// Kp + τ Mp. Values with μ ≤ 1e-14 (no mass in the block) are left out.
// False when the problem is singular or nothing is left.
bool ritz_pairs(const std::vector<double>& kp, std::vector<double> mp, std::size_t q, double tau,
                std::vector<double>& lambdas, std::vector<double>& w) {
  SingleThreadedDenseScope single_threaded;  // q is at most 48
  lambdas.clear();
  w.clear();
  std::vector<double> a(q * q);
  for (std::size_t i = 0; i < q * q; ++i) a[i] = kp[i] + tau * mp[i];
  if (!cholesky_lower(a.data(), q)) return false;
  if (!reduce_to_standard(a.data(), mp.data(), q)) return false;
  const auto eigen = largest_eigenpairs(mp.data(), q, q);
  if (!eigen) return false;
  for (std::size_t i : descending_order(eigen->values)) {
    const double mu = eigen->values[i];
    if (mu <= 1e-14) continue;  // a value that is not a number is kept
    lambdas.push_back(1.0 / mu - tau);
    w.insert(w.end(), eigen->vectors.begin() + static_cast<std::ptrdiff_t>(i * q),
             eigen->vectors.begin() + static_cast<std::ptrdiff_t>((i + 1) * q));
  }
  if (lambdas.empty()) return false;
  return triangular_solve(a.data(), q, w.data(), lambdas.size(), true);  // w = L⁻ᵀ z
}

}  // namespace

// ------------------------------------------------------------ public helpers

std::vector<double> triplet_matvec(u64 n, const std::vector<Triplet>& triplets, const std::vector<double>& x) {
  std::vector<double> y(n, 0.0);
  for (const Triplet& t : triplets) {
    solver_invariant(t.row < n && t.col < x.size(), "triplet index");
    y[t.row] += t.value * x[t.col];
  }
  return y;
}

std::vector<std::vector<double>> random_start_vectors(u64 n, u64 p) {
  StartGenerator generator;
  std::vector<std::vector<double>> block(p, std::vector<double>(n));
  for (auto& v : block) {
    for (double& value : v) value = generator.next();
  }
  return block;
}

// ------------------------------------------------------------ subspace iteration

Result<EigenPairs, SolverError> subspace_iteration(u64 n, const std::vector<Triplet>& stiffness,
                                                   const std::vector<Triplet>& mass, double tr_k, double tr_m,
                                                   u32 mode_count, const ProgressFn& progress,
                                                   SubspaceStats* stats) {
  SubspaceStats ignored;
  SubspaceStats& figures = stats ? *stats : ignored;
  figures = SubspaceStats{};
  const std::size_t m = std::min<u64>(n, mode_count);
  std::size_t p = std::min<u64>(n, std::min<u64>(2 * m, m + 8));
  if (p == 0) p = 1;

  const double quotient = 1e-6 * tr_k / tr_m;
  const double sigma = std::isnan(quotient) ? 1e-12 : std::max(quotient, 1e-12);
  figures.shift = figures.final_shift = sigma;
  // One thread throughout: a mode's sign, and its direction among modes of
  // equal frequency, follow the rounding, which threads would change.
  const SingleThreadedDenseScope one_thread;

  // K + s·M; s may be negative (K − |s|·M).
  auto factorize_shifted = [&](double s) {
    std::vector<Triplet> shifted;
    shifted.reserve(stiffness.size() + mass.size());
    shifted.insert(shifted.end(), stiffness.begin(), stiffness.end());
    for (const Triplet& t : mass) shifted.push_back({t.row, t.col, s * t.value});
    ++figures.factorisations;
    return factorize_spd(n, shifted);
  };
  report(progress, 0.12f, "factorisation creuse de K + σM");
  std::optional<SparseCholesky> factor = factorize_shifted(sigma);
  if (!factor) return modal_failure(kSparseFactorFailed);
  // Every index is now known to lie below n (the factorisation refuses others).

  // Start block, row by row: value i of vector j at i · p + j. The generator
  // runs on into the vectors that widen the block later.
  std::size_t q = p;
  std::vector<double> x(n * q);
  StartGenerator generator;
  for (std::size_t j = 0; j < q; ++j) {
    for (std::size_t i = 0; i < n; ++i) x[i * q + j] = generator.next();
  }
  figures.block_widths.push_back(q);

  std::vector<double> previous(m, std::numeric_limits<double>::infinity());
  std::vector<double> lambdas;
  bool converged = false;
  // An estimate has settled when it moves by at most 1e-9 · max(|λ|, floor):
  // the floor is σ, or the shift of a later factor when that is lower.
  double settle_floor = sigma;
  std::size_t widest = n;  // most vectors a widened block may hold
  std::vector<double> y, work, ky, kp, mp, w;
  for (u32 k = 0; k < kSubspaceIterationLimit; ++k) {
    const float fraction = (1.0f - std::pow(0.93f, static_cast<float>(k))) * 0.8f + 0.15f;
    if (k == kSubspaceFirstStage) {
      // Not settled with p vectors: a better shift from the estimates, then
      // twice the block (never more vectors than equations with mass). The lowest estimate is only an upper bound of the
      // lowest eigenvalue, so K − 0.99 λ₁ M is indefinite when that estimate
      // is still poor: its factorisation fails and σ stays.
      const double shift = later_shift(sigma, lambdas.front(), lambdas[std::min(lambdas.size(), m) - 1]);
      if (shift != sigma) {
        report(progress, fraction, "factorisation creuse de K + σM");
        factor.reset();  // never two factors at once
        factor = factorize_shifted(shift);
        if (factor) {
          figures.final_shift = shift;
          if (shift > 0) settle_floor = shift;
        } else {
          factor = factorize_shifted(sigma);
          if (!factor) return modal_failure(kSparseFactorFailed);
        }
      }
      widest = rows_with_mass(n, mass);
      widen_block(x, n, q, std::min(widest, 2 * p), generator);
      figures.block_widths.push_back(q);
    } else if (k == kSubspaceSecondWidening) {
      widen_block(x, n, q, std::min(widest, 4 * p), generator);
      figures.block_widths.push_back(q);
    }
    figures.iterations = k + 1;
    report(progress, fraction, fmt::format("itération de sous-espace {}", k + 1));

    // Y = (K + σM)⁻¹ M X, all q right-hand sides in one solve.
    work.resize(n * q);
    block_matvec(mass, x.data(), q, work.data(), n);
    rows_to_columns(work.data(), n, q, y);
    solve_factored_block(*factor, y, q);
    columns_to_rows(y.data(), n, q, work);
    std::swap(y, work);

    // Projection onto the block: Kp = Yᵀ K Y, Mp = Yᵀ M Y.
    ky.resize(n * q);
    block_matvec(stiffness, y.data(), q, ky.data(), n);
    gram(y, ky, n, q, kp);
    block_matvec(mass, y.data(), q, ky.data(), n);
    gram(y, ky, n, q, mp);
    symmetrize(kp.data(), q);
    symmetrize(mp.data(), q);

    double tr_kp = 0, tr_mp = 0;
    for (std::size_t i = 0; i < q; ++i) {
      tr_kp += kp[i + i * q];
      tr_mp += mp[i + i * q];
    }
    const double ratio = tr_kp / std::max(tr_mp, 1e-300);
    const double tau = sigma + 1e-9 * (std::isnan(ratio) ? sigma : std::max(std::fabs(ratio), sigma));

    if (!ritz_pairs(kp, mp, q, tau, lambdas, w)) return modal_failure(kProjectionFailed);
    const std::size_t r = lambdas.size();

    // New block, row by row: X = Y · W (n × r), i.e. Xᵀ = Wᵀ · Yᵀ.
    x.resize(n * r);  // every entry is written
    if (n > 0) {
      cblas_dgemm(CblasColMajor, CblasTrans, CblasNoTrans, lapack_size(r), lapack_size(n), lapack_size(q), 1.0,
                  w.data(), lapack_size(q), y.data(), lapack_size(q), 0.0, x.data(), lapack_size(r));
    }
    q = r;

    converged = true;
    for (std::size_t i = 0; i < std::min(r, m); ++i) {
      const double difference = std::fabs(lambdas[i] - previous[i]);
      if (!(difference <= 1e-9 * std::max(std::fabs(lambdas[i]), settle_floor))) {
        converged = false;
        break;
      }
    }
    previous.assign(m, std::numeric_limits<double>::infinity());
    std::copy_n(lambdas.begin(), std::min(r, m), previous.begin());
    if (converged) break;
  }
  // Estimates that are still moving after the last iteration can be far
  // from the true values: refuse them rather than hand them out as
  // frequencies.
  if (!converged) return modal_failure(kNotConverged);

  EigenPairs out;
  const std::size_t r = std::min(lambdas.size(), m);
  out.eigenvalues.assign(lambdas.begin(), lambdas.begin() + static_cast<std::ptrdiff_t>(r));
  out.vectors.assign(r, std::vector<double>(n));
  for (std::size_t j = 0; j < r; ++j) {
    for (std::size_t i = 0; i < n; ++i) out.vectors[j][i] = x[i * q + j];
  }
  return out;
}

// ------------------------------------------------------------ driver

namespace {

LoadCase free_free_case() {
  LoadCase c;
  c.name = kFreeFreeCaseName;
  c.self_weight = false;
  c.enabled = true;
  return c;
}

}  // namespace

// The free_count of number_dofs with the active rule of
// active_element_mask, without building either: six per used mesh node, less
// the components that the case's supports prescribe on used nodes.
u64 count_free_dofs(const Model& model, const Mesh& mesh, const LoadCase* load_case) {
  const LoadCase free_free = load_case ? LoadCase{} : free_free_case();
  const LoadCase& lc = load_case ? *load_case : free_free;
  const std::size_t node_count = mesh.nodes.size();
  std::vector<unsigned char> used(node_count, 0);
  // A segment's elements are consecutive in the mesh: look each segment up once.
  bool have_segment = false, segment_active_here = false;
  u64 segment_id = 0;
  for (const MeshElement& element : mesh.elements) {
    if (!have_segment || element.segment != segment_id) {
      segment_id = element.segment;
      have_segment = true;
      const auto it = model.segments.find(segment_id);
      segment_active_here = it != model.segments.end() && segment_active(it->second, segment_id, &lc);
    }
    if (!segment_active_here) continue;
    solver_invariant(element.a < node_count && element.b < node_count, "mesh node index");
    used[element.a] = 1;
    used[element.b] = 1;
  }
  u64 free = 0;
  for (unsigned char u : used) free += u;
  free *= 6;

  std::map<u64, unsigned> prescribed;  // mesh node → components held
  for (const Support& support : lc.supports) {
    const auto it = mesh.node_index.find(support.node);
    if (it == mesh.node_index.end() || it->second >= node_count || !used[it->second]) continue;
    unsigned& mask = prescribed[it->second];
    for (unsigned c = 0; c < 6; ++c) {
      if (support.dof[c]) mask |= 1u << c;
    }
  }
  for (const auto& [node, mask] : prescribed) free -= static_cast<u64>(std::popcount(mask));
  return free;
}

Result<ModalResult, SolverError> run_modal(const Model& model, const Mesh& mesh, const LoadCase* load_case,
                                           u32 mode_count, bool iterative, const ProgressFn& progress,
                                           SubspaceStats* stats) {
  if (mesh.revision != model.revision) return fail(SolverError{solver_error::MeshOutdated{}});
  report(progress, 0.02f, "préparation des éléments");
  auto built = build_element_data(model, mesh);
  if (!built) return fail(built.error());
  const ElementDataList elements = std::move(built).value();

  const LoadCase free_free = load_case ? LoadCase{} : free_free_case();
  const LoadCase& lc = load_case ? *load_case : free_free;
  const std::vector<bool> active = active_element_mask(model, mesh, lc);
  const DofMap dofs = number_dofs(mesh, lc, active);
  const u64 n = dofs.free_count;
  if (n == 0) return modal_failure("aucun degré de liberté libre");
  solver_invariant(n - 1 <= kMaxFreeEquations, "free equation count");
  // Neither an input beyond the value limits nor a result that is not a
  // number ever comes out as frequencies and shapes.
  const auto not_finite = [&lc] { return fail(SolverError{solver_error::NonFinite{lc.name, true}}); };
  if (!active_coordinates_in_range(mesh, active)) return not_finite();

  report(progress, 0.06f, "assemblage de K et M");
  std::vector<Triplet> stiffness, mass;
  {
    auto element_dofs = [&](const MeshElement& e, u64 (&g)[12]) {
      solver_invariant(e.a < mesh.nodes.size() && e.b < mesh.nodes.size(), "mesh node index");
      for (u64 c = 0; c < 6; ++c) {
        g[c] = 6 * e.a + c;
        g[6 + c] = 6 * e.b + c;
      }
    };
    std::size_t capacity = 0;
    for (std::size_t i = 0; i < mesh.elements.size() && i < active.size(); ++i) {
      if (!active[i]) continue;
      u64 g[12];
      element_dofs(mesh.elements[i], g);
      std::size_t free = 0;
      for (u64 d : g) free += std::holds_alternative<dof_state::Free>(dofs.states[d]) ? 1 : 0;
      capacity += free * free;
    }
    stiffness.reserve(capacity);
    mass.reserve(capacity);
    for (std::size_t i = 0; i < mesh.elements.size() && i < active.size(); ++i) {
      if (!active[i]) continue;
      solver_invariant(i < elements.size() && elements[i].has_value(), "active element data");
      const ElementData& data = *elements[i];
      u64 g[12];
      element_dofs(mesh.elements[i], g);
      u32 eq[12];
      bool free[12];
      for (int j = 0; j < 12; ++j) {
        const auto* f = std::get_if<dof_state::Free>(&dofs.states[g[j]]);
        free[j] = f != nullptr;
        eq[j] = f ? static_cast<u32>(f->equation) : 0;
      }
      for (int j = 0; j < 12; ++j) {
        if (!free[j]) continue;
        for (int k = 0; k < 12; ++k) {
          if (!free[k]) continue;
          const double kv = data.k_global(j, k), mv = data.m_global(j, k);
          if (kv != 0.0) stiffness.push_back({eq[j], eq[k], kv});
          if (mv != 0.0) mass.push_back({eq[j], eq[k], mv});
        }
      }
    }
  }
  double tr_k = 0, tr_m = 0;
  for (const Triplet& t : stiffness) {
    if (!std::isfinite(t.value)) return not_finite();
    if (t.row == t.col) tr_k += t.value;
  }
  for (const Triplet& t : mass) {
    if (!std::isfinite(t.value)) return not_finite();
    if (t.row == t.col) tr_m += t.value;
  }
  if (tr_m <= 0) return modal_failure("le modèle n'a aucune masse (matériaux de densité nulle ?)");

  std::optional<Result<EigenPairs, SolverError>> solved;
  if (iterative) {
    solved.emplace(subspace_iteration(n, stiffness, mass, tr_k, tr_m, mode_count, progress, stats));
  } else {
    if (n > kDenseModalLimit) {
      return modal_failure(
          fmt::format("modèle trop grand pour l'analyse modale dense ({} ddl > {})", n, kDenseModalLimit));
    }
    solved.emplace(dense_modes(n, stiffness, mass, tr_k, tr_m, mode_count, progress));
  }
  if (!*solved) return fail(solved->error());
  stiffness = {};
  mass = {};
  const EigenPairs& pairs = solved->value();
  for (std::size_t k = 0; k < pairs.eigenvalues.size(); ++k) {
    if (!std::isfinite(pairs.eigenvalues[k])) return not_finite();
    for (const double v : pairs.vectors[k]) {
      if (!std::isfinite(v)) return not_finite();
    }
  }

  report(progress, 0.97f, "reconstruction des déformées");
  ModalResult result;
  result.revision = mesh.revision;
  result.frequencies.reserve(pairs.eigenvalues.size());
  result.shapes.reserve(pairs.eigenvalues.size());
  const std::size_t nodes = mesh.nodes.size();
  for (std::size_t k = 0; k < pairs.eigenvalues.size(); ++k) {
    const double lambda = pairs.eigenvalues[k];
    result.frequencies.push_back(lambda > 0 ? std::sqrt(lambda) / kTwoPi : 0.0);
    const std::vector<double>& x = pairs.vectors[k];
    std::vector<std::array<double, 6>> shape(nodes);
    double largest = 0;
    for (std::size_t node = 0; node < nodes; ++node) {
      for (std::size_t c = 0; c < 6; ++c) {
        const auto* f = std::get_if<dof_state::Free>(&dofs.states[6 * node + c]);
        shape[node][c] = f ? x[f->equation] : 0.0;
      }
      const auto& u = shape[node];
      const double norm = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      if (norm > largest) largest = norm;  // a norm that is not a number is passed over
    }
    if (largest > 1e-30) {
      for (auto& u : shape) {
        for (double& v : u) v /= largest;
      }
    }
    result.shapes.push_back(std::move(shape));
  }
  report(progress, 1.0f, "terminé");
  return result;
}

}  // namespace corvane
