#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/import_driver.h"
#include "app/frame_fixture.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/project.h"
#include "core/value_limits.h"
#include "io/iges_fixture.h"
#include "io/reader_checks.h"
#include "io/step_export.h"

namespace corvane {
namespace {

std::string frame_step() {
  return platform::read_file(platform::path_from_utf8(CORVANE_SOURCE_DIR "/tests/app/data/frame.step")).value();
}

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)take_platform_events();
    set_ui_language(0);
    app.model = new_project_model(Preferences{});
  }
  void TearDown() override { set_ui_language(0); }
  CorvaneApp app;
};

TEST_F(ImportTest, FilesThatCannotBeReadOnlyOpenTheErrorWindow) {
  struct Row {
    std::string path;
    std::string bytes;
    std::string error;
  };
  const Row rows[] = {
      {"/plans/portique.dxf", frame_step(), "Format non reconnu : dxf"},
      {"/plans/PORTIQUE.Dxf", frame_step(), "Format non reconnu : dxf"},
      {"", frame_step(), "Format non reconnu : "},   // no last component: an empty name
      {"/", frame_step(), "Format non reconnu : "},
      {"/plans/..", frame_step(), "Format non reconnu : "},
      {"/plans/portique.stp", "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.))\n",
       "Fichier invalide : "},
  };
  for (const Row& r : rows) {
    app.status = "avant";
    app.error_text.reset();
    app.overlap_pairs = {{1, 2}};
    const Model before = app.model;
    import_cad(app, r.path, r.bytes);
    ASSERT_TRUE(app.error_text) << r.path;
    if (r.error == "Fichier invalide : ") {
      EXPECT_EQ(app.error_text->rfind(r.error, 0), 0u) << *app.error_text;
    } else {
      EXPECT_EQ(*app.error_text, r.error) << r.path;
    }
    EXPECT_TRUE(app.undo_stack.empty()) << r.path;
    EXPECT_EQ(app.model, before) << r.path;
    EXPECT_EQ(app.status, "avant") << r.path;
    EXPECT_FALSE(app.import_report) << r.path;
    EXPECT_EQ(app.overlap_pairs.size(), 1u) << r.path;
  }
}

TEST_F(ImportTest, TheFrameImportedTwiceIsOneEditEach) {
  const Model empty = app.model;
  import_cad(app, "/plans/frame.step", frame_step());
  ASSERT_FALSE(app.error_text);
  // Four two-point polylines: eight points, four joints, four welded onto earlier ones.
  EXPECT_EQ(app.status, "Import : 4 courbes → 4 segments, 4 nœuds (4 fusions).");
  EXPECT_EQ(app.undo_stack.size(), 1u);
  EXPECT_EQ(app.model.segments.size(), 4u);
  for (const auto& [id, s] : app.model.segments) EXPECT_EQ(s.source, std::optional<std::string>("frame.step"));
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->segments_created, 4u);
  EXPECT_EQ(app.import_report->nodes_created, 4u);
  EXPECT_TRUE(app.overlap_pairs.empty());
  // The camera frames the 4000 × 3000 portal: half diagonal 2500 mm.
  EXPECT_EQ(app.camera.target, (Vec3{2000, 0, 1500}));
  EXPECT_NEAR(app.camera.distance, 1.2 * 2500 / std::sin(std::numbers::pi / 8), 1e-9);
  const Model once = app.model;

  // The second time as the open dialog hands the file over.
  push_platform_event({PlatformEventKind::FileRead, FileAction::ImportCad, "/plans/frame.step", frame_step()});
  handle_platform_events(app);
  EXPECT_EQ(app.status, "Import : 4 courbes → 0 segments, 4 nœuds (8 fusions).");
  EXPECT_EQ(app.import_report->duplicates, 4u);
  EXPECT_EQ(app.undo_stack.size(), 2u);

  undo(app);
  Model expected = once;
  expected.revision = app.model.revision;
  EXPECT_EQ(app.model, expected);
  undo(app);  // one undo removes a whole import
  expected = empty;
  expected.revision = app.model.revision;
  EXPECT_EQ(app.model, expected);
  EXPECT_TRUE(app.import_report);  // the report stays
}

TEST_F(ImportTest, EnglishStatusAndTheCameraOnASingleJoint) {
  set_ui_language(1);
  // A STEP file holding one isolated point only.
  Model point;
  (void)add_node(point, {10, 20, 30});
  import_cad(app, "/plans/point.stp", write_step(point, "point.stp", "2026-08-10T14:30:05"));
  ASSERT_FALSE(app.error_text) << *app.error_text;
  EXPECT_EQ(app.status, "Import : 0 curves → 0 segments, 1 nodes (0 merges). 1 isolated points.");
  EXPECT_EQ(app.camera.target, (Vec3{10, 20, 30}));
  EXPECT_EQ(app.camera.distance, 5000);  // a single joint: the distance stays
  EXPECT_EQ(app.undo_stack.size(), 1u);
}

TEST_F(ImportTest, OverlapsOfTheImportAwaitArbitration) {
  // Two collinear segments overlapping over 50 mm.
  Model drawn;
  const u64 a = *add_node(drawn, {0, 0, 0}), b = *add_node(drawn, {100, 0, 0});
  const u64 c = *add_node(drawn, {50, 0, 0}), d = *add_node(drawn, {150, 0, 0});
  (void)add_segment(drawn, a, b);
  (void)add_segment(drawn, c, d);
  import_cad(app, "/plans/double.stp", write_step(drawn, "double.stp", "2026-08-10T14:30:05"));
  ASSERT_TRUE(app.import_report);
  EXPECT_FALSE(app.import_report->overlaps.empty());
  EXPECT_EQ(app.overlap_pairs, app.import_report->overlaps);
  // Every listed pair names two segments of the model.
  for (const auto& [x, y] : app.overlap_pairs) {
    EXPECT_TRUE(app.model.segments.contains(x));
    EXPECT_TRUE(app.model.segments.contains(y));
  }
  // Undo leaves the list; a later import replaces it, also by an empty one.
  undo(app);
  EXPECT_FALSE(app.overlap_pairs.empty());
  import_cad(app, "/plans/frame.step", frame_step());
  EXPECT_TRUE(app.overlap_pairs.empty());
}

TEST_F(ImportTest, StatusCarriesTheNonZeroCountsAndThreeWarnings) {
  ImportResult result;
  result.curves.resize(7);
  result.unsupported = {{"CONIC", 2}, {"HYPERBOLA", 3}};
  result.surface_curves_skipped = 9;
  result.warnings = {"un", "deux", "trois", "quatre", "cinq"};
  WireframeImportReport report;
  report.segments_created = 6;
  report.merged_points = 5;
  report.isolated_points = 1;
  report.links = 2;
  EXPECT_EQ(import_status(result, report, 12),
            "Import : 7 courbes → 6 segments, 12 nœuds (5 fusions). 1 points isolés. 2 liaisons de croisement "
            "créées. 9 courbes de faces, surfaces ou solides écartées (seul le filaire est importé). 5 courbes "
            "filaires non prises en charge. ⚠ un ⚠ deux ⚠ trois");
  set_ui_language(1);
  result.warnings.resize(1);
  report.isolated_points = 0;
  report.links = 0;
  result.surface_curves_skipped = 0;
  EXPECT_EQ(import_status(result, report, 12),
            "Import : 7 curves → 6 segments, 12 nodes (5 merges). 5 unsupported wireframe curves. ⚠ un");
}

// ---- geometry beyond the coordinate limit
//
// A STEP wireframe in millimetres holding an ordinary 1 m line (#12) and the
// given items; #13 is a placement at the origin for circles.
std::string step_wireframe(const std::string& entities, const std::string& items) {
  return test::step_file(
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n"
      "#3=DIRECTION('',(0.,0.,1.));\n#4=DIRECTION('',(1.,0.,0.));\n"
      "#10=CARTESIAN_POINT('',(0.,0.,0.));\n#11=CARTESIAN_POINT('',(1000.,0.,0.));\n#12=POLYLINE('',(#10,#11));\n"
      "#13=AXIS2_PLACEMENT_3D('',#10,#3,#4);\n" +
      entities + "#90=GEOMETRIC_CURVE_SET('',(" + items +
      "));\n#91=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#90),#2);\n");
}

// A part (a 100 mm line and a point) mapped into an assembly by a
// transformation operator of scale 1e308: finite, yet every point but the
// part's origin lands at infinity.
std::string step_scaled_part() {
  return test::step_file(
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n"
      "#3=DIRECTION('',(0.,0.,1.));\n#4=DIRECTION('',(1.,0.,0.));\n"
      "#10=CARTESIAN_POINT('',(0.,0.,0.));\n#11=CARTESIAN_POINT('',(100.,0.,0.));\n#12=POLYLINE('',(#10,#11));\n"
      "#13=CARTESIAN_POINT('',(0.,0.,50.));\n#14=GEOMETRIC_CURVE_SET('',(#12,#13));\n"
      "#15=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#14),#2);\n"
      "#20=AXIS2_PLACEMENT_3D('',#10,#3,#4);\n#21=SHAPE_REPRESENTATION('',(#20),#2);\n"
      "#22=SHAPE_REPRESENTATION_RELATIONSHIP('','',#21,#15);\n#33=CARTESIAN_POINT('',(500.,0.,0.));\n"
      "#45=CARTESIAN_TRANSFORMATION_OPERATOR_3D('','','',$,$,#33,1.E308,$);\n"
      "#50=REPRESENTATION_MAP(#20,#21);\n#51=MAPPED_ITEM('',#50,#45);\n#52=SHAPE_REPRESENTATION('',(#51),#2);\n");
}

const std::string STEP_BSPLINE_FAR_POLE =
    "#30=CARTESIAN_POINT('',(0.,0.,100.));\n#31=CARTESIAN_POINT('',(100.,0.,200.));\n"
    "#32=CARTESIAN_POINT('',(200.,5.6E107,100.));\n#33=CARTESIAN_POINT('',(300.,0.,100.));\n"
    "#34=B_SPLINE_CURVE_WITH_KNOTS('',3,(#30,#31,#32,#33),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n";

const test::Entity IGES_LINE{110, "110,0.,0.,0.,1000.,0.,0.;"};
// Cubic B-spline (K = 3, M = 3) with its third pole at y = 5.6e107.
const test::Entity IGES_BSPLINE_FAR_POLE{
    126, "126,3,3,0,0,1,0,0.,0.,0.,0.,1.,1.,1.,1.,1.,1.,1.,1.,0.,0.,100.,100.,0.,200.,200.,5.6E107,100.,300.,0.,"
         "100.,0.,1.,0.,0.,1.;"};

TEST_F(ImportTest, GeometryBeyondTheCoordinateLimitIsSetAside) {
  struct Row {
    const char* what;
    std::string path;
    std::string bytes;
    u64 curves_out, points_out;
    std::size_t joints;  // after the import; 0: the file is refused
  };
  const Row rows[] = {
      {"STEP point at 1.E400", "/plans/p.stp",
       step_wireframe("#20=CARTESIAN_POINT('',(1.E400,0.,0.));\n", "#12,#20"), 0, 1, 2},
      {"STEP line to -1.E400", "/plans/p.stp",
       step_wireframe("#21=CARTESIAN_POINT('',(0.,-1.E400,0.));\n#22=POLYLINE('',(#10,#21));\n", "#12,#22"), 1, 0,
       2},
      {"STEP circle of radius 1.E20", "/plans/p.stp", step_wireframe("#23=CIRCLE('',#13,1.E20);\n", "#12,#23"), 1,
       0, 2},
      {"STEP circle of radius 1.E300", "/plans/p.stp", step_wireframe("#24=CIRCLE('',#13,1.E300);\n", "#12,#24"), 1,
       0, 2},
      {"STEP B-spline with a pole at 5.6E107", "/plans/p.stp", step_wireframe(STEP_BSPLINE_FAR_POLE, "#12,#34"), 1, 0,
       2},
      {"STEP three far curves and a far point, nothing else", "/plans/p.stp",
       step_wireframe("#20=CARTESIAN_POINT('',(1.E400,0.,0.));\n#23=CIRCLE('',#13,1.E20);\n"
                      "#24=CIRCLE('',#13,1.E300);\n" + STEP_BSPLINE_FAR_POLE,
                      "#23,#24,#34,#20"),
       3, 1, 0},
      {"STEP part scaled by 1.E308", "/plans/p.stp", step_scaled_part(), 1, 1, 0},
      {"IGES point at 1.E400", "/plans/p.igs", test::iges_file({IGES_LINE, {116, "116,1.E400,0.,0.;"}}), 0, 1, 2},
      {"IGES circle of radius 1.E20", "/plans/p.igs",
       test::iges_file({IGES_LINE, {100, "100,0.,0.,0.,1.E20,0.,1.E20,0.;"}}), 1, 0, 2},
      {"IGES circle of radius 1.E300", "/plans/p.igs",
       test::iges_file({IGES_LINE, {100, "100,0.,0.,0.,1.E300,0.,1.E300,0.;"}}), 1, 0, 2},
      {"IGES B-spline with a pole at 5.6E107", "/plans/p.igs", test::iges_file({IGES_LINE, IGES_BSPLINE_FAR_POLE}), 1,
       0, 2},
      // The line at DE 3 is placed by the matrix at DE 5: (100, 0, 0) → 1e310.
      {"IGES line scaled by 1.E308", "/plans/p.igs",
       test::iges_file({IGES_LINE,
                        {110, "110,0.,0.,0.,100.,0.,0.;", 5},
                        {124, "124,1.E308,0.,0.,0.,0.,1.E308,0.,0.,0.,0.,1.E308,0.;"}}),
       1, 0, 2},
      {"IGES far circles only", "/plans/p.igs",
       test::iges_file({{100, "100,0.,0.,0.,1.E20,0.,1.E20,0.;"}, {100, "100,0.,0.,0.,1.E300,0.,1.E300,0.;"}}), 2,
       0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app;
    app.model = new_project_model(Preferences{});
    const Model before = app.model;
    import_cad(app, r.path, r.bytes);
    if (r.joints == 0) {
      // Refused like an unreadable file: nothing changes.
      ASSERT_TRUE(app.error_text);
      EXPECT_EQ(*app.error_text, out_of_range_error_text({r.curves_out, r.points_out}));
      EXPECT_TRUE(app.undo_stack.empty());
      EXPECT_EQ(app.model, before);
      EXPECT_FALSE(app.import_report);
      continue;
    }
    ASSERT_FALSE(app.error_text) << *app.error_text;
    ASSERT_TRUE(app.import_report);
    EXPECT_EQ(app.import_report->out_of_range_curves, r.curves_out);
    EXPECT_EQ(app.import_report->out_of_range_points, r.points_out);
    // Only the ordinary line reaches the welding: the far curve's points
    // (up to 65 537 of them) never enter the searches.
    EXPECT_EQ(app.import_report->imported_points, 2u);
    EXPECT_EQ(app.model.nodes.size(), r.joints);
    EXPECT_EQ(app.model.segments.size(), 1u);
    for (const auto& [id, node] : app.model.nodes) EXPECT_TRUE(within_limit(node.pos, kCoordinateLimit)) << id;
    const std::string said = r.curves_out ? fmt::format(" {} {}.", r.curves_out, out_of_range_curves_words())
                                          : fmt::format(" {} {}.", r.points_out, out_of_range_points_words());
    EXPECT_NE(app.status.find(said), std::string::npos) << app.status;
    // The project saves and reads back as it was.
    const auto text = serialize_model(app.model);
    ASSERT_TRUE(text.ok());
    const auto back = load_project(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->nodes, app.model.nodes);
    EXPECT_EQ(back->segments, app.model.segments);
  }
}

TEST_F(ImportTest, OutOfRangeTextsInBothLanguages) {
  ImportResult result;
  result.curves.resize(3);
  WireframeImportReport report;
  report.segments_created = 1;
  report.out_of_range_curves = 2;
  report.out_of_range_points = 1;
  EXPECT_EQ(import_status(result, report, 2),
            "Import : 3 courbes → 1 segments, 2 nœuds (0 fusions). 2 courbe(s) hors limites (au-delà de ±1e9 mm) "
            "écartée(s). 1 point(s) isolé(s) hors limites (au-delà de ±1e9 mm) écarté(s).");
  EXPECT_EQ(out_of_range_error_text({3, 1}),
            "Fichier invalide : rien n'est dans les limites des coordonnées (±1e9 mm) — 3 courbe(s) et 1 point(s) "
            "isolé(s) écartés");
  set_ui_language(1);
  EXPECT_EQ(import_status(result, report, 2),
            "Import : 3 curves → 1 segments, 2 nodes (0 merges). 2 curve(s) out of range (beyond ±1e9 mm) set aside. "
            "1 isolated point(s) out of range (beyond ±1e9 mm) set aside.");
  EXPECT_EQ(out_of_range_error_text({3, 1}),
            "Invalid file: nothing lies within the coordinate limits (±1e9 mm) — 3 curve(s) and 1 isolated point(s) "
            "set aside");
}

TEST(SetAsideOutOfRange, TheLimitItselfIsInside) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Polyline> lines = {
      {{0, 0, 0}, {1e9, -1e9, 1e9}},           // on the limit: kept
      {{0, 0, 0}, {1e9, 0, 1.0000001e9}},      // just beyond on one axis
      {{0, 0, 0}, {nan, 0, 0}},                // not a number
      {{0, 0, 0}, {10, 0, 0}, {0, -inf, 0}},   // one point of three
      {{-5, 0, 0}, {5, 0, 0}},                 // kept
  };
  std::vector<Vec3> points = {{1e9, 1e9, 1e9}, {0, 0, 2e9}, {inf, 0, 0}};
  EXPECT_EQ(set_aside_out_of_range(lines, points), (OutOfRange{3, 2}));
  EXPECT_EQ(lines, (std::vector<Polyline>{{{0, 0, 0}, {1e9, -1e9, 1e9}}, {{-5, 0, 0}, {5, 0, 0}}}));
  EXPECT_EQ(points, (std::vector<Vec3>{{1e9, 1e9, 1e9}}));
}

TEST(DiscretizeCurves, OnePolylinePerCurveInOrder) {
  const std::vector<Curve> curves{curve::Line{{0, 0, 0}, {10, 0, 0}},
                                  curve::Arc{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 50, 0, std::numbers::pi / 2},
                                  curve::Polyline{{{0, 0, 0}, {1, 1, 1}, {2, 0, 0}}}};
  const auto lines = discretize_curves(curves, 1.0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (Polyline{{0, 0, 0}, {10, 0, 0}}));
  // A quarter circle of radius 50 at a sagitta of 1 mm: 50(1 − cos(θ/2)) ≤ 1
  // needs θ ≤ 0.4011 rad, so ⌈(π/2) / 0.4011⌉ = 4 pieces.
  EXPECT_EQ(lines[1].size(), 5u);
  EXPECT_EQ(lines[2].size(), 3u);
}

}  // namespace
}  // namespace corvane
