#pragma once
// Vector drawings of the structure for the calculation report: the model on
// its own, or one load case's amplified deformed shape over a light copy of
// the undeformed wireframe, coloured by utilisation. Every drawing uses the
// same fixed oblique projection and is fitted to its canvas with a 24-unit
// margin.

#include <string>

#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/recovery.h"

namespace corvane {

// One line to draw, in projected model millimetres before fitting.
struct SvgLine {
  std::string stroke;  // "#5a6472", "#c8ccd4" or "rgb(r,g,b)"
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  double depth = 0;  // larger is drawn later (on top)
  double width = 0;  // 2.2, 1.2 or 2.6
};

// The fixed oblique projection (yaw 0.6 rad, pitch 0.45 rad): screen x,
// screen y (upwards) and depth of a model point.
struct ProjectedPoint {
  double x = 0, y = 0, depth = 0;
};
ProjectedPoint project_oblique(const Vec3& p);

// Colour of a utilisation σvm / fy on the report's ramp, as "rgb(r,g,b)":
// 0 → rgb(40,170,220), 0.5 → rgb(220,170,40), 1 and above → rgb(245,40,20).
std::string utilisation_color(double u);

// The model view (mesh or result missing) or the case view (both given).
// The result's element list must be indexed like the mesh's elements.
std::string svg_wireframe_view(const Model& model, const Mesh* mesh, const CaseResult* result, u32 width,
                               u32 height);

}  // namespace corvane
