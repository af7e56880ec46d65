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
// Every drawing of both kinds also turned 30° in plan (`_turned`), and
// turned and tilted 10° about x (`_tilted`): a building in site
// coordinates, a CAD export at an angle. Neither the work nor the time may
// grow with the angle.
//
// Figures of Linking/: `seconds`, `cpu_seconds` (the process's own processor
// time, which a busy machine disturbs less), `peak_MiB` (above the process's
// own before the import), `segments` after it, `links` made, `refused` (1
// when the import ended in the error window), and, outside the time
// measured, the crossings it left: `left`, what the Edit menu's linking
// would still link, called until it links nothing (`calls` times).
//
// Work/: the same drawings welded as the import welds them, then linked and
// searched for overlaps with no bound: `link_units` and `overlap_units` (units
// of SearchLimits::work), `link_cpu` and `overlap_cpu` (seconds), `ns_per_unit`
// over both: what the import's work bounds are calibrated on. A search that
// passes twice the import's bound is stopped (`stopped` 1).
//
//   corvane_bench --benchmark_filter='Linking|Work'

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
#include "core/crossings.h"
#include "core/overlaps.h"
#include "core/weld.h"
#include "child_process.h"

namespace corvane {
namespace {

using bench::Meter;
using bench::run_in_child;
using Point = std::array<double, 3>;

// A drawing: straight lines, each a polyline of two points of its own.
struct Drawing {
  std::vector<std::pair<Point, Point>> lines;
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
  return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('bench'),'2;1');\nENDSEC;\nDATA;\n"
         "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
         "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n" +
         entities + "#90=GEOMETRIC_CURVE_SET('',(" + items +
         "));\n#91=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#90),#2);\nENDSEC;\nEND-ISO-10303-21;\n";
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
}

// The drawing named by the task's words (after the task's name):
//   loose <count> [grid n] | building b s [braced] [plan] | floor n [rows|diagonal|braced] |
//   truss n | tower n | space n | posts n order [member] | long n | scales n |
//   parallel n gap | packed n gap | star n | lines count n
bool draw_along_axes(const std::vector<std::string>& args, Drawing& f) {
  const auto has = [&](const char* word) { return std::find(args.begin(), args.end(), word) != args.end(); };
  const std::string& kind = args.at(0);
  if (kind == "loose") {
    const int count = std::stoi(args.at(1));
    loose_lines(f, count);
    if (args.size() > 2) grid(f, std::stoi(args.at(2)), 1000.0 * (count / 1000 + 2));
  } else if (kind == "building") {
    building(f, std::stoi(args.at(1)), std::stoi(args.at(2)), has("braced"), has("plan"));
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
  } else {
    return false;
  }
  return true;
}

// The drawing of draw_along_axes, or with a last word `turned` the same
// turned 30° in plan, with `tilted` turned 30° in plan and tilted 10°.
bool draw(std::vector<std::string> args, Drawing& f) {
  double plan = 0, tilt = 0;
  if (args.back() == "turned") plan = 30, args.pop_back();
  else if (args.back() == "tilted") plan = 30, tilt = 10, args.pop_back();
  if (!draw_along_axes(args, f)) return false;
  if (plan != 0 || tilt != 0) rotate(f, plan, tilt);
  return true;
}

double process_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// import_linking <drawing>: the import of the drawing as a STEP file.
std::string import_linking_task(const std::vector<std::string>& args) {
  Drawing f;
  if (!draw(args, f)) return "failed=1";
  const std::string bytes = step_text(f);
  f = {};
  CorvaneApp app;
  app.model = new_project_model(Preferences{});
  const Meter meter;
  const double cpu = process_seconds();
  import_cad(app, "bench.stp", bytes);
  const double cpu_seconds = process_seconds() - cpu;
  std::string out = meter.read();
  if (app.error_text) std::fprintf(stderr, "%s\n", app.error_text->c_str());
  out += fmt::format(" cpu_seconds={} refused={} segments={} links={}", cpu_seconds, app.error_text ? 1 : 0,
                     app.model.segments.size(), app.import_report ? app.import_report->links : 0);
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

// linking_work <drawing>: the drawing welded as an import welds it, then
// linked and searched for overlaps within twice the import's bounds.
std::string linking_work_task(const std::vector<std::string>& args) {
  Drawing f;
  if (!draw(args, f)) return "failed=1";
  std::vector<Polyline> polylines;
  polylines.reserve(f.lines.size());
  for (const auto& [a, b] : f.lines) polylines.push_back({{a[0], a[1], a[2]}, {b[0], b[1], b[2]}});
  f = {};
  Model m = new_project_model(Preferences{});
  weld_wireframe(m, polylines, {}, std::nullopt);
  polylines = {};
  const double start = process_seconds();
  LinkingWork spent;
  const CrossingLinkCounts links = link_crossings(m, {kUnlimited, 2 * kImportLinkingWork}, &spent);
  const double linked = process_seconds();
  const OverlapSearch overlaps = find_overlapping_segments(m, kImportOverlapLimit, {kUnlimited, 2 * kImportOverlapWork});
  const double searched = process_seconds();
  const double units = static_cast<double>(spent.work + overlaps.work);
  return fmt::format("segments={} links={} link_units={} overlap_units={} link_cpu={} overlap_cpu={} ns_per_unit={} "
                     "stopped={}",
                     m.segments.size(), links.links, spent.work, overlaps.work, linked - start, searched - linked,
                     units > 0 ? 1e9 * (searched - start) / units : 0.0, links.exhausted || overlaps.exhausted ? 1 : 0);
}

const bool registered = bench::register_child_task("import_linking", import_linking_task) &&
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
