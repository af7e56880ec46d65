#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/repair/overlaps.h"

namespace corvane {
namespace {

Vec3 turned(const Vec3& p, double plan_deg, double tilt_deg) {
  const double a = plan_deg * 3.141592653589793 / 180, b = tilt_deg * 3.141592653589793 / 180;
  const Vec3 q = {p[0] * std::cos(a) - p[1] * std::sin(a), p[0] * std::sin(a) + p[1] * std::cos(a), p[2]};
  return {q[0], q[1] * std::cos(b) - q[2] * std::sin(b), q[1] * std::sin(b) + q[2] * std::cos(b)};
}

// As a STEP file holds it: to the thousandth of a millimetre.
Vec3 written(const Vec3& p) {
  return {std::round(p[0] * 1000) / 1000, std::round(p[1] * 1000) / 1000, std::round(p[2] * 1000) / 1000};
}

void line(Model& m, const Vec3& a, const Vec3& b) { (void)add_segment(m, *add_node(m, a), *add_node(m, b)); }

TEST(CollinearOverlapCount, FansAlongOneLineAreCountedWhole) {
  // n lines from one point, 100, 101 … mm long: every pair overlaps, the
  // count is n(n − 1)/2, along the axes, turned and tilted, some drawn the
  // other way, a second fan 0.3 mm beside (within the tolerance: all of
  // them overlap), far from the origin.
  struct Row {
    const char* what;
    int n;
    double plan, tilt;
    Vec3 at;
    bool reversed, beside;
    u64 want, at_least;
  };
  const Row rows[] = {
      {"along x", 300, 0, 0, {0, 0, 0}, false, false, 300 * 299 / 2, 300 * 299 / 2},
      {"turned 30°", 300, 30, 0, {0, 0, 0}, false, false, 300 * 299 / 2, 300 * 299 / 2},
      {"turned and tilted, every other drawn back", 300, 30, 10, {0, 0, 0}, true, false, 300 * 299 / 2,
       300 * 299 / 2},
      {"far out, turned", 200, 17, 3, {4e6, -2e6, 1e5}, false, false, 200 * 199 / 2, 200 * 199 / 2},
      // Each fan's own pairs at least; those across the two, 0.3 mm apart,
      // lie beyond what the count is sure of.
      {"two fans 0.3 mm apart", 100, 0, 0, {0, 0, 0}, false, true, 200 * 199 / 2, 2 * 100 * 99 / 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Model m;
    m.settings.weld_tolerance = 0.5;
    for (int side = 0; side < (r.beside ? 2 : 1); ++side) {
      for (int k = 0; k < r.n; ++k) {
        const Vec3 a = written(r.at + turned({0, 0.3 * side, 0}, r.plan, r.tilt));
        const Vec3 b = written(r.at + turned({100.0 + k, 0.3 * side, 0}, r.plan, r.tilt));
        if (r.reversed && k % 2) {
          line(m, b, a);
        } else {
          line(m, a, b);
        }
      }
    }
    EXPECT_EQ(find_overlapping_segments(m).size(), r.want);
    EXPECT_LE(count_collinear_overlaps(m), r.want);
    EXPECT_GE(count_collinear_overlaps(m), r.at_least);
  }
}

TEST(CollinearOverlapCount, NeverCountsMoreThanTheSearchFinds) {
  // Random drawings of lines on a few lines of a lattice, ends up to a
  // tolerance off them, of every length from a tolerance to the lattice's
  // size, at any angle, with lines across them: the count is never above
  // the pairs the overlap search lists, and counts many of them (not those
  // of lines drawn off the line by more than it is sure of).
  std::mt19937_64 rng(20261217);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  u64 counted = 0, listed = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    Model m;
    const double t = 0.5 * std::pow(10.0, std::floor(3 * unit(rng)) - 1);  // 0.05, 0.5, 5
    m.settings.weld_tolerance = t;
    const double plan = 360 * unit(rng), tilt = 90 * unit(rng);
    const int lines = 1 + static_cast<int>(rng() % 4);
    for (int l = 0; l < lines; ++l) {
      const Vec3 origin = {0, 7 * t * l, (l % 2) * 3 * t};
      const int count = 2 + static_cast<int>(rng() % 40);
      for (int k = 0; k < count; ++k) {
        const double x0 = 400 * t * unit(rng), len = t * std::pow(10.0, 3 * unit(rng));
        Vec3 a = origin + Vec3{x0, 0, 0}, b = origin + Vec3{x0 + len, 0, 0};
        if (unit(rng) < 0.3) {
          for (Vec3* e : {&a, &b}) *e = *e + Vec3{0, (unit(rng) - 0.5) * 2 * t, (unit(rng) - 0.5) * 2 * t};
        }
        a = written(turned(a, plan, tilt)), b = written(turned(b, plan, tilt));
        if (unit(rng) < 0.5) std::swap(a, b);
        line(m, a, b);
      }
      // A line across them.
      line(m, turned(origin + Vec3{50 * t, -100 * t, 0}, plan, tilt), turned(origin + Vec3{60 * t, 100 * t, 0}, plan, tilt));
    }
    const u64 n = count_collinear_overlaps(m), pairs = find_overlapping_segments(m).size();
    EXPECT_LE(n, pairs);
    counted += n, listed += pairs;
  }
  EXPECT_GT(counted, listed / 3);
}

}  // namespace
}  // namespace corvane
