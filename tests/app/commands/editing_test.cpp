#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/unsaved_changes.h"
#include "app/frame_fixture.h"
#include "app/jobs/intake.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/inspector.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/test_env.h"
#include "app/viewport/overlays.h"
#include "core/solver/mod.h"

namespace corvane {
namespace {

using Kind = PickPoint::Kind;

PickPoint at_node(u64 id) { return {Kind::Node, id, 0, {}}; }
PickPoint on_segment(u64 id, double s) { return {Kind::OnSegment, id, s, {}}; }

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { set_ui_language(0); }
  void TearDown() override { set_ui_language(0); }
};

// A model with the given joints and segments (1-based joints in order,
// segments as pairs of those joints), nothing else.
Model wire(const std::vector<Vec3>& joints, const std::vector<std::pair<int, int>>& segments) {
  Model m;
  std::vector<u64> ids;
  for (const Vec3& p : joints) ids.push_back(*add_node(m, p));
  for (const auto& [a, b] : segments) (void)add_segment(m, ids.at(a - 1), ids.at(b - 1));
  return m;
}

// ---------------------------------------------------------------- snapshots

TEST_F(CommandsTest, FiftyOneEditsKeepTheFiftyNewestSnapshots) {
  CorvaneApp app;
  for (int k = 0; k < 51; ++k) {
    begin_edit(app);
    (void)add_node(app.model, {double(k), 0, 0});
  }
  ASSERT_EQ(app.undo_stack.size(), kUndoLimit);
  EXPECT_EQ(app.undo_stack.front().nodes.size(), 1u);  // the empty model's snapshot went first
  for (int k = 0; k < 50; ++k) undo(app);
  EXPECT_EQ(app.model.nodes.size(), 1u);
  EXPECT_EQ(app.redo_stack.size(), 50u);

  app.status = "avant";
  const Model before = app.model;
  undo(app);  // the 51st: nothing, not even the status
  EXPECT_EQ(app.model, before);
  EXPECT_EQ(app.status, "avant");
  EXPECT_EQ(app.redo_stack.size(), 50u);
}

TEST_F(CommandsTest, UndoAndRedoRaiseTheRevisionAboveTheReplacedModel) {
  CorvaneApp app;
  app.model.revision = 10;
  begin_edit(app);  // snapshot at revision 10
  (void)add_node(app.model, {1, 2, 3});
  (void)add_node(app.model, {4, 5, 6});
  ASSERT_EQ(app.model.revision, 12u);

  undo(app);
  EXPECT_TRUE(app.model.nodes.empty());
  EXPECT_EQ(app.model.revision, 13u);  // the replaced model's 12, plus one; not the snapshot's 10 + 1
  EXPECT_EQ(app.status, "Annulé.");
  ASSERT_EQ(app.redo_stack.size(), 1u);
  EXPECT_EQ(app.redo_stack.back().revision, 12u);

  set_ui_language(1);
  redo(app);
  EXPECT_EQ(app.model.nodes.size(), 2u);
  EXPECT_EQ(app.model.revision, 14u);
  EXPECT_EQ(app.status, "Redone.");
  undo(app);
  EXPECT_EQ(app.status, "Undone.");
  EXPECT_EQ(app.model.revision, 15u);
}

TEST_F(CommandsTest, EditSolveUndoLeavesResultsAndMeshStale) {
  CorvaneApp app;
  app.model = test::frame_model();
  begin_edit(app);
  app.model.cases.at(12).loads.push_back(load::NodalForce{6, {0, 0, -500}});
  bump_revision(app.model);
  ASSERT_TRUE(make_mesh_current(app));
  const StaticResults solved = solve_cases(app.model, app.mesh->value, {12}, nullptr);
  ASSERT_EQ(solved.cases.size(), 1u);
  take_static_value(app, solved, current_stamp(app));
  ASSERT_TRUE(static_results_current(app));
  ASSERT_TRUE(current_case_result(app, 12));

  undo(app);
  EXPECT_FALSE(static_results_current(app));
  EXPECT_FALSE(mesh_is_current(app));
  EXPECT_FALSE(current_case_result(app, 12));
  redo(app);  // the edited model again, but a later revision: still stale
  EXPECT_FALSE(static_results_current(app));
  EXPECT_FALSE(mesh_is_current(app));
  EXPECT_TRUE(app.static_results);  // kept for the windows that show stale results
}

TEST_F(CommandsTest, UndoChangesNothingButTheModelAndTheStatus) {
  CorvaneApp app;
  app.model = test::frame_model();
  app.view.selected_segments = {9};
  app.view.hidden_segments = {10};
  app.project_path = "/p/cadre.corvane";
  app.overlap_pairs = {{8, 9}};
  app.import_report = WireframeImportReport{};
  begin_edit(app);
  delete_segment(app.model, 11);
  const ViewState view = app.view;
  undo(app);
  EXPECT_TRUE(app.model.segments.contains(11));
  EXPECT_EQ(app.view, view);
  EXPECT_EQ(app.project_path, std::filesystem::path("/p/cadre.corvane"));
  EXPECT_EQ(app.overlap_pairs.size(), 1u);
  EXPECT_TRUE(app.import_report);
}

TEST_F(CommandsTest, AnEditAfterUndoEmptiesTheRedoStack) {
  CorvaneApp app;
  begin_edit(app);
  (void)add_node(app.model, {0, 0, 0});
  undo(app);
  ASSERT_EQ(app.redo_stack.size(), 1u);
  begin_edit(app);
  (void)add_node(app.model, {5, 0, 0});
  EXPECT_TRUE(app.redo_stack.empty());
  const Model before = app.model;
  app.status = "avant";
  redo(app);
  EXPECT_EQ(app.model, before);
  EXPECT_EQ(app.status, "avant");
}

TEST_F(CommandsTest, DropAndRestoreOfTheCommandsSnapshot) {
  CorvaneApp app;
  app.model.revision = 4;
  begin_edit(app);
  (void)add_node(app.model, {0, 0, 0});
  restore_snapshot(app);
  EXPECT_TRUE(app.model.nodes.empty());
  EXPECT_EQ(app.model.revision, 5u);  // the snapshot's 4, plus one
  EXPECT_TRUE(app.undo_stack.empty());
  drop_snapshot(app);  // empty stack: nothing
  EXPECT_THROW(restore_snapshot(app), std::logic_error);
}

// ---------------------------------------------------------------- the view after undo and redo

TEST_F(CommandsTest, UndoAndRedoLeaveTheViewNamingOnlyWhatExists) {
  // A 3 m beam cut at 1 m by a strut drawn to an apex: the cut keeps the
  // beam's identifier on one piece and makes another piece and a joint.
  // Then the strut deleted, its apex with it. Undoing the cut, or redoing
  // the deletion, leaves the selections, the hidden set and the click tool
  // naming only segments and joints of the model on screen; what exists
  // stays as it was.
  struct Ids {
    u64 beam = 0, piece = 0, strut = 0, joint = 0, apex = 0;
  };
  using Pick = std::set<u64> (*)(const Ids&);
  using Tool = ToolMode (*)(const Ids&);
  const Pick none = [](const Ids&) { return std::set<u64>{}; };
  struct Row {
    const char* what;
    bool redo;  // the deletion redone; else the cut undone
    Pick segments, nodes, hidden;
    Pick segments_after, nodes_after, hidden_after;
    Tool tool = nullptr, tool_after = nullptr;  // none: no tool
    // The chip over the view and the inspector's header: the count and the
    // summed length (mm) of what is selected.
    std::optional<std::string> chip;
    std::string count;
    double length = 0;
  };
  const Row rows[] = {
      {"the cut's pieces and strut selected, undone", false,
       [](const Ids& i) { return std::set<u64>{i.beam, i.piece, i.strut}; }, none, none,
       [](const Ids& i) { return std::set<u64>{i.beam}; }, none, none, {}, {},
       "Segment 4 sélectionné · Ctrl+clic pour étendre", "1 segment", 3000},
      {"a new piece alone, undone", false, [](const Ids& i) { return std::set<u64>{i.piece}; }, none, none, none,
       none, none, {}, {}, std::nullopt, "", 0},
      {"the cut's joint and the apex selected, undone", false, none,
       [](const Ids& i) { return std::set<u64>{i.joint, i.apex}; }, none, none,
       [](const Ids& i) { return std::set<u64>{i.apex}; }, none, {}, {},
       "1 nœud sélectionné · Ctrl+clic pour étendre", "", 0},
      {"hidden pieces, undone", false, none, none, [](const Ids& i) { return std::set<u64>{i.beam, i.piece}; },
       none, none, [](const Ids& i) { return std::set<u64>{i.beam}; }, {}, {}, std::nullopt, "", 0},
      {"the move tool holding the cut's joint, undone", false, none, none, none, none, none, none,
       [](const Ids& i) -> ToolMode { return tool::MoveNode{i.joint}; },
       [](const Ids&) -> ToolMode { return tool::MoveNode{}; },
       "Déplacement de nœud — cliquer le nœud à déplacer (Échap pour quitter)", "", 0},
      {"the segment tool's first point on a new piece, undone", false, none, none, none, none, none, none,
       [](const Ids& i) -> ToolMode { return tool::AddSegment{PickTarget{PickTarget::Kind::OnSegment, i.piece, 0.5}}; },
       [](const Ids&) -> ToolMode { return tool::AddSegment{}; },
       "Ajout de segment — cliquer le 1er point : nœud ou point glissant sur un segment (Échap pour quitter)", "", 0},
      {"the projection tool holding the apex, undone", false, none, none, none, none, none, none,
       [](const Ids& i) -> ToolMode { return tool::Project{true, i.apex}; },
       [](const Ids& i) -> ToolMode { return tool::Project{true, i.apex}; },
       "Projection — cliquer le segment cible (un nœud y sera créé)", "", 0},
      {"strut, beam, apex and joint selected, deletion redone", true,
       [](const Ids& i) { return std::set<u64>{i.beam, i.strut}; },
       [](const Ids& i) { return std::set<u64>{i.joint, i.apex}; }, none,
       [](const Ids& i) { return std::set<u64>{i.beam}; }, [](const Ids& i) { return std::set<u64>{i.joint}; }, none,
       {}, {}, "1 segment, 1 nœud · Ctrl+clic pour étendre", "1 segment", 1000},
      {"the strut hidden, deletion redone", true, none, none, [](const Ids& i) { return std::set<u64>{i.strut}; },
       none, none, none, {}, {}, std::nullopt, "", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app;
    app.model = wire({{0, 0, 0}, {3000, 0, 0}, {1000, 1000, 0}}, {{1, 2}});  // joints 1–3, segment 4
    Ids ids{.beam = 4, .apex = 3};
    add_segment_between_points(app, on_segment(ids.beam, 1.0 / 3), at_node(ids.apex));
    ASSERT_EQ(app.model.segments.size(), 3u);
    ASSERT_EQ(app.model.nodes.size(), 4u);
    ids.joint = app.model.nodes.rbegin()->first;
    for (const auto& [id, seg] : app.model.segments) {
      if (id == ids.beam) continue;
      (seg.a == ids.apex || seg.b == ids.apex ? ids.strut : ids.piece) = id;
    }
    ASSERT_EQ(segment_length(app.model, app.model.segments.at(ids.beam)), 1000);  // the cut keeps the first metre
    if (r.redo) {
      app.view.selected_segments = {ids.strut};
      delete_selected_segments(app);
      ASSERT_FALSE(app.model.nodes.contains(ids.apex));
      undo(app);
    }
    app.view.selected_segments = r.segments(ids);
    app.view.selected_nodes = r.nodes(ids);
    app.view.hidden_segments = r.hidden(ids);
    const auto tool_of = [&](Tool t) { return t ? t(ids) : ToolMode{tool::NoTool{}}; };
    app.view.tool_mode = tool_of(r.tool);
    r.redo ? redo(app) : undo(app);
    EXPECT_EQ(app.view.selected_segments, r.segments_after(ids));
    EXPECT_EQ(app.view.selected_nodes, r.nodes_after(ids));
    EXPECT_EQ(app.view.hidden_segments, r.hidden_after(ids));
    EXPECT_EQ(app.view.tool_mode, tool_of(r.tool_after));
    EXPECT_EQ(selection_chip_text(app), r.chip);
    const InspectorPlan plan = inspector_plan(app.model, app.view);
    EXPECT_EQ(plan.segment_header, !r.count.empty());
    EXPECT_EQ(plan.segment_body, !r.count.empty());
    EXPECT_EQ(plan.hidden_row, !r.hidden_after(ids).empty());
    if (!r.count.empty()) {
      EXPECT_EQ(segment_header(app.model, app.view.selected_segments).count, r.count);
      EXPECT_EQ(selected_length(app.model, app.view.selected_segments), r.length);
    }
  }
}

// ---------------------------------------------------------------- hide, delete

TEST_F(CommandsTest, HidingIsAViewMatterWithoutSnapshot) {
  CorvaneApp app;
  app.model = test::frame_model();
  const u64 revision = app.model.revision;
  app.view.selected_segments = {8, 9, 11};
  app.view.hidden_segments = {10};
  hide_selected_segments(app);
  EXPECT_EQ(app.status, "3 segments cachés (« Montrer tout » dans l'inspecteur pour les rétablir).");
  EXPECT_TRUE(app.view.selected_segments.empty());
  EXPECT_EQ(app.view.hidden_segments, (std::set<u64>{8, 9, 10, 11}));
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_EQ(app.model.revision, revision);

  set_ui_language(1);
  app.view.selected_segments = {8};
  hide_selected_segments(app);
  EXPECT_EQ(app.status, "1 segment hidden (“Show all” in the inspector to restore it).");
  app.status = "avant";
  hide_selected_segments(app);  // nothing selected
  EXPECT_EQ(app.status, "avant");
}

TEST_F(CommandsTest, HideAndDeleteStatusesAgreeWithTheirCount) {
  struct Row {
    std::set<u64> selected;
    bool hide;
    const char* fr;
    const char* en;
  };
  const Row rows[] = {
      {{8}, true, "1 segment caché (« Montrer tout » dans l'inspecteur pour le rétablir).",
       "1 segment hidden (“Show all” in the inspector to restore it)."},
      {{8, 9}, true, "2 segments cachés (« Montrer tout » dans l'inspecteur pour les rétablir).",
       "2 segments hidden (“Show all” in the inspector to restore them)."},
      {{8}, false, "1 segment supprimé.", "1 segment deleted."},
      {{8, 9}, false, "2 segments supprimés.", "2 segments deleted."},
  };
  for (const Row& r : rows) {
    for (const int language : {0, 1}) {
      set_ui_language(language);
      CorvaneApp app;
      app.model = test::frame_model();
      app.view.selected_segments = r.selected;
      if (r.hide) {
        hide_selected_segments(app);
      } else {
        delete_selected_segments(app);
      }
      EXPECT_EQ(app.status, language == 0 ? r.fr : r.en);
    }
  }
  set_ui_language(0);
}

TEST_F(CommandsTest, DeleteRemovesOrphanedEndsWithTheirSupportsAndLoads) {
  // Joints 1–2–3 in a row and a free joint 4; the left segment is deleted:
  // joint 1 ends nothing more and goes with its support and force; joint 2
  // still ends the right segment; the free joint was free before and stays.
  CorvaneApp app;
  app.model = wire({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {0, 50, 0}}, {{1, 2}, {2, 3}});
  const u64 left = 5, right = 6;
  LoadCase c;
  c.name = "C";
  c.supports.push_back({1, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}});
  c.supports.push_back({3, {0.0, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt}});
  c.loads.push_back(load::NodalForce{1, {0, 0, -10}});
  c.loads.push_back(load::NodalForce{2, {0, 0, -10}});
  (void)add_case(app.model, c);
  app.model.sensors.push_back({"S", 1});
  app.view.selected_segments = {left, 99};  // 99 names no segment
  delete_selected_segments(app);

  EXPECT_EQ(app.status, "2 segments supprimés.");
  EXPECT_TRUE(app.view.selected_segments.empty());
  EXPECT_EQ(app.undo_stack.size(), 1u);
  EXPECT_EQ(app.model.segments.size(), 1u);
  EXPECT_TRUE(app.model.segments.contains(right));
  EXPECT_FALSE(app.model.nodes.contains(1));
  EXPECT_TRUE(app.model.nodes.contains(2));
  EXPECT_TRUE(app.model.nodes.contains(4));
  const LoadCase& after = app.model.cases.begin()->second;
  ASSERT_EQ(after.supports.size(), 1u);
  EXPECT_EQ(after.supports[0].node, 3u);
  ASSERT_EQ(after.loads.size(), 1u);
  EXPECT_EQ(std::get<load::NodalForce>(after.loads[0]).node, 2u);
  EXPECT_EQ(app.model.sensors.size(), 1u);  // sensors stay

  undo(app);
  EXPECT_EQ(app.model.segments.size(), 2u);
  EXPECT_EQ(app.model.cases.begin()->second.supports.size(), 2u);
}

// ---------------------------------------------------------------- mirror

TEST_F(CommandsTest, MirrorCreatesThenTransfersAndRefusesSegmentsInThePlane) {
  CorvaneApp app;
  // Segment 3 lies 100 above the plane xOy, segment 6 in it.
  app.model = wire({{0, 0, 100}, {100, 0, 100}}, {{1, 2}});
  const u64 n4 = *add_node(app.model, {0, 50, 0});
  const u64 n5 = *add_node(app.model, {100, 50, 0});
  const u64 flat = *add_segment(app.model, n4, n5);

  app.view.selected_segments = {flat};
  const Model before = app.model;
  mirror_selection(app, MirrorPlane::XY);
  EXPECT_EQ(app.status, "Symétrie xOy — rien à faire (segments couchés dans le plan).");
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_EQ(app.model, before);
  EXPECT_EQ(app.view.selected_segments, (std::set<u64>{flat}));

  app.view.selected_segments = {3, flat};
  mirror_selection(app, MirrorPlane::XY);
  EXPECT_EQ(app.status, "Symétrie xOy : 1 segments créés, 2 nœuds créés.");
  EXPECT_EQ(app.undo_stack.size(), 1u);
  ASSERT_EQ(app.view.selected_segments.size(), 1u);
  const u64 image = *app.view.selected_segments.begin();
  const Segment& s = app.model.segments.at(image);
  EXPECT_EQ(app.model.nodes.at(s.a).pos[2], -100.0);
  EXPECT_EQ(app.model.nodes.at(s.b).pos[2], -100.0);

  set_ui_language(1);
  app.view.selected_segments = {3};
  mirror_selection(app, MirrorPlane::XY);
  EXPECT_EQ(app.status, "Mirror xOy : 1 image segments already there — properties transferred.");
  EXPECT_EQ(app.view.selected_segments, (std::set<u64>{image}));
  app.view.selected_segments = {flat};
  mirror_selection(app, MirrorPlane::XY);
  EXPECT_EQ(app.status, "Mirror xOy — nothing to do (segments lying in the plane).");

  set_ui_language(0);
  app.view.selected_segments = {3};
  mirror_selection(app, MirrorPlane::YZ);  // x = 0 and x = 100: the image of joint 1 is joint 1
  EXPECT_EQ(app.status, "Symétrie yOz : 1 segments créés, 1 nœuds créés.");
}

// ---------------------------------------------------------------- moving and linking joints

TEST_F(CommandsTest, MovingAJoint) {
  CorvaneApp app;
  app.model = test::frame_model();

  move_node_to_target(app, 5, at_node(5));
  EXPECT_EQ(app.status, "Cible identique au nœud déplacé — rien à faire.");
  EXPECT_TRUE(app.undo_stack.empty());

  app.status = "avant";
  move_node_to_target(app, 99, at_node(5));  // a joint that is gone merges nothing
  EXPECT_EQ(app.status, "avant");
  EXPECT_TRUE(app.undo_stack.empty());

  move_node_to_target(app, 5, on_segment(8, 0.5));  // segment 8 carries joint 5
  EXPECT_EQ(app.status, "Déplacement impossible (segment porteur du nœud ?).");
  EXPECT_TRUE(app.undo_stack.empty());

  // A free joint moved to the middle of the beam: it splits it there.
  const u64 free = *add_node(app.model, {2000, 500, 0});
  move_node_to_target(app, free, on_segment(9, 0.25));
  EXPECT_EQ(app.status, fmt::format("Nœud {} déplacé sur le segment 9.", free));
  EXPECT_EQ(app.model.nodes.at(free).pos, (Vec3{1000, 0, 3000}));
  EXPECT_EQ(app.undo_stack.size(), 1u);

  set_ui_language(1);
  move_node_to_target(app, free, at_node(5));
  EXPECT_EQ(app.status, fmt::format("Node {} merged into node 5.", free));
  EXPECT_FALSE(app.model.nodes.contains(free));
  EXPECT_EQ(app.undo_stack.size(), 2u);
}

TEST_F(CommandsTest, LinkingAJointToASegment) {
  CorvaneApp app;
  // A horizontal segment 4–5 carried by joint 4 on the left and a target
  // segment 6–7 standing at x = 300 from y = −100 to y = 100; joint 8 is free
  // above the target's middle.
  app.model = wire({{0, 0, 0}, {100, 0, 0}, {300, -100, 0}, {300, 100, 0}, {300, 0, 50}},
                   {{1, 2}, {3, 4}});
  // joints 1..5, segments 6 (1–2) and 7 (3–4)
  link_node_to_segment(app, 2, 7, false);
  EXPECT_EQ(app.status, "Nœud 2 prolongé jusqu'au nœud 8 créé sur le segment 7, segment de liaison 10.");
  EXPECT_EQ(app.model.nodes.at(8).pos, (Vec3{300, 0, 0}));
  EXPECT_EQ(app.undo_stack.size(), 1u);

  link_node_to_segment(app, 5, 7, true);  // the foot from (300, 0, 50) is the joint 8 just made: an end
  EXPECT_EQ(app.status,
            "Projection orthogonale impossible : le pied tombe hors du segment cible (ou dessus/à ses extrémités).");
  EXPECT_EQ(app.undo_stack.size(), 1u);

  link_node_to_segment(app, 5, 6, true);  // foot (300, 0, 0) beyond the end of segment 6 (0 … 100)
  EXPECT_EQ(app.undo_stack.size(), 1u);
  link_node_to_segment(app, 5, 6, false);  // joint 5 carries no segment
  EXPECT_EQ(app.status,
            "Prolongement impossible : aucun segment porteur ne rejoint l'intérieur du segment cible vers l'avant.");
  EXPECT_EQ(app.undo_stack.size(), 1u);

  set_ui_language(1);
  const u64 above = *add_node(app.model, {50, 0, 40});
  link_node_to_segment(app, above, 6, true);
  EXPECT_EQ(app.status, fmt::format("Node {} created on segment 6 (orthogonal projection).", above + 1));
  EXPECT_EQ(app.model.nodes.at(above + 1).pos, (Vec3{50, 0, 0}));
  EXPECT_EQ(app.undo_stack.size(), 2u);
}

// ---------------------------------------------------------------- meshing rule

TEST_F(CommandsTest, ReapplyingTheMeshingRuleKeepsItsSnapshot) {
  CorvaneApp app;
  app.model = test::frame_model();  // four segments at the automatic count 4
  app.model.segments.at(9).subdivisions = 7;  // set by hand
  reapply_meshing(app, 6, std::nullopt);
  EXPECT_EQ(app.status,
            "Maillage mis à jour : 3 segment(s) redécoupé(s). Les subdivisions réglées à la main sont conservées.");
  EXPECT_EQ(app.model.segments.at(8).subdivisions, 6u);
  EXPECT_EQ(app.model.segments.at(9).subdivisions, 7u);
  reapply_meshing(app, 6, std::nullopt);  // nothing more to change: the snapshot stays
  EXPECT_EQ(app.undo_stack.size(), 2u);
  set_ui_language(1);
  reapply_meshing(app, 6, std::nullopt);
  EXPECT_EQ(app.status, "Mesh updated: 0 segment(s) re-subdivided. Subdivisions set by hand are kept.");
}

// ---------------------------------------------------------------- points and two-point segments

TEST_F(CommandsTest, ResolvingAPickedPoint) {
  // Segment 3 from joint 1 to joint 2, 1024 mm long; weld tolerance 0.5 mm:
  // s = 2^-11 puts the point exactly 0.5 mm from an end.
  struct Row {
    PickPoint point;
    std::optional<u64> joint;  // 4 = the joint of a split
    const char* why;
  };
  const double near = 1.0 / 2048;
  const Row rows[] = {
      {at_node(2), 2, "a joint"},
      {at_node(7), std::nullopt, "a joint the model does not have"},
      {on_segment(3, near), 1, "within the tolerance of the first end"},
      {on_segment(3, 0), 1, "on the first end"},
      {on_segment(3, 1 - near), 2, "within the tolerance of the second end"},
      {on_segment(3, 2 * near), 4, "just beyond the tolerance: a split"},
      {on_segment(3, 0.5), 4, "in the middle"},
      {on_segment(9, 0.5), std::nullopt, "a segment the model does not have"},
      {PickPoint{}, std::nullopt, "nothing picked"},
  };
  for (const Row& r : rows) {
    Model m = wire({{0, 0, 0}, {1024, 0, 0}}, {{1, 2}});
    const u64 revision = m.revision;
    EXPECT_EQ(resolve_pick_point(m, r.point), r.joint) << r.why;
    const bool split = r.joint == std::optional<u64>(4);
    EXPECT_EQ(m.segments.size(), split ? 2u : 1u) << r.why;
    if (split) {
      EXPECT_EQ(m.nodes.at(4).pos[0], 1024 * r.point.s) << r.why;
    } else {
      EXPECT_EQ(m.revision, revision) << r.why;
    }
  }
  Model m = wire({{0, 0, 0}, {1024, 0, 0}}, {{1, 2}});
  m.nodes.erase(2);  // a segment whose end is gone
  EXPECT_EQ(resolve_pick_point(m, on_segment(3, 0.5)), std::nullopt);
}

TEST_F(CommandsTest, SegmentBetweenTwoPoints) {
  CorvaneApp app;
  app.model = wire({{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}}, {{1, 2}});  // joints 1–3, segment 4
  const u64 revision = app.model.revision;

  add_segment_between_points(app, on_segment(4, 0.2), on_segment(4, 0.7));
  EXPECT_EQ(app.status, "Les deux points sont sur le même segment — rien à créer.");
  EXPECT_TRUE(app.undo_stack.empty());

  // The two ends of the existing segment: refused, nothing moves.
  Model before = app.model;
  add_segment_between_points(app, at_node(2), at_node(1));
  EXPECT_EQ(app.status, "Segment déjà existant (ou points confondus) — annulé.");
  EXPECT_EQ(app.model.revision, revision);
  EXPECT_EQ(app.model, before);
  EXPECT_TRUE(app.undo_stack.empty());

  // A sliding point 0.3 mm from the end of segment 4 is that end joint: no split.
  add_segment_between_points(app, at_node(3), on_segment(4, 0.9997));
  EXPECT_EQ(app.status, "Segment 5 créé entre les nœuds 3 et 2.");
  EXPECT_EQ(app.model.segments.size(), 2u);
  EXPECT_EQ(app.model.segments.at(5).source, std::optional<std::string>("manuel"));
  EXPECT_EQ(app.undo_stack.size(), 1u);

  // An unresolved second point: the first one's segment is not split, and
  // nothing moves.
  before = app.model;
  add_segment_between_points(app, on_segment(4, 0.5), at_node(42));
  EXPECT_EQ(app.status, "Point invalide — segment non créé.");
  EXPECT_EQ(app.model, before);
  EXPECT_EQ(app.undo_stack.size(), 1u);

  // Two sliding points: both segments are split, one snapshot undoes all.
  set_ui_language(1);
  add_segment_between_points(app, on_segment(4, 0.5), on_segment(5, 0.5));
  ASSERT_EQ(app.model.segments.size(), 5u);
  const auto& [c, seg] = *app.model.segments.rbegin();
  EXPECT_EQ(app.status, fmt::format("Segment {} created between nodes {} and {}.", c, seg.a, seg.b));
  EXPECT_EQ(app.model.nodes.at(seg.a).pos, (Vec3{500, 0, 0}));
  EXPECT_EQ(app.model.nodes.at(seg.b).pos, (Vec3{500, 500, 0}));
  undo(app);
  EXPECT_EQ(app.model.segments.size(), 2u);
}

// A saved project with a step to undo and a step to redo: a two-point
// segment that is refused — one that exists already, also once a point on a
// segment has split it (a joint and the middle of its own segment), two
// points on one joint, a point that lands nowhere — leaves it saved, with
// the same steps to undo and to redo, the model and its revision as they
// were. So it goes for the click on its own (tests) and inside the frame's
// action, whose journal is already open.
//
// Joints 1 (0, 0, 0), 2 (1000, 0, 0) and 3 (0, 1000, 0); segment 4 from 1
// to 2; weld tolerance 0.5 mm. One edit stands, one was undone; saved.
void saved_with_steps(CorvaneApp& app) {
  app.model = wire({{0, 0, 0}, {1000, 0, 0}, {0, 1000, 0}}, {{1, 2}});
  raise_model_epoch(app);
  for (const double z : {50.0, 80.0}) {
    begin_edit(app);
    app.model.nodes.at(3).pos[2] = z;
    bump_revision(app.model);
  }
  undo(app);
  mark_model_saved(app);
  ASSERT_EQ(app.undo_stack.size(), 1u);
  ASSERT_EQ(app.redo_stack.size(), 1u);
}

TEST_F(CommandsTest, ARefusedTwoPointSegmentLeavesTheProjectAsItWas) {
  const char* const exists = "Segment déjà existant (ou points confondus) — annulé.";
  const char* const invalid = "Point invalide — segment non créé.";
  const char* const same = "Les deux points sont sur le même segment — rien à créer.";
  struct Row {
    const char* what;
    PickPoint first, second;
    std::uint8_t language;
    const char* status;
  };
  const Row rows[] = {
      {"the two ends of a segment", at_node(1), at_node(2), 0, exists},
      {"the two ends, the other way round", at_node(2), at_node(1), 0, exists},
      {"one joint twice", at_node(3), at_node(3), 0, exists},
      {"a joint and a point 0.3 mm from it", at_node(2), on_segment(4, 0.9997), 0, exists},
      {"a point 0.2 mm from an end, then the other end", on_segment(4, 0.0002), at_node(2), 0, exists},
      // The middle splits the segment; the new joint is then joined to the
      // other point by one of the halves.
      {"a joint, then the middle of its own segment", at_node(1), on_segment(4, 0.5), 0, exists},
      {"the other end, then a point of the segment", at_node(2), on_segment(4, 0.25), 0, exists},
      {"the middle of a segment, then its own end", on_segment(4, 0.5), at_node(2), 0, exists},
      {"a point of a segment, then its first end", on_segment(4, 0.75), at_node(1), 0, exists},
      {"the middle of a segment twice at one point", on_segment(4, 0.5), on_segment(4, 0.5), 0, same},
      {"the two ends, in English", at_node(1), at_node(2), 1,
       "Segment already exists (or identical points) — cancelled."},
      {"a joint, then the middle of its own segment, in English", at_node(1), on_segment(4, 0.5), 1,
       "Segment already exists (or identical points) — cancelled."},
      {"a joint the model does not have", at_node(42), at_node(1), 0, invalid},
      {"a split to come, then a joint the model does not have", on_segment(4, 0.5), at_node(42), 0, invalid},
      {"a joint, then a segment the model does not have", at_node(3), on_segment(9, 0.5), 0, invalid},
  };
  for (const bool in_frame : {false, true}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.what) + (in_frame ? ", inside the frame's action" : ""));
      test::ScopedLanguage language(r.language);
      CorvaneApp app;
      saved_with_steps(app);
      const Model before = app.model;
      const std::vector<ModelSnapshot> undo_before = app.undo_stack, redo_before = app.redo_stack;
      {
        std::optional<EditScope> frame;
        if (in_frame) frame.emplace(app);
        add_segment_between_points(app, r.first, r.second);
        EXPECT_EQ(app.status, r.status);
        EXPECT_EQ(app.model, before);
        EXPECT_EQ(app.model.revision, before.revision);
        EXPECT_FALSE(has_unsaved_changes(app));
      }
      // Once the frame's action has ended too.
      EXPECT_EQ(app.model, before);
      EXPECT_FALSE(has_unsaved_changes(app));
      EXPECT_EQ(app.undo_stack, undo_before);
      EXPECT_EQ(app.redo_stack, redo_before);
      // The step to redo is still the one undone.
      redo(app);
      EXPECT_EQ(app.model.nodes.at(3).pos[2], 80.0);
    }
  }
}

// A joint and the middle of another segment: the segment is split, the new
// segment joins the joint to the split point, one step undoes both, and
// the project is marked unsaved with nothing left to redo.
TEST_F(CommandsTest, AnAcceptedTwoPointSegmentChangesTheModelInOneStep) {
  for (const bool in_frame : {false, true}) {
    SCOPED_TRACE(in_frame ? "inside the frame's action" : "on its own");
    CorvaneApp app;
    saved_with_steps(app);
    const Model before = app.model;
    {
      std::optional<EditScope> frame;
      if (in_frame) frame.emplace(app);
      add_segment_between_points(app, at_node(3), on_segment(4, 0.5));
    }
    EXPECT_EQ(app.status, "Segment 7 créé entre les nœuds 3 et 5.");
    ASSERT_EQ(app.model.segments.size(), 3u);
    EXPECT_EQ(app.model.nodes.at(5).pos, (Vec3{500, 0, 0}));
    EXPECT_EQ(app.model.segments.at(7).source, std::optional<std::string>("manuel"));
    EXPECT_NE(app.model.revision, before.revision);
    EXPECT_TRUE(has_unsaved_changes(app));
    EXPECT_EQ(app.undo_stack.size(), 2u);
    EXPECT_TRUE(app.redo_stack.empty());
    undo(app);
    EXPECT_EQ(app.model.nodes, before.nodes);
    EXPECT_EQ(app.model.segments, before.segments);
  }
}

// ---------------------------------------------------------------- hints

TEST_F(CommandsTest, HintOfEachTool) {
  struct Row {
    ToolMode mode;
    const char* fr;
  };
  const PickTarget first{PickTarget::Kind::Node, 4, 0};
  const Row rows[] = {
      {tool::AddSupport{12}, "Cliquer un nœud pour ajouter l'appui (Échap pour annuler)"},
      {tool::AddLoad{12}, "Cliquer un nœud pour ajouter la charge (Échap pour annuler)"},
      {tool::AddSegment{},
       "Ajout de segment — cliquer le 1er point : nœud ou point glissant sur un segment (Échap pour quitter)"},
      {tool::AddSegment{first}, "Ajout de segment — cliquer le 2e point (Échap pour quitter)"},
      {tool::DeleteNodes{},
       "Suppression de nœuds — cliquer les nœuds à supprimer : 1 segment → supprimés, 2 segments → fusionnés, "
       "plus → refusé (Échap pour quitter)"},
      {tool::Project{false, std::nullopt},
       "Projection par prolongement — cliquer le nœud à projeter (Échap pour quitter)"},
      {tool::Project{true, std::nullopt}, "Projection ⊥ — cliquer le nœud à projeter (Échap pour quitter)"},
      {tool::Project{false, 4}, "Projection — cliquer le segment cible (un nœud y sera créé)"},
      {tool::Project{true, 4}, "Projection — cliquer le segment cible (un nœud y sera créé)"},
      {tool::MoveNode{}, "Déplacement de nœud — cliquer le nœud à déplacer (Échap pour quitter)"},
      {tool::MoveNode{4}, "Déplacement — cliquer la cible : un nœud (fusion) ou un point sur un segment"},
      {tool::PullSegment{},
       "Tirer un segment — cliquer un nœud, puis glisser une poignée X, Y ou Z (Ctrl : pas de 10 mm, Échap pour "
       "quitter)"},
      {tool::JointOnSegment{}, "Nœud sur segment — cliquer un segment à l'endroit voulu (Échap pour quitter)"},
      {tool::AddSensor{}, "Capteur — cliquer le nœud à surveiller (Échap pour quitter)"},
  };
  CorvaneApp app;
  EXPECT_FALSE(tool_mode_hint(app));
  for (const Row& r : rows) {
    app.view.tool_mode = r.mode;
    EXPECT_EQ(tool_mode_hint(app), std::optional<std::string_view>(r.fr)) << r.fr;
  }
  set_ui_language(1);
  app.view.tool_mode = tool::Project{true, std::nullopt};
  EXPECT_EQ(tool_mode_hint(app), std::optional<std::string_view>("⊥ projection — click the node to project (Escape to leave)"));
  app.view.tool_mode = tool::PullSegment{};
  EXPECT_EQ(tool_mode_hint(app),
            std::optional<std::string_view>(
                "Pull a segment — click a joint, then drag an X, Y or Z handle (Ctrl: 10 mm steps, Escape to leave)"));
}

}  // namespace
}  // namespace corvane
