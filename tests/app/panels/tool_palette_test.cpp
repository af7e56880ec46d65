// The wireframe tool tiles and the "Nouveau" beam.

#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/panels/model_tab.h"
#include "app/panels/tool_palette.h"
#include "app/state.h"
#include "panel_fixture.h"

namespace corvane {
namespace {

using test::Harness;

// The palette as the Model tab lays it out: tiles of floor((width − 18) / 4).
struct Palette {
  CorvaneApp app;
  float tile_width = 0;
  Harness h;
  Palette() {
    app.model = new_project_model(Preferences{});
    h.set_body([this](ui::Context& ctx) {
      test::in_pane(ctx, [&] {
        tile_width = std::floor((ImGui::GetContentRegionAvail().x - 18) / 4);
        ui::WrapRow row(ctx);
        wireframe_tool_palette(app, ctx, row, tile_width);
      });
    });
    h.frame();
  }
};

// Each row pairs a tool with the tile that should show as selected, or none. AddSegment keeps its
// tile with or without a first pick. The first field of Project picks the "Projeter" tile when
// true and the "Prolonger" tile when false, and a picked joint does not change that. Support, load
// and sensor tools have no tile.
TEST(ToolPalette, SelectedTileFollowsTheTool) {
  using T = ToolTile;
  struct Row {
    ToolMode tool;
    std::optional<ToolTile> selected;
  };
  const Row rows[] = {
      {tool::NoTool{}, std::nullopt},
      {tool::AddSegment{}, T::Segment},
      {tool::AddSegment{PickTarget{PickTarget::Kind::Node, 4, 0}}, T::Segment},
      {tool::DeleteNodes{}, T::DeleteNodes},
      {tool::Project{true, std::nullopt}, T::Project},
      {tool::Project{true, 7}, T::Project},
      {tool::Project{false, std::nullopt}, T::Extend},
      {tool::MoveNode{3}, T::MoveNode},
      {tool::PullSegment{}, T::PullSegment},
      {tool::JointOnSegment{}, T::JointOnSegment},
      {tool::AddSupport{12}, std::nullopt},
      {tool::AddLoad{12}, std::nullopt},
      {tool::AddSensor{}, std::nullopt},
  };
  // A nullopt row compares unequal to every tile, so the check requires that no tile is selected;
  // any other row requires exactly its own tile and no other.
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    for (const ToolTileText& t : TOOL_TILES) {
      EXPECT_EQ(tool_tile_selected(rows[r].tool, t.tile), rows[r].selected == t.tile)
          << "row " << r << ", tile " << t.label_fr;
    }
  }
}

// Setting tool_mode directly is followed by a frame, so the palette is drawn in that mode before
// the click.
TEST(ToolPalette, ClicksSwitchToolsAndAClickOnTheActiveTileEndsIt) {
  test::InterfaceSettings fr;
  Palette p;
  // Orthogonal projection active, a joint already picked.
  p.app.view.tool_mode = tool::Project{true, 5};
  // The projection already holds joint 5, yet a click on its own tile still ends the tool and does
  // not just clear the pick.
  p.h.frame();
  p.h.click("tools/crosshair");  // "Projeter"
  EXPECT_EQ(p.app.view.tool_mode, ToolMode{tool::NoTool{}});

  p.app.view.tool_mode = tool::Project{true, std::nullopt};
  p.h.frame();
  // Clicking the other tile of the projection pair switches mode and drops any pick, and a click
  // back returns to the orthogonal mode.
  p.h.click("tools/move-up-right");  // "Prolonger": extension, nothing picked yet
  EXPECT_EQ(p.app.view.tool_mode, (ToolMode{tool::Project{false, std::nullopt}}));
  p.h.click("tools/crosshair");
  EXPECT_EQ(p.app.view.tool_mode, (ToolMode{tool::Project{true, std::nullopt}}));

  // "Segment" while the segment tool waits for its second point: off.
  p.app.view.tool_mode = tool::AddSegment{PickTarget{PickTarget::Kind::OnSegment, 9, 0.25}};
  p.h.frame();
  p.h.click("tools/plus");
  EXPECT_EQ(p.app.view.tool_mode, ToolMode{tool::NoTool{}});
  // From another tool it starts with no first point.
  p.app.view.tool_mode = tool::MoveNode{4};
  p.h.frame();
  p.h.click("tools/plus");
  EXPECT_EQ(p.app.view.tool_mode, ToolMode{tool::AddSegment{}});

  // Each case starts from AddSupport, which has no tile, so every click is a switch and never an
  // end. Each tile gives its tool with no pick and no node.
  for (const auto& [icon, want] : {std::pair{"trash-2", ToolMode{tool::DeleteNodes{}}},
                                   {"arrow-right", ToolMode{tool::MoveNode{}}},
                                   {"move-horizontal", ToolMode{tool::PullSegment{}}},
                                   {"circle-dot", ToolMode{tool::JointOnSegment{}}}}) {
    p.app.view.tool_mode = tool::AddSupport{1};
    p.h.frame();
    p.h.click(std::string("tools/") + icon);
    EXPECT_EQ(p.app.view.tool_mode, want) << icon;
  }
  // The tiles never touch the model.
  EXPECT_TRUE(p.app.undo_stack.empty());
}

// Tiles run row-major, four to a row: column i % 4 and row i / 4, each step 70 + 6 wide and 54 + 6
// tall. For example "move-horizontal" (i = 5) sits at x = 76, y = 60.
TEST(ToolPalette, EightTilesInTwoRowsOfFourWithTheirHoverTexts) {
  test::InterfaceSettings fr;
  Palette p;
  const char* icons[] = {"plus", "trash-2", "crosshair", "move-up-right", "arrow-right", "move-horizontal",
                         "circle-dot", "ruler"};
  const char* labels[] = {"Segment", "Nœud", "Projeter", "Prolonger", "Déplacer", "Tirer", "Nœud/seg.", "Nouveau"};
  // (300 − 18) / 4 = 70.5: tiles 70 wide, gaps 6.
  EXPECT_EQ(p.tile_width, 70);
  for (int i = 0; i < 8; ++i) {
    const ui::RecordedItem& tile = p.h.item(std::string("tools/") + icons[i]);
    EXPECT_EQ(tile.text, labels[i]);
    EXPECT_EQ(tile.rect.width(), 70) << icons[i];
    EXPECT_EQ(tile.rect.height(), 54) << icons[i];
    EXPECT_EQ(tile.rect.min.x, (i % 4) * (70 + 6)) << icons[i];
    EXPECT_EQ(tile.rect.min.y, (i / 4) * (54 + 6)) << icons[i];
  }
  p.h.hover("tools/ruler");
  EXPECT_TRUE(p.h.tooltip_shown(
      "Créer une poutre de 1 m depuis l'origine, selon X, sans section — de quoi démarrer un modèle à la souris. "
      "N'efface rien : le segment s'ajoute au modèle courant et Ctrl+Z l'annule (Fichier → Nouveau vide le projet)."));
  p.h.hover("tools/circle-dot");
  EXPECT_TRUE(p.h.tooltip_shown("Créer un nœud sur un segment à l'endroit cliqué (le segment est coupé en deux)"));
}

// The 18 spaces of the status line, counted in the bytes.
std::size_t space_run_before(const std::string& s, std::string_view word) {
  // Only the first occurrence of the word counts, and a missing word gives 0. The loop walks left
  // while it sees spaces and stops at the start of the string. For "ab   c" and "c", at = 5 and
  // the result is 3.
  const std::size_t at = s.find(word);
  if (at == std::string::npos) return 0;
  std::size_t n = 0;
  while (n < at && s[at - 1 - n] == ' ') ++n;
  return n;
}

// The new project has already used identifiers 1 and 2, so the beam takes 3 and 4 for its joints
// and 5 for its segment. The tool and the unrelated selections set below show what the click keeps
// and what it replaces.
TEST(NewBeam, OnTheNewProjectAddsJointsThreeAndFourAndSegmentFive) {
  test::InterfaceSettings fr;
  Palette p;
  CorvaneApp& app = p.app;
  ASSERT_EQ(app.model.next_id, 3u);  // material 1, section 2
  app.view.tool_mode = tool::PullSegment{};
  // These identifiers do not exist in the model. The click replaces both selections with the new
  // segment and its far joint.
  app.view.selected_nodes = {99};
  app.view.selected_segments = {98};
  const Model before = app.model;
  p.h.frame();
  p.h.click("tools/ruler");

  const Model& m = app.model;
  ASSERT_EQ(m.nodes.size(), 2u);
  EXPECT_EQ(m.nodes.at(3).pos, (Vec3{0, 0, 0}));
  EXPECT_EQ(m.nodes.at(4).pos, (Vec3{1000, 0, 0}));
  ASSERT_EQ(m.segments.size(), 1u);
  const Segment& s = m.segments.at(5);
  EXPECT_EQ(s.a, 3u);
  EXPECT_EQ(s.b, 4u);
  EXPECT_FALSE(s.section);
  EXPECT_FALSE(s.material);  // the new project has no default material
  EXPECT_EQ(s.source, "manuel");
  EXPECT_EQ(s.subdivisions, 4u);
  // Two joints, the segment and its source: four rises.
  EXPECT_EQ(m.revision, before.revision + 4);
  EXPECT_EQ(app.view.selected_segments, std::set<u64>{5});
  EXPECT_EQ(app.view.selected_nodes, std::set<u64>{4});
  // The active tool survives the click, so pulling can go on straight from the new beam's handles.
  EXPECT_EQ(app.view.tool_mode, ToolMode{tool::PullSegment{}});
  // Fitted to the box (0,0,0)–(1000,0,0): half diagonal 500.
  EXPECT_EQ(app.camera.target, (Vec3{500, 0, 0}));
  // The bounding box gives a half diagonal of 500, and 1.2 × 500 / sin(π/8) = 600 / 0.38268… ≈
  // 1567.88.
  EXPECT_NEAR(app.camera.distance, 1.2 * 500 / std::sin(std::numbers::pi / 8), 1e-9);
  EXPECT_NEAR(app.camera.distance, 1567.8756, 1e-4);

  EXPECT_EQ(app.status, "Segment 5 créé : 1000 mm selon X depuis l'origine — affecter une section, ou tirer la suite" +
                            std::string(18, ' ') + "avec les poignées.");
  // The 18 spaces are counted as bytes right before "avec", so the test fails if the status line
  // trims or collapses them.
  EXPECT_EQ(space_run_before(app.status, "avec"), 18u);

  // One undo step removes all of it.
  ASSERT_EQ(app.undo_stack.size(), 1u);
  undo(app);
  Model restored = app.model;
  // The old revision is copied in before the comparison, so only the content has to come back
  // after the undo.
  restored.revision = before.revision;
  EXPECT_EQ(restored, before);
}

TEST(NewBeam, EnglishStatusKeepsTheEighteenSpaces) {
  // The argument 1 selects the English strings that these expectations use.
  test::InterfaceSettings en(1);
  CorvaneApp app;
  app.model = new_project_model(Preferences{});
  const std::string status = add_one_metre_beam(app);
  EXPECT_EQ(status, "Segment 5 created: 1000 mm along X from the origin — assign a section, or pull the next one" +
                        std::string(18, ' ') + "with the handles.");
  EXPECT_EQ(space_run_before(status, "with"), 18u);
}

TEST(NewBeam, ReusesTheFirstJointAtTheOriginAndAlwaysAddsTheFarEnd) {
  test::InterfaceSettings fr;
  struct Row {
    double weld_tolerance;
    // next_id is set to 6 before the joints are added, so the listed joints get 6, 7 and so on.
    std::vector<Vec3> joints;  // numbered from 6
    std::optional<u64> reused;
  };
  const Row rows[] = {
      // Both within 0.5 of the origin: the first in identifier order wins,
      // not the nearer one.
      {0.5, {{0.4, 0, 0}, {0, 0.1, 0}}, 6},
      {0.5, {{0.6, 0, 0}, {0, 0, -0.3}}, 7},
      {0.5, {{0.6, 0, 0}}, std::nullopt},
      // Tolerance 0: a joint exactly at the origin is still taken.
      {0.0, {{1e-6, 0, 0}, {0, 0, 0}}, 7},
      {0.0, {{1e-6, 0, 0}}, std::nullopt},
      // A joint already at (1000, 0, 0) is not the far end.
      {0.5, {{1000, 0, 0}}, std::nullopt},
  };
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    CorvaneApp app;
    app.model = new_project_model(Preferences{});
    app.model.settings.weld_tolerance = rows[r].weld_tolerance;
    app.model.next_id = 6;
    // These joints are added straight to the model, before the beam, with no undo step.
    for (const Vec3& j : rows[r].joints) (void)add_node(app.model, j);
    const std::size_t joints_before = app.model.nodes.size();
    (void)add_one_metre_beam(app);
    // The segment is read as the last entry of the map, which these rows expect to be the one just
    // added.
    const Segment& s = app.model.segments.rbegin()->second;
    // A reused origin joint means only the far end is new; otherwise both ends are created.
    const std::size_t new_joints = rows[r].reused ? 1 : 2;
    EXPECT_EQ(app.model.nodes.size(), joints_before + new_joints) << r;
    if (rows[r].reused) {
      EXPECT_EQ(s.a, *rows[r].reused) << r;
    } else {
      EXPECT_EQ(app.model.nodes.at(s.a).pos, (Vec3{0, 0, 0})) << r;
      // The start joint created here must have an identifier above every preset joint, which shows
      // it is new.
      EXPECT_GE(s.a, 6 + rows[r].joints.size()) << r;
    }
    EXPECT_EQ(app.model.nodes.at(s.b).pos, (Vec3{1000, 0, 0})) << r;
    EXPECT_GE(s.b, 6 + rows[r].joints.size()) << r;
  }
}

// The first beam takes 3, 4 and 5. The second reuses joint 3 at the origin and always adds a new
// far end, so it gets joint 6 and segment 7.
TEST(NewBeam, ASecondClickAddsASecondBeamAndKeepsTheFirst) {
  CorvaneApp app;
  app.model = new_project_model(Preferences{});
  app.model.settings.default_material = 1;
  (void)add_one_metre_beam(app);
  (void)add_one_metre_beam(app);
  // The start joint 3 is shared; end joints 4 and 6 lie on each other.
  ASSERT_EQ(app.model.segments.size(), 2u);
  EXPECT_EQ(app.model.segments.at(5).a, 3u);
  EXPECT_EQ(app.model.segments.at(7).a, 3u);
  EXPECT_EQ(app.model.segments.at(7).b, 6u);
  EXPECT_EQ(app.model.nodes.at(4).pos, app.model.nodes.at(6).pos);
  EXPECT_EQ(app.model.segments.at(7).material, 1u);  // the default material
  EXPECT_EQ(app.view.selected_segments, std::set<u64>{7});
  EXPECT_EQ(app.view.selected_nodes, std::set<u64>{6});
  // Each call is its own undo step, so one undo removes only the second beam and its joint 6.
  EXPECT_EQ(app.undo_stack.size(), 2u);
  undo(app);
  EXPECT_EQ(app.model.segments.size(), 1u);
  EXPECT_EQ(app.model.nodes.size(), 2u);
}

TEST(NewBeam, AProjectWithoutIdentifiersLeftIsNotChanged) {
  test::InterfaceSettings fr;
  // Each of these values sits within two of the u64 maximum, and each must leave the project
  // untouched.
  for (const u64 next : {std::numeric_limits<u64>::max(), std::numeric_limits<u64>::max() - 1,
                         std::numeric_limits<u64>::max() - 2}) {
    CorvaneApp app;
    app.model = new_project_model(Preferences{});
    app.model.next_id = next;
    // A full history and something to redo: neither may change.
    for (u64 k = 0; k < kUndoLimit; ++k) {
      app.model.settings.arc_sagitta = 1 + double(k);
      begin_edit(app);
    }
    // A pending redo entry shows that a refused creation does not clear the redo history.
    app.redo_stack.push_back(app.model);
    const std::vector<ModelSnapshot> undo_before = app.undo_stack, redo_before = app.redo_stack;
    const Model before = app.model;
    const std::string status = add_one_metre_beam(app);
    EXPECT_EQ(app.model, before) << next;
    EXPECT_EQ(app.undo_stack, undo_before) << next;
    EXPECT_EQ(app.redo_stack, redo_before) << next;
    EXPECT_TRUE(app.view.selected_segments.empty());
    // The refusal comes back as the status text, and the selection stays empty.
    EXPECT_EQ(status, "Plus aucun identifiant libre dans le projet — rien n'a été créé.");
  }
}

}  // namespace
}  // namespace corvane
