// The inspector: which blocks it draws, the joint editor, the header, the
// property grid, the action row and the results of the active case.

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/commands/editing.h"
#include "app/harness.h"
#include "app/jobs/model_stamp.h"
#include "app/panels/inspector.h"
#include "app/panels/inspector_fixture.h"
#include "framework/kit.h"
#include "framework/theme.h"

namespace corvane {
namespace {

using test::Harness;
using test::in_window;
using test::two_tubes;

// Runs the inspector on the fixture's application in a headless window.
struct InspectorHarness {
  // The callback captures the application by reference and draws the inspector into a 320 × 950
  // window on every frame, so the application must outlive the harness. Two frames run at
  // construction, so each test starts with the inspector's items already recorded.
  explicit InspectorHarness(CorvaneApp& app)
      : h([&app](ui::Context& ctx) { in_window(ctx, [&] { show_inspector(app, ctx); }, {320, 950}); }) {
    h.frame(2);
  }
  Harness h;
};

// Looks for an exact, whole-string match among the recorded label texts. A label that only
// contains the text does not count.
bool contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// ---------------------------------------------------------------- layout

TEST(InspectorPlanTest, BlocksFollowTheSelection) {
  // Each case sets the selected joints, the selected segments and the hidden segments, then
  // compares the whole plan. From the table, the second field holds the joint only when exactly
  // one existing joint is selected. The first flag is true whenever something is hidden. The last
  // flag is true only when the first selected segment exists.
  auto f = two_tubes();
  // No add_* call in the fixture returns this identifier, so here it stands for a joint that has
  // been deleted.
  const u64 gone = 9999;
  struct Case {
    const char* what;
    std::set<u64> nodes, segments, hidden;
    InspectorPlan expected;
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}, {}, {false, std::nullopt, true, false, false}},
      {"one joint", {f.j1}, {}, {}, {false, f.j1, true, false, false}},
      {"two joints", {f.j0, f.j1}, {}, {}, {false, std::nullopt, true, false, false}},
      {"a deleted joint", {gone}, {}, {}, {false, std::nullopt, true, false, false}},
      {"two segments", {}, {f.s1, f.s2}, {}, {false, std::nullopt, false, true, true}},
      {"missing first segment", {}, {1, f.s2}, {}, {false, std::nullopt, false, true, false}},
      {"joint and segment", {f.j1}, {f.s1}, {f.s2}, {true, f.j1, false, true, true}},
      {"hidden only", {}, {}, {f.s2}, {true, std::nullopt, true, false, false}},
  };
  // Each case overwrites all three sets, so nothing from an earlier case leaks into the next.
  for (const Case& c : cases) {
    f.app.view.selected_nodes = c.nodes;
    f.app.view.selected_segments = c.segments;
    f.app.view.hidden_segments = c.hidden;
    // The case's name is printed with a failure, so the message shows which row of the table
    // broke.
    EXPECT_EQ(inspector_plan(f.app.model, f.app.view), c.expected) << c.what;
  }
}

TEST(InspectorDrawing, EmptySelectionUnderAJointBlock) {
  auto f = two_tubes();
  // j1 ends both s1 and s2, so the joint block reports two attached segments.
  f.app.view.selected_nodes = {f.j1};
  InspectorHarness ih(f.app);
  const auto labels = ih.h.label_texts();
  // This assertion stops the test before the fixed indexes below could read past the end.
  ASSERT_GE(labels.size(), 7u);
  EXPECT_EQ(labels[0], "Nœud " + std::to_string(f.j1));
  EXPECT_EQ(labels[1], "X [mm]");
  EXPECT_EQ(labels[4], "2 segment(s) attaché(s)");
  EXPECT_EQ(labels[5], "Aucune sélection.");
  // The empty-selection text and the mouse help follow the joint block, because no segment is
  // selected.
  EXPECT_EQ(labels[6],
            "Clic : sélectionner un segment\nCtrl+clic : ajouter/retirer\nBouton central : orbite\nBouton droit : "
            "pan\nMolette : zoom");
  EXPECT_TRUE(ih.h.has("node_xyz/row#0/x"));

  // Two joints: the empty-selection text only.
  f.app.view.selected_nodes = {f.j0, f.j1};
  // One frame is enough to redraw with the new selection. With two joints, the joint editor is
  // gone and only the empty-selection text is left.
  ih.h.frame();
  EXPECT_EQ(ih.h.label_texts().front(), "Aucune sélection.");
  EXPECT_FALSE(ih.h.has("node_xyz/row#0/x"));
}

TEST(InspectorDrawing, MissingFirstSegmentEndsAfterTheHeader) {
  auto f = two_tubes();
  // std::set orders its identifiers, so 1 comes first. The inspector therefore finds no first
  // segment, draws the header for both identifiers, and stops there.
  f.app.view.selected_segments = {1, f.s2};  // 1 is a material, not a segment
  InspectorHarness ih(f.app);
  // The header counts both identifiers but sums only s2: 1000 mm and 2.46 kg of steel.
  EXPECT_EQ(ih.h.label_texts(), (std::vector<std::string>{"2 segments", "1000 mm · 2.46 kg"}));
  EXPECT_FALSE(ih.h.has("sec_assign"));
}

// ---------------------------------------------------------------- header

TEST(InspectorHeader, CountLengthMassAndOrigin) {
  // Area of the tube: π/4 (42.4² − 37.4²) = 313.374 mm²; 1000 mm of steel:
  // 313.374 × 1000 × 7.85e-9 × 1000 = 2.46 kg.
  auto f = two_tubes();
  Model& m = f.app.model;
  const std::set<u64> both{f.s1, f.s2};
  // Both tubes: 2 × 1000 mm and 2 × 2.46 kg. No origin line is shown for a multiple selection.
  EXPECT_EQ(segment_header(m, both), (SegmentHeader{"2 segments", "2000 mm · 4.92 kg", std::nullopt}));
  // 7.85e-9 t/mm³ × 1000 mm × 1000 kg/t gives the factor 7.85e-3 applied to the area. Two tubes
  // give 2 × 313.374 × 7.85e-3 = 4.92 kg.
  EXPECT_NEAR(selected_mass(m, both), 2 * std::numbers::pi / 4 * (42.4 * 42.4 - 37.4 * 37.4) * 7.85e-3, 1e-12);
  {
    // The metre unit applies only inside this block. The length then shows three decimals: 2000 mm
    // reads 2.000 m.
    test::ScopedLengthUnit metres(1);
    EXPECT_EQ(segment_header(m, both).summary, "2.000 m · 4.92 kg");
  }
  // Disabled segments count; rigid ones only in the length.
  m.segments.at(f.s1).disabled = true;
  // A disabled segment still adds its length and mass.
  EXPECT_EQ(segment_header(m, both).summary, "2000 mm · 4.92 kg");
  m.segments.at(f.s1).rigid = true;
  m.segments.at(f.s2).rigid = true;
  // A rigid segment keeps its length but adds no mass, so both rigid give 0.00 kg.
  EXPECT_EQ(segment_header(m, both).summary, "2000 mm · 0.00 kg");
  // The segment's own material, not the section's linked one; without a
  // material nothing.
  m.segments.at(f.s1).rigid = false;
  m.segments.at(f.s2).rigid = false;
  // The aluminium linked to the tube's section is ignored. s1 keeps its own steel, and s2, now
  // without a material, adds no mass. Only 2.46 kg is left.
  m.sections.at(f.tube).material = f.alu;
  m.segments.at(f.s2).material.reset();
  EXPECT_EQ(segment_header(m, both).summary, "2000 mm · 2.46 kg");
  // A missing identifier adds nothing and counts in n.
  EXPECT_EQ(segment_header(m, {f.s1, 9999}).count, "2 segments");
  EXPECT_EQ(segment_header(m, {f.s1, 9999}).summary, "1000 mm · 2.46 kg");

  // The origin line: one segment with a source only.
  m.segments.at(f.s1).source = "cadre.step #12";
  // The origin line appears for a single segment that has a source. The two selections below, both
  // segments and s2 without a source, get none.
  EXPECT_EQ(segment_header(m, {f.s1}), (SegmentHeader{"1 segment", "1000 mm · 2.46 kg", "Origine : cadre.step #12"}));
  EXPECT_EQ(segment_header(m, both).origin, std::nullopt);
  EXPECT_EQ(segment_header(m, {f.s2}).origin, std::nullopt);
  // English stays in force until the end of the test, and only the label of the origin line
  // changes.
  test::ScopedLanguage english(1);
  EXPECT_EQ(segment_header(m, {f.s1}).origin, "Origin: cadre.step #12");
}

TEST(InspectorHeader, JointTexts) {
  auto f = two_tubes();
  // The loop starts and ends on j1. The count is 3 (s1, s2, loop) rather than 4, because the loop
  // is counted once.
  const u64 loop = *add_segment(f.app.model, f.j1, f.j1);  // both ends on the joint: counted once
  (void)loop;
  EXPECT_EQ(attached_segment_count(f.app.model, f.j1), 3u);
  EXPECT_EQ(attached_segment_count(f.app.model, f.j0), 1u);
  // The coordinate label takes its unit from the process-wide length unit: millimetres by default,
  // metres inside the block.
  EXPECT_EQ(coordinate_label('X'), "X [mm]");
  {
    test::ScopedLengthUnit metres(1);
    EXPECT_EQ(coordinate_label('Z'), "Z [m]");
  }
  test::ScopedLanguage english(1);
  EXPECT_EQ(joint_title(12), "Joint 12");
  EXPECT_EQ(attached_segments_text(3), "3 segment(s) attached");
}

// ---------------------------------------------------------------- joint editor

TEST(InspectorJoint, DragInMetresMovesTheJointWithOneSnapshot) {
  // The metre unit is set before the harness is built, so the field shows metres from the first
  // frame on.
  test::ScopedLengthUnit metres(1);
  auto f = two_tubes();
  f.app.model.nodes.at(f.j1).pos = {1234.5, 0, 0};
  f.app.view.selected_nodes = {f.j1};
  InspectorHarness ih(f.app);
  // 1234.5 mm shows as 1.234500 m, with six decimals.
  EXPECT_EQ(ih.h.item("node_xyz/row#0/x").text, "1.234500");
  // This copy is taken before the drag, so the undo result can be compared with it.
  const Model before = f.app.model;
  // 10 points over three frames (each past the toolkit's drag threshold): 1 mm
  // per point in metres too.
  ih.h.drag("node_xyz/row#0/x", {{4, 0}, {7, 0}, {10, 0}});
  EXPECT_NEAR(f.app.model.nodes.at(f.j1).pos[0], 1244.5, 1e-9);
  EXPECT_EQ(f.app.model.nodes.at(f.j1).pos[1], 0);
  // The whole three-frame drag leaves a single undo snapshot, not one per frame.
  EXPECT_EQ(f.app.undo_stack.size(), 1u);
  EXPECT_GT(f.app.model.revision, before.revision);
  undo(f.app);
  // A single undo brings the joint back to 1234.5 mm.
  EXPECT_EQ(f.app.model.nodes.at(f.j1).pos, before.nodes.at(f.j1).pos);
}

TEST(InspectorJoint, TypedNanChangesNothing) {
  auto f = two_tubes();
  f.app.view.selected_nodes = {f.j1};
  InspectorHarness ih(f.app);
  const Model before = f.app.model;
  // Both non-finite entries are rejected: the model compares equal to the copy and no snapshot is
  // pushed.
  ih.h.type("node_xyz/row#1/y", "nan");
  ih.h.type("node_xyz/row#2/z", "inf");
  EXPECT_EQ(f.app.model, before);
  EXPECT_TRUE(f.app.undo_stack.empty());
}

// Mesh size 100. Joint J (1000, 0, 0) ends A (from the origin, 1000 mm, at
// its automatic 10) and B (to (1000, 500, 0), 500 mm, set by hand to 9); C
// elsewhere is set by hand to 7.
struct JointRule {
  CorvaneApp app;
  u64 j = 0, a = 0, b = 0, c = 0;
};
JointRule joint_rule() {
  JointRule r;
  Model& m = r.app.model;
  // With a mesh size of 100, a segment's automatic count is ⌈length / 100⌉. A (1000 mm) gets 10, B
  // (500 mm) would get 5, and C (1000 mm) would get 10.
  m.settings.mesh_size = 100.0;
  const u64 o = *add_node(m, {0, 0, 0});
  r.j = *add_node(m, {1000, 0, 0});
  const u64 p = *add_node(m, {1000, 500, 0});
  const u64 q = *add_node(m, {0, 1000, 0});
  const u64 s = *add_node(m, {0, 2000, 0});
  r.a = *add_segment(m, o, r.j);
  r.b = *add_segment(m, r.j, p);
  r.c = *add_segment(m, q, s);
  // 9 and 7 differ from the automatic counts, 5 for B and 10 for C, so both read as set by hand.
  m.segments.at(r.b).subdivisions = 9;
  m.segments.at(r.c).subdivisions = 7;
  // Only J is selected, so the harness shows the joint editor for it.
  r.app.view.selected_nodes = {r.j};
  return r;
}

TEST(InspectorJoint, OnlyAttachedSegmentsAtTheirAutomaticCountFollowAMove) {
  auto r = joint_rule();
  EXPECT_EQ(r.app.model.segments.at(r.a).subdivisions, 10u);
  // Only A follows J: B's count is set by hand, and C is not attached to J.
  EXPECT_EQ(segments_following_joint(r.app.model, r.j), std::vector<u64>{r.a});
  InspectorHarness ih(r.app);
  const u64 revision = r.app.model.revision;
  // Typing 1500 moves J by +500 mm along X in one edit.
  ih.h.type("node_xyz/row#0/x", "1500");
  EXPECT_EQ(r.app.model.nodes.at(r.j).pos, (Vec3{1500, 0, 0}));
  // A grows from 1000 mm to 1500 mm, so its automatic count goes from 10 to 15.
  EXPECT_EQ(r.app.model.segments.at(r.a).subdivisions, 15u);  // ⌈1500 / 100⌉
  EXPECT_EQ(r.app.model.segments.at(r.b).subdivisions, 9u);   // B is now 707 mm: its 8 is not taken
  EXPECT_EQ(r.app.model.segments.at(r.c).subdivisions, 7u);
  // The single typed edit advances the revision by two, yet leaves one undo snapshot.
  EXPECT_EQ(r.app.model.revision, revision + 2);
  EXPECT_EQ(r.app.undo_stack.size(), 1u);
}

TEST(InspectorJoint, AHandSetCountMetDuringADragStaysHandSet) {
  // Dragged 650 mm, B is √(650² + 500²) = 820 mm, whose automatic count is
  // its hand-set 9; at 900 mm it is 1030 mm (11). Only A follows the gesture.
  auto r = joint_rule();
  InspectorHarness ih(r.app);
  // The offsets are cumulative. The first frame puts J at 1650 mm, the second at 1900 mm.
  ih.h.drag("node_xyz/row#0/x", {{650, 0}, {900, 0}});
  EXPECT_NEAR(r.app.model.nodes.at(r.j).pos[0], 1900, 1e-9);
  // A is now 1900 mm long, so ⌈1900 / 100⌉ = 19.
  EXPECT_EQ(r.app.model.segments.at(r.a).subdivisions, 19u);
  // B stays 9 even though its automatic count would now be 11. The set of segments that follow the
  // joint is fixed at the start of the gesture, and it held only A.
  EXPECT_EQ(r.app.model.segments.at(r.b).subdivisions, 9u);
  EXPECT_EQ(r.app.undo_stack.size(), 1u);
}

// ---------------------------------------------------------------- properties

TEST(InspectorProperties, ComboTexts) {
  auto f = two_tubes();
  Model& m = f.app.model;
  // Builds the selection once, then passes the same_section and same_material results to the two
  // text functions, just as the inspector does.
  auto texts = [&](std::set<u64> ids) {
    const SegmentSelection sel = segment_selection(m, ids);
    return std::pair{section_combo_text(m, sel, same_section(m, sel)), material_combo_text(m, sel, same_material(m, sel))};
  };
  EXPECT_EQ(texts({f.s1, f.s2}), (std::pair<std::string, std::string>{"Tube 42.4 × 2.5", "Acier S355"}));
  m.segments.at(f.s2).section = f.bar;
  // The two segments now differ in section, so the section text reads mixed.
  EXPECT_EQ(texts({f.s1, f.s2}).first, "(mixte)");
  // A single segment whose section has a linked material shows the section name, a dash, and that
  // material's name.
  EXPECT_EQ(texts({f.s2}).first, "Carré 20 — Alu 6060-T6");
  m.segments.at(f.s1).section.reset();
  m.segments.at(f.s2).section.reset();
  m.segments.at(f.s1).material.reset();
  m.segments.at(f.s2).material.reset();
  // With nothing set, the section and the material have their own empty texts in French:
  // "(aucune)" and "(aucun)".
  EXPECT_EQ(texts({f.s1, f.s2}), (std::pair<std::string, std::string>{"(aucune)", "(aucun)"}));
  // A dangling section of a uniform selection reads "(aucune)".
  m.segments.at(f.s1).section = 4242;
  EXPECT_EQ(texts({f.s1}).first, "(aucune)");
  // A missing identifier makes both mixed.
  m.segments.at(f.s1).section.reset();
  // The missing identifier makes both texts mixed, even though s1 has neither a section nor a
  // material.
  EXPECT_EQ(texts({f.s1, 9999}), (std::pair<std::string, std::string>{"(mixte)", "(mixte)"}));
  test::ScopedLanguage english(1);
  EXPECT_EQ(texts({f.s1, 9999}), (std::pair<std::string, std::string>{"(mixed)", "(mixed)"}));
  EXPECT_EQ(texts({f.s1}), (std::pair<std::string, std::string>{"(none)", "(none)"}));
}

TEST(InspectorProperties, ChoosingASectionBringsItsLinkedMaterial) {
  auto f = two_tubes();
  f.app.view.selected_segments = {f.s1, f.s2};
  InspectorHarness ih(f.app);
  EXPECT_EQ(ih.h.item("sec_assign").text, "Tube 42.4 × 2.5");
  const u64 revision = f.app.model.revision;
  // The first click opens the combo. The extra frame draws its items, so the "sec#<id>" entry can
  // then be clicked.
  ih.h.click("sec_assign");
  ih.h.frame();
  ih.h.click("sec#" + std::to_string(f.bar));
  for (u64 s : {f.s1, f.s2}) {
    EXPECT_EQ(f.app.model.segments.at(s).section, f.bar);
    // The bar's linked aluminium replaces the steel on both segments.
    EXPECT_EQ(f.app.model.segments.at(s).material, f.alu);
  }
  // One choice in the combo makes one revision and one undo snapshot, for both segments together.
  EXPECT_EQ(f.app.model.revision, revision + 1);
  EXPECT_EQ(f.app.undo_stack.size(), 1u);
  ih.h.frame();
  // After a redraw, the combo shows the bar together with its linked material.
  EXPECT_EQ(ih.h.item("sec_assign").text, "Carré 20 — Alu 6060-T6");

  // A section without a linked material keeps each segment's own material.
  f.app.model.segments.at(f.s2).material = f.steel;
  // The tube has no linked material, so s1 keeps the aluminium it took from the bar and s2 keeps
  // its steel.
  assign_section(f.app, {f.s1, f.s2}, f.tube);
  EXPECT_EQ(f.app.model.segments.at(f.s1).material, f.alu);
  EXPECT_EQ(f.app.model.segments.at(f.s2).material, f.steel);
  // A material: every selected segment, missing ones skipped.
  assign_material(f.app, {f.s1, f.s2, 9999}, f.steel);
  EXPECT_EQ(f.app.model.segments.at(f.s1).material, f.steel);
  // The missing identifier is skipped, and assigning to it does not create a segment.
  EXPECT_FALSE(f.app.model.segments.contains(9999));
  // Three snapshots: the combo choice, assign_section and assign_material.
  EXPECT_EQ(f.app.undo_stack.size(), 3u);
}

TEST(InspectorProperties, RollAngleInDegrees) {
  // 0.5 rad × 180 / π is exactly this double.
  EXPECT_EQ(roll_degrees(orientation::Roll{0.5}), 28.64788975654116);
  // Only a roll has an angle. Automatic and reference-vector orientations both read as 0.
  EXPECT_EQ(roll_degrees(orientation::Auto{}), 0);
  EXPECT_EQ(roll_degrees(orientation::RefVector{{0, 0, 1}}), 0);

  auto f = two_tubes();
  f.app.model.segments.at(f.s1).orientation = orientation::RefVector{{0, 0, 1}};
  f.app.view.selected_segments = {f.s1, f.s2};
  InspectorHarness ih(f.app);
  // Auto is drawn as a Selectable, not as a button.
  EXPECT_EQ(ih.h.item("auto").kind, ui::ItemKind::Selectable);
  // Typing 90° writes π / 2 rad as a roll on both segments, replacing s1's reference vector.
  ih.h.type("roll", "90");
  for (u64 s : {f.s1, f.s2}) {
    EXPECT_EQ(f.app.model.segments.at(s).orientation, BeamOrientation(orientation::Roll{1.5707963267948966}));
  }
  EXPECT_EQ(f.app.undo_stack.size(), 1u);
  // A typed nan is rejected and adds no snapshot.
  ih.h.type("roll", "nan");
  EXPECT_EQ(f.app.undo_stack.size(), 1u);
  // "Auto" while the first is a roll: every segment becomes automatic.
  ih.h.click("auto");
  for (u64 s : {f.s1, f.s2}) {
    EXPECT_EQ(f.app.model.segments.at(s).orientation, BeamOrientation(orientation::Auto{}));
  }
  EXPECT_EQ(f.app.undo_stack.size(), 2u);
}

TEST(InspectorProperties, AutoWhileTheFirstIsAutoChangesNothing) {
  auto f = two_tubes();
  f.app.model.segments.at(f.s2).orientation = orientation::Roll{0.3};
  f.app.view.selected_segments = {f.s1, f.s2};
  InspectorHarness ih(f.app);
  const Model before = f.app.model;
  // The first segment, s1, keeps the fixture's orientation. The click changes nothing, not even
  // s2's roll, and takes no snapshot.
  ih.h.click("auto");
  EXPECT_EQ(f.app.model, before);
  EXPECT_TRUE(f.app.undo_stack.empty());
}

TEST(InspectorProperties, SubdivisionsShowAsStoredAndOneSnapshotPerDrag) {
  auto f = two_tubes();
  f.app.model.segments.at(f.s1).subdivisions = 50;
  f.app.model.segments.at(f.s2).subdivisions = 8;
  f.app.view.selected_segments = {f.s1, f.s2};
  InspectorHarness ih(f.app);
  // Three frames without input leave the field showing s1's stored 50, write nothing back and push
  // no snapshot.
  ih.h.frame(3);
  EXPECT_EQ(ih.h.item("subdivisions").text, "50");
  EXPECT_TRUE(f.app.undo_stack.empty());
  EXPECT_EQ(f.app.model.segments.at(f.s1).subdivisions, 50u);

  // A change made outside the inspector shows up after one more frame.
  f.app.model.segments.at(f.s1).subdivisions = 3;
  ih.h.frame();
  // 0.25 per point: 8 points over two frames is +2.
  ih.h.drag("subdivisions", {{4, 0}, {8, 0}});
  EXPECT_EQ(f.app.model.segments.at(f.s1).subdivisions, 5u);
  EXPECT_EQ(f.app.model.segments.at(f.s2).subdivisions, 5u);
  // The drag leaves a single undo snapshot.
  EXPECT_EQ(f.app.undo_stack.size(), 1u);
}

TEST(InspectorProperties, RigidBox) {
  auto f = two_tubes();
  f.app.model.segments.at(f.s1).rigid = true;
  f.app.view.selected_segments = {f.s1, f.s2};
  // With only s1 rigid, the mixed selection is not all rigid, so the box starts unticked.
  EXPECT_FALSE(all_rigid(f.app.model, segment_selection(f.app.model, f.app.view.selected_segments)));
  InspectorHarness ih(f.app);
  // Clicking the unticked box makes every selected segment rigid.
  ih.h.click("rigid");
  EXPECT_TRUE(f.app.model.segments.at(f.s1).rigid);
  EXPECT_TRUE(f.app.model.segments.at(f.s2).rigid);
  EXPECT_TRUE(all_rigid(f.app.model, segment_selection(f.app.model, f.app.view.selected_segments)));
  // A missing identifier makes the selection not all rigid.
  EXPECT_FALSE(all_rigid(f.app.model, segment_selection(f.app.model, {f.s1, 9999})));
}

// ---------------------------------------------------------------- actions

TEST(InspectorActions, SwitchesReadTheStateOfTheSelection) {
  using ui::ButtonKind;
  auto f = two_tubes();
  const std::vector<u64> ids{f.s1, f.s2};
  // Every button is built for both tubes and read in the state the application has at the time of
  // the call.
  auto button = [&](SegmentAction a) { return action_button(f.app, ids, a); };
  EXPECT_EQ(button(SegmentAction::Deactivate)->text, "Désactiver");
  EXPECT_EQ(button(SegmentAction::Deactivate)->kind, ButtonKind::Quiet);
  // No active case, or one that no longer exists: no per-case switch.
  EXPECT_EQ(button(SegmentAction::CaseDeactivate), std::nullopt);
  // A case identifier that no longer exists also gives no per-case switch.
  f.app.view.active_case = 4242;
  EXPECT_EQ(button(SegmentAction::CaseDeactivate), std::nullopt);
  f.app.view.active_case = f.wind;
  // The case's name is put into the button text.
  EXPECT_EQ(button(SegmentAction::CaseDeactivate)->text, "désactiver dans Vent");
  EXPECT_EQ(button(SegmentAction::CaseDeactivate)->kind, ButtonKind::Quiet);

  run_segment_action(f.app, ids, SegmentAction::Deactivate);
  EXPECT_TRUE(f.app.model.segments.at(f.s1).disabled && f.app.model.segments.at(f.s2).disabled);
  // Once both segments are disabled, the switch turns into an Outline "Réactiver". The tooltip is
  // compared with itself, so only the text and the kind are checked.
  EXPECT_EQ(button(SegmentAction::Deactivate), (ActionButton{"Réactiver", ButtonKind::Outline,
                                                             button(SegmentAction::Deactivate)->tooltip}));
  // A missing identifier counts as an enabled segment.
  EXPECT_EQ(action_button(f.app, {f.s1, 9999}, SegmentAction::Deactivate)->text, "Désactiver");

  // The per-case switch writes every identifier; twice is back where it was.
  const std::vector<u64> with_missing{f.s1, 9999};
  // The per-case switch writes 9999 into the case's set even though no such segment exists.
  run_segment_action(f.app, with_missing, SegmentAction::CaseDeactivate);
  EXPECT_EQ(f.app.model.cases.at(f.wind).deactivated, (std::set<u64>{f.s1, 9999}));
  EXPECT_EQ(action_button(f.app, with_missing, SegmentAction::CaseDeactivate)->text, "réactiver dans Vent");
  EXPECT_EQ(action_button(f.app, with_missing, SegmentAction::CaseDeactivate)->kind, ButtonKind::Outline);
  // A second run with the same identifiers empties the set again.
  run_segment_action(f.app, with_missing, SegmentAction::CaseDeactivate);
  EXPECT_TRUE(f.app.model.cases.at(f.wind).deactivated.empty());
  // Three snapshots: the deactivation and the two per-case switches.
  EXPECT_EQ(f.app.undo_stack.size(), 3u);

  test::ScopedLanguage english(1);
  EXPECT_EQ(button(SegmentAction::Deactivate)->text, "Reactivate");
  // Only the wording is translated. The case name "Vent" is model data and stays as it is.
  EXPECT_EQ(button(SegmentAction::CaseDeactivate)->text, "deactivate in Vent");
  EXPECT_EQ(button(SegmentAction::Hide)->text, "👁 Hide");
  EXPECT_EQ(button(SegmentAction::Sensor)->text, "◎ Sensor here");
  EXPECT_EQ(button(SegmentAction::Delete)->text, "🗑 Delete");
  EXPECT_TRUE(button(SegmentAction::Delete)->tooltip.empty());
}

TEST(InspectorActions, SensorToolAndHiddenSegments) {
  auto f = two_tubes();
  f.app.view.selected_segments = {f.s1};
  // The sensor action selects the add-sensor tool and switches the left tab to Study.
  run_segment_action(f.app, {f.s1}, SegmentAction::Sensor);
  EXPECT_TRUE(std::holds_alternative<tool::AddSensor>(f.app.view.tool_mode));
  EXPECT_EQ(f.app.view.left_tab, LeftTab::Study);
  // While that tool is active, the sensor button is drawn as an Outline.
  EXPECT_EQ(action_button(f.app, {f.s1}, SegmentAction::Sensor)->kind, ui::ButtonKind::Outline);
  f.app.view.left_tab = LeftTab::Model;
  // Running the action again keeps the tool on rather than turning it off, and brings the Study
  // tab back.
  run_segment_action(f.app, {f.s1}, SegmentAction::Sensor);  // stays on
  EXPECT_TRUE(std::holds_alternative<tool::AddSensor>(f.app.view.tool_mode));
  EXPECT_EQ(f.app.view.left_tab, LeftTab::Study);

  EXPECT_EQ(hidden_segments_text(1), "1 segment caché");
  // A hidden segment alone still makes the inspector draw the hidden-count line first.
  f.app.view.hidden_segments = {f.s2};
  InspectorHarness ih(f.app);
  EXPECT_EQ(ih.h.label_texts().front(), "1 segment caché");
  const u64 revision = f.app.model.revision;
  // Showing all segments changes only the view and the status line. The revision and the undo
  // stack stay untouched.
  ih.h.click("show_all");
  EXPECT_TRUE(f.app.view.hidden_segments.empty());
  EXPECT_EQ(f.app.status, "Tous les segments sont de nouveau visibles.");
  EXPECT_EQ(f.app.model.revision, revision);
  EXPECT_TRUE(f.app.undo_stack.empty());
}

// ---------------------------------------------------------------- results

Station station(double n, double my, double mz, double sigma, double sf) {
  // Sets only the five values the tests read; every other field keeps its default.
  Station s;
  s.n = n;
  s.my = my;
  s.mz = mz;
  s.sigma_vm = sigma;
  s.safety_factor = sf;
  return s;
}

// Fills every station slot of the element. Stations past the end of the given list repeat its last
// entry, so at least one station must be given.
ElementResult element(std::vector<Station> stations, double energy) {
  ElementResult e;
  for (std::size_t i = 0; i < e.stations.size(); ++i) e.stations[i] = stations[std::min(i, stations.size() - 1)];
  e.strain_energy = energy;
  return e;
}

TEST(InspectorResults, Reduction) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CaseResult r;
  // The first station is all NaN. The expected results show that NaN values are skipped by every
  // maximum and minimum.
  r.elements.push_back(element({station(nan, nan, nan, nan, nan), station(-1200.4, 300, 400, 80, 4.4)}, 1000));
  r.elements.push_back(std::nullopt);  // inactive
  r.elements.push_back(element({station(800, -600, 800, 120.25, 2.9), station(1200.4, 0, 0, 10, 35)}, 1500));
  // Identifier 1 is inactive and 7 lies beyond the list, so only elements 0 and 2 are reduced.
  const SegmentReduction red = reduce_segment_results({0, 1, 2, 7}, r);  // 7 lies beyond the list
  EXPECT_EQ(red.elements, 2u);
  EXPECT_EQ(red.max_von_mises, 120.25);
  EXPECT_EQ(red.min_safety_factor, 2.9);
  EXPECT_EQ(red.extreme_axial, -1200.4);  // +1200.4 later is not strictly larger
  // Element 0 reaches √(300² + 400²) = 500, and element 2 reaches 1000, the larger.
  EXPECT_EQ(red.max_moment, 1000);        // √(600² + 800²)
  EXPECT_EQ(red.strain_energy, 2500);

  // The share of strain energy is 2500 / 10000 = 25.0 %.
  const auto rows = segment_result_rows(red, 10000);
  EXPECT_EQ(rows[0], (ResultRow{"σvm max", "120.2 MPa", std::nullopt}));  // a tie goes to the even digit
  EXPECT_EQ(rows[1], (ResultRow{"Énergie de déformation", "2500 N·mm — 25.0 %", std::nullopt}));
  EXPECT_EQ(rows[2], (ResultRow{"SF min", "2.90", ui::role::success}));
  // The axial force is rounded to whole newtons, and its sign picks compression.
  EXPECT_EQ(rows[3], (ResultRow{"N extrême", "-1200 N (compression)", std::nullopt}));
  EXPECT_EQ(rows[4], (ResultRow{"|M| max", "1000 N·mm", std::nullopt}));
  // With a case total of zero, the row gives no percentage.
  EXPECT_EQ(segment_result_rows(red, 0)[1].value, "2500 N·mm");

  CaseResult zero;
  zero.elements.push_back(element({station(0, 0, 0, 0, 999)}, 0));
  const SegmentReduction z = reduce_segment_results({0}, zero);
  // Zero axial force reads as traction.
  EXPECT_EQ(segment_result_rows(z, 0)[3].value, "0 N (traction)");
  EXPECT_EQ(segment_result_rows(z, 0)[1].value, "0 N·mm");
  test::ScopedLanguage english(1);
  EXPECT_EQ(segment_result_rows(z, 0)[3].value, "0 N (tension)");
  EXPECT_EQ(segment_result_rows(z, 0)[1].caption, "Strain energy");
}

TEST(InspectorResults, SafetyColour) {
  struct Case {
    double sf;
    int role;
  };
  // From the cases: below 1 is danger, from 1 up to but not including 2 is warning, and from 2 up
  // is success.
  for (const Case c : {Case{0.8, ui::role::danger}, {0.999, ui::role::danger}, {1, ui::role::warning},
                       {1.5, ui::role::warning}, {2, ui::role::success}, {6, ui::role::success}}) {
    EXPECT_EQ(safety_role(c.sf), c.role) << c.sf;
  }
}

// The two tubes solved by hand: every station of s1 carries the given safety
// factor, s2's elements are inactive when `s2_inactive`.
struct SolvedTubes {
  test::TwoTubes f = two_tubes();
  explicit SolvedTubes(double sf, bool s2_inactive = false) {
    CorvaneApp& app = f.app;
    app.view.active_case = f.wind;
    app.view.selected_segments = {f.s1};
    // Four subdivisions on each tube give the mesh eight elements.
    app.model.segments.at(f.s1).subdivisions = 4;
    app.model.segments.at(f.s2).subdivisions = 4;
    // value() throws if the mesh cannot be built, so a broken fixture fails the test at once.
    const Mesh mesh = build_mesh(app.model).value();
    CaseResult r;
    r.displacements.assign(mesh.nodes.size(), {});
    // Element results start empty. Those of s2 stay empty when s2 is inactive.
    r.elements.resize(mesh.elements.size());
    r.strain_energy = 2000;  // 8 elements of 250 N·mm
    for (const auto& [segment, indices] : mesh.segment_elements) {
      if (segment == f.s2 && s2_inactive) continue;
      // σvm is set to 355 / sf, the steel's last material value divided by the safety factor, so
      // each station is consistent with its own safety factor.
      for (u64 i : indices) r.elements[i] = element({station(100, 0, 0, 355 / sf, sf)}, 250);
    }
    StaticResults results;
    results.cases[f.wind] = r;
    // Both are stamped with the model's current stamp, so the mesh and the results count as fresh.
    // Editing the model afterwards would make them stale.
    app.mesh = Stamped<Mesh>{mesh, current_stamp(app)};
    app.static_results = Stamped<StaticResults>{results, current_stamp(app)};
  }
};

TEST(InspectorResults, SectionConditions) {
  SolvedTubes s(6);
  CorvaneApp& app = s.f.app;
  ASSERT_TRUE(segment_result_source(app));
  // The source holds s1's four elements.
  EXPECT_EQ(segment_result_source(app)->elements->size(), 4u);
  app.view.selected_segments = {s.f.s1, s.f.s2};
  // A selection of two segments gives no source.
  EXPECT_FALSE(segment_result_source(app));
  app.view.selected_segments = {s.f.s1};
  app.view.active_case.reset();
  // No active case also gives no source.
  EXPECT_FALSE(segment_result_source(app));
  app.view.active_case = s.f.wind;
  // The results now carry an older stamp than the model, so they are no longer used.
  bump_revision(app.model);  // stale
  EXPECT_FALSE(segment_result_source(app));
}

// Rectangles of the window's shapes (not text) painted in `colour` below
// `min_y`, merged.
std::optional<ImRect> shape_box(const char* window_name, ui::Color32 colour, float min_y = 0) {
  // A window that was never drawn gives no rectangle.
  ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  if (!window) return std::nullopt;
  // Solid fills sample the font atlas's white pixel. Text glyphs sample other coordinates, so
  // comparing the UV keeps only shapes.
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  const ImU32 want = IM_COL32(colour.r, colour.g, colour.b, colour.a);
  std::optional<ImRect> box;
  for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
    // A vertex counts only if its colour matches exactly, it samples the white pixel, and it lies
    // at or below min_y.
    if (v.col != want || v.uv.x != white.x || v.uv.y != white.y || v.pos.y < min_y) continue;
    if (!box) box = ImRect(v.pos, v.pos);
    box->Add(v.pos);
  }
  return box;
}

TEST(InspectorResults, DangerGaugeAndCalloutBelowOne) {
  SolvedTubes s(0.8);
  InspectorHarness ih(s.f.app);
  const auto labels = ih.h.label_texts();
  // The safety factor is shown with two decimals.
  ASSERT_TRUE(contains(labels, "0.80"));
  const ui::RecordedText* sf = ih.h.rec.find_labels("0.80").at(0);
  // 0.80 is below 1, so its label has the danger colour.
  EXPECT_EQ(sf->color, ui::color(ui::role::danger));
  // s1's four elements of 250 N·mm make 1000 of the case's 2000, which is 50.0 %.
  EXPECT_TRUE(contains(labels, "1000 N·mm — 50.0 %"));
  // The gauge: 0.8 of a full scale of 4 is 20 % of 200 points.
  const auto gauge = shape_box("harness", ui::color(ui::role::danger));
  ASSERT_TRUE(gauge);
  // (The anti-aliased fill's inner vertices lie half a pixel inside.)
  EXPECT_NEAR(gauge->GetWidth(), 40, 2);
  EXPECT_NEAR(gauge->GetHeight(), 5, 1.5);
  // The Info callout's fill, below the gauge.
  const auto callout = shape_box("harness", ui::color(ui::role::accent_tint), gauge->Max.y);
  ASSERT_TRUE(callout);
  EXPECT_GT(callout->GetHeight(), 20);
}

TEST(InspectorResults, FullGaugeAndNoCalloutAtSix) {
  SolvedTubes s(6);
  InspectorHarness ih(s.f.app);
  EXPECT_EQ(ih.h.rec.find_labels("6.00").at(0)->color, ui::color(ui::role::success));
  const auto gauge = shape_box("harness", ui::color(ui::role::success));
  ASSERT_TRUE(gauge);
  // 6 is above the full scale of 4, and the gauge is filled to its full 200 points.
  EXPECT_NEAR(gauge->GetWidth(), 200, 2);
  // No accent fill is drawn below the gauge, so there is no callout at a safety factor of 6.
  EXPECT_FALSE(shape_box("harness", ui::color(ui::role::accent_tint), gauge->Max.y));
}

TEST(InspectorResults, SegmentDeactivatedInTheCase) {
  // s2's elements carry no results, so the inspector finishes with the deactivated-in-this-case
  // line.
  SolvedTubes s(2, true);
  s.f.app.view.selected_segments = {s.f.s2};
  InspectorHarness ih(s.f.app);
  const auto labels = ih.h.label_texts();
  EXPECT_EQ(labels.back(), "Segment désactivé dans ce cas.");
  // No result rows are drawn, not even the minimum safety factor.
  EXPECT_FALSE(contains(labels, "SF min"));
}

}  // namespace
}  // namespace corvane
