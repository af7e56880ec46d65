// The menu bar: entries and their states, the commands, the project title,
// and the menus opened and clicked in a whole application frame.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/unsaved_changes.h"
#include "app/harness.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/inspector_fixture.h"
#include "app/panels/menus.h"
#include "app/platform/paths.h"
#include "app/state.h"
#include "app/test_env.h"
#include "core/model_parts.h"
#include "core/repair/collinear.h"
#include "core/repair/overlaps.h"
#include "framework/panels.h"
#include "support/drawn_frames.h"

namespace corvane {
namespace {

using test::two_tubes;

const MenuEntry& entry(const std::vector<MenuEntry>& entries, MenuCommand command) {
  for (const MenuEntry& e : entries) {
    if (e.command == command) return e;
  }
  static const MenuEntry none;
  ADD_FAILURE() << "no entry " << menu_command_id(command);
  return none;
}

bool has(const std::vector<MenuEntry>& entries, MenuCommand command) {
  return std::any_of(entries.begin(), entries.end(), [&](const MenuEntry& e) { return e.command == command; });
}

std::size_t separators(const std::vector<MenuEntry>& entries) {
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [](const MenuEntry& e) { return !e.command; }));
}

// Current static results of the fixture (one empty case result).
void give_results(CorvaneApp& app) {
  app.static_results = Stamped<StaticResults>{StaticResults{}, current_stamp(app)};
}

// ---------------------------------------------------------------- entries

TEST(FileMenu, EntriesAndEnabledStates) {
  auto f = two_tubes();
  auto entries = file_menu_entries(f.app, false);
  EXPECT_EQ(entries.size() - separators(entries), 15u);
  EXPECT_EQ(separators(entries), 5u);
  EXPECT_EQ(entry(entries, MenuCommand::Open).text, "Ouvrir…\tCtrl+O");
  EXPECT_FALSE(entry(entries, MenuCommand::Report).enabled);  // no results
  EXPECT_TRUE(entry(entries, MenuCommand::ExportGif).enabled);
  EXPECT_FALSE(entry(entries, MenuCommand::ExportStep).hover.empty());
  EXPECT_TRUE(entry(entries, MenuCommand::Report).hover.empty());

  give_results(f.app);
  EXPECT_TRUE(entry(file_menu_entries(f.app, false), MenuCommand::Report).enabled);
  // An edit after the solve: the report waits for a new solve; ParaView is
  // left to its command.
  bump_revision(f.app.model);
  entries = file_menu_entries(f.app, false);
  EXPECT_FALSE(entry(entries, MenuCommand::Report).enabled);
  EXPECT_TRUE(entry(entries, MenuCommand::ExportParaview).enabled);

  // While a capture runs, only the two animations wait.
  entries = file_menu_entries(f.app, true);
  for (const MenuEntry& e : entries) {
    if (!e.command) continue;
    const bool animation = *e.command == MenuCommand::ExportGif || *e.command == MenuCommand::ExportAvi;
    const bool report = *e.command == MenuCommand::Report;
    EXPECT_EQ(e.enabled, !animation && !report) << menu_command_id(*e.command);
  }
}

TEST(EditMenu, EnabledStatesAndLabels) {
  auto f = two_tubes();
  auto entries = edit_menu_entries(f.app);
  for (MenuCommand c : {MenuCommand::Undo, MenuCommand::Redo, MenuCommand::DeleteSelection, MenuCommand::HideSelection,
                        MenuCommand::ShowAll}) {
    EXPECT_FALSE(entry(entries, c).enabled) << menu_command_id(c);
  }
  EXPECT_EQ(entry(entries, MenuCommand::ShowAll).text, "Montrer tout (0)");
  EXPECT_EQ(entry(entries, MenuCommand::DeleteSelection).text, "Supprimer la sélection\tSuppr");

  f.app.view.selected_segments = {f.s1};
  f.app.view.hidden_segments = {f.s2, 9999};
  begin_edit(f.app);
  entries = edit_menu_entries(f.app);
  EXPECT_TRUE(entry(entries, MenuCommand::Undo).enabled);
  EXPECT_FALSE(entry(entries, MenuCommand::Redo).enabled);
  EXPECT_TRUE(entry(entries, MenuCommand::DeleteSelection).enabled);
  EXPECT_TRUE(entry(entries, MenuCommand::HideSelection).enabled);
  EXPECT_EQ(entry(entries, MenuCommand::ShowAll), (MenuEntry{MenuCommand::ShowAll, "Montrer tout (2)", true}));
  undo(f.app);
  EXPECT_TRUE(entry(edit_menu_entries(f.app), MenuCommand::Redo).enabled);

  EXPECT_FALSE(entry(entries, MenuCommand::AddSegment).selected);
  f.app.view.tool_mode = tool::AddSegment{};
  EXPECT_TRUE(entry(edit_menu_entries(f.app), MenuCommand::AddSegment).selected);

  // The undo left the hidden set with the segments that exist: 9999 went.
  test::ScopedLanguage english(1);
  EXPECT_EQ(entry(edit_menu_entries(f.app), MenuCommand::ShowAll).text, "Show all (1)");
}

TEST(EditMenu, TheLinkItemTellsOfOverlapsAndTheirWindow) {
  // Its hover text says what the command does to segments drawn over one
  // another, and where the pairs it leaves wait.
  auto f = two_tubes();
  struct Row {
    int language;
    const char* starts;
    const char* overlaps;
    const char* window;
  };
  const Row rows[] = {
      {0,
       "Crée un nœud commun là où deux segments se croisent ou se touchent à moins de la tolérance de soudure "
       "(croisements, jonctions en T) — les segments sont alors liés au calcul.",
       "Les segments superposés le long d'une même ligne sont coupés aux mêmes nœuds",
       "la fenêtre « Segments superposés »"},
      {1,
       "Creates a shared joint wherever two segments cross or touch within the weld tolerance (crossings, "
       "T-junctions) — the segments are then structurally linked.",
       "Segments overlapping along one line are cut at the same joints", "the “Overlapping segments” window"},
  };
  for (const Row& r : rows) {
    test::ScopedLanguage in(r.language);
    const std::string hover = entry(edit_menu_entries(f.app), MenuCommand::LinkSegments).hover;
    EXPECT_EQ(hover.rfind(r.starts, 0), 0u) << hover;
    EXPECT_NE(hover.find(r.overlaps), std::string::npos) << hover;
    EXPECT_NE(hover.find(r.window), std::string::npos) << hover;
  }
}

TEST(ViewMenu, ResultsSwitchAndDisplayOptions) {
  auto f = two_tubes();
  auto entries = view_menu_entries(f.app);
  EXPECT_EQ(entry(entries, MenuCommand::Front).text, "Face (\u2212Y)");
  EXPECT_FALSE(has(entries, MenuCommand::BackToPreparation));
  EXPECT_FALSE(entry(entries, MenuCommand::ViewResults).enabled);
  give_results(f.app);
  EXPECT_TRUE(entry(view_menu_entries(f.app), MenuCommand::ViewResults).enabled);
  EXPECT_EQ(entry(view_menu_entries(f.app), MenuCommand::ViewResults).text, "Voir les résultats ➜");

  run_menu_command(f.app, MenuCommand::ViewResults);
  EXPECT_TRUE(f.app.view.results_mode);
  EXPECT_EQ(f.app.view.color_mode, ColorMode::VonMises);
  // In the results view: the way back, always enabled, even once the
  // results are stale.
  bump_revision(f.app.model);
  entries = view_menu_entries(f.app);
  EXPECT_FALSE(has(entries, MenuCommand::ViewResults));
  EXPECT_TRUE(entry(entries, MenuCommand::BackToPreparation).enabled);
  EXPECT_EQ(entry(entries, MenuCommand::BackToPreparation).text, "⬅ Retour préparation");
  run_menu_command(f.app, MenuCommand::BackToPreparation);
  EXPECT_FALSE(f.app.view.results_mode);
  EXPECT_EQ(f.app.view.color_mode, ColorMode::Uniform);
  // Stale results: entering is refused even when asked.
  run_menu_command(f.app, MenuCommand::ViewResults);
  EXPECT_FALSE(f.app.view.results_mode);

  // The check boxes show and flip the view's flags.
  f.app.view.local_axes = true;
  entries = view_menu_entries(f.app);
  EXPECT_TRUE(entry(entries, MenuCommand::LocalAxes).check_box);
  EXPECT_TRUE(entry(entries, MenuCommand::LocalAxes).selected);
  EXPECT_FALSE(entry(entries, MenuCommand::NodeNumbers).selected);
  run_menu_command(f.app, MenuCommand::LocalAxes);
  run_menu_command(f.app, MenuCommand::WireframeDisplay);
  EXPECT_FALSE(f.app.view.local_axes);
  EXPECT_TRUE(f.app.view.wireframe_display);
  EXPECT_EQ(f.app.undo_stack.size(), 0u);
}

TEST(ViewMenu, PresetsTurnTheCameraOnly) {
  CorvaneApp app;
  const double pi = std::numbers::pi;
  struct Case {
    MenuCommand command;
    double yaw, pitch;
  };
  for (const Case c : {Case{MenuCommand::Isometric, -0.6, 0.5}, {MenuCommand::Front, -pi / 2, 0},
                       {MenuCommand::Right, 0, 0}, {MenuCommand::Top, -pi / 2, pi / 2}}) {
    app.camera = OrbitCamera{{10, 20, 30}, 1.1, -0.3, 777, pi / 4};
    run_menu_command(app, c.command);
    EXPECT_EQ(app.camera, (OrbitCamera{{10, 20, 30}, c.yaw, c.pitch, 777, pi / 4})) << menu_command_id(c.command);
  }
}

TEST(ViewMenu, ZoomToFit) {
  CorvaneApp app;
  app.camera = OrbitCamera{{1, 2, 3}, -0.6, 0.5, 4321, std::numbers::pi / 4};
  // No joint: nothing.
  run_menu_command(app, MenuCommand::ZoomToFit);
  EXPECT_EQ(app.camera.target, (Vec3{1, 2, 3}));
  EXPECT_EQ(app.camera.distance, 4321);
  // One joint: the centre moves there, the distance stays (no diagonal).
  const u64 a = *add_node(app.model, {0, 0, 0});
  run_menu_command(app, MenuCommand::ZoomToFit);
  EXPECT_EQ(app.camera.target, (Vec3{0, 0, 0}));
  EXPECT_EQ(app.camera.distance, 4321);
  // The 1 m beam: half diagonal 500, distance 1.2 × 500 / sin(π/8).
  const u64 b = *add_node(app.model, {1000, 0, 0});
  (void)add_segment(app.model, a, b);
  run_menu_command(app, MenuCommand::ZoomToFit);
  EXPECT_EQ(app.camera.target, (Vec3{500, 0, 0}));
  EXPECT_NEAR(app.camera.distance, 1567.8756, 1e-4);
  EXPECT_EQ(app.camera.yaw, -0.6);
  EXPECT_EQ(app.camera.pitch, 0.5);
}

TEST(SolveAndHelpMenus, Entries) {
  EXPECT_EQ(separators(solve_menu_entries()), 0u);
  EXPECT_EQ(separators(help_menu_entries()), 0u);
  EXPECT_TRUE(entry(solve_menu_entries(), MenuCommand::SolveChecked).enabled);
  EXPECT_FALSE(entry(solve_menu_entries(), MenuCommand::NaturalModes).hover.empty());

  auto f = two_tubes();
  f.app.model.cases.at(f.wind).enabled = false;
  give_results(f.app);
  run_menu_command(f.app, MenuCommand::SolveChecked);
  EXPECT_EQ(f.app.status, "Aucun cas coché — rien à calculer.");
  EXPECT_TRUE(f.app.static_results);
  EXPECT_FALSE(f.app.solve_rx);
  run_menu_command(f.app, MenuCommand::NaturalModes);
  EXPECT_TRUE(f.app.modal_open);

  bool splash = false, licences = false;
  run_help_command(MenuCommand::Licences, splash, licences);
  EXPECT_TRUE(licences);
  EXPECT_FALSE(splash);
  run_help_command(MenuCommand::AboutCorvane, splash, licences);
  EXPECT_TRUE(splash);
  test::ScopedLanguage english(1);
  EXPECT_EQ(help_menu_entries().at(1).text, "Third-party component licences…");
}

// ---------------------------------------------------------------- commands

TEST(EditMenu, AddSegmentToolToggles) {
  CorvaneApp app;
  run_menu_command(app, MenuCommand::AddSegment);
  EXPECT_EQ(app.view.tool_mode, ToolMode(tool::AddSegment{}));
  run_menu_command(app, MenuCommand::AddSegment);
  EXPECT_EQ(app.view.tool_mode, ToolMode(tool::NoTool{}));
  app.view.tool_mode = tool::MoveNode{12};
  run_menu_command(app, MenuCommand::AddSegment);
  EXPECT_EQ(app.view.tool_mode, ToolMode(tool::AddSegment{}));
}

TEST(EditMenu, SelectAllSkipsHiddenSegmentsAndDeselectClearsBoth) {
  auto f = two_tubes();
  const u64 s3 = *add_segment(f.app.model, f.j0, f.j2);
  const u64 s4 = *add_segment(f.app.model, f.j2, f.j0);
  f.app.view.hidden_segments = {f.s2, s4};
  f.app.view.selected_segments = {f.s2};
  f.app.view.selected_nodes = {f.j1};
  run_menu_command(f.app, MenuCommand::SelectAll);
  EXPECT_EQ(f.app.view.selected_segments, (std::set<u64>{f.s1, s3}));
  EXPECT_EQ(f.app.view.selected_nodes, std::set<u64>{f.j1});
  run_menu_command(f.app, MenuCommand::Deselect);
  EXPECT_TRUE(f.app.view.selected_segments.empty());
  EXPECT_TRUE(f.app.view.selected_nodes.empty());
  // Show all: the view only.
  const u64 revision = f.app.model.revision;
  run_menu_command(f.app, MenuCommand::ShowAll);
  EXPECT_TRUE(f.app.view.hidden_segments.empty());
  EXPECT_EQ(f.app.status, "Tous les segments sont de nouveau visibles.");
  EXPECT_EQ(f.app.model.revision, revision);
  EXPECT_TRUE(f.app.undo_stack.empty());
}

TEST(EditMenu, LinkStatusTexts) {
  // The crossing links as the template has them, each count agreeing with
  // its words; what was settled of segments along one another apart, its
  // parts that are not zero; "no crossing" when no crossing link stays.
  const auto tally = [](u64 links, u64 splits, u64 merges, u64 cuts, u64 overlap_merges, u64 duplicates) {
    RepairTally t;
    t.links = links, t.link_splits = splits, t.link_merges = merges;
    t.overlap_cuts = cuts, t.overlap_merges = overlap_merges, t.duplicates = duplicates;
    return t;
  };
  struct Row {
    RepairTally told;
    const char* fr;
    const char* en;
  };
  const Row rows[] = {
      {tally(2, 3, 1, 0, 0, 0), "2 liaisons créées (3 coupes de segment, 1 fusion de nœuds).",
       "2 links created (3 segment splits, 1 node merge)."},
      {tally(1, 1, 0, 0, 0, 0), "1 liaison créée (1 coupe de segment, 0 fusions de nœuds).",
       "1 link created (1 segment split, 0 node merges)."},
      {tally(0, 0, 0, 0, 0, 0), "Aucun croisement sous la tolérance de soudure.", "No crossing below the weld tolerance."},
      {tally(3, 3, 0, 0, 0, 4),
       "3 liaisons créées (3 coupes de segment, 0 fusions de nœuds). Segments superposés réglés : 4 doublons ignorés.",
       "3 links created (3 segment splits, 0 node merges). Overlapping segments settled: 4 duplicates dropped."},
      // Only segments left out (two on the same two joints): never a bare
      // "no crossing" for a model that changed.
      {tally(0, 0, 0, 0, 0, 1),
       "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : 1 doublon ignoré.",
       "No crossing below the weld tolerance. Overlapping segments settled: 1 duplicate dropped."},
      // 1,000 lines along one line, each from one joint: no crossing, the
      // cuts of each line at the ends of the shorter ones.
      {tally(0, 0, 0, 499500, 0, 499500),
       "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : 499500 coupes, 499500 doublons "
       "ignorés.",
       "No crossing below the weld tolerance. Overlapping segments settled: 499500 splits, 499500 duplicates "
       "dropped."},
      {tally(1, 2, 0, 1, 1, 1),
       "1 liaison créée (2 coupes de segment, 0 fusions de nœuds). Segments superposés réglés : 1 coupe, 1 fusion de "
       "nœuds, 1 doublon ignoré.",
       "1 link created (2 segment splits, 0 node merges). Overlapping segments settled: 1 split, 1 node merge, 1 "
       "duplicate dropped."},
  };
  for (const Row& r : rows) {
    for (const int language : {0, 1}) {
      test::ScopedLanguage in(language);
      EXPECT_EQ(link_status(r.told), language == 0 ? r.fr : r.en);
    }
  }
}

TEST(EditMenu, LinkingSettlesSegmentsOverlappingAlongALine) {
  // Tolerance 0.5 mm, along the x axis. By hand:
  // - a beam 0–1000 over a bar 250–750: linking cuts the beam at 250 where
  //   the bar starts, and the bar then shares a joint with the beam's rest;
  //   settling cuts that rest at 750, its piece 250–750 lying on the bar is
  //   left out: 2 cuts, 1 duplicate; 0–250, 250–750, 750–1000;
  // - a bar 0–400 drawn from the beam's start: no crossing link (they share
  //   a joint); settling cuts the beam at 400, its piece 0–400 lying on the
  //   bar is left out: 1 cut, 1 duplicate; 0–400, 400–1000;
  // - the beam's two joints joined a second time: no link, the later
  //   segment left out: 1 duplicate;
  // - a line 200–700 inside the beam, drawn reversed: linking cuts the beam
  //   at 200, settling its rest at 700: 2 cuts, 1 duplicate;
  // - 0–100 and 50–150: the first cut at 50, the second at 100, its piece
  //   50–100 left out: 2 cuts, 1 duplicate;
  // - the beam drawn again reversed, its ends 0.3 and 0.2 mm off: linking
  //   merges one pair of ends, settling the other, the copy is left out: 2
  //   end merges, 1 duplicate;
  // - a chain 0–300, 500–100, 200–700, 900–400 (its counts not taken by
  //   hand): one segment per stretch.
  // None is a crossing: the status tells the cuts and merges of segments
  // along one another apart from the links, of which there are none. Each
  // changes the model: one undo step, which gives the drawing back; linking
  // again finds nothing.
  struct Row {
    const char* what;
    std::vector<std::pair<Vec3, Vec3>> lines;
    bool twice;  // the first line's joints joined again
    std::string fr, en;
    std::vector<std::pair<double, double>> stretches;
  };
  const Vec3 o{0, 0, 0}, x1000{1000, 0, 0};
  const Row rows[] = {
      {"beam over a bar", {{o, x1000}, {{250, 0, 0}, {750, 0, 0}}}, false,
       "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : 2 coupes, 1 doublon ignoré.",
       "No crossing below the weld tolerance. Overlapping segments settled: 2 splits, 1 duplicate dropped.",
       {{0, 250}, {250, 750}, {750, 1000}}},
      {"bar from the beam's start", {{o, x1000}, {o, {400, 0, 0}}}, false,
       "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : 1 coupe, 1 doublon ignoré.",
       "No crossing below the weld tolerance. Overlapping segments settled: 1 split, 1 duplicate dropped.", {{0, 400}, {400, 1000}}},
      {"the same two joints joined twice", {{o, x1000}}, true, "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : 1 doublon ignoré.",
       "No crossing below the weld tolerance. Overlapping segments settled: 1 duplicate dropped.", {{0, 1000}}},
      {"inner line reversed", {{o, x1000}, {{700, 0, 0}, {200, 0, 0}}}, false,
       "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : 2 coupes, 1 doublon ignoré.",
       "No crossing below the weld tolerance. Overlapping segments settled: 2 splits, 1 duplicate dropped.",
       {{0, 200}, {200, 700}, {700, 1000}}},
      {"partial overlap", {{o, {100, 0, 0}}, {{50, 0, 0}, {150, 0, 0}}}, false,
       "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : 2 coupes, 1 doublon ignoré.",
       "No crossing below the weld tolerance. Overlapping segments settled: 2 splits, 1 duplicate dropped.", {{0, 50}, {50, 100}, {100, 150}}},
      {"reversed copy on joints within the tolerance", {{o, x1000}, {{1000.3, 0, 0}, {0.2, 0, 0}}}, false,
       "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : 2 fusions de nœuds, 1 doublon ignoré.",
       "No crossing below the weld tolerance. Overlapping segments settled: 2 node merges, 1 duplicate dropped.", {{0, 1000}}},
      {"chain of four",
       {{o, {300, 0, 0}}, {{500, 0, 0}, {100, 0, 0}}, {{200, 0, 0}, {700, 0, 0}}, {{900, 0, 0}, {400, 0, 0}}}, false,
       "", "", {{0, 100}, {100, 200}, {200, 300}, {300, 400}, {400, 500}, {500, 700}, {700, 900}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const int language : {0, 1}) {
      test::ScopedLanguage in(language);
      CorvaneApp app;
      Model& m = app.model;
      m.settings.weld_tolerance = 0.5;
      test::JointsAt at(m);
      for (const auto& [p, q] : r.lines) (void)add_segment(m, at(p), at(q));
      if (r.twice) (void)add_segment(m, at(r.lines[0].second), at(r.lines[0].first));
      const Model drawn = m;
      run_menu_command(app, MenuCommand::LinkSegments);
      if (!r.fr.empty()) EXPECT_EQ(app.status, language == 0 ? r.fr : r.en);
      EXPECT_EQ(app.undo_stack.size(), 1u);
      std::vector<std::pair<double, double>> got;
      for (const auto& [id, seg] : m.segments) {
        const double a = m.nodes.at(seg.a).pos[0], b = m.nodes.at(seg.b).pos[0];
        got.emplace_back(std::min(a, b), std::max(a, b));
      }
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, r.stretches);
      EXPECT_TRUE(find_overlapping_segments(m).empty());
      EXPECT_TRUE(app.overlap_pairs.empty());
      const Model linked = m;
      run_menu_command(app, MenuCommand::LinkSegments);
      EXPECT_EQ(app.status, language == 0 ? "Aucun croisement sous la tolérance de soudure."
                                          : "No crossing below the weld tolerance.");
      EXPECT_EQ(m, linked);
      EXPECT_EQ(app.undo_stack.size(), 1u);
      undo(app);
      Model back = drawn;
      back.revision = m.revision;
      EXPECT_EQ(m, back);
    }
  }
}

TEST(EditMenu, LierTellsTheCutsOfSegmentsAlongOneAnotherApartFromItsLinks) {
  // Tolerance 0.5 mm. In closed form:
  // - 1,000 lines along x from one joint, 1001 to 2000 mm long: no two
  //   cross; the k-th is cut at the ends of the k − 1 shorter ones, 0 + 1 +
  //   … + 999 = 499500 cuts, and of the 1000 + 499500 pieces one stays per
  //   stretch (1000): 499500 left out;
  // - a beam 0–1000 crossed at 500 by a post from (500, −500) to (500, 500)
  //   and drawn over from 0 to 400 by a bar: the crossing cuts both (1 link,
  //   2 cuts), the bar cuts the beam at 400 and the beam's piece 0–400 on
  //   the bar is left out (1 cut, 1 duplicate);
  // - a post standing on a beam at 500: one T junction, the beam cut once.
  struct Row {
    const char* what;
    std::vector<std::pair<Vec3, Vec3>> lines;
    std::string fr, en;
  };
  std::vector<std::pair<Vec3, Vec3>> fan;
  for (int k = 1; k <= 1000; ++k) fan.push_back({{0, 0, 0}, {1000.0 + k, 0, 0}});
  const Vec3 o{0, 0, 0}, x1000{1000, 0, 0};
  const Row rows[] = {
      {"1000 lines along one line", fan,
       "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : 499500 coupes, 499500 doublons "
       "ignorés.",
       "No crossing below the weld tolerance. Overlapping segments settled: 499500 splits, 499500 duplicates "
       "dropped."},
      {"a crossing and a bar along the beam", {{o, x1000}, {{500, -500, 0}, {500, 500, 0}}, {o, {400, 0, 0}}},
       "1 liaison créée (2 coupes de segment, 0 fusions de nœuds). Segments superposés réglés : 1 coupe, 1 doublon "
       "ignoré.",
       "1 link created (2 segment splits, 0 node merges). Overlapping segments settled: 1 split, 1 duplicate "
       "dropped."},
      {"a post on a beam", {{o, x1000}, {{500, 0, 0}, {500, 1000, 0}}},
       "1 liaison créée (1 coupe de segment, 0 fusions de nœuds).", "1 link created (1 segment split, 0 node merges)."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const int language : {0, 1}) {
      test::ScopedLanguage in(language);
      CorvaneApp app;
      Model& m = app.model;
      m.settings.weld_tolerance = 0.5;
      test::JointsAt at(m);
      for (const auto& [p, q] : r.lines) (void)add_segment(m, at(p), at(q));
      run_menu_command(app, MenuCommand::LinkSegments);
      EXPECT_EQ(app.status, language == 0 ? r.fr : r.en);
    }
  }
}

TEST(EditMenu, AnOverlapLinkingCannotSettleWaitsInTheWindow) {
  // A project whose identifiers run out (a hand-edited file can hold one
  // near the last): the bar from the beam's start would need a new segment
  // for the beam's rest, so nothing changes; the pair joins those waiting
  // for the overlapping-segments window, after them, once. A pair listed of
  // segments the model does not have (70, 71) does not wait.
  CorvaneApp app;
  Model& m = app.model;
  m.settings.weld_tolerance = 0.5;
  const u64 o = *add_node(m, {0, 0, 0}), end = *add_node(m, {1000, 0, 0}), mid = *add_node(m, {400, 0, 0});
  const u64 beam = *add_segment(m, o, end), bar = *add_segment(m, o, mid);
  const u64 o2 = *add_node(m, {0, 5000, 0}), end2 = *add_node(m, {1000, 5000, 0});
  const u64 mid2 = *add_node(m, {600, 5000, 0});
  const u64 beam2 = *add_segment(m, o2, end2), bar2 = *add_segment(m, mid2, end2);
  m.next_id = ~u64{0};
  app.overlap_pairs = {{70, 71}, {beam2, bar2}};
  const Model before = m;
  run_menu_command(app, MenuCommand::LinkSegments);
  EXPECT_EQ(m, before);
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_EQ(app.status,
            "Aucun croisement sous la tolérance de soudure. 2 paires de segments superposés attendent votre choix.");
  EXPECT_EQ(app.overlap_pairs, (std::vector<std::pair<u64, u64>>{{beam2, bar2}, {beam, bar}}));
  run_menu_command(app, MenuCommand::LinkSegments);
  EXPECT_EQ(app.overlap_pairs, (std::vector<std::pair<u64, u64>>{{beam2, bar2}, {beam, bar}}));
}

TEST(EditMenu, SettlingPastItsWorkIsTakenBackAndSaysWhy) {
  // 40 lines along x from one joint, 100 to 139 mm long: no crossing to
  // link, 40 × 39 / 2 = 780 overlapping pairs, and settled, a chain of one
  // segment per millimetre beyond the first line: 39 new segments. With no
  // work for settling it gives up before finding a pair, naming the 40
  // segments searched; with work to find the pairs only, it names them;
  // with no new segment allowed, it names the 39.
  const auto fan = [] {
    Model m;
    m.settings.weld_tolerance = 0.5;
    const u64 o = *add_node(m, {0, 0, 0});
    for (int k = 0; k < 40; ++k) (void)add_segment(m, o, *add_node(m, {100.0 + k, 0, 0}));
    return m;
  };
  Model counted = fan();
  const OverlapSettling full = settle_collinear_overlaps(counted);
  ASSERT_EQ(full.pairs, 780u);
  struct Row {
    const char* what;
    u64 work;
    std::string fr, en;
    SearchLimits limits = crossing_limits(0);
  };
  const Row rows[] = {
      {"no new segment", kImportSettlingWork,
       "Liaison abandonnée, modèle inchangé : les coupes des croisements ajouteraient au moins 39 segments, au-delà "
       "de la limite de 0 segments par commande.",
       "Linking abandoned, model unchanged: cutting the crossings would add at least 39 segments, beyond the limit "
       "of 0 segments per command.",
       {0, kImportLinkingWork}},
      // Packed as they are because they lie along one another: 40 × 39 / 2.
      {"no work", 0,
       "Liaison abandonnée, modèle inchangé : 40 segments, trop nombreux pour la recherche des segments superposés "
       "dans le travail permis par commande — au moins 780 paires de segments superposés.",
       "Linking abandoned, model unchanged: 40 segments, too many to search for overlapping segments within the work "
       "allowed per command — at least 780 pairs of overlapping segments."},
      {"work to find the pairs", full.counted_at,
       "Liaison abandonnée, modèle inchangé : 780 paires de segments superposés, trop pour les régler dans le travail "
       "permis par commande.",
       "Linking abandoned, model unchanged: 780 pairs of overlapping segments, too many to settle within the work "
       "allowed per command."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const int language : {0, 1}) {
      test::ScopedLanguage in(language);
      CorvaneApp app;
      app.model = fan();
      begin_edit(app);  // an earlier edit, then one step undone: a redo waits
      bump_revision(app.model);
      undo(app);
      const Model before = app.model;
      const auto undo_stack = app.undo_stack, redo_stack = app.redo_stack;
      link_nearby_segments(app, r.limits, r.work);
      EXPECT_EQ(app.status, language == 0 ? r.fr : r.en);
      EXPECT_EQ(app.model, before);
      EXPECT_EQ(app.undo_stack, undo_stack);
      EXPECT_EQ(app.redo_stack, redo_stack);
    }
  }
  // With the work of one import, the fan becomes a chain of 40 segments.
  CorvaneApp app;
  app.model = fan();
  link_nearby_segments(app);
  EXPECT_EQ(app.model.segments.size(), 40u);
  // Lines along one line: no crossing, the settling's cuts told apart.
  EXPECT_EQ(app.status,
            "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : 780 coupes, 780 doublons "
            "ignorés.");
}

TEST(EditMenu, AModelTooLargeForTheSearchIsSaidSo) {
  // A floor grid of 30 × 30 bays of 1 m (1,860 segments a metre apart) with
  // half the settling's work it takes: too many segments for it, not packed.
  CorvaneApp app;
  Model& m = app.model;
  std::vector<u64> joint;
  for (int i = 0; i <= 30; ++i)
    for (int k = 0; k <= 30; ++k) joint.push_back(*add_node(m, {1000.0 * k, 1000.0 * i, 0}));
  for (int i = 0; i <= 30; ++i)
    for (int k = 0; k < 30; ++k) {
      (void)add_segment(m, joint[i * 31 + k], joint[i * 31 + k + 1]);
      (void)add_segment(m, joint[k * 31 + i], joint[(k + 1) * 31 + i]);
    }
  Model copy = m;
  const u64 takes = settle_collinear_overlaps(copy).work;
  ASSERT_LT(takes, 2 * kSparseSegmentWork * 1860);
  const Model before = m;
  for (const int language : {0, 1}) {
    test::ScopedLanguage in(language);
    link_nearby_segments(app, crossing_limits(0), takes / 2);
    EXPECT_EQ(app.model, before);
    EXPECT_EQ(app.status,
              language == 0 ? "Liaison abandonnée, modèle inchangé : 1860 segments, trop nombreux pour la recherche des "
                              "segments superposés dans le travail permis par commande."
                            : "Linking abandoned, model unchanged: 1860 segments, too many to search for overlapping "
                              "segments within the work allowed per command.");
  }
}

TEST(EditMenu, LinkNearbySegments) {
  // An X crossing 0.2 apart (one link, a cut in each) and, beside it, two
  // ends 0.3 apart (a link merging the two ends).
  CorvaneApp app;
  Model& m = app.model;
  m.settings.weld_tolerance = 0.5;
  auto segment = [&](Vec3 p, Vec3 q) { (void)add_segment(m, *add_node(m, p), *add_node(m, q)); };
  segment({0, 0, 0}, {100, 0, 0});
  segment({50, -50, 0.2}, {50, 50, 0.2});
  segment({0, 500, 0}, {100, 500, 0});
  segment({100.3, 500, 0}, {200, 500, 0});
  app.redo_stack.push_back(m);
  run_menu_command(app, MenuCommand::LinkSegments);
  EXPECT_EQ(app.status, "2 liaisons créées (2 coupes de segment, 1 fusion de nœuds).");
  EXPECT_EQ(app.undo_stack.size(), 1u);
  EXPECT_TRUE(app.redo_stack.empty());

  // Nothing within the tolerance now: the command takes itself back whole,
  // the redo stack as it was, the model and its revision too.
  const Model before = m;
  const std::size_t undo_before = app.undo_stack.size();
  app.redo_stack.push_back(before);
  run_menu_command(app, MenuCommand::LinkSegments);
  EXPECT_EQ(app.status, "Aucun croisement sous la tolérance de soudure.");
  EXPECT_EQ(app.undo_stack.size(), undo_before);
  EXPECT_EQ(app.redo_stack.size(), 1u);
  EXPECT_EQ(app.model, before);
}

TEST(EditMenu, LinkingThatFindsNothingKeepsTheRedoStack) {
  // An edit undone waits to be redone; Édition ▸ Lier finds nothing to link
  // or leave out and leaves the history as it was: the redo still redoes,
  // the revision and so the unsaved mark stay. Through the menu (a guarded
  // action) and called alone; on lines far apart, and on an overlap that
  // cannot be settled (no identifier left) and waits in the window.
  struct Row {
    const char* what;
    bool far_apart;
    bool through_menu;
  };
  const Row rows[] = {
      {"lines far apart, menu", true, true},
      {"lines far apart, alone", true, false},
      {"an overlap left waiting, menu", false, true},
      {"an overlap left waiting, alone", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const int language : {0, 1}) {
      test::ScopedLanguage in(language);
      CorvaneApp app;
      Model& m = app.model;
      m.settings.weld_tolerance = 0.5;
      const u64 o = *add_node(m, {0, 0, 0});
      const u64 beam = *add_segment(m, o, *add_node(m, {1000, 0, 0}));
      const u64 other = r.far_apart ? *add_segment(m, *add_node(m, {0, 500, 0}), *add_node(m, {1000, 500, 0}))
                                    : *add_segment(m, o, *add_node(m, {400, 0, 0}));
      if (!r.far_apart) m.next_id = ~u64{0};
      begin_edit(app);  // an edit, undone: its redo waits
      m.settings.weld_tolerance = 0.4;
      bump_revision(m);
      const Model edited = m;
      undo(app);
      mark_model_saved(app);
      const Model before = m;
      const auto undo_stack = app.undo_stack, redo_stack = app.redo_stack;
      if (r.through_menu) {
        run_menu_command(app, MenuCommand::LinkSegments);
      } else {
        link_nearby_segments(app);
      }
      const std::string waiting = r.far_apart ? ""
                                  : language == 0 ? " 1 paire de segments superposés attend votre choix."
                                                  : " 1 pair of overlapping segments awaits your choice.";
      EXPECT_EQ(app.status, (language == 0 ? "Aucun croisement sous la tolérance de soudure."
                                           : "No crossing below the weld tolerance.") +
                                waiting);
      EXPECT_EQ(m, before);  // the revision with it
      EXPECT_FALSE(has_unsaved_changes(app));
      EXPECT_EQ(app.undo_stack, undo_stack);
      EXPECT_EQ(app.redo_stack, redo_stack);
      using Pairs = std::vector<std::pair<u64, u64>>;
      EXPECT_EQ(app.overlap_pairs, r.far_apart ? Pairs() : Pairs({{beam, other}}));
      redo(app);
      EXPECT_EQ(app.status, language == 0 ? "Rétabli." : "Redone.");
      Model redone = edited;
      redone.revision = m.revision;
      EXPECT_EQ(m, redone);
    }
  }
}

TEST(EditMenu, LinkingRecountsTheDanglingEndsOfAShownImportReport) {
  // A ladder of 40 posts drawn as in CAD, its report as the welding made it:
  // the 80 post ends and the chords' 4 ends dangle. Linked, the posts end on
  // the chords and only the chords' ends dangle.
  CorvaneApp app;
  app.model = test::ladder(40);
  WireframeImportReport report;
  report.dangling_nodes = dangling_joints(app.model);
  ASSERT_EQ(report.dangling_nodes.size(), 84u);
  app.import_report = report;
  run_menu_command(app, MenuCommand::LinkSegments);
  ASSERT_TRUE(app.import_report);
  std::vector<u64> chord_ends;
  for (const auto& [id, node] : app.model.nodes)
    if (node.pos[0] == 0 || node.pos[0] == 41000) chord_ends.push_back(id);
  ASSERT_EQ(chord_ends.size(), 4u);
  EXPECT_EQ(app.import_report->dangling_nodes, chord_ends);
  // The rest of the report is the import's own.
  report.dangling_nodes = chord_ends;
  EXPECT_EQ(*app.import_report, report);

  // No report shown: none is made.
  CorvaneApp plain;
  plain.model = test::ladder(40);
  run_menu_command(plain, MenuCommand::LinkSegments);
  EXPECT_FALSE(plain.import_report);
}

TEST(EditMenu, LinkingLeavesNoCrossing) {
  // In closed form: a ladder of n posts has 2n T junctions (a cut of a chord
  // each), 3n + 2 segments once linked; a grid of n × n lines n² crossings
  // of two cuts, 2n(n + 1) segments; a line crossed by k members k crossings
  // of two cuts, 3k + 1 segments. One command links them all, however many
  // passes that takes.
  struct Row {
    const char* what;
    Model model;
    u64 links, splits;
    std::size_t segments;
  };
  const Row rows[] = {
      {"ladder of 22 posts", test::ladder(22), 44, 44, 68},
      {"ladder of 40 posts", test::ladder(40), 80, 80, 122},
      {"ladder of 100 posts", test::ladder(100), 200, 200, 302},
      {"grid of 22 × 22 lines", test::line_grid(22, 1000.0), 484, 968, 1012},
      {"grid of 40 × 40 lines", test::line_grid(40, 1000.0), 1600, 3200, 3280},
      {"a line crossed by 1000 members", test::crossed_line(1000), 1000, 2000, 3001},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const int language : {0, 1}) {
      test::ScopedLanguage in(language);
      CorvaneApp app;
      app.model = r.model;
      run_menu_command(app, MenuCommand::LinkSegments);
      EXPECT_EQ(app.status, language == 0 ? fmt::format("{} liaisons créées ({} coupes de segment, 0 fusions de nœuds).",
                                                        r.links, r.splits)
                                          : fmt::format("{} links created ({} segment splits, 0 node merges).",
                                                        r.links, r.splits));
      EXPECT_EQ(app.model.segments.size(), r.segments);
      EXPECT_EQ(app.undo_stack.size(), 1u);
      // A second run finds nothing left.
      run_menu_command(app, MenuCommand::LinkSegments);
      EXPECT_EQ(app.status, language == 0 ? "Aucun croisement sous la tolérance de soudure."
                                          : "No crossing below the weld tolerance.");
    }
  }
}

TEST(EditMenu, OverlappingCollinearBarsLeaveOneSegmentPerPairOfJoints) {
  // A chain of n bars 1 m long along x drawn over by one line from its
  // first joint to its last, with a post at each joint inside. The line is
  // cut at those n − 1 joints and each of its n pieces lies on a bar: all
  // are left out, so no crossing stays: n − 1 cuts of segments along one
  // another, n duplicates. The n bars and the n − 1 posts stay, each on its
  // own two joints; one undo brings the line back.
  const int n = 6;
  CorvaneApp app;
  Model& m = app.model;
  test::JointsAt at(m);
  for (int k = 0; k < n; ++k) (void)add_segment(m, at({1000.0 * k, 0, 0}), at({1000.0 * (k + 1), 0, 0}));
  const u64 line = *add_segment(m, at({0, 0, 0}), at({1000.0 * n, 0, 0}));
  for (int k = 1; k < n; ++k) (void)add_segment(m, at({1000.0 * k, 0, 0}), at({1000.0 * k, 1000, 0}));
  const Model drawn = m;
  for (const int language : {0, 1}) {
    test::ScopedLanguage in(language);
    m = drawn;
    app.undo_stack.clear();
    run_menu_command(app, MenuCommand::LinkSegments);
    EXPECT_EQ(app.status, language == 0 ? "Aucun croisement sous la tolérance de soudure. Segments superposés réglés : "
                                          "5 coupes, 6 doublons ignorés."
                                        : "No crossing below the weld tolerance. Overlapping segments settled: 5 "
                                          "splits, 6 duplicates dropped.");
    EXPECT_EQ(m.segments.size(), static_cast<std::size_t>(2 * n - 1));
    EXPECT_EQ(m.nodes.size(), drawn.nodes.size());
    EXPECT_FALSE(m.segments.count(line));
    for (const auto& [id, s] : m.segments) EXPECT_TRUE(drawn.segments.count(id)) << id;
    EXPECT_EQ(test::doubled_joint_pairs(m), 0u);
    run_menu_command(app, MenuCommand::LinkSegments);
    EXPECT_EQ(app.status, language == 0 ? "Aucun croisement sous la tolérance de soudure."
                                        : "No crossing below the weld tolerance.");
    undo(app);
    Model back = drawn;
    back.revision = m.revision;
    EXPECT_EQ(m, back);
  }
}

TEST(EditMenu, LinkingPastItsBoundsIsTakenBackAndSaysWhy) {
  // A grid of 6 × 6 lines, along x and y in turn: the first pass links the
  // 6 crossings of the diagonal, 12 cuts; linking in full makes 72 cuts, at
  // the 36 crossings of the 12 lines. With work only to count the pairs
  // that cross, the refusal names them; with no work at all, the lines.
  LinkingWork full;
  {
    Model grid = test::line_grid(6, 1000.0);
    link_crossings(grid, {}, &full);
    ASSERT_TRUE(full.counted_all);
    ASSERT_EQ(full.touching, 36u);
  }
  struct Row {
    const char* what;
    SearchLimits limits;
    std::string fr, en;
  };
  const Row rows[] = {
      {"11 new segments", {11, kUnlimited},
       "Liaison abandonnée, modèle inchangé : les coupes des croisements ajouteraient au moins 12 segments, au-delà "
       "de la limite de 11 segments par commande.",
       "Linking abandoned, model unchanged: cutting the crossings would add at least 12 segments, beyond the limit "
       "of 11 segments per command."},
      {"work to count the crossings only", {kUnlimited, full.counted_at},
       "Liaison abandonnée, modèle inchangé : 36 paires de segments se croisent ou se touchent à la tolérance de "
       "soudure près sans nœud commun, trop pour les lier dans le travail permis par commande.",
       "Linking abandoned, model unchanged: 36 pairs of segments cross or touch within the weld tolerance without a "
       "common joint, too many to link within the work allowed per command."},
      {"no work", {kUnlimited, 0},
       "Liaison abandonnée, modèle inchangé : 12 segments, trop nombreux pour la recherche des croisements dans le "
       "travail permis par commande.",
       "Linking abandoned, model unchanged: 12 segments, too many to search for crossings within the work allowed "
       "per command."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const int language : {0, 1}) {
      test::ScopedLanguage in(language);
      CorvaneApp app;
      app.model = test::line_grid(6, 1000.0);
      begin_edit(app);  // an earlier edit, then one step undone: a redo waits
      bump_revision(app.model);
      undo(app);
      const Model before = app.model;
      const auto undo_stack = app.undo_stack, redo_stack = app.redo_stack;
      link_nearby_segments(app, r.limits);
      EXPECT_EQ(app.status, language == 0 ? r.fr : r.en);
      EXPECT_EQ(app.model, before);
      EXPECT_EQ(app.undo_stack, undo_stack);
      EXPECT_EQ(app.redo_stack, redo_stack);
    }
  }
  // Within them, it links.
  CorvaneApp app;
  app.model = test::line_grid(6, 1000.0);
  link_nearby_segments(app, {72, kUnlimited});
  EXPECT_EQ(app.status, "36 liaisons créées (72 coupes de segment, 0 fusions de nœuds).");
}

// ---------------------------------------------------------------- the bar

TEST(MenuBar, ProjectTitle) {
  EXPECT_EQ(project_title(std::nullopt), "projet non enregistré");
  // Paths made from the program's text, as the dialogs and the command line
  // give them. "\xed\xa0\x80" names a file whose name is no text on either
  // system (bytes that are no UTF-8 on Linux, a lone surrogate on Windows).
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ana/work/cadre.corvane", "cadre.corvane"},
      {"cadre.corvane", "cadre.corvane"},
      {"/home/ana/work/", "projet non enregistré"},
      {"/home/ana/\xed\xa0\x80.corvane", "projet non enregistré"},
      {"/home/ana/pont é.corvane", "pont é.corvane"},
      {"/home/ana/Pont été n°2.corvane", "Pont été n°2.corvane"},
  };
  for (const auto& [path, title] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(project_title(platform::path_from_utf8(path)), title);
  }
  test::ScopedLanguage english(1);
  EXPECT_EQ(project_title(std::nullopt), "unsaved project");
}

// The whole frame of the program, headless.
struct AppFrames {
  test::TempAppData app_data;
  test::ScopedEnv no_splash{"CORVANE_NO_SPLASH", "1"};
  test::ScopedEnv no_shot{"CORVANE_SCREENSHOT", std::nullopt};
  test::Harness h;
  CorvaneApp app = CorvaneApp::create(h.ctx, nullptr, {"corvane"});
  AppFrames() {
    h.set_body([this](ui::Context& ctx) { app.update(ctx); });
    h.frame(3);
  }
};

TEST(MenuBar, TitlesAndProjectName) {
  AppFrames a;
  for (const char* id : {"file", "edit", "view", "solve", "help"}) EXPECT_TRUE(a.h.has(id)) << id;
  EXPECT_EQ(a.h.item("edit").text, "Édition");
  const auto titles = a.h.rec.find_labels("projet non enregistré");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0]->size, 12);
  // At the right end of the bar, right of the menus.
  EXPECT_GT(titles[0]->rect.min.x, a.h.item("help").rect.max.x + 500);
  EXPECT_NEAR(titles[0]->rect.max.x, 1500 - 8 - 4, 2);
  a.app.project_path = std::filesystem::temp_directory_path() / "cadre.corvane";
  a.h.frame(2);
  EXPECT_EQ(a.h.rec.find_labels("cadre.corvane").size(), 1u);
}

TEST(MenuBar, SelectAllFromTheEditMenu) {
  AppFrames a;
  Model& m = a.app.model;
  const u64 j0 = *add_node(m, {0, 0, 0}), j1 = *add_node(m, {1000, 0, 0}), j2 = *add_node(m, {0, 1000, 0});
  const u64 s1 = *add_segment(m, j0, j1), s2 = *add_segment(m, j1, j2), s3 = *add_segment(m, j2, j0);
  const u64 s4 = *add_segment(m, j0, j1);
  a.app.view.hidden_segments = {s2, s4};
  a.app.view.selected_segments = {s1};
  a.app.view.selected_nodes = {j2};
  a.h.frame();
  a.h.click("edit");
  a.h.frame();
  ASSERT_TRUE(a.h.has("edit/select_all"));
  EXPECT_EQ(a.h.item("edit/show_all").text, "Montrer tout (2)");
  EXPECT_FALSE(a.h.item("edit/redo").enabled);
  a.h.click("edit/select_all");
  EXPECT_EQ(a.app.view.selected_segments, (std::set<u64>{s1, s3}));
  EXPECT_EQ(a.app.view.selected_nodes, std::set<u64>{j2});
}

TEST(MenuBar, AnimationsWaitForARunningCapture) {
  auto f = two_tubes();
  f.app.capture_job = CaptureJob{};
  test::Harness h([&](ui::Context& ctx) { ui::menu_bar_panel(ctx, [&] { show_menu_bar(f.app, ctx); }); });
  h.frame(2);
  h.click("file");
  h.frame();
  EXPECT_FALSE(h.item("file/export_gif").enabled);
  EXPECT_FALSE(h.item("file/export_avi").enabled);
  EXPECT_TRUE(h.item("file/export_iges").enabled);
  EXPECT_EQ(h.item("file/open").text, "Ouvrir…");
  f.app.capture_job.reset();
  h.frame();
  EXPECT_TRUE(h.item("file/export_gif").enabled);
}

TEST(MenuBar, AboutItemsOpenTheirWindows) {
  AppFrames a;
  a.h.click("file");
  a.h.frame();
  a.h.hover("file/export_step");
  EXPECT_TRUE(a.h.tooltip_shown(
      "Exporter le filaire en STEP AP214, avec la couleur de chaque section — les points isolés sont conservés"));
  a.h.click("file/about");
  EXPECT_TRUE(a.app.about_open);
  EXPECT_FALSE(a.app.splash_open);
  a.h.frame();
  a.h.click("help");
  a.h.frame();
  a.h.click("help/about_corvane");
  EXPECT_TRUE(a.app.splash_open);
}

}  // namespace
}  // namespace corvane
