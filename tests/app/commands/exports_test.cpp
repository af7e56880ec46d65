/*
 * Tests of the export commands, from the file names they propose to what they write and what they
 * report. The scripted dialogs record each request and take their answers in order, and an empty
 * script cancels. A command only asks for a path and queues a SavePathChosen event.
 * handle_platform_events then runs the builder and writes the files, but the Written event it
 * queues is read, and the status set, only on the next call. The interface language is global
 * state, so tests that switch it set it back to 0 (French).
 */
#include <chrono>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/exports.h"
#include "app/dialogs_fixture.h"
#include "app/frame_fixture.h"
#include "app/jobs/intake.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/shell/timestamps.h"
#include "app/state.h"
#include "app/test_env.h"
#include "core/solver/mod.h"
#include "core/utf8.h"
#include "io/vtk_export.h"

namespace corvane {
namespace {

using Kind = PlatformEventKind;
namespace fs = std::filesystem;

// Each test gets the scripted dialogs and its own temporary folder, which the tests write into and
// check is empty.
class ExportsTest : public test::ScriptedDialogsTest {
 protected:
  test::TempDir dir;
};

// Unwraps read_file's result with value(), so a file that cannot be read fails the test instead of
// comparing as empty text.
std::string read(const fs::path& p) { return platform::read_file(p).value(); }

// A result of the right lengths for the mesh: every joint still, no element result.
CaseResult still_result(const Mesh& mesh, u64 case_id) {
  CaseResult r;
  r.case_id = case_id;
  // The lengths must match the mesh, one displacement per node and one optional element result per
  // element, or the VTU writer would see mismatched arrays.
  r.displacements.assign(mesh.nodes.size(), {});
  r.elements.assign(mesh.elements.size(), std::nullopt);
  return r;
}

// ---------------------------------------------------------------- names

TEST(ExportNames, ProposedNamesFollowTheProjectFile) {
  // The project's path as the program makes it from its text.
  // "\xed\xa0\x80" is a name that is no text on either system (bytes that
  // are no UTF-8 on Linux, a lone surrogate on Windows).
  struct Row {
    std::optional<std::string> project;
    const char* igs;
    const char* report;
  };
  // Only the last extension is dropped: "/ponts/pont.v2.corvane" gives the stem "pont.v2", hence
  // "pont.v2.igs" and "pont.v2_rapport.html". With no usable stem, the fallback base "modele" and
  // the bare "rapport.html" are used.
  const Row rows[] = {
      {std::nullopt, "modele.igs", "rapport.html"},
      {"/ponts/pont.v2.corvane", "pont.v2.igs", "pont.v2_rapport.html"},
      {"/ponts/pont_rapport.corvane", "pont_rapport.igs", "pont_rapport_rapport.html"},
      {"pont.json", "pont.igs", "pont_rapport.html"},
      {"/ponts/.corvane", ".corvane.igs", ".corvane_rapport.html"},  // a leading dot only: kept whole
      {"/ponts/pont", "pont.igs", "pont_rapport.html"},
      {"/ponts/..", "modele.igs", "rapport.html"},  // ".." has no stem
      {"/ponts/pont\xed\xa0\x80.corvane", "modele.igs", "rapport.html"},  // no text
      {"/ponts/Pont été n°2.corvane", "Pont été n°2.igs", "Pont été n°2_rapport.html"},
  };
  for (const Row& r : rows) {
    // The path is built the way the program builds it from UTF-8 text; a row with no project
    // stands for a project that was never saved.
    const std::optional<fs::path> project =
        r.project ? std::optional<fs::path>(platform::path_from_utf8(*r.project)) : std::nullopt;
    // lossy_utf8 keeps the trace printable for the row whose bytes are not valid UTF-8.
    SCOPED_TRACE(r.project ? lossy_utf8(*r.project) : "(none)");
    EXPECT_EQ(default_export_name(project, "modele", "igs"), r.igs);
    EXPECT_EQ(report_export_name(project), r.report);
  }
  // The other proposals of a new project.
  EXPECT_EQ(default_export_name(std::nullopt, "modele", "stp"), "modele.stp");
  EXPECT_EQ(default_export_name(std::nullopt, "modele", "bdf"), "modele.bdf");
  EXPECT_EQ(default_export_name(std::nullopt, "resultats", "pvd"), "resultats.pvd");
  EXPECT_EQ(default_export_name(std::nullopt, "animation", "gif"), "animation.gif");
  EXPECT_EQ(default_export_name(std::nullopt, "animation", "avi"), "animation.avi");
}

// Each character that is not a letter or a digit becomes one '_': in "Vent +X" the space and the
// '+' give "Vent__X", and a four-byte emoji gives a single '_'.
TEST(ExportNames, SanitizedStemsKeepLettersAndDigitsOfEveryScript) {
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"Poids propre", "Poids_propre"},
      {"Vent +X", "Vent__X"},
      {"é ß λ 中 ٣", "é_ß_λ_中_٣"},
      {"a/b-c_d", "a_b_c_d"},
      {"..", "__"},
      {"x\xffy", "x_y"},       // a byte that is not UTF-8: one character
      {"ok\xF0\x9F\x98\x80", "ok_"},  // a symbol outside the letters
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(sanitize_file_stem(r.in), r.out) << r.in;
}

// ---------------------------------------------------------------- the job

TEST_F(ExportsTest, JobWithoutTargetAsksForThePath) {
  // The job has no target, so run_export_job opens a save dialog with the job's name, filters and
  // start folder.
  ExportJob job;
  job.contents = "contenu";
  job.default_name = "projet.corvane";
  job.filters = {FileFilter("Projet Corvane", {"corvane"})};
  job.start_folder = dir.path();
  job.message_template = "{path} écrit ({path})";
  job.action = FileAction::SaveProject;
  run_export_job(job);  // an empty script cancels: nothing at all
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_TRUE(dialogs->requests[0].save);
  EXPECT_EQ(dialogs->requests[0].default_name, "projet.corvane");
  EXPECT_EQ(dialogs->requests[0].filters, job.filters);
  // The start folder reaches the dialog as a string, so it is compared with the path's string
  // form.
  EXPECT_EQ(dialogs->requests[0].start_folder, dir.path().string());
  EXPECT_TRUE(take_platform_events().empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));

  const fs::path chosen = dir.path() / "p.corvane";
  // The next dialog takes this answer, so the second run writes without asking again.
  dialogs->answers = {chosen};
  job.open_when_written = true;
  std::vector<fs::path> opened;
  // With open_when_written set, the opener receives the written path. Its failing status changes
  // neither the file nor the Written event.
  run_export_job(job, [&](const fs::path& p) -> Status {
    opened.push_back(p);
    return fail("no default program");  // ignored
  });
  EXPECT_EQ(read(chosen), "contenu");
  EXPECT_EQ(opened, std::vector<fs::path>{chosen});
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  // Every {path} in the template is replaced, here both occurrences, to give the event's message.
  EXPECT_EQ(events[0], (PlatformEvent{Kind::Written, FileAction::SaveProject, chosen.string(),
                                      fmt::format("{0} écrit ({0})", chosen.string())}));
}

TEST_F(ExportsTest, UnwritableSideFileStopsTheJobBeforeTheMainFile) {
  ExportJob job;
  job.target = dir.path() / "essai.pvd";
  // Side files are written in list order before the main file, so a failure on b leaves a written,
  // c unwritten and the collection absent.
  job.side_files = {{"a.vtu", "A"}, {"b.vtu", "B"}, {"c.vtu", "C"}};
  job.contents = "collection";
  job.action = FileAction::ExportParaview;
  const fs::path locked = dir.path() / "b.vtu";
  std::ofstream(locked) << "old";
  // The file is made read-only so that rewriting b fails with the ReadOnly failure text.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  run_export_job(job);
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (PlatformEvent{Kind::Error, FileAction::ExportParaview,
                                      locked.string() + " : " + test::failure_text(test::FileFailure::ReadOnly), ""}));
  EXPECT_EQ(read(dir.path() / "a.vtu"), "A");  // written before the failure: stays
  EXPECT_EQ(read(locked), "old");
  EXPECT_FALSE(fs::exists(dir.path() / "c.vtu"));
  EXPECT_FALSE(fs::exists(dir.path() / "essai.pvd"));

  job.side_files.clear();
  // A target whose folder does not exist is reported as MissingFolder; the folder is not created.
  job.target = dir.path() / "absent" / "essai.pvd";
  run_export_job(job);
  EXPECT_EQ(take_platform_events().at(0).path,
            (dir.path() / "absent" / "essai.pvd").string() + " : " +
                test::failure_text(test::FileFailure::MissingFolder));
}

// ---------------------------------------------------------------- builders

TEST_F(ExportsTest, IgesAndStepCarryTheNameTheTimeAndTheCounts) {
  using namespace std::chrono;
  // 10 August 2026 at 14:30:05 UTC: 20,675 days after 1970-01-01.
  const system_clock::time_point t(seconds(20675LL * 86400 + 14 * 3600 + 30 * 60 + 5));
  const Model frame = test::frame_model();
  const std::string igs = (dir.path() / "cadre.igs").string();
  const ExportJob iges = iges_export_job(frame, igs, iges_timestamp(t));
  // The timestamp sits in the IGES global section as a Hollerith string: 15 characters, so "15H"
  // followed by YYYYMMDD.HHMMSS.
  EXPECT_NE(iges.contents.find("15H20260810.143005"), std::string::npos);
  // Only the target's file name goes in the header: "cadre.igs" has 9 characters, hence "9H".
  EXPECT_NE(iges.contents.find("9Hcadre.igs"), std::string::npos);
  EXPECT_EQ(iges.target, fs::path(igs));
  EXPECT_TRUE(iges.side_files.empty());
  EXPECT_FALSE(iges.open_when_written);
  EXPECT_EQ(iges.message_template, "IGES exporté (4 segments) : {path}");

  // Language 1 is English and 0 is French, and the builders choose their message text from it when
  // called.
  set_ui_language(1);
  const std::string stp = (dir.path() / "cadre.stp").string();
  const ExportJob step = step_export_job(frame, stp, iso_timestamp(t));
  EXPECT_NE(step.contents.find("FILE_NAME('cadre.stp','2026-08-10T14:30:05'"), std::string::npos);
  // Two sections among the segments (the IPE of the frame, the tube of the diagonal).
  EXPECT_EQ(step.message_template, "STEP exported (4 segments, 2 section colors) : {path}");

  // An empty model is written all the same.
  set_ui_language(0);
  EXPECT_EQ(step_export_job(Model{}, stp, "t").message_template,
            "STEP exporté (0 segments, 0 couleurs de section) : {path}");
  // The target "/" has no file name, so the header falls back to "modele.igs", 10 characters.
  EXPECT_EQ(iges_export_job(Model{}, "/", "t").contents.find("10Hmodele.igs") != std::string::npos, true);
}

TEST_F(ExportsTest, ParaviewFilesPerCaseThenTheCollection) {
  Model model = test::frame_model();
  model.cases.at(12).name = "Poids propre";
  LoadCase wind;
  wind.name = "Vent +X";
  const u64 wind_id = *add_case(model, wind);
  const Mesh mesh = build_mesh(model).value();
  StaticResults results;
  results.cases[12] = still_result(mesh, 12);
  results.cases[wind_id] = still_result(mesh, wind_id);
  // A result whose case is no longer in the model is still exported. It takes its position in the
  // list as its name, "cas 3", and a sanitized file name.
  results.cases[wind_id + 5] = still_result(mesh, wind_id + 5);  // a case deleted after the solve

  fs::create_directory(dir.path() / "out");
  const fs::path pvd = dir.path() / "out" / "essai.pvd";
  const ExportJob job = paraview_export_job(model, mesh, results, pvd.string());
  // Each VTU is named from the collection's stem, a two-digit position and the sanitized case
  // name, and is written next to the .pvd.
  ASSERT_EQ(job.side_files.size(), 3u);
  EXPECT_EQ(job.side_files[0].first, "essai_01_Poids_propre.vtu");
  EXPECT_EQ(job.side_files[1].first, "essai_02_Vent__X.vtu");
  EXPECT_EQ(job.side_files[2].first, "essai_03_cas_3.vtu");
  // The collection lists each case's display name, unsanitized, with its file, in the same order
  // as the side files.
  EXPECT_EQ(job.contents, write_pvd({{"Poids propre", "essai_01_Poids_propre.vtu"},
                                     {"Vent +X", "essai_02_Vent__X.vtu"},
                                     {"cas 3", "essai_03_cas_3.vtu"}}));
  run_export_job(job);
  for (const auto& [name, text] : job.side_files) EXPECT_EQ(read(dir.path() / "out" / name), text);
  EXPECT_EQ(read(pvd), job.contents);

  CorvaneApp app;
  // This call reads the Written event that run_export_job queued and turns the job's template into
  // the status line.
  handle_platform_events(app);
  EXPECT_EQ(app.status, "Résultats exportés (ParaView) (3 cas) : " + pvd.string());
  set_ui_language(1);
  EXPECT_EQ(paraview_export_job(model, mesh, results, "/").message_template,
            "Results exported (ParaView) (3 cases) : {path}");
  // One case: the singular.
  StaticResults one;
  one.cases[12] = results.cases.at(12);
  EXPECT_EQ(paraview_export_job(model, mesh, one, "/").message_template,
            "Results exported (ParaView) (1 case) : {path}");
  set_ui_language(0);
  EXPECT_EQ(paraview_export_job(model, mesh, one, "/").message_template,
            "Résultats exportés (ParaView) (1 cas) : {path}");
  set_ui_language(1);
  // With the target "/" the stem falls back to "resultats", so the VTU prefix becomes "resultats".
  EXPECT_EQ(paraview_export_job(model, mesh, results, "/").side_files[0].first, "resultats_01_Poids_propre.vtu");
}

TEST_F(ExportsTest, NastranNoticeReachesTheErrorWindowOnceWritten) {
  CorvaneApp app;
  app.model = test::frame_model();
  app.model.cases.at(12).deactivated = {11};
  LoadCase own;
  own.name = "Poids propre";
  own.self_weight = true;
  own.deactivated = {9};
  (void)add_case(app.model, own);

  // With no current mesh, export_nastran builds one before it asks for the path. The empty script
  // then cancels, so no event is queued.
  export_nastran(app);  // builds the missing mesh, then asks for the path
  EXPECT_TRUE(mesh_is_current(app));
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_EQ(dialogs->requests[0].default_name, "modele.bdf");
  EXPECT_EQ(dialogs->requests[0].filters,
            (std::vector<FileFilter>{FileFilter("Nastran bulk data", {"bdf", "nas", "dat"})}));
  EXPECT_TRUE(take_platform_events().empty());  // cancelled

  const fs::path bdf = dir.path() / "cadre.bdf";
  // Pushing the event stands in for the dialog's answer, as the platform would deliver it.
  push_platform_event({Kind::SavePathChosen, FileAction::ExportNastran, bdf.string(), ""});
  // The first pass builds the deck and writes it; the notice waits in pending_notice until the
  // Written event is read.
  handle_platform_events(app);  // builds and writes; the Written event waits for the next frame
  EXPECT_FALSE(app.error_text);
  ASSERT_TRUE(app.pending_notice);
  EXPECT_NE(read(bdf).find("cadre"), std::string::npos);  // the title is the file stem
  // The second pass reads the Written event: it sets the status and moves the pending notice into
  // error_text.
  handle_platform_events(app);
  // Four joints and 4 × 3 interior points; 16 elements; two cases.
  EXPECT_EQ(app.status, "Nastran exporté (16 GRID, 16 CBAR, 2 SUBCASE) : " + bdf.string());
  EXPECT_FALSE(app.pending_notice);
  // The notice names every case that has deactivations, the frame's case 12 first and then the
  // added case.
  EXPECT_EQ(app.error_text,
            "Le fichier Nastran a été écrit, mais les désactivations par cas de charge n'ont pas pu être transcrites "
            ": tous les subcases partagent un seul maillage.\n\nCas concernés : Vent, Poids propre\n\nCes cas "
            "donneront des résultats différents de Corvane. Les retirer du modèle exporté, ou exporter un fichier "
            "par configuration.");

  set_ui_language(1);
  EXPECT_EQ(nastran_notice({"A", "B"}),
            "The Nastran file was written, but the per-load-case deactivations could not be transcribed: every "
            "subcase shares a single mesh.\n\nAffected cases: A, B\n\nThese cases will not match Corvane. Remove "
            "them from the exported model, or export one file per configuration.");
}

// A model whose deck would hold numbers that are not finite (a joint at
// 1e300 mm: its bars have no finite direction to orient them) writes no file
// and says why, in the interface language.
TEST_F(ExportsTest, NastranDeckThatIsNotFiniteIsNotWritten) {
  // Each language runs on a fresh app, so neither an error text nor a notice carries over from the
  // other pass.
  for (const std::uint8_t language : {0, 1}) {
    SCOPED_TRACE(language);
    set_ui_language(language);
    CorvaneApp app;
    app.model = test::frame_model();
    // A joint at 1e300 mm leaves some of its bars with no finite orientation, so the deck would
    // hold values that are not finite.
    app.model.nodes.begin()->second.pos = {1e300, 0, 0};
    ASSERT_TRUE(make_mesh_current(app));
    const fs::path bdf = dir.path() / "hors_echelle.bdf";
    // Calling the builder with a path skips the dialog, as if the path had been chosen.
    run_export_builder(app, FileAction::ExportNastran, bdf.string());
    EXPECT_FALSE(fs::exists(bdf));
    // A refused deck queues no event; the error is written straight into the app.
    EXPECT_TRUE(take_platform_events().empty());
    EXPECT_FALSE(app.pending_notice);
    EXPECT_EQ(app.error_text, language == 1 ? "Nastran file not written: a value of the model is not finite — a "
                                              "coordinate or a load is out of range."
                                            : "Fichier Nastran non écrit : une valeur du modèle n'est pas finie — une "
                                              "coordonnée ou une charge est hors d'échelle.");
  }
  // The language is global, so it is set back for the tests that follow.
  set_ui_language(0);
}

// The frame with "Poids propre" (self-weight) and "Vent +X" (the lateral
// force), both on the fixed feet, solved and taken in as a solve would be.
CorvaneApp solved_frame() {
  CorvaneApp app;
  app.model = test::frame_model();
  LoadCase own = app.model.cases.at(12);
  own.name = "Poids propre";
  own.loads.clear();
  own.self_weight = true;
  app.model.cases.at(12).name = "Vent +X";
  (void)add_case(app.model, own);  // 13, after the wind
  // After the swap, id 12 holds the self-weight, so exports that number cases by id order list
  // "Poids propre" first.
  std::swap(app.model.cases.at(12), app.model.cases.at(13));  // the self-weight first
  EXPECT_TRUE(make_mesh_current(app));
  const StaticResults results = solve_cases(app.model, app.mesh->value, {12, 13}, nullptr);
  EXPECT_EQ(results.cases.size(), 2u);
  // Stamping the results with the model's current stamp is what the export commands check before
  // they accept them.
  take_static_value(app, results, current_stamp(app));
  return app;
}

TEST_F(ExportsTest, ParaviewFromTheAppWritesCurrentResultsOnly) {
  CorvaneApp app;
  app.model = test::frame_model();
  export_paraview(app);
  EXPECT_EQ(app.error_text, "Aucun résultat à exporter — lancer un calcul d'abord.");
  // Results stamped as current but holding no case pass the staleness check and are refused for
  // being empty; no dialog opens in either case.
  app.static_results = Stamped<StaticResults>{StaticResults{}, current_stamp(app)};
  set_ui_language(1);
  export_paraview(app);
  EXPECT_EQ(app.error_text, "No solved case.");
  set_ui_language(0);
  EXPECT_TRUE(dialogs->requests.empty());

  app = solved_frame();
  // The error text is cleared so that the check after the command sees only what export_paraview
  // sets.
  app.error_text.reset();
  export_paraview(app);
  ASSERT_EQ(dialogs->requests.size(), 1u);
  EXPECT_EQ(dialogs->requests[0].default_name, "resultats.pvd");
  EXPECT_EQ(dialogs->requests[0].filters, (std::vector<FileFilter>{FileFilter("ParaView", {"pvd"})}));
  EXPECT_FALSE(app.error_text);

  fs::create_directory(dir.path() / "out");
  const fs::path pvd = dir.path() / "out" / "essai.pvd";
  push_platform_event({Kind::SavePathChosen, FileAction::ExportParaview, pvd.string(), ""});
  handle_platform_events(app);
  // The second pass reads the Written event, which sets the status.
  handle_platform_events(app);
  EXPECT_EQ(app.status, "Résultats exportés (ParaView) (2 cas) : " + pvd.string());
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "essai_01_Poids_propre.vtu"));
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "essai_02_Vent__X.vtu"));
  EXPECT_NE(read(pvd).find("essai_02_Vent__X.vtu"), std::string::npos);

  // An edit after the solve: refused by the command and, should a chosen
  // path still arrive, by the builder; nothing is written.
  begin_edit(app);
  (void)add_node(app.model, {0, 0, 6000});
  // The edit changes the model's stamp, so the command refuses before opening a dialog and the
  // request count stays at 1.
  export_paraview(app);
  EXPECT_EQ(app.error_text, "Les résultats ne correspondent plus au modèle — recalculer.");
  EXPECT_EQ(dialogs->requests.size(), 1u);
  app.error_text.reset();
  const fs::path late = dir.path() / "out" / "tard.pvd";
  push_platform_event({Kind::SavePathChosen, FileAction::ExportParaview, late.string(), ""});
  set_ui_language(1);
  // A path that arrives anyway reaches the builder, which checks the stamp again and writes
  // nothing.
  handle_platform_events(app);
  EXPECT_EQ(app.error_text, "Results no longer match the model — re-solve.");
  handle_platform_events(app);
  EXPECT_FALSE(fs::exists(late));
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "tard_01_Poids_propre.vtu"));
}

TEST_F(ExportsTest, ReportAndAnimationNeedResultsOfTheModelAsItIs) {
  CorvaneApp app;
  app.model = test::frame_model();
  app.project_path = fs::path("/ponts/pont_rapport.corvane");
  export_report(app);
  EXPECT_EQ(app.error_text, "Aucun résultat à exporter — lancer un calcul d'abord.");
  // Passing true proposes a GIF and false an AVI, as the requests recorded below show.
  export_animation(app, true);
  EXPECT_EQ(app.error_text, "Rien à animer : afficher la déformée d'un cas calculé ou un mode propre.");
  EXPECT_TRUE(dialogs->requests.empty());

  CorvaneApp solved = solved_frame();
  solved.project_path = app.project_path;
  export_report(solved);
  // Taking in the solve switched the results view on; it is turned off here to show that the
  // animation needs it.
  solved.view.results_mode = false;  // the intake switched it on
  export_animation(solved, true);  // results view off: nothing to animate
  EXPECT_EQ(solved.error_text, "Rien à animer : afficher la déformée d'un cas calculé ou un mode propre.");
  solved.view.results_mode = true;
  export_animation(solved, true);
  ASSERT_EQ(dialogs->requests.size(), 2u);
  EXPECT_EQ(dialogs->requests[0].default_name, "pont_rapport_rapport.html");
  EXPECT_EQ(dialogs->requests[0].filters, (std::vector<FileFilter>{FileFilter("Rapport HTML", {"html"})}));
  EXPECT_EQ(dialogs->requests[1].default_name, "pont_rapport.gif");
  EXPECT_EQ(dialogs->requests[1].filters, (std::vector<FileFilter>{FileFilter("GIF animé", {"gif"})}));

  // Bumping the revision makes the stored results stale, and both the report and the animation
  // refuse them.
  bump_revision(solved.model);  // the results no longer match
  set_ui_language(1);
  export_report(solved);
  EXPECT_EQ(solved.error_text, "Results no longer match the model — re-solve.");
  export_animation(solved, false);
  EXPECT_EQ(solved.error_text, "Nothing to animate: display a solved case's deformed shape or a mode shape.");

  // A mode shown in the modal window, of the model as it is.
  solved.modal_open = true;
  solved.modal_results = ModalResults{};
  solved.modal_results->stamp = current_stamp(solved);
  // Modal results with a current stamp are not enough on their own: a mode must be selected before
  // an animation is available.
  EXPECT_FALSE(animation_available(solved));  // no mode found
  solved.modal_results->selected_mode = 0;
  // With no project path, the name falls back to "animation".
  solved.project_path.reset();
  export_animation(solved, false);
  ASSERT_EQ(dialogs->requests.size(), 3u);
  EXPECT_EQ(dialogs->requests[2].default_name, "animation.avi");
  EXPECT_EQ(dialogs->requests[2].filters, (std::vector<FileFilter>{FileFilter("AVI (MJPEG)", {"avi"})}));
}

TEST_F(ExportsTest, CommandsProposeTheirNamesAndFilters) {
  CorvaneApp app;
  app.project_path = fs::path("/ponts/pont.v2.corvane");
  // The two answers are taken in order; each command only queues a SavePathChosen event with its
  // own action and does not write the file.
  dialogs->answers = {fs::path("/out/a.igs"), fs::path("/out/a.stp")};
  export_iges(app);
  export_step(app);
  ASSERT_EQ(dialogs->requests.size(), 2u);
  EXPECT_EQ(dialogs->requests[0].default_name, "pont.v2.igs");
  EXPECT_EQ(dialogs->requests[0].filters, (std::vector<FileFilter>{FileFilter("IGES", {"igs", "iges"})}));
  EXPECT_FALSE(dialogs->requests[0].start_folder);
  EXPECT_EQ(dialogs->requests[1].default_name, "pont.v2.stp");
  EXPECT_EQ(dialogs->requests[1].filters, (std::vector<FileFilter>{FileFilter("STEP", {"stp", "step"})}));
  const auto events = take_platform_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (PlatformEvent{Kind::SavePathChosen, FileAction::ExportIges, "/out/a.igs", ""}));
  EXPECT_EQ(events[1], (PlatformEvent{Kind::SavePathChosen, FileAction::ExportStep, "/out/a.stp", ""}));
}

}  // namespace
}  // namespace corvane
