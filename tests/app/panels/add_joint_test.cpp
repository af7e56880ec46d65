// The add-joint form of the Model tab.

#include <string>

#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/panels/add_joint.h"
#include "app/panels/model_tab.h"
#include "app/state.h"
#include "panel_fixture.h"

namespace corvane {
namespace {

using test::Harness;

// Owns an app and a harness whose body draws add_node_form in a pane. The constructor runs one
// frame, so the form's items are recorded before a test clicks or types into them.
struct Form {
  CorvaneApp app;
  Harness h;
  explicit Form(Model model) {
    app.model = std::move(model);
    // The body captures this, so a Form must stay where it was built: a copy's harness would still
    // draw the original app.
    h.set_body([this](ui::Context& ctx) {
      test::in_pane(ctx, [&] {
        ui::WrapRow row(ctx);
        add_node_form(app, ctx, row);
      });
    });
    h.frame();
  }
};

// Joints 1 (0, 0, 0) and 2 (1000, 0, 0), segment 3 between them.
Model one_segment() {
  // Joints get identifiers 1 and 2 and the segment gets 3, which the status texts below rely on.
  Model m;
  (void)add_node(m, {0, 0, 0});
  (void)add_node(m, {1000, 0, 0});
  (void)add_segment(m, 1, 2);
  return m;
}

TEST(AddJoint, AFreeJointOnTheNewProject) {
  // Default settings give the French texts and millimetres, with one decimal, that the expected
  // status shows.
  test::InterfaceSettings fr;
  Form f(new_project_model(Preferences{}));
  // The joint selection is replaced by the new joint, while the segment selection set here must
  // come through untouched.
  f.app.view.selected_nodes = {1, 2};
  f.app.view.selected_segments = {8};
  const Model before = f.app.model;
  f.h.click("add_node/add");
  EXPECT_EQ(f.app.status, "Nœud 3 créé en (0.0, 0.0, 0.0).");
  ASSERT_EQ(f.app.model.nodes.size(), 1u);
  EXPECT_EQ(f.app.model.nodes.at(3).pos, (Vec3{0, 0, 0}));
  // One creation raises the revision by one and leaves exactly one undo step, holding the model as
  // it was before the click.
  EXPECT_EQ(f.app.model.revision, before.revision + 1);
  EXPECT_EQ(f.app.view.selected_nodes, std::set<u64>{3});
  EXPECT_EQ(f.app.view.selected_segments, std::set<u64>{8});  // left as it was
  ASSERT_EQ(f.app.undo_stack.size(), 1u);
  EXPECT_EQ(f.app.undo_stack.back(), before);
}

// Language 0 is French and 1 English; unit 0 shows millimetres with one decimal and unit 1 shows
// metres with four, so 100 mm reads 0.1000. In the last row, −0.04 reads 0.0 with no minus sign
// and 12.25 reads 12.2.
TEST(AddJoint, StatusTextsInBothUnitsAndLanguages) {
  struct Row {
    std::uint8_t language, unit;
    Vec3 at;
    const char* status;
  };
  const Row rows[] = {
      {0, 0, {100, 0, 250}, "Nœud 3 créé en (100.0, 0.0, 250.0)."},
      {0, 1, {100, 0, 250}, "Nœud 3 créé en (0.1000, 0.0000, 0.2500)."},
      {1, 1, {100, 0, 250}, "Joint 3 created at (0.1000, 0.0000, 0.2500)."},
      {0, 0, {-0.04, 12.25, -3.5}, "Nœud 3 créé en (0.0, 12.2, -3.5)."},
  };
  for (const Row& r : rows) {
    test::InterfaceSettings settings(r.language, r.unit);
    CorvaneApp app;
    app.model = new_project_model(Preferences{});
    app.view.new_node_position = r.at;
    // The function returns the status text itself, so these rows need no frame.
    EXPECT_EQ(place_joint_at_typed_position(app), r.status);
  }
}

TEST(AddJoint, APointOnASegmentSplitsIt) {
  for (const std::uint8_t language : {0, 1}) {
    test::InterfaceSettings settings(language);
    Form f(one_segment());
    // The point lies 0.2 off segment 3, between joints 1 and 2, so the segment is split rather
    // than a free joint created.
    f.app.view.new_node_position = {400, 0.2, 0};  // within the weld tolerance of the segment
    const Model before = f.app.model;
    // A frame after setting the position, so the click lands on a form drawn with it.
    f.h.frame();
    f.h.click("add_node/add");
    EXPECT_EQ(f.app.status, language == 0 ? "Nœud 4 créé sur le segment 3, coupé en deux et soudé."
                                          : "Joint 4 created on segment 3, split in two and welded.");
    EXPECT_EQ(f.app.model.nodes.size(), 3u);
    EXPECT_EQ(f.app.model.segments.size(), 2u);
    EXPECT_EQ(f.app.view.selected_nodes, std::set<u64>{4});
    undo(f.app);
    Model restored = f.app.model;
    // Undo brings back the joints and the segment but not the revision counter, so the revision is
    // copied across before the whole models are compared.
    restored.revision = before.revision;
    EXPECT_EQ(restored, before);
  }
}

TEST(AddJoint, AnExistingJointIsSelectedAndTheModelStays) {
  test::InterfaceSettings fr;
  Form f(one_segment());
  // A full undo history and something to redo.
  for (u64 k = 0; k < kUndoLimit; ++k) {
    // A different sagitta before each snapshot makes every step distinct, so a dropped or shifted
    // step would show in the front and at(1) checks.
    f.app.model.settings.arc_sagitta = 1 + double(k);
    begin_edit(f.app);
  }
  f.app.model.settings.arc_sagitta = 1;
  f.app.redo_stack.push_back(f.app.model);
  const Model oldest = f.app.undo_stack.front();
  const Model second = f.app.undo_stack.at(1);
  f.app.view.selected_nodes = {1};
  // The point is 0.3 from joint 2, within the weld tolerance, so joint 2 is selected in place of
  // joint 1.
  f.app.view.new_node_position = {1000.3, 0, 0};
  const Model before = f.app.model;
  f.h.frame();
  f.h.click("add_node/add");
  EXPECT_EQ(f.app.status,
            "Le nœud 2 existe déjà à cette position (tolérance de soudure) — sélectionné, rien de créé.");
  EXPECT_EQ(f.app.model, before);
  EXPECT_EQ(f.app.view.selected_nodes, std::set<u64>{2});
  // The snapshot is withdrawn and the history is as it was, its oldest
  // step included.
  EXPECT_EQ(f.app.undo_stack.size(), kUndoLimit);
  // A snapshot pushed at the limit would have pushed the oldest step out; these checks prove it
  // was taken back, not kept. The redo entry is gone all the same.
  EXPECT_EQ(f.app.undo_stack.front(), oldest);
  EXPECT_EQ(f.app.undo_stack.at(1), second);
  EXPECT_TRUE(f.app.redo_stack.empty());

  test::InterfaceSettings en(1);
  EXPECT_EQ(place_joint_at_typed_position(f.app),
            "Joint 2 already exists at this position (weld tolerance) — selected, nothing created.");
}

TEST(AddJoint, FieldsShowAndTakeTheDisplayUnit) {
  // Display unit 1 (metres): fields show and take metres, while the model keeps millimetres.
  test::InterfaceSettings metres(0, 1);
  Form f(Model{});
  f.h.type("add_node/x", "1.5");
  EXPECT_EQ(f.app.view.new_node_position, (Vec3{1500, 0, 0}));
  // Metres show six decimals here; millimetres show three after the switch below.
  EXPECT_EQ(f.h.item("add_node/x").text, "1.500000");
  // 30 points at 1 mm each, shown in metres.
  f.h.drag("add_node/z", {{10, 0}, {30, 0}});
  // The model moves by 30 mm whatever unit the field shows.
  EXPECT_NEAR(f.app.view.new_node_position[2], 30, 1e-9);
  set_length_display_unit(0);
  f.h.frame();
  EXPECT_EQ(f.h.item("add_node/x").text, "1500.000");
  f.h.type("add_node/y", "-250.5");
  EXPECT_EQ(f.app.view.new_node_position[1], -250.5);
  // Typed texts that are not finite numbers change nothing.
  for (const char* typed : {"inf", "-inf", "nan", "1e999"}) {
    f.h.type("add_node/y", typed);
    EXPECT_EQ(f.app.view.new_node_position[1], -250.5) << typed;
  }
  EXPECT_TRUE(f.app.undo_stack.empty());  // typing is not an edit
}

TEST(AddJoint, AProjectWithoutIdentifiersLeftIsNotChanged) {
  test::InterfaceSettings fr;
  CorvaneApp app;
  app.model = one_segment();
  // With next_id at the top of u64, no identifier is left for a new joint.
  app.model.next_id = std::numeric_limits<u64>::max();
  app.view.new_node_position = {0, 500, 0};
  app.redo_stack.push_back(app.model);
  const Model before = app.model;
  EXPECT_EQ(place_joint_at_typed_position(app), "Plus aucun identifiant libre dans le projet — rien n'a été créé.");
  EXPECT_EQ(app.model, before);
  EXPECT_TRUE(app.undo_stack.empty());
  // The refusal also leaves the redo entry, unlike the weld case above.
  EXPECT_EQ(app.redo_stack.size(), 1u);
  // An existing joint needs no identifier: it is still found and selected.
  app.view.new_node_position = {0, 0, 0};
  EXPECT_EQ(place_joint_at_typed_position(app),
            "Le nœud 1 existe déjà à cette position (tolérance de soudure) — sélectionné, rien de créé.");
  EXPECT_EQ(app.view.selected_nodes, std::set<u64>{1});
}

}  // namespace
}  // namespace corvane
