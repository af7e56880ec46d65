// Figures for the wireframe operations on large models: welding an import,
// mirroring, meshing and linking crossings.

#include <benchmark/benchmark.h>

#include <random>

#include "core/mesh.h"
#include "core/model_edit.h"
#include "core/repair/box_index.h"
#include "core/repair/crossings.h"
#include "core/repair/overlaps.h"
#include "core/repair/weld.h"

namespace corvane {
namespace {

// Polylines of ten points on a jittered 10 mm lattice; one point in ten is a
// copy, within 0.35 mm, of an earlier point (weld tolerance 0.5 mm).
struct ImportInput {
  std::vector<Polyline> polylines;
  std::vector<Vec3> points;
};

ImportInput import_input(std::size_t n_points) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> jitter(-1.0, 1.0), small(-0.2, 0.2), unit(0.0, 1.0);
  ImportInput in;
  std::vector<Vec3> made;
  made.reserve(n_points);
  std::size_t k = 0;
  while (made.size() < n_points) {
    Polyline pl;
    for (int i = 0; i < 10 && made.size() < n_points; ++i) {
      Vec3 p;
      if (!made.empty() && unit(rng) < 0.1) {
        p = made[rng() % made.size()];
        for (double& c : p) c += small(rng);
      } else {
        p = {10.0 * static_cast<double>(k % 100) + jitter(rng), 10.0 * static_cast<double>((k / 100) % 100) + jitter(rng),
             10.0 * static_cast<double>(k / 10000) + jitter(rng)};
        ++k;
      }
      made.push_back(p);
      pl.push_back(p);
    }
    in.polylines.push_back(std::move(pl));
  }
  return in;
}

// weld_wireframe of `in` into an empty model (freeing the model is not timed).
void weld_figures(benchmark::State& state, const ImportInput& in) {
  WireframeImportReport last;
  for (auto _ : state) {
    Model m;
    last = weld_wireframe(m, in.polylines, in.points, std::string("bench.stp"));
    benchmark::DoNotOptimize(m.nodes.size());
    state.PauseTiming();
    m = Model{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["joints"] = static_cast<double>(last.nodes_created);
  state.counters["segments"] = static_cast<double>(last.segments_created);
  state.counters["merged"] = static_cast<double>(last.merged_points);
  state.counters["near_misses"] = static_cast<double>(last.near_misses.size());
}

void BM_WeldWireframe(benchmark::State& state) {
  weld_figures(state, import_input(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_WeldWireframe)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The floor under any weld: inserting as many joints and segments (90 % of
// the points each) with add_node and add_segment alone.
void BM_ModelInsertions(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) / 10 * 9;
  for (auto _ : state) {
    Model m;
    u64 prev = *add_node(m, {0, 0, 0});
    for (std::size_t i = 1; i < n; ++i) {
      const u64 j = *add_node(m, {static_cast<double>(i), 0, 0});
      if (i % 10 != 0) add_segment(m, prev, j);
      prev = j;
    }
    benchmark::DoNotOptimize(m.nodes.size());
    state.PauseTiming();
    m = Model{};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ModelInsertions)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A lattice frame above z = 0 with about n segments: joints every 100 mm,
// segments along x, y and z between neighbours.
Model lattice_frame(std::size_t n_segments, double z0) {
  Model m;
  const std::size_t nx = 10, ny = 10;
  std::size_t nz = 1;
  while (180 * nz + 100 * (nz - 1) < n_segments) ++nz;  // per layer 2·10·9, between layers 100
  std::vector<u64> id(nx * ny * nz);
  for (std::size_t z = 0; z < nz; ++z)
    for (std::size_t y = 0; y < ny; ++y)
      for (std::size_t x = 0; x < nx; ++x)
        id[(z * ny + y) * nx + x] =
            *add_node(m, {100.0 * static_cast<double>(x), 100.0 * static_cast<double>(y), z0 + 100.0 * static_cast<double>(z)});
  std::size_t made = 0;
  for (std::size_t z = 0; z < nz && made < n_segments; ++z)
    for (std::size_t y = 0; y < ny && made < n_segments; ++y)
      for (std::size_t x = 0; x < nx && made < n_segments; ++x) {
        const u64 here = id[(z * ny + y) * nx + x];
        if (x + 1 < nx && made < n_segments) add_segment(m, here, id[(z * ny + y) * nx + x + 1]), ++made;
        if (y + 1 < ny && made < n_segments) add_segment(m, here, id[(z * ny + y + 1) * nx + x]), ++made;
        if (z + 1 < nz && made < n_segments) add_segment(m, here, id[((z + 1) * ny + y) * nx + x]), ++made;
      }
  for (auto& [sid, s] : m.segments) s.orientation = orientation::Roll{0.3};
  return m;
}

std::vector<u64> all_segments(const Model& m) {
  std::vector<u64> ids;
  ids.reserve(m.segments.size());
  for (const auto& [id, s] : m.segments) ids.push_back(id);
  return ids;
}

void BM_MirrorCreate(benchmark::State& state) {
  const Model base = lattice_frame(static_cast<std::size_t>(state.range(0)), 50.0);
  const std::vector<u64> list = all_segments(base);
  for (auto _ : state) {
    state.PauseTiming();
    Model m = base;
    state.ResumeTiming();
    const MirrorOutcome out = mirror_segments(m, list, MirrorPlane::XY);
    benchmark::DoNotOptimize(out.segments_created);
    state.PauseTiming();
    m = Model{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_MirrorCreate)->Arg(25'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

void BM_MirrorUpdate(benchmark::State& state) {
  Model base = lattice_frame(static_cast<std::size_t>(state.range(0)), 50.0);
  const std::vector<u64> list = all_segments(base);
  mirror_segments(base, list, MirrorPlane::XY);
  for (auto _ : state) {
    state.PauseTiming();
    Model m = base;
    state.ResumeTiming();
    const MirrorOutcome out = mirror_segments(m, list, MirrorPlane::XY);
    benchmark::DoNotOptimize(out.segments_updated);
    state.PauseTiming();
    m = Model{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_MirrorUpdate)->Arg(25'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

void BM_BuildMesh(benchmark::State& state) {
  const Model m = lattice_frame(static_cast<std::size_t>(state.range(0)), 0.0);
  for (auto _ : state) {
    auto mesh = build_mesh(m);
    benchmark::DoNotOptimize(mesh->elements.data());
    state.PauseTiming();
    mesh = Mesh{};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(m.segments.size()) * 4);
  state.counters["segments"] = static_cast<double>(m.segments.size());
}
BENCHMARK(BM_BuildMesh)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Segments of 100 to 500 mm scattered in a cube of 10 m.
Model scattered_segments(std::size_t n) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> where(0.0, 10'000.0), dir(-1.0, 1.0), len(100.0, 500.0);
  Model m;
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 a = {where(rng), where(rng), where(rng)};
    Vec3 d = {dir(rng), dir(rng), dir(rng)};
    const double l = len(rng) / norm(d);
    const u64 ja = *add_node(m, a);
    const u64 jb = *add_node(m, {a[0] + l * d[0], a[1] + l * d[1], a[2] + l * d[2]});
    add_segment(m, ja, jb);
  }
  return m;
}

// link_crossings on copies of `base` (the copy is not timed).
void link_figures(benchmark::State& state, const Model& base) {
  CrossingLinkCounts counts;
  for (auto _ : state) {
    state.PauseTiming();
    Model m = base;
    state.ResumeTiming();
    counts = link_crossings(m);
    benchmark::DoNotOptimize(counts.links);
  }
  state.counters["links"] = static_cast<double>(counts.links);
}

void BM_LinkCrossings(benchmark::State& state) {
  link_figures(state, scattered_segments(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_LinkCrossings)->Arg(5'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One pass that finds nothing: every pair is looked at once. "pairs" is the
// rate of pairs covered, n(n − 1)/2 per pass.
void BM_LinkCrossingsQuietPass(benchmark::State& state) {
  Model m = scattered_segments(static_cast<std::size_t>(state.range(0)));
  link_crossings(m);
  const double n = static_cast<double>(m.segments.size());
  for (auto _ : state) {
    const CrossingLinkCounts counts = link_crossings(m);
    benchmark::DoNotOptimize(counts.links);
  }
  state.counters["pairs"] =
      benchmark::Counter(n * (n - 1) / 2 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinkCrossingsQuietPass)->Arg(5'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_FindOverlappingSegments(benchmark::State& state) {
  const Model m = scattered_segments(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(find_overlapping_segments(m).size());
}
BENCHMARK(BM_FindOverlappingSegments)->Arg(10'000)->Unit(benchmark::kMillisecond);

// ---- the grid searches on wireframes anywhere within the coordinate limit
//
// Coordinates stay within ±1e9 mm (what an import lets in). "spread": short
// pieces scattered over the whole range; "near the bound": two dense
// clusters in opposite corners of the range, at ±(1e9 − 10^4) mm.

constexpr double kCorner = 1e9 - 1e4;

// Chains of ten points 100 mm apart, each from a random point of ±(1e9 − 1000).
ImportInput spread_input(std::size_t n_points) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> where(-1e9 + 1000, 1e9 - 1000), step(-100.0, 100.0);
  ImportInput in;
  while (n_points > 0) {
    Polyline pl;
    Vec3 p = {where(rng), where(rng), where(rng)};
    for (int i = 0; i < 10 && n_points > 0; ++i, --n_points) {
      pl.push_back(p);
      for (double& c : p) c += step(rng);
    }
    in.polylines.push_back(std::move(pl));
  }
  return in;
}

// The jittered lattice of import_input, half of it moved to each corner.
ImportInput near_bound_input(std::size_t n_points) {
  ImportInput in = import_input(n_points);
  for (std::size_t i = 0; i < in.polylines.size(); ++i) {
    const double shift = i % 2 == 0 ? kCorner - 1000 : -kCorner;
    for (Vec3& p : in.polylines[i])
      for (double& c : p) c += shift;
  }
  return in;
}

void BM_WeldSpread(benchmark::State& state) {
  weld_figures(state, spread_input(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_WeldSpread)->Arg(100'000)->Arg(200'000)->Arg(400'000)->Unit(benchmark::kMillisecond);

void BM_WeldNearBound(benchmark::State& state) {
  weld_figures(state, near_bound_input(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_WeldNearBound)->Arg(100'000)->Arg(200'000)->Arg(400'000)->Unit(benchmark::kMillisecond);

// Segments of 100 to 500 mm; kind 0: spread over the range; 1: in the two
// corner clusters (10 m cubes); 2: the clusters, one segment in a hundred
// replaced by a line of 1.9e9 mm along an axis through the middle of the
// range; 3: the clusters, one segment in a hundred replaced by a diagonal
// from one cluster to the other (its box holds both clusters, so each such
// segment is tested against every other one).
Model far_segments(std::size_t n, int kind) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> anywhere(-1e9 + 1000, 1e9 - 1000), local(0.0, 10'000.0), dir(-1.0, 1.0),
      len(100.0, 500.0);
  Model m;
  std::vector<u64> low, high;  // joints of each cluster
  for (std::size_t i = 0; i < n; ++i) {
    if (kind == 2 && i % 100 == 99) {
      std::uniform_real_distribution<double> middle(-1e8, 1e8);
      Vec3 a = {middle(rng), middle(rng), middle(rng)}, b = a;
      a[i % 3] = -0.95e9;
      b[i % 3] = 0.95e9;
      add_segment(m, *add_node(m, a), *add_node(m, b));
      continue;
    }
    if (kind == 3 && i % 100 == 99 && !low.empty() && !high.empty()) {
      add_segment(m, low[rng() % low.size()], high[rng() % high.size()]);
      continue;
    }
    Vec3 a;
    if (kind == 0) {
      a = {anywhere(rng), anywhere(rng), anywhere(rng)};
    } else {
      const double corner = i % 2 == 0 ? kCorner - 10'000 : -kCorner;
      a = {corner + local(rng), corner + local(rng), corner + local(rng)};
    }
    Vec3 d = {dir(rng), dir(rng), dir(rng)};
    const double l = len(rng) / norm(d);
    const u64 ja = *add_node(m, a);
    const u64 jb = *add_node(m, {a[0] + l * d[0], a[1] + l * d[1], a[2] + l * d[2]});
    add_segment(m, ja, jb);
    (i % 2 == 0 ? high : low).push_back(ja);
  }
  return m;
}

void BM_LinkCrossingsFar(benchmark::State& state) {
  link_figures(state, far_segments(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1))));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LinkCrossingsFar)
    ->ArgsProduct({{5'000, 10'000, 20'000}, {0, 1, 2, 3}})
    ->ArgNames({"segments", "kind"})
    ->Unit(benchmark::kMillisecond);

void BM_FindOverlappingFar(benchmark::State& state) {
  const Model m = far_segments(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(find_overlapping_segments(m).size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindOverlappingFar)
    ->ArgsProduct({{5'000, 10'000, 20'000}, {0, 1, 2, 3}})
    ->ArgNames({"segments", "kind"})
    ->Unit(benchmark::kMillisecond);

// ---- braced frames as an engineer draws them
//
// A building frame of nx × ny bays (6 m along x, 5 m along y) and nz storeys
// of 3.5 m: columns, beams along x and y between neighbouring joints (all of
// them along an axis), and in every storey X braces in the two end bays of
// each outer face, their two diagonals drawn crossing without a shared
// joint. 12 × 8 × 11 gives 3,619 members along the axes, 20 × 10 × 10 gives
// 6,610; the braces add 16 per storey.

struct BracedGrid {
  std::vector<Polyline> members;  // two points each
};

BracedGrid braced_grid(int nx, int ny, int nz) {
  constexpr double bay_x = 6000, bay_y = 5000, storey = 3500;
  const auto at = [&](int x, int y, int z) -> Vec3 {
    return {bay_x * x, bay_y * y, storey * z};
  };
  BracedGrid g;
  for (int z = 0; z < nz; ++z)
    for (int y = 0; y <= ny; ++y)
      for (int x = 0; x <= nx; ++x) {
        g.members.push_back({at(x, y, z), at(x, y, z + 1)});
        if (x < nx) g.members.push_back({at(x, y, z + 1), at(x + 1, y, z + 1)});
        if (y < ny) g.members.push_back({at(x, y, z + 1), at(x, y + 1, z + 1)});
      }
  const auto cross = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    g.members.push_back({a, b});
    g.members.push_back({c, d});
  };
  for (int z = 0; z < nz; ++z) {
    for (const int x : {0, nx - 1})
      for (const int y : {0, ny}) cross(at(x, y, z), at(x + 1, y, z + 1), at(x + 1, y, z), at(x, y, z + 1));
    for (const int y : {0, ny - 1})
      for (const int x : {0, nx}) cross(at(x, y, z), at(x, y + 1, z + 1), at(x, y + 1, z), at(x, y, z + 1));
  }
  return g;
}

const BracedGrid& braced_layout(std::int64_t which) {
  static const BracedGrid small = braced_grid(12, 8, 11), large = braced_grid(20, 10, 10);
  return which == 0 ? small : large;
}

Model braced_model(std::int64_t which) {
  Model m;
  const WireframeImportReport r = weld_wireframe(m, braced_layout(which).members, {}, std::nullopt);
  benchmark::DoNotOptimize(r.segments_created);
  return m;
}

std::vector<Box> model_boxes(const Model& m) {
  std::vector<Box> boxes;
  for (const auto& [id, s] : m.segments) boxes.push_back(box_of(m.nodes.at(s.a).pos, m.nodes.at(s.b).pos));
  return boxes;
}

// Building the crossing index alone, on the boxes of a model's segments:
// "entries" is the number of cell-list entries (and pairs kept across
// levels) per box, "candidates" the number of later boxes it yields per box.
void index_figures(benchmark::State& state, const std::vector<Box>& boxes, double t) {
  std::size_t listed = 0, levels = 0;
  for (auto _ : state) {
    BoxIndex index(boxes, t);
    listed = index.listed();
    levels = index.levels();
    benchmark::DoNotOptimize(listed);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(boxes.size()));
  state.counters["entries"] = static_cast<double>(listed) / static_cast<double>(boxes.size());
  state.counters["levels"] = static_cast<double>(levels);
  // Candidates per box (read once, not timed).
  BoxIndex index(boxes, t);
  std::size_t candidates = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) candidates += index.after(i).size();
  state.counters["candidates"] = static_cast<double>(candidates) / static_cast<double>(boxes.size());
}

void BM_BoxIndexBraced(benchmark::State& state) {
  index_figures(state, model_boxes(braced_model(state.range(0))), 0.5);
}
BENCHMARK(BM_BoxIndexBraced)->Arg(0)->Arg(1)->ArgName("grid")->Unit(benchmark::kMillisecond);

// Bars along z, 6 m long, side by side 100 mm apart in a square of 60 × 60
// (or 100 × 100 at 60 mm): members along an axis much closer together than
// their length, which only fine cells keep apart.
void BM_BoxIndexBundle(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const double gap = side == 60 ? 100.0 : 60.0;
  std::vector<Box> boxes;
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) boxes.push_back(box_of({gap * i, gap * j, 0}, {gap * i, gap * j, 6000}));
  index_figures(state, boxes, 0.5);
}
BENCHMARK(BM_BoxIndexBundle)->Arg(60)->Arg(100)->ArgName("side")->Unit(benchmark::kMillisecond);

void BM_BoxIndexScattered(benchmark::State& state) {
  index_figures(state, model_boxes(scattered_segments(static_cast<std::size_t>(state.range(0)))), 0.5);
}
BENCHMARK(BM_BoxIndexScattered)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_BoxIndexFar(benchmark::State& state) {
  index_figures(state, model_boxes(far_segments(20'000, static_cast<int>(state.range(0)))), 0.5);
}
BENCHMARK(BM_BoxIndexFar)->DenseRange(0, 3)->ArgName("kind")->Unit(benchmark::kMillisecond);

void BM_LinkCrossingsBraced(benchmark::State& state) {
  const Model m = braced_model(state.range(0));
  link_figures(state, m);
  state.counters["segments"] = static_cast<double>(m.segments.size());
}
BENCHMARK(BM_LinkCrossingsBraced)->Arg(0)->Arg(1)->ArgName("grid")->Unit(benchmark::kMillisecond);

void BM_FindOverlappingBraced(benchmark::State& state) {
  const Model m = braced_model(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(find_overlapping_segments(m).size());
}
BENCHMARK(BM_FindOverlappingBraced)->Arg(0)->Arg(1)->ArgName("grid")->Unit(benchmark::kMillisecond);

// What an import of the frame costs in the core: welding its members into
// an empty model, linking the crossing braces, listing the overlaps.
void BM_ImportBraced(benchmark::State& state) {
  const BracedGrid& g = braced_layout(state.range(0));
  for (auto _ : state) {
    Model m;
    weld_wireframe(m, g.members, {}, std::string("cadre.stp"));
    benchmark::DoNotOptimize(link_crossings(m).links);
    benchmark::DoNotOptimize(find_overlapping_segments(m).size());
    state.PauseTiming();
    m = Model{};
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportBraced)->Arg(0)->Arg(1)->ArgName("grid")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
