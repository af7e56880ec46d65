#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <set>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/import_driver.h"
#include "app/commands/unsaved_changes.h"
#include "app/dialogs/import_report.h"
#include "app/frame_fixture.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/imprecise_buildings.h"
#include "app/step_lines.h"
#include "core/model_parts.h"
#include "core/project/project.h"
#include "core/value_limits.h"
#include "io/discretize.h"
#include "io/iges_fixture.h"
#include "io/reader_checks.h"
#include "io/step_export.h"

namespace corvane {
namespace {

using test::add_line;
using test::building_lines;
using test::imprecise_building;
using test::Line;
using test::step_of;
using test::step_wireframe;

std::string frame_step() {
  return platform::read_file(platform::path_from_utf8(CORVANE_SOURCE_DIR "/tests/app/data/frame.step")).value();
}

// Edits before the import: a full undo stack (the import's snapshot would
// drop the oldest), then one step undone (its redo waiting).
void nudge_history(CorvaneApp& app) {
  for (int i = 0; i < 52; ++i) {
    begin_edit(app);
    app.model.settings.weld_tolerance = 0.5 + 0.001 * i;
    bump_revision(app.model);
  }
  undo(app);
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

TEST_F(ImportTest, TheFrameImportedIsOneEditAndAgainChangesNothing) {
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

  // The second time as the open dialog hands the file over: each point and
  // piece is there already. The model, its revision and its identifier
  // counter stay as they were, no undo step is taken, and the status says
  // so; the report counts the four pieces as duplicates.
  push_platform_event({PlatformEventKind::FileRead, FileAction::ImportCad, "/plans/frame.step", frame_step()});
  handle_platform_events(app);
  EXPECT_EQ(app.status, "Import : 4 courbes → rien de nouveau, le modèle est inchangé (8 fusions).");
  EXPECT_EQ(app.model, once);
  EXPECT_EQ(app.undo_stack.size(), 1u);
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->segments_created, 0u);
  EXPECT_EQ(app.import_report->duplicates, 4u);

  undo(app);  // one undo removes the whole import
  Model expected = empty;
  expected.revision = app.model.revision;
  EXPECT_EQ(app.model, expected);
  EXPECT_FALSE(app.import_report);  // no import left to report
  EXPECT_TRUE(app.undo_stack.empty());
}

TEST_F(ImportTest, EnglishStatusAndTheCameraOnASingleJoint) {
  set_ui_language(1);
  // A STEP file holding one isolated point only.
  Model point;
  (void)add_node(point, {10, 20, 30});
  import_cad(app, "/plans/point.stp", write_step(point, "point.stp", "2026-08-10T14:30:05"));
  ASSERT_FALSE(app.error_text) << *app.error_text;
  // No French space before the colon, and each count of one in the singular.
  EXPECT_EQ(app.status, "Import: 0 curves → 0 segments, 1 node (0 merges). 1 isolated point.");
  EXPECT_EQ(app.camera.target, (Vec3{10, 20, 30}));
  EXPECT_EQ(app.camera.distance, 5000);  // a single joint: the distance stays
  EXPECT_EQ(app.undo_stack.size(), 1u);
}

TEST_F(ImportTest, AFileWithoutWireSaysWhatItHeldNotThatNothingIsNew) {
  // A file that brings no curve and no point says what it found — no curve,
  // so no segment and no joint — with its notes and the reader's warning,
  // into a new project as into one that holds a drawing; it takes no undo
  // step. Only an import that brought something, all of it there already,
  // says that nothing is new.
  const std::string mm = "#900=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n";
  const std::string faces = test::step_file(
      mm + "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
      "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=CIRCLE('',#4,10.);\n#30=CARTESIAN_POINT('',(10.,0.,0.));\n"
      "#32=VERTEX_POINT('',#30);\n#50=EDGE_CURVE('',#32,#32,#5,.T.);\n#51=ORIENTED_EDGE('',*,*,#50,.T.);\n"
      "#52=EDGE_LOOP('',(#51));\n#53=FACE_OUTER_BOUND('',#52,.T.);\n#54=PLANE('',#4);\n"
      "#55=ADVANCED_FACE('',(#53),#54,.T.);\n#56=CLOSED_SHELL('',(#55));\n#57=MANIFOLD_SOLID_BREP('',#56);\n");
  // The reader's warning in the session's language.
  const std::string warning =
      " ⚠ Aucune courbe filaire : le fichier ne contient que des faces, des surfaces ou des solides, qui ne sont pas "
      "importés. Exporter l'esquisse ou les courbes du châssis.";
  const std::string warning_en =
      " ⚠ No wireframe curve: the file holds only faces, surfaces or solids, which are not imported. Export the "
      "sketch or the curves of the frame.";
  struct Row {
    const char* what;
    bool frame_before;  // the frame imported first
    std::string path, bytes;
    std::string fr, en;
  };
  const Row rows[] = {
      {"faces only, first import", false, "/plans/carter.stp", faces,
       "Import : 0 courbes → 0 segments, 0 nœuds. 1 courbe de face, surface ou solide écartée (seul le filaire est "
       "importé)." + warning,
       "Import: 0 curves → 0 segments, 0 nodes. 1 curve of a face, surface or solid set aside (wireframe only)." +
           warning_en},
      {"faces only, into a drawing", true, "/plans/carter.stp", faces,
       "Import : 0 courbes → 0 segments, 0 nœuds. 1 courbe de face, surface ou solide écartée (seul le filaire est "
       "importé)." + warning,
       "Import: 0 curves → 0 segments, 0 nodes. 1 curve of a face, surface or solid set aside (wireframe only)." +
           warning_en},
      {"an empty data section", false, "/plans/vide.stp", test::step_file(mm),
       "Import : 0 courbes → 0 segments, 0 nœuds.",
       "Import: 0 curves → 0 segments, 0 nodes."},
      {"the frame again", true, "/plans/frame.step", frame_step(),
       "Import : 4 courbes → rien de nouveau, le modèle est inchangé (8 fusions).",
       "Import: 4 curves → nothing new, the model is unchanged (8 merges)."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const int language : {0, 1}) {
      set_ui_language(language);
      CorvaneApp run;
      run.model = new_project_model(Preferences{});
      if (r.frame_before) {
        import_cad(run, "/plans/frame.step", frame_step());
        ASSERT_EQ(run.model.segments.size(), 4u);
      }
      mark_model_saved(run);
      const Model before = run.model;
      const std::size_t undo_steps = run.undo_stack.size();
      import_cad(run, r.path, r.bytes);
      ASSERT_FALSE(run.error_text) << *run.error_text;
      EXPECT_EQ(static_cast<const std::string&>(run.status), language == 0 ? r.fr : r.en);
      EXPECT_EQ(run.model, before);
      EXPECT_EQ(run.undo_stack.size(), undo_steps);
      EXPECT_FALSE(has_unsaved_changes(run));
    }
  }
}

TEST_F(ImportTest, OverlapsOfTheImportAreSettledAndReplaceTheListWaiting) {
  // Two collinear segments overlapping over 50 mm (0–100, 50–150): the
  // import leaves one segment per stretch (0–50, 50–100, 100–150), so no
  // pair waits for the overlapping-segments window: the list still waiting
  // from before is replaced by the report's, empty. The list is no part of
  // the undo: undo leaves it as it is.
  Model drawn;
  const u64 a = *add_node(drawn, {0, 0, 0}), b = *add_node(drawn, {100, 0, 0});
  const u64 c = *add_node(drawn, {50, 0, 0}), d = *add_node(drawn, {150, 0, 0});
  (void)add_segment(drawn, a, b);
  (void)add_segment(drawn, c, d);
  app.overlap_pairs = {{70, 71}};
  import_cad(app, "/plans/double.stp", write_step(drawn, "double.stp", "2026-08-10T14:30:05"));
  ASSERT_TRUE(app.import_report);
  EXPECT_TRUE(app.import_report->overlaps.empty());
  EXPECT_EQ(app.overlap_pairs, app.import_report->overlaps);
  EXPECT_EQ(app.model.segments.size(), 3u);
  EXPECT_TRUE(find_overlapping_segments(app.model).empty());
  app.overlap_pairs = {{70, 71}};
  undo(app);
  EXPECT_EQ(app.overlap_pairs, (std::vector<std::pair<u64, u64>>{{70, 71}}));
  import_cad(app, "/plans/frame.step", frame_step());
  EXPECT_TRUE(app.overlap_pairs.empty());
}

TEST_F(ImportTest, StatusCarriesTheNonZeroCountsAndThreeWarnings) {
  // The first sentence always, then each count that is not zero, then the
  // first three of the reader's warnings (French, as the reader has them);
  // every count agrees with its words, the singular for one, zero plural;
  // "Import :" in French, "Import:" in English.
  struct Row {
    const char* what;
    std::size_t curves, segments, joints;
    u64 merges, isolated, links, surface, unsupported;
    std::size_t pairs;
    u64 project_duplicates, project_cuts, project_merges;
    std::size_t warnings;
    const char* fr;
    const char* en;
  };
  const Row rows[] = {
      {"many of each", 7, 8, 12, 5, 1, 2, 9, 5, 2, 0, 0, 0, 5,
       "Import : 7 courbes → 8 segments, 12 nœuds (5 fusions). 1 point isolé. 2 liaisons de croisement créées. 2 "
       "paires de segments superposés attendent votre choix. 9 courbes de faces, surfaces ou solides écartées (seul "
       "le filaire est importé). 5 courbes filaires non prises en charge. ⚠ un ⚠ deux ⚠ trois",
       "Import: 7 curves → 8 segments, 12 nodes (5 merges). 1 isolated point. 2 crossing links created. 2 pairs of "
       "overlapping segments await your choice. 9 curves of faces, surfaces or solids set aside (wireframe only). 5 "
       "unsupported wireframe curves. ⚠ un ⚠ deux ⚠ trois"},
      {"one of each", 1, 1, 1, 1, 2, 1, 1, 1, 1, 0, 0, 0, 1,
       "Import : 1 courbe → 1 segment, 1 nœud (1 fusion). 2 points isolés. 1 liaison de croisement créée. 1 paire de "
       "segments superposés attend votre choix. 1 courbe de face, surface ou solide écartée (seul le filaire est "
       "importé). 1 courbe filaire non prise en charge. ⚠ un",
       "Import: 1 curve → 1 segment, 1 node (1 merge). 2 isolated points. 1 crossing link created. 1 pair of "
       "overlapping segments awaits your choice. 1 curve of a face, surface or solid set aside (wireframe only). 1 "
       "unsupported wireframe curve. ⚠ un"},
      {"nothing", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Import : 0 courbes → 0 segments, 0 nœuds (0 fusions).",
       "Import: 0 curves → 0 segments, 0 nodes (0 merges)."},
      {"the project's own segments settled", 1, 1, 2, 0, 0, 0, 0, 0, 0, 1, 2, 1, 0,
       "Import : 1 courbe → 1 segment, 2 nœuds (0 fusions). Segments du projet réglés au passage : 1 doublon réuni "
       "(mêmes données, charges conservées), 2 coupes, 1 fusion de nœuds.",
       "Import: 1 curve → 1 segment, 2 nodes (0 merges). The project's own segments settled on the way: 1 duplicate "
       "merged (same data, loads kept), 2 splits, 1 node merge."},
      {"only duplicates of the project's", 1, 1, 2, 0, 0, 0, 0, 0, 0, 9940, 0, 0, 0,
       "Import : 1 courbe → 1 segment, 2 nœuds (0 fusions). Segments du projet réglés au passage : 9940 doublons "
       "réunis (mêmes données, charges conservées).",
       "Import: 1 curve → 1 segment, 2 nodes (0 merges). The project's own segments settled on the way: 9940 "
       "duplicates merged (same data, loads kept)."},
  };
  const std::vector<std::string> warnings = {"un", "deux", "trois", "quatre", "cinq"};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ImportResult result;
    result.curves.resize(r.curves);
    if (r.unsupported > 0) result.unsupported = {{"CONIC", 1}, {"HYPERBOLA", r.unsupported - 1}};
    result.surface_curves_skipped = r.surface;
    result.warnings.assign(warnings.begin(), warnings.begin() + static_cast<std::ptrdiff_t>(r.warnings));
    WireframeImportReport report;
    report.merged_points = r.merges;
    report.isolated_points = r.isolated;
    report.links = r.links;
    report.overlaps.assign(r.pairs, {1, 2});
    report.project_duplicates = r.project_duplicates;
    report.project_cuts = r.project_cuts;
    report.project_merges = r.project_merges;
    for (const int language : {0, 1}) {
      set_ui_language(language);
      EXPECT_EQ(import_status(result, report, r.segments, r.joints), language == 0 ? r.fr : r.en);
    }
  }
  set_ui_language(0);
}

// ---- geometry beyond the coordinate limit
//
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
    std::size_t joints;      // after the import; 0: the file is refused
    u64 control_points = 0;  // B-splines set aside for a control point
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
      {"STEP B-spline with a pole at 5.6E107", "/plans/p.stp", step_wireframe(STEP_BSPLINE_FAR_POLE, "#12,#34"), 0, 0,
       2, 1},
      {"STEP three far curves and a far point, nothing else", "/plans/p.stp",
       step_wireframe("#20=CARTESIAN_POINT('',(1.E400,0.,0.));\n#23=CIRCLE('',#13,1.E20);\n"
                      "#24=CIRCLE('',#13,1.E300);\n" + STEP_BSPLINE_FAR_POLE,
                      "#23,#24,#34,#20"),
       2, 1, 0, 1},
      {"STEP part scaled by 1.E308", "/plans/p.stp", step_scaled_part(), 1, 1, 0},
      {"IGES point at 1.E400", "/plans/p.igs", test::iges_file({IGES_LINE, {116, "116,1.E400,0.,0.;"}}), 0, 1, 2},
      {"IGES circle of radius 1.E20", "/plans/p.igs",
       test::iges_file({IGES_LINE, {100, "100,0.,0.,0.,1.E20,0.,1.E20,0.;"}}), 1, 0, 2},
      {"IGES circle of radius 1.E300", "/plans/p.igs",
       test::iges_file({IGES_LINE, {100, "100,0.,0.,0.,1.E300,0.,1.E300,0.;"}}), 1, 0, 2},
      {"IGES B-spline with a pole at 5.6E107", "/plans/p.igs", test::iges_file({IGES_LINE, IGES_BSPLINE_FAR_POLE}), 0,
       0, 2, 1},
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
      EXPECT_EQ(*app.error_text, out_of_range_error_text({r.curves_out, r.points_out, r.control_points}));
      EXPECT_TRUE(app.undo_stack.empty());
      EXPECT_EQ(app.model, before);
      EXPECT_FALSE(app.import_report);
      continue;
    }
    ASSERT_FALSE(app.error_text) << *app.error_text;
    ASSERT_TRUE(app.import_report);
    EXPECT_EQ(app.import_report->out_of_range_curves, r.curves_out);
    EXPECT_EQ(app.import_report->out_of_range_points, r.points_out);
    EXPECT_EQ(app.import_report->control_point_curves, r.control_points);
    // Only the ordinary line reaches the welding: the far curve's points
    // (up to 65 537 of them) never enter the searches.
    EXPECT_EQ(app.import_report->imported_points, 2u);
    EXPECT_EQ(app.model.nodes.size(), r.joints);
    EXPECT_EQ(app.model.segments.size(), 1u);
    for (const auto& [id, node] : app.model.nodes) EXPECT_TRUE(within_limit(node.pos, kCoordinateLimit)) << id;
    const std::string said = r.curves_out       ? fmt::format(" {} {}.", r.curves_out, out_of_range_curves_words())
                             : r.control_points ? fmt::format(" {} {}.", r.control_points, control_point_curves_words())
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
  EXPECT_EQ(import_status(result, report, 1, 2),
            "Import : 3 courbes → 1 segment, 2 nœuds (0 fusions). 2 courbe(s) hors limites (au-delà de ±1e9 mm) "
            "écartée(s). 1 point(s) isolé(s) hors limites (au-delà de ±1e9 mm) écarté(s).");
  EXPECT_EQ(out_of_range_error_text({3, 1}),
            "Fichier invalide : rien n'est dans les limites des coordonnées (±1e9 mm) — 3 courbe(s) et 1 point(s) "
            "isolé(s) écartés");
  set_ui_language(1);
  EXPECT_EQ(import_status(result, report, 1, 2),
            "Import: 3 curves → 1 segment, 2 nodes (0 merges). 2 curve(s) out of range (beyond ±1e9 mm) set aside. "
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

namespace corvane {
namespace {

// ---- files that ask for more geometry than an import may make

// `count` entities made by `entity(k)` for k = 0, 1, …, numbered from #1000,
// with the list of their references.
template <class Make>
std::pair<std::string, std::string> step_entities(int count, Make entity) {
  std::string entities, items;
  for (int k = 0; k < count; ++k) {
    entities += fmt::format("#{}={};\n", 1000 + k, entity(k));
    items += fmt::format(",#{}", 1000 + k);
  }
  return {entities, items};
}

// A STEP wireframe of the ordinary 1 m line (or not) and `count` entities,
// after the `shared` ones they refer to.
template <class Make>
std::string step_with(int count, Make entity, bool with_line = true, const std::string& shared = "") {
  auto [entities, items] = step_entities(count, entity);
  return step_wireframe(shared + entities, (with_line ? "#12" : "") + items.substr(with_line ? 0 : 1));
}

template <class Make>
std::string iges_with(int count, Make entity, bool with_line = true) {
  std::vector<test::Entity> entities;
  if (with_line) entities.push_back(IGES_LINE);
  for (int k = 0; k < count; ++k) entities.push_back(entity(k));
  return test::iges_file(entities);
}

const test::Entity IGES_FAR_CIRCLE{100, "100,0.,0.,0.,1.E20,0.,1.E20,0.;"};

// Cubic Bézier spans on the control points #30 … #33, the third of which
// the row chooses.
std::string step_cubic(const std::string& third) {
  return "#30=CARTESIAN_POINT('',(0.,0.,100.));\n#31=CARTESIAN_POINT('',(1.E8,2.E8,200.));\n"
         "#32=CARTESIAN_POINT('',(" + third + "));\n#33=CARTESIAN_POINT('',(3.E8,0.,100.));\n";
}
const char* const STEP_CUBIC_ON_30_33 =
    "B_SPLINE_CURVE_WITH_KNOTS('',3,(#30,#31,#32,#33),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.)";

curve::Nurbs cubic(const Vec3& third) {
  return curve::Nurbs{3, 0, 1, {{0, 0, 100}, {1e8, 2e8, 200}, third, {3e8, 0, 100}}, {1, 1, 1, 1},
                      {0, 0, 0, 0, 1, 1, 1, 1}};
}

// The pieces of a full circle at the sagitta τ: ⌈2π / 2 acos(1 − τ/r)⌉, at
// most the limit of one curve (a step of zero when τ/r is below rounding).
u64 circle_pieces(double radius, double sagitta) {
  const double n = std::ceil(2 * std::numbers::pi / (2 * std::acos(1 - sagitta / radius)));
  return n < MAX_CURVE_PIECES ? static_cast<u64>(n) : MAX_CURVE_PIECES;
}

std::string limit_text_fr(u64 reached) {
  return fmt::format("Fichier trop volumineux : la discrétisation atteint {} segments, au-delà de la limite de {} "
                     "segments par import",
                     reached, kImportPieceLimit);
}
std::string limit_text_en(u64 reached) {
  return fmt::format("File too large: discretisation reaches {} segments, beyond the limit of {} segments per import",
                     reached, kImportPieceLimit);
}

TEST_F(ImportTest, FarCurvesAreSetAsideBeforeTheirPiecesCount) {
  // Each far curve would make 65,536 pieces (a circle of radius 1e20 at
  // 1 mm, a B-spline running out to 5.6e107): 3000 of them pass the piece
  // limit hundreds of times over, so an import that took their pieces
  // before setting them aside would be refused for its size.
  ASSERT_GT(3000 * (discretize_curve(cubic({2e8, 5.6e107, 100}), 1.0).size() - 1), kImportPieceLimit);
  ASSERT_GT(3000 * circle_pieces(1e20, 1.0), kImportPieceLimit);
  const auto far_circle = [](int) { return std::string("CIRCLE('',#13,1.E20)"); };
  const auto far_iges_circle = [](int) { return IGES_FAR_CIRCLE; };
  struct Row {
    const char* what;
    std::string path;
    std::string bytes;
    u64 curves_out;
    std::size_t segments;  // 0: refused, nothing inside the limit
    bool b_splines = false;  // set aside for a control point
  };
  const Row rows[] = {
      {"3000 far circles, STEP", "/plans/loin.stp", step_with(3000, far_circle, false), 3000, 0},
      {"3000 far circles, IGES", "/plans/loin.igs", iges_with(3000, far_iges_circle, false), 3000, 0},
      {"3000 far circles and a line, STEP", "/plans/loin.stp", step_with(3000, far_circle), 3000, 1},
      {"3000 far circles and a line, IGES", "/plans/loin.igs", iges_with(3000, far_iges_circle), 3000, 1},
      {"3000 B-splines with a far control point and a line, STEP", "/plans/loin.stp",
       step_with(3000, [](int) { return std::string(STEP_CUBIC_ON_30_33); }, true, step_cubic("2.E8,5.6E107,100.")),
       3000, 1, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp fresh;
    fresh.model = new_project_model(Preferences{});
    fresh.status = "avant";
    const Model before = fresh.model;
    import_cad(fresh, r.path, r.bytes);
    if (r.segments == 0) {
      ASSERT_TRUE(fresh.error_text);
      EXPECT_EQ(*fresh.error_text, out_of_range_error_text({r.b_splines ? 0 : r.curves_out, 0,
                                                            r.b_splines ? r.curves_out : 0}));
      EXPECT_EQ(fresh.model, before);
      EXPECT_TRUE(fresh.undo_stack.empty());
      EXPECT_EQ(fresh.status, "avant");
      EXPECT_FALSE(fresh.import_report);
      continue;
    }
    ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
    ASSERT_TRUE(fresh.import_report);
    EXPECT_EQ(fresh.import_report->out_of_range_curves, r.b_splines ? 0 : r.curves_out);
    EXPECT_EQ(fresh.import_report->control_point_curves, r.b_splines ? r.curves_out : 0);
    EXPECT_EQ(fresh.import_report->imported_points, 2u);
    EXPECT_EQ(fresh.model.segments.size(), r.segments);
    const std::string_view words = r.b_splines ? control_point_curves_words() : out_of_range_curves_words();
    EXPECT_NE(fresh.status.find(fmt::format(" {} {}.", r.curves_out, words)), std::string::npos) << fresh.status;
  }
}

TEST_F(ImportTest, ABSplineWithOneFarControlPointAmongOrdinaryOnes) {
  // Three cubic spans side by side at z = 0, 500 and 1000 mm; the last one's
  // third control point lies at y = 5.6e107.
  const std::string entities =
      "#40=CARTESIAN_POINT('',(0.,0.,0.));\n#41=CARTESIAN_POINT('',(100.,50.,0.));\n"
      "#42=CARTESIAN_POINT('',(200.,-50.,0.));\n#43=CARTESIAN_POINT('',(300.,0.,0.));\n"
      "#44=B_SPLINE_CURVE_WITH_KNOTS('',3,(#40,#41,#42,#43),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"
      "#45=CARTESIAN_POINT('',(0.,0.,500.));\n#46=CARTESIAN_POINT('',(100.,80.,500.));\n"
      "#47=CARTESIAN_POINT('',(200.,0.,500.));\n#48=CARTESIAN_POINT('',(300.,0.,500.));\n"
      "#49=B_SPLINE_CURVE_WITH_KNOTS('',3,(#45,#46,#47,#48),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"
      "#50=CARTESIAN_POINT('',(0.,0.,1000.));\n#51=CARTESIAN_POINT('',(100.,0.,1000.));\n"
      "#52=CARTESIAN_POINT('',(200.,5.6E107,1000.));\n#53=CARTESIAN_POINT('',(300.,0.,1000.));\n"
      "#54=B_SPLINE_CURVE_WITH_KNOTS('',3,(#50,#51,#52,#53),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n";
  import_cad(app, "/plans/courbes.stp", step_wireframe(entities, "#44,#54,#49"));
  ASSERT_FALSE(app.error_text) << *app.error_text;
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->control_point_curves, 1u);
  EXPECT_EQ(app.import_report->out_of_range_curves, 0u);
  EXPECT_NE(app.status.find(fmt::format(" 1 {}.", control_point_curves_words())), std::string::npos) << app.status;
  // The ends of the two ordinary spans are joints (a B-spline clamped at
  // both ends starts and ends on its end control points); nothing of the
  // far one is.
  const auto joint_at = [&](const Vec3& p) {
    return std::any_of(app.model.nodes.begin(), app.model.nodes.end(),
                       [&](const auto& n) { return norm(n.second.pos - p) < 1e-9; });
  };
  for (const Vec3& p : {Vec3{0, 0, 0}, Vec3{300, 0, 0}, Vec3{0, 0, 500}, Vec3{300, 0, 500}}) EXPECT_TRUE(joint_at(p));
  for (const auto& [id, node] : app.model.nodes) EXPECT_LT(node.pos[2], 600) << id;
  EXPECT_GT(app.model.segments.size(), 2u);
}

// A cubic whose third control point lies at y = 1.5e9 while the curve stays
// within 3t²(1 − t)·1.5e9 + 3t(1 − t)²·2e8 ≤ (4/9)·1.5e9 + (4/9)·2e8 < 7.6e8
// mm of the axis: the rule that judges a B-spline by its control points sets
// it aside, and says so, rather than that it lies beyond the limit.
TEST_F(ImportTest, ABSplineInsideTheLimitSetAsideByItsControlPoints) {
  const std::string alone = step_wireframe(step_cubic("2.E8,1.5E9,100.") + std::string("#34=") + STEP_CUBIC_ON_30_33 +
                                               ";\n",
                                           "#34");
  for (int k = 1; k <= 99; ++k) {
    const double t = k / 100.0;
    ASSERT_LT(std::abs(eval_nurbs(cubic({2e8, 1.5e9, 100}), t)[1]), 1e9) << t;
  }
  import_cad(app, "/plans/courbe.stp", alone);
  ASSERT_TRUE(app.error_text);
  EXPECT_EQ(*app.error_text,
            "Fichier invalide : rien n'est retenu — 0 courbe(s) hors limites (au-delà de ±1e9 mm), 1 B-spline(s) dont "
            "un point de contrôle est au-delà de ±1e9 mm ou non fini et 0 point(s) isolé(s) hors limites écartés");
  EXPECT_TRUE(app.undo_stack.empty());

  app.error_text.reset();
  const std::string with_line = step_wireframe(step_cubic("2.E8,1.5E9,100.") + std::string("#34=") +
                                                   STEP_CUBIC_ON_30_33 + ";\n",
                                               "#12,#34");
  import_cad(app, "/plans/courbe.stp", with_line);
  ASSERT_FALSE(app.error_text) << *app.error_text;
  EXPECT_EQ(app.status,
            "Import : 2 courbes → 1 segment, 2 nœuds (0 fusions). 1 B-spline(s) écartée(s) : un point de contrôle "
            "au-delà de ±1e9 mm ou non fini.");
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->control_point_curves, 1u);
  EXPECT_EQ(app.import_report->out_of_range_curves, 0u);
}

TEST_F(ImportTest, ControlPointTextsInBothLanguages) {
  ImportResult result;
  result.curves.resize(4);
  WireframeImportReport report;
  report.segments_created = 1;
  report.out_of_range_curves = 1;
  report.control_point_curves = 2;
  const std::string fr_status =
      "Import : 4 courbes → 1 segment, 2 nœuds (0 fusions). 1 courbe(s) hors limites (au-delà de ±1e9 mm) "
      "écartée(s). 2 B-spline(s) écartée(s) : un point de contrôle au-delà de ±1e9 mm ou non fini.";
  EXPECT_EQ(import_status(result, report, 1, 2), fr_status);
  EXPECT_EQ(out_of_range_error_text({3, 1, 2}),
            "Fichier invalide : rien n'est retenu — 3 courbe(s) hors limites (au-delà de ±1e9 mm), 2 B-spline(s) dont "
            "un point de contrôle est au-delà de ±1e9 mm ou non fini et 1 point(s) isolé(s) hors limites écartés");
  set_ui_language(1);
  EXPECT_EQ(import_status(result, report, 1, 2),
            "Import: 4 curves → 1 segment, 2 nodes (0 merges). 1 curve(s) out of range (beyond ±1e9 mm) set aside. "
            "2 B-spline(s) set aside: a control point beyond ±1e9 mm or not finite.");
  EXPECT_EQ(out_of_range_error_text({3, 1, 2}),
            "Invalid file: nothing is kept — 3 curve(s) out of range (beyond ±1e9 mm), 2 B-spline(s) with a control "
            "point beyond ±1e9 mm or not finite and 1 isolated point(s) out of range set aside");
}

TEST_F(ImportTest, AFileOverThePieceLimitIsRefusedWhereItStops) {
  // 150 concentric circles of radius 1e8 + k·1e6 mm (k = 0 … 149), inside the
  // coordinate limit, at the sagitta of 1 mm: each makes
  // ⌈π / acos(1 − 1/r)⌉ pieces, some 22,000 to 35,000. The import stops at
  // the first circle that would pass the limit: the count reached is the
  // pieces of the circles up to and including that one.
  u64 reached = 0, total = 0;
  for (int k = 0; k < 150; ++k) {
    const u64 n = circle_pieces(1e8 + 1e6 * k, app.model.settings.arc_sagitta);
    if (reached <= kImportPieceLimit) reached += n;
    total += n;
  }
  ASSERT_GT(reached, kImportPieceLimit);
  ASSERT_LT(reached, total / 4);  // most of the file's pieces are never made
  const auto radius = [](int k) { return fmt::format("CIRCLE('',#13,{}.)", 100000000 + 1000000 * k); };
  const auto iges_circle = [](int k) {
    const int r = 100000000 + 1000000 * k;
    return test::Entity{100, fmt::format("100,0.,0.,0.,{}.,0.,{}.,0.;", r, r)};
  };
  // Cubic spans of 3e8 mm whose refinement to the sagitta takes thousands
  // of pieces each: 40 of them pass the limit, and the import stops within
  // one, at the first piece beyond it.
  const u64 per_spline = discretize_curve(cubic({2e8, -2e8, 100}), app.model.settings.arc_sagitta).size() - 1;
  ASSERT_GT(40 * per_spline, kImportPieceLimit + per_spline);
  const auto spline = [](int) { return std::string(STEP_CUBIC_ON_30_33); };
  struct Row {
    const char* what;
    std::string path;
    std::string bytes;
    u64 reached;
  };
  const Row rows[] = {
      {"150 big circles, STEP", "/plans/grand.stp", step_with(150, radius, false), reached},
      {"150 big circles, IGES", "/plans/grand.igs", iges_with(150, iges_circle, false), reached},
      {"150 big circles after a line", "/plans/grand.stp", step_with(150, radius), reached + 1},
      {"40 long B-splines", "/plans/grand.stp", step_with(40, spline, false, step_cubic("2.E8,-2.E8,100.")),
       kImportPieceLimit + 1},
  };
  // A model with a joint, an undo step, a status line, a report and an
  // overlap pair, none of which a refused file may change.
  import_cad(app, "/plans/frame.step", frame_step());
  ASSERT_FALSE(app.error_text);
  app.overlap_pairs = {{1, 2}};
  const Model before = app.model;
  const WireframeImportReport report = *app.import_report;
  const std::string status = app.status;
  for (int language : {0, 1}) {
    set_ui_language(language);
    for (const Row& r : rows) {
      SCOPED_TRACE(::testing::Message() << r.what << ", language " << language);
      app.error_text.reset();
      import_cad(app, r.path, r.bytes);
      ASSERT_TRUE(app.error_text);
      EXPECT_EQ(*app.error_text, language == 0 ? limit_text_fr(r.reached) : limit_text_en(r.reached));
      EXPECT_EQ(app.model, before);
      EXPECT_EQ(app.undo_stack.size(), 1u);
      EXPECT_EQ(app.status, status);
      ASSERT_TRUE(app.import_report);
      EXPECT_EQ(*app.import_report, report);
      EXPECT_EQ(app.overlap_pairs, (std::vector<std::pair<u64, u64>>{{1, 2}}));
    }
  }
}

TEST(DiscretizeCurves, ThePieceLimitOverAllTheCurves) {
  // A line (1 piece), the full circle of radius 50 at 1 mm (16), the
  // quarter-circle B-spline of radius 50 at 1 mm (6 pieces: three first
  // cuts, each halved once), another line: 24 pieces in all.
  const curve::Nurbs quarter{2, 0.0, 1.0, {{50, 0, 0}, {50, 50, 0}, {0, 50, 0}}, {1.0, std::sqrt(0.5), 1.0},
                             {0, 0, 0, 1, 1, 1}};
  const std::vector<Curve> curves{curve::Line{{0, 0, 0}, {10, 0, 0}},
                                  curve::Arc{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 50, 0, 2 * std::numbers::pi}, quarter,
                                  curve::Line{{0, 0, 5}, {10, 0, 5}}};
  struct Row {
    u64 limit;
    u64 reached;  // 0: within the limit
  };
  const Row rows[] = {
      {24, 0},   // exactly the limit
      {23, 24},  // the last line, counted before it is made
      {17, 18},  // line and circle use it up: the B-spline's first cut is one past
      {16, 17},  // the circle's whole count on top of the line's
      {20, 21},  // the B-spline stops within its refinement, one past
      {0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.limit);
    const auto got = discretize_curves(curves, 1.0, r.limit);
    if (r.reached == 0) {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(*got, discretize_curves(curves, 1.0));
      std::size_t pieces = 0;
      for (const Polyline& p : *got) pieces += p.size() - 1;
      EXPECT_EQ(pieces, 24u);
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), (PieceLimitReached{r.reached, r.limit}));
  }
}

TEST_F(ImportTest, PieceLimitTextInBothLanguages) {
  EXPECT_EQ(piece_limit_error_text({312345, 230000}),
            "Fichier trop volumineux : la discrétisation atteint 312345 segments, au-delà de la limite de 230000 "
            "segments par import");
  set_ui_language(1);
  EXPECT_EQ(piece_limit_error_text({312345, 230000}),
            "File too large: discretisation reaches 312345 segments, beyond the limit of 230000 segments per import");
}

// ---- what linking and the overlap search make of a file within the limit

// A STEP file of straight lines (each a POLYLINE of two points) after the
// ordinary 1 m line; `line(k)` gives the two ends of line k.
template <class Line>
std::string step_lines(int count, Line line) {
  std::string entities, items = "#12";
  for (int k = 0; k < count; ++k) {
    const auto [a, b] = line(k);
    add_line(entities, items, 100000 + 3 * k, a, b);
  }
  return step_wireframe(entities, items);
}

// A zigzag of 229,965 pieces (its pieces meet only their neighbours) and, far
// from it, 12 lines along x crossing 12 along y: 144 crossings of two cuts
// each, while the limit leaves room for 10 new segments after the welding
// (229,965 + 24 + the 1 m line).
constexpr int kZigzagPieces = 229965;
std::string step_zigzag_and_grid() {
  constexpr int pieces = kZigzagPieces;
  std::string entities, zigzag;
  for (int i = 0; i <= pieces; ++i) {
    entities += fmt::format("#{}=CARTESIAN_POINT('',({}.,{}.,-500.));\n", 1000000 + i, i, i % 2 == 0 ? 0 : 10);
    zigzag += fmt::format("{}#{}", i == 0 ? "" : ",", 1000000 + i);
  }
  entities += "#999999=POLYLINE('',(" + zigzag + "));\n";
  std::string items = "#12,#999999";
  for (int k = 0; k < 24; ++k) {
    const double c = 10.0 * (k / 2 + 1);
    const Vec3 a = k % 2 == 0 ? Vec3{0, c, 500} : Vec3{c, 0, 500};
    const Vec3 b = k % 2 == 0 ? Vec3{130, c, 500} : Vec3{c, 130, 500};
    add_line(entities, items, 100000 + 3 * k, a, b);
  }
  return step_wireframe(entities, items);
}

// Imports a file that is refused after its welding, into a model with an
// undo history and a redo step waiting: the import is taken back whole (the
// model, both stacks, the status line, the report and the overlap list as
// they were). Its error text.
std::string refused_after_welding(CorvaneApp& app, std::string_view path, const std::string& file,
                                  ImportWork work = {}) {
  nudge_history(app);
  const Model before = app.model;
  const auto undo = app.undo_stack, redo = app.redo_stack;
  app.status = "avant";
  import_cad(app, path, file, work);
  EXPECT_EQ(app.model, before);
  EXPECT_EQ(app.undo_stack, undo);
  EXPECT_EQ(app.redo_stack, redo);
  EXPECT_EQ(app.status, "avant");
  EXPECT_FALSE(app.import_report);
  EXPECT_TRUE(app.overlap_pairs.empty());
  return app.error_text.value_or("(imported: " + app.status + ")");
}

TEST_F(ImportTest, CrossingCutsBeyondTheLimitRefuseTheImportAndTakeItBack) {
  // The first pass of linking links the 12 crossings of the grid's diagonal
  // (the lines along x and y alternate in the file, each linking the first
  // free line across it), 24 cuts where 10 are left: it stops at its sixth
  // link, and says what the pass reaches, 229,990 + 24 segments; the whole
  // linking would reach 229,990 + 288.
  const u64 welded = kZigzagPieces + 24 + 1;
  ASSERT_EQ(welded + 10, kImportPieceLimit);
  const std::string error = refused_after_welding(app, "/plans/grille.stp", step_zigzag_and_grid());
  EXPECT_EQ(error,
            "Fichier trop volumineux : les liaisons de croisement portent l'import à au moins 230014 segments, au-delà "
            "de la limite de 230000 segments par import");
  set_ui_language(1);
  EXPECT_EQ(crossing_limit_error_text(230014),
            "File too large: the crossing links take the import to at least 230014 segments, beyond the limit of "
            "230000 segments per import");
}

// Settling 1500 lines along one line from one point spends some 35 million
// units finding their 1,124,250 pairs, some 117 million in all: a share
// between the two.
constexpr u64 kFanSettlingWork = 60000000;

TEST_F(ImportTest, OverlapsOrCrowdsBeyondTheLimitsRefuseTheImportAndTakeItBack) {
  struct Row {
    const char* what;
    std::string file;
    std::string error, english;
    std::function<std::string()> text;  // the error in the interface language
    ImportWork work;
  };
  const std::string fan = step_lines(1500, [](int k) { return std::pair{Vec3{0, 0, 800}, Vec3{100.0 + k, 0, 800}}; });
  const std::string fan_error =
      "Fichier trop volumineux : 1124250 paires de segments superposés, trop pour les régler dans le travail permis "
      "par import";
  const std::string fan_english =
      "File too large: 1124250 pairs of overlapping segments, too many to settle within the work allowed per import";
  const auto fan_text = [] {
    OverlapSettling settling;
    settling.pairs = 1124250;
    settling.counted_all = true;
    return settling_work_error_text(settling, 1501);
  };
  const Row rows[] = {
      // They share one joint, so none is linked to another, and each pair
      // overlaps: 1,124,250 pairs to settle. With a share of settling that
      // finds them all but not their cuts (the test's time kept short).
      {"1500 lines along one line from one point, 100 to 1599 mm long", fan, fan_error, fan_english, fan_text,
       {.settling = kFanSettlingWork}},
      // The same with the settling's own share ample, but not the work of
      // all the searches together.
      {"1500 lines along one line from one point, past the whole", fan, fan_error, fan_english, fan_text,
       {.total = kFanSettlingWork}},
      // No two ends weld (1 mm apart), every pair overlaps over 1 to 1499 mm:
      // 1500 × 1499 / 2 pairs touch without a common joint, and every link
      // cuts one more piece into the pile. With a share of linking that
      // holds them all but not their links (the test's time kept short).
      {"1500 lines 1.5 m long along one line, each 1 mm on",
       step_lines(1500, [](int k) { return std::pair{Vec3{1.0 * k, 0, 800}, Vec3{1500.0 + k, 0, 800}}; }),
       "Fichier trop volumineux : 1124250 paires de segments se croisent ou se touchent à la tolérance de soudure "
       "près sans nœud commun, trop pour les lier dans le travail permis par import",
       "File too large: 1124250 pairs of segments cross or touch within the weld tolerance without a common joint, "
       "too many to link within the work allowed per import",
       [] { return linking_work_error_text({0, 1124250, true, 0}, 1500); },
       {.linking = kImportLinkingWork * 3 / 8}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    set_ui_language(0);
    CorvaneApp fresh;
    fresh.model = new_project_model(Preferences{});
    EXPECT_EQ(refused_after_welding(fresh, "/plans/pile.stp", r.file, r.work), r.error);
    set_ui_language(1);
    EXPECT_EQ(r.text(), r.english);
  }
  set_ui_language(0);
}

// Long lines side by side, a millimetre apart: nothing touches, but the
// searches compare each with its neighbours by the thousand. The crossing
// search gets through them (each pair of lines met once, however many
// cells they share); the overlap search's share does not. The refusal
// names the file's segments: the 19,000 lines and the 1 m line of every
// such file; the English texts with the same numbers.
TEST_F(ImportTest, LinesPackedTooCloselyRefuseTheImportAndSayHowMany) {
  const std::string file =
      step_lines(19000, [](int k) { return std::pair{Vec3{0, 1.0 * k, 800}, Vec3{1e6, 1.0 * k, 800}}; });
  EXPECT_EQ(refused_after_welding(app, "/plans/serre.stp", file),
            "Fichier trop volumineux : 19001 segments trop serrés pour la recherche des segments superposés dans le "
            "travail permis par import");
  set_ui_language(1);
  EXPECT_EQ(linking_work_error_text({}, 19001),
            "File too large: 19001 segments too closely packed to search for crossings within the work allowed per "
            "import");
  EXPECT_EQ(linking_work_error_text({0, 7, false, 0}, 19000),
            "File too large: at least 7 pairs of segments cross or touch within the weld tolerance without a common "
            "joint, too many to link within the work allowed per import");
  EXPECT_EQ(overlap_work_error_text(19000),
            "File too large: 19000 segments too closely packed to search for overlapping segments within the work "
            "allowed per import");
  set_ui_language(0);
  EXPECT_EQ(overlap_work_error_text(19000),
            "Fichier trop volumineux : 19000 segments trop serrés pour la recherche des segments superposés dans le "
            "travail permis par import");
}

// ---- every crossing linked, however many passes it takes

// A ladder as drawn in CAD: n posts 1 m long and 1 m apart, listed first,
// ending on two chords drawn as single lines.
std::vector<Line> ladder_lines(int n) {
  std::vector<Line> lines;
  const double end = 1000.0 * (n + 1);
  for (int k = 1; k <= n; ++k) lines.push_back({{1000.0 * k, 0, 0}, {1000.0 * k, 1000, 0}});
  lines.push_back({{0, 0, 0}, {end, 0, 0}});
  lines.push_back({{0, 1000, 0}, {end, 1000, 0}});
  return lines;
}

// n lines along x and n along y, 1 m apart, every pair crossing inside both.
std::vector<Line> grid_lines(int n) {
  std::vector<Line> lines;
  const double end = 1000.0 * (n + 1);
  for (int k = 1; k <= n; ++k) {
    lines.push_back({{0, 1000.0 * k, 0}, {end, 1000.0 * k, 0}});
    lines.push_back({{1000.0 * k, 0, 0}, {1000.0 * k, end, 0}});
  }
  return lines;
}

// One line crossed at their middles by k members 100 mm apart, listed first.
std::vector<Line> crossed_line(int k) {
  std::vector<Line> lines;
  for (int i = 1; i <= k; ++i) lines.push_back({{100.0 * i, -500, 0}, {100.0 * i, 500, 0}});
  lines.push_back({{0, 0, 0}, {100.0 * (k + 1), 0, 0}});
  return lines;
}

TEST_F(ImportTest, EveryCrossingIsLinkedAndCounted) {
  // Complete linking in closed form (no two lines share an end, so nothing
  // is welded): a ladder of n posts, 2n T junctions, each one cut of a chord
  // merged into the post's end; a grid of n × n lines, n² crossings of two
  // cuts each at a new joint; a line crossed by k members, k such crossings.
  // A pass links each segment once and the rest of a long line waits for
  // the next: these take dozens to a thousand passes.
  struct Row {
    const char* what;
    std::vector<Line> lines;
    u64 links, splits;
    std::size_t joints, segments;  // after the import
  };
  const Row rows[] = {
      {"ladder of 22 posts", ladder_lines(22), 44, 44, 2 * 22 + 4, 68},
      {"ladder of 40 posts", ladder_lines(40), 80, 80, 2 * 40 + 4, 122},
      {"ladder of 100 posts", ladder_lines(100), 200, 200, 2 * 100 + 4, 302},
      {"grid of 22 × 22 lines", grid_lines(22), 484, 968, 4 * 22 + 484, 1012},
      {"grid of 40 × 40 lines", grid_lines(40), 1600, 3200, 4 * 40 + 1600, 3280},
      {"a line crossed by 1000 members", crossed_line(1000), 1000, 2000, 2 + 2000 + 1000, 3001},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string file = step_of(r.lines);
    for (const int language : {0, 1}) {
      set_ui_language(language);
      CorvaneApp fresh;
      fresh.model = new_project_model(Preferences{});
      import_cad(fresh, "/plans/filaire.stp", file);
      ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
      EXPECT_EQ(fresh.model.segments.size(), r.segments);
      EXPECT_EQ(fresh.model.nodes.size(), r.joints);
      EXPECT_EQ(fresh.status,
                language == 0 ? fmt::format("Import : {} courbes → {} segments, {} nœuds (0 fusions). {} liaisons de "
                                            "croisement créées.",
                                            r.lines.size(), r.segments, r.joints, r.links)
                              : fmt::format("Import: {} curves → {} segments, {} nodes (0 merges). {} crossing links "
                                            "created.",
                                            r.lines.size(), r.segments, r.joints, r.links));
      ASSERT_TRUE(fresh.import_report);
      EXPECT_EQ(fresh.import_report->links, r.links);
      EXPECT_EQ(fresh.import_report->splits, r.splits);
      EXPECT_EQ(fresh.import_report->end_merges, 0u);
      const std::string line =
          language == 0 ? fmt::format("{} liaisons entre segments proches (croisements/T) ({} coupes, 0 fusions de bouts)",
                                      r.links, r.splits)
                        : fmt::format("{} links between nearby segments (crossings/T) ({} splits, 0 end merges)",
                                      r.links, r.splits);
      const std::vector<ReportLine> lines = import_report_lines(*fresh.import_report);
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const ReportLine& l) { return l.text == line; }))
          << line;
    }
  }
}

// Lines through one point, as a CAD export may hold them: every pair meets
// there, and the linking's last pass, which links nothing, looks at every
// pair of the pieces once more. Within the import's share of work all the
// same. In closed form: 1000 lines 1 km long through (0, 0, 5 m), at angles
// spread over a half turn (written to a thousandth of a millimetre, so each
// passes within 0.001 mm of the point); the first pass links them two by
// two (500 crossings of two cuts each), each later pass merges the joints
// made two by two, 499 end merges in all: 999 links, 1000 cuts. 2000
// pieces on the 2000 ends and one joint, besides the file's 1 m line.
TEST_F(ImportTest, AStarOfAThousandLinesIsLinkedWhole) {
  constexpr int n = 1000;
  const std::string file = step_lines(n, [](int k) {
    const double a = 3.141592653589793 * (k + 0.5) / n;
    const double c = 5e5 * std::cos(a), s = 5e5 * std::sin(a);
    return std::pair{Vec3{-c, -s, 5000}, Vec3{c, s, 5000}};
  });
  import_cad(app, "/plans/etoile.stp", file);
  ASSERT_FALSE(app.error_text) << *app.error_text;
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->links, 999u);
  EXPECT_EQ(app.import_report->splits, 1000u);
  EXPECT_EQ(app.import_report->end_merges, 499u);
  EXPECT_EQ(app.model.segments.size(), 2u * n + 1);
  EXPECT_EQ(app.model.nodes.size(), 2u * n + 3);
  EXPECT_TRUE(app.overlap_pairs.empty());
}

TEST_F(ImportTest, DanglingEndsAndTheStatusDescribeTheLinkedModel) {
  // In closed form, once linked. A ladder of n posts: its 2n post ends lie on
  // the chords, only the chords' 4 ends dangle; 3n + 2 segments, 2n + 4
  // joints. A grid of n × n lines: the 4n line ends dangle; 2n(n + 1)
  // segments, 4n + n² joints. A building of bx × by bays and s storeys, with
  // C = (bx + 1)(by + 1) columns: the column feet dangle, C of them; C·s +
  // s·(by + 1)·bx + s·(bx + 1)·by segments, C·(s + 1) joints; welded, the
  // beam ends at the corners of each floor (4 per floor) and, at the roof,
  // onto the column tops of its edge (2bx + 2by more); linked, one link fewer than the groups of
  // welded lines meeting at each point: 1 at a corner of a floor, 2 at its
  // edge and inside, and at the roof none, 1 and 2. The two lines of
  // tests/app/data/overlap.step (0–2 m, 0.5–3 m on one line): the first cut
  // at 0.5 m into the second's start, the second at 2 m into the first's
  // end, its piece 0.5–2 m left out: lines along one line, no crossing: 3
  // segments, no link, the ends at 0 and 3 m dangle.
  const auto building = [](u64 bx, u64 by, u64 s) {
    const u64 columns = (bx + 1) * (by + 1), edge = 2 * (bx - 1) + 2 * (by - 1), inside = (bx - 1) * (by - 1);
    struct Counts {
      u64 curves, segments, joints, merges, links, dangling;
    };
    return Counts{columns + s * (bx + 1 + by + 1),
                  columns * s + s * (by + 1) * bx + s * (bx + 1) * by,
                  columns * (s + 1),
                  4 * s + 2 * bx + 2 * by,
                  (s - 1) * (4 + 2 * edge + 2 * inside) + edge + 2 * inside,
                  columns};
  };
  const auto small = building(4, 3, 5), tall = building(20, 20, 30);
  ASSERT_EQ(tall.curves, 1701u);  // the building of 1701 curves said to make 1701 segments
  struct Row {
    const char* what;
    std::string file;
    u64 curves, segments, joints, merges, links, dangling;
    bool (*dangles)(const Vec3&);  // where the dangling ends lie
  };
  const Row rows[] = {
      {"ladder of 40 posts", step_of(ladder_lines(40)), 42, 122, 84, 0, 80, 4,
       [](const Vec3& p) { return p[0] == 0 || p[0] == 41000; }},
      {"grid of 6 × 6 lines", step_of(grid_lines(6)), 12, 84, 60, 0, 36, 24,
       [](const Vec3& p) { return p[0] == 0 || p[0] == 7000 || p[1] == 0 || p[1] == 7000; }},
      {"building of 4 × 3 bays, 5 storeys", step_of(building_lines(4, 3, 5)), small.curves, small.segments,
       small.joints, small.merges, small.links, small.dangling, [](const Vec3& p) { return p[2] == 0; }},
      {"building of 20 × 20 bays, 30 storeys", step_of(building_lines(20, 20, 30)), tall.curves, tall.segments,
       tall.joints, tall.merges, tall.links, tall.dangling, [](const Vec3& p) { return p[2] == 0; }},
      {"overlap.step",
       platform::read_file(platform::path_from_utf8(CORVANE_SOURCE_DIR "/tests/app/data/overlap.step")).value(), 2, 3,
       4, 0, 0, 2, [](const Vec3& p) { return p[0] == 0 || p[0] == 3000; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp fresh;
    fresh.model = new_project_model(Preferences{});
    import_cad(fresh, "/plans/filaire.stp", r.file);
    ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
    ASSERT_TRUE(fresh.import_report);
    EXPECT_EQ(fresh.model.segments.size(), r.segments);
    EXPECT_EQ(fresh.status,
              fmt::format("Import : {} courbes → {} segments, {} nœuds ({} fusions).", r.curves, r.segments, r.joints,
                          r.merges) +
                  (r.links > 0 ? fmt::format(" {} liaisons de croisement créées.", r.links) : ""));
    std::vector<u64> want;
    for (const auto& [id, node] : fresh.model.nodes)
      if (r.dangles(node.pos)) want.push_back(id);
    EXPECT_EQ(want.size(), r.dangling);
    EXPECT_EQ(fresh.import_report->dangling_nodes, want);
    const std::string line =
        fmt::format("{} extrémités pendantes (valence 1) — vérifier la connectivité", r.dangling);
    const std::vector<ReportLine> lines = import_report_lines(*fresh.import_report);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const ReportLine& l) { return l.text == line; })) << line;
  }
}

// 40,000 lines 1 km long along the three axes through a cube of 1 km, a
// third along each. Where two lines cross, the coordinate they share across
// both (z for lines along x and y) must be within the tolerance: whole
// millimetres, even for the lines along x in y and z, odd for the others in
// the coordinate they share with the lines along x, and so on, keep every
// pair at least 1 mm (twice the tolerance) apart, but for 550 planted
// crossings of a line along x with one along y and 3 points where a line
// along each axis meets: 550 + 3 × 2 links, 550 × 2 + 3 × 3 cuts (the third
// line of a point is cut where the first two met).
std::vector<Line> cube_lines() {
  std::mt19937_64 rng(40000);
  std::uniform_int_distribution<long> pick(500, 499500);
  const auto distinct = [&](int n, int parity) {
    std::set<long> chosen;
    while (static_cast<int>(chosen.size()) < n) chosen.insert(2 * pick(rng) + parity);
    std::vector<double> out(chosen.begin(), chosen.end());
    std::shuffle(out.begin(), out.end(), rng);
    return out;
  };
  const int n = 13334, m = 13333;  // along x, and along y and z each
  const std::vector<double> xy = distinct(n, 0), xz = distinct(n, 0);
  std::vector<double> yx = distinct(m, 0), yz = distinct(m, 1), zx = distinct(m, 1), zy = distinct(m, 1);
  for (int k = 0; k < 550; ++k) yz[k] = xz[k];  // line y k crosses line x k
  for (int k = 550; k < 553; ++k) {
    yz[k] = xz[k];  // and line z k goes through that crossing
    zx[k] = yx[k];
    zy[k] = xy[k];
  }
  std::vector<Line> lines;
  for (int k = 0; k < n; ++k) {
    lines.push_back({{0, xy[k], xz[k]}, {1e6, xy[k], xz[k]}});
    if (k < m) lines.push_back({{yx[k], 0, yz[k]}, {yx[k], 1e6, yz[k]}});
    if (k < m) lines.push_back({{zx[k], zy[k], 0}, {zx[k], zy[k], 1e6}});
  }
  return lines;
}

TEST_F(ImportTest, SeparatedLinesThroughACubeAreNotACrowd) {
  // The pairs the index hands out (tens of millions, lines sharing its cells
  // across the cube) are not pairs within the tolerance (a few hundred).
  const std::vector<Line> lines = cube_lines();
  ASSERT_EQ(lines.size(), 40000u);
  import_cad(app, "/plans/cube.stp", step_of(lines));
  ASSERT_FALSE(app.error_text) << *app.error_text;
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->links, 556u);
  EXPECT_EQ(app.import_report->splits, 1109u);
  EXPECT_EQ(app.model.segments.size(), 40000u + 1109u);
  EXPECT_EQ(app.status, "Import : 40000 courbes → 41109 segments, 80553 nœuds (0 fusions). 556 liaisons de croisement "
                        "créées.");
}

// ---- what an import adds, and a second import of the same file

// A disc of radius 500 mm as drawn in CAD, in IGES: 12 spokes from the
// centre to the rim every 30°, the rim as 12 lines, then 6 diameters, each
// over the two spokes it joins (its ends are opposite rim points, written
// as exact opposites, so it passes through the centre).
std::string disc_iges() {
  std::vector<std::string> rim;
  for (int k = 0; k < 12; ++k) {
    const double angle = std::numbers::pi / 6 * k;
    rim.push_back(fmt::format("{:.6f},{:.6f},0.", 500 * std::cos(angle), 500 * std::sin(angle)));
  }
  // Opposite points: the same text with its signs turned.
  const auto opposite = [](const std::string& p) {
    std::string out;
    std::size_t start = 0;
    for (int c = 0; c < 2; ++c) {
      const std::size_t comma = p.find(',', start);
      const std::string v = p.substr(start, comma - start);
      out += (v[0] == '-' ? v.substr(1) : std::stod(v) == 0 ? v : "-" + v) + ",";
      start = comma + 1;
    }
    return out + p.substr(start);
  };
  for (int k = 6; k < 12; ++k) rim[k] = opposite(rim[k - 6]);
  std::vector<test::Entity> lines;
  const auto line = [&](const std::string& a, const std::string& b) { lines.push_back({110, "110," + a + "," + b + ";"}); };
  for (int k = 0; k < 12; ++k) line("0.,0.,0.", rim[k]);
  for (int k = 0; k < 12; ++k) line(rim[k], rim[(k + 1) % 12]);
  for (int k = 0; k < 6; ++k) line(rim[k], rim[k + 6]);
  return test::iges_file(lines);
}

TEST_F(ImportTest, ADrawingWhoseLinesLieOnOthersKeepsOneSegmentPerPairOfJoints) {
  // The disc: 13 joints (the 60 points of its 30 lines, 47 merged). Each
  // diameter lies on two spokes: linked at the centre, its two pieces join
  // the centre to rim points that spokes join already, and are left out: 12
  // duplicates. The spokes and the rim stay, 24 segments.
  const std::string disc = disc_iges();
  import_cad(app, "/plans/Disque.igs", disc);
  ASSERT_FALSE(app.error_text) << *app.error_text;
  EXPECT_EQ(app.model.segments.size(), 24u);
  EXPECT_EQ(app.model.nodes.size(), 13u);
  EXPECT_EQ(test::doubled_joint_pairs(app.model), 0u);
  EXPECT_EQ(app.status.rfind("Import : 30 courbes → 24 segments, 13 nœuds (47 fusions).", 0), 0u) << app.status;
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->segments_created, 24u);
  EXPECT_EQ(app.import_report->duplicates, 12u);
  EXPECT_EQ(import_report_lines(*app.import_report)[1].text, "24 segments créés (0 dégénérés, 12 doublons ignorés)");
  for (const auto& [id, s] : app.model.segments) {
    const double length = norm(app.model.nodes.at(s.b).pos - app.model.nodes.at(s.a).pos);
    EXPECT_TRUE(std::abs(length - 500) < 1e-3 || std::abs(length - 1000 * std::sin(std::numbers::pi / 12)) < 1e-3)
        << length;
  }
}

TEST_F(ImportTest, CollinearOverlapsEndAsOneSegmentPerStretch) {
  // Lines drawn over one another along the x axis: once imported, each
  // stretch between two ends that follow along the line is one segment,
  // nothing waits for the overlapping-segments window, and the segments'
  // length is the extent drawn. By hand, as the import links then settles
  // them (tolerance 0.5 mm): lines along one line cross nothing, so the
  // status line has no link (their cuts are not crossings, whether linking
  // or settling makes them); the duplicates, those the welding and the cuts
  // left out.
  // - a 1 m line and a line 200–700 inside it, reversed: cut at 200 where
  //   the inner line ends, its rest at 700, the piece 200–700 left out;
  // - the same inner line drawn first: the same;
  // - 0–100 and 50–150: the first cut at 50, the second at 100, the second's
  //   piece 50–100 left out;
  // - a chain: 0–300, 500–100, 200–700, 900–400;
  // - a 1 m line and a line 0–400 drawn from its start (one joint): the 1 m
  //   line cut at 400, its piece 0–400 left out;
  // - a 1 m line drawn twice, the second reversed: welded onto the same two
  //   joints, the copy left out;
  // - a 1 m line with a line 0.3 mm off at 200 and 0.2 mm off the other way
  //   at 700: both cut where they meet (500), the 1 m line's halves at 200
  //   and 700, its pieces 200–500 and 500–700 left out; within the
  //   tolerance of each other all along, they lie along one line: no
  //   crossing either.
  struct Row {
    const char* what;
    std::vector<Line> lines;
    std::vector<double> ends;  // along x, in order
    std::size_t joints;
    std::optional<u64> links, duplicates;  // not counted by hand for the chain
    double length;
  };
  const Vec3 o{0, 0, 0}, x1000{1000, 0, 0};
  const Row rows[] = {
      {"inner line reversed", {{o, x1000}, {{700, 0, 0}, {200, 0, 0}}}, {0, 200, 700, 1000}, 4, 0, 1, 1000},
      {"inner line reversed, drawn first", {{{700, 0, 0}, {200, 0, 0}}, {o, x1000}}, {0, 200, 700, 1000}, 4, 0, 1, 1000},
      {"partial overlap", {{o, {100, 0, 0}}, {{50, 0, 0}, {150, 0, 0}}}, {0, 50, 100, 150}, 4, 0, 1, 150},
      {"chain of four",
       {{o, {300, 0, 0}}, {{500, 0, 0}, {100, 0, 0}}, {{200, 0, 0}, {700, 0, 0}}, {{900, 0, 0}, {400, 0, 0}}},
       {0, 100, 200, 300, 400, 500, 700, 900}, 8, std::nullopt, std::nullopt, 900},
      {"inside, sharing one end", {{o, x1000}, {o, {400, 0, 0}}}, {0, 400, 1000}, 3, 0, 1, 1000},
      {"drawn twice, reversed", {{o, x1000}, {x1000, o}}, {0, 1000}, 2, 0, 1, 1000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp fresh;
    fresh.model = new_project_model(Preferences{});
    import_cad(fresh, "/plans/lignes.stp", step_of(r.lines));
    ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
    ASSERT_TRUE(fresh.import_report);
    const Model& m = fresh.model;
    std::vector<std::pair<double, double>> got;
    double length = 0;
    for (const auto& [id, s] : m.segments) {
      const Vec3 pa = m.nodes.at(s.a).pos, pb = m.nodes.at(s.b).pos;
      EXPECT_EQ(pa[1], 0.0);
      EXPECT_EQ(pb[1], 0.0);
      got.emplace_back(std::min(pa[0], pb[0]), std::max(pa[0], pb[0]));
      length += norm(pb - pa);
    }
    std::sort(got.begin(), got.end());
    std::vector<std::pair<double, double>> want;
    for (std::size_t k = 0; k + 1 < r.ends.size(); ++k) want.emplace_back(r.ends[k], r.ends[k + 1]);
    EXPECT_EQ(got, want);
    EXPECT_EQ(m.nodes.size(), r.joints);
    EXPECT_EQ(length, r.length);
    EXPECT_TRUE(fresh.import_report->overlaps.empty());
    EXPECT_TRUE(fresh.overlap_pairs.empty());
    EXPECT_TRUE(find_overlapping_segments(m).empty());
    if (r.duplicates) EXPECT_EQ(fresh.import_report->duplicates, *r.duplicates);
    if (r.links) EXPECT_EQ(fresh.import_report->links, *r.links);
    std::string said = fmt::format("Import : {} courbes → {}, {} nœuds (", r.lines.size(),
                                   counted(want.size(), "segment", "segments"), r.joints);
    EXPECT_EQ(fresh.status.rfind(said, 0), 0u) << fresh.status;
  }
  // 300 lines along x from one joint, 100 to 399 mm long, drawn shortest
  // first: no link (they share their joint and cross nothing); the k-th is
  // cut at the k − 1 ends inside it, its first piece lies on the first
  // line, the others on the pieces of the lines before it but its last:
  // n(n − 1)/2 cuts and as many left out, one segment per millimetre beyond
  // the first line.
  {
    std::vector<Line> fan;
    for (int k = 0; k < 300; ++k) fan.emplace_back(o, Vec3{100.0 + k, 0, 0});
    CorvaneApp fresh;
    fresh.model = new_project_model(Preferences{});
    import_cad(fresh, "/plans/eventail.stp", step_of(fan));
    ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
    EXPECT_EQ(fresh.model.segments.size(), 300u);
    EXPECT_EQ(fresh.import_report->links, 0u);
    EXPECT_EQ(fresh.import_report->duplicates, 300u * 299 / 2);
    EXPECT_TRUE(fresh.overlap_pairs.empty());
    double length = 0;
    for (const auto& [id, seg] : fresh.model.segments)
      length += norm(fresh.model.nodes.at(seg.b).pos - fresh.model.nodes.at(seg.a).pos);
    EXPECT_NEAR(length, 399, 1e-9);
  }
  // Nearly collinear, within the tolerance: four segments, one per stretch.
  CorvaneApp near;
  near.model = new_project_model(Preferences{});
  import_cad(near, "/plans/presque.stp", step_of({{o, x1000}, {{200, 0.3, 0}, {700, -0.2, 0}}}));
  ASSERT_FALSE(near.error_text) << *near.error_text;
  EXPECT_EQ(near.model.segments.size(), 4u);
  EXPECT_EQ(near.import_report->links, 0u);  // along one line within the tolerance: no crossing
  EXPECT_EQ(near.import_report->duplicates, 2u);
  EXPECT_TRUE(near.overlap_pairs.empty());
  EXPECT_TRUE(find_overlapping_segments(near.model).empty());
  double length = 0;
  for (const auto& [id, s] : near.model.segments) length += norm(near.model.nodes.at(s.b).pos - near.model.nodes.at(s.a).pos);
  EXPECT_NEAR(length, 1000, 1e-3);
}

TEST_F(ImportTest, ASecondImportOfTheSameFileAddsNothing) {
  // Imported again into the project that holds it, a file adds no segment
  // and no joint: every point welds onto its joint (so merges = points), and
  // every line is a duplicate, whether a segment joins its two joints (a
  // line that met no other) or a chain of segments within the tolerance of
  // it does (a line its crossings cut: the columns and beams of the
  // building, the ladder's chords, overlap.step's first line, the disc's
  // diameters over two spokes each): duplicates = curves. Nothing is left
  // to link, the model stays as it was, its revision and identifier counter
  // too, no undo step is taken, and the status line says so.
  const std::string overlap =
      platform::read_file(platform::path_from_utf8(CORVANE_SOURCE_DIR "/tests/app/data/overlap.step")).value();
  struct Row {
    const char* what;
    std::string path, file;
    u64 curves, points;
    std::size_t segments, joints;  // after the first import
  };
  // The building: 12 columns of 2 storeys and on each floor 3 + 4 beam lines
  // (C·s + s·(by + 1)·bx + s·(bx + 1)·by segments, C·(s + 1) joints, as above).
  const auto building = building_lines(3, 2, 2);
  const Row rows[] = {
      {"building of 3 × 2 bays, 2 storeys", "/plans/bâtiment.stp", step_of(building), 26, 52, 58, 36},
      {"ladder of 22 posts", "/plans/échelle.stp", step_of(ladder_lines(22)), 24, 48, 68, 48},
      {"frame.step", "/plans/frame.step", frame_step(), 4, 8, 4, 4},
      {"overlap.step", "/plans/overlap.step", overlap, 2, 4, 3, 4},
      {"a 1 m line with a line 200–700 inside it, reversed", "/plans/dedans.stp",
       step_of({{{0, 0, 0}, {1000, 0, 0}}, {{700, 0, 0}, {200, 0, 0}}}), 2, 4, 3, 4},
      {"the disc", "/plans/Disque.igs", disc_iges(), 30, 60, 24, 13},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const int language : {0, 1}) {
      set_ui_language(language);
      CorvaneApp fresh;
      fresh.model = new_project_model(Preferences{});
      import_cad(fresh, r.path, r.file);
      ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
      ASSERT_EQ(fresh.model.segments.size(), r.segments);
      ASSERT_EQ(fresh.model.nodes.size(), r.joints);
      const Model once = fresh.model;
      const std::vector<std::pair<u64, u64>> overlaps = fresh.overlap_pairs;
      import_cad(fresh, r.path, r.file);
      ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
      EXPECT_EQ(fresh.model, once);
      EXPECT_EQ(fresh.undo_stack.size(), 1u);
      EXPECT_EQ(fresh.status,
                language == 0
                    ? fmt::format("Import : {} courbes → rien de nouveau, le modèle est inchangé ({} fusions).",
                                  r.curves, r.points)
                    : fmt::format("Import: {} curves → nothing new, the model is unchanged ({} merges).", r.curves,
                                  r.points));
      ASSERT_TRUE(fresh.import_report);
      EXPECT_EQ(fresh.import_report->segments_created, 0u);
      EXPECT_EQ(fresh.import_report->nodes_created, 0u);
      EXPECT_EQ(fresh.import_report->links, 0u);
      EXPECT_EQ(fresh.import_report->duplicates, r.curves);
      EXPECT_EQ(import_report_lines(*fresh.import_report)[1].text,
                language == 0 ? fmt::format("0 segments créés (0 dégénérés, {} doublons ignorés)", r.curves)
                              : fmt::format("0 segments created (0 degenerate, {} duplicates dropped)", r.curves));
      // The overlapping pairs of the model are listed again, as they stand.
      EXPECT_EQ(fresh.overlap_pairs, overlaps);
    }
  }
  set_ui_language(0);
}

// Two layers of lines crossing, `gap` mm apart across them (below the
// tolerance): n lines along x at z = 0 and n along y at z = gap, 1 m apart,
// each over the whole other layer, in turn.
std::vector<Line> skew_grid(int n, double gap) {
  std::vector<Line> lines;
  const double end = 1000.0 * (n + 1);
  for (int k = 1; k <= n; ++k) {
    lines.push_back({{0, 1000.0 * k, 0}, {end, 1000.0 * k, 0}});
    lines.push_back({{1000.0 * k, 0, gap}, {1000.0 * k, end, gap}});
  }
  return lines;
}

TEST_F(ImportTest, ASecondImportOfAnImpreciseDrawingAddsNothing) {
  // Lines whose crossings the first import linked where they pass within
  // the tolerance of each other, not where they meet exactly: the joints of
  // a line's pieces lie off its line (at the midpoint of two layers of lines
  // a few tenths of a millimetre apart, or on a column drawn a little
  // beside the beams' ends). Imported again, each line is drawn already by
  // the chain of its pieces, each within the tolerance of it: nothing is
  // added, however often the file is imported, and no undo step is taken.
  struct Row {
    const char* what;
    std::vector<Line> lines;
    std::size_t joints, segments;  // after the first import (closed form; 0: not checked)
  };
  const Row rows[] = {
      // n × n crossings of two cuts each at a new joint: 4n + n² joints,
      // 2n(n + 1) segments.
      {"two layers of 10 lines 0.3 mm apart", skew_grid(10, 0.3), 4 * 10 + 100, 2 * 10 * 11},
      {"two layers of 60 lines 0.45 mm apart", skew_grid(60, 0.45), 4 * 60 + 3600, 2 * 60 * 61},
      {"a building of 10 × 6 bays of 1 m and 3 storeys drawn within ±0.2 mm", imprecise_building(10, 6, 3, 1000, 0.2, 7),
       0, 0},
      {"a building of 4 × 3 bays of 1 m and 5 storeys drawn within ±0.2 mm", imprecise_building(4, 3, 5, 1000, 0.2, 11),
       0, 0},
      // Here the first import's linking merges a line's end into a joint
      // further than the tolerance from it: imported again, that end welds
      // onto nothing, and its line is drawn already along a chain that
      // passes within the tolerance of it.
      {"a building of 10 × 6 bays of 6 m and 3 storeys drawn within ±0.2 mm", imprecise_building(10, 6, 3, 6000, 0.2, 1),
       0, 0},
      // Buildings of 20 × 10 bays of 1 m and 5 storeys. A roof beam's end
      // lies more than t from the column top that linking merged it into:
      // within t of the edge beam there, near the column (seed 6), or just
      // past the beam's last piece (seed 63); or a roof edge beam's ends
      // weld onto column tops through the ends of the beams at the corners,
      // and the piece between those joints passes further than t from a
      // joint of its chain, the line as drawn within t (seed 192).
      {"a building of 20 × 10 bays and 5 storeys drawn within ±0.2 mm, seed 6", imprecise_building(20, 10, 5, 1000, 0.2, 6),
       0, 0},
      {"a building of 20 × 10 bays and 5 storeys drawn within ±0.2 mm, seed 63",
       imprecise_building(20, 10, 5, 1000, 0.2, 63), 0, 0},
      {"a building of 20 × 10 bays and 5 storeys drawn within ±0.2 mm, seed 192",
       imprecise_building(20, 10, 5, 1000, 0.2, 192), 0, 0},
      // Linking put a joint of a roof beam's chain more than t from its
      // line: it merged the beam into a column top that it passed beside
      // and just below (seed 436); or an earlier cut at one column moved
      // the piece that the next cut, at another, was made on (each point
      // of the drawing moved once, seed 9). Or it merged both ends of a
      // roof beam into column tops more than t from them (seed 1788).
      {"a building of 20 × 10 bays and 5 storeys drawn within ±0.2 mm, seed 436",
       imprecise_building(20, 10, 5, 1000, 0.2, 436), 0, 0},
      {"a building of 20 × 10 bays and 5 storeys, each point drawn within ±0.2 mm, seed 9",
       imprecise_building(20, 10, 5, 1000, 0.2, 9, test::Imprecision::EachPoint), 0, 0},
      {"a building of 20 × 10 bays and 5 storeys drawn within ±0.2 mm, seed 1788",
       imprecise_building(20, 10, 5, 1000, 0.2, 1788), 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string file = step_of(r.lines);
    for (const int language : {0, 1}) {
      set_ui_language(language);
      CorvaneApp fresh;
      fresh.model = new_project_model(Preferences{});
      import_cad(fresh, "/plans/relevé.stp", file);
      ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
      if (r.joints > 0) {
        EXPECT_EQ(fresh.model.nodes.size(), r.joints);
        EXPECT_EQ(fresh.model.segments.size(), r.segments);
      }
      const Model once = fresh.model;
      for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        import_cad(fresh, "/plans/relevé.stp", file);
        ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
        EXPECT_EQ(fresh.model, once);
        EXPECT_EQ(fresh.undo_stack.size(), 1u);
        EXPECT_EQ(fresh.status,
                  language == 0
                      ? fmt::format("Import : {} courbes → rien de nouveau, le modèle est inchangé ({} fusions).",
                                    r.lines.size(), 2 * r.lines.size())
                      : fmt::format("Import: {} curves → nothing new, the model is unchanged ({} merges).",
                                    r.lines.size(), 2 * r.lines.size()));
        ASSERT_TRUE(fresh.import_report);
        EXPECT_EQ(fresh.import_report->duplicates, r.lines.size());
        EXPECT_EQ(fresh.import_report->links, 0u);
      }
    }
  }
  set_ui_language(0);
}

TEST_F(ImportTest, ARoofBeamDrawnAgainJustBeyondTheToleranceIsImported) {
  // The building of 20 × 10 bays and 5 storeys drawn within ±0.2 mm (seed
  // 6), whose roof beam along y at x = 15 m ends 0.51 mm from the column top
  // linking merged it into: drawn again as the file has it, it adds
  // nothing; with its end 0.6 mm further along it, or 0.6 mm higher (further
  // than t from that column top and past the beam's last piece, off the
  // edge beam), it is another line: its end makes a joint, and the import
  // takes an undo step.
  const std::vector<Line> lines = imprecise_building(20, 10, 5, 1000, 0.2, 6);
  const Line beam = lines[(21 * 11) + 4 * (11 + 21) + 11 + 15];  // the roof's 16th beam along y
  ASSERT_NEAR(beam.first[0], 15000, 0.2);
  ASSERT_NEAR(beam.second[1], 10000, 0.2);
  ASSERT_NEAR(beam.second[2], 15000, 0.2);
  struct Row {
    const char* what;
    Vec3 move;  // of the beam's end at y = 10 m
    bool added;
  };
  const Row rows[] = {{"as drawn", {0, 0, 0}, false},
                      {"0.6 mm further along", {0, 0.6, 0}, true},
                      {"0.6 mm higher", {0, 0, 0.6}, true}};
  CorvaneApp fresh;
  fresh.model = new_project_model(Preferences{});
  import_cad(fresh, "/plans/relevé.stp", step_of(lines));
  ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
  const Model built = fresh.model;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app;
    app.model = built;
    const Vec3 end = beam.second + r.move;
    import_cad(app, "/plans/poutre.stp", step_of({{beam.first, end}}));
    ASSERT_FALSE(app.error_text) << *app.error_text;
    EXPECT_EQ(app.model == built, !r.added);
    EXPECT_EQ(app.undo_stack.size(), r.added ? 1u : 0u);
    const bool joint_at_end = std::any_of(app.model.nodes.begin(), app.model.nodes.end(),
                                          [&](const auto& n) { return norm(n.second.pos - end) < 1e-9; });
    EXPECT_EQ(joint_at_end, r.added);
  }
}

// ---- specks, point clouds and the weld's own bounds

// A STEP file in millimetres of isolated points only, each a
// CARTESIAN_POINT of the curve set.
std::string step_points(const std::vector<Vec3>& pts) {
  std::string entities, items;
  for (std::size_t k = 0; k < pts.size(); ++k) {
    const int e = 100000 + static_cast<int>(k);
    entities += fmt::format("#{}=CARTESIAN_POINT('',({:.3f},{:.3f},{:.3f}));\n", e, pts[k][0], pts[k][1], pts[k][2]);
    items += fmt::format("{}#{}", k == 0 ? "" : ",", e);
  }
  return test::step_file(
      "#1=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
      "#2=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#1))REPRESENTATION_CONTEXT('',''));\n" +
      entities + "#90=GEOMETRIC_CURVE_SET('',(" + items +
      "));\n#91=GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('',(#90),#2);\n");
}

// n × n × n points `gap` mm apart.
std::vector<Vec3> lattice(int n, double gap) {
  std::vector<Vec3> pts;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) pts.push_back({gap * i, gap * j, gap * k});
  return pts;
}

// The pairs of such a lattice whose distance d satisfies t < d ≤ 5t: for
// each lattice vector v ≠ 0 of one half-space with t < gap·|v| ≤ 5t,
// (n − |vx|)(n − |vy|)(n − |vz|) pairs.
u64 lattice_near_misses(int n, double gap, double t) {
  u64 count = 0;
  for (int x = -n + 1; x < n; ++x)
    for (int y = -n + 1; y < n; ++y)
      for (int z = -n + 1; z < n; ++z) {
        if (!(x > 0 || (x == 0 && (y > 0 || (y == 0 && z > 0))))) continue;
        const double length = gap * std::sqrt(double(x * x + y * y + z * z));
        if (t < length && length <= 5 * t) count += u64(n - std::abs(x)) * (n - std::abs(y)) * (n - std::abs(z));
      }
  return count;
}

TEST_F(ImportTest, SpecksAndAPointCloudAreImportedWithinTheirBounds) {
  // 60,000 two-point lines all within a 0.28 mm cube (any two points
  // within the tolerance): one joint, every piece degenerate. 27,000 points
  // 0.51 mm apart: 27,000 joints, each within 5t of hundreds of others;
  // the report counts every pair and keeps the eight it lists. Both
  // within the import's own shares of work.
  std::mt19937_64 rng(28);
  std::uniform_real_distribution<double> at(0.0, 0.28);
  std::vector<Line> specks;
  for (int k = 0; k < 60000; ++k) specks.push_back({{at(rng), at(rng), at(rng)}, {at(rng), at(rng), at(rng)}});
  import_cad(app, "/plans/poussière.stp", step_of(specks));
  ASSERT_FALSE(app.error_text) << *app.error_text;
  EXPECT_EQ(app.status, "Import : 60000 courbes → 0 segments, 1 nœud (119999 fusions).");
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->degenerate, 60000u);
  EXPECT_EQ(app.model.segments.size(), 0u);

  const u64 pairs = lattice_near_misses(30, 0.51, 0.5);
  for (const int language : {0, 1}) {
    set_ui_language(language);
    CorvaneApp fresh;
    fresh.model = new_project_model(Preferences{});
    import_cad(fresh, "/plans/nuage.stp", step_points(lattice(30, 0.51)));
    ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
    EXPECT_EQ(fresh.model.nodes.size(), 27000u);
    EXPECT_EQ(fresh.status, language == 0
                                ? "Import : 0 courbes → 0 segments, 27000 nœuds (0 fusions). 27000 points isolés."
                                : "Import: 0 curves → 0 segments, 27000 nodes (0 merges). 27000 isolated points.");
    ASSERT_TRUE(fresh.import_report);
    EXPECT_EQ(fresh.import_report->near_miss_count, pairs);
    EXPECT_EQ(fresh.import_report->near_misses.size(), kImportNearMissesKept);
    const std::vector<ReportLine> lines = import_report_lines(*fresh.import_report);
    const std::string warning = fmt::format("{} {}", pairs,
                                            language == 0 ? "paires de nœuds presque soudées (< 5 × tolérance) :"
                                                          : "node pairs almost welded (< 5 × tolerance):");
    ASSERT_GE(lines.size(), 4u + 8u);
    EXPECT_EQ(lines[3].text, warning);
    EXPECT_TRUE(lines[3].warning);
  }
  set_ui_language(0);
  EXPECT_GT(pairs, 5000000u);
}

TEST_F(ImportTest, AFileOfMorePointsThanTheLimitIsRefused) {
  // The limit's points (curve vertices and isolated points) are imported as
  // far as the weld goes; one more, and the file is refused before anything
  // is made. Here 460,001 isolated points, a few metres apart.
  std::vector<Vec3> pts;
  for (u64 k = 0; k <= kImportPointLimit; ++k) pts.push_back({3000.0 * (k % 1000), 3000.0 * (k / 1000), 0});
  const std::string file = step_points(pts);
  import_cad(app, "/plans/nuage.stp", step_points({{0, 0, 0}}));  // something to keep
  ASSERT_FALSE(app.error_text);
  const Model before = app.model;
  const std::string status = app.status;
  for (const int language : {0, 1}) {
    set_ui_language(language);
    app.error_text.reset();
    import_cad(app, "/plans/nuage.stp", file);
    EXPECT_EQ(app.error_text.value_or(""),
              language == 0 ? "Fichier trop volumineux : 460001 points (sommets des courbes et points isolés), au-delà "
                              "de la limite de 460000 points par import"
                            : "File too large: 460001 points (curve vertices and isolated points), beyond the limit of "
                              "460000 points per import");
    EXPECT_EQ(app.model, before);
    EXPECT_EQ(app.undo_stack.size(), 1u);
    EXPECT_EQ(app.status, status);
  }
  set_ui_language(0);
  EXPECT_EQ(point_limit_error_text(12), "Fichier trop volumineux : 12 points (sommets des courbes et points isolés), "
                                         "au-delà de la limite de 460000 points par import");
}

TEST_F(ImportTest, AWeldRunningOutOfWorkRefusesTheImportAndSaysWhatItSearched) {
  // Into a project holding a ladder of 22 posts (48 joints, 68 segments),
  // with shares of the weld's work that do not hold: the grouping of the
  // 27,000 points of a cloud and the project's joints (27,048 points); the
  // chains of the ladder's segments along its chords, imported again (the
  // share holds the grouping, not the walk along the chords); the search
  // of the linked model's 27,047 joints for near misses (the share holds
  // the weld; the cloud's corner at the origin welds onto the ladder's
  // first joint). Each is taken back whole and named in both languages.
  CorvaneApp ladder;
  ladder.model = new_project_model(Preferences{});
  const std::string ladder_file = step_of(ladder_lines(22));
  import_cad(ladder, "/plans/échelle.stp", ladder_file);
  ASSERT_EQ(ladder.model.nodes.size(), 48u);
  const std::string cloud = step_points(lattice(30, 0.51));
  // The weld's work for the cloud and for the ladder again, as the import welds them.
  const auto weld_units = [&](const std::vector<Polyline>& polylines, const std::vector<Vec3>& points) {
    Model m = ladder.model;
    return weld_within_work(m, polylines, points, std::nullopt).work;
  };
  std::vector<Polyline> ladder_polylines;
  for (const Line& l : ladder_lines(22)) ladder_polylines.push_back({l.first, l.second});
  const u64 cloud_units = weld_units({}, lattice(30, 0.51));
  const u64 again_units = weld_units(ladder_polylines, {});
  struct Row {
    const char* what;
    const std::string& file;
    ImportWork work;
    std::string fr, en;
  };
  const Row rows[] = {
      {"the cloud's points", cloud, {.weld = cloud_units / 2},
       "Fichier trop volumineux : 27048 points trop serrés pour les souder dans le travail permis par import",
       "File too large: 27048 points too closely packed to weld within the work allowed per import"},
      {"the ladder's chains", ladder_file, {.weld = again_units - 1},
       "Fichier trop volumineux : ses segments longent des chaînes des 68 segments du modèle trop longues pour les "
       "comparer dans le travail permis par import",
       "File too large: its segments run along chains of the model's 68 segments too long to compare within the "
       "work allowed per import"},
      {"the cloud's near misses", cloud, {.weld = cloud_units + 1000},
       "Fichier trop volumineux : 27047 nœuds trop serrés pour la recherche des paires presque soudées dans le "
       "travail permis par import",
       "File too large: 27047 nodes too closely packed to search for node pairs almost welded within the work "
       "allowed per import"},
      // The same within the work of all the searches together, the weld's
      // own share ample: its units count a third each, and what the weld
      // spent is not left to the near-miss search. Past the weld, 100,000
      // units are left: ample for linking the ladder, while looking round
      // each of the 27,047 joints costs at least 28 of the weld's units
      // (757,316, a third of them 252,439).
      {"the cloud's points, past the whole", cloud, {.total = cloud_units / 2 / kWeldUnitsPerUnit},
       "Fichier trop volumineux : 27048 points trop serrés pour les souder dans le travail permis par import",
       "File too large: 27048 points too closely packed to weld within the work allowed per import"},
      {"the cloud's near misses, past the whole", cloud,
       {.total = (cloud_units + kWeldUnitsPerUnit - 1) / kWeldUnitsPerUnit + 100000},
       "Fichier trop volumineux : 27047 nœuds trop serrés pour la recherche des paires presque soudées dans le "
       "travail permis par import",
       "File too large: 27047 nodes too closely packed to search for node pairs almost welded within the work "
       "allowed per import"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const int language : {0, 1}) {
      set_ui_language(language);
      CorvaneApp held;
      held.model = ladder.model;
      held.status = "avant";
      import_cad(held, "/plans/fichier.stp", r.file, r.work);
      EXPECT_EQ(held.error_text.value_or(""), language == 0 ? r.fr : r.en);
      EXPECT_EQ(held.model, ladder.model);
      EXPECT_TRUE(held.undo_stack.empty());
      EXPECT_EQ(held.status, "avant");
      EXPECT_FALSE(held.import_report);
    }
  }
  set_ui_language(0);
}

TEST_F(ImportTest, TheStatusAndTheReportCountWhatTheImportAdded) {
  // A project holding one chord 23 m long; a file of 22 posts 1 m long and
  // 1 m apart standing on it. The welding makes the posts, 22 segments and
  // 44 joints; linking cuts the chord at each post's foot, merged into it:
  // 22 more segments and no joint. The status line and the report both
  // count 44 segments and the status 44 joints (not the 46 of the model).
  // Imported again: nothing added, each post a duplicate, and the chord's
  // pieces are not cut again.
  import_cad(app, "/plans/membrure.stp", step_of(std::vector<Line>{{Vec3{0, 0, 0}, Vec3{23000, 0, 0}}}));
  ASSERT_FALSE(app.error_text);
  std::vector<Line> posts;
  for (int k = 1; k <= 22; ++k) posts.push_back({{1000.0 * k, 0, 0}, {1000.0 * k, 1000, 0}});
  const std::string file = step_of(posts);
  for (const int language : {0, 1}) {
    set_ui_language(language);
    CorvaneApp held;
    held.model = app.model;
    import_cad(held, "/plans/montants.stp", file);
    ASSERT_FALSE(held.error_text) << *held.error_text;
    EXPECT_EQ(held.model.segments.size(), 1u + 44u);
    EXPECT_EQ(held.model.nodes.size(), 2u + 44u);
    EXPECT_EQ(held.status, language == 0 ? "Import : 22 courbes → 44 segments, 44 nœuds (0 fusions). 22 liaisons de "
                                           "croisement créées."
                                         : "Import: 22 curves → 44 segments, 44 nodes (0 merges). 22 crossing links "
                                           "created.");
    ASSERT_TRUE(held.import_report);
    EXPECT_EQ(import_report_lines(*held.import_report)[1].text,
              language == 0 ? "44 segments créés (0 dégénérés, 0 doublons ignorés)"
                            : "44 segments created (0 degenerate, 0 duplicates dropped)");
    import_cad(held, "/plans/montants.stp", file);
    EXPECT_EQ(held.model.segments.size(), 1u + 44u);
    EXPECT_EQ(held.status, language == 0 ? "Import : 22 courbes → rien de nouveau, le modèle est inchangé (44 fusions)."
                                         : "Import: 22 curves → nothing new, the model is unchanged (44 merges).");
    EXPECT_EQ(import_report_lines(*held.import_report)[1].text,
              language == 0 ? "0 segments créés (0 dégénérés, 22 doublons ignorés)"
                            : "0 segments created (0 degenerate, 22 duplicates dropped)");
  }
  set_ui_language(0);
}

// The project's segments copied, each one more time with the same data.
void draw_twice(Model& m) {
  const std::vector<std::pair<u64, Segment>> drawn(m.segments.begin(), m.segments.end());
  for (const auto& [id, segment] : drawn) m.segments.emplace(*take_id(m), segment);
}

TEST_F(ImportTest, TheProjectsOwnSegmentsSettledAreToldApartFromWhatTheImportBrought) {
  // A file of one line far from everything brings one segment and its two
  // joints, whatever the project holds. A project holding a member drawn
  // twice (the same data, each carrying 1 kN downwards), or a grid of 3 × 3
  // lines linked (24 segments, 21 joints) drawn twice: the import settles
  // the project's copies too, each left out for the member alike (its load
  // going with it: the member kept carries 2 kN), and says so apart.
  const std::string far = step_of(std::vector<Line>{{{0, 0, 90000}, {1000, 0, 90000}}});
  struct Row {
    const char* what;
    std::vector<Line> project;
    std::size_t copies;
    std::string fr, en;
  };
  const Row rows[] = {
      {"a member drawn twice", {{{0, 0, 0}, {1000, 0, 0}}}, 1,
       "Import : 1 courbe → 1 segment, 2 nœuds (0 fusions). Segments du projet réglés au passage : 1 doublon réuni "
       "(mêmes données, charges conservées).",
       "Import: 1 curve → 1 segment, 2 nodes (0 merges). The project's own segments settled on the way: 1 duplicate "
       "merged (same data, loads kept)."},
      {"a grid drawn twice", grid_lines(3), 24,
       "Import : 1 courbe → 1 segment, 2 nœuds (0 fusions). Segments du projet réglés au passage : 24 doublons "
       "réunis (mêmes données, charges conservées).",
       "Import: 1 curve → 1 segment, 2 nodes (0 merges). The project's own segments settled on the way: 24 "
       "duplicates merged (same data, loads kept)."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp drawn;
    drawn.model = new_project_model(Preferences{});
    import_cad(drawn, "/plans/projet.stp", step_of(r.project));
    ASSERT_EQ(drawn.model.segments.size(), r.copies);
    draw_twice(drawn.model);
    LoadCase weights;
    weights.name = "Poids";
    for (const auto& [id, segment] : drawn.model.segments)
      weights.loads.push_back(load::Distributed{id, {0, 0, -1000}, LoadFrame::Global});
    const u64 case_id = *add_case(drawn.model, weights);
    const std::size_t joints = drawn.model.nodes.size();
    for (const int language : {0, 1}) {
      set_ui_language(language);
      CorvaneApp held;
      held.model = drawn.model;
      import_cad(held, "/plans/loin.stp", far);
      ASSERT_FALSE(held.error_text) << *held.error_text;
      EXPECT_EQ(held.status, language == 0 ? r.fr : r.en);
      EXPECT_EQ(held.model.segments.size(), r.copies + 1);
      EXPECT_EQ(held.model.nodes.size(), joints + 2);
      // Each case's total load unchanged: 2 kN for each member kept.
      double total = 0;
      for (const Load& l : held.model.cases.at(case_id).loads)
        if (const auto* d = std::get_if<load::Distributed>(&l); d && held.model.segments.count(d->segment))
          total += d->f[2];
      EXPECT_DOUBLE_EQ(total, -2000.0 * static_cast<double>(r.copies));
      ASSERT_TRUE(held.import_report);
      const std::vector<ReportLine> lines = import_report_lines(*held.import_report);
      EXPECT_EQ(lines[1].text, language == 0 ? "1 segment créé (0 dégénérés, 0 doublons ignorés)"
                                             : "1 segment created (0 degenerate, 0 duplicates dropped)");
      const std::string project = language == 0 ? r.fr.substr(r.fr.find("Segments du projet")) : r.en.substr(r.en.find("The project's"));
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const ReportLine& l) { return l.text + "." == project; }))
          << project;
    }
  }
  set_ui_language(0);
}

TEST_F(ImportTest, CrossingLinksAreCountedWhereACrossingOrContactStays) {
  // Into a project already linked, in closed form (tolerance 0.5 mm):
  // - a line crossed by 17 posts 1 m apart, imported again with the line 1 m
  //   longer: the posts are drawn already (34 points on joints) and so is
  //   the line's start; the line is cut at the 17 posts' joints and at its
  //   old end, and its 18 pieces over the old line are left out: one
  //   segment and one joint brought, no crossing (18 cuts of a line along
  //   another, 17 + 18 = 35 duplicates);
  // - a line along a beam 0–1000, from 0 to 2000: cut at the beam's end,
  //   its piece over the beam left out; no crossing;
  // - the same from −500 to 1500: cut at both ends of the beam, two pieces
  //   brought, one left out;
  // - a post across a beam at its middle: one crossing, both cut (a segment
  //   more each, a joint where they cross);
  // - 22 posts standing on a chord: 22 T junctions, the chord cut at each.
  // And the report's numbers add up: the segments created, degenerate and
  // left out are the file's pieces and the cuts it made.
  std::vector<Line> crossed;
  for (int k = 1; k <= 17; ++k) crossed.push_back({{1000.0 * k, -500, 0}, {1000.0 * k, 500, 0}});
  crossed.push_back({{0, 0, 0}, {18000, 0, 0}});
  std::vector<Line> longer = crossed;
  longer.back().second = {19000, 0, 0};
  std::vector<Line> posts;
  for (int k = 1; k <= 22; ++k) posts.push_back({{1000.0 * k, 0, 0}, {1000.0 * k, 1000, 0}});
  const std::vector<Line> beam = {{{0, 0, 0}, {1000, 0, 0}}};
  struct Row {
    const char* what;
    std::vector<Line> project, file;
    std::string fr, en;
    u64 links, splits, overlap_cuts, created, duplicates;
  };
  const Row rows[] = {
      {"a re-import adding one joint", crossed, longer, "Import : 18 courbes → 1 segment, 1 nœud (35 fusions).",
       "Import: 18 curves → 1 segment, 1 node (35 merges).", 0, 0, 18, 1, 35},
      {"a line along a beam", beam, {{{0, 0, 0}, {2000, 0, 0}}}, "Import : 1 courbe → 1 segment, 1 nœud (1 fusion).",
       "Import: 1 curve → 1 segment, 1 node (1 merge).", 0, 0, 1, 1, 1},
      {"a line along a beam, past both its ends", beam, {{{-500, 0, 0}, {1500, 0, 0}}},
       "Import : 1 courbe → 2 segments, 2 nœuds (0 fusions).", "Import: 1 curve → 2 segments, 2 nodes (0 merges).", 0,
       0, 2, 2, 1},
      {"a post across a beam", beam, {{{500, -500, 0}, {500, 500, 0}}},
       "Import : 1 courbe → 3 segments, 3 nœuds (0 fusions). 1 liaison de croisement créée.",
       "Import: 1 curve → 3 segments, 3 nodes (0 merges). 1 crossing link created.", 1, 2, 0, 3, 0},
      {"posts on a chord", {{{0, 0, 0}, {23000, 0, 0}}}, posts,
       "Import : 22 courbes → 44 segments, 44 nœuds (0 fusions). 22 liaisons de croisement créées.",
       "Import: 22 curves → 44 segments, 44 nodes (0 merges). 22 crossing links created.", 22, 22, 0, 44, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp drawn;
    drawn.model = new_project_model(Preferences{});
    import_cad(drawn, "/plans/projet.stp", step_of(r.project));
    ASSERT_FALSE(drawn.error_text);
    for (const int language : {0, 1}) {
      set_ui_language(language);
      CorvaneApp held;
      held.model = drawn.model;
      import_cad(held, "/plans/fichier.stp", step_of(r.file));
      ASSERT_FALSE(held.error_text) << *held.error_text;
      EXPECT_EQ(held.status, language == 0 ? r.fr : r.en);
      ASSERT_TRUE(held.import_report);
      const WireframeImportReport& report = *held.import_report;
      EXPECT_EQ(report.links, r.links);
      EXPECT_EQ(report.splits, r.splits);
      EXPECT_EQ(report.overlap_cuts, r.overlap_cuts);
      EXPECT_EQ(report.segments_created, r.created);
      EXPECT_EQ(report.duplicates, r.duplicates);
      EXPECT_EQ(report.segments_created + report.degenerate + report.duplicates,
                r.file.size() + report.splits + report.overlap_cuts);
      const std::vector<ReportLine> lines = import_report_lines(report);
      const std::string overlap_line =
          language == 0 ? fmt::format("Segments superposés réglés : {} {}, 0 fusions de bouts", r.overlap_cuts,
                                      r.overlap_cuts == 1 ? "coupe" : "coupes")
                        : fmt::format("Overlapping segments settled: {} {}, 0 end merges", r.overlap_cuts,
                                      r.overlap_cuts == 1 ? "split" : "splits");
      EXPECT_EQ(std::any_of(lines.begin(), lines.end(), [&](const ReportLine& l) { return l.text == overlap_line; }),
                r.overlap_cuts > 0)
          << overlap_line;
    }
  }
  set_ui_language(0);
}

TEST_F(ImportTest, TheReportsNumbersAddUp) {
  // Into a new project: the segments created, degenerate and left out are
  // the file's pieces and the cuts of its crossings and of its lines drawn
  // along one another. In closed form:
  // - five lines along x from one point, 100 to 500 mm long: the k-th cut at
  //   the k − 1 shorter ones' ends, 10 cuts; 5 segments, 10 pieces left out;
  // - a line drawn twice: the second is a duplicate for the weld;
  // - a line shorter than the tolerance: degenerate;
  // - two lines crossing at their middles: 2 cuts, 4 segments.
  std::vector<Line> fan;
  for (int k = 1; k <= 5; ++k) fan.push_back({{0, 0, 0}, {100.0 * k, 0, 0}});
  struct Row {
    const char* what;
    std::vector<Line> file;
    u64 created, degenerate, duplicates, cuts;
  };
  const Row rows[] = {
      {"five lines from one point", fan, 5, 0, 10, 10},
      {"a line drawn twice", {{{0, 0, 0}, {1000, 0, 0}}, {{0, 0, 0}, {1000, 0, 0}}}, 1, 0, 1, 0},
      {"a speck", {{{0, 0, 0}, {1000, 0, 0}}, {{0, 500, 0}, {0.1, 500, 0}}}, 1, 1, 0, 0},
      {"two lines crossing", {{{0, 0, 0}, {1000, 0, 0}}, {{500, -500, 0}, {500, 500, 0}}}, 4, 0, 0, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp fresh;
    fresh.model = new_project_model(Preferences{});
    import_cad(fresh, "/plans/fichier.stp", step_of(r.file));
    ASSERT_FALSE(fresh.error_text) << *fresh.error_text;
    ASSERT_TRUE(fresh.import_report);
    const WireframeImportReport& report = *fresh.import_report;
    EXPECT_EQ(report.segments_created, r.created);
    EXPECT_EQ(report.degenerate, r.degenerate);
    EXPECT_EQ(report.duplicates, r.duplicates);
    EXPECT_EQ(report.splits + report.overlap_cuts, r.cuts);
    EXPECT_EQ(report.segments_created + report.degenerate + report.duplicates, r.file.size() + r.cuts);
    EXPECT_EQ(fresh.model.segments.size(), r.created);
  }
}

// A floor grid of n × n bays of 1 m, each bay's side one segment.
Model bay_grid(int n) {
  Model m = new_project_model(Preferences{});
  std::vector<u64> joint;
  for (int i = 0; i <= n; ++i)
    for (int k = 0; k <= n; ++k) joint.push_back(*add_node(m, {1000.0 * k, 1000.0 * i, 0}));
  const auto at = [&](int i, int k) { return joint[static_cast<std::size_t>(i * (n + 1) + k)]; };
  for (int i = 0; i <= n; ++i)
    for (int k = 0; k < n; ++k) {
      (void)add_segment(m, at(i, k), at(i, k + 1));
      (void)add_segment(m, at(k, i), at(k + 1, i));
    }
  return m;
}

TEST_F(ImportTest, AModelTooLargeForTheSearchesIsRefusedAsSuch) {
  // A project holding a large floor grid of 1 m bays, its segments a metre
  // apart, and a file of one line far from it: the settling looks at every
  // segment of the model, and a search whose work runs out over segments
  // lying apart says they are too many for it, not packed (a project of
  // 900 × 900 bays, 1,621,800 segments, runs out of the import's share of
  // settling so). Here a 30 × 30 grid with half the work its settling
  // takes; segments packed a millimetre apart are still said packed.
  Model grid = bay_grid(30);
  ASSERT_EQ(grid.segments.size(), 1860u);
  u64 takes = 0;
  {
    Model welded = grid;
    (void)weld_wireframe(welded, {{{0, 0, 90000}, {1000, 0, 90000}}}, {}, std::string("loin.stp"));
    takes = settle_collinear_overlaps(welded).work;
  }
  ASSERT_LT(takes, 2 * kSparseSegmentWork * 1861);  // a sparse drawing's cost
  const std::string far = step_of(std::vector<Line>{{{0, 0, 90000}, {1000, 0, 90000}}});
  for (const int language : {0, 1}) {
    set_ui_language(language);
    CorvaneApp held;
    held.model = grid;
    import_cad(held, "/plans/loin.stp", far, {.settling = takes / 2});
    EXPECT_EQ(held.model, grid);
    EXPECT_EQ(held.error_text.value_or(""),
              language == 0 ? "Modèle trop volumineux pour cet import : 1861 segments (dont 1860 du projet), trop "
                              "nombreux pour la recherche des segments superposés dans le travail permis par import"
                            : "Model too large for this import: 1861 segments (1860 of them the project's), too many "
                              "to search for overlapping segments within the work allowed per import");
  }
  set_ui_language(0);
  // The same segments with ample work: within it, imported.
  CorvaneApp held;
  held.model = grid;
  import_cad(held, "/plans/loin.stp", far);
  EXPECT_FALSE(held.error_text);
  EXPECT_EQ(held.status, "Import : 1 courbe → 1 segment, 2 nœuds (0 fusions).");
}

TEST_F(ImportTest, RefusalsNameTheSegmentsOfTheModelSearched) {
  // Three lines far from anything, into a new project and into one holding
  // a ladder of 22 posts (68 segments), with work enough for the crossing
  // search and none for the search of overlaps (neither for settling them
  // nor for listing them): it gives up, and names the segments it searched,
  // 3 and 68 + 3, too many for no work at all: a file of 3 segments, or a
  // model of 71 of which the project's 68. With no work for the crossing
  // search it gives up first, naming the same segments, which it searched
  // as well.
  const std::vector<Line> far = {{{0, 0, 9000}, {1000, 0, 9000}},
                                 {{0, 2000, 9000}, {1000, 2000, 9000}},
                                 {{0, 4000, 9000}, {1000, 4000, 9000}}};
  const std::string file = step_of(far);
  CorvaneApp ladder;
  ladder.model = new_project_model(Preferences{});
  import_cad(ladder, "/plans/échelle.stp", step_of(ladder_lines(22)));
  ASSERT_EQ(ladder.model.segments.size(), 68u);
  struct Row {
    const char* what;
    Model project;
    std::string fr, en;
  };
  const Row rows[] = {
      {"a new project", app.model, "Fichier trop volumineux : 3 segments, trop nombreux",
       "File too large: 3 segments, too many"},
      {"a project holding a ladder", ladder.model,
       "Modèle trop volumineux pour cet import : 71 segments (dont 68 du projet), trop nombreux",
       "Model too large for this import: 71 segments (68 of them the project's), too many"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The work of the crossing search on the model as the welding leaves it.
    Model welded = r.project;
    std::vector<Polyline> polylines;
    for (const Line& l : far) polylines.push_back({l.first, l.second});
    const WireframeImportReport report = weld_wireframe(welded, polylines, {}, std::string("loin.stp"));
    LinkingWork spent;
    ASSERT_EQ(link_crossings(welded, crossing_limits(report.segments_created), &spent).links, 0u);
    for (const int language : {0, 1}) {
      set_ui_language(language);
      CorvaneApp held;
      held.model = r.project;
      const Model before = held.model;
      import_cad(held, "/plans/loin.stp", file, {spent.work + 1, 0, 0});
      EXPECT_EQ(held.model, before);
      EXPECT_EQ(held.error_text.value_or(""),
                language == 0 ? r.fr + " pour la recherche des segments superposés dans le travail permis par import"
                              : r.en + " to search for overlapping segments within the work allowed per import");
      held.error_text.reset();
      import_cad(held, "/plans/loin.stp", file, {.linking = 0});
      EXPECT_EQ(held.model, before);
      EXPECT_EQ(held.error_text.value_or(""),
                language == 0 ? r.fr + " pour la recherche des croisements dans le travail permis par import"
                              : r.en + " to search for crossings within the work allowed per import");
    }
  }
  set_ui_language(0);
}

}  // namespace
}  // namespace corvane
