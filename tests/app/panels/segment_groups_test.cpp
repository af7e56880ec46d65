// Segment groups by section in the Model tab.

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/panels/model_tab.h"
#include "app/panels/segment_groups.h"
#include "app/state.h"
#include "panel_fixture.h"

namespace corvane {
namespace {

using test::Harness;

// Sections 1 "IPE 100" and 2 "Tube"; segments (by identifier, from 10 on) of
// 1000 mm each, with the sections given (0 = none, 99 = a section the model
// does not have).
Model with_sections(const std::vector<u64>& sections_of_segments) {
  // The two sections get identifiers 1 and 2, which the tests use; with next_id at 10, each
  // segment creates two new nodes and then itself, so the segments are 12, 15, 18 and so on.
  Model m;
  (void)add_section(m, Section{"IPE 100", shape::IBeam{100, 55, 4.1, 5.7}, {}, {}});
  (void)add_section(m, Section{"Tube", shape::RoundTube{42.4, 2.5}, {}, {}});
  m.next_id = 10;
  for (const u64 sec : sections_of_segments) {
    const u64 a = *add_node(m, {0, 0, 0});
    const u64 b = *add_node(m, {0, 0, 1000});
    const u64 s = *add_segment(m, a, b);
    // 0 leaves the segment without a section; any other value is stored as given, including 99,
    // which names no section in the model.
    if (sec != 0) m.segments.at(s).section = sec;
  }
  return m;
}

// Segments are collected in the container's iteration order, and OrderNamesAndMembers compares
// that list with each group's own.
std::vector<u64> ids_with_section(const Model& m, std::optional<u64> section) {
  std::vector<u64> out;
  for (const auto& [id, s] : m.segments) {
    if (s.section == section) out.push_back(id);
  }
  return out;
}

TEST(SegmentGroups, OrderNamesAndMembers) {
  test::InterfaceSettings fr;
  const Model m = with_sections({2, 99, 0, 1, 2, 0});
  // The group without a section comes first, then sections 1, 2 and 99 by increasing identifier;
  // the missing section 99 is titled by its identifier.
  const std::vector<SegmentGroup> groups = segment_groups(m, {});
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].section, std::nullopt);
  EXPECT_EQ(groups[0].name, "(sans section)");
  EXPECT_EQ(groups[1].section, 1u);
  EXPECT_EQ(groups[1].name, "IPE 100");
  EXPECT_EQ(groups[2].section, 2u);
  EXPECT_EQ(groups[2].name, "Tube");
  EXPECT_EQ(groups[3].section, 99u);
  EXPECT_EQ(groups[3].name, "Section 99");
  for (const SegmentGroup& g : groups) {
    EXPECT_EQ(g.segments, ids_with_section(m, g.section)) << g.name;
    // Each group's members have to be sorted.
    EXPECT_TRUE(std::is_sorted(g.segments.begin(), g.segments.end()));
  }
  // English settings change only the no-section name here; the section names come from the model.
  test::InterfaceSettings en(1);
  EXPECT_EQ(segment_groups(m, {})[0].name, "(no section)");
  // A model without segments has no group; an unused section has none.
  EXPECT_TRUE(segment_groups(with_sections({}), {}).empty());
}

TEST(SegmentGroups, TitlesCountTheHiddenSegments) {
  struct Row {
    std::uint8_t language;
    std::optional<u64> section;
    std::size_t n, hidden;
    const char* title;
  };
  // The title is the count after an em dash; with no hidden segment there is no suffix, some
  // hidden gives "(n masqués)", and all hidden gives "(masqué)", even for a single segment.
  const Row rows[] = {
      {0, 1, 12, 0, "IPE 100 — 12"},
      {0, 1, 12, 3, "IPE 100 — 12 (3 masqués)"},
      {0, 1, 12, 12, "IPE 100 — 12 (masqué)"},
      {0, std::nullopt, 4, 4, "(sans section) — 4 (masqué)"},
      {0, std::nullopt, 1, 1, "(sans section) — 1 (masqué)"},
      {1, std::nullopt, 4, 4, "(no section) — 4 (hidden)"},
      {1, 1, 12, 3, "IPE 100 — 12 (3 hidden)"},
  };
  for (const Row& r : rows) {
    test::InterfaceSettings settings(r.language);
    // All n segments get one section, or none when the row's section is empty.
    const Model m = with_sections(std::vector<u64>(r.n, r.section.value_or(0)));
    std::set<u64> hidden;
    // The first r.hidden segments, in iteration order, are hidden.
    for (const auto& [id, s] : m.segments) {
      if (hidden.size() < r.hidden) hidden.insert(id);
    }
    const std::vector<SegmentGroup> groups = segment_groups(m, hidden);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(segment_group_title(groups[0]), r.title);
  }
}

TEST(SegmentGroups, RowClicksSelectAloneOrToggleWithCtrl) {
  ViewState v;
  // A plain click selects the row alone; with the last argument true, the row is added or removed,
  // as at 505 and 507.
  click_segment_row(v, 5, false, false);
  EXPECT_EQ(v.selected_segments, std::set<u64>{5});
  click_segment_row(v, 6, false, true);
  EXPECT_EQ(v.selected_segments, (std::set<u64>{5, 6}));
  click_segment_row(v, 5, true, true);
  EXPECT_EQ(v.selected_segments, std::set<u64>{6});
  click_segment_row(v, 7, false, false);
  EXPECT_EQ(v.selected_segments, std::set<u64>{7});
  // A plain click with the third argument true, on the only selected row, clears the selection
  // instead of keeping it.
  click_segment_row(v, 7, true, false);  // the only selected row: cleared
  EXPECT_TRUE(v.selected_segments.empty());
}

struct Groups {
  CorvaneApp app;
  Harness h;
  explicit Groups(Model model) {
    app.model = std::move(model);
    // The section is drawn inside a pane on every frame; the constructor runs one frame so that
    // items exist before the first click.
    h.set_body([this](ui::Context& ctx) { test::in_pane(ctx, [&] { segment_groups_section(app, ctx); }); });
    h.frame();
  }
  std::size_t rows_drawn() const {
    std::size_t n = 0;
    // Every Selectable item recorded in the last frame counts as one drawn segment row.
    for (const ui::RecordedItem& item : h.rec.items) n += item.kind == ui::ItemKind::Selectable;
    return n;
  }
};

TEST(SegmentGroups, ALargeGroupListsTwoHundredRowsAndActsOnAll) {
  test::InterfaceSettings fr;
  Groups g(with_sections(std::vector<u64>(250, 1)));
  const std::vector<u64> all = ids_with_section(g.app.model, 1);
  EXPECT_EQ(g.h.item("sec_group#1/title").text, "IPE 100 — 250");
  EXPECT_EQ(g.rows_drawn(), 0u);  // closed at first
  g.h.click("sec_group#1/title");
  // Only 200 of the 250 rows are drawn once the group is open; all[200] is the first one left out.
  EXPECT_EQ(g.rows_drawn(), 200u);
  EXPECT_EQ(g.h.item(fmt::format("sec_group#1/row#{}", all[0])).text, fmt::format("Segment {} — 1000 mm", all[0]));
  EXPECT_FALSE(g.h.has(fmt::format("sec_group#1/row#{}", all[200])));

  // Five hidden beforehand: the selection takes the 245 others.
  for (std::size_t k = 0; k < 5; ++k) g.app.view.hidden_segments.insert(all[k]);
  g.app.view.selected_nodes = {3};
  g.h.frame();
  g.h.click("sec_group#1/select");
  // Select acts on every non-hidden member of the group, not only the drawn rows, and leaves the
  // node selection as it was.
  EXPECT_EQ(g.app.view.selected_segments, std::set<u64>(all.begin() + 5, all.end()));
  EXPECT_EQ(g.app.view.selected_nodes, std::set<u64>{3});
  EXPECT_EQ(g.h.item("sec_group#1/title").text, "IPE 100 — 250 (5 masqués)");

  // The eye hides the rest (and deselects); the group stays open.
  const u64 revision = g.app.model.revision;
  g.h.hover("sec_group#1/eye");
  EXPECT_TRUE(
      g.h.tooltip_shown("Masquer tous les segments de ce groupe : ni affichés ni sélectionnables"));
  g.h.click("sec_group#1/eye");
  // The eye hides all 250 segments, undrawn ones included, clears the segment selection and writes
  // a status line.
  EXPECT_EQ(g.app.view.hidden_segments, std::set<u64>(all.begin(), all.end()));
  EXPECT_TRUE(g.app.view.selected_segments.empty());
  EXPECT_EQ(g.app.status, "IPE 100 : 250 segments masqués.");
  g.h.frame();
  EXPECT_EQ(g.h.item("sec_group#1/title").text, "IPE 100 — 250 (masqué)");
  EXPECT_EQ(g.h.item("sec_group#1/eye").text, "🚫");
  // The group stays open after hiding, still with 200 rows.
  EXPECT_EQ(g.rows_drawn(), 200u);
  // Selecting a wholly hidden group selects nothing.
  g.h.click("sec_group#1/select");
  EXPECT_TRUE(g.app.view.selected_segments.empty());
  // Shown again: not reselected.
  g.h.hover("sec_group#1/eye");
  EXPECT_TRUE(g.h.tooltip_shown("Groupe masqué — cliquer pour réafficher ces segments"));
  g.h.click("sec_group#1/eye");
  EXPECT_TRUE(g.app.view.hidden_segments.empty());
  // Showing the segments again does not bring back the earlier selection.
  EXPECT_TRUE(g.app.view.selected_segments.empty());
  EXPECT_EQ(g.app.status, "IPE 100 : 250 segments réaffichés.");
  // View state only.
  EXPECT_EQ(g.app.model.revision, revision);
  EXPECT_TRUE(g.app.undo_stack.empty());
}

TEST(SegmentGroups, RowClicksInTheHarness) {
  test::InterfaceSettings fr;
  // Segments without a section have item identifiers with no "#id" suffix.
  Groups g(with_sections({0, 0, 0}));  // segments 12, 15, 18
  g.h.click("sec_group/title");
  g.h.click("sec_group/row#15");
  EXPECT_EQ(g.app.view.selected_segments, std::set<u64>{15});
  // Passing true toggles the row instead of replacing the selection.
  g.h.click("sec_group/row#18", true);
  EXPECT_EQ(g.app.view.selected_segments, (std::set<u64>{15, 18}));
  g.h.click("sec_group/row#15", true);
  EXPECT_EQ(g.app.view.selected_segments, std::set<u64>{18});
  g.h.click("sec_group/row#12");
  EXPECT_EQ(g.app.view.selected_segments, std::set<u64>{12});
  // The second plain click on the only selected row clears it.
  g.h.click("sec_group/row#12");
  EXPECT_TRUE(g.app.view.selected_segments.empty());
  // The arrow closes it again.
  g.h.click("sec_group/arrow");
  EXPECT_EQ(g.rows_drawn(), 0u);
}

TEST(SegmentGroups, OpenStateIsKeptBySectionNotByPositionOrTitle) {
  test::InterfaceSettings fr;
  Groups g(with_sections({1, 2, 2}));
  g.h.click("sec_group#2/title");
  EXPECT_TRUE(g.h.has("sec_group#2/select"));
  // A new group before it (segments without section) and a title change.
  const u64 a = *add_node(g.app.model, {5, 0, 0});
  (void)add_segment(g.app.model, a, a - 1);
  // Hiding one segment of section 2 changes that group's title to "(1 masqués)", the plural form
  // even for a single segment.
  g.app.view.hidden_segments.insert(ids_with_section(g.app.model, 2)[0]);
  g.h.frame();
  EXPECT_EQ(g.h.item("sec_group#2/title").text, "Tube — 2 (1 masqués)");
  // The open state follows the section identifier, so section 2 stays open and the groups before
  // it stay closed.
  EXPECT_TRUE(g.h.has("sec_group#2/select"));
  EXPECT_FALSE(g.h.has("sec_group/select"));
  EXPECT_FALSE(g.h.has("sec_group#1/select"));
}

}  // namespace
}  // namespace corvane
