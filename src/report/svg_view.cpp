/*
 * Draws the structure as a list of SVG lines seen through one fixed oblique projection. Each model
 * segment is drawn between its two nodes. When both a mesh and a result are given, each active
 * mesh element is also drawn displaced by its scaled node translations and coloured by the largest
 * von Mises stress over its stations divided by its yield strength. Every line carries a depth,
 * and a stable sort by depth paints the farther lines first. The bounding box of all projected
 * endpoints is then scaled uniformly into the canvas, with y flipped to point down.
 */
#include "report/svg_view.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/numtext.h"

namespace corvane {

namespace {

// Canvas units left free on each side of the fitted drawing.
constexpr double kMargin = 24.0;
constexpr double kYieldFallback = 355.0;  // MPa, when a segment has no usable material

double mean(double a, double b) { return (a + b) / 2.0; }

// Yield strength used to colour the elements of a segment.
double segment_fy(const Model& model, u64 segment_id) {
  const auto seg = model.segments.find(segment_id);
  // The fallback applies when the segment is unknown, has no material, or names a material the
  // model lacks.
  if (seg == model.segments.end() || !seg->second.material) return kYieldFallback;
  const auto mat = model.materials.find(*seg->second.material);
  if (mat == model.materials.end()) return kYieldFallback;
  return mat->second.fy;
}

// Translation of a mesh node from the case's displacements; none when the
// row is missing (results of another mesh are refused by the caller).
Vec3 translation(const CaseResult& result, u64 node) {
  // A missing row gives zero translation, so that node is drawn at its undeformed position.
  if (node >= result.displacements.size()) return {0, 0, 0};
  const auto& row = result.displacements[node];
  return {row[0], row[1], row[2]};
}

void add_line(std::vector<SvgLine>& lines, const Vec3& a, const Vec3& b, std::string stroke, double width,
              double depth_offset) {
  const ProjectedPoint pa = project_oblique(a);
  const ProjectedPoint pb = project_oblique(b);
  // The line's depth is the mean of its endpoints' depths. Deformed elements pass an offset of
  // 1.0, so they sort after reference lines of equal depth and are drawn on top of them.
  lines.push_back(SvgLine{std::move(stroke), pa.x, pa.y, pb.x, pb.y, mean(pa.depth, pb.depth) + depth_offset, width});
}

}  // namespace

ProjectedPoint project_oblique(const Vec3& p) {
  // Screen x does not depend on Z, so vertical model members stay vertical on screen.
  const double X = p[0], Y = p[1], Z = p[2];
  return ProjectedPoint{
      0.5646424733950354 * X + 0.8253356149096783 * Y,
      -0.35899254656020885 * X + 0.24560001502215767 * Y + 0.900447102352677 * Z,
      -0.7431710629138847 * X + 0.508430679033808 * Y - 0.43496553411123023 * Z,
  };
}

std::string utilisation_color(double u) {
  // NaN counts as zero utilisation and values are clamped to [0,1]. For k = 0.25 the colour is r =
  // 130, g = 170, b = 130. For k = 0.75, k2 = 0.5, which gives 232.5, 105 and 30, written as
  // rgb(232,105,30).
  double k = std::isnan(u) ? 0.0 : std::clamp(u, 0.0, 1.0);
  double r, g, b;
  if (k < 0.5) {
    r = 40 + 360 * k;
    g = 170;
    b = 220 - 360 * k;
  } else {
    const double k2 = 2 * k - 1;
    r = 220 + 25 * k2;
    g = 170 - 130 * k2;
    b = 40 - 20 * k2;
  }
  // The cast truncates toward zero after clamping, so 232.5 becomes 232.
  auto channel = [](double c) { return static_cast<int>(std::clamp(c, 0.0, 255.0)); };
  return fmt::format("rgb({},{},{})", channel(r), channel(g), channel(b));
}

std::string svg_wireframe_view(const Model& model, const Mesh* mesh, const CaseResult* result, u32 width,
                               u32 height) {
  // Both pointers are needed for the case view; if either is null, only the model wireframe is
  // drawn.
  const bool case_view = mesh != nullptr && result != nullptr;
  std::vector<SvgLine> lines;
  lines.reserve(model.segments.size() + (case_view ? mesh->elements.size() : 0));

  // Reference wireframe, disabled segments included.
  for (const auto& [id, seg] : model.segments) {
    const auto a = model.nodes.find(seg.a);
    const auto b = model.nodes.find(seg.b);
    if (a == model.nodes.end() || b == model.nodes.end()) continue;
    if (case_view) {
      add_line(lines, a->second.pos, b->second.pos, "#c8ccd4", 1.2, 0.0);
    } else {
      add_line(lines, a->second.pos, b->second.pos, "#5a6472", 2.2, 0.0);
    }
  }

  if (case_view) {
    // The largest displacement is drawn as 8 % of the model's diagonal.
    double d = 80.0;
    // With a model diagonal of 5000 mm, d = 400. A largest displacement of 2 mm then gives a scale
    // of 200. When the model has no bounds, d stays at 80.
    if (const auto bounds = model_bounds(model)) d = 0.08 * norm(bounds->max - bounds->min);
    // The 1e-9 floor keeps the divisor positive when the largest displacement is zero.
    const double scale = d / std::max(result->max_displacement, 1e-9);

    // Only indices present in both lists are drawn; extra entries on either side are ignored.
    const size_t count = std::min(mesh->elements.size(), result->elements.size());
    for (size_t i = 0; i < count; ++i) {
      const auto& er = result->elements[i];
      if (!er) continue;  // inactive in this case
      const MeshElement& el = mesh->elements[i];
      // Elements whose node indices fall outside the mesh's node list are skipped.
      if (el.a >= mesh->nodes.size() || el.b >= mesh->nodes.size()) continue;
      const double fy = segment_fy(model, el.segment);
      double u = 0.0;
      for (const Station& st : er->stations) {
        // An element without stations keeps u = 0, which is drawn in the colour of zero
        // utilisation.
        const double q = st.sigma_vm / fy;
        if (q > u) u = q;  // NaN never wins
      }
      const Vec3 pa = mesh->nodes[el.a] + scale * translation(*result, el.a);
      const Vec3 pb = mesh->nodes[el.b] + scale * translation(*result, el.b);
      add_line(lines, pa, pb, utilisation_color(u), 2.6, 1.0);
    }
  }

  // With nothing to draw, the result is a bare SVG of the requested size, with no background or
  // border.
  if (lines.empty()) return fmt::format("<svg width=\"{}\" height=\"{}\"></svg>", width, height);

  // The stable sort keeps insertion order among lines of equal depth, so reference lines still
  // come before deformed lines.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const SvgLine& l, const SvgLine& r) { return l.depth < r.depth; });

  // Fit against the left and bottom margins.
  double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
  // NaN coordinates are left out of the bounding box.
  auto take = [&](double x, double y) {
    if (!std::isnan(x)) {
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
    }
    if (!std::isnan(y)) {
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
  };
  for (const SvgLine& l : lines) {
    take(l.x1, l.y1);
    take(l.x2, l.y2);
  }
  // If no finite coordinate was seen, the range collapses to zero and the floor in the scale below
  // takes effect.
  if (!(min_x <= max_x)) min_x = max_x = 0.0;
  if (!(min_y <= max_y)) min_y = max_y = 0.0;
  const double w = width, h = height;
  // The smaller of the two axis ratios is used, which keeps the aspect ratio. For a 400 × 300
  // canvas and extents of 1000 × 500, the ratios are 352/1000 = 0.352 and 252/500 = 0.504, so s =
  // 0.352.
  const double s = std::min((w - 2 * kMargin) / std::max(max_x - min_x, 1e-9),
                            (h - 2 * kMargin) / std::max(max_y - min_y, 1e-9));
  auto cx = [&](double x) { return (x - min_x) * s + kMargin; };
  // Projected y grows upwards while SVG y grows downwards, so `min_y` is mapped to the bottom
  // margin.
  auto cy = [&](double y) { return h - kMargin - (y - min_y) * s; };

  std::string out;
  out.reserve(160 + lines.size() * 110);
  fmt::format_to(std::back_inserter(out),
                 "<svg width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\" xmlns=\"http://www.w3.org/2000/svg\" "
                 "style=\"background:#fafbfc;border:1px solid #e0e3e8;border-radius:6px\">",
                 width, height);
  for (const SvgLine& l : lines) {
    fmt::format_to(std::back_inserter(out),
                   "\n<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"{}\" stroke-width=\"{}\" "
                   "stroke-linecap=\"round\"/>",
                   cx(l.x1), cy(l.y1), cx(l.x2), cy(l.y2), l.stroke, name_number(l.width));
  }
  out += "</svg>";
  return out;
}

}  // namespace corvane
