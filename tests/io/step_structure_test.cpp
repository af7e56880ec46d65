// STEP files as CAD systems write them: units assigned by the representation
// context, parts placed in assemblies, annotations beside the geometry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "io/discretize.h"
#include "reader_checks.h"
#include "io/step.h"

namespace corvane {
namespace {

using test::expect_point;
using test::step_file;

constexpr double PI = 3.141592653589793;

// Replaces every {NAME} of the template by its number.
std::string fill(std::string text, const std::map<std::string, int>& numbers) {
  for (const auto& [name, number] : numbers) {
    const std::string key = "{" + name + "}";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at))
      text.replace(at, key.size(), std::to_string(number));
  }
  return text;
}

ImportResult read_ok(const std::string& text) { return test::imported(read_step(text)); }

// Both ends of a discretised curve.
std::pair<Vec3, Vec3> ends(const Curve& c) {
  const auto pts = discretize_curve(c, 0.01);
  return {pts.front(), pts.back()};
}

// ---------------------------------------------------------------- units

// A wireframe in inches and degrees as CAD systems write it: the inch and
// the degree are defined from the millimetre and the radian, and the
// context of the representation assigns them. A 10-inch polyline along X,
// and an arc of radius 2 inches trimmed from 30 to 120 degrees.
const char* const INCH_FILE =
    "#{MM}=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
    "#{INM}=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#{MM});\n"
    "#{DIM}=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n"
    "#{INCH}=(CONVERSION_BASED_UNIT('INCH',#{INM})LENGTH_UNIT()NAMED_UNIT(#{DIM}));\n"
    "#{RAD}=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
    "#{DGM}=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#{RAD});\n"
    "#{DEG}=(CONVERSION_BASED_UNIT('DEGREE',#{DGM})NAMED_UNIT(#{DIM})PLANE_ANGLE_UNIT());\n"
    "#{SR}=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
    "#{CTX}=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#{INCH},#{DEG},#{SR}))"
    "REPRESENTATION_CONTEXT('',''));\n"
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(10.,0.,0.));\n#3=POLYLINE('',(#1,#2));\n"
    "#4=DIRECTION('',(0.,0.,1.));\n#5=DIRECTION('',(1.,0.,0.));\n#6=AXIS2_PLACEMENT_3D('',#1,#4,#5);\n"
    "#7=CIRCLE('',#6,2.);\n"
    "#8=TRIMMED_CURVE('',#7,(PARAMETER_VALUE(30.)),(PARAMETER_VALUE(120.)),.T.,.PARAMETER.);\n"
    "#9=GEOMETRIC_CURVE_SET('',(#3,#8));\n"
    "#10=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#9),#{CTX});\n";

TEST(StepContextUnits, InchesAndDegreesWhateverTheNumbering) {
  // Today's highest-number rule would pick the millimetre (or radian) in
  // the numberings where the base unit comes last.
  const std::map<std::string, int> numberings[] = {
      {{"MM", 20}, {"INM", 21}, {"DIM", 22}, {"INCH", 23}, {"RAD", 24}, {"DGM", 25}, {"DEG", 26}, {"SR", 27}, {"CTX", 28}},
      {{"MM", 90}, {"INM", 21}, {"DIM", 22}, {"INCH", 23}, {"RAD", 91}, {"DGM", 25}, {"DEG", 26}, {"SR", 27}, {"CTX", 28}},
      {{"MM", 90}, {"INM", 81}, {"DIM", 82}, {"INCH", 11}, {"RAD", 91}, {"DGM", 85}, {"DEG", 12}, {"SR", 13}, {"CTX", 14}},
  };
  const double degree = 0.0174532925199433;  // the file's own factor
  for (const auto& numbers : numberings) {
    SCOPED_TRACE(testing::Message() << "millimetre #" << numbers.at("MM") << ", inch #" << numbers.at("INCH"));
    const auto r = read_ok(step_file(fill(INCH_FILE, numbers)));
    EXPECT_TRUE(r.warnings.empty());
    ASSERT_EQ(r.curves.size(), 2u);
    const auto& line = std::get<curve::Polyline>(r.curves[0]).points;
    expect_point(line.back(), {254, 0, 0});
    const auto& arc = std::get<curve::Arc>(r.curves[1]);
    EXPECT_DOUBLE_EQ(arc.radius, 50.8);
    EXPECT_NEAR(arc.start_angle, 30 * degree, 1e-15);
    EXPECT_NEAR(arc.end_angle, 120 * degree, 1e-15);
    const auto [a, b] = ends(arc);
    expect_point(a, {50.8 * std::cos(PI / 6), 50.8 * std::sin(PI / 6), 0}, 1e-9);
    expect_point(b, {50.8 * std::cos(2 * PI / 3), 50.8 * std::sin(2 * PI / 3), 0}, 1e-9);
  }
}

TEST(StepContextUnits, ConversionsAndPrecedence) {
  struct Case {
    const char* what;
    std::string units;  // defines #{CTX} (the polyline's context) and whatever it needs
    double scale;       // mm per file unit
    bool warning;
  };
  const std::string mm = "#40=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";
  const std::string metre = "#41=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n";
  const auto context = [](const std::string& units) {
    return "#50=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((" + units +
           "))REPRESENTATION_CONTEXT('',''));\n";
  };
  const Case cases[] = {
      {"the context's millimetre, not a metre declared after it", mm + metre + context("#40"), 1, false},
      {"the context's metre, not a millimetre declared after it", metre + mm + context("#41"), 1000, false},
      {"an inch defined as 0.0254 m", metre + "#42=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.0254),#41);\n"
                                              "#43=(CONVERSION_BASED_UNIT('pouce',#42)LENGTH_UNIT()NAMED_UNIT(*));\n" +
                                              context("#43"),
       25.4, false},
      {"a foot whose measure is missing: by its name",
       "#43=(CONVERSION_BASED_UNIT('FOOT',#99)LENGTH_UNIT()NAMED_UNIT(*));\n" + context("#43"), 304.8, false},
      {"a context without a length unit: the units declared in the file",
       metre + "#44=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n" + context("#44"), 1000, false},
      {"no unit anywhere", context(""), 1, true},
      {"a millimetre that only defines the inch of the file, declared last",
       "#45=(CONVERSION_BASED_UNIT('INCH',#46)LENGTH_UNIT()NAMED_UNIT(*));\n"
       "#46=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#47);\n"
       "#47=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n",
       25.4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_ok(step_file(c.units +
                                     "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(2.,0.,0.));\n"
                                     "#3=POLYLINE('',(#1,#2));\n#4=GEOMETRIC_CURVE_SET('',(#3));\n"
                                     "#5=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#4),#50);\n"));
    ASSERT_EQ(r.curves.size(), 1u);
    EXPECT_DOUBLE_EQ(std::get<curve::Polyline>(r.curves[0]).points.back()[0], 2 * c.scale);
    EXPECT_EQ(r.warnings, c.warning ? std::vector<std::string>{"Unité de longueur non détectée — mm supposés"}
                                    : std::vector<std::string>{});
  }
}

TEST(StepContextUnits, EachRepresentationInItsOwnContext) {
  // A part in metres and a part in millimetres in one file.
  const auto r = read_ok(step_file(
      "#40=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n#41=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
      "#50=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#40))REPRESENTATION_CONTEXT('',''));\n"
      "#51=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#41))REPRESENTATION_CONTEXT('',''));\n"
      "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(2.,0.,0.));\n#3=POLYLINE('',(#1,#2));\n"
      "#4=GEOMETRIC_CURVE_SET('',(#3));\n#5=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#4),#50);\n"
      "#6=CARTESIAN_POINT('',(3.,0.,0.));\n#7=GEOMETRIC_CURVE_SET('',(#6));\n"
      "#8=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#7),#51);\n"));
  ASSERT_EQ(r.curves.size(), 1u);
  EXPECT_EQ(std::get<curve::Polyline>(r.curves[0]).points.back()[0], 2.0);
  ASSERT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.points[0][0], 3000.0);
}

// ---------------------------------------------------------------- assemblies

// A part: a polyline from (0,0,0) to (100,0,0) and a point (0,0,50), in a
// wireframe representation related to the part's shape representation
// (#21, with its origin frame #20) without a transformation. The assembly's
// shape representation is #30. Frames of the assembly: #31 at (500,0,0)
// turned 90° about Z, #32 at (0,0,1000) without turn.
const std::string PART_AND_ASSEMBLY =
    "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
    "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n"
    "#3=DIRECTION('',(0.,0.,1.));\n#4=DIRECTION('',(1.,0.,0.));\n#5=DIRECTION('',(0.,1.,0.));\n"
    "#10=CARTESIAN_POINT('',(0.,0.,0.));\n#11=CARTESIAN_POINT('',(100.,0.,0.));\n#12=POLYLINE('',(#10,#11));\n"
    "#13=CARTESIAN_POINT('',(0.,0.,50.));\n#14=GEOMETRIC_CURVE_SET('',(#12,#13));\n"
    "#15=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#14),#2);\n"
    "#20=AXIS2_PLACEMENT_3D('',#10,#3,#4);\n#21=SHAPE_REPRESENTATION('',(#20),#2);\n"
    "#22=SHAPE_REPRESENTATION_RELATIONSHIP('','',#21,#15);\n"
    "#33=CARTESIAN_POINT('',(500.,0.,0.));\n#34=CARTESIAN_POINT('',(0.,0.,1000.));\n"
    "#31=AXIS2_PLACEMENT_3D('',#33,#3,#5);\n#32=AXIS2_PLACEMENT_3D('',#34,#3,#4);\n"
    "#30=SHAPE_REPRESENTATION('',(#20,#31,#32),#2);\n";

std::string placement_by_relationship(int number, const std::string& child_frame, const std::string& parent_frame) {
  const std::string n = std::to_string(number), t = std::to_string(number + 1);
  return "#" + n + "=(REPRESENTATION_RELATIONSHIP('','',#21,#30)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#" +
         t + ")SHAPE_REPRESENTATION_RELATIONSHIP());\n#" + t + "=ITEM_DEFINED_TRANSFORMATION('',''," + child_frame +
         "," + parent_frame + ");\n";
}

TEST(StepAssemblies, PartsPlacedByTheirOccurrences) {
  struct Case {
    const char* what;
    std::string placements;
    std::vector<std::pair<Vec3, Vec3>> lines;  // expected, in order
    std::vector<Vec3> points;
    std::vector<std::string> warnings;
  };
  // (100,0,0) turned 90° about Z is (0,100,0).
  const Case cases[] = {
      {"no placement: as the file has it", "", {{{0, 0, 0}, {100, 0, 0}}}, {{0, 0, 50}}, {}},
      {"one transformation", placement_by_relationship(40, "#20", "#31"),
       {{{500, 0, 0}, {500, 100, 0}}}, {{500, 0, 50}}, {}},
      {"used twice", placement_by_relationship(40, "#20", "#31") + placement_by_relationship(42, "#20", "#32"),
       {{{500, 0, 0}, {500, 100, 0}}, {{0, 0, 1000}, {100, 0, 1000}}}, {{500, 0, 50}, {0, 0, 1050}}, {}},
      {"a child frame away from the part's origin",
       "#35=CARTESIAN_POINT('',(100.,0.,0.));\n#36=AXIS2_PLACEMENT_3D('',#35,#3,#4);\n" +
           placement_by_relationship(40, "#36", "#32"),
       {{{-100, 0, 1000}, {0, 0, 1000}}}, {{-100, 0, 1050}}, {}},
      {"by a mapped item",
       "#50=REPRESENTATION_MAP(#20,#21);\n#51=MAPPED_ITEM('',#50,#31);\n#52=SHAPE_REPRESENTATION('',(#51),#2);\n",
       {{{500, 0, 0}, {500, 100, 0}}}, {{500, 0, 50}}, {}},
      {"a transformation that cannot be read: left where it is",
       "#40=(REPRESENTATION_RELATIONSHIP('','',#21,#30)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#41)"
       "SHAPE_REPRESENTATION_RELATIONSHIP());\n#41=ITEM_DEFINED_TRANSFORMATION('','',#20,#13);\n",
       {{{0, 0, 0}, {100, 0, 0}}}, {{0, 0, 50}},
       {"#40 REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION : placement non lu — pièce laissée à son origine"}},
      {"the assembly placed in its own part: the link closing the cycle is skipped",
       placement_by_relationship(40, "#20", "#31") +
           "#42=(REPRESENTATION_RELATIONSHIP('','',#30,#21)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#43)"
           "SHAPE_REPRESENTATION_RELATIONSHIP());\n#43=ITEM_DEFINED_TRANSFORMATION('','',#32,#20);\n",
       {{{500, 0, 0}, {500, 100, 0}}}, {{500, 0, 50}},
       {"#42 REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION : placement en boucle ignoré"}},
      {"placed in itself: a cycle",
       "#40=(REPRESENTATION_RELATIONSHIP('','',#21,#15)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#41)"
       "SHAPE_REPRESENTATION_RELATIONSHIP());\n#41=ITEM_DEFINED_TRANSFORMATION('','',#20,#31);\n",
       {{{0, 0, 0}, {100, 0, 0}}}, {{0, 0, 50}},
       {"#40 REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION : placement en boucle ignoré"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_ok(step_file(PART_AND_ASSEMBLY + c.placements));
    EXPECT_EQ(r.warnings, c.warnings);
    ASSERT_EQ(r.curves.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const auto& pts = std::get<curve::Polyline>(r.curves[i]).points;
      expect_point(pts.front(), c.lines[i].first);
      expect_point(pts.back(), c.lines[i].second);
    }
    ASSERT_EQ(r.points.size(), c.points.size());
    for (std::size_t i = 0; i < c.points.size(); ++i) expect_point(r.points[i], c.points[i]);
  }
}

TEST(StepAssemblies, NestedAssembliesCompose) {
  // The part is mapped twice into a sub-assembly (#60: at the origin and
  // at (0,200,0)); the sub-assembly is placed twice in the assembly (at
  // #31 and #32), so the part comes in four times.
  const std::string sub =
      "#60=SHAPE_REPRESENTATION('',(#20,#62,#64,#66),#2);\n#61=REPRESENTATION_MAP(#20,#21);\n"
      "#62=MAPPED_ITEM('',#61,#20);\n#63=CARTESIAN_POINT('',(0.,200.,0.));\n#65=AXIS2_PLACEMENT_3D('',#63,#3,#4);\n"
      "#64=MAPPED_ITEM('',#61,#65);\n#66=AXIS2_PLACEMENT_3D('',#10,#3,#4);\n"
      "#70=(REPRESENTATION_RELATIONSHIP('','',#60,#30)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#71)"
      "SHAPE_REPRESENTATION_RELATIONSHIP());\n#71=ITEM_DEFINED_TRANSFORMATION('','',#66,#31);\n"
      "#72=(REPRESENTATION_RELATIONSHIP('','',#60,#30)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#73)"
      "SHAPE_REPRESENTATION_RELATIONSHIP());\n#73=ITEM_DEFINED_TRANSFORMATION('','',#66,#32);\n";
  const auto r = read_ok(step_file(PART_AND_ASSEMBLY + sub));
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(r.curves.size(), 4u);
  // Each start: the part's origin, moved by the mapping, then by the turn
  // about Z ((x, y) → (−y, x)) and shift of the sub-assembly's placement.
  std::vector<std::pair<Vec3, Vec3>> want = {
      {{500, 0, 0}, {500, 100, 0}},          // mapped at the origin, placed at #31
      {{0, 0, 1000}, {100, 0, 1000}},        // mapped at the origin, placed at #32
      {{300, 0, 0}, {300, 100, 0}},          // mapped at (0,200,0), placed at #31: (−200, 0) + (500, 0)
      {{0, 200, 1000}, {100, 200, 1000}},    // mapped at (0,200,0), placed at #32
  };
  std::vector<std::pair<Vec3, Vec3>> got;
  for (const auto& c : r.curves) {
    const auto& pts = std::get<curve::Polyline>(c).points;
    got.emplace_back(pts.front(), pts.back());
  }
  for (const auto& w : want) {
    const bool found = std::any_of(got.begin(), got.end(), [&](const auto& g) {
      return norm(g.first - w.first) < 1e-9 && norm(g.second - w.second) < 1e-9;
    });
    EXPECT_TRUE(found) << w.first[0] << " " << w.first[1] << " " << w.first[2];
  }
  EXPECT_EQ(r.points.size(), 4u);
}

// Placements by transformation operators: p ↦ origin + scale·(p₀ x + p₁ y
// + p₂ z), the axes completed from those given. Directions: #3 +Z, #4 +X,
// #5 +Y; #6 −X, #7 −Y, #8 (0,3,0), #9 (1,1,0), #80 (0,0,2).
const std::string MORE_DIRECTIONS = "#6=DIRECTION('',(-1.,0.,0.));\n#7=DIRECTION('',(0.,-1.,0.));\n"
                                    "#8=DIRECTION('',(0.,3.,0.));\n#9=DIRECTION('',(1.,1.,0.));\n"
                                    "#80=DIRECTION('',(0.,0.,2.));\n";

// An operator as a simple instance: (name, name, description, axis1,
// axis2, local_origin, scale, axis3).
std::string transformation_operator(int number, const std::string& axis1, const std::string& axis2,
                                    const std::string& origin, const std::string& scale, const std::string& axis3) {
  return "#" + std::to_string(number) + "=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',''," + axis1 + "," + axis2 + "," +
         origin + "," + scale + "," + axis3 + ");\n";
}

std::string mapped_onto(const std::string& op) {
  return op + "#50=REPRESENTATION_MAP(#20,#21);\n#51=MAPPED_ITEM('',#50,#45);\n"
              "#52=SHAPE_REPRESENTATION('',(#51),#2);\n";
}

std::string related_by(const std::string& op) {
  return op + "#40=(REPRESENTATION_RELATIONSHIP('','',#21,#30)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#45)"
              "SHAPE_REPRESENTATION_RELATIONSHIP());\n";
}

TEST(StepAssemblies, PlacedByTransformationOperators) {
  struct Case {
    const char* what;
    std::string placements;  // the operator is #45
    std::pair<Vec3, Vec3> line;
    Vec3 point;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      // A quarter turn about Z at (500,0,0): as the axis placement #31.
      {"mapped item, turned", mapped_onto(transformation_operator(45, "#5", "#6", "#33", "$", "#3")),
       {{500, 0, 0}, {500, 100, 0}}, {500, 0, 50}, {}},
      {"mapped item, turned and scaled by 2", mapped_onto(transformation_operator(45, "#5", "#6", "#33", "2.", "#3")),
       {{500, 0, 0}, {500, 200, 0}}, {500, 0, 100}, {}},
      {"relationship, scaled by 0.5, axes as they come",
       related_by(transformation_operator(45, "$", "$", "#34", "0.5", "$")), {{0, 0, 1000}, {50, 0, 1000}},
       {0, 0, 1025}, {}},
      {"relationship, turned, no scale", related_by(transformation_operator(45, "#5", "$", "#33", "1.", "$")),
       {{500, 0, 0}, {500, 100, 0}}, {500, 0, 50}, {}},
      // axis1 +Y alone: x = +Y; +Y projected off z and x leaves nothing, so
      // y = z × x = −X: the same quarter turn.
      {"only the first axis", mapped_onto(transformation_operator(45, "#5", "$", "#33", "$", "$")),
       {{500, 0, 0}, {500, 100, 0}}, {500, 0, 50}, {}},
      // axis3 +X alone: x = +Y (the default for z along X), y = z × x = +Z.
      {"only the third axis", mapped_onto(transformation_operator(45, "$", "$", "#10", "$", "#4")),
       {{0, 0, 0}, {0, 100, 0}}, {50, 0, 0}, {}},
      // Lengths 3 and 2 are normalised; (1,1,0) loses its part along x = +Y.
      {"axes to normalise and to project", mapped_onto(transformation_operator(45, "#8", "#9", "#10", "$", "#80")),
       {{0, 0, 0}, {0, 100, 0}}, {0, 0, 50}, {}},
      // The names before the axes are not counted: a short instance reads
      // the same from its end.
      {"an instance with one name", "#45=CARTESIAN_TRANSFORMATION_OPERATOR_3D('',#5,#6,#33,2.,#3);\n" +
                                         mapped_onto(""),
       {{500, 0, 0}, {500, 200, 0}}, {500, 0, 100}, {}},
      {"a complex instance",
       "#45=(CARTESIAN_TRANSFORMATION_OPERATOR(#5,#6,#33,2.)CARTESIAN_TRANSFORMATION_OPERATOR_3D(#3)"
       "FUNCTIONALLY_DEFINED_TRANSFORMATION('','')GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM(''));\n" +
           mapped_onto(""),
       {{500, 0, 0}, {500, 200, 0}}, {500, 0, 100}, {}},
      {"an operator without its origin: left where it is",
       mapped_onto(transformation_operator(45, "#5", "#6", "$", "$", "#3")), {{0, 0, 0}, {100, 0, 0}}, {0, 0, 50},
       {"#51 MAPPED_ITEM : placement non lu — pièce laissée à son origine"}},
      {"a scale of zero: left where it is", related_by(transformation_operator(45, "$", "$", "#34", "0.", "$")),
       {{0, 0, 0}, {100, 0, 0}}, {0, 0, 50},
       {"#40 REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION : placement non lu — pièce laissée à son origine"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = read_ok(step_file(PART_AND_ASSEMBLY + MORE_DIRECTIONS + c.placements));
    EXPECT_EQ(r.warnings, c.warnings);
    ASSERT_EQ(r.curves.size(), 1u);
    const auto& pts = std::get<curve::Polyline>(r.curves[0]).points;
    expect_point(pts.front(), c.line.first);
    expect_point(pts.back(), c.line.second);
    ASSERT_EQ(r.points.size(), 1u);
    expect_point(r.points[0], c.point);
  }
}

TEST(StepAssemblies, OperatorsComposeWithAxisPlacements) {
  // The part in a sub-assembly #60, which the assembly places at #31 (a
  // quarter turn about Z at (500,0,0)).
  const std::string sub_placed =
      "#66=AXIS2_PLACEMENT_3D('',#10,#3,#4);\n#60=SHAPE_REPRESENTATION('',(#66,#62),#2);\n"
      "#61=REPRESENTATION_MAP(#20,#21);\n#62=MAPPED_ITEM('',#61,#45);\n"
      "#70=(REPRESENTATION_RELATIONSHIP('','',#60,#30)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#71)"
      "SHAPE_REPRESENTATION_RELATIONSHIP());\n#71=ITEM_DEFINED_TRANSFORMATION('','',#66,#31);\n"
      "#63=CARTESIAN_POINT('',(0.,200.,0.));\n";
  // Inside: mapped by an operator at (0,200,0), a quarter turn, scale 2:
  // (100,0,0) → (0,200,0) + 2·(0,100,0) = (0,400,0); then the turn of #31
  // and its shift: (−400,0,0) + (500,0,0).
  auto r = read_ok(step_file(PART_AND_ASSEMBLY + MORE_DIRECTIONS + sub_placed +
                             transformation_operator(45, "#5", "#6", "#63", "2.", "#3")));
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(r.curves.size(), 1u);
  auto pts = std::get<curve::Polyline>(r.curves[0]).points;
  expect_point(pts.front(), {300, 0, 0});
  expect_point(pts.back(), {100, 0, 0});
  ASSERT_EQ(r.points.size(), 1u);
  expect_point(r.points[0], {300, 0, 100});  // (0,0,50) → (0,200,100) → (−200,0,100) + (500,0,0)

  // Outside: the part mapped at (0,200,0) by an axis placement, the
  // sub-assembly related to the assembly by an operator of scale 0.5 at
  // (0,0,1000): (100,0,0) → (100,200,0) → (50,100,1000).
  const std::string operator_outside =
      "#65=AXIS2_PLACEMENT_3D('',#63,#3,#4);\n#60=SHAPE_REPRESENTATION('',(#20,#62),#2);\n"
      "#61=REPRESENTATION_MAP(#20,#21);\n#62=MAPPED_ITEM('',#61,#65);\n#63=CARTESIAN_POINT('',(0.,200.,0.));\n"
      "#70=(REPRESENTATION_RELATIONSHIP('','',#60,#30)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#45)"
      "SHAPE_REPRESENTATION_RELATIONSHIP());\n" +
      transformation_operator(45, "$", "$", "#34", "0.5", "$");
  r = read_ok(step_file(PART_AND_ASSEMBLY + operator_outside));
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(r.curves.size(), 1u);
  pts = std::get<curve::Polyline>(r.curves[0]).points;
  expect_point(pts.front(), {0, 100, 1000});
  expect_point(pts.back(), {50, 100, 1000});
  ASSERT_EQ(r.points.size(), 1u);
  expect_point(r.points[0], {0, 100, 1025});
}

TEST(StepAssemblies, MirroringOperatorKeepsArcsOnTheirPoints) {
  // A part holding an arc of radius 10 about Z from (10,0,0) to (0,10,0)
  // and a B-spline, mirrored in the XZ plane (axis2 −Y) and scaled by 3:
  // the arc runs from (30,0,0) to (0,−30,0) below the X axis, every point
  // 30 from the origin.
  const std::string part =
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n"
      "#3=DIRECTION('',(0.,0.,1.));\n#4=DIRECTION('',(1.,0.,0.));\n#7=DIRECTION('',(0.,-1.,0.));\n"
      "#10=CARTESIAN_POINT('',(0.,0.,0.));\n#11=AXIS2_PLACEMENT_3D('',#10,#3,#4);\n#12=CIRCLE('',#11,10.);\n"
      "#13=TRIMMED_CURVE('',#12,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.5707963267948966)),.T.,.PARAMETER.);\n"
      "#14=CARTESIAN_POINT('',(0.,10.,0.));\n#15=CARTESIAN_POINT('',(10.,10.,0.));\n"
      "#16=B_SPLINE_CURVE_WITH_KNOTS('',1,(#14,#15),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
      "#17=GEOMETRIC_CURVE_SET('',(#13,#16));\n#18=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#17),#2);\n"
      "#20=SHAPE_REPRESENTATION('',(#11),#2);\n#21=SHAPE_REPRESENTATION_RELATIONSHIP('','',#20,#18);\n"
      "#30=SHAPE_REPRESENTATION('',(#11,#31),#2);\n#32=REPRESENTATION_MAP(#11,#20);\n#31=MAPPED_ITEM('',#32,#45);\n" +
      transformation_operator(45, "#4", "#7", "#10", "3.", "#3");
  const auto r = read_ok(step_file(part));
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(r.curves.size(), 2u);
  const auto& arc = std::get<curve::Arc>(r.curves[0]);
  EXPECT_DOUBLE_EQ(arc.radius, 30.0);
  const auto pts = discretize_curve(arc, 0.01);
  expect_point(pts.front(), {30, 0, 0});
  expect_point(pts.back(), {0, -30, 0});
  // Below the X axis, as the mirror image of an arc above it.
  double off_circle = 0, highest = -30;
  for (const Vec3& p : pts) {
    off_circle = std::max(off_circle, std::abs(norm(p) - 30.0));
    highest = std::max(highest, p[1]);
  }
  EXPECT_LT(off_circle, 1e-9);
  EXPECT_LE(highest, 1e-9);
  const auto spline = discretize_curve(r.curves[1], 0.01);
  expect_point(spline.front(), {0, -30, 0});
  expect_point(spline.back(), {30, -30, 0});
}

TEST(StepAssemblies, OccurrencesAreBounded) {
  // Twenty levels of sub-assemblies, each holding the level below twice:
  // 2^20 occurrences of the part, of which the first 100 000 come in.
  std::string text = PART_AND_ASSEMBLY;
  int previous = 21;
  for (int level = 0; level < 20; ++level) {
    const int rep = 1000 + 10 * level;
    text += "#" + std::to_string(rep) + "=SHAPE_REPRESENTATION('',(#20,#" + std::to_string(rep + 2) + ",#" +
            std::to_string(rep + 3) + "),#2);\n#" + std::to_string(rep + 1) + "=REPRESENTATION_MAP(#20,#" +
            std::to_string(previous) + ");\n#" + std::to_string(rep + 2) + "=MAPPED_ITEM('',#" +
            std::to_string(rep + 1) + ",#20);\n#" + std::to_string(rep + 3) + "=MAPPED_ITEM('',#" +
            std::to_string(rep + 1) + ",#32);\n";
    previous = rep;
  }
  const auto r = read_ok(step_file(text));
  EXPECT_EQ(r.curves.size(), STEP_MAX_OCCURRENCES);
  ASSERT_FALSE(r.warnings.empty());
  EXPECT_EQ(r.warnings.back(), "#21 : plus de 100000 occurrences — les suivantes sont ignorées");
}

// ---------------------------------------------------------------- annotations

TEST(StepAnnotations, NotesAreSetAside) {
  // A frame polyline in the part's wireframe, and a PMI note drawn with
  // three polylines gathered under an annotation occurrence of a
  // draughting model, also styled on its own.
  const std::string base =
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n"
      "#10=CARTESIAN_POINT('',(0.,0.,0.));\n#11=CARTESIAN_POINT('',(100.,0.,0.));\n#12=POLYLINE('',(#10,#11));\n"
      "#13=GEOMETRIC_CURVE_SET('',(#12));\n"
      "#14=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#13),#2);\n"
      "#20=CARTESIAN_POINT('',(1.,1.,0.));\n#21=CARTESIAN_POINT('',(2.,3.,0.));\n#22=CARTESIAN_POINT('',(3.,1.,0.));\n"
      "#23=POLYLINE('',(#20,#21));\n#24=POLYLINE('',(#21,#22));\n#25=POLYLINE('',(#20,#22));\n"
      "#26=GEOMETRIC_CURVE_SET('note',(#23,#24,#25,#20));\n"
      "#27=CURVE_STYLE('',#28,POSITIVE_LENGTH_MEASURE(0.5),#29);\n"
      "#28=DRAUGHTING_PRE_DEFINED_CURVE_FONT('continuous');\n#29=COLOUR_RGB('',0.,0.,0.);\n"
      "#30=PRESENTATION_STYLE_ASSIGNMENT((#27));\n#31=ANNOTATION_CURVE_OCCURRENCE('',(#30),#26);\n"
      "#32=DRAUGHTING_MODEL('',(#31),#2);\n#33=STYLED_ITEM('',(#30),#26);\n"
      "#34=PRESENTATION_LAYER_ASSIGNMENT('PMI','',(#26));\n";
  auto r = read_ok(step_file(base));
  ASSERT_EQ(r.curves.size(), 1u);
  expect_point(std::get<curve::Polyline>(r.curves[0]).points.back(), {100, 0, 0});
  EXPECT_TRUE(r.points.empty());
  EXPECT_EQ(r.surface_curves_skipped, 3u);
  EXPECT_TRUE(r.unsupported.empty());  // ANNOTATION_CURVE_OCCURRENCE is not a curve to count
  EXPECT_TRUE(r.warnings.empty());

  // The same set listed in the part's wireframe as well is frame geometry.
  std::string shared = base;
  shared.replace(shared.find("(#13),#2"), 8, "(#13,#26),#2");
  r = read_ok(step_file(shared));
  EXPECT_EQ(r.curves.size(), 4u);
  EXPECT_EQ(r.points.size(), 1u);
  EXPECT_EQ(r.surface_curves_skipped, 0u);

  // A leader drawn as a bare polyline under the occurrence, in a file with
  // no other curve: not taken as a free curve either.
  r = read_ok(step_file(
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#20=CARTESIAN_POINT('',(1.,1.,0.));\n#21=CARTESIAN_POINT('',(2.,3.,0.));\n#23=POLYLINE('',(#20,#21));\n"
      "#31=LEADER_CURVE('',(),#23);\n#32=DRAUGHTING_CALLOUT('',(#31));\n"
      "#40=CARTESIAN_POINT('',(5.,5.,0.));\n#41=CARTESIAN_POINT('',(6.,5.,0.));\n#42=POLYLINE('',(#40,#41));\n"));
  ASSERT_EQ(r.curves.size(), 1u);
  expect_point(std::get<curve::Polyline>(r.curves[0]).points.front(), {5, 5, 0});
  EXPECT_EQ(r.surface_curves_skipped, 1u);
  EXPECT_TRUE(r.unsupported.empty());
}

}  // namespace
}  // namespace corvane
