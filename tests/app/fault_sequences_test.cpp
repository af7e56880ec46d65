// Random sequences of real actions — through the panels, the menus, the
// keyboard and the platform events, in whole frames of the program — run
// once as they are, and again with memory refused at one allocation of one
// action. Each action must either complete or leave all the user has as it
// was: after it, and after every later step and along a whole undo and redo
// walk at the end, the session is the one of the same sequence with that
// action (it completed) or without it (it was taken back). Compared: the
// model, the project path and epoch, both stacks entry by entry, the unsaved
// mark, the title, the status line (a measured time in it masked), whether
// the mesh and the results are current. Revisions are left out: a failed
// action raises the model's past the one it reached, so that nothing it
// built can pass for current.
//
// CORVANE_FAULT_SEQUENCES=N runs N sequences per test instead of the few the
// suite runs, and prints the tally.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/events.h"
#include "app/commands/project.h"
#include "app/commands/unsaved_changes.h"
#include "app/failing_allocations.h"
#include "app/frame_fixture.h"
#include "app/harness.h"
#include "app/job_fixture.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/dialogs.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/shell/memory_reserve.h"
#include "app/state.h"
#include "app/test_env.h"
#include "core/project/project.h"
#include "support/measured.h"

namespace corvane {
namespace {

// ------------------------------------------------------------ what is compared

Model without_revision(Model m) {
  m.revision = 0;
  return m;
}

std::vector<Model> without_revisions(const std::vector<ModelSnapshot>& stack) {
  std::vector<Model> out;
  out.reserve(stack.size());
  for (const Model& m : stack) out.push_back(without_revision(m));
  return out;
}

struct Observed {
  Model model;
  std::vector<Model> undo, redo;
  std::optional<std::string> path;
  u64 epoch = 0;
  bool unsaved = false;
  std::string title, status;
  bool mesh_current = false, results_current = false;
  bool operator==(const Observed&) const = default;
};

Observed observe(const CorvaneApp& app) {
  Observed o;
  o.model = without_revision(app.model);
  o.undo = without_revisions(app.undo_stack);
  o.redo = without_revisions(app.redo_stack);
  if (app.project_path) o.path = platform::path_utf8(*app.project_path);
  o.epoch = app.model_epoch;
  o.unsaved = has_unsaved_changes(app);
  o.title = marked_project_title(app);
  o.status = test::mask_measured_times(app.status);
  o.mesh_current = mesh_is_current(app);
  o.results_current = static_results_current(app);
  return o;
}

// What differs, for the failure message.
std::string difference(const Observed& a, const Observed& b) {
  std::string d;
  if (!(a.model == b.model)) d += " model";
  if (a.undo != b.undo) d += " undo(" + std::to_string(a.undo.size()) + "/" + std::to_string(b.undo.size()) + ")";
  if (a.redo != b.redo) d += " redo(" + std::to_string(a.redo.size()) + "/" + std::to_string(b.redo.size()) + ")";
  if (a.path != b.path) d += " path";
  if (a.epoch != b.epoch) d += " epoch";
  if (a.unsaved != b.unsaved) d += " unsaved";
  if (a.title != b.title) d += " title(" + a.title + "/" + b.title + ")";
  if (a.status != b.status) d += " status(" + a.status + " / " + b.status + ")";
  if (a.mesh_current != b.mesh_current) d += " mesh";
  if (a.results_current != b.results_current) d += " results";
  return d;
}

// ------------------------------------------------------------ the actions

enum class Act : std::uint8_t {
  NewCase, DuplicateCase, DeleteCase, TypeLoad, DragLoad, SwitchSupport, TypeJoint, DragJoint, Mirror, AddSection,
  TypeSection, NewBeam, AddJoint, SensorName, ImportCad, Open, Save, Undo, Redo, Solve,
};
constexpr int kActs = static_cast<int>(Act::Solve) + 1;

const char* act_name(Act a) {
  static const char* const names[] = {"NewCase",  "DuplicateCase", "DeleteCase", "TypeLoad",   "DragLoad",
                                      "SwitchSupport", "TypeJoint", "DragJoint", "Mirror",     "AddSection",
                                      "TypeSection", "NewBeam",   "AddJoint",    "SensorName", "ImportCad",
                                      "Open",     "Save",          "Undo",       "Redo",       "Solve"};
  return names[static_cast<int>(a)];
}

struct Step {
  Act act = Act::NewCase;
  int value = 0;  // what a typed or dragged field gets
};

// How memory runs short in the action that fails.
enum class Mode : std::uint8_t { Once, ToTheEnd, Exhausted };

struct Fault {
  std::size_t step = 0;
  std::size_t n = 1;  // the allocation refused, from 1, within the action
  Mode mode = Mode::Once;
};

// Shared by the runs of one test: the files the actions read and write.
struct Files {
  mutable test::Harness harness;  // shared by the runs: fonts baked once
  mutable bool harness_set_up = false;
  test::TempDir dir;
  std::string step_bytes;
  std::string project_bytes;
  std::filesystem::path saved, opened;

  Files() {
    step_bytes =
        platform::read_file(platform::path_from_utf8(CORVANE_SOURCE_DIR "/tests/app/data/frame.step")).value();
    // Another project to open: the portal with a second case.
    Model other = test::frame_model();
    LoadCase snow;
    snow.name = "Neige";
    (void)add_case(other, snow);
    project_bytes = serialize_model(other).value();
    saved = dir.path() / "session.corvane";
    opened = dir.path() / "autre.corvane";
  }
};

// One run of the program, headless, on the harness (and so the fonts, baked
// once) that every run of a test shares.
class Session {
 public:
  Session(const Files& files, test::Harness& harness) : h(harness), files_(files) {
    (void)take_platform_events();
    dialogs_ = std::make_shared<platform::ScriptedDialogs>();
    platform::set_file_dialogs(dialogs_);
    // The harness's context got the program's fonts and appearance from the
    // test's first run; later runs make their state on a context of their
    // own, so as not to bake the fonts again.
    ui::Context spare;
    app = CorvaneApp::create(files.harness_set_up ? spare : h.ctx, nullptr, {"corvane"});
    files.harness_set_up = true;
    app.model = test::frame_model();
    bump_revision(app.model);
    raise_model_epoch(app);
    mark_model_saved(app);
    h.set_body([this](ui::Context& ctx) {
      test::AllocationRegion program;
      app.update(ctx);
    });
    h.frame(3);
  }
  ~Session() {
    (void)test::drain_jobs(app, h.ctx);
    (void)take_platform_events();
    platform::set_file_dialogs(nullptr);
    h.set_body({});
    h.frame();  // nothing of this run left open in the next
  }

  // Memory refused in the gesture (none: the gesture only counted).
  struct Arming {
    const Fault* fault = nullptr;
    std::size_t* count = nullptr;
    bool fired = false;
  };
  void act(const Step& step, Arming& arming);

  test::Harness& h;
  CorvaneApp app;

 private:
  void click_if(std::string_view id) {
    if (h.has(id)) h.click(id);
  }
  void click_text(std::string_view text) {
    for (const ui::RecordedItem& it : h.rec.items) {
      if (it.text == text) {
        const std::string id = it.id;
        h.click(id);
        return;
      }
    }
  }
  void leave_windows() {
    app.error_text.reset();
    app.import_report.reset();
    app.overlap_pairs.clear();
    app.study_summary_open = false;
    app.view.results_mode = false;
    app.view.tool_mode = tool::NoTool{};
  }
  void show(LeftTab tab) {
    leave_windows();
    app.view.left_tab = tab;
    h.frame();
  }
  std::optional<u64> first_case_with_loads() const {
    for (const auto& [id, c] : app.model.cases) {
      if (!c.loads.empty()) return id;
    }
    return std::nullopt;
  }
  // Frames until the solve's result is taken in; the bound only stops a
  // solve that never ends (the portal frame takes milliseconds).
  void wait_for_solve() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app.solve_rx && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      h.frame();
    }
    EXPECT_FALSE(app.solve_rx) << "the solve did not end";
    h.frame();
  }

  const Files& files_;
  std::shared_ptr<platform::ScriptedDialogs> dialogs_;
};

// The setting up of an action (tab, selection: the view, which a failed
// action does not promise to keep) runs before memory is refused; the
// gesture itself runs with the fault armed; then memory comes back, and what
// the gesture left pending (a record to take in, a solve running) settles
// before the session is read.
void Session::act(const Step& step, Arming& arming) {
  std::optional<test::FailingAllocation> refusing;
  std::optional<test::AllocationCount> counting;
  const auto arm = [&] {
    if (arming.count) counting.emplace();
    if (const Fault* f = arming.fault) {
      refusing.emplace(f->n, f->mode == Mode::Once       ? test::Shortage::Once
                             : f->mode == Mode::ToTheEnd ? test::Shortage::AndLater
                                                         : test::Shortage::Exhausted);
    }
  };
  const std::string value = std::to_string(step.value);
  switch (step.act) {
    case Act::NewCase:
    case Act::DuplicateCase:
    case Act::DeleteCase: {
      show(LeftTab::Cases);
      if (!app.model.cases.empty()) app.view.active_case = app.model.cases.begin()->first;
      h.frame();
      arm();
      click_if(step.act == Act::NewCase ? "new_case" : step.act == Act::DuplicateCase ? "duplicate_case" : "delete_case");
      break;
    }
    case Act::TypeLoad:
    case Act::DragLoad:
    case Act::SwitchSupport: {
      show(LeftTab::Cases);
      app.view.active_case = step.act == Act::SwitchSupport
                                 ? (app.model.cases.empty() ? std::nullopt
                                                            : std::optional<u64>(app.model.cases.begin()->first))
                                 : first_case_with_loads();
      h.frame();
      arm();
      if (step.act == Act::TypeLoad) {
        if (h.has("load#0/z")) h.type("load#0/z", value);
      } else if (step.act == Act::DragLoad) {
        if (h.has("load#0/x")) h.drag("load#0/x", {{static_cast<float>(10 + step.value % 40), 0}});
      } else {
        click_if("support#0/switch");
      }
      break;
    }
    case Act::TypeJoint:
    case Act::DragJoint: {
      show(LeftTab::Model);
      app.view.selected_segments.clear();
      app.view.selected_nodes.clear();
      if (!app.model.nodes.empty()) app.view.selected_nodes = {std::next(app.model.nodes.begin(), step.value % static_cast<int>(app.model.nodes.size()))->first};
      h.frame();
      arm();
      if (step.act == Act::TypeJoint) {
        if (h.has("node_xyz/row#0/x")) h.type("node_xyz/row#0/x", value);
      } else if (h.has("node_xyz/row#1/y")) {
        h.drag("node_xyz/row#1/y", {{static_cast<float>(5 + step.value % 30), 0}});
      }
      break;
    }
    case Act::Mirror: {
      show(LeftTab::Model);
      app.view.selected_nodes.clear();
      app.view.selected_segments.clear();
      for (const auto& [id, s] : app.model.segments) {
        if (app.view.selected_segments.size() < 2) app.view.selected_segments.insert(id);
      }
      h.frame();
      arm();
      click_text(step.value % 2 ? "↔ yOz" : "↔ xOy");
      break;
    }
    case Act::AddSection:
    case Act::TypeSection: {
      show(LeftTab::Library);
      app.view.library_shows_materials = false;
      app.library_section_index = static_cast<std::size_t>(step.value % 5);
      h.frame();
      if (step.act == Act::AddSection) {
        arm();
        click_if("section_library/add");
        break;
      }
      if (!app.model.sections.empty()) {
        const std::string header = "section#" + std::to_string(app.model.sections.begin()->first);
        if (h.has(header) && !h.has(header + "/d")) h.click(header);
        h.frame();
        arm();
        if (h.has(header + "/d")) h.type(header + "/d", std::to_string(20 + step.value % 80));
      }
      break;
    }
    case Act::NewBeam:
    case Act::AddJoint: {
      show(LeftTab::Model);
      app.view.selected_nodes.clear();
      app.view.selected_segments.clear();
      // The typed position is the view's, not the model's: set beforehand.
      app.view.new_node_position = {static_cast<double>(step.value), 0, 0};
      h.frame();
      arm();
      click_if(step.act == Act::NewBeam ? "ruler" : "add_node/add");
      break;
    }
    case Act::SensorName: {
      show(LeftTab::Study);
      arm();
      if (h.has("sensor#0/name")) h.type("sensor#0/name", "Capteur " + value);
      break;
    }
    case Act::ImportCad:
    case Act::Open: {
      leave_windows();
      h.frame();
      arm();
      if (step.act == Act::ImportCad) {
        push_platform_event({PlatformEventKind::FileRead, FileAction::ImportCad, "/plans/frame.step", files_.step_bytes});
      } else {
        push_platform_event({PlatformEventKind::FileRead, FileAction::OpenProject,
                             platform::path_utf8(files_.opened), files_.project_bytes});
      }
      h.frame(2);
      break;
    }
    case Act::Save: {
      leave_windows();
      dialogs_->answers = {files_.saved};
      h.frame();
      arm();
      h.click("file");
      h.frame();
      click_if("file/save");
      h.frame(2);
      break;
    }
    case Act::Undo:
    case Act::Redo: {
      leave_windows();
      h.frame();
      arm();
      h.queue_key(step.act == Act::Undo ? 90 : 89, step.act == Act::Undo ? ui::Key::Z : ui::Key::Y, true);
      h.frames_until_settled();
      break;
    }
    case Act::Solve: {
      leave_windows();
      h.frame();
      arm();
      click_text("▶ Calculer");
      for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        h.frame();
      }
      break;
    }
  }
  if (refusing) arming.fired = refusing->fired();
  refusing.reset();
  if (counting) *arming.count = counting->count();
  counting.reset();
  h.frame(2);
  wait_for_solve();
}

// ------------------------------------------------------------ the runs

struct Outcome {
  std::vector<Observed> steps;  // after each step
  std::vector<Observed> walk;   // undo to the bottom, then redo to the top
  bool fired = false;
  std::vector<std::size_t> allocations;  // of each step's gesture, counted in a run without fault
};

Outcome run(const Files& files, const std::vector<Step>& steps, const Fault* fault) {
  Outcome r;
  r.allocations.assign(steps.size(), 0);
  Session s(files, files.harness);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Session::Arming arming;
    if (fault && fault->step == i) arming.fault = fault;
    if (!fault) arming.count = &r.allocations[i];
    s.act(steps[i], arming);
    if (arming.fault) r.fired = arming.fired;
    r.steps.push_back(observe(s.app));
    if (::testing::Test::HasFatalFailure()) return r;
  }
  s.app.error_text.reset();
  for (int i = 0; i < 60 && !s.app.undo_stack.empty(); ++i) {
    s.h.queue_key(90, ui::Key::Z, true);
    s.h.frames_until_settled();
    r.walk.push_back(observe(s.app));
  }
  for (int i = 0; i < 60 && !s.app.redo_stack.empty(); ++i) {
    s.h.queue_key(89, ui::Key::Y, true);
    s.h.frames_until_settled();
    r.walk.push_back(observe(s.app));
  }
  return r;
}

struct Tally {
  std::size_t sequences = 0, fired = 0, taken_back = 0, completed = 0, no_effect = 0;
};

class FaultSequences : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_language(0);
    install_memory_reserve();
  }
  test::TempAppData app_data;
  test::ScopedEnv no_splash{"CORVANE_NO_SPLASH", "1"};
  test::ScopedEnv no_shot{"CORVANE_SCREENSHOT", std::nullopt};
  void TearDown() override {
    release_memory_reserve();
    std::set_new_handler(nullptr);
    set_ui_language(0);
  }

  // `count` random lists of actions from `seed` on, each run as it is and
  // again with a fault in two of its actions (one of undo or redo only,
  // when asked).
  void check(unsigned seed, int count, Mode mode, bool undo_redo_only) {
    if (const char* n = std::getenv("CORVANE_FAULT_SEQUENCES")) count = std::max(1, std::atoi(n));
    const Files files;
    test::OnlyInRegions program_only;
    Tally tally;
    std::mt19937 rng(seed);
    for (int list = 0; list < count; ++list) {
      std::vector<Step> steps(6 + rng() % 4);
      for (Step& s : steps) {
        s.act = static_cast<Act>(rng() % kActs);
        s.value = static_cast<int>(rng() % 1000);
      }
      if (undo_redo_only) {
        // Something to undo first, so that undo and redo have work.
        steps[0].act = Act::NewCase;
        steps[1].act = Act::TypeLoad;
      }
      std::vector<std::size_t> candidates;
      for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!undo_redo_only || steps[i].act == Act::Undo || steps[i].act == Act::Redo) candidates.push_back(i);
      }
      if (candidates.empty()) {
        steps.back().act = rng() % 2 ? Act::Undo : Act::Redo;
        candidates.push_back(steps.size() - 1);
      }
      std::string listed = "seed " + std::to_string(seed) + " list " + std::to_string(list) + ":";
      for (const Step& step : steps) listed += " " + std::string(act_name(step.act));
      SCOPED_TRACE(listed);
      const Outcome with = run(files, steps, nullptr);
      for (int f = 0; f < 2; ++f) {
        Fault fault;
        fault.step = candidates[rng() % candidates.size()];
        fault.mode = mode;
        const std::size_t allocations = with.allocations[fault.step];
        if (allocations == 0) continue;  // an action that did nothing in the program
        // Undo and redo make few allocations of their own before the
        // frame's drawing makes many: those first ones are the aim.
        const std::size_t span = undo_redo_only ? std::min<std::size_t>(allocations, 6) : allocations;
        fault.n = 1 + rng() % span;
        SCOPED_TRACE("step " + std::to_string(fault.step) + " (" + act_name(steps[fault.step].act) + "), allocation " +
                     std::to_string(fault.n) + " of " + std::to_string(allocations));
        compare(files, steps, with, fault, tally);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    if (std::getenv("CORVANE_FAULT_SEQUENCES")) {
      std::printf("sequences %zu, fault fired %zu: taken back %zu, completed %zu (no effect either way %zu)\n",
                  tally.sequences, tally.fired, tally.taken_back, tally.completed, tally.no_effect);
    }
    EXPECT_GT(tally.taken_back, 0u);
  }

  // The run with the fault against the runs with and without its action.
  static void compare(const Files& files, const std::vector<Step>& steps, const Outcome& with, const Fault& fault,
                      Tally& tally) {
    std::vector<Step> without_steps = steps;
    without_steps.erase(without_steps.begin() + static_cast<std::ptrdiff_t>(fault.step));
    const Outcome without = run(files, without_steps, nullptr);
    const Outcome faulted = run(files, steps, &fault);
    ++tally.sequences;
    if (faulted.fired) ++tally.fired;
    ASSERT_EQ(faulted.steps.size(), steps.size());
    for (std::size_t i = 0; i < fault.step; ++i) {
      ASSERT_EQ(faulted.steps[i], with.steps[i]) << "step " << i << difference(faulted.steps[i], with.steps[i]);
    }
    const Observed& done = with.steps[fault.step];
    const Observed before = fault.step > 0 ? without.steps[fault.step - 1] : observe_start(files);
    const Observed& got = faulted.steps[fault.step];
    const bool as_done = got == done, as_before = got == before;
    ASSERT_TRUE(as_done || as_before) << "the failed action left neither: vs done" << difference(got, done)
                                      << "; vs before" << difference(got, before);
    if (as_done && as_before) ++tally.no_effect;
    const bool follow_without = !as_done;
    ++(follow_without ? tally.taken_back : tally.completed);
    const Outcome& reference = follow_without ? without : with;
    for (std::size_t i = fault.step + 1; i < steps.size(); ++i) {
      const Observed& expected = reference.steps[follow_without ? i - 1 : i];
      ASSERT_EQ(faulted.steps[i], expected) << "step " << i << difference(faulted.steps[i], expected);
    }
    ASSERT_EQ(faulted.walk.size(), reference.walk.size());
    for (std::size_t i = 0; i < faulted.walk.size(); ++i) {
      ASSERT_EQ(faulted.walk[i], reference.walk[i]) << "walk " << i << difference(faulted.walk[i], reference.walk[i]);
    }
  }

  // The session as it starts, before any step.
  static Observed observe_start(const Files& files) {
    Session s(files, files.harness);
    return observe(s.app);
  }
};

// Thirty lists each, two faults a list: 360 sequences in all.
TEST_F(FaultSequences, OneRefusedAllocation) { check(1, 30, Mode::Once, false); }
TEST_F(FaultSequences, OneRefusedAllocationMore) { check(2, 30, Mode::Once, false); }
TEST_F(FaultSequences, MemoryShortToTheEndOfTheAction) { check(3, 30, Mode::ToTheEnd, false); }
TEST_F(FaultSequences, HeapExhaustedButForTheReserve) { check(4, 30, Mode::Exhausted, false); }
TEST_F(FaultSequences, FailuresInsideUndoAndRedo) { check(5, 30, Mode::Once, true); }
TEST_F(FaultSequences, MemoryShortInsideUndoAndRedo) { check(6, 30, Mode::ToTheEnd, true); }

}  // namespace
}  // namespace corvane
