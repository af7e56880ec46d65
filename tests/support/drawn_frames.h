#pragma once
// Frames as they are drawn in CAD, built in the model: long lines that others
// end on or cross without a joint there.

#include "core/model.h"
#include "core/model_edit.h"

namespace corvane::test {

inline void add_line(Model& m, Vec3 p, Vec3 q) { (void)add_segment(m, *add_node(m, p), *add_node(m, q)); }

// A ladder: n posts 1 m long and 1 m apart ending on two chords drawn as
// single lines; the posts come first in identifier order.
inline Model ladder(int n) {
  Model m;
  const double end = 1000.0 * (n + 1);
  for (int k = 1; k <= n; ++k) add_line(m, {1000.0 * k, 0, 0}, {1000.0 * k, 1000, 0});
  add_line(m, {0, 0, 0}, {end, 0, 0});
  add_line(m, {0, 1000, 0}, {end, 1000, 0});
  return m;
}

// n lines along x and n along y in one plane, `spacing` apart, along x and
// y in turn, every pair crossing inside both: n² crossings, each two cuts,
// each line ending in n + 1 pieces.
inline Model line_grid(int n, double spacing) {
  Model m;
  const double end = spacing * (n + 1);
  for (int k = 1; k <= n; ++k) {
    const double c = spacing * k;
    add_line(m, {0, c, 0}, {end, c, 0});
    add_line(m, {c, 0, 0}, {c, end, 0});
  }
  return m;
}

// One line along x crossed at their middles by k members 100 mm apart along
// y, the members first.
inline Model crossed_line(int k) {
  Model m;
  for (int i = 1; i <= k; ++i) add_line(m, {100.0 * i, -500, 0}, {100.0 * i, 500, 0});
  add_line(m, {0, 0, 0}, {100.0 * (k + 1), 0, 0});
  return m;
}

}  // namespace corvane::test
