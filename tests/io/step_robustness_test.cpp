// Damaged STEP files: every copy must give curves or an error, never a
// crash, a hang or runaway memory. Run under the sanitizers as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "io/discretize.h"
#include "io/step.h"

namespace corvane {
namespace {

// A file that goes through every conversion path of the reader.
const char* const RICH_STEP = R"(ISO-10303-21;
HEADER;
FILE_DESCRIPTION(('robustesse'),'2;1');
FILE_NAME('cadre.stp','2026-01-01T00:00:00',(''),(''),'','','');
FILE_SCHEMA(('AUTOMOTIVE_DESIGN'));
ENDSEC;
DATA;
#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));
#3=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925),#4);
#4=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));
#6=(CONVERSION_BASED_UNIT('DEGREE',#3)NAMED_UNIT(#7)PLANE_ANGLE_UNIT());
#10=CARTESIAN_POINT('',(0.,0.,0.));
#11=CARTESIAN_POINT('',(100.,0.,0.));
#12=CARTESIAN_POINT('',(100.,100.,0.));
#13=CARTESIAN_POINT('',(0.,100.,25.5));
#14=DIRECTION('',(0.,0.,1.));
#15=DIRECTION('',(1.,0.,0.));
#16=AXIS2_PLACEMENT_3D('',#10,#14,#15);
#17=CIRCLE('',#16,50.);
#18=VECTOR('',#15,1.);
#19=LINE('',#10,#18);
#20=POLYLINE('',(#10,#11,#12,#13));
#21=TRIMMED_CURVE('',#17,(PARAMETER_VALUE(30.)),(PARAMETER_VALUE(120.)),.F.,.PARAMETER.);
#22=TRIMMED_CURVE('',#19,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(100.)),.T.,.PARAMETER.);
#23=B_SPLINE_CURVE_WITH_KNOTS('',3,(#10,#11,#12,#13),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);
#24=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#11,#12,#13),.UNSPECIFIED.,.F.,.F.)B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,0.707106781,1.))REPRESENTATION_ITEM(''));
#25=TRIMMED_CURVE('',#24,(PARAMETER_VALUE(0.8)),(PARAMETER_VALUE(0.2)),.F.,.PARAMETER.);
#26=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#22);
#27=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.F.,#21);
#28=COMPOSITE_CURVE('',(#26,#27),.F.);
#30=VERTEX_POINT('',#11);
#31=VERTEX_POINT('',#12);
#32=EDGE_CURVE('',#30,#31,#19,.T.);
#33=EDGE_CURVE('',#30,#31,#17,.F.);
#34=EDGE_CURVE('',#30,#31,#23,.T.);
#35=CONNECTED_EDGE_SET('',(#32,#33,#34));
#40=ORIENTED_EDGE('',*,*,#33,.T.);
#41=EDGE_LOOP('',(#40));
#42=FACE_OUTER_BOUND('',#41,.T.);
#43=PLANE('',#16);
#44=ADVANCED_FACE('',(#42),#43,.T.);
#45=ELLIPSE('',#16,20.,10.);
#46=LINE('',#11,#18);
#50=CARTESIAN_POINT('',(7.,8.,9.));
#51=GEOMETRIC_CURVE_SET('',(#20,#21,#25,#28,#23,#50,#43,#45,#19,#46));
#52=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#51,#35),#60);
ENDSEC;
END-ISO-10303-21;
)";

// Reads the file and discretises what it yields, as the import driver does.
// Returns whether the reader accepted the file.
bool import_and_discretise(const std::string& name, const std::string& bytes) {
  const auto r = parse_cad_file(name, bytes);
  if (!r.ok()) {
    const auto* invalid = std::get_if<import_error::Invalid>(&r.error());
    EXPECT_TRUE(invalid && !invalid->message.empty());
    return false;
  }
  for (const auto& c : r->curves) {
    const auto pts = discretize_curve(c, 1.0);
    EXPECT_LE(pts.size(), static_cast<std::size_t>(MAX_CURVE_PIECES) + 1);
    if (const auto* poly = std::get_if<curve::Polyline>(&c)) {
      EXPECT_GE(poly->points.size(), 2u);
    }
  }
  return true;
}

TEST(StepRobustness, SeedIsReadWhole) {
  const auto r = read_step(RICH_STEP);
  ASSERT_TRUE(r.ok()) << import_error_text(r.error());
  // Edges #32–#34, then the set: polyline, arc, B-spline and the
  // composite's two pieces; #23 and #19 are already taken by edges #34 and
  // #32, the ellipse gives nothing and the bare line #46 a warning.
  // The degree unit (#6) is declared after the radian (#4) and applies.
  EXPECT_EQ(r->curves.size(), 3u + 5u);
  EXPECT_EQ(r->points.size(), 1u);
  EXPECT_EQ(r->surface_curves_skipped, 1u);  // the plane listed in the set
  EXPECT_EQ(r->warnings, std::vector<std::string>{
                             "#46 LINE non bornée ignorée (pas de trimming) — exporter en courbes bornées"});
  EXPECT_EQ(r->unsupported, (std::vector<std::pair<std::string, u64>>{{"ELLIPSE", 1}}));
  // #21 runs against its circle from 30° to 120°: the arc from 120° round to
  // 390°, a degree being the file's 0.0174532925 rad.
  const auto& arc = std::get<curve::Arc>(r->curves[4]);
  EXPECT_NEAR(arc.start_angle, 120 * 0.0174532925, 1e-12);
  EXPECT_NEAR(arc.end_angle, 30 * 0.0174532925 + 6.283185307179586, 1e-12);
}

TEST(StepRobustness, TruncatedCopies) {
  const std::string seed = RICH_STEP;
  int accepted = 0;
  for (std::size_t len = 0; len <= seed.size(); len += 3) accepted += import_and_discretise("x.stp", seed.substr(0, len));
  // Copies cut before "DATA;" or inside an instance fail; some cut between
  // instances are read.
  EXPECT_GT(accepted, 0);
}

TEST(StepRobustness, MutatedCopies) {
  const std::string seed = RICH_STEP;
  const char* const pieces[] = {"(",  ")",  "#",     ",",    ";",        "'",     "$",     "*",        ".",
                                "=",  "0",  "9",     "E",    "-",        "/*",    "*/",    "\n",       "1E308",
                                "-1E308", "1E-320", "0.", "#0", "#18446744073709551615", "#99999", ".F.", "((((",
                                "PARAMETER_VALUE(", "\xA0", "\x85", "\xFF"};
  std::mt19937 rng(20260501);
  int accepted = 0;
  for (int k = 0; k < 10000; ++k) {
    std::string copy = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t pos = rng() % copy.size();
      switch (rng() % 4) {
        case 0:  // overwrite one character
          copy[pos] = pieces[rng() % std::size(pieces)][0];
          break;
        case 1:  // insert a piece
          copy.insert(pos, pieces[rng() % std::size(pieces)]);
          break;
        case 2:  // delete a run
          copy.erase(pos, 1 + rng() % 40);
          break;
        default: {  // duplicate a run elsewhere
          const std::size_t from = rng() % copy.size();
          copy.insert(pos, copy.substr(from, 1 + rng() % 200));
        }
      }
    }
    accepted += import_and_discretise("x.step", copy);
  }
  EXPECT_GT(accepted, 300);
}

// A file as CAD systems write assemblies: units assigned by a context,
// an inch defined from the millimetre, a part placed twice by
// transformations and once by a mapped item, a closed B-spline trimmed
// across its seam, an edge on a B-spline, a PMI note and named texts with
// string directives.
const char* const ASSEMBLY_STEP = R"(ISO-10303-21;
HEADER;
FILE_NAME('ch\X2\00E2\X0\ssis.stp','2026-01-01T00:00:00',(''),(''),'','','');
ENDSEC;
DATA;
#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));
#2=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#1);
#3=(CONVERSION_BASED_UNIT('INCH',#2)LENGTH_UNIT()NAMED_UNIT(*));
#4=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));
#5=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925),#4);
#6=(CONVERSION_BASED_UNIT('DEGREE',#5)NAMED_UNIT(*)PLANE_ANGLE_UNIT());
#7=(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());
#8=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#3,#6,#7))REPRESENTATION_CONTEXT('',''));
#9=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1,#4,#7))REPRESENTATION_CONTEXT('',''));
#10=DIRECTION('',(0.,0.,1.));
#11=DIRECTION('',(1.,0.,0.));
#12=DIRECTION('',(0.,1.,0.));
#20=CARTESIAN_POINT('',(0.,0.,0.));
#21=CARTESIAN_POINT('',(10.,0.,0.));
#22=CARTESIAN_POINT('',(10.,10.,0.));
#23=CARTESIAN_POINT('',(0.,10.,0.));
#24=POLYLINE('pi\S\}ce',(#20,#21,#22));
#25=B_SPLINE_CURVE_WITH_KNOTS('',1,(#20,#21,#22,#23,#20),.POLYLINE_FORM.,.T.,.F.,(2,1,1,1,2),(0.,1.,2.,3.,4.),.U.);
#26=TRIMMED_CURVE('',#25,(PARAMETER_VALUE(3.5)),(PARAMETER_VALUE(0.5)),.T.,.PARAMETER.);
#27=CARTESIAN_POINT('',(0.,5.,0.));
#28=CARTESIAN_POINT('',(5.,0.,0.));
#29=VERTEX_POINT('',#27);
#30=VERTEX_POINT('',#28);
#31=EDGE_CURVE('',#29,#30,#25,.T.);
#32=CONNECTED_EDGE_SET('',(#31));
#33=AXIS2_PLACEMENT_3D('',#20,#10,#11);
#34=CIRCLE('',#33,2.);
#35=TRIMMED_CURVE('',#34,(PARAMETER_VALUE(30.)),(PARAMETER_VALUE(120.)),.T.,.PARAMETER.);
#36=GEOMETRIC_CURVE_SET('',(#24,#26,#35,#27));
#37=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('\X2\00E9\X0\',(#36,#32),#8);
#38=SHAPE_REPRESENTATION('',(#33),#8);
#39=SHAPE_REPRESENTATION_RELATIONSHIP('','',#38,#37);
#40=CARTESIAN_POINT('',(500.,0.,0.));
#41=AXIS2_PLACEMENT_3D('',#40,#10,#12);
#42=CARTESIAN_POINT('',(0.,0.,1000.));
#43=AXIS2_PLACEMENT_3D('',#42,#10,#11);
#44=SHAPE_REPRESENTATION('',(#33,#41,#43,#53),#9);
#45=(REPRESENTATION_RELATIONSHIP('','',#38,#44)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#46)SHAPE_REPRESENTATION_RELATIONSHIP());
#46=ITEM_DEFINED_TRANSFORMATION('','',#33,#41);
#47=(REPRESENTATION_RELATIONSHIP('','',#38,#44)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#48)SHAPE_REPRESENTATION_RELATIONSHIP());
#48=ITEM_DEFINED_TRANSFORMATION('','',#33,#43);
#52=REPRESENTATION_MAP(#33,#38);
#53=MAPPED_ITEM('',#52,#43);
#60=POLYLINE('',(#21,#22));
#61=GEOMETRIC_CURVE_SET('',(#60));
#62=ANNOTATION_CURVE_OCCURRENCE('',(),#61);
#63=DRAUGHTING_MODEL('',(#62),#9);
#64=ELLIPSE('',#33,3.,2.);
#65=HYPERBOLA('',#33,3.,2.);
ENDSEC;
END-ISO-10303-21;
)";

TEST(StepRobustness, AssemblySeedIsReadWhole) {
  const auto r = read_step(ASSEMBLY_STEP);
  ASSERT_TRUE(r.ok()) << import_error_text(r.error());
  // The part's curves: the edge's piece across the seam (two), the
  // polyline, the seam piece of #26 (two) and the arc, three times.
  EXPECT_EQ(r->curves.size(), 3u * 6u);
  // The point (0, 5) in inches, placed in the assembly's millimetres: at
  // (500, 0, 0) turned a quarter about Z, and twice at (0, 0, 1000).
  ASSERT_EQ(r->points.size(), 3u);
  std::vector<Vec3> points = r->points;
  std::sort(points.begin(), points.end());
  const std::vector<Vec3> want = {{0, 127, 1000}, {0, 127, 1000}, {373, 0, 0}};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_LT(norm(points[i] - want[i]), 1e-9) << i;
  EXPECT_EQ(r->surface_curves_skipped, 1u);  // the note's polyline
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_EQ(r->unsupported, (std::vector<std::pair<std::string, u64>>{{"ELLIPSE", 1}, {"HYPERBOLA", 1}}));
}

TEST(StepRobustness, MutatedAssemblies) {
  const std::string seed = ASSEMBLY_STEP;
  const char* const pieces[] = {"(", ")", "#", ",", ";", "'", "$", "*", "\\", "\\S\\", "\\X2\\", "\\X0\\",
                                "\\PB\\", "#38", "#44", "#33", "#25", "0", "-1", "1E300", "MAPPED_ITEM(", ".T."};
  std::mt19937 rng(7);
  int accepted = 0;
  for (int k = 0; k < 3000; ++k) {
    std::string copy = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t pos = rng() % copy.size();
      switch (rng() % 3) {
        case 0:
          copy.insert(pos, pieces[rng() % std::size(pieces)]);
          break;
        case 1:
          copy.erase(pos, 1 + rng() % 30);
          break;
        default: {
          const std::size_t from = rng() % copy.size();
          copy.insert(pos, copy.substr(from, 1 + rng() % 200));
        }
      }
    }
    accepted += import_and_discretise("x.stp", copy);
  }
  EXPECT_GT(accepted, 300);
}

// Curve forms and placements: keywords in mixed case, a uniform closed
// curve trimmed beyond its domain, rational and plain quasi-uniform curves,
// a part mapped by a transformation operator (a simple instance) into a
// sub-assembly related to the root by another (a complex instance, which
// mirrors).
const char* const FORMS_STEP = R"(ISO-10303-21;
Header;
FILE_NAME('cadre\X\0Aformes.stp','2026-01-01T00:00:00',(''),(''),'','','');
EndSec;
Data;
#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));
#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));
#3=DIRECTION('',(0.,0.,1.));
#4=DIRECTION('',(1.,0.,0.));
#5=DIRECTION('',(0.,1.,0.));
#6=DIRECTION('',(0.,-1.,0.));
#10=CARTESIAN_POINT('',(0.,0.,0.));
#11=CARTESIAN_POINT('',(100.,0.,0.));
#12=CARTESIAN_POINT('',(100.,100.,0.));
#13=CARTESIAN_POINT('',(0.,100.,0.));
#14=Cartesian_Point('',(50.,150.,0.));
#20=Uniform_Curve('',3,(#10,#11,#12,#13,#14,#10,#11,#12),.UNSPECIFIED.,.T.,.F.);
#21=Trimmed_Curve('',#20,(PARAMETER_VALUE(4.5)),(Parameter_Value(6.5)),.T.,.PARAMETER.);
#22=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#11,#12,#13),.UNSPECIFIED.,.F.,.F.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()QUASI_UNIFORM_CURVE()RATIONAL_B_SPLINE_CURVE((1.,0.5,1.))REPRESENTATION_ITEM(''));
#23=QUASI_UNIFORM_CURVE('',1,(#10,#11,#12),.UNSPECIFIED.,.F.,.F.);
#24=geometric_curve_set('',(#21,#22,#23,#14));
#25=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#24),#2);
#26=AXIS2_PLACEMENT_3D('',#10,#3,#4);
#27=SHAPE_REPRESENTATION('',(#26),#2);
#28=SHAPE_REPRESENTATION_RELATIONSHIP('','',#27,#25);
#30=SHAPE_REPRESENTATION('',(#26,#32),#2);
#31=REPRESENTATION_MAP(#26,#27);
#32=MAPPED_ITEM('',#31,#33);
#33=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',#5,#6,#11,2.,#3);
#34=SHAPE_REPRESENTATION('',(#26),#2);
#35=(REPRESENTATION_RELATIONSHIP('','',#30,#34)REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(#36)SHAPE_REPRESENTATION_RELATIONSHIP());
#36=(CARTESIAN_TRANSFORMATION_OPERATOR(#4,#6,#12,0.5)CARTESIAN_TRANSFORMATION_OPERATOR_3D(#3)FUNCTIONALLY_DEFINED_TRANSFORMATION('','')GEOMETRIC_REPRESENTATION_ITEM()REPRESENTATION_ITEM(''));
EndSec;
End-ISO-10303-21;
)";

TEST(StepRobustness, FormsSeedIsReadWhole) {
  const auto r = read_step(FORMS_STEP);
  ASSERT_TRUE(r.ok()) << import_error_text(r.error());
  // #21 across the seam (two pieces), #22 and #23.
  EXPECT_EQ(r->curves.size(), 4u);
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_TRUE(r->unsupported.empty());
  // (50,150,0): by #33 (x = +Y, y completed to −X, scale 2, at (100,0,0))
  // to (−200,100,0), then by #36 (x = +X, y = −Y, scale 0.5, at
  // (100,100,0)) to (0,50,0).
  ASSERT_EQ(r->points.size(), 1u);
  EXPECT_LT(norm(r->points[0] - Vec3{0, 50, 0}), 1e-9);
}

TEST(StepRobustness, MutatedForms) {
  const std::string seed = FORMS_STEP;
  const char* const pieces[] = {"(", ")", "#", ",", ";", "'", "$", "*", "0.", "-1.", "1E300", "#33", "#36", "#20",
                                ".T.", ".F.", "PARAMETER_VALUE(", "UNIFORM_CURVE(", "QUASI_UNIFORM_CURVE()",
                                "CARTESIAN_TRANSFORMATION_OPERATOR_3D(", "EndSec;", "Data;", "\\X\\0A", "\r"};
  std::mt19937 rng(36);
  int accepted = 0;
  for (int k = 0; k < 3000; ++k) {
    std::string copy = seed;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t pos = rng() % copy.size();
      switch (rng() % 3) {
        case 0:
          copy.insert(pos, pieces[rng() % std::size(pieces)]);
          break;
        case 1:
          copy.erase(pos, 1 + rng() % 30);
          break;
        default: {
          const std::size_t from = rng() % copy.size();
          copy.insert(pos, copy.substr(from, 1 + rng() % 200));
        }
      }
    }
    accepted += import_and_discretise("x.stp", copy);
  }
  EXPECT_GT(accepted, 300);
}

TEST(StepRobustness, DeepAndRepetitiveStructures) {
  const std::string head = "ISO-10303-21;\nDATA;\n#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";
  // Deep nesting of lists, typed values and enumerations-in-lists.
  for (const std::string open : {"(", "T(", "(.X.,"}) {
    std::string text = head + "#2=A(";
    for (int i = 0; i < 200000; ++i) text += open;
    EXPECT_FALSE(import_and_discretise("x.stp", text));
  }
  // Long chains of references through the reachability walks: 200 000
  // shells each naming the next, and a set naming them all.
  std::string chain = head;
  for (int i = 0; i < 200000; ++i)
    chain += "#" + std::to_string(10 + i) + "=CLOSED_SHELL('',(#" + std::to_string(11 + i) + "));\n";
  chain += "#5=GEOMETRIC_SET('',(#10));\n";
  EXPECT_TRUE(import_and_discretise("x.stp", chain));
  // A B-spline with a huge multiplicity, repeated: refused, not expanded.
  std::string splines = head + "#2=CARTESIAN_POINT('',(0.,0.,0.));\n#3=CARTESIAN_POINT('',(1.,0.,0.));\n";
  for (int i = 0; i < 2000; ++i)
    splines += "#" + std::to_string(10 + i) +
               "=B_SPLINE_CURVE_WITH_KNOTS('',1,(#2,#3),.U.,.F.,.F.,(2,999990),(0.,1.),.U.);\n";
  const auto r = read_step(splines);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->curves.size(), 2000u);
  for (const auto& c : r->curves) EXPECT_EQ(std::get<curve::Nurbs>(c).knots.size(), 4u);
  // Sparse, hostile instance numbers.
  std::string sparse = head;
  for (u64 i = 1; i <= 20000; ++i)
    sparse += "#" + std::to_string(i * 1000003ull * 65537ull) + "=CARTESIAN_POINT('',(1.,2.,3.));\n";
  sparse += "#7=GEOMETRIC_SET('',(#" + std::to_string(1000003ull * 65537ull) + "));\n";
  const auto s = read_step(sparse);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->points.size(), 1u);
}

}  // namespace
}  // namespace corvane
