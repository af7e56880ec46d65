#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include <gtest/gtest.h>

#include "app/commands/action_guard.h"
#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/exports.h"
#include "app/commands/import_driver.h"
#include "app/commands/project.h"
#include "app/commands/unsaved_changes.h"
#include "app/dialogs_fixture.h"
#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/test_env.h"
#include "core/project/project.h"

namespace corvane {
namespace {

using Kind = PlatformEventKind;
namespace fs = std::filesystem;

const fs::path kFrameProject = platform::path_from_utf8(CORVANE_SOURCE_DIR "/tests/app/data/frame.corvane");

// The status line of the program started with the project text written to
// `file` and named on its command line, the preferences choosing `language`.
std::string status_when_started_with(const fs::path& file, const std::string& text, std::uint8_t language) {
  EXPECT_TRUE(platform::write_file_atomic(file, text));
  test::TempAppData app_data;
  fs::create_directories(app_data.folder());
  EXPECT_TRUE(platform::write_file_atomic(app_data.folder() / "preferences.json",
                                          language == 1 ? R"({"lang": "En"})" : "{}"));
  test::ScopedEnv no_notice("CORVANE_NO_SPLASH", "1");
  ui::Context ctx;
  return CorvaneApp::create(ctx, nullptr, {"corvane", platform::path_utf8(file)}).status;
}

class ProjectTest : public test::ScriptedDialogsTest {
 protected:
  void SetUp() override {
    ScriptedDialogsTest::SetUp();
    app.model = new_project_model(app.prefs);
    app.status = "avant";
  }
  // What a refused file must leave as it was.
  void expect_unchanged(const Model& model, std::size_t undo_depth) {
    EXPECT_EQ(app.model, model);
    EXPECT_EQ(app.undo_stack.size(), undo_depth);
    EXPECT_EQ(app.project_path, std::optional<fs::path>("/avant/ancien.corvane"));
    EXPECT_EQ(app.status, "avant");
  }
  test::TempDir dir;
  CorvaneApp app;
};

TEST(FrameFixture, TheProjectFileHoldsTheFrame) {
  const auto loaded = load_project(platform::read_file(kFrameProject).value());
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(*loaded, test::frame_model());
}

TEST_F(ProjectTest, RefusedFilesChangeNothingButTheErrorWindow) {
  app.project_path = "/avant/ancien.corvane";
  begin_edit(app);
  (void)add_node(app.model, {1, 2, 3});
  const Model before = app.model;
  std::string newer = serialize_model(test::frame_model()).value();
  newer.replace(newer.find("\"format_version\": 2"), 19, "\"format_version\": 3");
  struct Row {
    std::string bytes;
    std::uint8_t language;
    std::string error;
  };
  const Row rows[] = {
      {newer, 0, "Version de fichier 3 non prise en charge (max 2)"},
      {newer, 1, "Version de fichier 3 non prise en charge (max 2)"},  // French in both languages
      {"{\"nom\": \"\xe9t\xe9\"}", 0, "Ce fichier projet n'est pas de l'UTF-8."},  // Latin-1
      {"{\"nom\": \"\xe9t\xe9\"}", 1, "This project file is not UTF-8."},
      {"{\"format_version\": 2,", 0, "Fichier projet invalide : "},
  };
  for (const Row& r : rows) {
    set_ui_language(r.language);
    app.error_text.reset();
    replace_project(app, "/ailleurs/nouveau.corvane", r.bytes);
    ASSERT_TRUE(app.error_text);
    EXPECT_EQ(app.error_text->substr(0, r.error.size()), r.error);
    expect_unchanged(before, 1);
  }
  // Through the event queue as the open dialog hands the file over.
  set_ui_language(0);
  push_platform_event({Kind::FileRead, FileAction::OpenProject, "/ailleurs/latin1.corvane", "\xe9t\xe9"});
  handle_platform_events(app);
  EXPECT_EQ(app.error_text, "Ce fichier projet n'est pas de l'UTF-8.");
  expect_unchanged(before, 1);
}

TEST_F(ProjectTest, OpeningReplacesTheProjectWithItsRevisionRaised) {
  Model saved = test::frame_model();
  saved.revision = 41;
  begin_edit(app);
  undo(app);
  app.view.selected_segments = {3};
  app.overlap_pairs = {{1, 2}};
  ASSERT_TRUE(make_mesh_current(app));
  app.static_results = Stamped<StaticResults>{StaticResults{}, current_stamp(app)};
  // Modal results that would carry the opened model's revision: they go
  // with the old project, never shown as the opened one's.
  app.modal_results = ModalResults{};
  app.modal_results->stamp = {app.model_epoch, 42};
  const OrbitCamera camera = app.camera;
  replace_project(app, "/projets/cadre.corvane", serialize_model(saved).value());
  EXPECT_FALSE(app.error_text);
  EXPECT_EQ(app.model.revision, 42u);
  saved.revision = 42;
  EXPECT_EQ(app.model, saved);
  EXPECT_EQ(app.project_path, std::optional<fs::path>("/projets/cadre.corvane"));
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_TRUE(app.redo_stack.empty());
  EXPECT_TRUE(app.overlap_pairs.empty());
  EXPECT_FALSE(app.mesh);
  EXPECT_FALSE(app.static_results);
  EXPECT_FALSE(app.modal_results);  // the old project's, which the modes window no longer shows
  EXPECT_TRUE(app.view.selected_segments.empty());
  EXPECT_EQ(app.view.active_case, std::optional<u64>(12));
  EXPECT_EQ(app.camera.target, (Vec3{2000, 0, 1500}));
  EXPECT_NEAR(app.camera.distance, 1.2 * 2500 / std::sin(camera.fov_y / 2), 1e-9);
  EXPECT_EQ(app.camera.yaw, camera.yaw);
  EXPECT_EQ(app.status, "Projet ouvert : 4 segments, 1 cas.");

  // No load case: no active case, and the plural stays.
  set_ui_language(1);
  Model bare;
  bare.revision = 7;
  replace_project(app, "/projets/vide.json", serialize_model(bare).value());
  EXPECT_EQ(app.view.active_case, std::nullopt);
  EXPECT_EQ(app.status, "Project opened: 0 segments, 0 cases.");
  EXPECT_EQ(app.camera.target, (Vec3{2000, 0, 1500}));  // no joint: the camera stays
  EXPECT_EQ(app.model.revision, 8u);
}

TEST_F(ProjectTest, SegmentsNamingAMissingJointAreToldWhenOpened) {
  // The frame (joints 4 to 7, segments 8 to 11) with segments naming joints
  // the file does not hold.
  struct Row {
    const char* what;
    std::uint8_t language;
    std::vector<Segment> extra;
    const char* status;
  };
  const Row rows[] = {
      {"none", 0, {}, "Projet ouvert : 4 segments, 1 cas."},
      {"one end missing", 0, {Segment{4, 77}},
       "Projet ouvert : 5 segments, 1 cas. 1 segment(s) ignoré(s) : une extrémité manque dans le fichier."},
      {"one end, then both ends missing, English", 1, {Segment{77, 5}, Segment{78, 79}},
       "Project opened: 6 segments, 1 case. 2 segment(s) left out: an end joint is missing from the file."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::ScopedLanguage lang(r.language);
    Model m = test::frame_model();
    u64 id = 90;
    for (const Segment& s : r.extra) m.segments[id++] = s;
    const std::string text = serialize_model(m).value();
    replace_project(app, "/projets/cadre.corvane", text);
    EXPECT_EQ(app.status, r.status);
    EXPECT_EQ(app.model.segments.size(), 4 + r.extra.size()) << "the file is kept as it reads";
    ASSERT_TRUE(make_mesh_current(app));
    EXPECT_EQ(app.mesh->value.elements.size(), 4u * 4u) << "four segments of four elements each are meshed";

    // The same file named on the command line (the language then comes
    // from the preferences).
    EXPECT_EQ(status_when_started_with(dir.path() / "cadre.corvane", text, r.language), r.status);
  }
}

TEST_F(ProjectTest, JointsBeyondTheCoordinateLimitAreKeptAndToldWhenOpened) {
  // The frame (joints 4 to 7, segments 8 to 11) with joints of its own
  // beyond ±1e9 mm, which the file may hold: kept as read, and counted in
  // the status line as an import counts what it sets aside.
  struct Row {
    const char* what;
    std::uint8_t language;
    std::vector<Vec3> extra;
    std::vector<Segment> broken;  // segments naming a missing joint
    const char* status;
  };
  const Row rows[] = {
      {"on the limit is within it", 0, {{1e9, -1e9, 1e9}}, {}, "Projet ouvert : 4 segments, 1 cas."},
      {"none, English", 1, {}, {}, "Project opened: 4 segments, 1 case."},
      {"one", 0, {{1e21, 0, 0}}, {},
       "Projet ouvert : 4 segments, 1 cas. 1 nœud(s) hors limites (au-delà de ±1e9 mm) conservé(s)."},
      {"one, English", 1, {{0, 0, -1.000001e9}}, {},
       "Project opened: 4 segments, 1 case. 1 joint(s) out of range (beyond ±1e9 mm) kept."},
      {"several, one axis each", 0, {{2e9, 0, 0}, {0, -1e300, 0}, {1e9, 1e9, 1e9}, {0, 0, 1.7e308}}, {},
       "Projet ouvert : 4 segments, 1 cas. 3 nœud(s) hors limites (au-delà de ±1e9 mm) conservé(s)."},
      {"several, English, after the segments left out", 1, {{1e15, 1e15, 1e15}, {-3e9, 0, 0}}, {Segment{4, 77}},
       "Project opened: 5 segments, 1 case. 1 segment(s) left out: an end joint is missing from the file. 2 "
       "joint(s) out of range (beyond ±1e9 mm) kept."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    test::ScopedLanguage lang(r.language);
    Model m = test::frame_model();
    u64 id = 90;
    for (const Vec3& p : r.extra) m.nodes[id++] = Node{p};
    for (const Segment& s : r.broken) m.segments[id++] = s;
    const std::string text = serialize_model(m).value();
    replace_project(app, "/projets/cadre.corvane", text);
    EXPECT_FALSE(app.error_text);
    EXPECT_EQ(app.status, r.status);
    EXPECT_EQ(app.model.nodes, m.nodes) << "the joints are kept as read";

    // The same file named on the command line.
    EXPECT_EQ(status_when_started_with(dir.path() / "loin.corvane", text, r.language), r.status);
  }
}

TEST_F(ProjectTest, OpenDialogOffersProjectFiles) {
  dialogs->answers = {kFrameProject};
  open_project();
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_FALSE(dialogs->requests[0].save);
  EXPECT_EQ(dialogs->requests[0].filters,
            (std::vector<FileFilter>{FileFilter("Projet Corvane", {"corvane", "json"})}));
  handle_platform_events(app);  // the file read arrives as an event
  EXPECT_EQ(app.project_path, std::optional<fs::path>(kFrameProject));
  Model expected = test::frame_model();
  ++expected.revision;
  EXPECT_EQ(app.model, expected);
}

// A project whose path has accents is written under that very name, opened
// again through the dialog, and lends its stem to the proposed export names.
TEST_F(ProjectTest, PathWithAccentsSavesOpensAndNamesExports) {
  const std::string stem = "Pont \xc3\xa9t\xc3\xa9 n\xc2\xb0" "2";
  const fs::path chosen = platform::path_from_utf8(platform::path_utf8(dir.path()) + "/" + stem + ".corvane");
  app.model = test::frame_model();
  dialogs->answers = {chosen};
  save_project(app, false);
  handle_platform_events(app);
  EXPECT_EQ(app.status, "Enregistré : " + platform::path_utf8(chosen));
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(dir.path())) listed.push_back(platform::path_utf8(entry.path().filename()));
  EXPECT_EQ(listed, std::vector<std::string>{stem + ".corvane"});

  const Model saved = app.model;
  app.model = new_project_model(app.prefs);
  app.project_path.reset();
  dialogs->answers = {chosen};
  open_project();
  handle_platform_events(app);
  EXPECT_EQ(app.project_path, std::optional<fs::path>(chosen));
  Model expected = saved;
  ++expected.revision;
  EXPECT_EQ(app.model, expected);
  EXPECT_EQ(default_export_name(app.project_path, "modele", "igs"), stem + ".igs");
  EXPECT_EQ(report_export_name(app.project_path), stem + "_rapport.html");
}

TEST_F(ProjectTest, FirstSaveAsksSecondWritesAndSaveAsStartsInTheFolder) {
  app.model = test::frame_model();
  const fs::path chosen = dir.path() / "cadre.corvane";
  dialogs->answers = {chosen};
  save_project(app, false);  // Ctrl+S on a new project
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_TRUE(dialogs->requests[0].save);
  EXPECT_EQ(dialogs->requests[0].default_name, "projet.corvane");
  EXPECT_EQ(dialogs->requests[0].filters, (std::vector<FileFilter>{FileFilter("Projet Corvane", {"corvane"})}));
  EXPECT_FALSE(dialogs->requests[0].start_folder);
  EXPECT_FALSE(app.project_path);  // until the Written event is handled
  handle_platform_events(app);
  EXPECT_EQ(app.status, "Enregistré : " + chosen.string());
  EXPECT_EQ(app.project_path, std::optional<fs::path>(chosen));

  // A saved then reopened project equals the model but for its revision + 1.
  const Model saved = app.model;
  replace_project(app, chosen.string(), platform::read_file(chosen).value());
  Model expected = saved;
  ++expected.revision;
  EXPECT_EQ(app.model, expected);

  // Second Ctrl+S: written without a dialog.
  set_ui_language(1);
  app.model.sensors.push_back({"Capteur 2", 5});
  save_project(app, false);
  EXPECT_EQ(dialogs->requests.size(), 1u);
  handle_platform_events(app);
  EXPECT_EQ(app.status, "Saved: " + chosen.string());
  EXPECT_EQ(load_project(platform::read_file(chosen).value())->sensors.size(), 2u);

  // Save as: the dialog again, opening in the project's folder.
  save_project(app, true);
  ASSERT_EQ(dialogs->requests.size(), 2u);
  EXPECT_EQ(dialogs->requests[1].start_folder, dir.path().string());
  EXPECT_TRUE(take_platform_events().empty());  // cancelled: nothing
  EXPECT_EQ(app.project_path, std::optional<fs::path>(chosen));

  // A project path without a folder part: no start folder.
  app.project_path = fs::path("cadre.corvane");
  save_project(app, true);
  EXPECT_FALSE(dialogs->requests.at(2).start_folder);
}

TEST_F(ProjectTest, ModelThatCannotBeWrittenIsReported) {
  app.project_path = dir.path() / "cadre.corvane";
  (void)add_node(app.model, {std::numeric_limits<double>::quiet_NaN(), 0, 0});
  save_project(app, false);
  ASSERT_TRUE(app.error_text);
  EXPECT_EQ(app.error_text->rfind("Fichier projet invalide : Valeur non finie", 0), 0u) << *app.error_text;
  EXPECT_TRUE(take_platform_events().empty());
  EXPECT_FALSE(fs::exists(*app.project_path));

  // A file that cannot be written: the error window, the path stays.
  app.model = test::frame_model();
  app.project_path = dir.path() / "absent" / "cadre.corvane";
  save_project(app, false);
  handle_platform_events(app);
  EXPECT_EQ(app.error_text, app.project_path->string() + " : " + test::failure_text(test::FileFailure::MissingFolder));
  EXPECT_EQ(app.project_path, dir.path() / "absent" / "cadre.corvane");
}

TEST_F(ProjectTest, NewProjectStartsOverWithTheDefaults) {
  import_cad(app, "/plans/frame.step", platform::read_file(platform::path_from_utf8(CORVANE_SOURCE_DIR "/tests/app/data/frame.step")).value());
  app.project_path = "/projets/cadre.corvane";
  app.overlap_pairs = {{8, 9}};
  app.view.selected_segments = {8};
  ASSERT_TRUE(make_mesh_current(app));
  app.study_results = Stamped<StudyResult>{StudyResult{}, current_stamp(app)};
  undo(app);
  ASSERT_FALSE(app.redo_stack.empty());
  app.prefs.default_material = "Acier S235";

  new_project(app);
  EXPECT_EQ(app.model.materials.at(1).name, "Acier S355");
  EXPECT_EQ(app.model.sections.at(2).name, "Tube Ø42.4×2.5");
  EXPECT_EQ(app.model.materials.at(3).name, "Acier S235");  // the preferred default, from the library
  EXPECT_EQ(app.model.settings.default_material, std::optional<u64>(3));
  EXPECT_EQ(app.model.next_id, 4u);
  EXPECT_TRUE(app.model.nodes.empty());
  EXPECT_TRUE(app.undo_stack.empty());
  EXPECT_TRUE(app.redo_stack.empty());
  EXPECT_TRUE(app.overlap_pairs.empty());
  EXPECT_FALSE(app.project_path);
  EXPECT_FALSE(app.mesh);
  EXPECT_FALSE(app.study_results);  // the old project's: its windows close
  EXPECT_TRUE(app.view.selected_segments.empty());
  EXPECT_EQ(app.status, "Nouveau projet.");
  EXPECT_FALSE(app.import_report);  // it told of the old project's import
  redo(app);  // nothing to redo: neither the import nor its report come back
  EXPECT_FALSE(app.import_report);

  app.prefs.default_material.reset();
  set_ui_language(1);
  new_project(app);
  EXPECT_EQ(app.model.next_id, 3u);
  EXPECT_EQ(app.model.materials.size(), 1u);
  EXPECT_EQ(app.status, "New project.");
  undo(app);  // nothing to undo
  EXPECT_EQ(app.status, "New project.");
}

// Memory short from any allocation of a save to its end: the save ends in
// std::bad_alloc (which the action's guard contains) or in a failure it
// reports, never in the end of the process (the project writer once wrote in
// a destructor while the fault unwound); the file is the old one or the new
// one, whole, with nothing beside it.
// Memory refused at any allocation of an Open (once, or to its end): the
// open project stays whole — its model, path, epoch, history, saved mark,
// results and status line — and the error window says the opening failed;
// past its last allocation, the other project is open.
TEST_F(ProjectTest, AnOpenThatRunsOutOfMemoryLeavesTheOpenProjectWhole) {
  const std::string other = serialize_model(test::frame_model()).value();
  for (const test::Shortage shortage : {test::Shortage::Once, test::Shortage::AndLater}) {
    bool opened = false;
    std::size_t faults = 0;
    for (std::size_t n = 1; !opened; ++n) {
      SCOPED_TRACE(n);
      prepare_fault_texts();
      CorvaneApp a;
      a.model = new_project_model(a.prefs);
      raise_model_epoch(a);
      a.project_path = "/avant/ancien.corvane";
      mark_model_saved(a);
      begin_edit(a);
      (void)add_node(a.model, {1, 2, 3});
      bump_revision(a.model);
      begin_edit(a);
      undo(a);
      ASSERT_TRUE(make_mesh_current(a));
      a.static_results = Stamped<StaticResults>{StaticResults{}, current_stamp(a)};
      a.status = "avant";
      const Model model = a.model;
      const std::vector<ModelSnapshot> undo_stack = a.undo_stack, redo_stack = a.redo_stack;
      const ModelStamp saved = a.saved_stamp;
      const u64 epoch = a.model_epoch;
      push_platform_event({Kind::FileRead, FileAction::OpenProject, "/ailleurs/cadre.corvane", other});
      bool fired = false;
      {
        test::FailingAllocation failing(n, shortage);
        handle_platform_events(a);
        fired = failing.fired();
      }
      if (!fired) {
        EXPECT_EQ(a.project_path, std::optional<fs::path>("/ailleurs/cadre.corvane"));
        EXPECT_EQ(a.status, "Projet ouvert : 4 segments, 1 cas.");
        opened = true;
        break;
      }
      ++faults;
      Model now = a.model;
      now.revision = model.revision;
      EXPECT_EQ(now, model);
      EXPECT_EQ(a.undo_stack, undo_stack);
      EXPECT_EQ(a.redo_stack, redo_stack);
      EXPECT_EQ(a.project_path, std::optional<fs::path>("/avant/ancien.corvane"));
      EXPECT_EQ(a.model_epoch, epoch);
      EXPECT_TRUE(has_unsaved_changes(a));
      EXPECT_NE(a.saved_stamp, current_stamp(a));
      EXPECT_EQ(a.saved_stamp, saved);
      EXPECT_TRUE(mesh_is_current(a));
      EXPECT_TRUE(static_results_current(a));
      EXPECT_EQ(a.status, "avant");
      EXPECT_EQ(a.error_text,
                "Mémoire insuffisante : l'ouverture du projet n'a pas abouti. Le modèle, ses modifications non "
                "enregistrées et l'historique d'annulation sont inchangés.");
      EXPECT_TRUE(take_platform_events().empty());
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(faults, 10u);
  }
}

TEST_F(ProjectTest, SaveWithMemoryShortToTheEndFailsCleanly) {
  app.model = test::frame_model();
  const std::string text = project_to_json(app.model).value();
  app.project_path = dir.path() / "cadre.corvane";
  const std::string old = "ancien contenu";
  std::size_t allocations = 0;
  {
    ASSERT_TRUE(platform::write_file_atomic(*app.project_path, old));
    test::AllocationCount count;
    ASSERT_EQ(save_project(app, false), ExportOutcome::Written);
    allocations = count.count();
    (void)take_platform_events();
  }
  ASSERT_GT(allocations, 3u);
  std::size_t faults = 0;
  for (std::size_t n = 1; n <= allocations + 1; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(platform::write_file_atomic(*app.project_path, old));
    bool threw = false;
    std::optional<ExportOutcome> outcome;
    {
      test::FailingAllocation short_to_the_end(n, test::Shortage::Exhausted);
      try {
        outcome = save_project(app, false);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    const std::vector<PlatformEvent> events = take_platform_events();
    faults += threw ? 1 : 0;
    const std::string on_disk = platform::read_file(*app.project_path).value();
    // Written and recorded, or neither: the record is made before the file.
    if (outcome == ExportOutcome::Written) {
      EXPECT_EQ(on_disk, text);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].kind, Kind::Written);
    } else {
      EXPECT_EQ(on_disk, old);
      EXPECT_TRUE(events.empty());
    }
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(dir.path())) listed.push_back(platform::path_utf8(entry.path().filename()));
    EXPECT_EQ(listed, std::vector<std::string>{"cadre.corvane"});
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(faults, 0u);
}

}  // namespace
}  // namespace corvane
