// CAD import and export figures: STEP and IGES reading, curve
// discretisation, and the STEP and IGES wireframe writers.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include <fmt/format.h>

#include "core/sections.h"
#include "io/discretize.h"
#include "io/iges_export.h"
#include "io/step.h"
#include "io/step_export.h"

namespace corvane {
namespace {

// A STEP file of about `target` bytes: a wireframe of edge curves on lines,
// circles and cubic B-splines gathered in a connected edge set, and as many
// planar faces bounded by edges of their own, which the reader sets aside.
std::string generated_step(std::size_t target) {
  // The header declares millimetre and radian units and two directions: #3 along z and #4 along x.
  // Every circle's placement below refers to these two by number, and generated entity numbers
  // start at 10 to stay clear of them.
  std::string out =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('bench'),'2;1');\nENDSEC;\nDATA;\n"
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
      "#3=DIRECTION('',(0.,0.,1.));\n#4=DIRECTION('',(1.,0.,0.));\n";
  // Reserving the target plus slack avoids repeated reallocation as the text grows. The loop stops
  // only once the size has passed the target, so the last round and the two closing lists
  // overshoot it.
  out.reserve(target + 4096);
  // id is the next free entity number. Each emitter claims its number with id++ before writing its
  // line.
  u64 id = 10;
  // A fixed seed makes every run generate the same text, so figures from different runs parse
  // identical input.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-5000.0, 5000.0);
  std::vector<u64> wire_edges, faces;
  // Writes one CARTESIAN_POINT with six decimals and returns its entity number, for vertices and
  // geometry to refer to.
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
    // Each edge gets a fresh random anchor within ±5000 in every coordinate. Its ends and geometry
    // are placed relative to that anchor.
    const double x = coord(rng), y = coord(rng), z = coord(rng);
    u64 geometry = 0, a = 0, b = 0;
    // Kind 0 is a line from a to b, which lies 250 along x and 40 along z from a. The DIRECTION is
    // that offset normalised: the length is √(250² + 40²) ≈ 253.18, so 250/253.18 ≈ 0.987441 and
    // 40/253.18 ≈ 0.157991.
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
      // Kind 1 is a circle of radius 80 about c, placed with axis #3 and reference direction #4,
      // so it lies in the plane z = c.z. Its ends a and b are a quarter turn apart, at +80 along x
      // and +80 along y.
      const u64 c = point(x, y, z);
      a = point(x + 80.0, y, z);
      b = point(x, y + 80.0, z);
      const u64 placement = id++;
      fmt::format_to(std::back_inserter(out), "#{}=AXIS2_PLACEMENT_3D('',#{},#3,#4);\n", placement, c);
      geometry = id++;
      fmt::format_to(std::back_inserter(out), "#{}=CIRCLE('',#{},80.);\n", geometry, placement);
    } else {
      // Kind 2 is a cubic B-spline of six control points: x steps by 60, y follows 30·sin(i) and z
      // steps by 10. Its first and last points become the edge's ends. The knot multiplicities
      // 4,1,1,4 add up to 10, which is 6 points + degree 3 + 1, as a clamped cubic needs.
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
    // The two vertices are written after the geometry, then the EDGE_CURVE that joins them over
    // that geometry in the same sense (.T.).
    const u64 va = vertex(a), vb = vertex(b);
    const u64 e = id++;
    fmt::format_to(std::back_inserter(out), "#{}=EDGE_CURVE('',#{},#{},#{},.T.);\n", e, va, vb, geometry);
    return e;
  };
  // The two edges of a round take consecutive kinds. For example, k = 0 gives a free line and a
  // face circle; k = 1 gives a free circle and a face B-spline.
  int k = 0;
  // Each round writes one free edge, which is kept for the connected edge set, and one edge closed
  // into a face. The size is checked only once per round.
  while (out.size() < target) {
    wire_edges.push_back(edge(k % 3));
    // A planar face bounded by one edge.
    const u64 e = edge((k + 1) % 3);
    // Five consecutive numbers form the face's chain: the oriented edge, a loop of that single
    // edge, the outer bound, the plane and the face.
    const u64 oriented = id++, loop = id++, bound = id++, plane = id++, face = id++;
    fmt::format_to(std::back_inserter(out),
                   "#{}=ORIENTED_EDGE('',*,*,#{},.T.);\n#{}=EDGE_LOOP('',(#{}));\n#{}=FACE_OUTER_BOUND('',#{},.T.);\n"
                   "#{}=PLANE('',#{});\n#{}=ADVANCED_FACE('',(#{}),#{},.T.);\n",
                   oriented, e, loop, oriented, bound, loop, plane, id - 1, face, bound, plane);
    // The face numbers are collected here and listed in the CLOSED_SHELL at the end.
    faces.push_back(face);
    ++k;
  }
  // The lists are comma-separated: the i ? "," : "" prefix puts a comma before every entry but the
  // first.
  std::string list;
  for (std::size_t i = 0; i < wire_edges.size(); ++i) list += fmt::format("{}#{}", i ? "," : "", wire_edges[i]);
  fmt::format_to(std::back_inserter(out), "#{}=CONNECTED_EDGE_SET('',({}));\n", id++, list);
  list.clear();
  for (std::size_t i = 0; i < faces.size(); ++i) list += fmt::format("{}#{}", i ? "," : "", faces[i]);
  fmt::format_to(std::back_inserter(out), "#{}=CLOSED_SHELL('',({}));\nENDSEC;\nEND-ISO-10303-21;\n", id++, list);
  return out;
}

// The text is built once, on the first call, by a function-local static. Both STEP benchmarks then
// share it, so generating the 52,428,800-byte target never falls inside a timed loop.
const std::string& step_50mb() {
  static const std::string text = generated_step(50u << 20);
  return text;
}

// Times parse_step_data alone over three fixed iterations. DoNotOptimize on ok() keeps the parse
// result in use.
void BM_StepParseOnly(benchmark::State& state) {
  const std::string& text = step_50mb();
  for (auto _ : state) {
    auto map = parse_step_data(text);
    benchmark::DoNotOptimize(map.ok());
  }
  // Setting bytes processed to iterations × text size makes the report show a throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StepParseOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Times the full parse_cad_file. The curve and skipped counts are taken from the last iteration
// and reported once, after the loop.
void BM_StepImport(benchmark::State& state) {
  const std::string& text = step_50mb();
  std::size_t curves = 0, skipped = 0;
  for (auto _ : state) {
    auto r = parse_cad_file("bench.stp", text);
    curves = r->curves.size();
    skipped = r->surface_curves_skipped;
    state.counters["warnings"] = static_cast<double>(r->warnings.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  // MB is in decimal megabytes, while the size target is a binary 50 MiB.
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["curves"] = static_cast<double>(curves);
  state.counters["skipped"] = static_cast<double>(skipped);
}
BENCHMARK(BM_StepImport)->Unit(benchmark::kMillisecond)->Iterations(3);

// An assembly in millimetres of `parts` parts in inches, each a wireframe of
// `curves` polylines and trimmed circles, each placed `copies` times by a
// transformation relationship.
std::string generated_assembly(int parts, int curves, int copies) {
  // #1 is the millimetre unit, and #3 is an inch defined as 25.4 of #1 through #2. The part
  // context #5 assigns inches, and the assembly context #6 assigns millimetres. #10 is the
  // placement at the origin with axes #7 (z) and #8 (x).
  std::string out =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('bench'),'2;1');\nENDSEC;\nDATA;\n"
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#1);\n"
      "#3=(CONVERSION_BASED_UNIT('INCH',#2)LENGTH_UNIT()NAMED_UNIT(*));\n"
      "#4=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
      "#5=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#3,#4))REPRESENTATION_CONTEXT('',''));\n"
      "#6=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1,#4))REPRESENTATION_CONTEXT('',''));\n"
      "#7=DIRECTION('',(0.,0.,1.));\n#8=DIRECTION('',(1.,0.,0.));\n#9=CARTESIAN_POINT('',(0.,0.,0.));\n"
      "#10=AXIS2_PLACEMENT_3D('',#9,#7,#8);\n";
  // Entity numbers start at 100, above the fixed header entities.
  u64 id = 100;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(-50.0, 50.0);
  // The assembly's items begin with #10, the placement at the origin, followed by each copy's
  // frame.
  std::vector<u64> assembly_items{10}, part_reps;
  for (int p = 0; p < parts; ++p) {
    std::string items;
    for (int c = 0; c < curves; ++c) {
      const double x = coord(rng), y = coord(rng), z = coord(rng);
      // Each curve reserves three numbers. For a polyline, a and b are its points and curve is the
      // POLYLINE. For a trimmed circle, a is the centre, b its placement and curve the
      // TRIMMED_CURVE.
      const u64 a = id++, b = id++, curve = id++;
      if (c % 2 == 0) {
        fmt::format_to(std::back_inserter(out),
                       "#{}=CARTESIAN_POINT('',({:.6f},{:.6f},{:.6f}));\n#{}=CARTESIAN_POINT('',({:.6f},{:.6f},{:.6f}));\n"
                       "#{}=POLYLINE('',(#{},#{}));\n",
                       a, x, y, z, b, x + 4.0, y, z + 1.0, curve, a, b);
      } else {
        // The TRIMMED_CURVE refers to #id, a number not yet claimed. The next statement writes the
        // CIRCLE under exactly that number, so the two statements must stay in this order.
        fmt::format_to(std::back_inserter(out),
                       "#{}=CARTESIAN_POINT('',({:.6f},{:.6f},{:.6f}));\n#{}=AXIS2_PLACEMENT_3D('',#{},#7,#8);\n"
                       "#{}=TRIMMED_CURVE('',#{},(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.5)),.T.,.PARAMETER.);\n",
                       a, x, y, z, b, a, curve, id, id);
        fmt::format_to(std::back_inserter(out), "#{}=CIRCLE('',#{},2.);\n", id++, b);
      }
      items += fmt::format("{}#{}", c ? "," : "", curve);
    }
    // For each part: a curve set, a wireframe representation in the inch context #5, a
    // SHAPE_REPRESENTATION holding #10, and a relationship joining the shape to the wireframe. The
    // shape is what the assembly places.
    const u64 set = id++, wire = id++, shape = id++, rel = id++;
    fmt::format_to(std::back_inserter(out),
                   "#{}=GEOMETRIC_CURVE_SET('',({}));\n#{}=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#{}),#5);\n"
                   "#{}=SHAPE_REPRESENTATION('',(#10),#5);\n#{}=SHAPE_REPRESENTATION_RELATIONSHIP('','',#{},#{});\n",
                   set, items, wire, set, shape, rel, shape, wire);
    part_reps.push_back(shape);
  }
  std::vector<std::pair<u64, u64>> placements;  // (part shape, placement in the assembly)
  // Copy k of part p gets its origin at (5000·p, 3000·k, 0) in the assembly. With 200 parts and 10
  // copies, that makes 2000 frames.
  for (int p = 0; p < parts; ++p)
    for (int k = 0; k < copies; ++k) {
      const u64 origin = id++, frame = id++;
      fmt::format_to(std::back_inserter(out),
                     "#{}=CARTESIAN_POINT('',({:.1f},{:.1f},0.));\n#{}=AXIS2_PLACEMENT_3D('',#{},#7,#8);\n", origin,
                     5000.0 * p, 3000.0 * k, frame, origin);
      assembly_items.push_back(frame);
      placements.emplace_back(part_reps[static_cast<std::size_t>(p)], frame);
    }
  const u64 assembly = id++;
  std::string list;
  for (std::size_t i = 0; i < assembly_items.size(); ++i) list += fmt::format("{}#{}", i ? "," : "", assembly_items[i]);
  fmt::format_to(std::back_inserter(out), "#{}=SHAPE_REPRESENTATION('',({}),#6);\n", assembly, list);
  // Each copy is a complex relationship from the part's shape to the assembly, with an
  // ITEM_DEFINED_TRANSFORMATION from #10 to the copy's frame.
  for (const auto& [part, frame] : placements) {
    const u64 rel = id++, transform = id++;
    fmt::format_to(std::back_inserter(out),
                   "#{}=(REPRESENTATION_RELATIONSHIP('','',#{},#{})REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#{})"
                   "SHAPE_REPRESENTATION_RELATIONSHIP());\n#{}=ITEM_DEFINED_TRANSFORMATION('','',#10,#{});\n",
                   rel, part, assembly, transform, transform, frame);
  }
  out += "ENDSEC;\nEND-ISO-10303-21;\n";
  return out;
}

void BM_StepImportAssembly(benchmark::State& state) {
  // Generated once: 200 parts of 500 curves each, so 100,000 curves defined, each part placed 10
  // times.
  static const std::string text = generated_assembly(200, 500, 10);
  std::size_t curves = 0;
  for (auto _ : state) {
    auto r = parse_cad_file("assemblage.stp", text);
    curves = r->curves.size();
    state.counters["warnings"] = static_cast<double>(r->warnings.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["curves"] = static_cast<double>(curves);
}
BENCHMARK(BM_StepImportAssembly)->Unit(benchmark::kMillisecond)->Iterations(3);

// 10⁴ cubic B-splines of eight control points spanning about a metre.
std::vector<Curve> nurbs_set() {
  // Twelve knots are 8 points + degree 3 + 1, clamped at both ends, with four interior knots,
  // giving five spans. Control points 140 apart along x span 980, with y and z jittered by ±150.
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
  // Argument 0 runs at tolerance 1.0 and argument 1 at 0.01. The point total reported is the one
  // from the last iteration.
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

// An IGES file of about `target` bytes: lines placed by a matrix, arcs,
// cubic rational B-splines and copious data, and B-spline surfaces bounded
// by curves of their own, which the reader sets aside.
std::string generated_iges(std::size_t target) {
  // One IGES entity: its type number, its parameter text (which begins with that type) and the
  // directory number of its transformation, 0 for none.
  struct Entity {
    int type;
    std::string params;
    int transform;
  };
  std::vector<Entity> entities;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> coord(-5000.0, 5000.0);
  std::size_t bytes = 0;
  // The first entity, a 124 transformation matrix, gets directory number 1. The lines below refer
  // to it with transform 1.
  entities.push_back({124, "124,0.,-1.,0.,100.,1.,0.,0.,0.,0.,0.,1.,25.;", 0});
  const auto add = [&](int type, std::string params, int transform = 0) {
    // Estimated file size: two 80-column directory lines, plus one 80-column parameter line per
    // started 64 characters. For example, 100 characters estimate 160 + 2·80 = 320 bytes.
    bytes += 160 + (params.size() / 64 + 1) * 80;
    entities.push_back({type, std::move(params), transform});
    return static_cast<int>(2 * entities.size() - 1);  // directory number
  };
  // Entity 126 carries six control points, appended as coordinate triples after the fixed knot and
  // weight values.
  const auto bspline = [&]() {
    const double x = coord(rng), y = coord(rng), z = coord(rng);
    std::string p = "126,5,3,0,0,0,0,0.,0.,0.,0.,0.333333,0.666667,1.,1.,1.,1.,1.,1.,1.,1.,1.,1.";
    for (int i = 0; i < 6; ++i) p += fmt::format(",{:.6f},{:.6f},{:.6f}", x + 60.0 * i, y + 30.0 * std::sin(i), z);
    return add(126, p + ",0.,1.,0.,0.,1.;");
  };
  int k = 0;
  while (bytes < target) {
    const double x = coord(rng), y = coord(rng), z = coord(rng);
    // The rounds cycle through four cases: a 110 line placed by the matrix at directory 1, a 100
    // arc, a 126 B-spline, and a 106 of eight points followed by a bounded surface.
    switch (k++ % 4) {
      case 0:
        add(110, fmt::format("110,{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f};", x, y, z, x + 250.0, y, z + 40.0), 1);
        break;
      case 1:
        add(100, fmt::format("100,{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f};", z, x, y, x + 80.0, y, x,
                             y + 80.0));
        break;
      case 2:
        bspline();
        break;
      default: {
        std::string p = "106,2,8";
        for (int i = 0; i < 8; ++i) p += fmt::format(",{:.6f},{:.6f},{:.6f}", x + 10.0 * i, y, z);
        add(106, p + ";");
        // A surface bounded by a curve of its own.
        const int boundary = bspline();
        const int surface = add(128, "128,1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.;");
        const int on_surface = add(142, fmt::format("142,0,{},0,{},1;", surface, boundary));
        add(144, fmt::format("144,{},1,0,{};", surface, on_surface));
      }
    }
  }
  const std::string global =
      "1H,,1H;,5Hbench,9Hbench.igs,5Hbench,5Hbench,32,38,6,308,15,5Hbench,1.0,2,2HMM,1,0.5,15H20260101.000000,"
      "1.0E-6,5000.0,5Hbench,5Hbench,11,0,15H20260101.000000;";
  // The start section is a single line: text in columns 1–72, then 'S' and its sequence number.
  std::string out = fmt::format("{:<72}S{:07}\n", "bench", 1);
  int g = 0;
  // The global text is cut into 72-column pieces, each numbered in sequence with 'G'.
  for (std::size_t i = 0; i < global.size(); i += 72)
    fmt::format_to(std::back_inserter(out), "{:<72}G{:07}\n", global.substr(i, 72), ++g);
  std::string d, p;
  // pointer is the parameter line where each entity's data begins. It starts at 1 and advances by
  // each entity's piece count. dseq and pseq count the lines of the two sections.
  int pointer = 1, dseq = 0, pseq = 0;
  for (std::size_t e = 0; e < entities.size(); ++e) {
    const auto pieces = split_ascii_chunks(entities[e].params, 64);
    // Each entity gets two directory lines. The first holds its type, parameter pointer and
    // transform. The second holds its type again and its count of parameter lines.
    fmt::format_to(std::back_inserter(d), "{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}D{:07}\n", entities[e].type,
                   pointer, 0, 0, 0, 0, entities[e].transform, 0, "00000000", ++dseq);
    fmt::format_to(std::back_inserter(d), "{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}{:>8}D{:07}\n", entities[e].type, 0,
                   0, pieces.size(), 0, "", "", "", 0, ++dseq);
    // Each 64-column parameter piece is followed by its entity's directory line number, 2e + 1,
    // and the parameter line sequence.
    for (const auto& piece : pieces) fmt::format_to(std::back_inserter(p), "{:<64}{:>8}P{:07}\n", piece, 2 * e + 1, ++pseq);
    pointer += static_cast<int>(pieces.size());
  }
  // The directory and parameter sections are built side by side because the pointers need the
  // running line count. They are written in the order D, then P.
  out += d + p;
  // The terminate line records the line count of each of the four sections.
  fmt::format_to(std::back_inserter(out), "{:<72}T{:07}\n", fmt::format("S{:07}G{:07}D{:07}P{:07}", 1, g, dseq, pseq), 1);
  return out;
}

void BM_IgesImport(benchmark::State& state) {
  // The target is 10 MiB of IGES text, built once.
  static const std::string text = generated_iges(10u << 20);
  std::size_t curves = 0, skipped = 0;
  for (auto _ : state) {
    auto r = parse_cad_file("bench.igs", text);
    curves = r->curves.size();
    skipped = r->surface_curves_skipped;
    state.counters["warnings"] = static_cast<double>(r->warnings.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["curves"] = static_cast<double>(curves);
  state.counters["skipped"] = static_cast<double>(skipped);
}
BENCHMARK(BM_IgesImport)->Unit(benchmark::kMillisecond)->Iterations(5);

// A lattice of 10⁵ segments over eight sections, and a few isolated joints.
const Model& export_model() {
  // The grid is n × n = 50,176 nodes joined along both directions. That gives 2·224·223 = 99,904
  // segments, each given a section from 1 to 8.
  static const Model model = [] {
    Model m;
    for (int s = 0; s < 8; ++s) add_section(m, Section{fmt::format("S{}", s)});
    const int n = 224;  // 2·n·(n−1) ≈ 10⁵ segments
    std::vector<u64> ids;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) ids.push_back(*add_node(m, {1000.0 * i + 0.125, 1000.0 * j - 0.5, 3.25 * i}));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        // The bounds checks stop the last row and the last column from linking outside the grid.
        if (i + 1 < n) m.segments[*add_segment(m, ids[i * n + j], ids[(i + 1) * n + j])].section = 1 + (i + j) % 8;
        if (j + 1 < n) m.segments[*add_segment(m, ids[i * n + j], ids[i * n + j + 1])].section = 1 + (i * j) % 8;
      }
    // Adds 100 nodes that no segment uses, at (−k, −2k, −3k); the first is at the origin.
    for (int k = 0; k < 100; ++k) add_node(m, {-1.0 * k, -2.0 * k, -3.0 * k});
    return m;
  }();
  return model;
}

void BM_ExportStep(benchmark::State& state) {
  const Model& m = export_model();
  std::size_t size = 0;
  // A fixed timestamp argument keeps every iteration's output identical. The reported size is the
  // last one.
  for (auto _ : state) size = write_step(m, "bench.stp", "2026-01-01T00:00:00").size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["segments"] = static_cast<double>(m.segments.size());
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_ExportStep)->Unit(benchmark::kMillisecond);

void BM_ExportIges(benchmark::State& state) {
  const Model& m = export_model();
  std::size_t size = 0;
  // The same model is written as IGES, again with a fixed timestamp text.
  for (auto _ : state) size = write_iges(m, "bench.igs", "20260101.000000").size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["segments"] = static_cast<double>(m.segments.size());
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_ExportIges)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
