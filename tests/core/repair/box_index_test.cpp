#include "core/repair/box_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/repair/grid.h"
#include "core/repair/weld.h"
#include "support/watchdog.h"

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

// ---------------------------------------------------------------- any magnitude, any tolerance

using Lists = std::vector<std::vector<std::size_t>>;

// The candidates of every box, the index built and read under a watchdog: a
// loop without end fails the run instead of blocking it.
Lists candidates_of(const std::vector<Box>& boxes, double t, const std::string& what) {
  Lists lists(boxes.size());
  test::finish_within(std::chrono::seconds(60), "BoxIndex on " + what, [&] {
    BoxIndex index(boxes, t);
    for (std::size_t i = 0; i < boxes.size(); ++i) lists[i] = index.after(i);
  });
  return lists;
}

// Each list holds later boxes, ascending, and every later box passing the
// extent test. Returns the number of pairs passing it.
std::size_t expect_every_near_pair(const std::vector<Box>& boxes, double t, const Lists& lists) {
  std::size_t near = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const std::vector<std::size_t>& got = lists[i];
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_GT(got[k], i);
      if (k > 0) {
        EXPECT_LT(got[k - 1], got[k]);
      }
    }
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      if (!extents_near(boxes[i], boxes[j], t)) continue;
      ++near;
      if (!std::binary_search(got.begin(), got.end(), j)) {
        ADD_FAILURE() << "pair " << i << ", " << j << " passes the extent test but is not yielded";
        return near;
      }
    }
  }
  return near;
}

std::size_t total(const Lists& lists) {
  std::size_t n = 0;
  for (const auto& l : lists) n += l.size();
  return n;
}

// Segments of 100 to 500 mm in a 10 m cube at the origin, a few of them
// crossing at one point.
std::vector<Box> ordinary_boxes(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> where(0.0, 10'000.0), dir(-1.0, 1.0), len(100.0, 500.0);
  std::vector<Box> boxes;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 a = {where(rng), where(rng), where(rng)};
    Vec3 d = {dir(rng), dir(rng), dir(rng)};
    const double l = len(rng) / norm(d);
    boxes.push_back(box_of(a, {a[0] + l * d[0], a[1] + l * d[1], a[2] + l * d[2]}));
  }
  boxes.push_back(box_of({4000, 5000, 5000}, {6000, 5000, 5000}));
  boxes.push_back(box_of({5000, 4000, 5000}, {5000, 6000, 5000}));
  boxes.push_back(box_of({5000, 5000, 4000}, {5000, 5000, 6000}));
  return boxes;
}

// Boxes at magnitude m (on both sides of the origin): segments of 1000 mm
// along each axis from a joint at x = m, a piece of no length, pieces whose
// length is a fraction of m, a box as large as the magnitude, and pairs that
// pass the extent test at that magnitude.
std::vector<Box> far_boxes(double m) {
  std::vector<Box> boxes;
  for (const double s : {1.0, -1.0}) {
    const double x = s * m;
    boxes.push_back(box_of({x, 0, 0}, {x, 1000, 0}));
    boxes.push_back(box_of({x, 0, 0}, {x + 1000, 0, 0}));
    boxes.push_back(box_of({x, 0, 0}, {x, 0, 1000}));
    boxes.push_back(box_of({x, -500, 0}, {x, 500, 0}));  // crosses the first ones
    boxes.push_back(box_of({x, x, x}, {x, x, x}));
    boxes.push_back(box_of({x, x, x}, {x, x, x + 1000}));
    boxes.push_back(box_of({x, x, x}, {x + x * 1e-3, x, x}));
    boxes.push_back(box_of({x, x, x}, {x + x * 1e-12, x, x + x * 1e-13}));
    boxes.push_back(box_of({x, x, x}, {x / 2, x / 2, x / 2}));
    boxes.push_back(box_of({0, 0, 0}, {x, x * 1e-3, x * 1e-3}));  // from the origin out to m
  }
  return boxes;
}

TEST(BoxIndex, EndsAndYieldsEveryNearPairAtAnyMagnitudeAndTolerance) {
  constexpr double kLargest = std::numeric_limits<double>::max();
  struct Row {
    const char* what;
    std::vector<Box> boxes;
    double t;
  };
  std::vector<Row> rows;
  const std::vector<Box> ordinary = ordinary_boxes(300, 21);
  for (const double m : {1e15, 1e21, 1e300, kLargest})
    for (const double t : {1e-9, 1e-3, 0.5})
      for (const bool among : {false, true}) {
        std::vector<Box> boxes = far_boxes(m);
        if (among) boxes.insert(boxes.begin() + 3, ordinary.begin(), ordinary.end());
        rows.push_back({among ? "among ordinary boxes" : "alone", boxes, t});
      }
  // The boxes on which the index used to loop for ever, alone and among others.
  const Box joint_at_1e21 = box_of({1e21, 0, 0}, {1e21, 1000, 0});
  const Box joint_at_1e300 = box_of({1e300, 0, 0}, {1e300, 1000, 0});
  const Vec3 p = {300000000.25, 300000000.25, 300000000.25};
  const Box below_spacing = box_of(p, {p[0] + 6e-8, p[1], p[2]});
  rows.push_back({"1000 mm with a joint at x = 1e21", {joint_at_1e21}, 0.5});
  rows.push_back({"1000 mm with a joint at x = 1e300", {joint_at_1e300}, 0.5});
  rows.push_back({"6e-8 mm at 3e8", {below_spacing}, 1e-9});
  for (const auto& [b, t] : {std::pair{joint_at_1e21, 0.5}, {joint_at_1e300, 0.5}, {below_spacing, 1e-9}}) {
    std::vector<Box> boxes = ordinary;
    boxes.insert(boxes.begin() + 100, b);
    boxes.push_back(b);  // a copy, which must meet it
    rows.push_back({"one of them among ordinary boxes", boxes, t});
  }
  // The extremes of the tolerances the project reader lets through (any
  // finite number; below 1e-9 counts as 1e-9).
  for (const double t : {1e3, 1e300, kLargest}) {
    std::vector<Box> boxes = far_boxes(1e21);
    boxes.insert(boxes.end(), ordinary.begin(), ordinary.begin() + 50);
    rows.push_back({"large tolerance", boxes, t});
  }

  for (const Row& r : rows) {
    const std::string what = std::string(r.what) + ", " + std::to_string(r.boxes.size()) + " boxes, t = " +
                             std::to_string(r.t) + ", first at " + std::to_string(r.boxes[0].lo[0]);
    SCOPED_TRACE(what);
    const Lists lists = candidates_of(r.boxes, r.t, what);
    const std::size_t near = expect_every_near_pair(r.boxes, r.t, lists);
    if (r.boxes.size() > 2) {
      EXPECT_GT(near, 0u);  // the rows do hold near pairs
    }
  }
}

// Random boxes over the whole range of doubles: clusters and lone boxes at
// magnitudes from 1e-6 to 1e300 mm, points, thin boxes along an axis (or
// nearly), cubic ones, and a few that are not finite; tolerances from 1e-9 to
// 1e3 mm. The index must end and yield every pair the extent test passes.
std::vector<Box> mixed_boxes(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0), sym(-1.0, 1.0);
  const auto magnitude = [&] { return std::pow(10.0, -6 + 306 * unit(rng)); };
  const auto chance = [&](double p) { return unit(rng) < p; };
  std::vector<Vec3> centres(1 + rng() % 6);
  for (Vec3& c : centres)
    for (double& x : c) x = chance(0.2) ? 0.0 : (chance(0.5) ? -1 : 1) * magnitude();
  const std::size_t n = 50 + rng() % 350;
  std::vector<Box> boxes;
  for (std::size_t i = 0; i < n; ++i) {
    Vec3 a;
    if (chance(0.7)) {
      // Around a centre: within a spread relative to its magnitude, or absolute.
      const Vec3& c = centres[rng() % centres.size()];
      const double m = std::max({std::abs(c[0]), std::abs(c[1]), std::abs(c[2])});
      const double spread =
          chance(0.5) ? m * std::pow(10.0, -16 + 16 * unit(rng)) : std::pow(10.0, -6 + 10 * unit(rng));
      for (int k = 0; k < 3; ++k) a[k] = c[k] + spread * sym(rng);
    } else {
      for (double& x : a) x = (chance(0.5) ? -1 : 1) * magnitude();
    }
    const double scale = std::max({std::abs(a[0]), std::abs(a[1]), std::abs(a[2]), 1e-6});
    const double l = chance(0.5) ? std::pow(10.0, -9 + 13 * unit(rng)) : scale * std::pow(10.0, -17 + 17 * unit(rng));
    Vec3 b = a;
    switch (rng() % 4) {
      case 0: break;  // a point
      case 1: b[rng() % 3] += l; break;  // along an axis
      case 2:  // nearly along an axis
        for (double& x : b) x += l * 1e-3 * sym(rng);
        b[rng() % 3] += l;
        break;
      default:
        for (double& x : b) x += l * sym(rng);  // about as wide as long
    }
    if (chance(0.02)) {
      const double odd[] = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            std::nan("")};
      b[rng() % 3] = odd[rng() % 3];
    }
    boxes.push_back(box_of(a, b));
    if (chance(0.1)) boxes.push_back(boxes.back());  // a copy: a pair that passes
  }
  return boxes;
}

TEST(BoxIndex, MatchesThePairwiseExtentTestOverMixedMagnitudesAndTolerances) {
  std::mt19937_64 rng(2021);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::size_t near = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const std::vector<Box> boxes = mixed_boxes(rng);
    const double t = std::pow(10.0, -9 + 12 * unit(rng));
    const std::string what = "trial " + std::to_string(trial) + ", t = " + std::to_string(t);
    SCOPED_TRACE(what);
    near += expect_every_near_pair(boxes, t, candidates_of(boxes, t, what));
    if (HasFailure()) break;
  }
  EXPECT_GT(near, 10'000u);
}

TEST(BoxIndex, FarBoxesAreNotComparedWithEveryOther) {
  // 10,000 segments of 100 to 500 mm far beyond any model: they are listed
  // on levels coarse enough for their coordinates, not among the boxes that
  // every box is compared with, so the candidates stay near-linear.
  struct Row {
    const char* what;
    double centre, cube;
    std::size_t ordinary;
    double t;
  };
  const Row rows[] = {
      {"around 1e21 in a cube of 1e15", 1e21, 1e15, 0, 0.5},
      {"around 1e21 in a cube of 1e10", 1e21, 1e10, 0, 0.5},
      {"around 1e21, smallest tolerance", 1e21, 1e10, 0, 1e-9},
      {"around -1e300 in a cube of 1e295", -1e300, 1e295, 0, 0.5},
      {"around 1e21 among ordinary segments", 1e21, 1e12, 5000, 0.5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> where(0.0, r.cube), dir(-1.0, 1.0), len(100.0, 500.0);
    std::vector<Box> boxes = ordinary_boxes(r.ordinary, 5);
    while (boxes.size() < 10'000 + r.ordinary) {
      const Vec3 a = {r.centre + where(rng), r.centre + where(rng), r.centre + where(rng)};
      Vec3 d = {dir(rng), dir(rng), dir(rng)};
      const double l = len(rng) / norm(d);
      boxes.push_back(box_of(a, {a[0] + l * d[0], a[1] + l * d[1], a[2] + l * d[2]}));
    }
    std::shuffle(boxes.begin(), boxes.end(), rng);
    const Lists lists = candidates_of(boxes, r.t, r.what);
    const std::size_t near = pairs_passing(boxes, r.t);
    EXPECT_LE(total(lists), 8 * boxes.size() + 8 * near) << total(lists) << " candidates, " << near << " near pairs";
  }
}

// The members of a building frame: nx × ny bays of 6 m by 5 m, nz storeys
// of 3.5 m, columns and beams along the axes between neighbouring joints,
// and X braces (two crossing diagonals) in the end bays of each outer face.
std::vector<Box> braced_frame(int nx, int ny, int nz) {
  const auto at = [](int x, int y, int z) { return Vec3{6000.0 * x, 5000.0 * y, 3500.0 * z}; };
  std::vector<Box> boxes;
  for (int z = 0; z < nz; ++z) {
    for (int y = 0; y <= ny; ++y)
      for (int x = 0; x <= nx; ++x) {
        boxes.push_back(box_of(at(x, y, z), at(x, y, z + 1)));
        if (x < nx) boxes.push_back(box_of(at(x, y, z + 1), at(x + 1, y, z + 1)));
        if (y < ny) boxes.push_back(box_of(at(x, y, z + 1), at(x, y + 1, z + 1)));
      }
    for (const int x : {0, nx - 1})
      for (const int y : {0, ny}) {
        boxes.push_back(box_of(at(x, y, z), at(x + 1, y, z + 1)));
        boxes.push_back(box_of(at(x + 1, y, z), at(x, y, z + 1)));
      }
    for (const int y : {0, ny - 1})
      for (const int x : {0, nx}) {
        boxes.push_back(box_of(at(x, y, z), at(x, y + 1, z + 1)));
        boxes.push_back(box_of(at(x, y + 1, z), at(x, y, z + 1)));
      }
  }
  return boxes;
}

TEST(BoxIndex, MembersAlongTheAxesStayInFewCellsYetBundlesStaySeparate) {
  // Members along the axes are thin boxes. In a frame they are as long as
  // its bays, and each meets only the few members at its joints: they are
  // listed in a few cells each, not cut into dozens of fine cells. Parallel
  // bars lying side by side, much closer than their length, still get fine
  // cells, or each would meet the whole bundle.
  struct Row {
    const char* what;
    std::vector<Box> boxes;
    std::size_t entries_per_box;  // bound on the index's entries per box
  };
  std::vector<Box> bundle, deck;
  // One short box anywhere (a stub 100 mm long under the frame) makes the
  // finest level's cell 100 mm: the members still stop at cells of about
  // their thickness, where nothing crowds them.
  std::vector<Box> with_stub = braced_frame(20, 10, 10);
  with_stub.push_back(box_of({0, 0, -10000}, {100, 0, -10000}));
  for (int i = 0; i < 60; ++i)
    for (int j = 0; j < 60; ++j) bundle.push_back(box_of({100.0 * i, 100.0 * j, 0}, {100.0 * i, 100.0 * j, 6000}));
  for (int i = 0; i < 2000; ++i) deck.push_back(box_of({50.0 * i, 0, 0}, {50.0 * i, 6000, 0}));
  const Row rows[] = {
      {"braced frame of 12 × 8 bays, 11 storeys", braced_frame(12, 8, 11), 8},
      {"braced frame of 20 × 10 bays, 10 storeys", braced_frame(20, 10, 10), 8},
      {"the same with a stub 100 mm long beneath it", with_stub, 16},
      {"bundle of 60 × 60 bars 6 m long, 100 mm apart", bundle, 64},
      {"deck of 2000 bars 6 m long, 50 mm apart", deck, 64},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const double t = 0.5;
    std::size_t listed = 0;
    Lists lists(r.boxes.size());
    test::finish_within(std::chrono::seconds(60), r.what, [&] {
      BoxIndex index(r.boxes, t);
      listed = index.listed();
      for (std::size_t i = 0; i < r.boxes.size(); ++i) lists[i] = index.after(i);
    });
    const std::size_t near = expect_every_near_pair(r.boxes, t, lists);
    EXPECT_LE(listed, r.entries_per_box * r.boxes.size()) << listed / r.boxes.size() << " entries per box";
    EXPECT_LE(total(lists), 8 * r.boxes.size() + 8 * near) << total(lists) << " candidates, " << near << " near pairs";
  }
}

TEST(BoxIndex, BarsSharingManyCellsMeetOnce) {
  // Bars far longer than the spacing of a bundle share every cell they
  // cover, at any level the index may choose (at most 64 cells per bar): the
  // work of finding their pairs follows the pairs, not the pairs times the
  // cells they share. Bound: a quarter unit per entry walked, each pair
  // walked from both bars in one cell, plus, per bar, a cell listed (12),
  // looked up (3) and searched by its four runs (4) for each of its at most
  // 64 cells, and a unit to place it; the pairs times their up to 64 shared
  // cells would be sixteen times the first term alone. A bar stopped where
  // it covers eight cells along it (at most two across on each other axis)
  // has those cells listed and looked up once more, to count the boxes that
  // crowd them.
  struct Row {
    const char* what;
    std::vector<Box> boxes;
  };
  const auto bars = [](int n, double length, double gap, double stagger) {
    std::vector<Box> boxes;
    for (int k = 0; k < n; ++k) boxes.push_back(box_of({stagger * k, gap * k, 0}, {stagger * k + length, gap * k, 0}));
    return boxes;
  };
  std::vector<Box> crossed = bars(1500, 1e5, 2, 0);
  for (int k = 0; k < 500; ++k) crossed.push_back(box_of({200.0 * k, -10, 0}, {200.0 * k, 3010, 0}));
  const Row rows[] = {
      {"3000 bars 1 km long 1 mm apart, each starting 1 mm on", bars(3000, 1e6, 1, 1)},
      {"3000 bars 50 m long 0.6 mm apart, starting together", bars(3000, 5e4, 0.6, 0)},
      {"1500 bars 100 m long crossed by 500 posts", crossed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const double t = 0.5;
    const double n = static_cast<double>(r.boxes.size());
    std::size_t work = 0;
    Lists lists(r.boxes.size());
    test::finish_within(std::chrono::seconds(60), r.what, [&] {
      BoxIndex index(r.boxes, t);
      for (std::size_t i = 0; i < r.boxes.size(); ++i) lists[i] = index.after(i);
      work = index.work();
    });
    expect_every_near_pair(r.boxes, t, lists);
    for (const auto& l : lists) ASSERT_TRUE(std::adjacent_find(l.begin(), l.end()) == l.end());
    EXPECT_LE(static_cast<double>(work), n * n / 4 + n * 64 * (12 + 3 + 4) + n * 32 * (12 + 12) + n);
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
