#pragma once
// Turning an imported curve into a polyline whose pieces stay within a
// chord sagitta of the curve, and the evaluation of rational B-splines.

#include <vector>

#include "core/result.h"
#include "io/cad_import.h"

namespace corvane {

// Upper bound on the pieces of one discretised arc or B-spline refinement,
// whatever the tolerance (2^16, the depth limit of the subdivision).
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
//
// A B-spline is sampled first at every distinct knot between t0 and t1, so
// that the corners of a piecewise curve are kept exactly, with each knot span
// of degree two or more cut into degree + 1 equal parameter pieces (a span of
// degree one is straight and stays whole); each piece is then halved while
// its midpoint lies further than the tolerance from its chord's midpoint, at
// most 16 times. Refinement stops at MAX_CURVE_PIECES pieces, spread evenly
// over the curve when the limit is reached.
std::vector<Vec3> discretize_curve(const Curve& curve, double tolerance);

// A discretisation that would pass its allowance of pieces. `reached` is the
// count at which it stopped: for a line, a polyline or an arc its whole
// count, known in closed form before any point is made; for a B-spline one
// piece past the allowance, found while it is refined.
struct PieceAllowanceExceeded {
  u64 reached = 0;
  bool operator==(const PieceAllowanceExceeded&) const = default;
};

// discretize_curve making at most `allowance` pieces: the same points when
// they fit, else the failure, with no more points made than the allowance
// (a B-spline's refinement stops at the first piece beyond it).
Result<std::vector<Vec3>, PieceAllowanceExceeded> discretize_curve(const Curve& curve, double tolerance,
                                                                   u64 allowance);

// The smallest box, per axis [low, high], holding every point of the curve
// as it is drawn: a line's ends, a polyline's points, an arc's ends and the
// extremes of its circle within its sweep, a B-spline's control points (its
// points lie in their hull while its weights are positive). NaN bounds when a
// value it depends on is not finite: the centre, axis, reference direction,
// radius or angles of an arc, any point of the others. Known before any
// point of a discretisation is made; an empty polyline has an empty box
// (low +infinity, high −infinity).
struct CurveBox {
  Vec3 low{}, high{};
};
CurveBox curve_box(const Curve& curve);

// Whether the curve's box is finite and within ±limit on every axis.
bool curve_within_limit(const Curve& curve, double limit);

// Point of a rational B-spline at t, clamped to [U[degree], U[n]]. The curve
// must be a well-formed Nurbs: anything else breaks an invariant (throws).
Vec3 eval_nurbs(const Curve& curve, double t);

// Appends the samples strictly inside (a, b), in increasing parameter
// order, by midpoint subdivision to depth 15.
void refine_nurbs(const curve::Nurbs& nurbs, double a, double b, double tolerance, std::vector<NurbsSample>& samples,
                  u32 depth);

// Parameter in [U[degree], U[n]] of the curve point nearest to `point`
// (a well-formed curve). An end of the curve within a hair of the point is
// taken exactly.
double nurbs_nearest_parameter(const curve::Nurbs& nurbs, const Vec3& point);

// Whether the curve's two ends, at U[degree] and U[n], meet within
// `tolerance` millimetres (a closed or periodic curve).
bool nurbs_is_closed(const curve::Nurbs& nurbs, double tolerance);

}  // namespace corvane
