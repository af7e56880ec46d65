// The sensors and configurations sections of the Study tab: their edits as
// tables, their widgets through headless frames.

#include <set>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "app/harness.h"
#include "app/job_fixture.h"
#include "app/panels/study_tab.h"
#include "app/state.h"

namespace corvane {
namespace {

using test::Harness;
using test::ScopedLanguage;

// ------------------------------------------------------------ edits

TEST(StudyTab, CombinationCountTakesAtMostTwelveConfigurations) {
  // The count shown is two to the power of the number of configurations, capped at twelve: 0 gives
  // 1, 3 gives 8, and both 12 and 13 give 4096.
  const std::pair<std::size_t, const char*> rows[] = {
      {0, "1 combinaisons"}, {1, "2 combinaisons"}, {3, "8 combinaisons"}, {12, "4096 combinaisons"},
      {13, "4096 combinaisons"},  // a project file may hold more; the study takes twelve
  };
  // Streaming k into the failure message names the row that failed, since all rows share one
  // expectation.
  for (const auto& [k, text] : rows) EXPECT_EQ(combinations_text(k), text) << k;
  // The French rows above need no language scope. From here to the end of the test, texts come in
  // English, so the same count of 3 reads "8 combinations".
  ScopedLanguage english(1);
  EXPECT_EQ(combinations_text(3), "8 combinations");
}

// Builds an app through the real add path, so each configuration carries its undo snapshot and
// generated name. Since a thirteenth add is refused, any k above twelve still yields twelve; the
// per-call change flag is discarded.
CorvaneApp app_with_configurations(std::size_t k) {
  CorvaneApp app;
  for (std::size_t i = 0; i < k; ++i) {
    bool changed = false;
    add_configuration(app, changed);
  }
  return app;
}

TEST(StudyTab, NewConfigurationsAreNamedByTheirCountAndTakeTheSelection) {
  CorvaneApp app = app_with_configurations(2);
  ASSERT_EQ(app.model.configurations.size(), 2u);
  EXPECT_EQ(app.model.configurations[0].name, "Config 1");
  EXPECT_EQ(app.model.configurations[1].name, "Config 2");
  // Each accepted add pushes one undo snapshot, so two adds leave two.
  EXPECT_EQ(app.undo_stack.size(), 2u);

  // Names are not unique: after removing "Config 1" the next one is "Config 2" again.
  bool changed = false;
  // The empty third argument is the selection the groups were drawn with; a removal does not read
  // it.
  apply_configuration_requests(app, {.remove = 0}, {}, changed);
  EXPECT_TRUE(changed);
  // The selection is set before the add because a new configuration takes the current segment
  // selection as its deactivated set, as checked just below.
  app.view.selected_segments = {4, 9};
  // The name comes from the count after the add: one configuration is left, so the new one is
  // "Config 2" and duplicates the kept one.
  add_configuration(app, changed);
  ASSERT_EQ(app.model.configurations.size(), 2u);
  EXPECT_EQ(app.model.configurations[0].name, "Config 2");
  EXPECT_EQ(app.model.configurations[1].name, "Config 2");
  EXPECT_EQ(app.model.configurations[1].deactivated, (std::set<u64>{4, 9}));

  // Twelve at most: the thirteenth is refused and leaves no trace.
  CorvaneApp full = app_with_configurations(12);
  // A full copy of the model and the snapshot count let the refused add be checked for leaving
  // nothing behind.
  const Model before = full.model;
  const std::size_t snapshots = full.undo_stack.size();
  changed = false;
  add_configuration(full, changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(full.model, before);
  EXPECT_EQ(full.undo_stack.size(), snapshots);
  // The enable test for the add button follows the same twelve-configuration cap.
  EXPECT_FALSE(can_add_configuration(full.model));
}

TEST(StudyTab, RequestsAppliedInOrder) {
  struct Row {
    const char* what;
    ConfigurationRequests requests;
    std::vector<std::set<u64>> contents;  // of the configurations afterwards
    std::set<u64> selection;              // the view's afterwards
    // snapshots is the number of undo steps the requests must push, and changed is the flag they
    // must set.
    std::size_t snapshots;
    bool changed;
  };
  // Three configurations holding {1}, {2}, {3}; the groups were drawn with {7, 8, 9} selected.
  const Row rows[] = {
      {"nothing", {}, {{1}, {2}, {3}}, {7, 8, 9}, 0, false},
      {"fill replaces, never merges", {.from_selection = 1}, {{1}, {7, 8, 9}, {3}}, {7, 8, 9}, 1, true},
      {"show touches the selection only", {.show = 2}, {{1}, {2}, {3}}, {3}, 0, false},
      {"removal", {.remove = 0}, {{2}, {3}}, {7, 8, 9}, 1, true},
      {"a later request follows its configuration", {.remove = 0, .show = 2}, {{2}, {3}}, {3}, 1, true},
      {"a request on the removed one is dropped", {.remove = 1, .from_selection = 1}, {{1}, {3}}, {7, 8, 9}, 1, true},
      {"an earlier one keeps its place", {.remove = 2, .from_selection = 0}, {{7, 8, 9}, {2}}, {7, 8, 9}, 2, true},
      {"positions past the end do nothing", {.remove = 5, .from_selection = 3, .show = 3}, {{1}, {2}, {3}},
       {7, 8, 9}, 0, false},
  };
  // Positions in a request refer to the list as drawn, before the removal. With remove = 0 and
  // show = 2, the configuration that was third ({3}) now sits at position 1 and still gets shown.
  // With remove = 2 and from_selection = 0, position 0 is unaffected and filled, giving two
  // snapshots, one per edit.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CorvaneApp app;
    // Configuration Ck deactivates only segment k, so each one's contents identify it after a
    // removal.
    for (u64 k = 1; k <= 3; ++k) app.model.configurations.push_back({"C" + std::to_string(k), {k}});
    app.view.selected_segments = {7, 8, 9};
    // A node selection is set so the test can check that no request ever touches it.
    app.view.selected_nodes = {5};
    const u64 revision = app.model.revision;
    bool changed = false;
    apply_configuration_requests(app, r.requests, {7, 8, 9}, changed);
    std::vector<std::set<u64>> contents;
    for (const Configuration& c : app.model.configurations) contents.push_back(c.deactivated);
    EXPECT_EQ(contents, r.contents);
    EXPECT_EQ(app.view.selected_segments, r.selection);
    EXPECT_EQ(app.view.selected_nodes, (std::set<u64>{5}));
    EXPECT_EQ(app.undo_stack.size(), r.snapshots);
    EXPECT_EQ(changed, r.changed);
    // Even a removal that sets changed leaves the revision as it was.
    EXPECT_EQ(app.model.revision, revision);  // the section raises it, once
  }
}

TEST(StudyTab, SensorToolAndReadingsButton) {
  ViewState view;
  toggle_sensor_tool(view);
  EXPECT_TRUE(std::holds_alternative<tool::AddSensor>(view.tool_mode));
  toggle_sensor_tool(view);
  EXPECT_TRUE(std::holds_alternative<tool::NoTool>(view.tool_mode));
  view.tool_mode = tool::DeleteNodes{};  // another tool: the button switches to sensors
  toggle_sensor_tool(view);
  EXPECT_TRUE(std::holds_alternative<tool::AddSensor>(view.tool_mode));

  // Each row is: a sensor present, results present, and the expected enabled state. Only the row
  // with both is enabled.
  const std::tuple<bool, bool, bool> rows[] = {
      {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const auto& [sensor, results, enabled] : rows) {
    CorvaneApp app;
    if (sensor) app.model.sensors.push_back({"Capteur 1", 3});
    // A default-constructed stamped result is enough to enable the button in these rows.
    if (results) app.static_results = Stamped<StaticResults>{};
    EXPECT_EQ(readings_button_enabled(app), enabled) << sensor << results;
  }
}

// ------------------------------------------------------------ frames

class StudyTabFrames : public ::testing::Test {
 protected:
  // Each frame draws both sections in one 312 × 950 window, sharing a single change flag, the way
  // the tab does.
  void SetUp() override {
    h.set_body([this](ui::Context& ctx) {
      test::in_window(ctx, [&] {
        // The flag starts from preset_change so a test can stand in for an edit made earlier in
        // the same frame.
        bool changed = preset_change;
        sensors_section(app, ctx, changed);
        configurations_section(app, ctx, changed);
      }, {312, 950});
    });
  }

  Harness h;
  CorvaneApp app;
  // When set, every frame starts as if already changed, which the revision test uses to count
  // rises per frame.
  bool preset_change = false;
};

TEST_F(StudyTabFrames, SensorRowsRenameAndRemove) {
  h.frame(2);
  EXPECT_EQ(h.rec.find_labels("Aucun capteur.").size(), 1u);
  EXPECT_FALSE(h.item("sensor_readings_button").enabled);
  // The tooltip must show even while the button is disabled, which is when it explains what the
  // readings are.
  h.hover("sensor_readings_button");
  EXPECT_TRUE(h.tooltip_shown("Tableau des valeurs relevées aux capteurs, cas par cas"));

  app.model.sensors = {{"Capteur 1", 4}, {"Capteur 2", 7}};
  h.frame();
  EXPECT_TRUE(h.rec.find_labels("Aucun capteur.").empty());
  // Each sensor row labels its node; the second sensor sits on node 7.
  EXPECT_EQ(h.rec.find_labels("nœud 7").size(), 1u);
  // Widget ids follow "sensor#<position>/<part>", so position 1 is the second sensor.
  EXPECT_EQ(h.item("sensor#1/name").text, "Capteur 2");
  EXPECT_FALSE(h.item("sensor_readings_button").enabled);  // no results yet
  app.static_results = Stamped<StaticResults>{};
  h.frame();
  h.click("sensor_readings_button");
  // The button only sets the flag that opens the readings window; nothing else changes here.
  EXPECT_TRUE(app.sensor_readings_open);

  // A rename raises the revision, without an undo step.
  u64 revision = app.model.revision;
  // Typing inserts into the existing text, so the check is that 'X' appears somewhere in the name,
  // not that the name equals "X".
  h.type("sensor#0/name", "X");
  EXPECT_NE(app.model.sensors[0].name.find('X'), std::string::npos);
  EXPECT_GT(app.model.revision, revision);
  EXPECT_TRUE(app.undo_stack.empty());

  // A removal is one undo step and one revision.
  revision = app.model.revision;
  h.click("sensor#0/remove");
  ASSERT_EQ(app.model.sensors.size(), 1u);
  EXPECT_EQ(app.model.sensors[0].name, "Capteur 2");
  EXPECT_EQ(app.undo_stack.size(), 1u);
  // Exactly one rise for the removal, not one for the snapshot and another for the edit.
  EXPECT_EQ(app.model.revision, revision + 1);

  // After switching to English, the node label of the same row becomes "joint 7".
  ScopedLanguage english(1);
  h.frame();
  EXPECT_EQ(h.rec.find_labels("joint 7").size(), 1u);
  // Removing the last sensor brings back the empty-list text, now in English.
  h.click("sensor#0/remove");
  EXPECT_EQ(h.rec.find_labels("No sensor.").size(), 1u);
}

TEST_F(StudyTabFrames, SensorToolButtonTogglesTheTool) {
  h.frame(2);
  h.click("sensor_tool");
  EXPECT_TRUE(std::holds_alternative<tool::AddSensor>(app.view.tool_mode));
  h.click("sensor_tool");
  EXPECT_TRUE(std::holds_alternative<tool::NoTool>(app.view.tool_mode));
  EXPECT_EQ(app.model, Model{});  // the tool only: the sensors come from clicks in the view
}

TEST_F(StudyTabFrames, OneRevisionRiseAFrameWhateverChanged) {
  app.model.sensors = {{"A", 1}, {"B", 2}};
  app.model.configurations = {{"C", {1}}};
  h.frame(2);
  const u64 revision = app.model.revision;
  preset_change = true;  // an edit earlier in the frame, then the removal of a sensor
  h.click("sensor#0/remove");
  // Two frames ran (press, release); each had its change flag set once.
  EXPECT_EQ(app.model.revision, revision + 2);
  // With no edit and no preset flag, a further frame must leave the revision where the two-frame
  // click put it.
  preset_change = false;
  h.frame();
  EXPECT_EQ(app.model.revision, revision + 2);
}

TEST_F(StudyTabFrames, ConfigurationGroups) {
  h.frame(2);
  // Zero configurations still give one combination, the full structure.
  EXPECT_EQ(h.rec.find_labels("1 combinaisons").size(), 1u);
  // No rows are drawn without configurations, so no name field exists.
  EXPECT_FALSE(h.has("configuration#0/name"));

  h.click("add_configuration");
  h.click("add_configuration");
  ASSERT_EQ(app.model.configurations.size(), 2u);
  EXPECT_EQ(h.rec.find_labels("4 combinaisons").size(), 1u);
  // The fill button needs a segment selection, and the show button needs a non-empty
  // configuration.
  EXPECT_FALSE(h.item("configuration#0/from_selection").enabled);  // nothing selected
  EXPECT_FALSE(h.item("configuration#0/show").enabled);            // an empty configuration

  // "↥" with three segments selected: replaced, not merged.
  app.model.configurations[1].deactivated = {99};
  app.view.selected_segments = {3, 5, 8};
  h.frame();
  u64 revision = app.model.revision;
  h.click("configuration#1/from_selection");
  EXPECT_EQ(app.model.configurations[1].deactivated, (std::set<u64>{3, 5, 8}));
  EXPECT_EQ(app.model.revision, revision + 1);
  h.frame();  // the requests are applied after the groups: the count shows on the next frame
  // The row's count text reads the configuration after the requests applied in the previous frame.
  EXPECT_EQ(h.rec.find_labels("3 segments désactivés").size(), 1u);
  h.hover("configuration#1/from_selection");
  EXPECT_TRUE(h.tooltip_shown("Remplacer le contenu de la configuration par les segments sélectionnés"));

  // "👁 Voir" touches the selection only.
  app.view.selected_segments.clear();
  const Model model = app.model;
  const std::size_t snapshots = app.undo_stack.size();
  h.frame();
  h.click("configuration#1/show");
  EXPECT_EQ(app.view.selected_segments, (std::set<u64>{3, 5, 8}));
  EXPECT_EQ(app.model, model);
  EXPECT_EQ(app.undo_stack.size(), snapshots);
  h.hover("configuration#1/show");
  EXPECT_TRUE(h.tooltip_shown("Sélectionner ces segments dans la vue"));

  // "✖" on the first of two leaves the second.
  app.model.configurations[0].name = "Premier";
  app.model.configurations[1].name = "Second";
  h.frame();
  revision = app.model.revision;
  // Removing position 0 moves "Second" to position 0, with its deactivated set intact.
  h.click("configuration#0/remove");
  ASSERT_EQ(app.model.configurations.size(), 1u);
  EXPECT_EQ(app.model.configurations[0].name, "Second");
  EXPECT_EQ(app.model.configurations[0].deactivated, (std::set<u64>{3, 5, 8}));
  EXPECT_EQ(app.model.revision, revision + 1);
  h.frame();
  EXPECT_EQ(h.item("configuration#0/name").text, "Second");
  // After the removal only one row is drawn, so position 1 has no widgets.
  EXPECT_FALSE(h.has("configuration#1/name"));
}

TEST_F(StudyTabFrames, TwelveConfigurationsAtMost) {
  // Pushing directly bypasses the add path, so these twelve leave no undo snapshots and all share
  // the name "C".
  for (int k = 0; k < 12; ++k) app.model.configurations.push_back({"C", {}});
  h.frame(2);
  EXPECT_FALSE(h.item("add_configuration").enabled);
  h.hover("add_configuration");
  EXPECT_TRUE(h.tooltip_shown("12 configurations au maximum"));
  // At twelve the count reaches its cap of 4096.
  EXPECT_EQ(h.rec.find_labels("4096 combinaisons").size(), 1u);

  app.model.configurations.push_back({"C", {}});  // thirteen, as a project file may hold
  h.frame();
  EXPECT_EQ(h.rec.find_labels("4096 combinaisons").size(), 1u);

  // resize(3) keeps the first three configurations, which puts the button below the cap.
  app.model.configurations.resize(3);
  h.frame();
  EXPECT_TRUE(h.item("add_configuration").enabled);
  h.hover("add_configuration");
  // An enabled add button shows no tooltip; only the disabled state explains itself.
  EXPECT_TRUE(h.rec.tooltips.empty());
  ScopedLanguage english(1);
  // Growing back to twelve appends default configurations, which disables the button again for the
  // English tooltip.
  app.model.configurations.resize(12);
  h.frame();
  h.hover("add_configuration");
  EXPECT_TRUE(h.tooltip_shown("12 configurations at most"));
}

}  // namespace
}  // namespace corvane
