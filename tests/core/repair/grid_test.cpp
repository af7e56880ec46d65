/*
 * Tests the grid helpers that turn points into integer cells, walk a cell's 3×3×3 block of
 * neighbours, number occupied cells and map unordered pairs to values. Much of it checks behaviour
 * at the i64 limits, where keys saturate and neighbour walks are clipped. CellIndex is checked
 * against std::map, which numbers each key by its first insertion.
 */
#include "core/repair/grid.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

namespace corvane {
namespace {

TEST(CellKey, FloorSaturationAndNaN) {
  constexpr i64 hi = std::numeric_limits<i64>::max(), lo = std::numeric_limits<i64>::min();
  // Each coordinate is divided by the cell size and floored: 0.49/0.5 = 0.98 gives 0, 0.5/0.5
  // gives 1, and -0.01/0.5 = -0.02 gives -1, not 0.
  EXPECT_EQ(cell_key({0.49, 0.5, -0.01}, 0.5), (CellKey{0, 1, -1}));
  // Values past the i64 range clamp to its limits, and NaN gives 0.
  EXPECT_EQ(cell_key({1e300, -1e300, std::nan("")}, 0.5), (CellKey{hi, lo, 0}));
  EXPECT_EQ(cell_key({INFINITY, -INFINITY, 0}, 1.0), (CellKey{hi, lo, 0}));
}

TEST(CellKey, NeighboursStayInRangeAndComeInOrder) {
  std::vector<CellKey> seen;
  for_each_neighbour({0, 0, 0}, [&](const CellKey& k) { seen.push_back(k); });
  ASSERT_EQ(seen.size(), 27u);
  EXPECT_EQ(seen.front(), (CellKey{-1, -1, -1}));
  EXPECT_EQ(seen[1], (CellKey{-1, -1, 0}));  // dz innermost
  EXPECT_EQ(seen[9], (CellKey{0, -1, -1}));  // dx outermost
  EXPECT_EQ(seen.back(), (CellKey{1, 1, 1}));

  constexpr i64 hi = std::numeric_limits<i64>::max(), lo = std::numeric_limits<i64>::min();
  seen.clear();
  for_each_neighbour({hi, lo, 0}, [&](const CellKey& k) { seen.push_back(k); });
  // At hi only offsets -1 and 0 stay in range, and at lo only 0 and +1, so the count is 2 × 2 × 3
  // = 12.
  EXPECT_EQ(seen.size(), 12u);  // 2 × 2 × 3
}

// The index against an ordered map: grown from empty, every key found with
// its number, absent keys not found, occupied neighbours in neighbour order.
TEST(CellIndex, AgreesWithAnOrderedMapWhileGrowing) {
  std::mt19937_64 rng(5);
  constexpr i64 hi = std::numeric_limits<i64>::max(), lo = std::numeric_limits<i64>::min();
  CellIndex index;  // no size hint: grows many times
  std::map<CellKey, std::size_t> ref;
  // Small dense values, values within 2 of either limit and arbitrary 64-bit values are mixed, so
  // that clipping at the limits and many distinct keys are both exercised.
  auto coord = [&]() -> i64 {
    switch (rng() % 4) {
      case 0: return static_cast<i64>(rng() % 20) - 10;  // dense, negative included
      case 1: return hi - static_cast<i64>(rng() % 3);
      case 2: return lo + static_cast<i64>(rng() % 3);
      default: return static_cast<i64>(rng());
    }
  };
  for (int i = 0; i < 20000; ++i) {
    const CellKey k{coord(), coord(), coord()};
    // emplace leaves a repeated key's number unchanged, so want is the number from that key's
    // first insertion, and insert must return the same number.
    const std::size_t want = ref.emplace(k, ref.size()).first->second;
    ASSERT_EQ(index.insert(k), want);
  }
  ASSERT_EQ(index.size(), ref.size());
  for (const auto& [k, c] : ref) ASSERT_EQ(index.find(k), c);
  for (int i = 0; i < 20000; ++i) {
    const CellKey k{coord(), coord(), coord()};
    const auto it = ref.find(k);
    ASSERT_EQ(index.find(k), it == ref.end() ? CellIndex::kNone : it->second);

    std::vector<std::size_t> want, got;
    for_each_neighbour(k, [&](const CellKey& n) {
      if (const auto f = ref.find(n); f != ref.end()) want.push_back(f->second);
    });
    // Must yield exactly the neighbours that ref holds, with their numbers, in the order
    // for_each_neighbour visits them.
    index.for_each_occupied_neighbour(k, [&](const CellKey& n, std::size_t c) {
      EXPECT_EQ(ref.at(n), c);
      got.push_back(c);
    });
    ASSERT_EQ(got, want);
  }
}

// `alone` never says so of a cell with an occupied neighbour (dense keys
// around the blocks' edges, negative ones included), and does say so of
// cells two apart, wherever they lie in their blocks.
TEST(CellIndex, AloneOnlyWithoutOccupiedNeighbours) {
  std::mt19937_64 rng(11);
  CellIndex dense;
  std::map<CellKey, std::size_t> ref;
  const auto near_zero = [&] { return static_cast<i64>(rng() % 24) - 12; };
  for (int i = 0; i < 600; ++i) {
    const CellKey k{near_zero(), near_zero(), near_zero()};
    ref.emplace(k, ref.size());
    dense.insert(k);
  }
  int alone = 0;
  for (int i = 0; i < 20000; ++i) {
    const CellKey k{near_zero(), near_zero(), near_zero()};
    bool others = false;
    // Only neighbours other than k itself count, so k being occupied does not set others.
    for_each_neighbour(k, [&](const CellKey& n) { others = others || (!same_cell(n, k) && ref.count(n)); });
    if (others) {
      ASSERT_FALSE(dense.alone(k)) << k[0] << " " << k[1] << " " << k[2];
    }
    alone += dense.alone(k) ? 1 : 0;
  }
  // At least one probe must be reported alone, so the test cannot pass if alone always returns
  // false.
  EXPECT_GT(alone, 0);

  struct Case {
    CellKey a, b;
    bool alone;
  };
  constexpr i64 hi = std::numeric_limits<i64>::max(), lo = std::numeric_limits<i64>::min();
  // Offsets of 2 on an axis are not neighbours, and offsets of at most 1 on every axis are; both
  // cells of each pair must get the same answer.
  const Case cases[] = {
      {{0, 0, 0}, {2, 0, 0}, true},     {{3, 3, 3}, {5, 3, 3}, true},     {{4, -1, 0}, {4, -3, 0}, true},
      {{-4, -4, -4}, {-6, -6, -6}, true}, {{7, 8, 9}, {7, 8, 11}, true},  {{3, 3, 3}, {4, 4, 4}, false},
      {{0, 0, 0}, {-1, 1, -1}, false},  {{-5, 7, 2}, {-4, 8, 3}, false},  {{hi, 0, 0}, {hi, 0, 2}, false},
      {{lo, 5, 5}, {lo, 5, 7}, false},
  };
  for (const Case& c : cases) {
    CellIndex index(1000);  // sparse: a word for every few blocks
    index.insert(c.a);
    index.insert(c.b);
    EXPECT_EQ(index.alone(c.a), c.alone) << c.a[0] << " " << c.a[1] << " " << c.a[2];
    EXPECT_EQ(index.alone(c.b), c.alone) << c.b[0] << " " << c.b[1] << " " << c.b[2];
  }
}

TEST(PairMap, UnorderedPairsFirstValueStaysAndGrows) {
  PairMap map;
  // Each new pair returns true; repeats with the ends swapped return false and keep the first
  // value i.
  for (u64 i = 0; i < 5000; ++i) EXPECT_TRUE(map.emplace(i, i + 7, i));
  for (u64 i = 0; i < 5000; ++i) EXPECT_FALSE(map.emplace(i + 7, i, 99));
  for (u64 i = 0; i < 5000; ++i) {
    const u64* v = map.find(i + 7, i);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, i);
  }
  EXPECT_EQ(map.find(3, 4), nullptr);
  EXPECT_TRUE(map.emplace(~u64{0}, ~u64{0}, 1));  // equal ends are never stored
  EXPECT_EQ(map.find(~u64{0}, ~u64{0}), nullptr);
  // A pair with unequal ends is stored and is found with its ends in either order.
  EXPECT_TRUE(map.emplace(~u64{0}, 0, 5));
  EXPECT_EQ(*map.find(0, ~u64{0}), 5u);
}

}  // namespace
}  // namespace corvane
