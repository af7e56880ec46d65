#pragma once
// Where two segments come closest: what linking cuts and merges at, and what
// the weld compares a line drawn again with.

#include <optional>
#include <tuple>
#include <utility>

#include "core/model.h"

namespace corvane {

// x clamped to [0, 1]; 0 for a NaN.
double clamp01(double x);

// The point at parameter u of the segment p0 → p1.
Vec3 point_at(const Vec3& p0, const Vec3& p1, double u);

// Parameters u on s (P0→P1) and v on w (Q0→Q1) of the closest points of two segments.
std::pair<double, double> closest_parameters(const Vec3& P0, const Vec3& P1, const Vec3& Q0, const Vec3& Q1);

// The parameters of the closest points of two segments, for a pair that
// closest_parameters leaves further apart than the tolerance although they
// may not be: for segments it takes as parallel it tries one candidate only
// (the start of s, or the end of w on that side), so an approach at the
// other end goes unseen; a little above that bound A·E − B² has lost most
// of its digits to rounding; and it takes a segment shorter than 1e-6 mm
// for its first point, whatever the tolerance. Here, the least distance of:
// each end of either segment projected onto the other (clamped to it); and,
// where the lines are not parallel, the foot on s of their common
// perpendicular, when it falls on s, projected onto w. The first of equal
// distances is kept.
std::pair<double, double> closest_approach(const Vec3& P0, const Vec3& P1, const Vec3& Q0, const Vec3& Q1);

// Where two segments s (P0→P1) and w (Q0→Q1) that pass within t of each
// other meet, as linking takes it: the parameters u on s and v on w of
// their closest points and those points (closest_parameters, made sure of
// by closest_approach where those lie further apart than t); none when
// they pass further apart.
std::optional<std::tuple<double, double, Vec3, Vec3>> meeting_points(const Vec3& P0, const Vec3& P1, const Vec3& Q0,
                                                                     const Vec3& Q1, double t);

}  // namespace corvane
