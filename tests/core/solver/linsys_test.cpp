#include "core/solver/linsys.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "core/solver/assembly.h"

namespace corvane {
namespace {

TEST(FactorizeSpd, RepeatedTripletsAreSummed) {
  const auto f = factorize_spd(1, {{0, 0, 2.0}, {0, 0, 3.0}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->n(), 1u);
  const auto x = solve_factored(*f, {10.0});
  ASSERT_EQ(x.size(), 1u);
  EXPECT_DOUBLE_EQ(x[0], 2.0);
}

// [[4, 1], [1, 3]] x = (1, 2) gives x = (1/11, 7/11); counting the pair
// twice ([[4, 2], [2, 3]]) would give (−1/8, 3/4).
TEST(FactorizeSpd, SymmetricPairEntersOnce) {
  struct Case {
    const char* name;
    std::vector<Triplet> triplets;
  };
  const Case cases[] = {
      {"both triangles", {{0, 0, 4}, {0, 1, 1}, {1, 0, 1}, {1, 1, 3}}},
      {"upper first", {{1, 1, 3}, {0, 1, 1}, {0, 0, 4}, {1, 0, 1}}},
      {"lower split in two", {{0, 0, 4}, {1, 0, 0.25}, {0, 1, 1}, {1, 0, 0.75}, {1, 1, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = factorize_spd(2, c.triplets);
    ASSERT_TRUE(f);
    const auto x = solve_factored(*f, {1.0, 2.0});
    EXPECT_NEAR(x[0], 1.0 / 11, 1e-15);
    EXPECT_NEAR(x[1], 7.0 / 11, 1e-15);
  }
}

TEST(FactorizeSpd, RefusesWhatIsNotPositiveDefinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::size_t n;
    std::vector<Triplet> triplets;
  };
  const Case cases[] = {
      {"rigid-body mode", 2, {{0, 0, 1}, {0, 1, -1}, {1, 0, -1}, {1, 1, 1}}},
      {"negative pivot", 1, {{0, 0, -1}}},
      {"zero diagonal", 2, {{0, 0, 1}}},
      {"indefinite", 2, {{0, 0, 1}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1}}},
      {"rounding-size pivot", 2, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1 + 1e-14}}},
      {"not a number", 2, {{0, 0, 1}, {1, 1, nan}}},
      {"row out of range", 2, {{0, 0, 1}, {1, 1, 1}, {2, 0, 0.5}}},
      {"column out of range", 2, {{0, 0, 1}, {1, 1, 1}, {0, 5, 0.5}}},
      {"upper entry out of range", 1, {{0, 0, 1}, {0, 1, 0.5}}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(factorize_spd(c.n, c.triplets)) << c.name;
  }
}

TEST(FactorizeSpd, SmallButGenuinePivotPasses) {
  // Pivot 1e-10 of a diagonal 1: stiff and soft springs in series are legitimate.
  const auto f = factorize_spd(2, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1 + 1e-10}});
  ASSERT_TRUE(f);
  const auto x = solve_factored(*f, {0.0, 1e-10});
  EXPECT_NEAR(x[0], -1.0, 1e-5);
  EXPECT_NEAR(x[1], 1.0, 1e-5);
}

TEST(FactorizeSpd, FreeElementIsAMechanismDespiteRounding) {
  // An unsupported oblique beam: six rigid-body modes that rounding may turn
  // into tiny positive pivots.
  const Mat3 r = beam_local_axes({0, 0, 0}, {300, 200, 100}, orientation::Roll{0.4});
  const double l = std::sqrt(300.0 * 300 + 200 * 200 + 100 * 100);
  const Mat12 k = rotate_to_global(beam_local_stiffness(210000, 80769.2, 1000, 1e6, 2e6, 2e6, 500, 500, l, true), r);
  std::vector<Triplet> triplets;
  for (u32 i = 0; i < 12; ++i) {
    for (u32 j = 0; j < 12; ++j) triplets.push_back({i, j, k(i, j)});
  }
  EXPECT_FALSE(factorize_spd(12, triplets));
  // Fixing node a leaves a sound cantilever.
  std::vector<Triplet> held;
  for (const Triplet& t : triplets) {
    if (t.row >= 6 && t.col >= 6) held.push_back({t.row - 6, t.col - 6, t.value});
  }
  EXPECT_TRUE(factorize_spd(6, held));
}

TEST(FactorizeSpd, EmptySystem) {
  const auto f = factorize_spd(0, {});
  ASSERT_TRUE(f);
  EXPECT_TRUE(solve_factored(*f, {}).empty());
  EXPECT_FALSE(factorize_spd(0, {{0, 0, 1}}));
}

TEST(SolveFactored, WrongLengthIsABrokenInvariant) {
  const auto f = factorize_spd(2, {{0, 0, 1}, {1, 1, 1}});
  ASSERT_TRUE(f);
  EXPECT_THROW((void)solve_factored(*f, {1.0}), SolverFault);
}

TEST(SolveFactored, CopiesShareTheFactorAndSolveRepeatedly) {
  std::optional<SparseCholesky> copy;
  {
    const auto f = factorize_spd(3, {{0, 0, 2}, {1, 1, 2}, {2, 2, 2}, {1, 0, -1}, {0, 1, -1}, {2, 1, -1}, {1, 2, -1}});
    ASSERT_TRUE(f);
    copy = *f;
  }
  // [[2,-1,0],[-1,2,-1],[0,-1,2]]: x = (1, 1, 1) for b = (1, 0, 1), x = (3, 4, 3)/2 for b = (1, 1, 1).
  for (int round = 0; round < 2; ++round) {
    const auto x = solve_factored(*copy, {1, 0, 1});
    for (double v : x) EXPECT_NEAR(v, 1.0, 1e-14);
    const auto y = solve_factored(*copy, {1, 1, 1});
    EXPECT_NEAR(y[0], 1.5, 1e-14);
    EXPECT_NEAR(y[1], 2.0, 1e-14);
    EXPECT_NEAR(y[2], 1.5, 1e-14);
  }
}

TEST(SolverParallelism, OverlappingScopesRestoreTheSetting) {
  const unsigned original = solver_parallelism();
  set_solver_parallelism(3);
  {
    auto outer = std::make_unique<SequentialSolverScope>();
    EXPECT_EQ(solver_parallelism(), 1u);
    std::unique_ptr<SequentialSolverScope> inner;
    std::thread([&] { inner = std::make_unique<SequentialSolverScope>(); }).join();
    EXPECT_EQ(solver_parallelism(), 1u);
    outer.reset();  // the first one in leaves first
    EXPECT_EQ(solver_parallelism(), 1u);
    std::thread([&] { inner.reset(); }).join();
    EXPECT_EQ(solver_parallelism(), 3u);
  }
  // Many threads entering and leaving at once never leave it sequential.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) {
        SequentialSolverScope scope;
        EXPECT_EQ(solver_parallelism(), 1u);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(solver_parallelism(), 3u);
  set_solver_parallelism(original);
}

// The lower pattern of the 7-point Laplacian on a g × g × g grid: large
// enough that the analysis orders it by nested dissection.
LowerPattern grid_laplacian_pattern(int g) {
  LowerPattern p;
  p.n = static_cast<u64>(g) * g * g;
  p.column_starts.push_back(0);
  for (int z = 0; z < g; ++z) {
    for (int y = 0; y < g; ++y) {
      for (int x = 0; x < g; ++x) {
        const std::int64_t j = (static_cast<std::int64_t>(z) * g + y) * g + x;
        p.rows.push_back(j);
        if (x + 1 < g) p.rows.push_back(j + 1);
        if (y + 1 < g) p.rows.push_back(j + g);
        if (z + 1 < g) p.rows.push_back(j + static_cast<std::int64_t>(g) * g);
        p.column_starts.push_back(static_cast<std::int64_t>(p.rows.size()));
      }
    }
  }
  return p;
}

// The ordering library sets handlers of its own for SIGTERM and SIGABRT
// while it runs and puts back those it found. Analyses run side by side (as
// load-case groups and study configurations are) must leave the process
// with the handlers it had: a handler left behind turns a later SIGTERM or
// abort into a jump through an empty buffer, a segmentation fault.
TEST(SymbolicAnalysis, AnalysesSideBySideLeaveTheSignalHandlersAsTheyWere) {
  // The library's codes of its two orderings that go through the
  // nested-dissection library (its own call of it, and its dissection built
  // on that library's separators).
  constexpr int kMetis = 2, kNestedDissection = 3;
  const LowerPattern pattern = grid_laplacian_pattern(24);
  ASSERT_EQ(std::signal(SIGTERM, SIG_DFL), SIG_DFL);
  ASSERT_EQ(std::signal(SIGABRT, SIG_DFL), SIG_DFL);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<int> orderings(8, -1);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < orderings.size(); ++t) {
      threads.emplace_back([&, t] {
        FactorStats stats;
        if (SymbolicCholesky::analyse(pattern, &stats)) orderings[t] = stats.ordering;
      });
    }
    for (std::thread& t : threads) t.join();
    for (const int ordering : orderings) EXPECT_TRUE(ordering == kMetis || ordering == kNestedDissection) << ordering;
    // Read by putting the default back, so that a failure leaves nothing behind.
    EXPECT_EQ(std::signal(SIGTERM, SIG_DFL), SIG_DFL) << "SIGTERM";
    EXPECT_EQ(std::signal(SIGABRT, SIG_DFL), SIG_DFL) << "SIGABRT";
  }
}

}  // namespace
}  // namespace corvane
