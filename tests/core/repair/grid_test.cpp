#include "core/repair/grid.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>

namespace corvane {
namespace {

TEST(CellKey, FloorSaturationAndNaN) {
  constexpr i64 hi = std::numeric_limits<i64>::max(), lo = std::numeric_limits<i64>::min();
  EXPECT_EQ(cell_key({0.49, 0.5, -0.01}, 0.5), (CellKey{0, 1, -1}));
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
  EXPECT_EQ(seen.size(), 12u);  // 2 × 2 × 3
}

// The index against an ordered map: grown from empty, every key found with
// its number, absent keys not found, occupied neighbours in neighbour order.
TEST(CellIndex, AgreesWithAnOrderedMapWhileGrowing) {
  std::mt19937_64 rng(5);
  constexpr i64 hi = std::numeric_limits<i64>::max(), lo = std::numeric_limits<i64>::min();
  CellIndex index;  // no size hint: grows many times
  std::map<CellKey, std::size_t> ref;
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
    index.for_each_occupied_neighbour(k, [&](const CellKey& n, std::size_t c) {
      EXPECT_EQ(ref.at(n), c);
      got.push_back(c);
    });
    ASSERT_EQ(got, want);
  }
}

TEST(PairMap, UnorderedPairsFirstValueStaysAndGrows) {
  PairMap map;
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
  EXPECT_TRUE(map.emplace(~u64{0}, 0, 5));
  EXPECT_EQ(*map.find(0, ~u64{0}), 5u);
}

}  // namespace
}  // namespace corvane
