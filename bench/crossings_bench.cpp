// Whole CAD imports of frames whose crossings take many passes of linking,
// each in a fresh process (import_cad into a new project), and the units of
// work the linking and the overlap search spend on the same drawings.
//
// Drawings engineers make, drawn as in CAD (a member one line over all the
// members it meets), each of which the import must link whole with room to
// spare:
// - Linking/lines_*: 150,000 loose lines (parallel 500 mm lines 10 mm apart,
//   in rows of 1000; none touches another) alone, and with a grid of 40 × 40
//   single lines 1 m apart beside them; the same with 200,000 lines and a
//   20 × 20 grid. lines_150k is the yardstick of every other figure: the
//   largest ordinary file the limits admit.
// - Linking/building_*: buildings of b × b bays of 6 m and s storeys of 4 m:
//   on every floor the beam lines run the full width, the columns the full
//   height; `braced`: each bay of the four faces braced by an X; `plan`: a
//   diagonal across every floor. Up to the segment limit (45 × 45 × 24 and
//   50 × 50 × 26 the largest with both bracings).
// - Linking/floor_*: floor grids of n × n single lines 1 m apart, drawn along
//   x and y in turn (or those along x first), alone, with one diagonal over
//   the whole grid, or with both diagonals and an X in every bay of its
//   outer ring.
// - Linking/truss_*: a plane truss of n panels of 2 m: two chords over its
//   whole length, verticals and diagonals ending on them.
// - Linking/tower_*: a lattice tower of n levels of 2 m: four legs over its
//   whole height, horizontals at every level and an X in every face of every
//   level, ending on the legs.
// - Linking/space_frame_*: a double-layer grid of n × n modules of 2 m:
//   top and bottom chords over the whole grid, four diagonals from every
//   bottom node to the top nodes around it.
// Layouts that once ran away, or that a file may hold to make the linking
// run away, each read as a ratio to lines_150k of the same run: no import
// should hold much longer than 150,000 loose lines, whether it links or is
// refused:
// - posts_*: a line crossed by posts written after it in order along it, in
//   reverse, shuffled, or written before it; `member`: and one member from
//   the line's start over its whole length, touching no post.
// - long_line_*: a line from −1e9 to 1e9 mm crossed by members 2 mm long;
//   scales_*: by members of every length from 1e-3 to 1e8 mm.
// - parallel_*: parallel lines 1 km long at the weld tolerance, just beyond
//   it, 1 mm apart; packed_*: lines 500 mm long 0.6 mm apart on a square
//   lattice across them.
// - star_*: lines through one point (a thousand must link whole: the last
//   pass, which links nothing, looks at every pair of pieces once more);
//   lines_10_crossed_by_5000: several lines crossed by the same posts.
// Lines drawn over one another along one line, which the import settles
// into one segment per stretch (the adversaries of that settling, and
// drawings as CAD files hold them):
// - fan_*: lines along one line from one point, 100, 101, 102 … mm long
//   (they share their joint, so none is linked: every pair overlaps, and
//   the k-th line is cut at the k − 1 ends inside it);
// - fans_*_of_*: many such fans of a few lines, 1 m apart;
// - inner_*: a 1 m line with a line 200–700 mm inside it drawn reversed,
//   repeated 2 m apart (each settled in the round after its linking);
// - floor_*_bays: a floor grid drawn twice over, as full-length lines and
//   as the bay members between its crossings;
// - pile_*: lines 1.5 m long along one line, each 1 mm on (every pair
//   touches: the linking's adversary, before any settling);
// - building_50x50x26_plan_fan_*: the largest building of the family (most
//   of the linking's share) with a fan beneath it whose settling spends,
//   or runs out of, the settling's share.
// Points the weld gathers, and its adversaries:
// - specks_*: two-point lines shorter than the weld tolerance, all within a
//   0.3 mm cube (every piece degenerate, every point welded into one joint);
//   spokes_*: lines 1 m long from one common point; cloud_*: isolated points on
//   a cubic lattice 0.51 mm apart (every joint within 5t of hundreds of
//   others), up to the largest the point limit admits. Adversaries of the
//   weld: rows_* (two rows of points side by side just beyond the
//   tolerance, compared point by point), packing_* (the densest points the
//   near-miss search can meet), chain_walks_* (lines over long chains of
//   the project's segments); skew_200x200_again: a second import of a
//   drawing whose crossings were linked off its lines (the project holds
//   it, imported outside the time measured); building_40x40x20_within_0.2
//   and its `_again`: a building whose lines' ends are drawn within ±0.2 mm,
//   imported, and imported again (the second adds nothing; its weld follows
//   each line along the chain of its pieces, and the segments around the
//   joints its ends were merged into).
// Every drawing also turned 30° in plan (`_turned`), and turned and tilted
// 10° about x (`_tilted`): a building in site coordinates, a CAD export at
// an angle. Neither the work nor the time may grow with the angle.
//
// Figures of Linking/: `seconds`, `cpu_seconds` (the process's own processor
// time, which a busy machine disturbs less), `peak_MiB` (above the process's
// own before the import), `segments` after it, `links` made, `refused` (1
// when the import ended in the error window), and, outside the time
// measured, the crossings it left: `left`, what the Edit menu's linking
// would still link, called until it links nothing (`calls` times).
//
// Work/: the same drawings welded as the import welds them, then linked and
// settled (in rounds, as the import does) and searched for overlaps:
// `link_units`, `settle_units` and `overlap_units` (units of
// SearchLimits::work), `link_settle_cpu` (the rounds of both) and
// `overlap_cpu` (seconds), `rounds` of settling, `ns_per_unit` over them
// all: what the import's work bounds are calibrated on. A search that
// passes twice the import's bound is stopped (`stopped` 1). The import
// runs the overlap search only when the settling may have left a pair
// (`left` 1). The weld's own units before them (`weld_units`, `weld_cpu`)
// and the near-miss search's after the weld (`near_miss_units`,
// `near_miss_cpu`, `near_misses` found), within twice the import's share:
// what that share is calibrated on.
//
//   corvane_bench --benchmark_filter='Linking|Work'
//
// Ordinary drawings along the axes against the import of afab5d1 (which
// linked crossings and then only listed the overlaps), as
// tools/compare_import_cpu.py measures them: import_linking's cpu_seconds,
// the least of 11 rounds run in turn (afab5d1, this one, afab5d1 …), on
// this machine (8 cores shared with other builds), 2026-12-17; and the
// ratio of the instructions of import_cad as callgrind counts them, which a
// busy machine does not disturb:
//
//   drawing                          afab5d1 cpu   new cpu   ratio   instructions
//   building 20 × 20 bays × 10          0.164 s    0.159 s    0.97    1.01
//   floor grid 200 × 200                0.647 s    0.846 s    1.31    0.98
//   building 50 × 50 bays × 20          2.548 s    2.407 s    0.94    0.99
//   150,000 loose lines                 3.653 s    3.623 s    0.99    0.98
//
// The machine was busy: the least of a run moves by 20 % or more from run
// to run. The floor grid again, 15 rounds: 0.818 s against 0.709 s (0.87),
// medians 0.966 s and 0.972 s (1.01). All four again, 9 rounds: 0.80,
// 0.94, 0.97, 0.98 (medians 0.92, 0.98, 0.98, 0.89).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/commands/import_driver.h"
#include "app/state.h"
#include "child_process.h"
#include "core/repair/collinear.h"
#include "core/repair/crossings.h"
#include "core/repair/overlaps.h"
#include "core/project/project.h"
#include "core/repair/weld.h"

namespace corvane {
namespace {

using bench::Meter;
using bench::run_in_child;
using Point = std::array<double, 3>;

// A drawing: straight lines, each a polyline of two points of its own, and
// isolated points.
struct Drawing {
  std::vector<std::pair<Point, Point>> lines;
  std::vector<Point> points;
  // Lines of the project the drawing is imported into (imported first,
  // outside the time measured).
  std::vector<std::pair<Point, Point>> project;
  void add(const Point& a, const Point& b) { lines.emplace_back(a, b); }
};

// The drawing as a STEP wireframe in millimetres, each line a POLYLINE.
std::string step_text(const Drawing& d) {
  std::string entities, items;
  int next = 1000;
  for (const auto& [a, b] : d.lines) {
    const int c = next;
    next += 3;
    entities += fmt::format("#{}=CARTESIAN_POINT('',({},{},{}));\n#{}=CARTESIAN_POINT('',({},{},{}));\n"
                            "#{}=POLYLINE('',(#{},#{}));\n",
                            c, a[0], a[1], a[2], c + 1, b[0], b[1], b[2], c + 2, c, c + 1);
    items += fmt::format("{}#{}", items.empty() ? "" : ",", c + 2);
  }
  for (const Point& p : d.points) {
    entities += fmt::format("#{}=CARTESIAN_POINT('',({},{},{}));\n", next, p[0], p[1], p[2]);
    items += fmt::format("{}#{}", items.empty() ? "" : ",", next);
    ++next;
  }
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('bench'),'2;1');\nENDSEC;\nDATA;\n"
         "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
         "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n" +
         entities + "#90=GEOMETRIC_CURVE_SET('',(" + items +
         "));\n#91=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#90),#2);\nENDSEC;\nEND-ISO-10303-21;\n";
}

// n lines along x from one point, 100 + k mm long (k from 0), in `fans`
// fans 1 m apart along y, from `at` on.
void fans(Drawing& f, int fans, int n, const Point& at = {0, 0, 0}) {
  for (int p = 0; p < fans; ++p) {
    const double y = at[1] + 1000.0 * p;
    for (int k = 0; k < n; ++k) f.add({at[0], y, at[2]}, {at[0] + 100.0 + k, y, at[2]});
  }
}

// n times a 1 m line and a line 200–700 mm inside it, drawn reversed, 2 m
// apart.
void inner_lines(Drawing& f, int n) {
  for (int k = 0; k < n; ++k) {
    const double y = 2000.0 * (k % 1000), z = 2000.0 * (k / 1000);
    f.add({0, y, z}, {1000, y, z});
    f.add({700, y, z}, {200, y, z});
  }
}

// A floor grid of n × n lines 1 m apart, along x and y in turn, and over
// it the bay members between its crossings, each line's after it.
void floor_bays(Drawing& f, int n) {
  const double end = 1000.0 * (n + 1);
  for (int k = 1; k <= n; ++k) {
    f.add({0, 1000.0 * k, 0}, {end, 1000.0 * k, 0});
    for (int b = 0; b <= n; ++b) f.add({1000.0 * b, 1000.0 * k, 0}, {1000.0 * (b + 1), 1000.0 * k, 0});
    f.add({1000.0 * k, 0, 0}, {1000.0 * k, end, 0});
    for (int b = 0; b <= n; ++b) f.add({1000.0 * k, 1000.0 * b, 0}, {1000.0 * k, 1000.0 * (b + 1), 0});
  }
}

// n lines 1.5 m long along x, each 1 mm on.
void pile(Drawing& f, int n) {
  for (int k = 0; k < n; ++k) f.add({1.0 * k, 0, 0}, {1500.0 + k, 0, 0});
}

// `count` parallel 500 mm lines, 10 mm apart in rows of 1000, from x = 0 on.
void loose_lines(Drawing& f, int count) {
  for (int k = 0; k < count; ++k) {
    const double x = 1000.0 * (k / 1000), y = 10.0 * (k % 1000);
    f.add({x, y, 0}, {x + 500, y, 0});
  }
}

// n lines along x and n along y, 1 m apart, beyond x = `from`: in turn, or
// (`rows`) those along x first.
void grid(Drawing& f, int n, double from, bool rows = false) {
  const double end = 1000.0 * (n + 1);
  const auto along_x = [&](int k) { f.add({from, 1000.0 * k, 0}, {from + end, 1000.0 * k, 0}); };
  const auto along_y = [&](int k) { f.add({from + 1000.0 * k, 0, 0}, {from + 1000.0 * k, end, 0}); };
  for (int k = 1; k <= n; ++k) {
    along_x(k);
    if (!rows) along_y(k);
  }
  if (rows)
    for (int k = 1; k <= n; ++k) along_y(k);
}

// A floor grid of n × n lines with one diagonal over the whole of it (from
// a corner of the grid's square to the opposite one), or with both and an X
// in every bay of its outer ring.
void floor_grid(Drawing& f, int n, const std::string& bracing) {
  grid(f, n, 0);
  const double first = 1000.0, last = 1000.0 * n;
  if (bracing == "diagonal" || bracing == "braced") f.add({first, first, 0}, {last, last, 0});
  if (bracing != "braced") return;
  f.add({first, last, 0}, {last, first, 0});
  for (int i = 1; i < n; ++i)
    for (int j = 1; j < n; ++j) {
      if (i != 1 && j != 1 && i != n - 1 && j != n - 1) continue;
      const double x0 = 1000.0 * i, y0 = 1000.0 * j;
      f.add({x0, y0, 0}, {x0 + 1000, y0 + 1000, 0});
      f.add({x0 + 1000, y0, 0}, {x0, y0 + 1000, 0});
    }
}

void building(Drawing& f, int bays, int storeys, bool braced, bool plan) {
  const double bay = 6000, storey = 4000, width = bays * bay, height = storeys * storey;
  for (int s = 1; s <= storeys; ++s) {
    for (int k = 0; k <= bays; ++k) {
      f.add({0, k * bay, s * storey}, {width, k * bay, s * storey});
      f.add({k * bay, 0, s * storey}, {k * bay, width, s * storey});
    }
    if (plan) f.add({0, 0, s * storey}, {width, width, s * storey});
  }
  for (int i = 0; i <= bays; ++i)
    for (int j = 0; j <= bays; ++j) f.add({i * bay, j * bay, 0}, {i * bay, j * bay, height});
  if (!braced) return;
  for (int s = 0; s < storeys; ++s) {
    const double z0 = s * storey, z1 = z0 + storey;
    for (int b = 0; b < bays; ++b) {
      const double u0 = b * bay, u1 = u0 + bay;
      for (const double side : {0.0, width}) {
        f.add({u0, side, z0}, {u1, side, z1});
        f.add({u1, side, z0}, {u0, side, z1});
        f.add({side, u0, z0}, {side, u1, z1});
        f.add({side, u1, z0}, {side, u0, z1});
      }
    }
  }
}

// A Pratt truss of n panels of 2 m, 2 m deep.
void truss(Drawing& f, int n) {
  const double panel = 2000, depth = 2000, length = n * panel;
  f.add({0, 0, 0}, {length, 0, 0});
  f.add({0, 0, depth}, {length, 0, depth});
  for (int k = 0; k <= n; ++k) f.add({k * panel, 0, 0}, {k * panel, 0, depth});
  for (int k = 0; k < n; ++k) {
    if (k < n / 2) {
      f.add({k * panel, 0, depth}, {(k + 1) * panel, 0, 0});
    } else {
      f.add({k * panel, 0, 0}, {(k + 1) * panel, 0, depth});
    }
  }
}

// A square lattice tower 2 m wide of n levels of 2 m.
void tower(Drawing& f, int n) {
  const double w = 2000, h = 2000;
  const Point legs[4] = {{0, 0, 0}, {w, 0, 0}, {w, w, 0}, {0, w, 0}};
  for (const Point& p : legs) f.add(p, {p[0], p[1], n * h});
  for (int l = 0; l < n; ++l)
    for (int i = 0; i < 4; ++i) {
      const Point& p = legs[i];
      const Point& q = legs[(i + 1) % 4];
      f.add({p[0], p[1], (l + 1) * h}, {q[0], q[1], (l + 1) * h});
      f.add({p[0], p[1], l * h}, {q[0], q[1], (l + 1) * h});
      f.add({q[0], q[1], l * h}, {p[0], p[1], (l + 1) * h});
    }
}

// A double-layer grid of n × n modules of 2 m, 1.5 m deep.
void space_frame(Drawing& f, int n) {
  const double m = 2000, depth = 1500, span = n * m;
  for (int k = 0; k <= n; ++k) {
    f.add({0, k * m, depth}, {span, k * m, depth});
    f.add({k * m, 0, depth}, {k * m, span, depth});
  }
  for (int k = 0; k < n; ++k) {
    f.add({m / 2, k * m + m / 2, 0}, {span - m / 2, k * m + m / 2, 0});
    f.add({k * m + m / 2, m / 2, 0}, {k * m + m / 2, span - m / 2, 0});
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const Point b = {i * m + m / 2, j * m + m / 2, 0};
      for (const double dx : {0.0, m})
        for (const double dy : {0.0, m}) f.add(b, {i * m + dx, j * m + dy, depth});
    }
}

// One line along x crossed every metre by n posts 1 m long, written after it
// in order along it (as a CAD export lists them), in the reverse order,
// shuffled, or before it in order; with `member`, one more member from the
// line's start over its whole length, rising away from the posts.
void posts(Drawing& f, int n, const std::string& order, bool member) {
  const double length = 1000.0 * (n + 1);
  if (order != "before") f.add({0, 0, 0}, {length, 0, 0});
  std::vector<int> at(n);
  for (int k = 0; k < n; ++k) at[k] = k + 1;
  if (order == "reverse") std::reverse(at.begin(), at.end());
  if (order == "shuffled") std::shuffle(at.begin(), at.end(), std::mt19937(54));
  for (const int k : at) f.add({1000.0 * k, -500, 0}, {1000.0 * k, 500, 0});
  if (order == "before") f.add({0, 0, 0}, {length, 0, 0});
  if (member) f.add({0, 0, 0}, {length, 0, 0.2 * length});
}

// One line across the whole coordinate range, −1e9 to 1e9 mm, crossed by n
// members 2 mm long, 1 m apart, written in order along it.
void long_line(Drawing& f, int n) {
  f.add({-1e9, 0, 0}, {1e9, 0, 0});
  for (int k = 1; k <= n; ++k) f.add({1000.0 * k, -1, 0}, {1000.0 * k, 1, 0});
}

// The same line crossed at their middles by n members spread evenly along
// it, their lengths growing by equal factors from 1e-3 to 1e8 mm.
void scales(Drawing& f, int n) {
  f.add({-1e9, 0, 0}, {1e9, 0, 0});
  for (int k = 0; k < n; ++k) {
    const double x = -1e9 + 2e9 * (k + 0.5) / n;
    const double half = 0.5 * std::pow(10.0, -3.0 + 11.0 * k / std::max(1, n - 1));
    f.add({x, -half, 0}, {x, half, 0});
  }
}

// n parallel lines 1 km long, `gap` mm apart across them and each 1 mm on
// along them (so that no two ends weld): at the tolerance (0.5 mm) each end
// lies on the next line, just beyond it nothing touches.
void parallel(Drawing& f, int n, double gap) {
  for (int k = 0; k < n; ++k) f.add({1.0 * k, gap * k, 0}, {1.0 * k + 1e6, gap * k, 0});
}

// n lines 500 mm long along x on a square lattice across them, `gap` mm apart.
void packed(Drawing& f, int n, double gap) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  for (int k = 0; k < n; ++k) {
    const double y = gap * (k % side), z = gap * (k / side);
    f.add({0, y, z}, {500, y, z});
  }
}

// n lines 1 km long through one point, at angles spread over a half turn.
void star(Drawing& f, int n) {
  for (int k = 0; k < n; ++k) {
    const double a = 3.141592653589793 * (k + 0.5) / n;
    const double c = 5e5 * std::cos(a), s = 5e5 * std::sin(a);
    f.add({-c, -s, 0}, {c, s, 0});
  }
}

// `lines` parallel lines along x, 1 m apart, crossed by n posts 1 m apart
// spanning them all, the posts written in order along the lines.
void crossed_lines(Drawing& f, int lines, int n) {
  for (int l = 0; l < lines; ++l) f.add({0, 1000.0 * l, 0}, {1000.0 * (n + 1), 1000.0 * l, 0});
  for (int k = 1; k <= n; ++k) f.add({1000.0 * k, -500, 0}, {1000.0 * k, 1000.0 * lines - 500, 0});
}

// n two-point lines 0.05 to 0.25 mm long, all within a 0.3 mm cube.
void specks(Drawing& f, int n) {
  std::mt19937 rng(60000);
  std::uniform_real_distribution<double> at(0.0, 0.3);
  for (int k = 0; k < n; ++k) {
    const Point a{at(rng), at(rng), at(rng)};
    const double length = 0.05 + 0.2 * (k % 5) / 4;
    f.add(a, {std::min(a[0] + length, 0.3), a[1], a[2]});
  }
}

// n lines 1 m long from the origin, spread over the directions of a sphere.
void spokes(Drawing& f, int n) {
  for (int k = 0; k < n; ++k) {
    const double z = 1 - (2.0 * k + 1) / n, r = std::sqrt(1 - z * z), a = 2.399963229728653 * k;
    f.add({0, 0, 0}, {1000 * r * std::cos(a), 1000 * r * std::sin(a), 1000 * z});
  }
}

// n × n × n isolated points `gap` mm apart.
void cloud(Drawing& f, int n, double gap) {
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) f.points.push_back({gap * i, gap * j, gap * k});
}

// Adversaries of the weld. Two rows of n isolated points 0.25 mm long, side
// by side 0.505 mm apart across them, diagonal to the axes: each row within
// one cell of the weld grid, the boxes of the two within the tolerance of
// each other, no point of one within it of a point of the other.
void rows(Drawing& f, int n) {
  const double s = std::sqrt(0.5), across = 0.505;
  for (int k = 0; k < n; ++k) {
    const double along = 0.02 + 0.25 * k / n;
    f.points.push_back({along * s + 0.01, along * s + 0.01, 0.1});
    f.points.push_back({along * s + 0.01 + across * s, along * s + 0.01 - across * s, 0.1});
  }
}

// About n isolated points packed as densely as points more than the
// tolerance (0.5 mm) apart can be: a face-centred cubic lattice whose
// nearest points are 0.5001 mm apart.
void packing(Drawing& f, int n) {
  const double a = 0.5001 * std::sqrt(2.0);  // the cube's side
  const int side = static_cast<int>(std::cbrt(n / 4.0)) + 1;
  const Point basis[4] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      for (int k = 0; k < side; ++k)
        for (const Point& b : basis) {
          if (static_cast<int>(f.points.size()) == n) return;
          f.points.push_back({a * (i + b[0]), a * (j + b[1]), a * (k + b[2])});
        }
}

// A project holding a line of n pieces 10 mm long end to end, and a file of
// n lines from its start to each of its joints: each drawn already by the
// chain of pieces under it, found by walking along it.
void chain_walks(Drawing& f, int n) {
  for (int k = 0; k < n; ++k) f.project.emplace_back(Point{10.0 * k, 0, 0}, Point{10.0 * (k + 1), 0, 0});
  for (int k = 1; k <= n; ++k) f.add({0, 0, 0}, {10.0 * k, 0, 0});
}

// n lines along x and n along y 1 m apart, those along y `gap` mm above,
// imported into the project that holds them already (their crossings
// linked at the midpoints between the two layers): each line lies over the
// chain of its pieces.
void skew_again(Drawing& f, int n, double gap) {
  const double end = 1000.0 * (n + 1);
  for (int k = 1; k <= n; ++k) {
    f.add({0, 1000.0 * k, 0}, {end, 1000.0 * k, 0});
    f.add({1000.0 * k, 0, gap}, {1000.0 * k, end, gap});
  }
  f.project = f.lines;
}

// A building as `building` draws it (b × b bays of 6 m, s storeys of 4 m),
// each end of each line moved by up to 0.2 mm along each axis (whole
// micrometres, as a file writes them): a survey drawn a little off, whose
// crossings are linked off its lines. `again`: imported into the project
// that holds it already, each line drawn there by the chain of its pieces.
void imprecise_building(Drawing& f, int bays, int storeys, bool again) {
  building(f, bays, storeys, false, false);
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> micrometres(-200, 200);
  const auto moved = [&](const Point& p) {
    Point q = p;
    for (double& c : q) c += 1e-3 * micrometres(rng);
    return q;
  };
  for (auto& [a, b] : f.lines) a = moved(a), b = moved(b);
  if (again) f.project = f.lines;
}

// The drawing turned about the vertical axis by `plan` degrees, then tilted
// about the x axis by `tilt` degrees: a building drawn in site coordinates,
// a CAD export at an angle.
void rotate(Drawing& f, double plan, double tilt) {
  const double a = plan * 3.141592653589793 / 180, b = tilt * 3.141592653589793 / 180;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const auto turn = [&](const Point& p) {
    const double x = ca * p[0] - sa * p[1], y = sa * p[0] + ca * p[1];
    return Point{x, cb * y - sb * p[2], sb * y + cb * p[2]};
  };
  for (auto& [a0, b0] : f.lines) a0 = turn(a0), b0 = turn(b0);
  for (auto& [a0, b0] : f.project) a0 = turn(a0), b0 = turn(b0);
  for (Point& p : f.points) p = turn(p);
}

// The drawing named by the task's words (after the task's name):
//   loose <count> [grid n] | building b s [braced] [plan] [fan n] | floor n [rows|diagonal|braced] |
//   truss n | tower n | space n | posts n order [member] | long n | scales n |
//   parallel n gap | packed n gap | star n | lines count n | fans count n | inner n | bays n | pile n |
//   specks n | spokes n | cloud n gap | rows n | packing n | chain_walks n | skew_again n gap |
//   imprecise b s [again]
// several of them joined by `+` (draw_all_along_axes).
bool draw_along_axes(const std::vector<std::string>& args, Drawing& f) {
  const auto has = [&](const char* word) { return std::find(args.begin(), args.end(), word) != args.end(); };
  const std::string& kind = args.at(0);
  if (kind == "loose") {
    const int count = std::stoi(args.at(1));
    loose_lines(f, count);
    if (args.size() > 2) grid(f, std::stoi(args.at(2)), 1000.0 * (count / 1000 + 2));
  } else if (kind == "building") {
    building(f, std::stoi(args.at(1)), std::stoi(args.at(2)), has("braced"), has("plan"));
    // With a fan of lines from one point below its ground floor.
    const auto fan = std::find(args.begin(), args.end(), "fan");
    if (fan != args.end()) fans(f, 1, std::stoi(*std::next(fan)), {0, 0, -10000});
  } else if (kind == "floor") {
    const std::string how = args.size() > 2 ? args.at(2) : "";
    if (how == "rows") {
      grid(f, std::stoi(args.at(1)), 0, true);
    } else {
      floor_grid(f, std::stoi(args.at(1)), how);
    }
  } else if (kind == "truss") {
    truss(f, std::stoi(args.at(1)));
  } else if (kind == "tower") {
    tower(f, std::stoi(args.at(1)));
  } else if (kind == "space") {
    space_frame(f, std::stoi(args.at(1)));
  } else if (kind == "posts") {
    posts(f, std::stoi(args.at(1)), args.at(2), has("member"));
  } else if (kind == "long") {
    long_line(f, std::stoi(args.at(1)));
  } else if (kind == "scales") {
    scales(f, std::stoi(args.at(1)));
  } else if (kind == "parallel") {
    parallel(f, std::stoi(args.at(1)), std::stod(args.at(2)));
  } else if (kind == "packed") {
    packed(f, std::stoi(args.at(1)), std::stod(args.at(2)));
  } else if (kind == "star") {
    star(f, std::stoi(args.at(1)));
  } else if (kind == "lines") {
    crossed_lines(f, std::stoi(args.at(1)), std::stoi(args.at(2)));
  } else if (kind == "fans") {
    fans(f, std::stoi(args.at(1)), std::stoi(args.at(2)));
  } else if (kind == "inner") {
    inner_lines(f, std::stoi(args.at(1)));
  } else if (kind == "bays") {
    floor_bays(f, std::stoi(args.at(1)));
  } else if (kind == "pile") {
    pile(f, std::stoi(args.at(1)));
  } else if (kind == "specks") {
    specks(f, std::stoi(args.at(1)));
  } else if (kind == "spokes") {
    spokes(f, std::stoi(args.at(1)));
  } else if (kind == "cloud") {
    cloud(f, std::stoi(args.at(1)), std::stod(args.at(2)));
  } else if (kind == "rows") {
    rows(f, std::stoi(args.at(1)));
  } else if (kind == "packing") {
    packing(f, std::stoi(args.at(1)));
  } else if (kind == "chain_walks") {
    chain_walks(f, std::stoi(args.at(1)));
  } else if (kind == "skew_again") {
    skew_again(f, std::stoi(args.at(1)), std::stod(args.at(2)));
  } else if (kind == "imprecise") {
    imprecise_building(f, std::stoi(args.at(1)), std::stoi(args.at(2)), has("again"));
  } else {
    return false;
  }
  return true;
}

// Drawings joined by `+`, each 20 m above the one before: a file that
// costs much in several searches at once.
bool draw_all_along_axes(const std::vector<std::string>& args, Drawing& f) {
  double lift = 0;
  for (auto from = args.begin();;) {
    const auto to = std::find(from, args.end(), std::string("+"));
    Drawing part;
    if (from == to || !draw_along_axes({from, to}, part)) return false;
    const auto lifted = [lift](Point p) { return Point{p[0], p[1], p[2] + lift}; };
    for (const auto& [a, b] : part.lines) f.add(lifted(a), lifted(b));
    for (const Point& p : part.points) f.points.push_back(lifted(p));
    for (const auto& [a, b] : part.project) f.project.emplace_back(lifted(a), lifted(b));
    if (to == args.end()) return true;
    from = std::next(to);
    lift += 20000;
  }
}

// The drawing of draw_all_along_axes, or with a last word `turned` the same
// turned 30° in plan, with `tilted` turned 30° in plan and tilted 10°.
bool draw(std::vector<std::string> args, Drawing& f) {
  double plan = 0, tilt = 0;
  if (args.back() == "turned") plan = 30, args.pop_back();
  else if (args.back() == "tilted") plan = 30, tilt = 10, args.pop_back();
  if (!draw_all_along_axes(args, f)) return false;
  if (plan != 0 || tilt != 0) rotate(f, plan, tilt);
  return true;
}

double process_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// import_linking <drawing>: the import of the drawing as a STEP file.
std::string import_linking_task(const std::vector<std::string>& args) {
  Drawing f;
  if (!draw(args, f)) return "failed=1";
  const std::string bytes = step_text(f);
  CorvaneApp app;
  app.model = new_project_model(Preferences{});
  if (!f.project.empty()) {
    Drawing project;
    project.lines = std::move(f.project);
    import_cad(app, "project.stp", step_text(project));
    if (app.error_text) return "failed=1";
    app.import_report.reset();
  }
  f = {};
  const Meter meter;
  const double cpu = process_seconds();
  import_cad(app, "bench.stp", bytes);
  const double cpu_seconds = process_seconds() - cpu;
  std::string out = meter.read();
  if (app.error_text) std::fprintf(stderr, "%s\n", app.error_text->c_str());
  out += fmt::format(" cpu_seconds={} refused={} segments={} links={} duplicates={} overlaps={}", cpu_seconds,
                     app.error_text ? 1 : 0, app.model.segments.size(), app.import_report ? app.import_report->links : 0,
                     app.import_report ? app.import_report->duplicates : 0,
                     app.import_report ? app.import_report->overlaps.size() : 0);
  u64 left = 0, calls = 0;
  if (!app.error_text) {
    for (;;) {
      const u64 more = link_crossings(app.model).links;
      if (more == 0) break;
      left += more;
      ++calls;
    }
  }
  out += fmt::format(" left={} calls={}", left, calls);
  return out;
}

// import_digest <drawing>: the import as import_linking makes it, and a
// digest of all it leaves (the project file, the report, the status line,
// the error and the pairs listed for the user), to tell that two builds
// import alike.
std::string import_digest_task(const std::vector<std::string>& args) {
  Drawing f;
  if (!draw(args, f)) return "failed=1";
  CorvaneApp app;
  app.model = new_project_model(Preferences{});
  if (!f.project.empty()) {
    Drawing project;
    project.lines = f.project;
    import_cad(app, "project.stp", step_text(project));
  }
  import_cad(app, "bench.stp", step_text(f));
  std::uint64_t h = 1469598103934665603ull;
  const auto add = [&](std::string_view text) {
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h = (h ^ 0xFF) * 1099511628211ull;
  };
  const auto model = serialize_model(app.model);
  add(model ? *model : std::string("unwritable"));
  add(fmt::format("{} {}", app.model.revision, app.model.next_id));
  add(app.status);
  add(app.error_text.value_or("-"));
  for (const auto& [a, b] : app.overlap_pairs) add(fmt::format("{} {}", a, b));
  if (const auto& r = app.import_report) {
    for (const auto& [a, b, d] : r->near_misses) add(fmt::format("{} {} {}", a, b, d));
    for (const u64 j : r->dangling_nodes) add(fmt::format("{}", j));
    for (const auto& [a, b] : r->overlaps) add(fmt::format("{} {}", a, b));
    add(fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {}", r->near_miss_count, r->imported_points,
                    r->nodes_created, r->merged_points, r->segments_created, r->degenerate, r->duplicates, r->links,
                    r->splits, r->end_merges, r->isolated_points, r->out_of_range_curves, r->out_of_range_points,
                    r->control_point_curves));
  }
  return fmt::format("digest={} segments={} refused={}", h, app.model.segments.size(), app.error_text ? 1 : 0);
}

// linking_work <drawing>: the drawing welded as an import welds it, then
// linked and settled, and searched for overlaps, each within twice the
// import's bounds.
std::string linking_work_task(const std::vector<std::string>& args) {
  Drawing f;
  if (!draw(args, f)) return "failed=1";
  std::vector<Polyline> polylines;
  polylines.reserve(f.lines.size());
  for (const auto& [a, b] : f.lines) polylines.push_back({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}});
  std::vector<Vec3> points;
  for (const Point& p : f.points) points.push_back({p[0], p[1], p[2]});
  std::vector<Polyline> project;
  for (const auto& [a, b] : f.project) project.push_back({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}});
  f = {};
  Model m = new_project_model(Preferences{});
  if (!project.empty()) {
    weld_wireframe(m, project, {}, std::nullopt);
    link_crossings(m);
  }
  const double welding = process_seconds();
  const WeldRun weld = weld_within_work(m, polylines, points, std::nullopt, 2 * kImportWeldWork);
  const double welded = process_seconds();
  const NearMissSearch near = find_near_misses(m, 8, 2 * kImportWeldWork);
  const double near_missed = process_seconds();
  polylines = {};
  points = {};
  const double start = process_seconds();
  const LinkedTopology linked = link_and_settle(m, {kUnlimited, 2 * kImportLinkingWork, 2 * kImportSettlingWork});
  const double settled = process_seconds();
  const OverlapSearch overlaps = find_overlapping_segments(m, kImportOverlapLimit, {kUnlimited, 2 * kImportOverlapWork});
  const double searched = process_seconds();
  const double units = static_cast<double>(linked.linking.work + linked.settling.work + overlaps.work);
  // All of them as the import's total counts them.
  const u64 total = linked.linking.work + linked.settling.work + overlaps.work +
                    (weld.work + near.work + kWeldUnitsPerUnit - 1) / kWeldUnitsPerUnit;
  return fmt::format("segments={} links={} duplicates={} rounds={} link_units={} settle_units={} overlap_units={} "
                     "link_settle_cpu={} overlap_cpu={} ns_per_unit={} stopped={} left={} weld_units={} weld_cpu={} "
                     "near_miss_units={} near_miss_cpu={} near_misses={} total_units={}",
                     m.segments.size(), linked.counts.links, linked.counts.duplicates, linked.rounds,
                     linked.linking.work, linked.settling.work, overlaps.work, settled - start, searched - settled,
                     units > 0 ? 1e9 * (searched - start) / units : 0.0,
                     linked.refused() || overlaps.exhausted || weld.exhausted || near.exhausted ? 1 : 0,
                     linked.overlaps_left ? 1 : 0, weld.work, welded - welding, near.work, near_missed - welded,
                     near.count, total);
}

const bool registered = bench::register_child_task("import_linking", import_linking_task) &&
                        bench::register_child_task("import_digest", import_digest_task) &&
                        bench::register_child_task("linking_work", linking_work_task);

void Run(benchmark::State& state, std::vector<std::string> task) {
  for (auto _ : state) {
    const auto f = run_in_child(task);
    if (f.empty() || f.count("failed")) {
      state.SkipWithError("the task failed");
      break;
    }
    for (const auto& [key, value] : f) state.counters[key] = value;
  }
}

// Each drawing is both imported (Linking/) and measured in units (Work/).
struct Layout {
  const char* name;
  std::vector<std::string> drawing;
};
const Layout kLayouts[] = {
    // The yardstick, and ordinary drawings.
    {"lines_150k", {"loose", "150000"}},
    {"lines_150k_grid_40", {"loose", "150000", "40"}},
    {"lines_200k", {"loose", "200000"}},
    {"lines_200k_grid_20", {"loose", "200000", "20"}},
    {"building_40x40x20", {"building", "40", "20", "braced"}},
    {"building_40x40x20_plan", {"building", "40", "20", "braced", "plan"}},
    {"building_40x40x24", {"building", "40", "24"}},
    {"building_40x40x26", {"building", "40", "26"}},
    {"building_50x50x20", {"building", "50", "20"}},
    {"building_50x50x26_plan", {"building", "50", "26", "braced", "plan"}},
    {"building_50x50x28", {"building", "50", "28"}},
    {"building_45x45x24_plan", {"building", "45", "24", "braced", "plan"}},
    {"plane_200x200", {"floor", "200"}},
    {"plane_200x200_rows", {"floor", "200", "rows"}},
    {"floor_200x200_diagonal", {"floor", "200", "diagonal"}},
    {"floor_200x200_braced", {"floor", "200", "braced"}},
    {"truss_20000", {"truss", "20000"}},
    {"tower_9000", {"tower", "9000"}},
    {"space_frame_100", {"space", "100"}},
    // Layouts that once ran away, and adversarial ones.
    {"posts_8000_in_order", {"posts", "8000", "order"}},
    {"posts_8000_reverse", {"posts", "8000", "reverse"}},
    {"posts_8000_shuffled", {"posts", "8000", "shuffled"}},
    {"posts_8000_before", {"posts", "8000", "before"}},
    {"posts_50000_in_order", {"posts", "50000", "order"}},
    {"posts_2000_member", {"posts", "2000", "order", "member"}},
    {"posts_8000_member", {"posts", "8000", "order", "member"}},
    {"posts_50000_member", {"posts", "50000", "order", "member"}},
    {"long_line_2000", {"long", "2000"}},
    {"long_line_70000", {"long", "70000"}},
    {"scales_50000", {"scales", "50000"}},
    {"parallel_19000_at_tolerance", {"parallel", "19000", "0.5"}},
    {"parallel_19000_beyond", {"parallel", "19000", "0.5000001"}},
    {"parallel_19000_1mm", {"parallel", "19000", "1"}},
    {"parallel_10000_1mm", {"parallel", "10000", "1"}},
    {"packed_150000", {"packed", "150000", "0.6"}},
    {"star_300", {"star", "300"}},
    {"star_1000", {"star", "1000"}},
    {"star_2000", {"star", "2000"}},
    {"lines_10_crossed_by_5000", {"lines", "10", "5000"}},
    // Lines over one another along a line, settled, and their adversaries.
    {"inner_50000", {"inner", "50000"}},
    {"floor_150x150_bays", {"bays", "150"}},
    {"fans_2000_of_30", {"fans", "2000", "30"}},
    {"fan_1500", {"fans", "1", "1500"}},
    {"fan_3000", {"fans", "1", "3000"}},
    {"fan_6000", {"fans", "1", "6000"}},
    {"fan_20000", {"fans", "1", "20000"}},
    {"pile_1000", {"pile", "1000"}},
    {"pile_3000", {"pile", "3000"}},
    {"building_50x50x26_plan_fan_1800", {"building", "50", "26", "braced", "plan", "fan", "1800"}},
    {"building_50x50x26_plan_fan_3000", {"building", "50", "26", "braced", "plan", "fan", "3000"}},
    // Specks, lines from one common point, point clouds.
    {"specks_60000", {"specks", "60000"}},
    {"specks_229999", {"specks", "229999"}},
    {"spokes_50000", {"spokes", "50000"}},
    {"spokes_229999", {"spokes", "229999"}},
    {"cloud_27000", {"cloud", "30", "0.51"}},
    {"cloud_456533", {"cloud", "77", "0.51"}},
    // Adversaries of the weld: rows of points whose cells are compared
    // point by point, the densest points the near-miss search can meet, a
    // file whose lines each lie over a long chain of the project's segments.
    {"rows_230000", {"rows", "230000"}},
    {"packing_460000", {"packing", "460000"}},
    {"chain_walks_50000", {"chain_walks", "50000"}},
    // A second import of a drawing whose crossings were linked off its lines.
    {"skew_200x200_again", {"skew_again", "200", "0.45"}},
    // A building drawn within ±0.2 mm, imported, and imported again into
    // the project that holds it (whose lines' ends linking merged up to 3t
    // away: the weld looks at the segments around those joints).
    {"building_40x40x20_within_0.2", {"imprecise", "40", "20"}},
    {"building_40x40x20_within_0.2_again", {"imprecise", "40", "20", "again"}},
    // Files that cost much in several searches at once, each within its
    // own share: they stop at the work of all of them together.
    {"star_1000_fan_1500_packing_300000",
     {"star", "1000", "+", "fans", "1", "1500", "+", "packing", "300000"}},
    {"star_1000_packing_400000", {"star", "1000", "+", "packing", "400000"}},
};

// Every layout is also measured turned 30° in plan (`_turned`), and turned
// and tilted 10° (`_tilted`): drawings at an angle to the axes, as in site
// coordinates, whose work must not grow with the angle.
const bool benchmarks = [] {
  for (const char* turn : {"", "turned", "tilted"}) {
    for (const Layout& l : kLayouts) {
      for (const char* task : {"import_linking", "linking_work"}) {
        std::vector<std::string> words{task};
        words.insert(words.end(), l.drawing.begin(), l.drawing.end());
        std::string name = std::string(task == std::string("import_linking") ? "Linking/" : "Work/") + l.name;
        if (*turn) words.emplace_back(turn), name += std::string("_") + turn;
        benchmark::RegisterBenchmark(name.c_str(), Run, words)->Unit(benchmark::kMillisecond)->Iterations(1);
      }
    }
  }
  return true;
}();

}  // namespace
}  // namespace corvane
