#pragma once
// Buildings as drawn in CAD, exactly or a little off: the drawings of the
// import tests and of the survey of second imports.

#include <map>
#include <random>
#include <vector>

#include "app/step_lines.h"
#include "core/model.h"

namespace corvane::test {

// A building as drawn in CAD: bx × by bays of 1 m and s storeys of 3 m,
// every column one line from the ground to the roof, every floor's beams one
// line along x for each row of columns and one along y for each line of
// them, across the whole building; the columns first.
inline std::vector<Line> building_lines(int bx, int by, int s) {
  std::vector<Line> lines;
  for (int i = 0; i <= bx; ++i)
    for (int j = 0; j <= by; ++j) lines.push_back({{1000.0 * i, 1000.0 * j, 0}, {1000.0 * i, 1000.0 * j, 3000.0 * s}});
  for (int k = 1; k <= s; ++k) {
    for (int j = 0; j <= by; ++j) lines.push_back({{0, 1000.0 * j, 3000.0 * k}, {1000.0 * bx, 1000.0 * j, 3000.0 * k}});
    for (int i = 0; i <= bx; ++i) lines.push_back({{1000.0 * i, 0, 3000.0 * k}, {1000.0 * i, 1000.0 * by, 3000.0 * k}});
  }
  return lines;
}

// How a drawing is off: each end of each line moved on its own (two lines
// that end at one point end a little apart), or each point of the drawing
// moved once, for all the lines that end there.
enum class Imprecision { EachEnd, EachPoint };

// A building drawn as building_lines draws it, with bays `bay` mm wide and
// an imprecision: a point moved by up to `by` mm along each axis (whole
// micrometres, as the file writes them), drawn from `seed` in the order of
// the lines, first end then second.
inline std::vector<Line> imprecise_building(int bx, int by_bays, int s, double bay, double by, unsigned seed,
                                            Imprecision how = Imprecision::EachEnd) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> micrometres(-static_cast<int>(by * 1000), static_cast<int>(by * 1000));
  const auto moved = [&](const Vec3& p) {
    return Vec3{p[0] + 1e-3 * micrometres(rng), p[1] + 1e-3 * micrometres(rng), p[2] + 1e-3 * micrometres(rng)};
  };
  std::map<Vec3, Vec3> once;  // each point of the drawing and where it is drawn
  const auto placed = [&](const Vec3& p) {
    if (how == Imprecision::EachEnd) return moved(p);
    const auto it = once.find(p);
    return it != once.end() ? it->second : once.emplace(p, moved(p)).first->second;
  };
  std::vector<Line> lines = building_lines(bx, by_bays, s);
  const double scale = bay / 1000;
  for (Line& l : lines) {
    const Vec3 a{scale * l.first[0], scale * l.first[1], l.first[2]};
    const Vec3 b{scale * l.second[0], scale * l.second[1], l.second[2]};
    const Vec3 pa = placed(a);
    l = {pa, placed(b)};
  }
  return lines;
}

}  // namespace corvane::test
