// The Cases tab: the load case list, supports, loads and deactivated
// segments of the active case, as views and actions, and through headless
// frames of the left panel.

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/harness.h"
#include "app/job_fixture.h"
#include "app/panels/case_editors.h"
#include "app/panels/cases_tab.h"
#include "app/panels/left.h"
#include "app/state.h"
#include "framework/kit.h"

namespace corvane {
namespace {

using test::Harness;
using test::ScopedLanguage;

// Two segments on three joints (ids 1–5: joints 1, 2, 3, segments 4, 5), one
// case with a fixed and a pinned support, a nodal force and a distributed
// load; the case is active and segment 5 is selected.
struct SmallFrame {
  CorvaneApp app;
  u64 case_id = 0;

  SmallFrame() {
    Model& m = app.model;
    const u64 a = *add_node(m, {0, 0, 0});
    const u64 b = *add_node(m, {1000, 0, 0});
    const u64 c = *add_node(m, {2000, 0, 0});
    (void)*add_segment(m, a, b);
    (void)*add_segment(m, b, c);
    LoadCase lc;
    lc.name = "Cas 1";
    Support fixed{a, {}};
    fixed.dof.fill(0.0);
    Support pinned{c, {0.0, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt}};
    lc.supports = {fixed, pinned};
    lc.loads = {load::NodalForce{b, {0, 0, -1000}}, load::Distributed{4, {0, 0, -500}, LoadFrame::Global}};
    case_id = *add_case(m, lc);
    app.view.active_case = case_id;
    app.view.selected_segments = {5};
    app.view.left_tab = LeftTab::Cases;
  }
  LoadCase& active() { return app.model.cases.at(case_id); }
};

// The left panel alone, in a pane-sized window.
void draw_panel(CorvaneApp& app, ui::Context& ctx) {
  test::in_window(ctx, [&] { show_left_panel(app, ctx); }, {312, 950});
}

// Items are keyed by case identifier, not name, so two cases with one name still get distinct
// items.
std::string case_item(u64 id, const char* what) { return "case#" + std::to_string(id) + "/" + what; }

// ------------------------------------------------------------ the action table

TEST(CasesTab, EveryActionTakesItsUndoStepAndRevisionRise) {
  struct Row {
    const char* what;
    std::function<void(SmallFrame&, Harness&)> act;
    std::size_t undo_rise;
    u64 revision_rise;
  };
  const Row rows[] = {
      {"new case", [](SmallFrame&, Harness& h) { h.click("new_case"); }, 1, 1},
      {"duplicate", [](SmallFrame&, Harness& h) { h.click("duplicate_case"); }, 1, 1},
      {"delete", [](SmallFrame&, Harness& h) { h.click("delete_case"); }, 1, 1},
      {"include box", [](SmallFrame& f, Harness& h) { h.click(case_item(f.case_id, "enabled")); }, 0, 0},
      {"support switch", [](SmallFrame&, Harness& h) { h.click("support#0/switch"); }, 1, 1},
      {"support removal", [](SmallFrame&, Harness& h) { h.click("support#1/remove"); }, 1, 1},
      {"distributed loads", [](SmallFrame&, Harness& h) { h.click("add_distributed_load"); }, 1, 1},
      {"one frame of a load drag", [](SmallFrame&, Harness& h) { h.drag("load#0/x", {{5, 0}}); }, 0, 1},
      {"two frames of a load drag", [](SmallFrame&, Harness& h) { h.drag("load#0/x", {{5, 0}, {9, 0}}); }, 0, 2},
      {"local box", [](SmallFrame&, Harness& h) { h.click("load#1/local"); }, 0, 1},
      {"load removal", [](SmallFrame&, Harness& h) { h.click("load#0/remove"); }, 1, 1},
      {"deactivate selection", [](SmallFrame&, Harness& h) { h.click("deactivate_selection"); }, 1, 1},
      {"deactivate an already deactivated selection",
       [](SmallFrame& f, Harness& h) {
         f.active().deactivated = {5};
         h.frame();
         h.click("deactivate_selection");
       },
       1, 1},
      {"reactivate selection", [](SmallFrame&, Harness& h) { h.click("reactivate_selection"); }, 1, 1},
      {"reactivate all",
       [](SmallFrame& f, Harness& h) {
         f.active().deactivated = {4};
         h.frame();
         h.click("reactivate_all");
       },
       1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SmallFrame f;
    Harness h([&](ui::Context& ctx) { draw_panel(f.app, ctx); });
    // Two frames before measuring, so the panel's items exist and the counts start from a drawn
    // state.
    h.frame(2);
    const std::size_t undo = f.app.undo_stack.size();
    const u64 revision = f.app.model.revision;
    r.act(f, h);
    h.frame();
    // The undo stack starts empty and gains at most one step here, so the unsigned difference
    // cannot wrap.
    EXPECT_EQ(f.app.undo_stack.size() - undo, r.undo_rise);
    EXPECT_EQ(f.app.model.revision - revision, r.revision_rise);
  }
}

TEST(CasesTab, ClicksChangeWhatTheirButtonsSay) {
  SmallFrame f;
  Harness h([&](ui::Context& ctx) { draw_panel(f.app, ctx); });
  h.frame(3);
  // Settled: an idle frame asks for no other.
  EXPECT_FALSE(h.ctx.repaint_deadline());
  // A drag of 5 points at 10 N per point.
  h.drag("load#0/x", {{5, 0}});
  // The force starts at 0 in x; 5 points at the force row's speed of 10 N gives 50 N.
  EXPECT_EQ(std::get<load::NodalForce>(f.active().loads[0]).f[0], 50);
  h.click("load#1/local");
  EXPECT_EQ(std::get<load::Distributed>(f.active().loads[1]).frame, LoadFrame::Local);
  h.click("support#0/switch");
  EXPECT_EQ(support_kind(f.active().supports[0]), SupportKind::Pinned);
  // Unchecking the include box writes the flag alone.
  const u64 revision = f.app.model.revision;
  h.click(case_item(f.case_id, "enabled"));
  EXPECT_FALSE(f.active().enabled);
  // The include flag changes without a revision, as the action table also shows.
  EXPECT_EQ(f.app.model.revision, revision);
  // The tools carry the case active at the click.
  h.click("add_support");
  // The tool keeps the case identifier taken at the click, not a reference to the active case.
  EXPECT_EQ(f.app.view.tool_mode, ToolMode(tool::AddSupport{f.case_id}));
  h.click("add_nodal_load");
  EXPECT_EQ(f.app.view.tool_mode, ToolMode(tool::AddLoad{f.case_id}));
}

TEST(CasesTab, TypedNonFiniteLoadComponentChangesNothing) {
  SmallFrame f;
  Harness h([&](ui::Context& ctx) { draw_panel(f.app, ctx); });
  h.frame(2);
  const Model before = f.app.model;
  // 1e999 parses to infinity and is refused like inf and nan.
  for (const char* typed : {"inf", "nan", "1e999"}) {
    h.type("load#0/z", typed);
    h.frame();
  }
  EXPECT_EQ(f.app.model, before);
  h.type("load#0/z", "-2500.5");
  h.frame();
  EXPECT_EQ(std::get<load::NodalForce>(f.active().loads[0]).f[2], -2500.5);
  // A typed value raises the revision but takes no undo step.
  EXPECT_EQ(f.app.model.revision, before.revision + 1);
  EXPECT_TRUE(f.app.undo_stack.empty());
}

// ------------------------------------------------------------ the case list

TEST(CasesTab, NewCaseNames) {
  // The name counts existing cases: with 2 cases the next is "Cas 3", whatever names are already
  // in use.
  EXPECT_EQ(new_case_name(0), "Cas 1");
  EXPECT_EQ(new_case_name(2), "Cas 3");
  {
    ScopedLanguage english(1);
    EXPECT_EQ(new_case_name(0), "Case 1");
  }
  CorvaneApp empty;
  create_load_case(empty);
  ASSERT_EQ(empty.model.cases.size(), 1u);
  const auto& [id, c] = *empty.model.cases.begin();
  // A new case is created enabled, with no supports, loads, self weight or deactivated segments,
  // and becomes active.
  EXPECT_EQ(c, (LoadCase{"Cas 1", {}, {}, false, {}, true}));
  EXPECT_EQ(empty.view.active_case, id);

  // Names are not unique: after a deletion a second "Cas 3" appears.
  CorvaneApp app;
  (void)add_case(app.model, LoadCase{"Cas 1"});
  (void)add_case(app.model, LoadCase{"Cas 3"});
  create_load_case(app);
  std::vector<std::string> names;
  for (const auto& [cid, lc] : app.model.cases) names.push_back(lc.name);
  // Cases are listed in identifier order, so the new case comes last.
  EXPECT_EQ(names, (std::vector<std::string>{"Cas 1", "Cas 3", "Cas 3"}));
}

TEST(CasesTab, DuplicateCopiesEveryFieldUnderTheNameOfTheLanguageAtTheClick) {
  SmallFrame f;
  f.active().name = "Cas 1 (copie)";
  f.active().self_weight = true;
  f.active().enabled = false;
  f.active().deactivated = {4};
  const LoadCase original = f.active();
  duplicate_active_case(f.app);
  ASSERT_EQ(f.app.model.cases.size(), 2u);
  // The copy takes the largest identifier, found through rbegin of the ordered map.
  const u64 copy_id = f.app.model.cases.rbegin()->first;
  EXPECT_EQ(f.app.view.active_case, copy_id);
  LoadCase expected = original;
  // The suffix is appended to the current name, so an existing "(copie)" gains a second one.
  expected.name = "Cas 1 (copie) (copie)";
  EXPECT_EQ(f.app.model.cases.at(copy_id), expected);
  EXPECT_EQ(f.active(), original);

  ScopedLanguage english(1);
  // The original becomes active again, so the English suffix is added to its name, not to the
  // copy's.
  f.app.view.active_case = f.case_id;
  duplicate_active_case(f.app);
  EXPECT_EQ(f.app.model.cases.rbegin()->second.name, "Cas 1 (copie) (copy)");
}

TEST(CasesTab, DeleteMakesTheSmallestIdentifierActive) {
  CorvaneApp app;
  for (const u64 id : {3, 5, 9}) app.model.cases[id] = LoadCase{"Cas " + std::to_string(id)};
  app.model.next_id = 10;
  app.view.active_case = 5;
  delete_active_case(app);
  // The smallest remaining identifier wins, not the one next to the deleted case.
  EXPECT_EQ(app.view.active_case, 3u);  // not the neighbour 9
  EXPECT_FALSE(app.model.cases.contains(5));

  CorvaneApp single;
  (void)add_case(single.model, LoadCase{"Cas 1"});
  single.view.active_case = single.model.cases.begin()->first;
  EXPECT_TRUE(load_case_buttons_view(single).duplicate_enabled);
  EXPECT_TRUE(load_case_buttons_view(single).delete_enabled);
  delete_active_case(single);
  EXPECT_TRUE(single.model.cases.empty());
  EXPECT_EQ(single.view.active_case, std::nullopt);
  const LoadCaseButtonsView v = load_case_buttons_view(single);
  EXPECT_FALSE(v.duplicate_enabled);
  EXPECT_FALSE(v.delete_enabled);
  EXPECT_EQ(v.new_text, "➕ Nouveau cas");
  // One undo step brings the case back.
  undo(single);
  EXPECT_EQ(single.model.cases.size(), 1u);
}

TEST(CasesTab, ACreationTheModelRefusesChangesNothing) {
  SmallFrame f;
  f.app.model.next_id = std::numeric_limits<u64>::max();
  // A full undo stack keeps its oldest snapshot, the redo stack stays.
  for (u64 k = 0; k < kUndoLimit; ++k) {
    f.app.undo_stack.push_back(f.app.model);
    // Distinct revisions make each snapshot different, so any dropped or reordered step would
    // break the equality below.
    f.app.undo_stack.back().revision = k;
  }
  const std::vector<ModelSnapshot> undo_before = f.app.undo_stack;
  f.app.redo_stack.push_back(f.app.model);
  const Model before = f.app.model;
  create_load_case(f.app);
  duplicate_active_case(f.app);
  EXPECT_EQ(f.app.model, before);
  EXPECT_EQ(f.app.undo_stack, undo_before);
  EXPECT_EQ(f.app.redo_stack.size(), 1u);
  // Neither refused action moves the active case off the existing one.
  EXPECT_EQ(f.app.view.active_case, f.case_id);
  EXPECT_EQ(f.app.status, "Plus aucun identifiant libre dans le projet — rien n'a été créé.");
}

TEST(CasesTab, TwoCasesOfOneNameAreTwoRows) {
  CorvaneApp app;
  // Fields in order: name, supports, loads, self weight, deactivated segments, enabled; both cases
  // start excluded.
  const u64 first = *add_case(app.model, LoadCase{"Cas 3", {}, {}, false, {}, false});
  const u64 second = *add_case(app.model, LoadCase{"Cas 3", {}, {}, false, {}, false});
  app.view.left_tab = LeftTab::Cases;
  Harness h([&](ui::Context& ctx) { draw_panel(app, ctx); });
  h.frame(2);
  // Items are keyed by identifier, so equal names give no duplicate item identifiers.
  EXPECT_TRUE(h.rec.duplicate_ids.empty());
  h.click(case_item(second, "enabled"));
  EXPECT_TRUE(app.model.cases.at(second).enabled);
  EXPECT_FALSE(app.model.cases.at(first).enabled);
  h.hover(case_item(first, "enabled"));
  EXPECT_TRUE(h.tooltip_shown("Inclure dans le calcul"));
  h.click(case_item(first, "name"));
  EXPECT_EQ(app.view.active_case, first);
  EXPECT_TRUE(h.item(case_item(first, "name")).text == "Cas 3");
  EXPECT_TRUE(h.rec.duplicate_ids.empty());
}

// ------------------------------------------------------------ supports

TEST(CasesTab, SupportKindsAndTheSwitch) {
  using D = std::array<std::optional<double>, 6>;
  const std::optional<double> no;
  const D fixed_zero{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  const D pinned_zero{0.0, 0.0, 0.0, no, no, no};
  struct Row {
    const char* what;
    D dof;
    const char* label;
    D switched;
  };
  const Row rows[] = {
      {"six non-zero values", {1.5, -2.0, 3.0, 0.1, 0.2, 0.3}, "Encastrement", pinned_zero},
      {"fixed", fixed_zero, "Encastrement", pinned_zero},
      {"pinned with a settlement", {0.0, 0.0, -4.0, no, no, no}, "Rotule", fixed_zero},
      {"ux and uz", {0.0, no, 0.0, no, no, no}, "Personnalisé", fixed_zero},
      {"translations and rx", {0.0, 0.0, 0.0, 0.0, no, no}, "Personnalisé", fixed_zero},
      {"rotations only", {no, no, no, 0.0, 0.0, 0.0}, "Personnalisé", fixed_zero},
      {"nothing", {no, no, no, no, no, no}, "Personnalisé", fixed_zero},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Support s{12, r.dof};
    EXPECT_EQ(support_row_label(s), std::string("Nœud 12 — ") + r.label);
    switch_support(s);
    EXPECT_EQ(s.dof, r.switched);
    EXPECT_EQ(s.node, 12u);
  }
  ScopedLanguage english(1);
  EXPECT_EQ(support_row_label(Support{7, fixed_zero}), "Node 7 — Fixed");
  EXPECT_EQ(support_row_label(Support{7, pinned_zero}), "Node 7 — Pinned");
  EXPECT_EQ(support_row_label(Support{7, {}}), "Node 7 — Custom");
}

TEST(CasesTab, SupportRequestsApplySwitchThenRemoval) {
  SmallFrame f;
  const Support pinned = f.active().supports[1];
  // The switch runs before the removal: row 1 becomes fixed, then row 0 goes, leaving the former
  // row 1 first. Each request takes its own undo step.
  apply_support_requests(f.app, f.case_id, {.switch_row = 1, .remove_row = 0});
  ASSERT_EQ(f.active().supports.size(), 1u);
  EXPECT_EQ(f.active().supports[0].node, pinned.node);
  EXPECT_EQ(support_kind(f.active().supports[0]), SupportKind::Fixed);
  EXPECT_EQ(f.app.undo_stack.size(), 2u);

  // Rows the case does not have, or a case the model does not have: nothing.
  const Model before = f.app.model;
  // With one support left, rows 1 and 7 both lie past the end, and case 999 does not exist, so
  // nothing is applied.
  apply_support_requests(f.app, f.case_id, {.switch_row = 1, .remove_row = 7});
  apply_support_requests(f.app, 999, {.switch_row = 0, .remove_row = 0});
  EXPECT_EQ(f.app.model, before);
  EXPECT_EQ(f.app.undo_stack.size(), 2u);
}

TEST(CasesTab, RemovingTheFirstOfTwoSupportsOnOneJointLeavesTheSecond) {
  SmallFrame f;
  Support second{1, {0.0, 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt}};
  f.active().supports = {f.active().supports[0], second};
  Harness h([&](ui::Context& ctx) { draw_panel(f.app, ctx); });
  h.frame(2);
  EXPECT_EQ(h.rec.find_labels("Nœud 1 — Encastrement").size(), 1u);
  EXPECT_EQ(h.rec.find_labels("Nœud 1 — Rotule").size(), 1u);
  // Removal goes by row, not by joint, so only the first of the two supports on joint 1 leaves.
  h.click("support#0/remove");
  ASSERT_EQ(f.active().supports.size(), 1u);
  EXPECT_EQ(f.active().supports[0], second);
  h.frame();
  EXPECT_TRUE(h.rec.find_labels("Nœud 1 — Encastrement").empty());
  EXPECT_FALSE(h.has("support#1/remove"));
  h.hover("support#0/switch");
  EXPECT_TRUE(h.tooltip_shown("Encastrement ↔ rotule"));
}

// ------------------------------------------------------------ loads

TEST(CasesTab, LoadRows) {
  struct Row {
    Load load;
    const char* fr;
    const char* en;
    double speed;
    bool box;
  };
  const Row rows[] = {
      {load::NodalForce{4, {}}, "F nœud 4 [N]", "F node 4 [N]", 10, false},
      {load::NodalMoment{4, {}}, "M nœud 4 [N·mm]", "M node 4 [N·mm]", 100, false},
      {load::Distributed{7, {}, LoadFrame::Local}, "F seg. 7 [N]", "F seg. 7 [N]", 10, true},
  };
  for (const Row& r : rows) {
    const LoadRowView v = load_row_view(r.load);
    EXPECT_EQ(v.label, r.fr);
    EXPECT_EQ(v.speed, r.speed);
    EXPECT_EQ(v.frame_box, r.box);
    EXPECT_EQ(v.hover.has_value(), r.box);
    ScopedLanguage english(1);
    EXPECT_EQ(load_row_view(r.load).label, r.en);
  }
  EXPECT_EQ(load_row_view(load::Distributed{}).hover,
            "Force totale sur le segment, répartie uniformément sur sa longueur");
  ViewState view;
  // The distributed-load button needs at least one selected segment.
  EXPECT_FALSE(loads_view(view).distributed_enabled);
  view.selected_segments = {3};
  EXPECT_TRUE(loads_view(view).distributed_enabled);
}

TEST(CasesTab, LoadValuesReadAsTyped) {
  const std::pair<double, int> rows[] = {
      {-1000, 0}, {0, 0}, {-0.0, 0}, {12.5, 1}, {0.1, 1}, {-2500.25, 2}, {1.0 / 3.0, 6}, {1e15, 0},
  };
  for (const auto& [value, decimals] : rows) EXPECT_EQ(load_value_decimals(value), decimals) << value;
}

TEST(CasesTab, LoadValuesThatDoNotFitAreRoundedNotCut) {
  // With room for n characters: the fewest decimals that read the value
  // back, fewer while its text is wider than the room, down to none. The
  // share of 2 kN a cut gives a third of a member, −666.666…: −666.6667 in
  // nine characters, −666.67 in seven, never −666.6666.
  struct Row {
    double value;
    std::size_t room;
    int decimals;
    const char* shown;
  };
  const Row rows[] = {
      {-2000.0 / 3, 100, 6, "-666.666667"}, {-2000.0 / 3, 9, 4, "-666.6667"}, {-2000.0 / 3, 7, 2, "-666.67"},
      {-2000.0 / 3, 4, 0, "-667"},          {-2500.25, 8, 2, "-2500.25"},     {-2500.25, 7, 1, "-2500.2"},
      {1000.0 / 3, 8, 4, "333.3333"},       {-1000, 3, 0, "-1000"},           {0.1, 100, 1, "0.1"},
  };
  for (const Row& r : rows) {
    // Only the text's length decides whether it fits in these rows.
    const auto fits = [&](std::string_view text) { return text.size() <= r.room; };
    const int decimals = load_value_decimals(r.value, fits);
    EXPECT_EQ(decimals, r.decimals) << r.value << " in " << r.room;
    EXPECT_EQ(fmt::format("{:.{}f}", r.value, decimals), r.shown) << r.value << " in " << r.room;
  }
}

TEST(CasesTab, ASharedLoadIsShownRoundedWithinItsField) {
  // A member of 3 kN cut in three: each piece carries −1000 N, and a piece
  // of a 2 kN member cut in three −666.666… N: the field shows it rounded
  // to what fits in it whole.
  SmallFrame f;
  std::get<load::Distributed>(f.active().loads[1]).f = {0, 0, -2000.0 / 3};
  Harness h([&](ui::Context& ctx) { draw_panel(f.app, ctx); });
  h.frame(2);
  const ui::RecordedItem& z = h.item("load#1/z");
  const std::size_t dot = z.text.find('.');
  ASSERT_NE(dot, std::string::npos) << z.text;
  // Decimals are counted back from the drawn text, so the check holds whatever width the font
  // gives the field.
  const int decimals = static_cast<int>(z.text.size() - dot - 1);
  EXPECT_LT(decimals, 6) << z.text;
  EXPECT_EQ(z.text, fmt::format("{:.{}f}", -2000.0 / 3, decimals));
  // The rounded text must fit whole within the field's drawn width.
  EXPECT_LE(ui::text_size(h.ctx, z.text).x, z.rect.width()) << z.text;
}

TEST(CasesTab, DistributedLoadsOnTheSelectedSegmentsThatExist) {
  CorvaneApp app;
  Model& m = app.model;
  const u64 a = *add_node(m, {0, 0, 0}), b = *add_node(m, {1, 0, 0});
  // Segments are inserted by hand at 3 and 7, and next_id is raised past them so later identifiers
  // do not collide.
  m.segments[3] = Segment{a, b};
  m.segments[7] = Segment{b, a};
  m.next_id = 100;
  const u64 id = *add_case(m, LoadCase{"Cas 1", {}, {load::NodalForce{a, {1, 2, 3}}}});
  app.view.selected_segments = {7, 3, 99};  // 99 no longer exists
  const u64 revision = m.revision;
  EXPECT_EQ(add_distributed_loads_from_selection(app, id), 2u);
  // New loads come in ascending segment order, 3 before 7, after the existing force, each −1000 in
  // z in the global frame; segment 99 is skipped.
  const std::vector<Load> expected{load::NodalForce{a, {1, 2, 3}},
                                   load::Distributed{3, {0, 0, -1000}, LoadFrame::Global},
                                   load::Distributed{7, {0, 0, -1000}, LoadFrame::Global}};
  EXPECT_EQ(m.cases.at(id).loads, expected);
  // Two loads added in one call take one revision and one undo step.
  EXPECT_EQ(m.revision, revision + 1);
  EXPECT_EQ(app.undo_stack.size(), 1u);
  // The selection keeps the deleted segment 99 as it was.
  EXPECT_EQ(app.view.selected_segments, (std::set<u64>{3, 7, 99}));

  // Only a deleted segment selected: nothing at all.
  app.view.selected_segments = {99};
  app.redo_stack.push_back(m);
  const Model before = m;
  EXPECT_EQ(add_distributed_loads_from_selection(app, id), 0u);
  EXPECT_EQ(m, before);
  EXPECT_EQ(app.undo_stack.size(), 1u);
  // When nothing is added, even the redo entry stays.
  EXPECT_EQ(app.redo_stack.size(), 1u);
}

TEST(CasesTab, LoadRequests) {
  struct Row {
    const char* what;
    LoadRequests requests;
    std::size_t loads_left;
    std::size_t undo_rise;
    u64 revision_rise;
  };
  const Row rows[] = {
      {"nothing", {}, 2, 0, 0},
      {"fields changed", {std::nullopt, true}, 2, 0, 1},
      {"removal", {0, false}, 1, 1, 1},
      {"removal and changes in one frame: one rise", {0, true}, 1, 1, 1},
      {"a row the case does not have", {5, false}, 2, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SmallFrame f;
    const Load second = f.active().loads[1];
    const u64 revision = f.app.model.revision;
    apply_load_requests(f.app, f.case_id, r.requests);
    EXPECT_EQ(f.active().loads.size(), r.loads_left);
    EXPECT_EQ(f.app.undo_stack.size(), r.undo_rise);
    EXPECT_EQ(f.app.model.revision - revision, r.revision_rise);
    if (r.loads_left == 1) {
      EXPECT_EQ(f.active().loads[0], second);
    }
  }
}

TEST(CasesTab, ALongLoadListDrawsOnlyTheRowsInSight) {
  SmallFrame f;
  // 500 rows make a list far taller than the 950-point window.
  f.active().loads.assign(500, load::NodalForce{2, {0, 0, -1000}});
  Harness h([&](ui::Context& ctx) { draw_panel(f.app, ctx); });
  h.frame();
  // The test expects the first frame to record even the last row.
  ASSERT_TRUE(h.has("load#499/x"));
  const float below = h.item("reactivate_all").rect.min.y;
  h.frame();
  // Rows out of sight are skipped at the height they took: what follows the
  // list stays where it was.
  EXPECT_TRUE(h.has("load#0/x"));
  EXPECT_FALSE(h.has("load#499/x"));
  // Skipped rows keep their height, so the buttons below the list do not move.
  EXPECT_EQ(h.item("reactivate_all").rect.min.y, below);
  // A removal in sight still applies.
  h.click("load#0/remove");
  EXPECT_EQ(f.active().loads.size(), 499u);
}

// ------------------------------------------------------------ deactivated segments

TEST(CasesTab, DeactivationButtons) {
  struct Row {
    const char* what;
    std::set<u64> before, selection;
    DeactivationAction action;
    std::set<u64> after;
  };
  using A = DeactivationAction;
  const Row rows[] = {
      {"deactivate", {}, {4, 5}, A::DeactivateSelection, {4, 5}},
      {"already deactivated", {4}, {4}, A::DeactivateSelection, {4}},
      {"a deleted segment is not taken", {}, {5, 99}, A::DeactivateSelection, {5}},
      {"reactivate part of the selection", {4}, {4, 5}, A::ReactivateSelection, {}},
      {"reactivate what is not there", {5}, {4}, A::ReactivateSelection, {5}},
      {"reactivate all", {4, 5}, {}, A::ReactivateAll, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SmallFrame f;
    // A second case with segment 4 deactivated, to show that each action touches only the case it
    // is given.
    const u64 other = *add_case(f.app.model, LoadCase{"Cas 2", {}, {}, false, {4}});
    f.active().deactivated = r.before;
    f.app.view.selected_segments = r.selection;
    const u64 revision = f.app.model.revision;
    apply_deactivation(f.app, f.case_id, r.action);
    EXPECT_EQ(f.active().deactivated, r.after);
    // Every action takes one revision and one undo step, even one that changes nothing.
    EXPECT_EQ(f.app.model.revision, revision + 1);
    EXPECT_EQ(f.app.undo_stack.size(), 1u);
    EXPECT_EQ(f.app.view.selected_segments, r.selection);
    EXPECT_EQ(f.app.model.cases.at(other).deactivated, (std::set<u64>{4}));
  }
}

TEST(CasesTab, DeactivationView) {
  LoadCase c;
  ViewState view;
  DeactivationView v = deactivation_view(c, view);
  EXPECT_EQ(v.count_text, "Segments désactivés : 0");
  EXPECT_FALSE(v.selection_enabled);
  EXPECT_FALSE(v.reactivate_all_enabled);
  c.deactivated = {4, 9, 12};
  v = deactivation_view(c, view);
  EXPECT_EQ(v.count_text, "Segments désactivés : 3");
  // The selection buttons depend on a selection existing, not on the deactivated count.
  EXPECT_FALSE(v.selection_enabled);
  EXPECT_TRUE(v.reactivate_all_enabled);
  view.selected_segments = {1};
  EXPECT_TRUE(deactivation_view(c, view).selection_enabled);
  ScopedLanguage english(1);
  v = deactivation_view(c, view);
  EXPECT_EQ(v.count_text, "Deactivated segments: 3");
  EXPECT_EQ(v.deactivate_text, "Deactivate selection");
  EXPECT_EQ(v.reactivate_text, "Reactivate selection");
  EXPECT_EQ(v.reactivate_all_text, "Reactivate all");
}

TEST(CasesTab, TheTabDrawsItsButtonsEnabledAsTheirViewsSay) {
  SmallFrame f;
  f.app.view.selected_segments.clear();
  Harness h([&](ui::Context& ctx) { draw_panel(f.app, ctx); });
  h.frame(2);
  EXPECT_FALSE(h.item("add_distributed_load").enabled);
  EXPECT_FALSE(h.item("deactivate_selection").enabled);
  EXPECT_FALSE(h.item("reactivate_selection").enabled);
  EXPECT_FALSE(h.item("reactivate_all").enabled);
  h.hover("add_distributed_load");
  EXPECT_TRUE(h.tooltip_shown("Charge uniforme sur les segments sélectionnés"));
  EXPECT_EQ(h.rec.find_labels("Segments désactivés : 0").size(), 1u);
  // Without an active case, duplicate and delete are disabled, new stays enabled, and the support
  // tools are not drawn.
  f.app.view.active_case.reset();
  h.frame();
  EXPECT_FALSE(h.item("duplicate_case").enabled);
  EXPECT_FALSE(h.item("delete_case").enabled);
  EXPECT_TRUE(h.item("new_case").enabled);
  EXPECT_FALSE(h.has("add_support"));
}

}  // namespace
}  // namespace corvane
