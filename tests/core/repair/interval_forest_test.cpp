#include "core/repair/interval_forest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace corvane {
namespace {

using Node = IntervalForest::Node;

struct Interval {
  double lo, hi;
  std::uint32_t item;
  bool operator<(const Interval& o) const { return std::tie(lo, item) < std::tie(o.lo, o.item); }
  bool operator==(const Interval& o) const { return lo == o.lo && hi == o.hi && item == o.item; }
};

std::vector<Interval> contents(const IntervalForest& f, Node root) {
  std::vector<Interval> out;
  f.each(root, [&](Node n) { out.push_back({f.lo(n), f.hi(n), f.item(n)}); });
  return out;
}

// Several sets in one pool, changed at random and checked against plain
// sorted lists: insertions, erasures, splits at a point, the intervals
// reaching past a point, sets made at once from sorted nodes, unions with
// such sets; the nodes of
// erased entries given back and taken again. Ends on a lattice, so that
// equal ends are common.
TEST(IntervalForest, SetsBehaveAsSortedListsOfIntervals) {
  std::mt19937_64 rng(31);
  IntervalForest f;
  constexpr int kSets = 6;
  Node roots[kSets];
  std::vector<Interval> plain[kSets];
  std::vector<std::vector<Node>> nodes(kSets);
  std::fill(std::begin(roots), std::end(roots), IntervalForest::kNil);
  std::uint32_t next_item = 0;
  const auto end = [&] { return 0.5 * static_cast<double>(rng() % 200); };
  for (int step = 0; step < 20000; ++step) {
    const int s = static_cast<int>(rng() % kSets);
    switch (rng() % 7) {
      case 0:
      case 1: {  // insert
        const double lo = end(), hi = lo + end() / (rng() % 4 == 0 ? 1 : 10);
        const Node n = f.make(lo, hi, next_item++);
        roots[s] = f.insert(roots[s], n);
        plain[s].push_back({lo, hi, f.item(n)});
        nodes[s].push_back(n);
        break;
      }
      case 2: {  // erase one
        if (nodes[s].empty()) break;
        const std::size_t k = rng() % nodes[s].size();
        const Node n = nodes[s][k];
        const Interval gone{f.lo(n), f.hi(n), f.item(n)};
        roots[s] = f.erase(roots[s], n);
        f.release(n);
        nodes[s].erase(nodes[s].begin() + static_cast<long>(k));
        plain[s].erase(std::find(plain[s].begin(), plain[s].end(), gone));
        break;
      }
      case 3: {  // split at a point into this set and another
        const int t = static_cast<int>(rng() % kSets);
        if (t == s || roots[t] != IntervalForest::kNil) break;
        const double at = end();
        Node low, high;
        f.split(roots[s], [&](double lo) { return lo <= at; }, low, high);
        roots[s] = low;
        roots[t] = high;
        std::vector<Interval> keep, move;
        for (const Interval& i : plain[s]) (i.lo <= at ? keep : move).push_back(i);
        plain[s] = keep;
        plain[t] = move;
        std::vector<Node> keep_nodes, move_nodes;
        for (const Node n : nodes[s]) (f.lo(n) <= at ? keep_nodes : move_nodes).push_back(n);
        nodes[s] = keep_nodes;
        nodes[t] = move_nodes;
        break;
      }
      case 5: {  // united with a set made at once from new nodes in order
        std::vector<Node> batch;
        for (int k = static_cast<int>(rng() % 40); k > 0; --k) {
          const double lo = end(), hi = lo + end() / 10;
          batch.push_back(f.make(lo, hi, next_item++));
          plain[s].push_back({lo, hi, f.item(batch.back())});
          nodes[s].push_back(batch.back());
        }
        std::sort(batch.begin(), batch.end(), [&](Node a, Node b) {
          return Interval{f.lo(a), f.hi(a), f.item(a)} < Interval{f.lo(b), f.hi(b), f.item(b)};
        });
        roots[s] = rng() % 2 ? f.unite(roots[s], f.build(batch)) : f.unite(f.build(batch), roots[s]);
        break;
      }
      case 4: {  // reaching past a point
        const double from = end();
        std::vector<std::uint32_t> got, want;
        f.reaching(roots[s], [&](double hi) { return from <= hi; }, [&](Node n) { got.push_back(f.item(n)); });
        for (const Interval& i : plain[s])
          if (from <= i.hi) want.push_back(i.item);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got, want) << "step " << step;
        break;
      }
      default: {  // made anew at once from its nodes in order
        std::vector<Node> sorted = nodes[s];
        std::sort(sorted.begin(), sorted.end(), [&](Node a, Node b) {
          return Interval{f.lo(a), f.hi(a), f.item(a)} < Interval{f.lo(b), f.hi(b), f.item(b)};
        });
        for (const Node n : sorted) {
          roots[s] = f.erase(roots[s], n);
          const Interval i{f.lo(n), f.hi(n), f.item(n)};
          f.release(n);
          const Node fresh = f.make(i.lo, i.hi, i.item);
          std::replace(nodes[s].begin(), nodes[s].end(), n, fresh);
        }
        ASSERT_EQ(roots[s], IntervalForest::kNil);
        sorted = nodes[s];
        std::sort(sorted.begin(), sorted.end(), [&](Node a, Node b) {
          return Interval{f.lo(a), f.hi(a), f.item(a)} < Interval{f.lo(b), f.hi(b), f.item(b)};
        });
        roots[s] = f.build(sorted);
      }
    }
    std::vector<Interval> want = plain[s];
    std::sort(want.begin(), want.end());
    ASSERT_EQ(contents(f, roots[s]), want) << "step " << step;
    ASSERT_EQ(f.size(roots[s]), want.size()) << "step " << step;
  }
  std::size_t held = 0;
  for (const auto& p : plain) held += p.size();
  EXPECT_EQ(f.live(), held);
}

}  // namespace
}  // namespace corvane
