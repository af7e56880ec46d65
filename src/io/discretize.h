#pragma once
// Turning an imported curve into a polyline whose pieces stay within a
// chord sagitta of the curve, and the evaluation of rational B-splines.

#include <vector>

#include "io/cad_import.h"

namespace corvane {

// Upper bound on the pieces of one discretised curve, whatever the
// tolerance (2^16, the depth limit of the B-spline subdivision).
inline constexpr u32 MAX_CURVE_PIECES = 65536;

// Degrees used by CAD systems stay far below this; a higher one is refused
// because each evaluation costs the square of the degree.
inline constexpr u32 MAX_NURBS_DEGREE = 32;

// What evaluation needs of a B-spline: a degree below the number of control
// points (and at most MAX_NURBS_DEGREE), one weight per control point, at
// least n + degree + 1 knots and knot number `degree` not above knot number n.
// The readers drop curves that fail it; the functions below rely on it.
bool nurbs_is_well_formed(const curve::Nurbs& nurbs);

struct NurbsSample {
  double t = 0;
  Vec3 point{};
};

// Points of the polyline: at least two for lines, arcs and well-formed
// B-splines (none for a B-spline that is not well formed); a polyline is
// returned as it is. `tolerance` is the largest sagitta, in millimetres.
std::vector<Vec3> discretize_curve(const Curve& curve, double tolerance);

// Point of a rational B-spline at t, clamped to [U[degree], U[n]]. The curve
// must be a well-formed Nurbs: anything else breaks an invariant (throws).
Vec3 eval_nurbs(const Curve& curve, double t);

// Appends the samples strictly inside (a, b), in increasing parameter
// order, by midpoint subdivision to depth 15.
void refine_nurbs(const curve::Nurbs& nurbs, double a, double b, double tolerance, std::vector<NurbsSample>& samples,
                  u32 depth);

}  // namespace corvane
