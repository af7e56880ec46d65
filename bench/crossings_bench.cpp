// Whole CAD imports of frames whose crossings take many passes of linking,
// each in a fresh process (import_cad into a new project):
// - Linking/lines_*: 150,000 loose lines (parallel 500 mm lines 10 mm apart, in
//   rows of 1000; none touches another) alone, and with a grid of 40 × 40
//   single lines 1 m apart beside them (1600 crossings, a pass each for the
//   longest lines); the same with 200,000 lines and a 20 × 20 grid. A pass
//   after the first looks only at what the previous one changed: the grid
//   should cost about what it costs alone, whatever lies beside it.
// - Linking/building_40x40x20: a building as drawn in CAD, 40 × 40 bays of 6 m, 20
//   storeys of 4 m: on every floor the grid lines run the full length of the
//   building, the columns the full height, and each bay of the four faces is
//   braced by an X (9,721 members, 70,200 crossings and ends to link).
// - Linking/plane_*: 200 × 200 single lines 1 m apart in a plane (40,000
//   crossings, the longest lines crossed 200 times), drawn along x and y in
//   turn, or all those along x first: how far a bounded number of passes
//   gets depends on that order.
// - Linking/posts_*, long_line_*, parallel_*, star_*, lines_10_crossed_by_5000:
//   the layouts whose linking once grew with the order of the drawing or
//   the scale of its lines (a line crossed by posts written in order along
//   it, in reverse, shuffled; a line from −1e9 to 1e9 mm crossed by short
//   members; parallel lines at the weld tolerance, just beyond it and 1 mm
//   apart; lines through one point; several lines crossed by the same
//   posts), each read as a ratio to lines_150k of the same run: the import
//   should never hold much longer than 150,000 loose lines (the largest
//   ordinary file the limits admit), whether it links or is refused.
//
// Figures: `seconds`, `cpu_seconds` (the process's own processor time, which
// a busy machine disturbs less), `peak_MiB` (above the process's own before
// the import), `segments` after it, `links` made, `refused` (1 when the
// import ended in the error window), and, outside the time measured, the
// crossings it left: `left`, what the Edit menu's linking would still link,
// called until it links nothing (`calls` times).
//
//   corvane_bench --benchmark_filter='Linking'

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/commands/import_driver.h"
#include "app/state.h"
#include "core/weld.h"
#include "child_process.h"

namespace corvane {
namespace {

using bench::Meter;
using bench::run_in_child;
using Point = std::array<double, 3>;

// A STEP wireframe in millimetres of straight lines, each a POLYLINE of two
// points of its own.
class StepLines {
 public:
  void add(const Point& a, const Point& b) {
    const int c = next_;
    next_ += 3;
    entities_ += fmt::format("#{}=CARTESIAN_POINT('',({},{},{}));\n#{}=CARTESIAN_POINT('',({},{},{}));\n"
                             "#{}=POLYLINE('',(#{},#{}));\n",
                             c, a[0], a[1], a[2], c + 1, b[0], b[1], b[2], c + 2, c, c + 1);
    items_ += fmt::format("{}#{}", items_.empty() ? "" : ",", c + 2);
  }
  std::string text() const {
    return "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('bench'),'2;1');\nENDSEC;\nDATA;\n"
           "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
           "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n" +
           entities_ + "#90=GEOMETRIC_CURVE_SET('',(" + items_ +
           "));\n#91=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#90),#2);\nENDSEC;\nEND-ISO-10303-21;\n";
  }

 private:
  int next_ = 1000;
  std::string entities_, items_;
};

// `count` parallel 500 mm lines, 10 mm apart in rows of 1000, from x = 0 on.
void loose_lines(StepLines& f, int count) {
  for (int k = 0; k < count; ++k) {
    const double x = 1000.0 * (k / 1000), y = 10.0 * (k % 1000);
    f.add({x, y, 0}, {x + 500, y, 0});
  }
}

// n lines along x and n along y, 1 m apart, beyond x = `from`: in turn, or
// (`rows`) those along x first.
void grid(StepLines& f, int n, double from, bool rows = false) {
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

void building(StepLines& f, int bays, int storeys) {
  const double bay = 6000, storey = 4000, width = bays * bay, height = storeys * storey;
  for (int s = 1; s <= storeys; ++s) {
    for (int k = 0; k <= bays; ++k) {
      f.add({0, k * bay, s * storey}, {width, k * bay, s * storey});
      f.add({k * bay, 0, s * storey}, {k * bay, width, s * storey});
    }
  }
  for (int i = 0; i <= bays; ++i)
    for (int j = 0; j <= bays; ++j) f.add({i * bay, j * bay, 0}, {i * bay, j * bay, height});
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

// One line along x crossed every metre by n posts 1 m long, written after it
// in order along it (as a CAD export lists them), in the reverse order, or
// shuffled.
void posts(StepLines& f, int n, const std::string& order) {
  f.add({0, 0, 0}, {1000.0 * (n + 1), 0, 0});
  std::vector<int> at(n);
  for (int k = 0; k < n; ++k) at[k] = k + 1;
  if (order == "reverse") std::reverse(at.begin(), at.end());
  if (order == "shuffled") std::shuffle(at.begin(), at.end(), std::mt19937(54));
  for (const int k : at) f.add({1000.0 * k, -500, 0}, {1000.0 * k, 500, 0});
}

// One line across the whole coordinate range, −1e9 to 1e9 mm, crossed by n
// members 2 mm long, 1 m apart, written in order along it.
void long_line(StepLines& f, int n) {
  f.add({-1e9, 0, 0}, {1e9, 0, 0});
  for (int k = 1; k <= n; ++k) f.add({1000.0 * k, -1, 0}, {1000.0 * k, 1, 0});
}

// n parallel lines 1 km long, `gap` mm apart across them and each 1 mm on
// along them (so that no two ends weld): at the tolerance (0.5 mm) each end
// lies on the next line, just beyond it nothing touches.
void parallel(StepLines& f, int n, double gap) {
  for (int k = 0; k < n; ++k) f.add({1.0 * k, gap * k, 0}, {1.0 * k + 1e6, gap * k, 0});
}

// n lines 1 km long through one point, at angles spread over a half turn.
void star(StepLines& f, int n) {
  for (int k = 0; k < n; ++k) {
    const double a = 3.141592653589793 * (k + 0.5) / n;
    const double c = 5e5 * std::cos(a), s = 5e5 * std::sin(a);
    f.add({-c, -s, 0}, {c, s, 0});
  }
}

// `lines` parallel lines along x, 1 m apart, crossed by n posts 1 m apart
// spanning them all, the posts written in order along the lines.
void crossed_lines(StepLines& f, int lines, int n) {
  for (int l = 0; l < lines; ++l) f.add({0, 1000.0 * l, 0}, {1000.0 * (n + 1), 1000.0 * l, 0});
  for (int k = 1; k <= n; ++k) f.add({1000.0 * k, -500, 0}, {1000.0 * k, 1000.0 * lines - 500, 0});
}

// import_linking <loose <count> [grid n] | building | plane n [rows] | posts n order | long n |
//                 parallel n gap | star n | lines count n>
std::string import_linking_task(const std::vector<std::string>& args) {
  StepLines f;
  if (args.at(0) == "posts") {
    posts(f, std::stoi(args.at(1)), args.at(2));
  } else if (args.at(0) == "long") {
    long_line(f, std::stoi(args.at(1)));
  } else if (args.at(0) == "parallel") {
    parallel(f, std::stoi(args.at(1)), std::stod(args.at(2)));
  } else if (args.at(0) == "star") {
    star(f, std::stoi(args.at(1)));
  } else if (args.at(0) == "lines") {
    crossed_lines(f, std::stoi(args.at(1)), std::stoi(args.at(2)));
  } else if (args.at(0) == "loose") {
    const int count = std::stoi(args.at(1));
    loose_lines(f, count);
    if (args.size() > 2) grid(f, std::stoi(args.at(2)), 1000.0 * (count / 1000 + 2));
  } else if (args.at(0) == "building") {
    building(f, 40, 20);
  } else if (args.at(0) == "plane") {
    grid(f, std::stoi(args.at(1)), 0, args.size() > 2 && args.at(2) == "rows");
  } else {
    return "failed=1";
  }
  const std::string bytes = f.text();
  CorvaneApp app;
  app.model = new_project_model(Preferences{});
  const Meter meter;
  const std::clock_t cpu = std::clock();
  import_cad(app, "bench.stp", bytes);
  const double cpu_seconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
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

const bool registered = bench::register_child_task("import_linking", import_linking_task);

void Linking(benchmark::State& state, std::vector<std::string> task) {
  for (auto _ : state) {
    const auto f = run_in_child(task);
    if (f.empty() || f.count("failed")) {
      state.SkipWithError("the import failed");
      break;
    }
    for (const auto& [key, value] : f) state.counters[key] = value;
  }
}
BENCHMARK_CAPTURE(Linking, lines_150k, std::vector<std::string>{"import_linking", "loose", "150000"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, lines_150k_grid_40, std::vector<std::string>{"import_linking", "loose", "150000", "40"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, lines_200k, std::vector<std::string>{"import_linking", "loose", "200000"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, lines_200k_grid_20, std::vector<std::string>{"import_linking", "loose", "200000", "20"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, building_40x40x20, std::vector<std::string>{"import_linking", "building"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, plane_200x200, std::vector<std::string>{"import_linking", "plane", "200"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, plane_200x200_rows, std::vector<std::string>{"import_linking", "plane", "200", "rows"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
// The layouts whose linking used to grow with the drawing's order or scale:
// each is read as a ratio to lines_150k of the same run.
BENCHMARK_CAPTURE(Linking, posts_8000_in_order, std::vector<std::string>{"import_linking", "posts", "8000", "order"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, posts_8000_reverse, std::vector<std::string>{"import_linking", "posts", "8000", "reverse"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, posts_8000_shuffled, std::vector<std::string>{"import_linking", "posts", "8000", "shuffled"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, posts_50000_in_order, std::vector<std::string>{"import_linking", "posts", "50000", "order"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, long_line_2000, std::vector<std::string>{"import_linking", "long", "2000"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, long_line_70000, std::vector<std::string>{"import_linking", "long", "70000"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, parallel_19000_at_tolerance, std::vector<std::string>{"import_linking", "parallel", "19000", "0.5"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, parallel_19000_beyond, std::vector<std::string>{"import_linking", "parallel", "19000", "0.5000001"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, parallel_19000_1mm, std::vector<std::string>{"import_linking", "parallel", "19000", "1"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, star_300, std::vector<std::string>{"import_linking", "star", "300"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, star_2000, std::vector<std::string>{"import_linking", "star", "2000"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Linking, lines_10_crossed_by_5000, std::vector<std::string>{"import_linking", "lines", "10", "5000"})
    ->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace corvane
