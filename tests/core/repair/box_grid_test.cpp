#include "core/repair/box_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/watchdog.h"

namespace corvane {
namespace {

// The boxes of a grid's items, as the plain rule sees them: an item is
// listed with its box or not listed at all.
struct Listing {
  std::vector<Box> boxes;
  std::vector<bool> listed;
};

// near(i) against every listed item passing the extent test with i: the
// same set, each once. Returns the number of such pairs.
std::size_t expect_plain_neighbours(BoxGrid& grid, const Listing& l, double t, const std::string& what) {
  std::size_t pairs = 0;
  for (std::uint32_t i = 0; i < l.boxes.size(); ++i) {
    if (!l.listed[i]) continue;
    std::vector<std::uint32_t> got;
    grid.near(i, [&](std::uint32_t j) { got.push_back(j); });
    std::sort(got.begin(), got.end());
    std::vector<std::uint32_t> want;
    for (std::uint32_t j = 0; j < l.boxes.size(); ++j)
      if (j != i && l.listed[j] && extents_near(l.boxes[i], l.boxes[j], t)) want.push_back(j);
    pairs += want.size();
    if (got != want) {
      ADD_FAILURE() << what << ": item " << i << " meets " << got.size() << " items, the plain rule "
                    << want.size();
      return pairs;
    }
  }
  return pairs;
}

// A segment's box from a to b.
Box piece(const Vec3& a, const Vec3& b) { return box_of(a, b); }

// Boxes as linking makes them, at magnitude m: long lines along the axes and
// across, short members ending on them or crossing them (some within t, some
// just beyond), pieces of no length, clusters of parallel bars, and a few
// boxes that are not finite.
Listing layout(std::mt19937_64& rng, double m, double t) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double span = std::max(1000.0, std::abs(m) * 1e-6);
  const auto at = [&] { return Vec3{m + span * unit(rng), m + span * unit(rng), m + span * unit(rng)}; };
  Listing l;
  const auto add = [&](const Box& b) {
    l.boxes.push_back(b);
    l.listed.push_back(true);
  };
  for (int k = 0; k < 6; ++k) {  // long lines along an axis
    Vec3 a = at(), b = a;
    a[k % 3] = m - span;
    b[k % 3] = m + 2 * span;
    add(piece(a, b));
  }
  for (int k = 0; k < 3; ++k) add(piece({m - span, m - span, m - span}, {m + 2 * span, m + 2 * span, m + span}));
  for (int k = 0; k < 150; ++k) {  // short members, some ending near others
    const Vec3 a = k > 10 && k % 3 == 0 ? l.boxes[rng() % l.boxes.size()].lo : at();
    Vec3 b = a;
    const double len = span * std::pow(10.0, -3 * unit(rng));
    b[rng() % 3] += len;
    if (k % 5 == 0) b[(k / 5) % 3] += (k % 2 ? t : t * 1.000001);
    add(piece(a, b));
  }
  for (int k = 0; k < 40; ++k) {  // a bundle of parallel bars, t/3 apart
    const Vec3 a = {m, m + span / 2 + k * t / 3, m + span / 2};
    add(piece(a, {a[0] + span / 2, a[1], a[2]}));
  }
  for (int k = 0; k < 20; ++k) {  // pieces of no length
    const Vec3 a = at();
    add(piece(a, a));
  }
  const double inf = std::numeric_limits<double>::infinity();
  add(piece({m, m, m}, {inf, m, m}));
  add(Box{{m, m, m}, {m, std::nan(""), m}});
  return l;
}

// Places every box on its natural level.
void place_all(BoxGrid& grid, const Listing& l) {
  for (std::uint32_t i = 0; i < l.boxes.size(); ++i) grid.place(i, l.boxes[i], grid.natural_level(l.boxes[i]));
}

// What linking does to the grid: boxes cut into pieces (each placed near the
// level of the box it came from), moved by up to a few tolerances, or taken
// out; some the same again.
void churn(std::mt19937_64& rng, BoxGrid& grid, Listing& l, std::vector<int>& level, double t, int rounds) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int r = 0; r < rounds; ++r) {
    const std::uint32_t i = static_cast<std::uint32_t>(rng() % l.boxes.size());
    if (!l.listed[i]) continue;
    Box b = l.boxes[i];
    const int kind = static_cast<int>(rng() % 4);
    if (kind == 0) {
      grid.remove(i);
      l.listed[i] = false;
      continue;
    }
    if (!std::isfinite(b.lo[0] + b.hi[0] + b.lo[1] + b.hi[1] + b.lo[2] + b.hi[2])) continue;
    if (kind == 1 || kind == 2) {
      // Cut along its longest axis: it keeps the near part, a new item the far.
      int axis = 0;
      for (int a = 1; a < 3; ++a)
        if (b.hi[a] - b.lo[a] > b.hi[axis] - b.lo[axis]) axis = a;
      const double cut = b.lo[axis] + (b.hi[axis] - b.lo[axis]) * unit(rng);
      Box far = b;
      far.lo[axis] = cut;
      b.hi[axis] = cut;
      for (int a = 0; a < 3; ++a) far.hi[a] += (kind == 2 ? t * unit(rng) : 0.0);
      const std::uint32_t n = static_cast<std::uint32_t>(l.boxes.size());
      l.boxes.push_back(far);
      l.listed.push_back(true);
      level.push_back(grid.level_near(far, level[i]));
      grid.place(n, far, level.back());
    } else {
      for (int a = 0; a < 3; ++a) b.lo[a] -= 2 * t * unit(rng);
    }
    l.boxes[i] = b;
    level[i] = grid.level_near(b, level[i]);
    grid.place(i, b, level[i]);
  }
}

TEST(BoxGrid, MeetsWhatThePlainRuleMeetsAsBoxesComeMoveAndGo) {
  struct Row {
    double m, t;
  };
  // Magnitudes from the origin to far beyond the coordinate limit, with
  // tolerances from the smallest to a large one.
  const Row rows[] = {{0, 0.5}, {0, 1e-9}, {5e8, 0.5}, {-7e8, 50}, {1e15, 0.5}, {1e21, 1e-3}, {-1e300, 0.5}};
  std::mt19937_64 rng(49);
  for (const Row& r : rows) {
    const std::string what = "m = " + std::to_string(r.m) + ", t = " + std::to_string(r.t);
    SCOPED_TRACE(what);
    test::finish_within(std::chrono::seconds(60), "BoxGrid, " + what, [&] {
      Listing l = layout(rng, r.m, r.t);
      double base = std::numeric_limits<double>::infinity();
      for (const Box& b : l.boxes) {
        const double e = std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]}) + 2 * r.t;
        if (std::isfinite(e)) base = std::min(base, e);
      }
      BoxGrid grid(r.t, base);
      place_all(grid, l);
      std::vector<int> level;
      for (const Box& b : l.boxes) level.push_back(grid.natural_level(b));
      EXPECT_GT(expect_plain_neighbours(grid, l, r.t, "placed"), l.boxes.size());
      for (int round = 0; round < 4; ++round) {
        churn(rng, grid, l, level, r.t, 120);
        expect_plain_neighbours(grid, l, r.t, "round " + std::to_string(round));
      }
    });
  }
}

TEST(BoxGrid, LevelsOfBoxes) {
  // Base cell 10 mm, t = 0.5: the cell of level e is 10·2^e.
  BoxGrid grid(0.5, 10);
  struct Row {
    const char* what;
    Box box;
    int natural;
  };
  const Row rows[] = {
      {"a point: 1 mm grown, below the base cell", piece({3, 3, 3}, {3, 3, 3}), -3},  // 10/8 ≥ 1 > 10/16
      {"grown to exactly the base cell", piece({0, 0, 0}, {9, 0, 0}), 0},
      {"a hair longer", piece({0, 0, 0}, {9.001, 0, 0}), 1},
      {"79 mm: 80 grown, cells of 80", piece({0, 0, 0}, {0, 79, 0}), 3},
      // Far out the cell indices must stay within ±2^50: (1e300 + 0.5)·2^−e / 10
      // ≤ 2^50 needs e ≥ log2(1e299) − 50 = 943.26.
      {"far out, where the finest cells run out of indices", piece({1e300, 0, 0}, {1e300, 0, 0}), 944},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(grid.natural_level(r.box), r.natural);
  }
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(grid.natural_level(piece({0, 0, 0}, {inf, 0, 0})), BoxGrid::kWide);
  EXPECT_EQ(grid.natural_level(Box{{0, 0, 0}, {std::nan(""), 0, 0}}), BoxGrid::kWide);
  // A piece of a long thin box stays on the box's finer level while it
  // covers at most 8 cells there, and goes no finer than its own.
  // Along x at y = z = 5, within one cell across on every level used here.
  const Box line = piece({0, 5, 5}, {1000, 5, 5});
  EXPECT_EQ(grid.natural_level(line), 7);  // 1001 grown: cells of 1280
  EXPECT_EQ(grid.level_near(line, 1), 4);  // cells of 160: −1 … 6, 8 of them
  EXPECT_EQ(grid.level_near(line, 0), 4);  // cells of 80 would be 14
  EXPECT_EQ(grid.level_near(line, 5), 5);
  EXPECT_EQ(grid.level_near(piece({0, 5, 5}, {30, 5, 5}), 1), 1);  // cells of 20: 3
  EXPECT_EQ(grid.level_near(piece({0, 5, 5}, {3, 5, 5}), 1), -1);  // its own: 4 grown, cells of 5
}

TEST(BoxGrid, AHugeBoxGivenAFineLevelEndsOnItsOwn) {
  // t = 0.5, base cell 1: grown by t, the box covers 2^22 × 2^22 × 2^20 cells
  // of level 0, a product that wraps to 0 in 64 bits. Counted without
  // wrapping, no level finer than its natural one keeps it within 8 cells,
  // and on that one (cells of 2^22 ≥ 4,194,303) it covers 2 per axis.
  BoxGrid grid(0.5, 1);
  const Box huge = piece({0, 0, 0}, {4194302, 4194302, 1048574});
  test::finish_within(std::chrono::seconds(60), "a huge box placed near level 0", [&] {
    EXPECT_EQ(grid.natural_level(huge), 22);
    const int level = grid.level_near(huge, 0);
    EXPECT_EQ(level, 22);
    grid.place(0, huge, level);
    grid.place(1, piece({10, 10, 10}, {11, 10, 10}), 0);
    std::vector<std::uint32_t> met;
    grid.near(0, [&](std::uint32_t j) { met.push_back(j); });
    EXPECT_EQ(met, std::vector<std::uint32_t>{1});
  });
}

TEST(BoxGrid, EntriesOfMovedBoxesAreDroppedAsTheyAreMet) {
  // A box moved back and forth within the same cells thousands of times,
  // each time met by its neighbour: the cells hold its live entries and a
  // few stale ones, not one per move.
  BoxGrid grid(0.5, 10);
  grid.place(0, piece({0, 0, 0}, {5, 0, 0}), 0);
  for (std::uint32_t k = 0; k < 5000; ++k) {
    const Box b = piece({0.001 * (k % 7), 0.4, 0}, {5, 0.4, 0});
    grid.place(1, b, 0);
    std::size_t met = 0;
    grid.near(0, [&](std::uint32_t) { ++met; });
    ASSERT_EQ(met, 1u);
  }
  EXPECT_LE(grid.entries(), 16u);
}

}  // namespace
}  // namespace corvane
