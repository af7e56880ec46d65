// Commands the user asks for — by a key, a menu entry, a button, an answer
// to the question about unsaved changes — with one allocation after another
// of their frames refused. Each time, either the command acted (its file
// written, its model, its job) and nothing says it failed, or it did not act,
// everything is as it was, and the error window says so in the command's
// own words — never that only the display failed, which would leave the user
// believing the command had run.
//
// CORVANE_COMMAND_FAULTS=all refuses every allocation of the frames in turn;
// by default every one of the first 200, then one in a growing stride (each
// position 5/4 of the one before), in French, and a few in English. A click
// is pressed before memory is refused: its frames are those of the release,
// in which it acts, and after (the press's own frame is the one of any
// click, FrameFaults' case). A key's frames are all refused.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/action_guard.h"
#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/table_export.h"
#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/harness.h"
#include "app/job_fixture.h"
#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/test_env.h"
#include "core/project/project.h"
#include "support/measured.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr int kS = 83;  // GLFW's code of the S key

const char* const kKeptFr =
    " Le modèle, ses modifications non enregistrées et l'historique d'annulation sont inchangés.";
const char* const kKeptEn = " The model, its unsaved changes and the undo history are unchanged.";

std::string memory_text(std::string_view phrase, int language) {
  return language == 0 ? "Mémoire insuffisante : " + std::string(phrase) + "." + kKeptFr
                       : "Not enough memory: " + std::string(phrase) + "." + kKeptEn;
}
// The same once something the user did in that frame stands (a command
// that completed): nothing says the model is unchanged.
std::string memory_text_after_work(std::string_view phrase, int language) {
  return (language == 0 ? "Mémoire insuffisante : " : "Not enough memory: ") + std::string(phrase) + ".";
}

// Whether the text is that of a frame that lost only its drawing after its
// command acted: without the sentence on what is unchanged in the command's
// own frame, with it in a later frame of the command's (its record, its
// job's results), where nothing the user did stands.
bool display_lost(const std::string& text, int language) {
  const char* const phrases[] = {
      language == 0 ? "l'affichage n'a pas pu être mis à jour" : "the display could not be updated",
      language == 0 ? "la vue 3D n'a pas pu être dessinée ; elle réessaiera dans un instant"
                    : "the 3D view could not be drawn; it will try again shortly"};
  for (const char* phrase : phrases) {
    if (text == memory_text_after_work(phrase, language) || text == memory_text(phrase, language)) return true;
  }
  return false;
}
// The text of a frame whose input did not act before any command of its own
// began.
std::string command_text(int language) {
  return memory_text(language == 0 ? "la commande n'a pas abouti" : "the command did not complete", language);
}

// What the user has, read after the command's frames have settled.
struct Observed {
  Model model;
  std::size_t undo = 0, redo = 0;
  std::optional<std::string> path;
  bool unsaved = false;
  // The status line, its measured figures masked: the study's carries the
  // time the study took, which differs between two runs.
  std::string status;
  // The size of the command's file, when it exists (exports carry the time
  // they were made).
  std::optional<std::size_t> file;
  bool study = false, modes = false, results = false;
  // The windows open.
  bool summary = false, tradeoff = false, about = false, preferences = false;
  bool operator==(const Observed&) const = default;
};

std::string difference(const Observed& a, const Observed& b) {
  std::string d;
  if (!(a.model == b.model)) d += " model";
  if (a.undo != b.undo) d += " undo";
  if (a.redo != b.redo) d += " redo";
  if (a.path != b.path) d += " path";
  if (a.unsaved != b.unsaved) d += " unsaved";
  if (a.status != b.status) d += " status(" + a.status + " / " + b.status + ")";
  if (a.file != b.file) d += a.file ? " file written" : " file missing";
  if (a.study != b.study) d += " study";
  if (a.modes != b.modes) d += " modes";
  if (a.results != b.results) d += " results";
  if (a.summary != b.summary) d += " summary window";
  if (a.tradeoff != b.tradeoff) d += " trade-off window";
  if (a.about != b.about) d += " about window";
  if (a.preferences != b.preferences) d += " preferences window";
  return d;
}

class CommandFaults : public ::testing::Test {
 protected:
  void SetUp() override { set_ui_language(0); }
  void TearDown() override {
    finish();
    set_ui_language(0);
  }

 public:
  // A fresh session on the portal frame, saved to its file.
  void start() {
    finish();
    (void)take_platform_events();
    dialogs = std::make_shared<platform::ScriptedDialogs>();
    platform::set_file_dialogs(dialogs);
    // The fonts are baked on the harness's context once; later sessions
    // make their state on a context of their own.
    ui::Context spare;
    app = CorvaneApp::create(baked_ ? spare : h.ctx, nullptr, {"corvane"});
    baked_ = true;
    app.model = test::frame_model();
    bump_revision(app.model);
    raise_model_epoch(app);
    app.project_path = dir.path() / "cadre.corvane";
    mark_model_saved(app);
    h.set_body([this](ui::Context& ctx) {
      ++frames;
      {
        test::AllocationRegion program;
        app.update(ctx);
      }
      if (refusing && !refused_in_frame && refusing->fired()) refused_in_frame = frames;
    });
    h.frame(3);
    running_ = true;
  }
  void finish() {
    if (!running_) return;
    EXPECT_TRUE(test::drain_jobs(app, h.ctx));
    (void)take_platform_events();
    platform::set_file_dialogs(nullptr);
    h.set_body({});
    h.frame();
    running_ = false;
  }

  // One undoable edit: a joint moved.
  void edit() {
    begin_edit(app);
    app.model.nodes.begin()->second.pos[0] += 7;
    bump_revision(app.model);
  }
  // Opens a menu of the bar (before memory is refused: the command is the
  // entry's click).
  void open_menu(const char* bar) {
    h.click(bar);
    h.frame();
  }
  void solve() {
    start_solve(app, checked_case_ids(app.model));
    ASSERT_TRUE(test::drain_jobs(app, h.ctx));
    h.frame(2);
  }

  Observed observe(const std::optional<fs::path>& file) const {
    Observed o;
    o.model = app.model;
    o.model.revision = 0;
    o.undo = app.undo_stack.size();
    o.redo = app.redo_stack.size();
    if (app.project_path) o.path = platform::path_utf8(*app.project_path);
    o.unsaved = has_unsaved_changes(app);
    o.status = test::mask_measured_times(app.status);
    if (file) {
      if (auto text = platform::read_file(*file)) o.file = text->size();
    }
    o.study = app.study_results.has_value();
    o.modes = app.modal_results.has_value();
    o.results = app.static_results.has_value();
    o.summary = app.study_summary_open;
    o.tradeoff = app.tradeoff_open;
    o.about = app.about_open;
    o.preferences = app.preferences_open;
    return o;
  }

  // The frames run, and the one in which the armed refusal came (0: none).
  int frames = 0;
  const test::FailingAllocation* refusing = nullptr;
  int refused_in_frame = 0;

  test::TempAppData app_data;
  test::ScopedEnv no_splash{"CORVANE_NO_SPLASH", "1"};
  test::ScopedEnv no_shot{"CORVANE_SCREENSHOT", std::nullopt};
  test::TempDir dir;
  test::Harness h;
  CorvaneApp app;
  std::shared_ptr<platform::ScriptedDialogs> dialogs;

 private:
  bool baked_ = false;
  bool running_ = false;
};

// One command of the table.
struct Row {
  const char* what;
  // The command's own words when it does not act, in French and English.
  const char* fr;
  const char* en;
  // The file it writes, in the test's folder (none: it writes no file).
  const char* file;
  // Before memory is refused: the session as the command finds it.
  std::function<void(CommandFaults&)> setup;
  // The user's gesture, then the frames it needs.
  std::function<void(CommandFaults&)> gesture;
  // A third outcome besides done and not done: the question's save acted,
  // the New after it did not (its words are then New's); when the save did
  // not act, its words are the save's.
  bool saved_then_not_new = false;
  // The command starts a background job, whose result is taken in by one of
  // the frames after the click, or after them: which one depends on how fast
  // the machine runs the job.
  bool starts_job = false;
};

const char* const kSaveFr = "l'enregistrement n'a pas abouti";
const char* const kSaveEn = "the save did not complete";
const char* const kExportFr = "l'export n'a pas abouti";
const char* const kExportEn = "the export did not complete";
const char* const kNewFr = "la création du nouveau projet n'a pas abouti";
const char* const kNewEn = "creating the new project did not complete";
const char* const kCommandFr = "la commande n'a pas abouti";
const char* const kCommandEn = "the command did not complete";

void settle(CommandFaults& t) { t.h.frame(3); }

void answer_path(CommandFaults& t, const char* name) { t.dialogs->answers = {t.dir.path() / name}; }

// The click that starts a command: the button goes down in the setting up,
// and up — the click acts — in the gesture, with the frames after it.
void press(CommandFaults& t, const std::string& id) {
  t.h.queue_click(id);
  t.h.frame();
}
void release(CommandFaults& t) {
  t.h.frames_until_settled();
  settle(t);
}

// A menu's entry: the menu opened and the entry pressed beforehand.
void press_entry(CommandFaults& t, const char* bar, const char* name) {
  t.open_menu(bar);
  press(t, std::string(bar) + "/" + name);
}

// The Study tab with a study's result, its windows closed, and one of its
// window buttons pressed.
void press_study_window_button(CommandFaults& t, const char* button) {
  start_study(t.app);
  ASSERT_TRUE(test::drain_jobs(t.app, t.h.ctx));
  t.app.view.left_tab = LeftTab::Study;
  t.h.frame(2);
  ASSERT_TRUE(t.app.study_results);
  t.app.study_summary_open = false;
  t.app.tradeoff_open = false;
  t.h.frame(2);
  press(t, button);
}

std::vector<Row> rows() {
  return {
      {"Ctrl+S", kSaveFr, kSaveEn, "cadre.corvane", [](CommandFaults& t) { t.edit(); },
       [](CommandFaults& t) {
         t.h.queue_key(kS, ui::Key::S, true);
         t.h.frames_until_settled();
       }},
      {"File › Save", kSaveFr, kSaveEn, "cadre.corvane",
       [](CommandFaults& t) {
         t.edit();
         press_entry(t, "file", "save");
       },
       release},
      {"File › Save as", kSaveFr, kSaveEn, "autre.corvane",
       [](CommandFaults& t) {
         t.edit();
         answer_path(t, "autre.corvane");
         press_entry(t, "file", "save_as");
       },
       release},
      {"File › Export STEP", kExportFr, kExportEn, "cadre.stp",
       [](CommandFaults& t) {
         answer_path(t, "cadre.stp");
         press_entry(t, "file", "export_step");
       },
       release},
      {"File › Export IGES", kExportFr, kExportEn, "cadre.igs",
       [](CommandFaults& t) {
         answer_path(t, "cadre.igs");
         press_entry(t, "file", "export_iges");
       },
       release},
      {"File › Export Nastran", kExportFr, kExportEn, "cadre.bdf",
       [](CommandFaults& t) {
         answer_path(t, "cadre.bdf");
         press_entry(t, "file", "export_nastran");
       },
       release},
      {"File › Export ParaView", kExportFr, kExportEn, "cadre.pvd",
       [](CommandFaults& t) {
         t.solve();
         answer_path(t, "cadre.pvd");
         press_entry(t, "file", "export_paraview");
       },
       release},
      {"Edit › Link nearby segments", "la liaison des segments proches n'a pas abouti",
       "linking nearby segments did not complete", nullptr,
       [](CommandFaults& t) {
         // The second diagonal, across the first at the frame's centre.
         Model& m = t.app.model;
         (void)add_segment(m, 5, 7);
         bump_revision(m);
         mark_model_saved(t.app);
         press_entry(t, "edit", "link_segments");
       },
       release},
      {"Edit › Link nearby segments, an overlap", "la liaison des segments proches n'a pas abouti",
       "linking nearby segments did not complete", nullptr,
       [](CommandFaults& t) {
         // A bar drawn along the beam from its first joint (5, at the top
         // of the first column), 1.5 m long: the beam is cut where the bar
         // ends, its first piece left out.
         Model& m = t.app.model;
         (void)add_segment(m, 5, *add_node(m, {1500, 0, 3000}));
         bump_revision(m);
         mark_model_saved(t.app);
         press_entry(t, "edit", "link_segments");
       },
       release},
      {"the study's start", "le lancement de l'étude n'a pas abouti", "starting the study did not complete", nullptr,
       [](CommandFaults& t) {
         t.app.view.left_tab = LeftTab::Study;
         t.h.frame(2);
         press(t, "start_study");
       },
       release, false, true},
      {"the natural modes' start", "le lancement du calcul des modes propres n'a pas abouti",
       "starting the natural-modes analysis did not complete", nullptr,
       [](CommandFaults& t) {
         t.app.modal_open = true;
         t.h.frame(2);
         press(t, "modal_window/compute");
       },
       release, false, true},
      {"File › New", kNewFr, kNewEn, nullptr, [](CommandFaults& t) { press_entry(t, "file", "new"); }, release},
      // Commands that open a window: a button of the Study tab as a menu's
      // entry.
      {"the study's summary button", kCommandFr, kCommandEn, nullptr,
       [](CommandFaults& t) { press_study_window_button(t, "study_summary"); }, release},
      {"the study's trade-off button", kCommandFr, kCommandEn, nullptr,
       [](CommandFaults& t) { press_study_window_button(t, "study_tradeoff"); }, release},
      {"File › About", kCommandFr, kCommandEn, nullptr, [](CommandFaults& t) { press_entry(t, "file", "about"); },
       release},
      {"File › Preferences", kCommandFr, kCommandEn, nullptr,
       [](CommandFaults& t) { press_entry(t, "file", "preferences"); }, release},
      {"Save in the question before New", kNewFr, kNewEn, "cadre.corvane",
       [](CommandFaults& t) {
         t.edit();
         t.open_menu("file");
         t.h.click("file/new");
         t.h.frame(2);
         ASSERT_TRUE(save_question_shown(t.app));
         press(t, "corvane_save_question/save");
       },
       release, true},
  };
}

// What the positions of one command came to.
struct Tally {
  std::size_t fired = 0, acted = 0, own_words = 0, command_words = 0, saved_only = 0;
  // A few positions of each outcome, to be run again in the other language,
  // and the span of those told in the command's own words.
  std::vector<std::size_t> sample;
  std::size_t own_first = 0, own_last = 0;
};

// Which allocations are refused: all, or the first 200 and then a growing
// stride, up to `total`.
std::vector<std::size_t> positions(std::size_t total) {
  std::vector<std::size_t> out;
  const bool all = [] {
    const char* e = std::getenv("CORVANE_COMMAND_FAULTS");
    return e && std::string(e) == "all";
  }();
  for (std::size_t n = 1; n <= total;) {
    out.push_back(n);
    if (all) {
      ++n;
    } else {
      n = n < 200 ? n + 1 : n * 5 / 4;
    }
  }
  return out;
}

// Runs the row's command at the given positions (none: those the command's
// allocations call for) and returns what they came to.
Tally run_row(CommandFaults& t, const Row& r, int language, const std::vector<std::size_t>& chosen = {}) {
  Tally tally;
  SCOPED_TRACE(std::string(r.what) + (language == 0 ? " (fr)" : " (en)"));
  set_ui_language(static_cast<std::uint8_t>(language));
  const std::optional<fs::path> file =
      r.file ? std::optional<fs::path>(t.dir.path() / r.file) : std::nullopt;
  const auto fresh = [&] {
    if (file) fs::remove(*file);
    t.start();
    // After the start, which takes the language of the preferences.
    set_ui_language(static_cast<std::uint8_t>(language));
    t.h.frame();  // laid out in that language
    r.setup(t);
  };
  // The command as it goes without a fault, its allocations counted.
  fresh();
  if (::testing::Test::HasFatalFailure()) return tally;
  const Observed before = t.observe(file);
  std::size_t total = 0;
  {
    test::OnlyInRegions program_only;
    test::AllocationCount count;
    r.gesture(t);
    total = count.count();
  }
  EXPECT_TRUE(test::drain_jobs(t.app, t.h.ctx));
  t.h.frame(2);
  EXPECT_FALSE(t.app.error_text) << *t.app.error_text;
  const Observed done = t.observe(file);
  EXPECT_NE(done, before) << "the command changes nothing";
  if (file) {
    EXPECT_TRUE(done.file);
  }
  if (::testing::Test::HasFailure()) return tally;

  const std::string own = memory_text(language == 0 ? r.fr : r.en, language);
  std::size_t sampled[3] = {};  // acted, -, "command"
  for (std::size_t n : chosen.empty() ? positions(total) : chosen) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
    fresh();
    bool fired = false;
    // The gesture's first frame: the release of the click, or the key.
    const int first_frame = t.frames + 1;
    {
      test::OnlyInRegions program_only;
      test::FailingAllocation refusing(n);
      t.refusing = &refusing;
      t.refused_in_frame = 0;
      r.gesture(t);
      t.refusing = nullptr;
      fired = refusing.fired();
    }
    EXPECT_TRUE(test::drain_jobs(t.app, t.h.ctx));
    t.h.frame(2);
    if (!fired) continue;
    ++tally.fired;
    const Observed got = t.observe(file);
    const std::optional<std::string> told = t.app.error_text;
    if (got == done) {
      // It acted: nothing says it failed.
      ++tally.acted;
      if (sampled[0]++ < 2) tally.sample.push_back(n);
      // But for the taking in of a job's result in a frame after the one
      // that started the job: that step is an action of its own, told as a
      // command that did not complete, with everything as it was, and the
      // result comes in again on the next frame.
      const bool result_taken_in_later =
          r.starts_job && t.refused_in_frame > first_frame && told == command_text(language);
      if (told && !result_taken_in_later) {
        EXPECT_TRUE(display_lost(*told, language)) << *told;
      }
    } else if (got == before) {
      // It did not act, and the window says so.
      EXPECT_TRUE(told) << "nothing told";
      const std::string save = memory_text(language == 0 ? kSaveFr : kSaveEn, language);
      if (told && (*told == own || (r.saved_then_not_new && *told == save))) {
        ++tally.own_words;
        if (!tally.own_first) tally.own_first = n;
        tally.own_last = n;
      } else {
        EXPECT_EQ(told.value_or(""), command_text(language));
        ++tally.command_words;
        if (sampled[2]++ < 2) tally.sample.push_back(n);
      }
    } else if (r.saved_then_not_new) {
      // The project was saved; the New that was to follow did not come.
      Observed saved = before;
      saved.unsaved = false;
      saved.file = done.file;
      saved.status = got.status;
      EXPECT_EQ(got, saved) << difference(got, saved);
      EXPECT_EQ(told.value_or(""), own);
      ++tally.saved_only;
      tally.sample.push_back(n);
    } else {
      ADD_FAILURE() << "neither done nor as before: vs done" << difference(got, done) << "; vs before"
                    << difference(got, before);
    }
    // What is told lies above every window, also one the command opened:
    // its OK is not covered (a modal box, above it, is answered first).
    if (told && !save_question_shown(t.app)) {
      t.h.frame();
      t.h.click("error/ok");
      EXPECT_FALSE(t.app.error_text) << "the error window's OK is covered";
    }
    if (::testing::Test::HasFailure()) return tally;
  }
  std::printf("%-34s %s: %zu allocations, %zu positions refused: acted %zu, own words %zu, "
              "\"command\" %zu, saved only %zu\n",
              r.what, language == 0 ? "fr" : "en", total, tally.fired, tally.acted, tally.own_words,
              tally.command_words, tally.saved_only);
  return tally;
}

// In French at the positions of the command's allocations, then in English
// at a few of each outcome. A refusal inside the command itself is told by
// its name; one in the frame of the click before the command began, as a
// command that did not complete.
TEST_F(CommandFaults, EveryRefusalInACommandsFramesIsToldAsThatCommandsOrItActs) {
  for (const Row& r : rows()) {
    const Tally fr = run_row(*this, r, 0);
    if (HasFailure()) return;
    EXPECT_GT(fr.fired, 0u) << r.what;
    EXPECT_GT(fr.own_words + fr.saved_only, 0u) << r.what;
    // The other language's texts have other lengths, and the allocations
    // shift a little: the span of the command's own, with a margin, at some
    // forty positions.
    std::vector<std::size_t> chosen = fr.sample;
    const std::size_t from = fr.own_first > 10 ? fr.own_first - 10 : 1, to = fr.own_last + 10;
    const std::size_t step = std::max<std::size_t>(1, (to - from) / 40);
    for (std::size_t n = from; fr.own_first && n <= to; n += step) chosen.push_back(n);
    const Tally en = run_row(*this, r, 1, chosen);
    if (HasFailure()) return;
    EXPECT_GT(en.own_words + en.saved_only, 0u) << r.what;
  }
}

// The study's table, the study's page and the sensor readings, each written
// with one allocation after another of its command refused: a file written
// in full is told as written, with no failure beside it; a file not written
// leaves the status line as it was, and the window says the export did not
// complete.
TEST_F(CommandFaults, ATableWrittenInFullIsToldAsWritten) {
  for (int language : {0, 1}) {
    set_ui_language(static_cast<std::uint8_t>(language));
    SCOPED_TRACE(language);
    start();
    set_ui_language(static_cast<std::uint8_t>(language));
    solve();
    ASSERT_TRUE(app.mesh);
    ASSERT_TRUE(app.static_results);
    start_study(app);
    ASSERT_TRUE(test::drain_jobs(app, h.ctx));
    ASSERT_TRUE(app.study_results);
    const StudyResult study = app.study_results->value;
    const StaticResults results = app.static_results->value;
    struct Export {
      const char* what;
      const char* file;
      const char* fr;
      const char* en;
      std::function<void(CorvaneApp&)> run;
    };
    const Export exports[] = {
        {"the study's table", "etude.csv", "Étude exportée :", "Study exported:",
         [&](CorvaneApp& a) { export_study_csv(a, study); }},
        {"the study's page", "etude.html", "Étude exportée en HTML :", "Study exported as HTML:",
         [&](CorvaneApp& a) {
           export_study_page(a, study, std::string("2026-12-16T00:00:00Z"),
                             [](const fs::path&) -> Status { return {}; });
         }},
        {"the sensor readings", "capteurs.csv", "Relevés exportés :", "Readings exported:",
         [&](CorvaneApp& a) { export_sensor_readings_csv(a, results, true); }},
    };
    const std::string failed = memory_text(language == 0 ? kExportFr : kExportEn, language);
    for (const Export& e : exports) {
      SCOPED_TRACE(e.what);
      const fs::path file = dir.path() / e.file;
      const std::string told = std::string(language == 0 ? e.fr : e.en) + " " + platform::path_utf8(file);
      std::optional<std::string> reference;
      std::size_t refused = 0;
      for (std::size_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        fs::remove(file);
        dialogs->answers = {file};
        app.status = "avant";
        app.error_text.reset();
        bool fired = false;
        {
          std::optional<test::FailingAllocation> refusing;
          if (n > 0) refusing.emplace(n);
          (void)run_command(app, UserAction::Export, [&] { e.run(app); });
          fired = refusing && refusing->fired();
        }
        std::optional<std::string> content;
        if (auto read = platform::read_file(file)) content = std::move(*read);
        if (n == 0) {
          ASSERT_TRUE(content);
          reference = content;
          continue;
        }
        if (content) {
          EXPECT_EQ(content, reference);
          EXPECT_EQ(app.status, told);
          EXPECT_FALSE(app.error_text) << *app.error_text;
        } else {
          ++refused;
          EXPECT_EQ(app.status, "avant");
          ASSERT_TRUE(app.error_text);
          EXPECT_EQ(*app.error_text, failed);
        }
        if (!fired || HasFailure()) break;
      }
      EXPECT_GT(refused, 0u);
    }
  }
}

}  // namespace
}  // namespace corvane
