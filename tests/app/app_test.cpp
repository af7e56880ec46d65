/*
 * Tests for the program's start and its preferences. They cover the model a new project gets, how
 * preferences carry into a model's meshing and default material, and how CorvaneApp::create reads
 * its project argument, the preference file and the environment. They also cover when dismissing
 * the start-up notice writes the preferences, and how the camera frames the joints. AppTest resets
 * the process-wide language, palette and length unit around each test and gives each test a
 * temporary data folder that write_prefs fills.
 */
#include <cmath>
#include <fstream>
#include <numbers>

#include <gtest/gtest.h>

#include "app/dialogs/preferences_window.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "core/project/project.h"
#include "core/sections.h"
#include "framework/fonts.h"
#include "framework/theme.h"
#include "test_env.h"

namespace corvane {
namespace {

// Identifiers come from one counter: the material takes 1 and the section 2, so next_id is 3.
TEST(NewProject, OneMaterialAndOneSection) {
  const Model m = new_project_model(Preferences{});
  ASSERT_EQ(m.materials.size(), 1u);
  ASSERT_EQ(m.sections.size(), 1u);
  EXPECT_EQ(m.materials.at(1).name, "Acier S355");
  EXPECT_EQ(m.sections.at(2).shape, SectionShape(shape::RoundTube{42.4, 2.5}));
  EXPECT_EQ(m.revision, 2u);
  EXPECT_EQ(m.next_id, 3u);
  EXPECT_TRUE(m.nodes.empty() && m.segments.empty() && m.cases.empty());
  EXPECT_EQ(m.settings.weld_tolerance, 0.5);
  EXPECT_EQ(m.settings.arc_sagitta, 1.0);
  EXPECT_EQ(m.settings.default_subdivisions, 4u);
  EXPECT_FALSE(m.settings.mesh_size);
  EXPECT_TRUE(m.settings.shear_deformation);
  EXPECT_EQ(m.settings.gravity, (Vec3{0, 0, -9810}));

  // A default material found only in the library is added under identifier 3, and the revision
  // goes from 2 to 3.
  Preferences p;
  p.default_material = "Acier S235";
  const Model with_default = new_project_model(p);
  EXPECT_EQ(with_default.revision, 3u);
  EXPECT_EQ(with_default.materials.at(3).name, "Acier S235");
  EXPECT_EQ(with_default.settings.default_material, 3u);
}

TEST(PreferencesToModel, MeshingRule) {
  struct Row {
    MeshRule rule;
    u32 subdivisions;
    std::optional<double> mesh_size;
  };
  // Each row starts from 5 subdivisions and a mesh size of 3. A Count of 0 is raised to 1 and a
  // Count of 33 is lowered to 32. A Size keeps the 5 subdivisions and sets mesh_size, with 0.2 and
  // NaN both giving 1.0 while 25 is kept.
  const Row rows[] = {
      {mesh_rule::Count{0}, 1, std::nullopt},      {mesh_rule::Count{33}, 32, std::nullopt},
      {mesh_rule::Count{7}, 7, std::nullopt},      {mesh_rule::Size{0.2}, 5, 1.0},
      {mesh_rule::Size{25}, 5, 25.0},              {mesh_rule::Size{std::nan("")}, 5, 1.0},
  };
  for (const Row& r : rows) {
    Model m;
    m.settings.default_subdivisions = 5;
    m.settings.mesh_size = 3.0;
    Preferences p;
    p.mesh = r.rule;
    apply_preferences_to_model(p, m);
    EXPECT_EQ(m.settings.default_subdivisions, r.subdivisions);
    EXPECT_EQ(m.settings.mesh_size, r.mesh_size);
    // Meshing preferences change settings without counting as an edit of the model.
    EXPECT_EQ(m.revision, 0u);
  }
}

TEST(PreferencesToModel, DefaultMaterial) {
  Model base = new_project_model(Preferences{});
  Preferences p;
  // Already in the model: chosen, nothing added, revision unchanged.
  p.default_material = "Acier S355";
  Model m = base;
  apply_preferences_to_model(p, m);
  EXPECT_EQ(m.settings.default_material, 1u);
  EXPECT_EQ(m.materials.size(), 1u);
  EXPECT_EQ(m.revision, base.revision);
  // Only in the library: added under the next identifier.
  p.default_material = builtin_materials().back().name;
  m = base;
  apply_preferences_to_model(p, m);
  // The base used identifiers 1 and 2, so the added material takes 3 and next_id moves on to 4.
  EXPECT_EQ(m.settings.default_material, 3u);
  EXPECT_EQ(m.materials.at(3), builtin_materials().back());
  EXPECT_EQ(m.next_id, 4u);
  EXPECT_EQ(m.revision, base.revision + 1);
  // Case-sensitive; unknown: nothing.
  p.default_material = "acier s355";
  m = base;
  apply_preferences_to_model(p, m);
  // An unknown name leaves the whole model equal to the base, default_material included.
  EXPECT_EQ(m, base);
}

// SetUp and TearDown reset the process-wide settings, so a test that switches language, unit or
// palette does not leak into the next one. The notice and view variables are held unset unless a
// test sets them itself.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_language(0);
    ui::set_current_palette(0);
  }
  void TearDown() override {
    set_ui_language(0);
    set_length_display_unit(0);
    ui::set_current_palette(0);
  }
  test::TempAppData app_data;
  test::ScopedEnv no_splash{"CORVANE_NO_SPLASH", std::nullopt};
  test::ScopedEnv wire{"CORVANE_WIREFRAME", std::nullopt}, mesh{"CORVANE_SHOW_MESH", std::nullopt},
      animate{"CORVANE_ANIMATE", std::nullopt};
  ui::Context ctx;

  void write_prefs(const std::string& text) {
    std::filesystem::create_directories(app_data.folder());
    std::ofstream(app_data.folder() / "preferences.json") << text;
  }
};

// The three arguments are a missing file, a file named as Latin-1 text, and text that is not JSON.
// Each one falls back to a fresh project with no path and no error, and the status stays in
// French, language 0.
TEST_F(AppTest, UnusableProjectArgumentGivesANewProjectSilently) {
  test::TempDir dir;
  std::ofstream(dir.path() / "latin1.corvane") << "{\"nom\": \"\xe9\"}";
  std::ofstream(dir.path() / "broken.corvane") << "{not json";
  for (const std::string& arg : {std::string("/nonexistent/projet.corvane"), (dir.path() / "latin1.corvane").string(),
                                (dir.path() / "broken.corvane").string()}) {
    const CorvaneApp app = CorvaneApp::create(ctx, nullptr, {"corvane", arg});
    EXPECT_EQ(app.model, new_project_model(Preferences{})) << arg;
    EXPECT_FALSE(app.project_path);
    EXPECT_FALSE(app.error_text);
    EXPECT_EQ(app.status, "Prêt. Importez une géométrie (Fichier → Importer CAO…) ou ouvrez un projet.");
  }
}

TEST_F(AppTest, StartsFromThePreferences) {
  // The En language, the M unit, the Oscilloscope theme and Count 9 map to language 1, unit 1,
  // palette 2 with a dark theme, and 9 subdivisions. An accepted 0.55.0 leaves the notice open,
  // whereas 0.55.1 closes it in the next test.
  write_prefs(R"({"lang": "En", "length_unit": "M", "appearance": {"theme": "Oscilloscope"},
                  "mesh": {"Count": 9}, "splash_accepted": "0.55.0"})");
  const CorvaneApp app = CorvaneApp::create(ctx, nullptr, {"corvane"});
  EXPECT_EQ(ui_language(), 1);
  EXPECT_EQ(length_display_unit(), 1);
  EXPECT_EQ(ui::current_palette(), 2);
  EXPECT_EQ(ctx.theme_preference, ui::ThemePreference::Dark);
  EXPECT_EQ(app.model.settings.default_subdivisions, 9u);
  EXPECT_EQ(app.status, "Ready. Import a wireframe (File → Import CAD…) or open a project.");
  EXPECT_TRUE(app.splash_open);
  EXPECT_FALSE(app.splash_dont_show);
  EXPECT_EQ(app.camera, OrbitCamera{});
  EXPECT_EQ(app.mode_count, 8u);
  // The start opens the first model epoch: nothing stamped before it is current.
  EXPECT_EQ(current_stamp(app), (ModelStamp{1, app.model.revision}));
  EXPECT_FALSE(is_current(app, ModelStamp{0, app.model.revision}));
  EXPECT_FALSE(app.mesh || app.static_results || app.modal_results || app.study_results);
  EXPECT_FALSE(app.solve_rx || app.study_rx || app.modal_rx || app.progress || app.study_started);
  EXPECT_EQ(ctx.fonts(), ui::build_font_set());
}

TEST_F(AppTest, NoticeFollowsTheAcceptedVersion) {
  write_prefs(R"({"splash_accepted": "0.55.1"})");
  CorvaneApp app = CorvaneApp::create(ctx, nullptr, {"corvane"});
  EXPECT_FALSE(app.splash_open);
  EXPECT_TRUE(app.splash_dont_show);

  write_prefs(R"({"splash_accepted": "0.55.0"})");
  {
    // Setting CORVANE_NO_SPLASH, even to an empty string, keeps the notice shut, whatever version
    // was accepted.
    test::ScopedEnv env("CORVANE_NO_SPLASH", "");
    app = CorvaneApp::create(ctx, nullptr, {"corvane"});
  }
  EXPECT_FALSE(app.splash_open);
  EXPECT_EQ(app.prefs.splash_accepted, "0.55.0");  // left as it is
}

TEST_F(AppTest, ViewStateReadsItsVariables) {
  EXPECT_EQ(initial_view_state(), ViewState{});
  EXPECT_TRUE(ViewState{}.ghost);
  EXPECT_EQ(ViewState{}.animation_period, 2.0);
  // An empty CORVANE_ANIMATE and a CORVANE_WIREFRAME of "0" both turn their flag on, so being set
  // counts and the value does not. show_mesh stays off because its variable is unset.
  test::ScopedEnv a("CORVANE_ANIMATE", ""), w("CORVANE_WIREFRAME", "0");
  const ViewState v = initial_view_state();
  EXPECT_TRUE(v.animate);
  EXPECT_TRUE(v.wireframe_display);
  EXPECT_FALSE(v.show_mesh);
}

TEST_F(AppTest, PreferencesOutcomeSavesAndReports) {
  CorvaneApp app = CorvaneApp::create(ctx, nullptr, {"corvane"});
  app.prefs.mesh = mesh_rule::Count{12};
  // The outcome saves the preferences, copies the mesh rule into the model and reports in status.
  apply_preferences_outcome(app);
  EXPECT_EQ(app.status, "Préférences enregistrées.");
  EXPECT_EQ(app.model.settings.default_subdivisions, 12u);
  EXPECT_EQ(load_preferences().mesh, MeshRule(mesh_rule::Count{12}));

  // A file where the data folder should be: the save fails with the
  // system's reason.
  std::ofstream(app_data.folder().parent_path() / "fichier") << "x";
  test::ScopedEnv blocked("LOCALAPPDATA", platform::path_utf8(app_data.folder().parent_path() / "fichier"));
  app.prefs.mesh = mesh_rule::Count{8};
  apply_preferences_outcome(app);
  // rfind(prefix, 0) == 0 checks that the status starts with the prefix, and the size check
  // requires some reason after it.
  EXPECT_EQ(app.status.rfind("⚠ Préférences non enregistrées : ", 0), 0u) << app.status;
  EXPECT_GT(app.status.size(), std::string("⚠ Préférences non enregistrées : ").size());
}

TEST_F(AppTest, DismissingTheNoticeSavesOnlyAChange) {
  const auto file = app_data.folder() / "preferences.json";
  struct Row {
    bool dont_show;
    std::optional<std::string> accepted;
    std::optional<std::string> after;
    bool written;
  };
  // The file is written only when splash_accepted changes. Ticking the box sets 0.55.1 unless it
  // is already there, and leaving it unticked clears an older value; no change means no write.
  const Row rows[] = {
      {true, "0.55.1", "0.55.1", false},
      {true, std::nullopt, "0.55.1", true},
      {true, "0.54.0", "0.55.1", true},
      {false, "0.54.0", std::nullopt, true},
      {false, std::nullopt, std::nullopt, false},
  };
  for (const Row& r : rows) {
    // The file is removed first so that exists() reflects only this row's dismissal.
    std::filesystem::remove(file);
    CorvaneApp app;
    app.splash_open = true;
    app.splash_dont_show = r.dont_show;
    app.prefs.splash_accepted = r.accepted;
    dismiss_splash(app);
    EXPECT_FALSE(app.splash_open);
    EXPECT_EQ(app.prefs.splash_accepted, r.after);
    EXPECT_EQ(std::filesystem::exists(file), r.written);
    if (r.written) {
      EXPECT_EQ(load_preferences().splash_accepted, r.after);
    }
  }
}

TEST(Camera, FitFramesTheJoints) {
  OrbitCamera cam;
  Model m;
  camera_fit(cam, m);
  EXPECT_EQ(cam, OrbitCamera{});  // no joints: nothing
  (void)add_node(m, {100, 200, 300});
  (void)add_node(m, {100, 200, 300});
  camera_fit(cam, m);
  EXPECT_EQ(cam.target, (Vec3{100, 200, 300}));
  EXPECT_EQ(cam.distance, 5000);  // all at one point: distance unchanged
  Model m2;
  (void)add_node(m2, {0, 0, 0});
  (void)add_node(m2, {3000, 4000, 0});
  camera_fit(cam, m2);
  EXPECT_EQ(cam.target, (Vec3{1500, 2000, 0}));
  // Every joint is 2500 from the centre (3000, 4000 gives a diagonal of 5000). So the distance is
  // 1.2 × 2500 / sin(π/8), about 7839.
  EXPECT_NEAR(cam.distance, 1.2 * 2500 / std::sin(std::numbers::pi / 8), 1e-9);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST_F(AppTest, ProjectArgumentIsOpenedWithItsRevisionRaised) {
  Model m = new_project_model(Preferences{});
  const u64 a = *add_node(m, {0, 0, 0});
  const u64 b = *add_node(m, {3000, 4000, 0});
  (void)add_segment(m, a, b);
  LoadCase c;
  c.name = "Poids propre";
  const u64 case_id = *add_case(m, c);
  (void)add_case(m, LoadCase{"Vent"});
  m.revision = 41;
  test::TempDir dir;
  const auto path = dir.path() / "cadre.corvane";
  std::ofstream(path) << *serialize_model(m);

  write_prefs(R"({"mesh": {"Count": 9}})");
  // Only the first argument after the program name is read; "ignored" has no effect.
  const CorvaneApp app = CorvaneApp::create(ctx, nullptr, {"corvane", path.string(), "ignored"});
  // Opening raises the saved revision by one, from 41 to 42, and the Count 9 preference is not
  // applied to a loaded project.
  EXPECT_EQ(app.model.revision, 42u);
  EXPECT_EQ(app.model.settings.default_subdivisions, 4u);  // a loaded project keeps its settings
  EXPECT_EQ(app.project_path, path);
  // The first case added, not the last, becomes the active one.
  EXPECT_EQ(app.view.active_case, case_id);
  // The camera is fitted to the loaded joints, centred between (0, 0, 0) and (3000, 4000, 0).
  EXPECT_EQ(app.camera.target, (Vec3{1500, 2000, 0}));
  EXPECT_EQ(app.status, "Projet ouvert : 1 segment, 2 cas.");
}

}  // namespace
}  // namespace corvane
