#pragma once
// STEP wireframes written for the tests: straight lines, each a POLYLINE of
// two points, in a file in millimetres.

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/model.h"
#include "io/reader_checks.h"

namespace corvane::test {

// A STEP wireframe in millimetres holding an ordinary 1 m line (#12) and the
// given items; #13 is a placement at the origin for circles.
inline std::string step_wireframe(const std::string& entities, const std::string& items) {
  return step_file(
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n"
      "#3=DIRECTION('',(0.,0.,1.));\n#4=DIRECTION('',(1.,0.,0.));\n"
      "#10=CARTESIAN_POINT('',(0.,0.,0.));\n#11=CARTESIAN_POINT('',(1000.,0.,0.));\n#12=POLYLINE('',(#10,#11));\n"
      "#13=AXIS2_PLACEMENT_3D('',#10,#3,#4);\n" +
      entities + "#90=GEOMETRIC_CURVE_SET('',(" + items +
      "));\n#91=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#90),#2);\n");
}

// A straight line as entities #p, #p + 1 (its ends) and #p + 2 (a POLYLINE),
// and its reference among the items.
inline void add_line(std::string& entities, std::string& items, int p, const Vec3& a, const Vec3& b) {
  entities += fmt::format("#{}=CARTESIAN_POINT('',({:.3f},{:.3f},{:.3f}));\n#{}=CARTESIAN_POINT('',({:.3f},{:.3f},{:.3f}));\n"
                          "#{}=POLYLINE('',(#{},#{}));\n",
                          p, a[0], a[1], a[2], p + 1, b[0], b[1], b[2], p + 2, p, p + 1);
  items += fmt::format(",#{}", p + 2);
}

using Line = std::pair<Vec3, Vec3>;

// A STEP file of these lines, each a POLYLINE of two points, in this order.
inline std::string step_of(const std::vector<Line>& lines) {
  std::string entities, items;
  for (std::size_t k = 0; k < lines.size(); ++k)
    add_line(entities, items, 100000 + 3 * static_cast<int>(k), lines[k].first, lines[k].second);
  return step_wireframe(entities, items.substr(1));
}

}  // namespace corvane::test
