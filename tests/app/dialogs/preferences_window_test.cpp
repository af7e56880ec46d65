// The Preferences window in the program's frames: every change is applied at
// the click, saved in the same frame and copied into the project; the
// re-apply button is one undo step and saves nothing.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/app_frames.h"
#include "app/commands/editing.h"
#include "app/dialogs/preferences_window.h"
#include "core/mesh.h"
#include "core/sections.h"

namespace corvane {
namespace {

// Tests of the Preferences window, driven frame by frame through the app's test frames: each test
// opens the window, acts on widget ids by click, typing or hover, then checks app.prefs, the file
// on disk, the project's settings and the status text. The file is checked in one of three ways:
// reloaded with load_preferences, read whole in binary by this helper for byte-for-byte
// comparisons, or deleted before a click so that its reappearance, or its absence, shows whether
// that click saved. The window starts in French, and most expected texts are French.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class PreferencesWindow : public test::AppFrames {
 protected:
  // Three frames pass before the check, so that the window is built and laid out before any test
  // looks up its items or rect.
  void open() {
    start();
    app.preferences_open = true;
    h.frame(3);
    ASSERT_TRUE(h.has("preferences"));
  }
  // Index in the label list of the last frame, or -1.
  int label_index(std::string_view text) const {
    // Linear search over the last frame's labels; the first match wins, and -1 serves as "not
    // drawn this frame".
    const std::vector<std::string> labels = h.label_texts();
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (labels[i] == text) return static_cast<int>(i);
    }
    return -1;
  }
};

TEST_F(PreferencesWindow, CentredOnTheWindowAndClosedByItsButton) {
  open();
  const ui::Rect w = h.item("preferences").rect;
  EXPECT_NEAR((w.min.x + w.max.x) / 2, 750, 0.5f);
  EXPECT_NEAR((w.min.y + w.max.y) / 2, 475, 0.5f);
  EXPECT_EQ(h.item("preferences").text, "Préférences");
  const ImGuiStyle& style = ImGui::GetStyle();
  // The click point is the title bar's close button: x is the right edge less the frame padding
  // and half a font size, y is the middle of a title bar one font size plus two paddings tall.
  h.click_at({w.max.x - style.FramePadding.x - ImGui::GetFontSize() / 2,
              w.min.y + (ImGui::GetFontSize() + style.FramePadding.y * 2) / 2});
  EXPECT_FALSE(app.preferences_open);
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));  // closing saves nothing
}

TEST_F(PreferencesWindow, SwitchingTheMeshingRuleStartsFromItsOwnDefault) {
  // The file starts with the Size rule at 250 mm, so a Count of 4 after the switch shows that the
  // count comes from the Count rule's default, not from the old size.
  write_prefs(R"({"mesh": {"Size": 250.0}})");
  open();
  ASSERT_EQ(app.prefs.mesh, MeshRule(mesh_rule::Size{250.0}));
  EXPECT_EQ(h.item("preferences/mesh_size").text, "250.000 mm");
  h.click("preferences/mesh_count_rule");
  EXPECT_EQ(app.prefs.mesh, MeshRule(mesh_rule::Count{4}));
  EXPECT_EQ(load_preferences().mesh, MeshRule(mesh_rule::Count{4}));
  EXPECT_EQ(app.model.settings.default_subdivisions, 4u);
  EXPECT_FALSE(app.model.settings.mesh_size);
  EXPECT_EQ(app.status, "Préférences enregistrées.");

  // Set in memory only and never saved; switching back then gives Size 100, the Size default,
  // rather than restoring 250 or using the 9.
  app.prefs.mesh = mesh_rule::Count{9};
  h.frame();
  h.click("preferences/mesh_size_rule");
  EXPECT_EQ(app.prefs.mesh, MeshRule(mesh_rule::Size{100.0}));
  EXPECT_EQ(load_preferences().mesh, MeshRule(mesh_rule::Size{100.0}));
  EXPECT_EQ(app.model.settings.mesh_size, 100.0);
  // A click on the rule already chosen changes nothing.
  std::filesystem::remove(prefs_file());
  // The file was deleted just before this, so its absence after the click proves no save happened.
  h.frame();
  h.click("preferences/mesh_size_rule");
  EXPECT_EQ(app.prefs.mesh, MeshRule(mesh_rule::Size{100.0}));
  EXPECT_FALSE(std::filesystem::exists(prefs_file()));
}

TEST_F(PreferencesWindow, TypedCountsAreBoundedToOneToThirtyTwo) {
  open();
  // Out-of-range counts are clamped rather than refused: 50 becomes 32 and 0 becomes 1, and the
  // saved file holds the clamped value.
  h.type("preferences/mesh_count", "50");
  EXPECT_EQ(app.prefs.mesh, MeshRule(mesh_rule::Count{32}));
  EXPECT_EQ(load_preferences().mesh, MeshRule(mesh_rule::Count{32}));
  h.type("preferences/mesh_count", "0");
  EXPECT_EQ(app.prefs.mesh, MeshRule(mesh_rule::Count{1}));
}

TEST_F(PreferencesWindow, ChoosingTheMaterialAlreadyChosenStillSaves) {
  const std::vector<Material> library = builtin_materials();
  const std::string name = library.at(2).name;
  write_prefs(R"({"default_material": ")" + name + R"("})");
  open();
  EXPECT_EQ(h.item("preferences/prefs_mat").text, name);
  // Deleting the file makes the click on the same material observable: the file exists again only
  // if a save ran.
  std::filesystem::remove(prefs_file());
  h.click("preferences/prefs_mat");
  h.frame();
  // The list entry #2 is the same library index that gave the name above.
  h.click("preferences/prefs_mat/material#2");
  EXPECT_TRUE(std::filesystem::exists(prefs_file()));
  EXPECT_EQ(app.status, "Préférences enregistrées.");
  EXPECT_EQ(app.prefs.default_material, name);
  // The project's default material is now that library material.
  ASSERT_TRUE(app.model.settings.default_material);
  EXPECT_EQ(app.model.materials.at(*app.model.settings.default_material).name, name);
  // "(aucun)" forgets the choice; the project keeps its default.
  const auto kept = app.model.settings.default_material;
  h.click("preferences/prefs_mat");
  h.frame();
  h.click("preferences/prefs_mat/none");
  EXPECT_FALSE(app.prefs.default_material);
  EXPECT_EQ(app.model.settings.default_material, kept);
  h.frame();
  EXPECT_EQ(h.item("preferences/prefs_mat").text, "(aucun)");
}

TEST_F(PreferencesWindow, TheUnsetColourShowsThePalettesDefault) {
  struct Row {
    const char* theme;
    const char* shown;
  };
  // The unset colour shows one of two palette defaults: Paper and Lab share one, and Night and
  // Oscilloscope share the other.
  const Row rows[] = {{"Paper", "#B32470"}, {"Night", "#D94099"}, {"Oscilloscope", "#D94099"}, {"Lab", "#B32470"}};
  for (const Row& r : rows) {
    write_prefs(std::string(R"({"appearance": {"theme": ")") + r.theme + "\"}}");
    open();
    EXPECT_EQ(h.item("preferences/unassigned_color").text, r.shown) << r.theme;
    EXPECT_FALSE(h.has("preferences/unassigned_default")) << r.theme;
  }
  // A chosen colour shows itself, with the way back to the theme's.
  app.prefs.unassigned_color = Rgb{10, 20, 30};
  h.frame();
  EXPECT_EQ(h.item("preferences/unassigned_color").text, "#0A141E");
  h.click("preferences/unassigned_default");
  EXPECT_FALSE(app.prefs.unassigned_color);
  // Returning to the theme's colour writes an explicit null rather than dropping the key.
  EXPECT_NE(read_file(prefs_file()).find("\"unassigned_color\": null"), std::string::npos);
  h.frame();
  EXPECT_FALSE(h.has("preferences/unassigned_default"));
}

TEST_F(PreferencesWindow, ThemeStoredAtOnceColoursFromTheNextFrame) {
  open();
  h.click("preferences/prefs_theme");
  h.frame();
  h.click("preferences/prefs_theme/theme#2");  // Night
  EXPECT_EQ(app.prefs.appearance.theme, ui::Theme::Night);
  // In the frame of the click the theme is stored and saved, but palette 0 is still in use;
  // palette 1 takes effect on the next frame.
  EXPECT_EQ(ui::current_palette(), 0);
  EXPECT_EQ(load_preferences().appearance.theme, ui::Theme::Night);
  h.frame();
  EXPECT_EQ(ui::current_palette(), 1);
  EXPECT_EQ(h.item("preferences/prefs_theme").text, "Tavrin Nuit");
}

TEST_F(PreferencesWindow, EnglishRowsBelowTheLanguageRowInTheSameFrame) {
  open();
  h.click("preferences/lang_en");
  EXPECT_EQ(app.prefs.lang, Language::En);
  // Language value 1 is English, the same value the fault tests compare against.
  EXPECT_EQ(ui_language(), 1);
  // The frame of the click: French above the row, English below it.
  EXPECT_GE(label_index("Langue :"), 0);
  EXPECT_GE(label_index("Appearance:"), 0);
  EXPECT_GE(label_index("Length unit:"), 0);
  EXPECT_EQ(label_index("Apparence :"), -1);
  EXPECT_EQ(h.item("preferences").text, "Préférences");  // the title follows next frame
  EXPECT_EQ(load_preferences().lang, Language::En);
  const ui::Rect before = h.item("preferences").rect;
  // Two frames pass before the title reads English; the centre stays at 750 before and after, even
  // though the title's width changes.
  h.frame(2);
  EXPECT_EQ(h.item("preferences").text, "Preferences");
  const ui::Rect after = h.item("preferences").rect;
  EXPECT_NEAR((after.min.x + after.max.x) / 2, 750, 0.5f);
  EXPECT_NEAR((before.min.x + before.max.x) / 2, 750, 0.5f);
}

TEST_F(PreferencesWindow, MetresAtOnceForTheRowsBelow) {
  open();
  h.click("preferences/unit_m");
  EXPECT_EQ(app.prefs.length_unit, LengthUnit::M);
  EXPECT_EQ(length_display_unit(), 1);
  EXPECT_EQ(load_preferences().length_unit, LengthUnit::M);
  // The mesh size stays in millimetres.
  app.prefs.mesh = mesh_rule::Size{250};
  h.frame();
  EXPECT_EQ(h.item("preferences/mesh_size").text, "250.000 mm");
}

TEST_F(PreferencesWindow, AFailedSaveIsReportedAndTheChangeKept) {
  open();
  // The application data folder cannot be made under a file.
  test::TempDir dir;
  const std::filesystem::path file = dir.path() / "not-a-folder";
  std::ofstream(file) << "x";
  // Pointing LOCALAPPDATA at a regular file makes creating the data folder under it fail, so the
  // save fails.
  test::ScopedEnv env("LOCALAPPDATA", file.string());
  h.click("preferences/mesh_size_rule");
  EXPECT_EQ(app.prefs.mesh, MeshRule(mesh_rule::Size{100.0}));
  EXPECT_EQ(app.model.settings.mesh_size, 100.0);
  const std::string prefix = "⚠ Préférences non enregistrées : ";
  // The change stays applied in the prefs and in the model; the status must start with the warning
  // prefix and carry some reason after it.
  ASSERT_TRUE(app.status.starts_with(prefix)) << app.status;
  EXPECT_GT(app.status.size(), prefix.size());
}

TEST_F(PreferencesWindow, ReapplyingTheMeshingIsOneUndoStepAndSavesNothing) {
  write_prefs(R"({"mesh": {"Count": 6}})");
  open();
  const std::string file_before = read_file(prefs_file());
  Model& m = app.model;
  const u64 a = *add_node(m, {0, 0, 0});
  const u64 b = *add_node(m, {1000, 0, 0});
  // Segment s1 runs 1000 mm, from a to b, and segment s2 runs 2000 mm, from b to c; the rounded-up
  // examples below use these lengths.
  const u64 c = *add_node(m, {1000, 2000, 0});
  const u64 s1 = *add_segment(m, a, b);
  const u64 s2 = *add_segment(m, b, c);
  m.segments.at(s1).subdivisions = 17;  // set by hand
  // Changed so that the undo below is seen to restore the project default together with each
  // segment's count.
  m.settings.default_subdivisions = 2;
  const Model before = m;
  const std::size_t undo_before = app.undo_stack.size();
  h.click("preferences/reapply_meshing");
  // Re-applying adds exactly one undo entry, however many segments it rewrites.
  EXPECT_EQ(app.undo_stack.size(), undo_before + 1);
  EXPECT_EQ(app.model.segments.at(s1).subdivisions, 6u);  // the hand-set count too
  EXPECT_EQ(app.model.segments.at(s2).subdivisions, 6u);
  EXPECT_EQ(app.status, "Maillage recalculé pour tous les segments.");
  EXPECT_EQ(read_file(prefs_file()), file_before);
  undo(app);
  EXPECT_EQ(app.model.segments.at(s1).subdivisions, 17u);
  EXPECT_EQ(app.model.settings.default_subdivisions, 2u);
  EXPECT_EQ(app.model.segments, before.segments);

  // With a mesh size: ⌈length / size⌉ elements.
  app.prefs.mesh = mesh_rule::Size{300.0};
  // The new rule is only in memory, so the file still matches file_before after this second
  // re-apply.
  h.frame();
  h.click("preferences/reapply_meshing");
  EXPECT_EQ(app.model.segments.at(s1).subdivisions, 4u);  // ⌈1000 / 300⌉
  EXPECT_EQ(app.model.segments.at(s2).subdivisions, 7u);  // ⌈2000 / 300⌉
  EXPECT_EQ(read_file(prefs_file()), file_before);
}

TEST_F(PreferencesWindow, HoverTexts) {
  open();
  h.hover("preferences/mesh_size_rule");
  h.frame();
  // The tooltips are checked in French because the interface has not been switched.
  EXPECT_TRUE(h.tooltip_shown("Chaque segment reçoit ⌈longueur / taille⌉ éléments"));
  h.hover("preferences/reapply_meshing");
  h.frame();
  EXPECT_TRUE(h.tooltip_shown("Recalcule le nombre d'éléments de chaque segment du projet courant selon ces réglages "
                              "(remplace les réglages par segment)"));
  h.hover("preferences/unassigned_color");
  h.frame();
  EXPECT_TRUE(h.tooltip_shown("Couleur des segments sans section ou sans matériau dans la vue 3D"));
}

}  // namespace
}  // namespace corvane
