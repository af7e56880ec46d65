// The CAD import report window and the overlapping-segments window, through
// the program's frames: what they show, where, and what their choices do to
// the model, the undo stack and the list of pairs.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app_frames.h"
#include "app/commands/editing.h"
#include "app/commands/import_driver.h"
#include "app/commands/project.h"
#include "app/dialogs/import_report.h"
#include "app/dialogs/overlaps.h"
#include "app/step_lines.h"
#include "app/windows.h"

namespace corvane {
namespace {

using Lines = std::vector<ReportLine>;

ReportLine plain(std::string t) { return {std::move(t), false}; }
ReportLine warning(std::string t) { return {std::move(t), true}; }

WireframeImportReport clean_report() {
  WireframeImportReport r;
  r.imported_points = 12;
  r.merged_points = 5;
  r.segments_created = 6;
  r.degenerate = 1;
  r.duplicates = 2;
  return r;
}

// ---------------------------------------------------------------- report lines

TEST(ImportReportLines, WhatEachCountAdds) {
  WireframeImportReport links = clean_report();
  links.links = 3;
  links.splits = 6;
  links.end_merges = 2;
  WireframeImportReport isolated = clean_report();
  isolated.isolated_points = 2;
  WireframeImportReport dangling = clean_report();
  dangling.dangling_nodes = {4, 9, 17};
  WireframeImportReport far = dangling;
  far.out_of_range_curves = 3;
  far.out_of_range_points = 1;
  WireframeImportReport along = clean_report();
  along.overlap_cuts = 4;
  along.overlap_merges = 1;
  WireframeImportReport project = clean_report();
  project.project_duplicates = 24;
  project.project_cuts = 1;
  WireframeImportReport ones;
  ones.imported_points = ones.merged_points = ones.segments_created = ones.degenerate = ones.duplicates = 1;
  ones.isolated_points = ones.links = ones.splits = ones.end_merges = 1;
  ones.overlap_cuts = ones.project_duplicates = 1;
  ones.dangling_nodes = {4};

  const std::string first = "12 points importés, 5 fusions de nœuds";
  const std::string second = "6 segments créés (1 dégénéré, 2 doublons ignorés)";
  struct Row {
    const char* name;
    WireframeImportReport report;
    Lines lines;
  };
  const Row rows[] = {
      {"clean", clean_report(), {plain(first), plain(second)}},
      {"links only",
       links,
       {plain(first), plain(second),
        plain("3 liaisons entre segments proches (croisements/T) (6 coupes, 2 fusions de bouts)")}},
      {"isolated points",
       isolated,
       {plain(first), plain(second),
        plain("2 points isolés importés (nœuds libres — utilisables comme ancrage d'un élément rigide)")}},
      {"dangling ends",
       dangling,
       {plain(first), plain(second), warning("3 extrémités pendantes (valence 1) — vérifier la connectivité")}},
      {"geometry set aside beyond the limit, before the dangling ends",
       far,
       {plain(first), plain(second), warning("3 courbe(s) hors limites (au-delà de ±1e9 mm) écartée(s)"),
        warning("1 point(s) isolé(s) hors limites (au-delà de ±1e9 mm) écarté(s)"),
        warning("3 extrémités pendantes (valence 1) — vérifier la connectivité")}},
      // Lines drawn along one another: their cuts and merges on a line of
      // their own, not among the crossings' links.
      {"overlaps settled", along, {plain(first), plain(second), plain("Segments superposés réglés : 4 coupes, 1 fusion de bouts")}},
      {"the project's own segments", project,
       {plain(first), plain(second),
        plain("Segments du projet réglés au passage : 24 doublons réunis (mêmes données, charges conservées), 1 "
              "coupe")}},
      // Counts of one in the singular.
      {"one of each", ones,
       {plain("1 point importé, 1 fusion de nœuds"), plain("1 segment créé (1 dégénéré, 1 doublon ignoré)"),
        plain("1 point isolé importé (nœud libre — utilisable comme ancrage d'un élément rigide)"),
        plain("1 liaison entre segments proches (croisements/T) (1 coupe, 1 fusion de bouts)"),
        plain("Segments superposés réglés : 1 coupe, 0 fusions de bouts"),
        plain("Segments du projet réglés au passage : 1 doublon réuni (mêmes données, charges conservées)"),
        warning("1 extrémité pendante (valence 1) — vérifier la connectivité")}},
  };
  for (const Row& r : rows) EXPECT_EQ(import_report_lines(r.report), r.lines) << r.name;
}

TEST(ImportReportLines, TwentyNearMissesListEightInMillimetres) {
  WireframeImportReport r = clean_report();
  for (u64 i = 0; i < 20; ++i) r.near_misses.emplace_back(100 + i, 200 + i, 0.5 + i * 0.25);
  r.near_misses[0] = {7, 8, 0.73449};
  set_length_display_unit(1);  // lengths elsewhere in metres: these stay in mm
  const Lines lines = import_report_lines(r);
  set_length_display_unit(0);
  ASSERT_EQ(lines.size(), 2u + 1u + 8u + 1u);
  EXPECT_EQ(lines[2], warning("20 paires de nœuds presque soudées (< 5 × tolérance) :"));
  EXPECT_EQ(lines[3], plain("  nœuds 7 – 8 : 0.734 mm"));
  EXPECT_EQ(lines[4], plain("  nœuds 101 – 201 : 0.750 mm"));
  EXPECT_EQ(lines[10], plain("  nœuds 107 – 207 : 2.250 mm"));  // the eighth pair, the last listed
  EXPECT_EQ(lines[11], plain("Ajuster la tolérance (onglet Modèle) et réimporter si besoin."));
}

TEST(ImportReportLines, NearMissesCountedBeyondThoseKeptAreAllCounted) {
  // An import keeps the first near misses and counts them all: the warning
  // gives the count, the eight kept are listed.
  WireframeImportReport r = clean_report();
  for (u64 i = 0; i < 8; ++i) r.near_misses.emplace_back(3, 4 + i, 0.51 + 0.01 * i);
  r.near_miss_count = 5406372;
  const Lines lines = import_report_lines(r);
  ASSERT_EQ(lines.size(), 2u + 1u + 8u + 1u);
  EXPECT_EQ(lines[2], warning("5406372 paires de nœuds presque soudées (< 5 × tolérance) :"));
  EXPECT_EQ(lines[3], plain("  nœuds 3 – 4 : 0.510 mm"));
  EXPECT_EQ(lines[10], plain("  nœuds 3 – 11 : 0.580 mm"));
  EXPECT_EQ(lines[11], plain("Ajuster la tolérance (onglet Modèle) et réimporter si besoin."));
}

TEST(ImportReportLines, English) {
  set_ui_language(1);
  WireframeImportReport r = clean_report();
  r.links = 1;
  r.overlap_cuts = 2;
  r.project_duplicates = 1;
  r.project_merges = 2;
  r.near_misses = {{3, 4, 1.0}};
  const Lines lines = import_report_lines(r);
  r.merged_points = 1;
  r.segments_created = 1;
  r.isolated_points = 3;
  r.links = 2;
  r.splits = 1;
  r.near_misses.push_back({5, 6, 1.5});
  const Lines more = import_report_lines(r);
  set_ui_language(0);
  const Lines expected = {plain("12 points imported, 5 node merges"),
                          plain("6 segments created (1 degenerate, 2 duplicates dropped)"),
                          plain("1 link between nearby segments (crossings/T) (0 splits, 0 end merges)"),
                          plain("Overlapping segments settled: 2 splits, 0 end merges"),
                          plain("The project's own segments settled on the way: 1 duplicate merged (same data, "
                                "loads kept), 2 node merges"),
                          warning("1 node pair almost welded (< 5 × tolerance):"),
                          plain("  nodes 3 – 4 : 1.000 mm"),
                          plain("Adjust the tolerance (Model tab) and re-import if needed.")};
  EXPECT_EQ(lines, expected);
  ASSERT_GE(more.size(), 5u);
  EXPECT_EQ(more[0], plain("12 points imported, 1 node merge"));
  EXPECT_EQ(more[1], plain("1 segment created (1 degenerate, 2 duplicates dropped)"));
  EXPECT_EQ(more[2], plain("3 isolated points imported (free joints — usable as rigid-link anchors)"));
  EXPECT_EQ(more[3], plain("2 links between nearby segments (crossings/T) (1 split, 0 end merges)"));
  EXPECT_EQ(more[6], warning("2 node pairs almost welded (< 5 × tolerance):"));
}

// ---------------------------------------------------------------- in the program

// Segments on the x axis: each [from, to] in mm, joints shared where the
// coordinates are equal. Returns their identifiers in order.
std::vector<u64> add_segments(Model& m, const std::vector<std::pair<double, double>>& spans) {
  std::map<double, u64> joints;
  auto joint = [&](double x) {
    if (auto it = joints.find(x); it != joints.end()) return it->second;
    const u64 id = *add_node(m, {x, 0, 0});
    joints[x] = id;
    return id;
  };
  std::vector<u64> ids;
  for (const auto& [a, b] : spans) ids.push_back(*add_segment(m, joint(a), joint(b)));
  return ids;
}

class ImportWindows : public test::AppFrames {
 protected:
  // The overlap window's pair-count label, or "" without the window.
  std::string count_label() {
    for (const std::string& t : h.label_texts()) {
      if (t.find("paire(s) à arbitrer") != std::string::npos) return t;
    }
    return "";
  }
};

TEST_F(ImportWindows, ReportAtTheCentreOfTheViewThenTheOverlapsFromTheSameFrame) {
  start();
  const std::vector<u64> s = add_segments(app.model, {{0, 1000}, {0, 500}});
  WireframeImportReport r = clean_report();
  r.dangling_nodes = {1};
  app.import_report = r;
  app.overlap_pairs = {{s[0], s[1]}};
  h.frame(3);
  ASSERT_TRUE(h.has("import_report"));
  EXPECT_FALSE(h.has("overlaps"));  // waits for the report
  const ui::Rect central = central_area(app, {1500, 950});
  const ui::Rect w = h.item("import_report").rect;
  EXPECT_NEAR((w.min.x + w.max.x) / 2, (central.min.x + central.max.x) / 2, 0.5f);
  EXPECT_NEAR((w.min.y + w.max.y) / 2, (central.min.y + central.max.y) / 2, 0.5f);
  EXPECT_NEAR((w.min.x + w.max.x) / 2, 746, 0.5f);  // panes of 312 and 320 beside a 1500-wide window
  EXPECT_FLOAT_EQ(w.width(), 520);
  const auto warn = h.rec.find_labels("1 extrémité pendante (valence 1) — vérifier la connectivité");
  ASSERT_EQ(warn.size(), 1u);
  EXPECT_EQ(warn[0]->color, (ui::Color32{220, 140, 30, 255}));
  EXPECT_EQ(h.rec.find_labels("12 points importés, 5 fusions de nœuds")[0]->color,
            h.ctx.style().visuals.widgets.inactive.fg_stroke.color);

  h.click("import_report/close");
  EXPECT_FALSE(app.import_report);
  EXPECT_EQ(count_label(), "1 paire(s) à arbitrer");  // drawn in the frame the report closed
  h.frame(2);
  EXPECT_FALSE(h.has("import_report"));
  const ui::Rect o = h.item("overlaps").rect;
  EXPECT_NEAR((o.min.x + o.max.x) / 2, 746, 0.5f);
  EXPECT_FLOAT_EQ(o.min.y, central.min.y + 60);
}

TEST_F(ImportWindows, SegmentLabelsInTheirColoursAndTheDisplayUnit) {
  start();
  const std::vector<u64> s = add_segments(app.model, {{0, 1250}, {250, 1000}});
  app.overlap_pairs = {{s[0], s[1]}};
  h.frame(2);
  const std::string first = "Segment " + std::to_string(s[0]) + " — 1250 mm (orange)";
  const std::string second = "Segment " + std::to_string(s[1]) + " — 750 mm (cyan)";
  ASSERT_EQ(h.rec.find_labels(first).size(), 1u);
  EXPECT_EQ(h.rec.find_labels(first)[0]->color, (ui::Color32{255, 140, 15, 255}));
  ASSERT_EQ(h.rec.find_labels(second).size(), 1u);
  EXPECT_EQ(h.rec.find_labels(second)[0]->color, (ui::Color32{15, 205, 240, 255}));
  EXPECT_EQ(h.item("overlaps/keep_first").text, "Conserver " + std::to_string(s[0]));
  EXPECT_EQ(h.item("overlaps/keep_second").text, "Conserver " + std::to_string(s[1]));
  set_length_display_unit(1);
  h.frame();
  EXPECT_EQ(h.rec.find_labels("Segment " + std::to_string(s[0]) + " — 1.250 m (orange)").size(), 1u);
}

TEST_F(ImportWindows, DeletingASharedSegmentSkipsThePairsThatNamedIt) {
  start();
  // Pairs (1st, 2nd), (2nd, 3rd), (4th, 5th): keeping the 1st deletes the 2nd.
  const std::vector<u64> s = add_segments(app.model, {{0, 1000}, {200, 800}, {300, 700}, {2000, 3000}, {2000, 2500}});
  app.overlap_pairs = {{s[0], s[1]}, {s[1], s[2]}, {s[3], s[4]}};
  h.frame(2);
  EXPECT_EQ(count_label(), "3 paire(s) à arbitrer");
  const std::size_t undo_before = app.undo_stack.size();
  h.click("overlaps/keep_first");
  EXPECT_FALSE(app.model.segments.contains(s[1]));
  EXPECT_EQ(app.undo_stack.size(), undo_before + 1);  // one step
  EXPECT_EQ(app.status, "Segment " + std::to_string(s[1]) + " supprimé (superposition résolue).");
  // The pair naming the deleted segment stays in the list but is skipped.
  EXPECT_EQ(app.overlap_pairs, (std::vector<SegmentPair>{{s[1], s[2]}, {s[3], s[4]}}));
  h.frame();
  EXPECT_EQ(count_label(), "1 paire(s) à arbitrer");
  EXPECT_EQ(h.item("overlaps/keep_first").text, "Conserver " + std::to_string(s[3]));
}

TEST_F(ImportWindows, AJointLeftWithoutSegmentGoesSharedJointsStay) {
  start();
  // 2nd segment: from the 1st's start joint to a joint of its own; 3rd: the
  // same two joints as the 1st.
  const std::vector<u64> s = add_segments(app.model, {{0, 1000}, {0, 600}, {0, 1000}});
  const Segment second = app.model.segments.at(s[1]);
  const Segment third = app.model.segments.at(s[2]);
  app.overlap_pairs = {{s[0], s[1]}, {s[0], s[2]}};
  h.frame(2);
  h.click("overlaps/keep_first");  // deletes the 2nd
  EXPECT_TRUE(app.model.nodes.contains(second.a));    // still the 1st's end
  EXPECT_FALSE(app.model.nodes.contains(second.b));   // used by the 2nd only
  h.frame();
  h.click("overlaps/keep_first");  // deletes the 3rd: both its joints are the 1st's
  EXPECT_FALSE(app.model.segments.contains(s[2]));
  EXPECT_TRUE(app.model.nodes.contains(third.a));
  EXPECT_TRUE(app.model.nodes.contains(third.b));
  EXPECT_TRUE(app.overlap_pairs.empty());
  h.frame();
  EXPECT_FALSE(h.has("overlaps"));
  // Undo brings the 3rd back, and its pair waits again.
  undo(app);
  EXPECT_TRUE(app.model.segments.contains(s[2]));
  EXPECT_EQ(app.overlap_pairs, (std::vector<SegmentPair>{{s[0], s[2]}}));
  h.frame();
  EXPECT_EQ(count_label(), "1 paire(s) à arbitrer");
}

TEST_F(ImportWindows, KeepBothRemovesEveryEqualPair) {
  start();
  const std::vector<u64> s = add_segments(app.model, {{0, 1000}, {0, 500}, {2000, 3000}, {2000, 2600}});
  app.overlap_pairs = {{s[0], s[1]}, {s[2], s[3]}, {s[0], s[1]}};
  const Model before = app.model;
  h.frame(2);
  h.click("overlaps/keep_both");
  EXPECT_EQ(app.overlap_pairs, (std::vector<SegmentPair>{{s[2], s[3]}}));
  EXPECT_EQ(app.model, before);
  h.frame();
  EXPECT_EQ(count_label(), "1 paire(s) à arbitrer");
}

TEST_F(ImportWindows, KeepEverythingClosesForGoodAndChangesNothing) {
  start();
  const std::vector<u64> s = add_segments(app.model, {{0, 1000}, {0, 500}, {2000, 3000}, {2000, 2600}});
  app.overlap_pairs = {{s[0], s[1]}, {s[2], s[3]}};
  const Model before = app.model;
  const std::size_t undo_before = app.undo_stack.size();
  h.frame(2);
  h.click("overlaps/keep_all");
  EXPECT_TRUE(app.overlap_pairs.empty());
  EXPECT_EQ(app.model, before);
  EXPECT_EQ(app.undo_stack.size(), undo_before);
  h.frame();
  EXPECT_FALSE(h.has("overlaps"));
}

TEST_F(ImportWindows, PairsOfDeletedSegmentsAreNeverShown) {
  start();
  const std::vector<u64> s = add_segments(app.model, {{0, 1000}, {0, 500}});
  app.overlap_pairs = {{s[0], s[1]}};
  delete_segment(app.model, s[0]);
  delete_segment(app.model, s[1]);
  h.frame(2);
  EXPECT_FALSE(h.has("overlaps"));
  EXPECT_TRUE(app.overlap_pairs.empty());  // checked against the model once it changed
}

TEST_F(ImportWindows, NewAndOpenForgetThePairsOfTheOldModel) {
  start();
  const std::vector<u64> s = add_segments(app.model, {{0, 1000}, {0, 500}});
  const Model saved = app.model;  // a project whose identifiers are those of the pairs
  app.overlap_pairs = {{s[0], s[1]}};
  new_project(app);
  EXPECT_TRUE(app.overlap_pairs.empty());

  app.overlap_pairs = {{s[0], s[1]}};
  const auto text = project_to_json(saved);
  ASSERT_TRUE(text);
  replace_project(app, "projet.corvane", *text);
  ASSERT_TRUE(app.model.segments.contains(s[0]) && app.model.segments.contains(s[1]));
  EXPECT_TRUE(app.overlap_pairs.empty());
  h.frame(2);
  EXPECT_FALSE(h.has("overlaps"));
}

// Two lines on the x axis, (0, 2000) and (500, 3000), drawn over each other.
const char* const kOverlapStep = CORVANE_SOURCE_DIR "/tests/app/data/overlap.step";

std::string file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(ImportWindows, AnImportWithOverlappingLinesReportsThenAsks) {
  start();
  // The two lines of overlap.step imported into a project that holds them
  // already and whose identifiers have run out: the import can cut neither
  // to settle the pair, which waits for the overlap window once the report
  // is closed.
  const std::vector<u64> s = add_segments(app.model, {{0, 2000}, {500, 3000}});
  app.model.next_id = ~u64{0};
  import_cad(app, kOverlapStep, file_bytes(kOverlapStep));
  ASSERT_TRUE(app.import_report);
  ASSERT_EQ(app.overlap_pairs, (std::vector<std::pair<u64, u64>>{{s[0], s[1]}}));
  h.frame(2);
  EXPECT_TRUE(h.has("import_report"));
  EXPECT_FALSE(h.has("overlaps"));
  h.click("import_report/close");
  h.frame();
  EXPECT_TRUE(h.has("overlaps"));
  const auto current = current_overlap(app.model, app.overlap_pairs);
  ASSERT_TRUE(current);
  h.click("overlaps/keep_first");
  EXPECT_FALSE(app.model.segments.contains(current->pair.second));
  EXPECT_TRUE(app.model.segments.contains(current->pair.first));
}

TEST_F(ImportWindows, AnImportThatSettlesItsOverlapsAsksNothing) {
  // The same file into a new project: each line cut where the other ends,
  // one segment per stretch, no pair left to ask about.
  start();
  import_cad(app, kOverlapStep, file_bytes(kOverlapStep));
  ASSERT_TRUE(app.import_report);
  EXPECT_TRUE(app.overlap_pairs.empty());
  EXPECT_EQ(app.model.segments.size(), 3u);
  h.frame(2);
  h.click("import_report/close");
  h.frame(2);
  EXPECT_FALSE(h.has("overlaps"));
}

// ---------------------------------------------------------------- the report through undo and redo

constexpr int kY = 89, kZ = 90;  // GLFW key codes

// A ladder of 40 posts whose ends stop 2 mm short of its two chords: at the
// weld tolerance of 0.5 mm the import links nothing, and the 80 post ends
// and the chords' 4 ends dangle; at 5 mm linking joins every post to both
// chords, and only the chords' 4 ends dangle.
std::vector<test::Line> gapped_ladder_lines() {
  std::vector<test::Line> lines;
  for (int k = 1; k <= 40; ++k) lines.push_back({{1000.0 * k, 2, 0}, {1000.0 * k, 998, 0}});
  lines.push_back({{0, 0, 0}, {41000, 0, 0}});
  lines.push_back({{0, 1000, 0}, {41000, 1000, 0}});
  return lines;
}
std::string gapped_ladder() { return test::step_of(gapped_ladder_lines()); }

std::string dangling_line(int n) {
  return std::to_string(n) + " extrémités pendantes (valence 1) — vérifier la connectivité";
}

class ReportHistory : public ImportWindows {
 protected:
  void SetUp() override {
    ImportWindows::SetUp();
    start();
    import_cad(app, "/plans/echelle.stp", gapped_ladder());
    ASSERT_TRUE(app.import_report);
  }
  // What the report window says of the dangling ends, "closed" without it.
  std::string shown() {
    h.frames_until_settled();
    if (!h.has("import_report")) return "closed";
    for (const std::string& t : h.label_texts()) {
      if (t.find("extrémités pendantes") != std::string::npos) return t;
    }
    return "no dangling end";
  }
  void key(int native, ui::Key k) {
    h.queue_key(native, k, true);
    h.frames_until_settled();
  }
  void undo_key() { key(kZ, ui::Key::Z); }
  void redo_key() { key(kY, ui::Key::Y); }
  // The weld tolerance raised to 5 mm (an edit of its own), then Édition ›
  // Lier les segments proches.
  void raise_tolerance_and_link() {
    h.frames_until_settled();
    begin_edit(app);
    app.model.settings.weld_tolerance = 5;
    bump_revision(app.model);
    h.click("edit");
    h.frame();
    h.click("edit/link_segments");
  }
};

TEST_F(ReportHistory, ItsFiguresAreThoseOfTheModelShownThroughUndoAndRedo) {
  EXPECT_EQ(shown(), dangling_line(84));
  raise_tolerance_and_link();
  ASSERT_NE(app.status.find("liaisons créées"), std::string::npos) << app.status;
  EXPECT_EQ(shown(), dangling_line(4));
  struct Step {
    const char* what;
    bool undo;
    std::string shown;
  };
  const Step steps[] = {
      {"the linking undone", true, dangling_line(84)},
      {"the tolerance back", true, dangling_line(84)},
      {"the import undone: its report closes", true, "closed"},
      {"the import redone: its report is back", false, dangling_line(84)},
      {"the tolerance raised again", false, dangling_line(84)},
      {"the linking redone: its count is back", false, dangling_line(4)},
      {"the linking undone once more", true, dangling_line(84)},
      {"and redone", false, dangling_line(4)},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.undo ? undo_key() : redo_key();
    EXPECT_EQ(shown(), s.shown);
  }
}

TEST_F(ReportHistory, AnImportUndoneThenReplacedByAnotherEditNeverShowsItsReportAgain) {
  raise_tolerance_and_link();
  for (int k = 0; k < 3; ++k) undo_key();
  EXPECT_EQ(shown(), "closed");
  // Another edit where the import was: the import can no longer be redone.
  begin_edit(app);
  (void)add_node(app.model, {0, 0, 5000});
  EXPECT_TRUE(app.redo_stack.empty());
  redo_key();
  EXPECT_EQ(shown(), "closed");
  undo_key();
  redo_key();
  EXPECT_EQ(shown(), "closed");
}

TEST_F(ReportHistory, ClosedByItsButtonItStaysClosedThroughUndoAndRedo) {
  raise_tolerance_and_link();
  h.frames_until_settled();
  h.click("import_report/close");
  EXPECT_EQ(shown(), "closed");
  for (int k = 0; k < 3; ++k) {
    undo_key();
    EXPECT_EQ(shown(), "closed");
  }
  for (int k = 0; k < 3; ++k) {
    redo_key();
    EXPECT_EQ(shown(), "closed");
  }
}

TEST_F(ReportHistory, ASecondImportUndoneGivesBackTheFirstReport) {
  // The same file again with one line more makes one segment (the rest
  // duplicates); then the same file once more changes nothing: no undo
  // step, its report shown. Undo goes back below the second import, to the
  // first one's report; redo brings the second's back.
  std::vector<test::Line> more = gapped_ladder_lines();
  more.push_back({{0, 5000, 0}, {1000, 5000, 0}});
  import_cad(app, "/plans/echelle.stp", test::step_of(more));
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->segments_created, 1u);
  EXPECT_EQ(app.import_report->duplicates, 42u);
  const std::size_t steps = app.undo_stack.size();
  import_cad(app, "/plans/echelle.stp", gapped_ladder());
  EXPECT_EQ(app.undo_stack.size(), steps);
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->segments_created, 0u);
  EXPECT_EQ(app.import_report->duplicates, 42u);
  undo_key();
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->segments_created, 42u);
  redo_key();
  ASSERT_TRUE(app.import_report);
  EXPECT_EQ(app.import_report->segments_created, 1u);
  EXPECT_EQ(app.import_report->duplicates, 42u);
}

}  // namespace
}  // namespace corvane
