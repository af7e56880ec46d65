// CAD import and export figures: STEP and IGES reading, curve
// discretisation, and the STEP and IGES wireframe writers.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include <fmt/format.h>

#include "io/discretize.h"
#include "io/step.h"

namespace corvane {
namespace {

// A STEP file of about `target` bytes: a wireframe of edge curves on lines,
// circles and cubic B-splines gathered in a connected edge set, and as many
// planar faces bounded by edges of their own, which the reader sets aside.
std::string generated_step(std::size_t target) {
  std::string out =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('bench'),'2;1');\nENDSEC;\nDATA;\n"
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
      "#3=DIRECTION('',(0.,0.,1.));\n#4=DIRECTION('',(1.,0.,0.));\n";
  out.reserve(target + 4096);
  u64 id = 10;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-5000.0, 5000.0);
  std::vector<u64> wire_edges, faces;
  const auto point = [&](double x, double y, double z) {
    const u64 n = id++;
    fmt::format_to(std::back_inserter(out), "#{}=CARTESIAN_POINT('',({:.6f},{:.6f},{:.6f}));\n", n, x, y, z);
    return n;
  };
  const auto vertex = [&](u64 p) {
    const u64 n = id++;
    fmt::format_to(std::back_inserter(out), "#{}=VERTEX_POINT('',#{});\n", n, p);
    return n;
  };
  // One edge of each kind in turn; returns the EDGE_CURVE number.
  const auto edge = [&](int kind) {
    const double x = coord(rng), y = coord(rng), z = coord(rng);
    u64 geometry = 0, a = 0, b = 0;
    if (kind == 0) {
      a = point(x, y, z);
      b = point(x + 250.0, y, z + 40.0);
      const u64 d = id++;
      fmt::format_to(std::back_inserter(out), "#{}=DIRECTION('',(0.987441,0.,0.157991));\n", d);
      const u64 v = id++;
      fmt::format_to(std::back_inserter(out), "#{}=VECTOR('',#{},1.);\n", v, d);
      geometry = id++;
      fmt::format_to(std::back_inserter(out), "#{}=LINE('',#{},#{});\n", geometry, a, v);
    } else if (kind == 1) {
      const u64 c = point(x, y, z);
      a = point(x + 80.0, y, z);
      b = point(x, y + 80.0, z);
      const u64 placement = id++;
      fmt::format_to(std::back_inserter(out), "#{}=AXIS2_PLACEMENT_3D('',#{},#3,#4);\n", placement, c);
      geometry = id++;
      fmt::format_to(std::back_inserter(out), "#{}=CIRCLE('',#{},80.);\n", geometry, placement);
    } else {
      std::string refs;
      for (int i = 0; i < 6; ++i) {
        const u64 p = point(x + 60.0 * i, y + 30.0 * std::sin(i), z + 10.0 * i);
        refs += fmt::format("{}#{}", i ? "," : "", p);
        if (i == 0) a = p;
        if (i == 5) b = p;
      }
      geometry = id++;
      fmt::format_to(std::back_inserter(out),
                     "#{}=B_SPLINE_CURVE_WITH_KNOTS('',3,({}),.UNSPECIFIED.,.F.,.F.,(4,1,1,4),(0.,0.333333,0.666667,1.),"
                     ".UNSPECIFIED.);\n",
                     geometry, refs);
    }
    const u64 va = vertex(a), vb = vertex(b);
    const u64 e = id++;
    fmt::format_to(std::back_inserter(out), "#{}=EDGE_CURVE('',#{},#{},#{},.T.);\n", e, va, vb, geometry);
    return e;
  };
  int k = 0;
  while (out.size() < target) {
    wire_edges.push_back(edge(k % 3));
    // A planar face bounded by one edge.
    const u64 e = edge((k + 1) % 3);
    const u64 oriented = id++, loop = id++, bound = id++, plane = id++, face = id++;
    fmt::format_to(std::back_inserter(out),
                   "#{}=ORIENTED_EDGE('',*,*,#{},.T.);\n#{}=EDGE_LOOP('',(#{}));\n#{}=FACE_OUTER_BOUND('',#{},.T.);\n"
                   "#{}=PLANE('',#{});\n#{}=ADVANCED_FACE('',(#{}),#{},.T.);\n",
                   oriented, e, loop, oriented, bound, loop, plane, id - 1, face, bound, plane);
    faces.push_back(face);
    ++k;
  }
  std::string list;
  for (std::size_t i = 0; i < wire_edges.size(); ++i) list += fmt::format("{}#{}", i ? "," : "", wire_edges[i]);
  fmt::format_to(std::back_inserter(out), "#{}=CONNECTED_EDGE_SET('',({}));\n", id++, list);
  list.clear();
  for (std::size_t i = 0; i < faces.size(); ++i) list += fmt::format("{}#{}", i ? "," : "", faces[i]);
  fmt::format_to(std::back_inserter(out), "#{}=CLOSED_SHELL('',({}));\nENDSEC;\nEND-ISO-10303-21;\n", id++, list);
  return out;
}

const std::string& step_50mb() {
  static const std::string text = generated_step(50u << 20);
  return text;
}

void BM_StepParseOnly(benchmark::State& state) {
  const std::string& text = step_50mb();
  for (auto _ : state) {
    auto map = parse_step_data(text);
    benchmark::DoNotOptimize(map.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StepParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StepImport(benchmark::State& state) {
  const std::string& text = step_50mb();
  std::size_t curves = 0, skipped = 0;
  for (auto _ : state) {
    auto r = parse_cad_file("bench.stp", text);
    curves = r->curves.size();
    skipped = r->surface_curves_skipped;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["curves"] = static_cast<double>(curves);
  state.counters["skipped"] = static_cast<double>(skipped);
}
BENCHMARK(BM_StepImport)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10⁴ cubic B-splines of eight control points spanning about a metre.
std::vector<Curve> nurbs_set() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> jitter(-150.0, 150.0);
  std::vector<Curve> curves;
  for (int c = 0; c < 10000; ++c) {
    curve::Nurbs n;
    n.degree = 3;
    for (int i = 0; i < 8; ++i) n.control_points.push_back({140.0 * i, jitter(rng), jitter(rng)});
    n.weights.assign(8, 1.0);
    n.knots = {0, 0, 0, 0, 0.2, 0.4, 0.6, 0.8, 1, 1, 1, 1};
    n.t0 = 0;
    n.t1 = 1;
    curves.push_back(std::move(n));
  }
  return curves;
}

void BM_DiscretiseNurbs(benchmark::State& state) {
  static const std::vector<Curve> curves = nurbs_set();
  const double tolerance = state.range(0) == 0 ? 1.0 : 0.01;
  std::size_t points = 0;
  for (auto _ : state) {
    points = 0;
    for (const auto& c : curves) points += discretize_curve(c, tolerance).size();
  }
  state.counters["tolerance"] = tolerance;
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_DiscretiseNurbs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
