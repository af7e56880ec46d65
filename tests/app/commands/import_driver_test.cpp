#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/import_driver.h"
#include "app/frame_fixture.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "io/step_export.h"

namespace corvane {
namespace {

std::string frame_step() {
  return platform::read_file(CORVANE_SOURCE_DIR "/tests/app/data/frame.step").value();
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
