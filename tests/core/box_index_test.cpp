#include "core/box_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/grid.h"
#include "core/weld.h"

namespace corvane {
namespace {

constexpr double kCorner = 1e9 - 1e4;  // clusters this far out stay within ±1e9 mm

// Segments of 100 to 500 mm: `spread` ones anywhere within ±1e9 mm, then
// `clustered` ones in two cubes of side `cube` at opposite corners of that range, then
// `long_lines` lines of 1.9e9 mm along the axes through the middle of the
// range (their boxes are thin and far from the clusters, but they used to
// set the cell size of the whole index).
std::vector<Box> segments(std::size_t spread, std::size_t clustered, std::size_t long_lines, unsigned seed,
                          double cube = 10'000.0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> anywhere(-1e9 + 1000, 1e9 - 1000), local(0.0, cube), dir(-1.0, 1.0),
      len(100.0, 500.0), middle(-1e8, 1e8);
  std::vector<Box> boxes;
  auto piece_from = [&](const Vec3& a) {
    Vec3 d = {dir(rng), dir(rng), dir(rng)};
    const double l = len(rng) / norm(d);
    boxes.push_back(box_of(a, {a[0] + l * d[0], a[1] + l * d[1], a[2] + l * d[2]}));
  };
  for (std::size_t i = 0; i < spread; ++i) piece_from({anywhere(rng), anywhere(rng), anywhere(rng)});
  for (std::size_t i = 0; i < clustered; ++i) {
    const double c = i % 2 == 0 ? kCorner - cube : -kCorner;
    piece_from({c + local(rng), c + local(rng), c + local(rng)});
  }
  for (std::size_t i = 0; i < long_lines; ++i) {
    Vec3 a = {middle(rng), middle(rng), middle(rng)}, b = a;
    const int axis = static_cast<int>(i % 3);
    a[axis] = -0.95e9;
    b[axis] = 0.95e9;
    boxes.push_back(box_of(a, b));
  }
  return boxes;
}

std::size_t pairs_passing(const std::vector<Box>& boxes, double t) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) n += extents_near(boxes[i], boxes[j], t);
  return n;
}

TEST(BoxIndex, YieldsEveryLaterBoxPassingTheExtentTestAscending) {
  // Mixed scales: points (zero extent), short and long pieces, clusters near
  // the limit, boxes that are not finite, and tolerances from the smallest
  // to a large one.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double inf = std::numeric_limits<double>::infinity();
  for (const double t : {1e-9, 0.5, 50.0}) {
    SCOPED_TRACE(t);
    std::vector<Box> boxes = segments(150, 300, 6, 11, 2000.0);
    for (int i = 0; i < 60; ++i) {
      const double c = kCorner - 10'000 + 10'000 * unit(rng);
      boxes.push_back(box_of({c, c, c}, {c, c, c}));  // a piece of no length
    }
    for (int i = 0; i < 40; ++i) {
      // Pieces of 1 mm to 1e9 mm from the positive cluster, some of them
      // long thin lines along an axis, or nearly.
      const Vec3 a = {kCorner - 2000 * unit(rng), kCorner - 2000 * unit(rng), kCorner - 2000 * unit(rng)};
      const double l = std::pow(10.0, 9 * unit(rng));
      const double drift = i % 2 == 0 ? 0.0 : l * 0.01 * unit(rng);
      boxes.push_back(box_of(a, {a[0] - l, a[1] - (i % 4 == 3 ? l * unit(rng) : drift), a[2]}));
    }
    boxes.push_back(box_of({0, 0, 0}, {inf, 0, 0}));
    boxes.push_back(box_of({kCorner, kCorner, kCorner}, {kCorner + t / 2, kCorner, kCorner}));
    std::shuffle(boxes.begin(), boxes.end(), rng);

    BoxIndex index(boxes, t);
    std::size_t found = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const std::vector<std::size_t> got = index.after(i);
      for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_GT(got[k], i);
        if (k > 0) {
          ASSERT_LT(got[k - 1], got[k]);
        }
      }
      for (std::size_t j = i + 1; j < boxes.size(); ++j) {
        if (!extents_near(boxes[i], boxes[j], t)) continue;
        ++found;
        ASSERT_TRUE(std::binary_search(got.begin(), got.end(), j)) << i << " " << j;
      }
    }
    EXPECT_GT(found, 50u);  // the layout does hold near pairs
  }
}

TEST(BoxIndex, CandidatesStayNearTheNearPairsWhateverTheSpread) {
  // The candidates of all boxes together against the pairs that do pass the
  // extent test: a bounded multiple of both, never the n²/2 pairs of a grid
  // whose cells swallow whole clusters.
  struct Row {
    const char* what;
    std::size_t spread, clustered, long_lines;
  };
  const Row rows[] = {
      {"spread over ±1e9 mm", 6000, 0, 0},
      {"two clusters near the limit", 0, 6000, 0},
      {"clusters and long lines", 0, 6000, 60},
      {"all of it", 3000, 3000, 60},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::vector<Box> boxes = segments(r.spread, r.clustered, r.long_lines, 3);
    const double t = 0.5;
    BoxIndex index(boxes, t);
    std::size_t candidates = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) candidates += index.after(i).size();
    const std::size_t near = pairs_passing(boxes, t);
    EXPECT_LE(candidates, 8 * boxes.size() + 8 * near) << candidates << " candidates, " << near << " near pairs";
    EXPECT_LE(index.listed(), 64 * boxes.size() * index.levels());
  }
}

// Points of the weld grid: the points visited around each point, summed.
std::size_t weld_visits(const std::vector<Vec3>& points, double cell) {
  const PointGrid grid(points, cell);
  std::size_t visits = 0;
  for (std::size_t i = 0; i < points.size(); ++i) grid.for_each_near(i, [&](std::size_t) { ++visits; });
  return visits;
}

TEST(PointGrid, NeighbourhoodsStaySmallAnywhereWithinTheLimit) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> anywhere(-1e9, 1e9), unit(0.0, 1.0);
  const std::size_t n = 20'000;
  std::vector<Vec3> spread, near_limit, on_the_limit;
  for (std::size_t i = 0; i < n; ++i) {
    spread.push_back({anywhere(rng), anywhere(rng), anywhere(rng)});
    // A 1 m cube in each of two opposite corners.
    const double c = i % 2 == 0 ? kCorner : -kCorner - 1000;
    near_limit.push_back({c + 1000 * unit(rng), c + 1000 * unit(rng), c + 1000 * unit(rng)});
    // Points 1 mm apart along an edge of the range.
    on_the_limit.push_back({1e9, 1e9, 1e9 - static_cast<double>(i)});
  }
  struct Row {
    const char* what;
    const std::vector<Vec3>& points;
    double cell;
  };
  const Row rows[] = {
      {"spread, 0.5 mm", spread, 0.5},        {"spread, smallest tolerance", spread, 1e-9},
      {"near the limit, 0.5 mm", near_limit, 0.5}, {"near the limit, smallest", near_limit, 1e-9},
      {"on the limit, 0.5 mm", on_the_limit, 0.5},  {"on the limit, 0.5 mm × 5", on_the_limit, 2.5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each point meets itself and, at most, the few points within two or
    // three cells along the edge.
    EXPECT_LE(weld_visits(r.points, r.cell), 8 * r.points.size());
  }
}

TEST(WeldWireframe, NearTheLimitPointsWeldAsAnywhereElse) {
  Model m;
  m.settings.weld_tolerance = 0.5;
  const double c = 1e9 - 1;
  const std::vector<Polyline> lines = {{{c, c, c}, {c - 1000, c, c}}, {{c - 1000, c + 0.3, c}, {-c, -c, -c}},
                                       {{-c, -c, -c + 0.75}, {-c, -c, -c + 1000}}};
  const WireframeImportReport r = weld_wireframe(m, lines, {}, std::nullopt);
  EXPECT_EQ(r.merged_points, 1u);  // 0.3 mm apart; the 0.75 mm pair stays apart
  EXPECT_EQ(r.nodes_created, 5u);
  EXPECT_EQ(r.segments_created, 3u);
  ASSERT_EQ(r.near_misses.size(), 1u);  // …as a near miss
  EXPECT_NEAR(std::get<2>(r.near_misses[0]), 0.75, 1e-6);
}

}  // namespace
}  // namespace corvane
