// The Library tab: page switch, built-in pickers, section and material
// editors.

#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/project.h"
#include "app/panels/library_pickers.h"
#include "app/panels/library_tab.h"
#include "app/panels/material_editor.h"
#include "app/panels/section_editor.h"
#include "app/state.h"
#include "app/test_env.h"
#include "core/sections.h"
#include "panel_fixture.h"

namespace corvane {
namespace {

using test::Harness;

// Fixture whose harness draws library_tab inside a pane each frame. The constructor draws one
// frame so items exist before the first click.
struct Library {
  CorvaneApp app;
  Harness h;
  explicit Library(Model model) {
    app.model = std::move(model);
    // The body captures this, so a Library must stay where it was built; a copy's harness would
    // still draw the original app.
    h.set_body([this](ui::Context& ctx) { test::in_pane(ctx, [&] { library_tab(app, ctx); }); });
    h.frame();
  }
  // The "Matériaux" button switches pages; the extra frame draws the material page before items
  // are read.
  void show_materials() {
    h.click("Matériaux");
    h.frame();
  }
};

// Whether the last frame showed the properties line, piece by piece.
bool shows_line(const Harness& h, const std::string& line) {
  // Returns false as soon as any piece is drawn zero times or more than once.
  for (const std::string& piece : properties_line_pieces(line)) {
    if (h.rec.find_labels(piece).size() != 1) return false;
  }
  return true;
}

// Material 1 "Acier S355", section 2 (tube 42.4 × 2.5), as a new project.
Model new_project() { return new_project_model(Preferences{}); }

// ---------------------------------------------------------------- pickers

TEST(LibraryPickers, AStoredIndexBeyondTheLibraryShowsTheLastEntry) {
  test::InterfaceSettings fr;
  Library l(new_project());
  const std::vector<Section> sections = builtin_sections();
  const std::vector<Material> materials = builtin_materials();
  // 99 lies past the end of the built-in list. The picker shows and adds the last entry, and the
  // stored index is left as it is, even after adding.
  l.app.library_section_index = 99;
  l.h.frame();
  EXPECT_EQ(l.h.item("section_library/lib_sec").text, sections.back().name);
  EXPECT_EQ(l.app.library_section_index, 99u);
  l.h.click("section_library/add");
  EXPECT_EQ(l.app.library_section_index, 99u);
  // The added section took the highest identifier, so it is the map's last entry.
  const Section& added = l.app.model.sections.rbegin()->second;
  EXPECT_EQ(added.name, sections.back().name);
  EXPECT_EQ(added.shape, sections.back().shape);

  // The same holds for materials with an index of 1000.
  l.app.library_material_index = 1000;
  l.show_materials();
  EXPECT_EQ(l.h.item("material_library/lib_mat").text, materials.back().name);
  l.h.click("material_library/add");
  EXPECT_EQ(l.app.model.materials.rbegin()->second, materials.back());
  EXPECT_EQ(l.app.library_material_index, 1000u);
}

TEST(LibraryPickers, PickingAnEntryStoresItsPosition) {
  test::InterfaceSettings fr;
  Library l(new_project());
  l.h.click("section_library/lib_sec");
  l.h.frame();
  // One click opens the combo, the next frame draws it, and then entry 5 is picked.
  l.h.click("section_library/lib_sec/entry#5");
  EXPECT_EQ(l.app.library_section_index, 5u);
  l.h.frame();
  const std::string picked = builtin_sections().at(5).name;
  EXPECT_EQ(l.h.item("section_library/lib_sec").text, picked);
  // Switching pages and back keeps both picks.
  l.app.library_material_index = 4;
  l.show_materials();
  EXPECT_EQ(l.h.item("material_library/lib_mat").text, "Inox 304");
  l.h.click("Sections");
  l.h.frame();
  EXPECT_EQ(l.h.item("section_library/lib_sec").text, picked);
  EXPECT_EQ(l.app.library_material_index, 4u);
}

TEST(LibraryPickers, NewAndOpenKeepThePickedEntries) {
  test::TempAppData app_data;
  CorvaneApp app;
  app.model = new_project();
  app.library_section_index = 7;
  app.library_material_index = 3;
  app.view.library_shows_materials = true;
  // The app overload of new_project replaces the project but keeps both indices, while the page
  // goes back to sections.
  new_project(app);
  EXPECT_EQ(app.library_section_index, 7u);
  EXPECT_EQ(app.library_material_index, 3u);
  EXPECT_FALSE(app.view.library_shows_materials);  // a page of the view state
  const auto text = project_to_json(new_project());
  ASSERT_TRUE(text);
  // Loading a project from its JSON text keeps the indices too.
  replace_project(app, "x.corvane", *text);
  EXPECT_EQ(app.library_section_index, 7u);
  EXPECT_EQ(app.library_material_index, 3u);
}

TEST(LibraryPickers, AddedSectionTakesTheDefaultMaterialAsItStands) {
  // Runs once with default material 1 and once with none. The added section links whatever the
  // default is and carries no colour.
  for (const std::optional<u64> dm : {std::optional<u64>(1), std::optional<u64>()}) {
    CorvaneApp app;
    app.model = new_project();
    app.model.settings.default_material = dm;
    // Built-in entry 23, as the name check below confirms.
    app.library_section_index = 23;
    add_library_section(app, builtin_sections());
    const Section& s = app.model.sections.rbegin()->second;
    EXPECT_EQ(s.material, dm);
    EXPECT_EQ(s.name, "IPE 160");
    EXPECT_FALSE(s.color);
  }
}

TEST(LibraryPickers, TheSameSectionTwiceGivesTwoIdentifiersAndUndoesOneAtATime) {
  test::InterfaceSettings fr;
  Library l(new_project());
  l.app.library_section_index = 22;  // IPE 100
  l.h.frame();
  // Read after the first frame, so only the two adds are measured.
  const u64 revision = l.app.model.revision;
  const std::string status = l.app.status;
  l.h.click("section_library/add");
  l.h.click("section_library/add");
  // The new project has one section, number 2, so two adds give sections 3 and 4, each with its
  // own id despite the same name.
  ASSERT_EQ(l.app.model.sections.size(), 3u);
  EXPECT_EQ(l.app.model.sections.at(3).name, "IPE 100");
  EXPECT_EQ(l.app.model.sections.at(4).name, "IPE 100");
  // Each add raises the revision by one and pushes one undo step.
  EXPECT_EQ(l.app.model.revision, revision + 2);
  EXPECT_EQ(l.app.status, status);  // no status line
  EXPECT_TRUE(l.app.view.selected_segments.empty());
  // Both headers, each with its own identity.
  l.h.frame();
  EXPECT_EQ(l.h.item("section#3").text, "IPE 100 (id 3)");
  EXPECT_EQ(l.h.item("section#4").text, "IPE 100 (id 4)");
  ASSERT_EQ(l.app.undo_stack.size(), 2u);
  // One undo removes only the later copy, section 4.
  undo(l.app);
  EXPECT_EQ(l.app.model.sections.size(), 2u);
  EXPECT_TRUE(l.app.model.sections.contains(3));
}

TEST(LibraryPickers, AddedMaterialLeavesTheDefault) {
  CorvaneApp app;
  app.model = new_project();
  app.model.settings.default_material = 1;
  app.library_material_index = 0;
  const u64 revision = app.model.revision;
  add_library_material(app, builtin_materials());
  // Identifiers 1 and 2 are taken, so the material gets 3 and next_id moves to 4; the default
  // stays on material 1.
  EXPECT_EQ(app.model.materials.at(3), builtin_materials().at(0));
  EXPECT_EQ(app.model.settings.default_material, 1u);
  EXPECT_EQ(app.model.next_id, 4u);
  EXPECT_EQ(app.model.revision, revision + 1);
  EXPECT_EQ(app.undo_stack.size(), 1u);
}

TEST(LibraryPickers, NoIdentifierLeftAddsNothing) {
  test::InterfaceSettings fr;
  CorvaneApp app;
  app.model = new_project();
  // With next_id at its maximum, no identifier can be handed out.
  app.model.next_id = std::numeric_limits<u64>::max();
  // An undo step and a redo entry are set up first, so the test can tell that neither stack is
  // touched.
  begin_edit(app);
  app.redo_stack.push_back(app.model);
  const std::vector<ModelSnapshot> undo_before = app.undo_stack, redo_before = app.redo_stack;
  const Model before = app.model;
  add_library_section(app, builtin_sections());
  add_library_material(app, builtin_materials());
  EXPECT_EQ(app.model, before);
  EXPECT_EQ(app.undo_stack, undo_before);
  EXPECT_EQ(app.redo_stack, redo_before);
  // The status message is the only effect of both adds.
  EXPECT_EQ(app.status, "Plus aucun identifiant libre dans le projet — rien n'a été créé.");
}

TEST(LibraryPageSwitch, ButtonsSwitchThePage) {
  test::InterfaceSettings fr;
  Library l(new_project());
  EXPECT_TRUE(l.h.has("section_library/lib_sec"));
  EXPECT_FALSE(l.h.has("material_library/lib_mat"));
  // Each page button sets library_shows_materials, which decides whether the section or the
  // material picker is drawn.
  l.show_materials();
  EXPECT_TRUE(l.app.view.library_shows_materials);
  EXPECT_TRUE(l.h.has("material_library/lib_mat"));
  l.h.click("Sections");
  EXPECT_FALSE(l.app.view.library_shows_materials);
}

// ---------------------------------------------------------------- section editor

TEST(SectionEditor, PropertiesLineOfTheTube) {
  const shape::RoundTube tube{42.4, 2.5};
  // Worked check: the inner diameter is 42.4 − 5 = 37.4, so A = π/4 × (1797.76 − 1398.76) = π/4 ×
  // 399 ≈ 313 mm². Wy is Iy / 21.2 and J is 2 Iy.
  EXPECT_EQ(section_properties_line(tube),
            "A = 313 mm² · Iy = 6.261e4 mm⁴ · Wy = 2.953e3 mm³ · J = 1.252e5 mm⁴");
  // The same figures from the tube's formulas.
  const double di = 42.4 - 5;
  // di is the inner diameter, d − 2t; A and Iy follow the annulus formulas, and the format below
  // rebuilds the same line.
  const double a = std::numbers::pi / 4 * (42.4 * 42.4 - di * di);
  const double i = std::numbers::pi / 64 * (std::pow(42.4, 4) - std::pow(di, 4));
  EXPECT_EQ(section_properties_line(tube),
            fmt::format("A = {:.0f} mm² · Iy = {:.3f}e4 mm⁴ · Wy = {:.3f}e3 mm³ · J = {:.3f}e5 mm⁴", a, i / 1e4,
                        i / 21.2 / 1e3, 2 * i / 1e5));
}

// The new project's tube, its entry open.
struct OneSectionProbe : Library {
  // Opens section 2's header so its editor is drawn.
  OneSectionProbe() : Library(new_project()) { h.click("section#2"); }
};

TEST(SectionEditor, PropertiesLineBreaksOnlyAtItsSeparators) {
  const std::string line = "A = 313 mm² · Iy = 6.261e4 mm⁴ · Wy = 2.953e3 mm³ · J = 1.252e5 mm⁴";
  // The line splits before each " · ", and the dot stays at the head of the following piece.
  EXPECT_EQ(properties_line_pieces(line),
            (std::vector<std::string>{"A = 313 mm²", "· Iy = 6.261e4 mm⁴", "· Wy = 2.953e3 mm³", "· J = 1.252e5 mm⁴"}));
  // A line with no separator is one piece.
  EXPECT_EQ(properties_line_pieces("G"), std::vector<std::string>{"G"});
  // In the pane the pieces wrap as whole pieces, each on the pane.
  test::InterfaceSettings fr;
  OneSectionProbe probe;
  const std::vector<std::string> pieces = properties_line_pieces(line);
  // -1 differs from any label top, so the first piece opens line one.
  float top = -1;
  int lines = 0;
  for (const std::string& piece : pieces) {
    const auto found = probe.h.rec.find_labels(piece);
    ASSERT_EQ(found.size(), 1u) << piece;
    EXPECT_LE(found[0]->rect.max.x, test::kPaneWidth) << piece;
    // A piece whose top differs from the previous one has wrapped onto a new line.
    if (found[0]->rect.min.y != top) ++lines, top = found[0]->rect.min.y;
  }
  // The four pieces fit the pane on two lines, none of them cut.
  EXPECT_EQ(lines, 2);
}

TEST(SectionEditor, WallsStayWithinTheSolidSection) {
  struct Row {
    SectionShape in, out;
    bool thinned;
  };
  // Walls are held within half the solid. A round tube's t is held to d / 2 (42.4 gives 21.2, 4
  // gives 2). A rectangular tube's t is held to half its smaller side (60 gives 30, and exactly 30
  // is kept). An I-beam's third value is held to its width b and its fourth to half its height.
  // Bars have no wall and stay as they are.
  const Row rows[] = {
      {shape::RoundTube{42.4, 30}, shape::RoundTube{42.4, 21.2}, true},
      {shape::RoundTube{4, 2.5}, shape::RoundTube{4, 2}, true},
      {shape::RoundTube{42.4, 2.5}, shape::RoundTube{42.4, 2.5}, false},
      {shape::RectTube{100, 60, 40}, shape::RectTube{100, 60, 30}, true},
      {shape::RectTube{60, 100, 30}, shape::RectTube{60, 100, 30}, false},
      {shape::IBeam{100, 55, 4.1, 60}, shape::IBeam{100, 55, 4.1, 50}, true},
      {shape::IBeam{100, 55, 70, 5.7}, shape::IBeam{100, 55, 55, 5.7}, true},
      {shape::IBeam{100, 55, 55, 50}, shape::IBeam{100, 55, 55, 50}, false},
      {shape::RoundBar{10}, shape::RoundBar{10}, false},
      {shape::RectBar{10, 5}, shape::RectBar{10, 5}, false},
  };
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    SectionShape s = rows[r].in;
    // The return value says whether anything was thinned.
    EXPECT_EQ(keep_walls_physical(s), rows[r].thinned) << r;
    EXPECT_EQ(s, rows[r].out) << r;
  }
}

// One section of the given shape as section 2 of a new project, its header open.
struct OneSection : Library {
  // Replaces section 2's shape in a new project and opens its header.
  explicit OneSection(SectionShape shape) : Library(with_shape(std::move(shape))) {
    h.click("section#2");
  }
  static Model with_shape(SectionShape shape) {
    Model m = new_project();
    m.sections.at(2).shape = std::move(shape);
    return m;
  }
  // Reference into the app model, read again after each edit.
  SectionShape& shape() { return app.model.sections.at(2).shape; }
};

TEST(SectionEditor, TypedAndDraggedWallsAreHeldPhysical) {
  test::InterfaceSettings fr;
  {
    OneSection s(shape::RoundTube{42.4, 2.5});
    const u64 revision = s.app.model.revision;
    // Typing 30 mm on a 42.4 mm tube is held to 21.2. The edit raises the revision once and pushes
    // no undo step.
    s.h.type("section#2/t", "30");
    EXPECT_EQ(s.shape(), (SectionShape{shape::RoundTube{42.4, 21.2}}));
    EXPECT_EQ(s.app.model.revision, revision + 1);
    EXPECT_TRUE(s.app.undo_stack.empty());
  }
  {
    OneSection s(shape::RoundTube{42.4, 2.5});
    // 0.1 mm per point: 384 points to the left, a few frames.
    s.h.drag("section#2/d", {{-100, 0}, {-200, 0}, {-300, 0}, {-384, 0}});
    // The drag lowers d by 38.4 to 4, and t, 2.5, is then held to d / 2 = 2.
    const auto& tube = std::get<shape::RoundTube>(s.shape());
    EXPECT_NEAR(tube.d, 4, 1e-9);
    EXPECT_NEAR(tube.t, 2, 1e-9);
    EXPECT_TRUE(s.app.undo_stack.empty());
  }
  {
    OneSection s(shape::RectTube{100, 60, 5});
    s.h.type("section#2/t", "40");
    // The wall of 40 is held to half the 60 mm side.
    EXPECT_EQ(s.shape(), (SectionShape{shape::RectTube{100, 60, 30}}));
  }
  {
    OneSection s(shape::IBeam{100, 55, 4.1, 5.7});
    s.h.type("section#2/tf", "60");
    s.h.type("section#2/tw", "70");
    // The third value, typed 70, is held to b = 55, and the fourth, typed 60, to h / 2 = 50.
    EXPECT_EQ(s.shape(), (SectionShape{shape::IBeam{100, 55, 55, 50}}));
    // Shrinking the height thins the flanges with it.
    s.h.type("section#2/h", "20");
    // The fourth value follows to 20 / 2 = 10, while the third keeps 55.
    EXPECT_EQ(s.shape(), (SectionShape{shape::IBeam{20, 55, 55, 10}}));
  }
  {
    // A stored section is shown as it is until edited.
    OneSection s(shape::RoundTube{10, 8});
    EXPECT_EQ(s.shape(), (SectionShape{shape::RoundTube{10, 8}}));
    // A wall of 8 on a 10 mm tube exceeds d / 2 yet is shown unchanged.
    EXPECT_EQ(s.h.item("section#2/t").text, "8.00");
  }
}

TEST(SectionEditor, DimensionRangesAndNonFiniteTyping) {
  test::InterfaceSettings fr;
  struct Row {
    SectionShape shape;
    const char* field;
    const char* typed;
    SectionShape out;
  };
  // Typed values are held to each field's range. A tube's d is held to 1–2000, and at 1 its t
  // follows to d / 2 = 0.5; its t is held to at least 0.1. Bar dimensions are held to at least
  // 0.5. An I-beam's h is held to at least 10, pulling its fourth value to 5, and its b to at most
  // 1000. Infinite, NaN and out-of-range "1e999" entries leave the shape as it was.
  const Row rows[] = {
      {shape::RoundTube{42.4, 2.5}, "d", "0", shape::RoundTube{1, 0.5}},
      {shape::RoundTube{42.4, 2.5}, "d", "5000", shape::RoundTube{2000, 2.5}},
      {shape::RoundTube{42.4, 2.5}, "t", "0", shape::RoundTube{42.4, 0.1}},
      {shape::RoundBar{20}, "d", "0.1", shape::RoundBar{0.5}},
      {shape::RectBar{20, 10}, "b", "-4", shape::RectBar{20, 0.5}},
      {shape::IBeam{100, 55, 4.1, 5.7}, "h", "1", shape::IBeam{10, 55, 4.1, 5}},
      {shape::IBeam{100, 55, 4.1, 5.7}, "b", "2000", shape::IBeam{100, 1000, 4.1, 5.7}},
      {shape::RoundTube{42.4, 2.5}, "d", "inf", shape::RoundTube{42.4, 2.5}},
      {shape::RoundTube{42.4, 2.5}, "t", "nan", shape::RoundTube{42.4, 2.5}},
      {shape::RectTube{100, 60, 5}, "h", "1e999", shape::RectTube{100, 60, 5}},
  };
  for (const Row& r : rows) {
    OneSection s(r.shape);
    s.h.type(std::string("section#2/") + r.field, r.typed);
    // The field and typed text name the failing row.
    EXPECT_EQ(s.shape(), r.out) << r.field << " " << r.typed;
  }
}

TEST(SectionEditor, CustomShapeShowsItsStoredPropertiesWithoutRows) {
  test::InterfaceSettings fr;
  SectionProperties p;
  p.a = 1200;
  p.iy = 123400;
  p.wy = 5820;
  p.j = 246800;
  // The stored properties are read back in the same format as computed ones: 123400, 5820 and
  // 246800 show as 1.234e5, 5.820e3 and 2.468e5.
  OneSection s(shape::Custom{p});
  EXPECT_EQ(s.h.rec.find_labels("Propriétés personnalisées (voir fichier projet)").size(), 1u);
  EXPECT_TRUE(shows_line(s.h, "A = 1200 mm² · Iy = 1.234e5 mm⁴ · Wy = 5.820e3 mm³ · J = 2.468e5 mm⁴"));
  // A custom shape has no dimension rows.
  EXPECT_FALSE(s.h.has("section#2/d"));
}

TEST(SectionEditor, RenameKeepsTheHeaderOpenAndIsNotAnEdit) {
  test::InterfaceSettings fr;
  Library l(new_project());
  l.h.click("section#2");
  const u64 revision = l.app.model.revision;
  l.h.click("section#2/name");
  // The characters wait in ImGui's input queue and reach the focused name field over the next
  // frames.
  ImGui::GetIO().AddInputCharactersUTF8(" bis");
  l.h.frame(2);
  EXPECT_EQ(l.app.model.sections.at(2).name, "Tube Ø42.4×2.5 bis");
  // The header label follows the new name but keeps its id, so the header stays open.
  EXPECT_EQ(l.h.item("section#2").text, "Tube Ø42.4×2.5 bis (id 2)");
  EXPECT_TRUE(l.h.has("section#2/delete"));  // still open
  // Renaming is not an edit: no revision rise, no undo step.
  EXPECT_EQ(l.app.model.revision, revision);
  EXPECT_TRUE(l.app.undo_stack.empty());
}

TEST(SectionEditor, RemovingAnotherSectionKeepsTheOpenHeader) {
  test::InterfaceSettings fr;
  Model m = new_project();
  for (std::size_t k : {22u, 22u}) (void)add_section(m, builtin_sections().at(k));  // 3 and 4, both "IPE 100"
  Library l(std::move(m));
  l.h.click("section#4");
  // Both headers are opened, section 4's first.
  l.h.click("section#3");
  const Model before = l.app.model;
  l.h.click("section#3/delete");
  EXPECT_FALSE(l.app.model.sections.contains(3));
  ASSERT_EQ(l.app.undo_stack.size(), 1u);
  // The undo step holds the model as it was before the removal.
  EXPECT_EQ(l.app.undo_stack.back(), before);
  l.h.frame();
  // Removing section 3 leaves section 4's header open; section 2's header was never opened.
  EXPECT_TRUE(l.h.has("section#4/delete"));
  EXPECT_FALSE(l.h.has("section#2/delete"));
}

TEST(SectionEditor, AUsedSectionCannotBeRemoved) {
  test::InterfaceSettings fr;
  Model m = new_project();
  const u64 a = *add_node(m, {0, 0, 0});
  const u64 s = *add_segment(m, a, *add_node(m, {1, 0, 0}));
  m.segments.at(s).section = 2;
  m.segments.at(s).disabled = true;  // disabled segments count
  Library l(std::move(m));
  l.h.click("section#2");
  // A section linked from any segment keeps its delete button disabled, with a tooltip giving the
  // reason.
  EXPECT_FALSE(l.h.item("section#2/delete").enabled);
  l.h.hover("section#2/delete");
  EXPECT_TRUE(l.h.tooltip_shown("Section utilisée par des segments"));
  // Clicking the disabled button removes nothing and pushes no undo step.
  l.h.click("section#2/delete");
  EXPECT_TRUE(l.app.model.sections.contains(2));
  EXPECT_TRUE(l.app.undo_stack.empty());
  // Once the segment has another section, it can go.
  l.app.model.segments.at(s).section.reset();
  l.h.frame();
  EXPECT_TRUE(l.h.item("section#2/delete").enabled);
  l.h.hover("section#2/delete");
  EXPECT_FALSE(l.h.tooltip_shown("Section utilisée par des segments"));
}

TEST(SectionEditor, LinkedMaterialChoiceIsAnEditEvenWhenUnchanged) {
  test::InterfaceSettings fr;
  Model m = new_project();
  m.sections.at(2).material = 77;  // a material the project does not have
  Library l(std::move(m));
  l.h.click("section#2");
  // An identifier the project lacks shows as "(aucun)".
  EXPECT_EQ(l.h.item("section#2/sec_mat#2").text, "(aucun)");
  const u64 revision = l.app.model.revision;
  l.h.click("section#2/sec_mat#2");
  l.h.frame();
  // The combo opens, is drawn, and then material 1 is picked, raising the revision by one.
  l.h.click("section#2/sec_mat#2/material#1");
  EXPECT_EQ(l.app.model.sections.at(2).material, 1u);
  EXPECT_EQ(l.app.model.revision, revision + 1);
  l.h.frame();
  EXPECT_EQ(l.h.item("section#2/sec_mat#2").text, "Acier S355");
  // "(aucun)" when nothing is linked still raises the revision.
  l.app.model.sections.at(2).material.reset();
  l.h.frame();
  l.h.click("section#2/sec_mat#2");
  l.h.frame();
  // Picking the current choice, none, still raises the revision.
  l.h.click("section#2/sec_mat#2/none");
  EXPECT_FALSE(l.app.model.sections.at(2).material);
  EXPECT_EQ(l.app.model.revision, revision + 2);
  // Neither material choice pushes an undo step.
  EXPECT_TRUE(l.app.undo_stack.empty());
}

TEST(SectionEditor, AutomaticColourAndAuto) {
  test::InterfaceSettings fr;
  Model m = new_project();
  // next_id is set to 9, so the section added next gets identifier 9.
  m.next_id = 9;
  (void)add_section(m, Section{"Plat", shape::RectBar{40, 8}, {}, {}});  // section 9
  // With section 2 removed, only section 9's colours are drawn.
  m.sections.erase(2);
  Library l(std::move(m));
  l.h.click("section#9");
  l.h.frame();
  // Entry 9 mod 8 of the table: #DB9940.
  EXPECT_TRUE(test::frame_drew_color(0xDB, 0x99, 0x40));
  // No "auto" button while the colour is automatic.
  EXPECT_FALSE(l.h.has("section#9/auto"));
  // An explicit colour replaces the automatic one in the drawing.
  l.app.model.sections.at(9).color = Rgb{10, 200, 30};
  l.h.frame();
  EXPECT_TRUE(test::frame_drew_color(10, 200, 30));
  EXPECT_FALSE(test::frame_drew_color(0xDB, 0x99, 0x40));
  const u64 revision = l.app.model.revision;
  // "auto" clears the colour as one revision, removes its own button and shows the note on "Par
  // section" mode.
  l.h.click("section#9/auto");
  EXPECT_FALSE(l.app.model.sections.at(9).color);
  EXPECT_EQ(l.app.model.revision, revision + 1);
  l.h.frame();
  EXPECT_FALSE(l.h.has("section#9/auto"));
  EXPECT_EQ(l.h.rec.find_labels("(mode « Par section »)").size(), 1u);
}

TEST(SectionEditor, DimensionDragUpdatesThePropertiesLineInTheSameFrame) {
  test::InterfaceSettings fr;
  OneSection s(shape::RoundTube{42.4, 2.5});
  const u64 revision = s.app.model.revision;
  s.h.type("section#2/d", "50");
  EXPECT_EQ(s.app.model.revision, revision + 1);
  // The line is redrawn from the new diameter in the same frame as the typing, and the old line is
  // gone.
  EXPECT_TRUE(shows_line(s.h, section_properties_line(shape::RoundTube{50, 2.5})));
  EXPECT_FALSE(shows_line(s.h, section_properties_line(shape::RoundTube{42.4, 2.5})));
  EXPECT_TRUE(s.app.undo_stack.empty());
}

// ---------------------------------------------------------------- material editor

TEST(MaterialEditor, ShearModulus) {
  struct Row {
    double e, nu;
    const char* line;
  };
  // The line shows G = E / (2 (1 + ν)) rounded to a whole MPa, so 1000 with ν = 0 gives 500.
  const Row rows[] = {
      {210000, 0.3, "G = 80769 MPa"},   // 210000 / 2.6
      {210000, 0.49, "G = 70470 MPa"},  // 210000 / 2.98
      {69500, 0.33, "G = 26128 MPa"},   // 69500 / 2.66
      {1000, 0, "G = 500 MPa"},
  };
  for (const Row& r : rows) EXPECT_EQ(shear_modulus_line(Material{"m", r.e, r.nu, 7.85e-9, 235}), r.line);
}

struct OneMaterial : Library {
  // Switches to the material page and opens material 1's header.
  OneMaterial() : Library(new_project()) {
    show_materials();
    h.click("material#1");
  }
  Material& material() { return app.model.materials.at(1); }
};

TEST(MaterialEditor, PoissonIsHeldBelowHalfAndDensityShownInGramsPerCubicCentimetre) {
  test::InterfaceSettings fr;
  OneMaterial l;
  EXPECT_EQ(l.h.rec.find_labels("G = 80769 MPa").size(), 1u);
  // Density is stored per mm³ and shown × 1e9 with two decimals, so 7.85e-9 reads 7.85.
  EXPECT_EQ(l.h.item("material#1/density").text, "7.85");
  const u64 revision = l.app.model.revision;
  l.h.type("material#1/nu", "0.6");
  // ν is held to 0.49 and the G line follows: 210000 / 2.98 = 70470.
  EXPECT_EQ(l.material().nu, 0.49);
  EXPECT_EQ(l.h.rec.find_labels("G = 70470 MPa").size(), 1u);
  l.h.type("material#1/density", "2.7");
  // The shown 2.7 is stored as 2.7e-9.
  EXPECT_DOUBLE_EQ(l.material().density, 2.7e-9);
  EXPECT_EQ(l.h.item("material#1/density").text, "2.70");
  EXPECT_EQ(l.app.model.revision, revision + 2);
  l.h.type("material#1/e", "10");
  // E is held to at least 1000, fy to at most 3000, and density to at most 25 in the shown unit.
  EXPECT_EQ(l.material().e, 1000);
  l.h.type("material#1/fy", "5000");
  EXPECT_EQ(l.material().fy, 3000);
  l.h.type("material#1/density", "100");
  EXPECT_DOUBLE_EQ(l.material().density, 25e-9);
  // Infinite and NaN entries in any of the four fields leave the material as it was.
  for (const char* typed : {"inf", "-inf", "nan"}) {
    for (const char* field : {"e", "nu", "fy", "density"}) {
      const Material before = l.material();
      l.h.type(std::string("material#1/") + field, typed);
      EXPECT_EQ(l.material(), before) << field << " " << typed;
    }
  }
  // Five edits moved the revision: ν, density twice, E and fy. The non-finite entries added none,
  // and no edit pushed an undo step.
  EXPECT_EQ(l.app.model.revision, revision + 5);
  EXPECT_TRUE(l.app.undo_stack.empty());
}

TEST(MaterialEditor, DensityIsWrittenBackOnlyWhenChanged) {
  test::InterfaceSettings fr;
  OneMaterial l;
  // A value whose round trip through the shown unit is not exact.
  l.material().density = 6.7491911306158325e-9;  // × 1e9 × 1e-9 gives 6.749191130615833e-9
  const Material before = l.material();
  const u64 revision = l.app.model.revision;
  // Several frames are drawn with the density field showing, and the field must not write its
  // shown value back on its own.
  l.h.frame(3);
  l.h.type("material#1/e", "205000");
  // Editing E leaves the density exactly as stored.
  EXPECT_EQ(l.material().density, before.density);
  EXPECT_EQ(l.app.model.revision, revision + 1);
}

TEST(MaterialEditor, DefaultMaterialTitleStarAndSwitch) {
  test::InterfaceSettings fr;
  Model m = new_project();
  (void)add_material(m, Material{"S235", 210000, 0.3, 7.85e-9, 235});  // 3
  m.settings.default_material = 3;
  Library l(std::move(m));
  l.show_materials();
  // A star prefixes the default material's header.
  EXPECT_EQ(l.h.item("material#3").text, "★ S235 (id 3)");
  EXPECT_EQ(l.h.item("material#1").text, "Acier S355 (id 1)");
  // Material 1 becomes the default: one undo step, the star follows.
  l.h.click("material#1");
  l.h.hover("material#1/default");
  EXPECT_TRUE(l.h.tooltip_shown("Affecté automatiquement aux nouveaux segments (import compris)"));
  // Ticking makes material 1 the default as one undo step, and the star moves to it.
  l.h.click("material#1/default");
  EXPECT_EQ(l.app.model.settings.default_material, 1u);
  EXPECT_EQ(l.app.undo_stack.size(), 1u);
  l.h.frame();
  EXPECT_EQ(l.h.item("material#1").text, "★ Acier S355 (id 1)");
  EXPECT_EQ(l.h.item("material#3").text, "S235 (id 3)");
  // Unticked: no default material.
  l.h.click("material#1/default");
  // Unticking clears the default as a second undo step.
  EXPECT_FALSE(l.app.model.settings.default_material);
  EXPECT_EQ(l.app.undo_stack.size(), 2u);
}

TEST(MaterialEditor, RemovingTheDefaultMaterialClearsTheDefault) {
  test::InterfaceSettings fr;
  Model m = new_project();
  m.settings.default_material = 1;
  Library l(std::move(m));
  l.show_materials();
  l.h.click("material#1");
  const Model before = l.app.model;
  // Removing the default material also clears the default in the same undo step, and undo restores
  // both.
  l.h.click("material#1/delete");
  EXPECT_TRUE(l.app.model.materials.empty());
  EXPECT_FALSE(l.app.model.settings.default_material);
  ASSERT_EQ(l.app.undo_stack.size(), 1u);
  EXPECT_EQ(l.app.undo_stack.back(), before);
  undo(l.app);
  EXPECT_EQ(l.app.model.settings.default_material, 1u);
}

TEST(MaterialEditor, AMaterialUsedOnlyByDisabledSegmentsCannotBeRemoved) {
  test::InterfaceSettings fr;
  Model m = new_project();
  const u64 a = *add_node(m, {0, 0, 0});
  const u64 s = *add_segment(m, a, *add_node(m, {1, 0, 0}));
  m.segments.at(s).material = 1;
  m.segments.at(s).disabled = true;
  Library l(std::move(m));
  l.show_materials();
  l.h.click("material#1");
  // A material linked only from a disabled segment still counts as used.
  EXPECT_FALSE(l.h.item("material#1/delete").enabled);
  l.h.hover("material#1/delete");
  EXPECT_TRUE(l.h.tooltip_shown("Matériau utilisé par des segments"));
  // The click removes nothing.
  l.h.click("material#1/delete");
  EXPECT_TRUE(l.app.model.materials.contains(1));
}

TEST(MaterialEditor, RenameIsNotAnEdit) {
  test::InterfaceSettings fr;
  OneMaterial l;
  const u64 revision = l.app.model.revision;
  l.h.click("material#1/name");
  ImGui::GetIO().AddInputCharactersUTF8("X");
  l.h.frame(2);
  // The typed character is appended to the name with no revision rise, and the header stays open.
  EXPECT_EQ(l.material().name, "Acier S355X");
  EXPECT_EQ(l.app.model.revision, revision);
  EXPECT_TRUE(l.h.has("material#1/delete"));
}

}  // namespace
}  // namespace corvane
