// The project settings rows of the Model tab.

#include <string>

#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/panels/model_tab.h"
#include "app/panels/project_settings.h"
#include "app/state.h"
#include "core/mesh.h"
#include "panel_fixture.h"

namespace corvane {
namespace {

using test::Harness;

// Segments of 1000, 2000 and 350 mm at the automatic count 4, and one of
// 1000 mm set to 9 by hand.
Model four_segments() {
  Model m;
  const u64 o = *add_node(m, {0, 0, 0});
  // Each segment starts at the origin node and ends at a new node on the x axis.
  for (const double x : {1000.0, 2000.0, 350.0}) (void)add_segment(m, o, *add_node(m, {x, 0, 0}));
  const u64 hand = *add_segment(m, o, *add_node(m, {0, 1000, 0}));
  // A hand-set count must survive every change to the rule.
  m.segments.at(hand).subdivisions = 9;
  return m;
}

// Counts are listed in ascending segment id order, which here puts the hand-set segment last.
std::vector<u32> counts(const Model& m) {
  std::vector<u32> out;
  for (const auto& [id, s] : m.segments) out.push_back(s.subdivisions);
  return out;
}

struct Settings {
  CorvaneApp app;
  Harness h;
  explicit Settings(Model model) {
    app.model = std::move(model);
    h.set_body([this](ui::Context& ctx) { test::in_pane(ctx, [&] { model_settings_section(app, ctx); }); });
    // Two frames run before the test acts, so every widget has been drawn at least once.
    h.frame(2);
  }
};

TEST(ProjectSettings, WeldToleranceAndSagittaAreWrittenInPlace) {
  test::InterfaceSettings fr;
  Settings s(four_segments());
  const u64 revision = s.app.model.revision;
  // 20 points at 0.05 mm: + 1 mm.
  s.h.drag("weld_tolerance", {{10, 0}, {20, 0}});
  // The tolerance starts at 0.5 mm, so the one-millimetre drag gives 1.5.
  EXPECT_NEAR(s.app.model.settings.weld_tolerance, 1.5, 1e-9);
  s.h.type("arc_sagitta", "0.001");  // held at 0.01
  EXPECT_EQ(s.app.model.settings.arc_sagitta, 0.01);
  s.h.type("weld_tolerance", "500");  // held at 100
  EXPECT_EQ(s.app.model.settings.weld_tolerance, 100);
  // These two settings are written without an undo snapshot and without raising the revision.
  EXPECT_TRUE(s.app.undo_stack.empty());
  EXPECT_EQ(s.app.model.revision, revision);
  // The labels say millimetres whatever the display unit.
  set_length_display_unit(1);
  s.h.frame();
  EXPECT_EQ(s.h.rec.find_labels("Tolérance de soudure [mm]").size(), 1u);
  // Even with display unit 1 the value is still shown in millimetres.
  EXPECT_EQ(s.h.item("weld_tolerance").text, "100.000");
}

TEST(ProjectSettings, DefaultCountRedividesTheSegmentsThatFollowedTheRule) {
  test::InterfaceSettings fr;
  Settings s(four_segments());
  const Model before = s.app.model;
  s.h.type("default_subdivisions", "6");
  EXPECT_EQ(s.app.model.settings.default_subdivisions, 6u);
  // The three segments that followed the rule go from 4 to 6, and the hand-set 9 stays.
  EXPECT_EQ(counts(s.app.model), (std::vector<u32>{6, 6, 6, 9}));
  EXPECT_EQ(s.app.status,
            "Maillage mis à jour : 3 segment(s) redécoupé(s). Les subdivisions réglées à la main sont conservées.");
  // The change is a single undo step, and undoing it brings back the automatic count of 4.
  ASSERT_EQ(s.app.undo_stack.size(), 1u);
  undo(s.app);
  EXPECT_EQ(counts(s.app.model), (std::vector<u32>{4, 4, 4, 9}));
  // Out of range, typed: held to 1..32.
  s.h.type("default_subdivisions", "0");
  EXPECT_EQ(s.app.model.settings.default_subdivisions, 1u);
  s.h.type("default_subdivisions", "100");
  EXPECT_EQ(s.app.model.settings.default_subdivisions, 32u);
}

TEST(ProjectSettings, MeshSizeRuleSwitchesOnAtHundredAndOff) {
  test::InterfaceSettings fr;
  Settings s(four_segments());
  // The size field appears only while the size rule is on.
  EXPECT_FALSE(s.h.has("mesh_size_rule/size"));
  s.h.click("mesh_size_rule/on");
  ASSERT_EQ(s.app.model.settings.mesh_size, 100.0);
  // ⌈1000 / 100⌉, ⌈2000 / 100⌉, ⌈350 / 100⌉; the hand-set count stays.
  EXPECT_EQ(counts(s.app.model), (std::vector<u32>{10, 20, 4, 9}));
  EXPECT_EQ(s.app.undo_stack.size(), 1u);
  s.h.frame();
  ASSERT_TRUE(s.h.has("mesh_size_rule/size"));
  // Typed below the range: held at 1 mm; ⌈length / 1⌉ clamped to 1000.
  s.h.type("mesh_size_rule/size", "0.5");
  EXPECT_EQ(s.app.model.settings.mesh_size, 1.0);
  // Lengths of 1000, 2000 and 350 at 1 mm give 1000, 2000 clamped to 1000, and 350.
  EXPECT_EQ(counts(s.app.model), (std::vector<u32>{1000, 1000, 350, 9}));
  EXPECT_EQ(s.app.undo_stack.size(), 2u);
  // Infinite, not-a-number and overflowing input is ignored, so the size stays at 1 mm and no undo
  // step is added.
  for (const char* typed : {"inf", "nan", "1e999"}) {
    s.h.type("mesh_size_rule/size", typed);
    EXPECT_EQ(s.app.model.settings.mesh_size, 1.0) << typed;
  }
  EXPECT_EQ(s.app.undo_stack.size(), 2u);
  s.h.click("mesh_size_rule/on");
  EXPECT_FALSE(s.app.model.settings.mesh_size);
  // Switching the rule off brings back the fixed count of 4 and adds a third undo step.
  EXPECT_EQ(counts(s.app.model), (std::vector<u32>{4, 4, 4, 9}));
  EXPECT_EQ(s.app.undo_stack.size(), 3u);
  s.h.frame();
  EXPECT_FALSE(s.h.has("mesh_size_rule/size"));
}

TEST(ProjectSettings, ADragOverSeveralFramesIsOneUndoStep) {
  test::InterfaceSettings fr;
  Settings s(four_segments());
  const Model before = s.app.model;
  // 0.25 per point: 4, 8, 12, 16 points → 5, 6, 7, 8, one frame each.
  s.h.drag("default_subdivisions", {{4, 0}, {8, 0}, {12, 0}, {16, 0}});
  EXPECT_EQ(s.app.model.settings.default_subdivisions, 8u);
  EXPECT_EQ(counts(s.app.model), (std::vector<u32>{8, 8, 8, 9}));
  ASSERT_EQ(s.app.undo_stack.size(), 1u);
  // The single snapshot holds the model as it was before the first frame of the drag.
  EXPECT_EQ(s.app.undo_stack.back(), before);
  EXPECT_EQ(s.app.status, meshing_status(3));
  // Each frame raised the revision: results made before the drag are stale.
  EXPECT_EQ(s.app.model.revision, before.revision + 4);
  undo(s.app);
  EXPECT_EQ(counts(s.app.model), (std::vector<u32>{4, 4, 4, 9}));
  EXPECT_EQ(s.app.model.settings.default_subdivisions, 4u);

  // The same for the mesh size: one step for switching on, one for the drag.
  s.h.click("mesh_size_rule/on");
  s.h.frame();
  const Model at_100 = s.app.model;
  // 5 mm per point: 100 → 150 → 200 → 250.
  s.h.drag("mesh_size_rule/size", {{10, 0}, {20, 0}, {30, 0}});
  EXPECT_EQ(s.app.model.settings.mesh_size, 250.0);
  // At 250 mm: ⌈1000 / 250⌉ = 4, ⌈2000 / 250⌉ = 8, ⌈350 / 250⌉ = 2.
  EXPECT_EQ(counts(s.app.model), (std::vector<u32>{4, 8, 2, 9}));
  ASSERT_EQ(s.app.undo_stack.size(), 2u);
  // The drag's snapshot is the model as it stood just after the rule was switched on at 100.
  EXPECT_EQ(s.app.undo_stack.back(), at_100);
}

TEST(ProjectSettings, StatusTextIsTheSameOnEveryFrameOfAGesture) {
  for (const std::uint8_t language : {0, 1}) {
    test::InterfaceSettings settings(language);
    CorvaneApp app;
    app.model = four_segments();
    // Each language is checked separately, with three rule-following segments redivided.
    reapply_meshing(app, 6, std::nullopt);
    EXPECT_EQ(app.status, meshing_status(3));
    // The later change returns the same text, and the whole gesture leaves one undo entry.
    EXPECT_EQ(apply_meshing_change(app, {7, std::nullopt, false}), meshing_status(3));
    EXPECT_EQ(app.undo_stack.size(), 1u);
  }
  test::InterfaceSettings en(1);
  EXPECT_EQ(meshing_status(12), "Mesh updated: 12 segment(s) re-subdivided. Subdivisions set by hand are kept.");
}

TEST(ProjectSettings, ShearSwitchRaisesTheRevisionWithoutSnapshot) {
  test::InterfaceSettings fr;
  Settings s(four_segments());
  const u64 revision = s.app.model.revision;
  s.h.click("shear");
  // Each click toggles the setting and raises the revision by one, but takes no undo snapshot.
  EXPECT_FALSE(s.app.model.settings.shear_deformation);
  EXPECT_EQ(s.app.model.revision, revision + 1);
  s.h.click("shear");
  EXPECT_TRUE(s.app.model.settings.shear_deformation);
  EXPECT_EQ(s.app.model.revision, revision + 2);
  EXPECT_TRUE(s.app.undo_stack.empty());
}

TEST(ProjectSettings, CountHoverText) {
  test::InterfaceSettings fr;
  Settings s(four_segments());
  // Hovering shows the help text of the count field and then of the size-rule switch.
  s.h.hover("default_subdivisions");
  EXPECT_TRUE(s.h.tooltip_shown(
      "Éléments par segment. Appliqué aux nouveaux segments et à ceux qui suivaient la règle ; les subdivisions "
      "réglées à la main dans l'inspecteur sont conservées."));
  s.h.hover("mesh_size_rule/on");
  EXPECT_TRUE(s.h.tooltip_shown("Prioritaire sur le nombre fixe : ⌈longueur / taille⌉ éléments par segment, pour "
                                "les nouveaux segments et ceux qui suivaient la règle"));
}

}  // namespace
}  // namespace corvane
