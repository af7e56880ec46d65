// The automation variables, read through a fake environment, and the hooks
// of the frame loop.

#include <cstring>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "app/commands/automation.h"
#include "app/commands/capture.h"
#include "app/frame_fixture.h"
#include "app/job_fixture.h"
#include "app/jobs/model_stamp.h"
#include "app/platform/paths.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/test_env.h"

namespace corvane {
namespace {

// Tests the automation driven by environment variables: how delays and identifiers are parsed, the
// start-time actions apply_startup_automation takes on a CorvaneApp, and the per-frame hooks for
// screenshots, repaint logging, the trade-off page and captures. Variables reach the code only
// through fake_env, a lookup that sees just the map it is given, so the real environment never
// leaks in. The frame hooks keep their progress in ScreenshotHookState or AutomationHookState,
// whose flags make each action happen once. Most cases therefore build a fresh state, and the ones
// that share a state do so to check that once-only rule. Jobs the automation starts are run to
// their end with test::drain_jobs before their results are read.
TEST(Screenshot, DelayText) {
  struct Row {
    std::optional<std::string> text;
    double delay;
  };
  // Each row pairs a value with the delay expected. An absent or empty value, or text that is not
  // wholly a number (a unit suffix, a leading space, letters), falls back to 1 second. A plus sign
  // and exponent notation are accepted, so "1e-1" gives 0.1.
  const Row rows[] = {{std::nullopt, 1.0}, {"2.5", 2.5}, {"0", 0.0}, {"+3", 3.0}, {"abc", 1.0},
                      {"", 1.0},           {"1.5s", 1.0}, {" 2", 1.0}, {"1e-1", 0.1}};
  // Exact equality holds because each expected double is the same nearest value the parse yields.
  // The streamed text labels a failing row, and "<absent>" marks the nullopt row.
  for (const Row& r : rows) EXPECT_EQ(screenshot_delay(r.text), r.delay) << r.text.value_or("<absent>");
}

// Drives screenshot_hook one frame at a time against a real ui::Context. The hook state persists
// across frames inside the struct, and the exit callback records its code instead of ending the
// process.
struct HookRun {
  ui::Context ctx;
  ScreenshotHookState state;
  std::optional<int> exit_code;
  void frame(double t, std::vector<ui::InputEvent> events, const std::optional<std::string>& path,
             const std::optional<std::string>& delay = std::nullopt, bool job_running = false) {
    // The events passed here are the frame's input events; a screenshot the window has taken comes
    // back to the hook among them.
    ctx.begin_frame(t, {}, 1, std::move(events));
    screenshot_hook(ctx, path, delay, job_running, state, [this](int code) { exit_code = code; });
  }
};

TEST(Screenshot, AsksOnceAfterTheDelayAndKeepsFramesComing) {
  HookRun run;
  run.frame(0.5, {}, std::nullopt);
  EXPECT_FALSE(run.ctx.repaint_deadline());  // without the variable: nothing
  // The expected deadline is bracketed by clock readings taken on either side of the call, so the
  // check holds without knowing the exact moment the hook read the clock.
  const auto before = ui::Context::Clock::now();
  run.frame(0.5, {}, "x.ppm");
  const auto after = ui::Context::Clock::now();
  EXPECT_FALSE(run.ctx.take_screenshot_request());
  // A frame 200 ms after the hook ran, however long the call took.
  ASSERT_TRUE(run.ctx.repaint_deadline());
  EXPECT_GE(*run.ctx.repaint_deadline(), before + std::chrono::milliseconds(200));
  EXPECT_LE(*run.ctx.repaint_deadline(), after + std::chrono::milliseconds(200));
  // With no delay given, the default of 1 second applies to the frame time, and 0.7 is still short
  // of it.
  run.frame(0.7, {}, "x.ppm");
  EXPECT_FALSE(run.ctx.take_screenshot_request());  // before the delay
  // Frames 0.5, 0.7 and 1.2 with the path make three quiet frames, and 1.2 is past the 1-second
  // delay, so this frame asks.
  run.frame(1.2, {}, "x.ppm");
  EXPECT_TRUE(run.ctx.take_screenshot_request());
  run.frame(1.4, {}, "x.ppm");
  EXPECT_FALSE(run.ctx.take_screenshot_request());  // asked once only
  // Repaints are still scheduled after the request, so a frame comes to carry the screenshot back
  // to the hook.
  EXPECT_TRUE(run.ctx.repaint_deadline());
  EXPECT_FALSE(run.exit_code);
}

// The screenshot waits for the jobs started at start and for the window to
// settle: three frames in a row without a running job, the delay passed.
// A slow start (the first frame already past the delay) or a solve that
// outlasts the delay still shows the settled result.
TEST(Screenshot, WaitsForRunningJobsAndSettledFrames) {
  struct Frame {
    double t;
    bool job_running;
  };
  struct Row {
    const char* what;
    std::vector<Frame> frames;
    int asked_at;  // index of the frame that asks, -1: none
  };
  // Traces: in "a job outlasting the delay", 3.2, 3.4 and 3.6 are the first three frames without a
  // job, so index 5 asks. In "a job ending before the delay", three quiet frames are reached at
  // 0.4, but that is before 1 second, so 1.1 (index 4) asks. In "a job again resets the count",
  // the job at 2.4 restarts the count, which reaches three again at index 5.
  const Row rows[] = {
      {"first frame already past the delay", {{5, false}, {5.2, false}, {5.4, false}, {5.6, false}}, 2},
      {"a job outlasting the delay", {{0.1, true}, {2, true}, {3, true}, {3.2, false}, {3.4, false}, {3.6, false}}, 5},
      {"a job ending before the delay", {{0.1, true}, {0.2, false}, {0.3, false}, {0.4, false}, {1.1, false}}, 4},
      {"a job again resets the count", {{2, false}, {2.2, false}, {2.4, true}, {2.6, false}, {2.8, false}, {3, false}},
       5},
      {"never quiet", {{2, true}, {3, true}, {4, true}, {5, true}}, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HookRun run;
    int asked = -1;
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
      // Every frame passes the delay "1" and the row's job flag. Reading the request through
      // take_screenshot_request consumes it, so a second true means the hook asked again.
      run.frame(r.frames[i].t, {}, "x.ppm", "1", r.frames[i].job_running);
      if (run.ctx.take_screenshot_request()) {
        EXPECT_EQ(asked, -1) << "asked twice";
        asked = static_cast<int>(i);
      }
    }
    EXPECT_EQ(asked, r.asked_at);
  }
}

// A screenshot the window could not take for lack of memory is asked for
// again, once, from a later frame; nothing is written meanwhile.
TEST(Screenshot, AsksAgainWhenTheWindowCouldNotTakeIt) {
  HookRun run;
  // Three quiet frames, all past the default 1-second delay: the third one asks.
  run.frame(1.2, {}, "x.ppm");
  run.frame(1.4, {}, "x.ppm");
  run.frame(1.6, {}, "x.ppm");
  ASSERT_TRUE(run.ctx.take_screenshot_request());
  run.ctx.refuse_screenshot();  // the shell: no memory for the read-back
  // On seeing the refusal, the hook asks again on this frame and the refusal flag is cleared.
  run.frame(1.8, {}, "x.ppm");
  EXPECT_TRUE(run.ctx.take_screenshot_request());
  EXPECT_FALSE(run.ctx.screenshot_refused());  // the new request stands
  run.frame(2.0, {}, "x.ppm");
  EXPECT_FALSE(run.ctx.take_screenshot_request());  // once per refusal
  EXPECT_FALSE(run.exit_code);
}

TEST(Screenshot, WritesPpmWhateverTheExtensionThenEnds) {
  test::TempDir dir;
  // The .png name shows that the file written is a binary PPM whatever the extension says.
  const auto path = platform::path_utf8(dir.path() / "vue.png");
  ui::ScreenshotEvent shot;
  shot.width = 2;
  shot.height = 1;
  // Two RGBA pixels; the alpha bytes do not reach the file.
  shot.rgba = {10, 20, 30, 255, 40, 50, 60, 255};
  HookRun run;
  // The screenshot comes in as an input event of the frame. Once it is written, the hook ends the
  // run through the callback with code 0.
  run.frame(3.0, {shot}, path, "2");
  EXPECT_EQ(run.exit_code, 0);
  // The P6 header gives the width 2, the height 1 and the maximum value 255. Then come the red,
  // green and blue bytes of each pixel from rgba, with alpha left out.
  EXPECT_EQ(*platform::read_file(dir.path() / "vue.png"), std::string("P6\n2 1\n255\n") + "\x0a\x14\x1e\x28\x32\x3c");

  HookRun failing;
  // A path inside a folder that does not exist cannot be written, so the hook reports code 1
  // instead of 0.
  failing.frame(3.0, {shot}, (dir.path() / "absent" / "vue.ppm").string());
  EXPECT_EQ(failing.exit_code, 1);  // an unwritable screenshot is a failure
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A fake environment: exactly the given variables.
platform::EnvLookup fake_env(std::map<std::string, std::string> vars) {
  // The map is moved into the lambda, so the lookup owns its own copy and outlives the argument. A
  // name missing from the map reads as unset, which is distinct from a variable set to the empty
  // string.
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// ---------------------------------------------------------------- values

TEST(AutomationValues, SingleIdentifier) {
  struct Row {
    const char* text;
    std::optional<u64> id;
  };
  // Accepted: surrounding Unicode white space, one leading plus, leading zeros, and values up to
  // 2^64 − 1. Rejected: any minus sign, even on zero; a lone or doubled sign; inner or trailing
  // non-digits; hexadecimal; non-ASCII digits; and bytes that are not valid UTF-8.
  const Row rows[] = {
      {"7", 7},
      {" 7 ", 7},
      {"+7", 7},
      {"\t+7\n", 7},
      {"\u00a07\u3000", 7},  // no-break space and ideographic space are white space
      {"\u20027\u2029", 7},
      {"007", 7},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},  // above 2^64 − 1
      {"-7", std::nullopt},
      {"-0", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++7", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"7a", std::nullopt},
      {"7 7", std::nullopt},
      {"0x10", std::nullopt},
      {"\u0667", std::nullopt},  // an Arabic-Indic digit is not an ASCII digit
      {"\u200b7", std::nullopt},  // a zero-width space is not white space
      {"7\xff", std::nullopt},    // not UTF-8
  };
  // The brackets in the message make the white space of a failing row visible.
  for (const Row& r : rows) EXPECT_EQ(parse_identifier(r.text), r.id) << "[" << r.text << "]";
}

TEST(AutomationValues, IdentifierList) {
  struct Row {
    const char* text;
    std::set<u64> ids;
  };
  // Items are split on commas, and each is parsed as a single identifier. Empty or invalid items
  // are dropped without failing the list, and duplicates merge in the set. A semicolon is no
  // separator, so "1;2" is one invalid item and gives an empty set.
  const Row rows[] = {
      {"3, 5,,x,9", {3, 5, 9}},
      {"9,3,3,+9", {3, 9}},  // an ordered set
      {"", {}},
      {",,,", {}},
      {" 4 ,-2, 18446744073709551616 ,18446744073709551615", {4, 18446744073709551615ull}},
      {"1;2", {}},
  };
  for (const Row& r : rows) EXPECT_EQ(parse_identifier_list(r.text), r.ids) << "[" << r.text << "]";
}

TEST(AutomationValues, TextNeedsUtf8PresentTakesAnyBytes) {
  // A holds a valid UTF-8 value, B the same letters ending in a lone byte that is not valid UTF-8,
  // and C an empty value.
  const auto env = fake_env({{"A", "caf\xc3\xa9"}, {"B", "caf\xe9"}, {"C", ""}});
  // env_text yields the value only when it is valid UTF-8. env_present returns the raw bytes
  // whenever the variable is set, and nullopt only when it is absent.
  EXPECT_EQ(env_text(env, "A"), "café");
  EXPECT_EQ(env_text(env, "B"), std::nullopt);
  EXPECT_EQ(env_present(env, "B"), "caf\xe9");
  // An empty value that is set is still text, not absent.
  EXPECT_EQ(env_text(env, "C"), "");
  EXPECT_EQ(env_present(env, "D"), std::nullopt);
}

// ---------------------------------------------------------------- start-time variables

// Three segments off every coordinate plane: 3 (1–2), 4 (2–5), 7 (5–6).
Model mirror_fixture() {
  Model m;
  m.nodes[1] = Node{{100, 200, 300}};
  m.nodes[2] = Node{{400, 200, 300}};
  m.nodes[5] = Node{{400, 500, 300}};
  m.nodes[6] = Node{{400, 500, 600}};
  m.segments[3] = Segment{1, 2};
  m.segments[4] = Segment{2, 5};
  m.segments[7] = Segment{5, 6};
  // next_id is one above the highest identifier in use (7), so the nodes and segments a mirror
  // adds start at 8.
  m.next_id = 8;
  return m;
}

// The end points of a segment as an unordered pair of positions.
std::set<std::array<double, 3>> ends(const Model& m, u64 segment) {
  // at() throws on a missing identifier, so a reference to a segment or joint not in the model
  // makes the case fail instead of reading garbage.
  const Segment& s = m.segments.at(segment);
  const Vec3 a = m.nodes.at(s.a).pos;
  const Vec3 b = m.nodes.at(s.b).pos;
  // A set ignores which end is a and which is b, so a mirrored segment compares equal whatever its
  // orientation.
  return {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
}

std::set<std::array<double, 3>> mirrored_y(std::set<std::array<double, 3>> points) {
  std::set<std::array<double, 3>> out;
  // The XZ plane is y = 0, so mirroring about it flips only the y coordinate.
  for (auto p : points) out.insert({p[0], -p[1], p[2]});
  return out;
}

TEST(StartupAutomation, MirrorAboutXzOfListedSegments) {
  CorvaneApp app;
  app.model = mirror_fixture();
  // The plane name comes before the colon and the segment list after it.
  apply_startup_automation(app, fake_env({{"CORVANE_MIRROR", "XZ:3,4"}}));
  ASSERT_EQ(app.model.segments.size(), 5u);  // images of 3 and 4, not of 7
  // Four joints plus three new ones, the images of 1, 2 and 5. Joint 2, shared by segments 3 and
  // 4, is mirrored once.
  EXPECT_EQ(app.model.nodes.size(), 7u);
  ASSERT_EQ(app.view.selected_segments.size(), 2u);  // the images
  std::set<std::set<std::array<double, 3>>> images;
  for (const u64 id : app.view.selected_segments) images.insert(ends(app.model, id));
  // The images are compared as sets of end-point pairs because the case does not fix which
  // identifiers the mirror assigns.
  const std::set<std::set<std::array<double, 3>>> expected{mirrored_y(ends(app.model, 3)),
                                                           mirrored_y(ends(app.model, 4))};
  EXPECT_EQ(images, expected);
  EXPECT_EQ(app.undo_stack.size(), 1u);  // one undoable edit
}

TEST(StartupAutomation, MirrorWithoutListTakesEverySegmentAndFitsTheCamera) {
  // Plane names ignore case, and an empty list after the colon counts as no list at all.
  for (const char* value : {"xy", "xy:", "Xy"}) {
    CorvaneApp app;
    app.model = mirror_fixture();
    apply_startup_automation(app, fake_env({{"CORVANE_MIRROR", value}}));
    EXPECT_EQ(app.model.segments.size(), 6u) << value;
    // All three segments and all four joints get an image, giving 6 and 8. The camera then frames
    // the doubled model, its target the middle of the bounds: (100+400)/2 = 250, (200+500)/2 =
    // 350, (−600+600)/2 = 0.
    EXPECT_EQ(app.model.nodes.size(), 8u) << value;
    // Bounds x 100…400, y 200…500, z −600…600.
    EXPECT_EQ(app.camera.target, (Vec3{250, 350, 0})) << value;
  }
}

TEST(StartupAutomation, MirrorWithAnUnknownPlaneDoesNothing) {
  // None of these values names a usable plane. The model, selection, status and camera stay
  // exactly as they were, with no status message either.
  for (const char* value : {"zz:3", "x:3", "xyz", "", ":3"}) {
    CorvaneApp app;
    app.model = mirror_fixture();
    app.view.selected_segments = {7};
    app.status = "avant";
    const Model before = app.model;
    const OrbitCamera camera = app.camera;
    apply_startup_automation(app, fake_env({{"CORVANE_MIRROR", value}}));
    EXPECT_EQ(app.model, before) << value;
    EXPECT_EQ(app.view.selected_segments, std::set<u64>{7}) << value;
    EXPECT_EQ(app.status, "avant") << value;
    EXPECT_EQ(app.camera, camera) << value;
  }
}

TEST(StartupAutomation, SelectNode) {
  Model m;
  m.nodes[3] = Node{{0, 0, 0}};
  m.nodes[7] = Node{{1, 0, 0}};
  m.nodes[9] = Node{{2, 0, 0}};
  m.next_id = 10;
  struct Row {
    const char* value;
    u64 selected;
  };
  // A valid identifier of a joint selects that joint alone. A value that is not an identifier, or
  // one with no joint (8), falls back to joint 3, the first in the model, rather than keeping the
  // prior selection {9, 3}.
  const Row rows[] = {{" 7 ", 7},  {"+7", 7},  {"\u00a07\u2003", 7}, {"9", 9}, {"-7", 3},
                      {"abc", 3}, {"", 3},    {"8", 3},                 {"18446744073709551616", 3}};
  for (const Row& r : rows) {
    CorvaneApp app;
    app.model = m;
    app.view.selected_nodes = {9, 3};
    app.view.selected_segments = {42};
    apply_startup_automation(app, fake_env({{"CORVANE_SELECT_NODE", r.value}}));
    EXPECT_EQ(app.view.selected_nodes, std::set<u64>{r.selected}) << "[" << r.value << "]";
    // Selecting a joint leaves the segment selection alone, even an identifier with no segment
    // such as 42.
    EXPECT_EQ(app.view.selected_segments, std::set<u64>{42});
  }
  CorvaneApp empty;  // no joint: nothing changes
  empty.view.selected_nodes = {5};
  apply_startup_automation(empty, fake_env({{"CORVANE_SELECT_NODE", "abc"}}));
  EXPECT_EQ(empty.view.selected_nodes, std::set<u64>{5});
}

TEST(StartupAutomation, SelectedSegmentsAddToTheMirroredOnes) {
  CorvaneApp app;
  app.model = mirror_fixture();
  apply_startup_automation(app, fake_env({{"CORVANE_MIRROR", "xz:3"}, {"CORVANE_SELECT_SEG", "4, 5,,x,7,99"}}));
  // The image of 3, then 4 and 7; 5 is a joint and 99 nothing: skipped.
  ASSERT_EQ(app.model.segments.size(), 4u);
  // The mirror's new segment gets the highest identifier, so it is the last key of the ordered
  // map.
  const u64 image = app.model.segments.rbegin()->first;
  EXPECT_EQ(app.view.selected_segments, (std::set<u64>{4, 7, image}));

  CorvaneApp alone;
  alone.model = mirror_fixture();
  alone.view.selected_segments = {3};
  // The list keeps only identifiers that are segments: of 3, 5 and 9, only 3 is one.
  apply_startup_automation(alone, fake_env({{"CORVANE_SELECT_SEG", "3, 5,,x,9"}}));
  EXPECT_EQ(alone.view.selected_segments, std::set<u64>{3});
}

TEST(StartupAutomation, HiddenIdentifiersAreKeptEvenWithoutSegment) {
  CorvaneApp app;
  app.model = mirror_fixture();
  app.view.hidden_segments = {4};
  apply_startup_automation(app, fake_env({{"CORVANE_HIDE", "3, 999,x"}}));
  // Listed identifiers add to the hidden set, so 4 stays. 999, which names no segment, is kept
  // too; only the non-number x is dropped.
  EXPECT_EQ(app.view.hidden_segments, (std::set<u64>{3, 4, 999}));
}

TEST(StartupAutomation, WindowsAndDisplayFlags) {
  CorvaneApp app;
  app.model = test::frame_model();
  // For these flags presence alone counts: an empty value, "0", "non" and even bytes that are not
  // UTF-8 all turn the option on.
  apply_startup_automation(app, fake_env({{"CORVANE_SENSORS", ""},
                                          {"CORVANE_EDIT_SCALE", "0"},
                                          {"CORVANE_LICENSES", "\xff"},
                                          {"CORVANE_PREFS", "non"},
                                          {"CORVANE_WIREFRAME", ""},
                                          {"CORVANE_STUDY", ""}}));
  EXPECT_TRUE(app.sensor_readings_open);
  EXPECT_TRUE(app.view.scale_editor_open);
  EXPECT_TRUE(app.licenses_open);
  EXPECT_TRUE(app.preferences_open);
  EXPECT_TRUE(app.view.wireframe_display);
  EXPECT_EQ(app.view.left_tab, LeftTab::Study);
  EXPECT_TRUE(app.study_rx);  // the study runs
  ui::Context ctx;
  // drain_jobs runs the started study to its end so that its results can be read.
  ASSERT_TRUE(test::drain_jobs(app, ctx));
  ASSERT_TRUE(app.study_results);
  EXPECT_EQ(app.study_results->value.rows.size(), 2u);  // Base and "Sans diagonale"

  CorvaneApp untouched;
  // With no variables set nothing opens, no modal analysis starts, and the left tab stays on
  // Model.
  apply_startup_automation(untouched, fake_env({}));
  EXPECT_FALSE(untouched.sensor_readings_open || untouched.view.scale_editor_open || untouched.licenses_open ||
               untouched.preferences_open || untouched.view.wireframe_display || untouched.modal_open);
  EXPECT_EQ(untouched.view.left_tab, LeftTab::Model);
}

TEST(StartupAutomation, ModalChoosesSupportsAndMethod) {
  struct Row {
    std::string value;
    bool with_case;
    bool sparse_before;
    bool supported;  // the first load case's supports
    bool sparse;
  };
  // Fields per row: the value, whether the model keeps its load case, and the sparse flag before;
  // then the expected supported case and sparse flag. "free" drops the supports and keeps the
  // prior sparse choice. "sparse" turns on the sparse method and keeps the supports. Any other
  // value, uppercase "FREE" included, keeps the supports and the prior choice.
  const Row rows[] = {
      {"free", true, true, false, true},    {"free", true, false, false, false},
      {"sparse", true, false, true, true},  {"FREE", true, false, true, false},
      {"x", true, false, true, false},      {"", true, true, true, true},
      {"sparse", false, false, false, true}, {"x", false, false, false, false},
  };
  for (const Row& r : rows) {
    test::JobCantilever fixture;
    CorvaneApp app;
    app.model = fixture.model;
    // Without cases, the modal analysis has no load case to take supports from, so modal_case
    // stays empty.
    if (!r.with_case) app.model.cases.clear();
    app.modal_sparse = r.sparse_before;
    apply_startup_automation(app, fake_env({{"CORVANE_MODAL", r.value}}));
    const std::string what = "[" + r.value + "] with case " + std::to_string(r.with_case);
    // Whatever the value, the modal window opens and a modal job starts.
    EXPECT_TRUE(app.modal_open) << what;
    EXPECT_EQ(app.modal_case, r.supported ? std::optional<u64>(fixture.load_case) : std::nullopt) << what;
    EXPECT_EQ(app.modal_sparse, r.sparse) << what;
    EXPECT_TRUE(app.modal_rx) << what;
    ui::Context ctx;
    ASSERT_TRUE(test::drain_jobs(app, ctx));
  }
}

TEST(StartupAutomation, AutosolveColoursAndSolvesTheCheckedCases) {
  struct Row {
    const char* value;
    ColorMode mode;
  };
  // Only the exact lowercase "energy" picks strain-energy colouring. Any other value, empty
  // included, colours by von Mises stress and still solves.
  const Row rows[] = {{"energy", ColorMode::StrainEnergy}, {"Energy", ColorMode::VonMises},
                      {"1", ColorMode::VonMises},         {"", ColorMode::VonMises}};
  for (const Row& r : rows) {
    test::JobCantilever fixture;
    CorvaneApp app;
    app.model = fixture.model;
    apply_startup_automation(app, fake_env({{"CORVANE_AUTOSOLVE", r.value}}));
    EXPECT_EQ(app.view.color_mode, r.mode) << r.value;
    ASSERT_TRUE(app.solve_rx) << r.value;
    ui::Context ctx;
    ASSERT_TRUE(test::drain_jobs(app, ctx));
    ASSERT_TRUE(current_static_results(app));
    const CaseResult& result = current_static_results(app)->cases.at(fixture.load_case);
    // Tip deflection PL³ / 3EI; the mesh numbers the joints first (root, tip).
    EXPECT_NEAR(result.displacements.at(1)[2], -1000.0 * 1e9 / (3 * 210000.0 * 1e6), 1e-6);
    EXPECT_EQ(app.view.color_mode, r.mode) << r.value;  // a result mode stays after the intake
  }

  // Language 0 gives the French status text checked below.
  test::ScopedLanguage french(0);
  test::JobCantilever fixture;
  CorvaneApp unchecked;
  unchecked.model = fixture.model;
  // With the fixture's load case unchecked there is nothing to solve: no job, a status message,
  // and the colour mode set anyway.
  unchecked.model.cases.at(fixture.load_case).enabled = false;
  apply_startup_automation(unchecked, fake_env({{"CORVANE_AUTOSOLVE", "energy"}}));
  EXPECT_FALSE(unchecked.solve_rx);
  EXPECT_EQ(unchecked.status, "Aucun cas coché — rien à calculer.");
  EXPECT_EQ(unchecked.view.color_mode, ColorMode::StrainEnergy);  // set all the same
}

TEST(StartupAutomation, ImportClosesTheReportOrShowsTheReadError) {
  CorvaneApp app;
  app.model = new_project_model(Preferences{});
  const std::string path = CORVANE_SOURCE_DIR "/tests/app/data/frame.step";
  apply_startup_automation(app, fake_env({{"CORVANE_IMPORT", path}}));
  EXPECT_FALSE(app.model.segments.empty());
  EXPECT_FALSE(app.import_report);
  EXPECT_FALSE(app.error_text);
  // A successful import leaves no import report open and no error, and the status starts with the
  // import prefix.
  EXPECT_EQ(app.status.rfind("Import : ", 0), 0u) << app.status;

  // A file that is not there: named with the command, in the interface
  // language, as the import from the dialog tells it.
  test::TempDir dir;
  const std::string absent = platform::path_utf8(dir.path() / "absent.stp");
  // Languages 0 and 1 give the French and English wording. The missing file also leaves the model
  // empty and opens no report.
  for (const std::uint8_t language : {0, 1}) {
    SCOPED_TRACE(int{language});
    test::ScopedLanguage scoped(language);
    CorvaneApp missing;
    apply_startup_automation(missing, fake_env({{"CORVANE_IMPORT", absent}}));
    EXPECT_EQ(missing.error_text, language == 0 ? "Import CAO impossible : " + absent + " n'existe pas."
                                                : "Cannot import CAD file: " + absent + " does not exist.");
    EXPECT_FALSE(missing.import_report);
    EXPECT_TRUE(missing.model.segments.empty());
  }
}

int count_of(const std::string& text, std::string_view what) {
  int n = 0;
  // Matches may overlap, because the search resumes one character after each match rather than
  // after its end.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(StartupAutomation, ExportWritesStepAndBulkDataAfterTheImport) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "out" / "deep";
  CorvaneApp app;
  app.model = test::frame_model();
  LoadCase second;
  second.name = "Neige";
  (void)add_case(app.model, second);
  app.status = "avant";
  // The export folder and its parents are created as needed, since "out/deep" does not exist
  // beforehand.
  apply_startup_automation(app, fake_env({{"CORVANE_EXPORT", folder.string()}}));
  const auto step = platform::read_file(folder / "modele.stp");
  const auto bdf = platform::read_file(folder / "modele.bdf");
  ASSERT_TRUE(step && bdf);
  EXPECT_EQ(step->rfind("ISO-10303-21;", 0), 0u);
  EXPECT_EQ(count_of(*bdf, "SUBCASE"), 2);
  // The line feed before CBAR counts only lines that start with that card, not other text
  // containing it.
  EXPECT_EQ(count_of(*bdf, "\nCBAR"), 4 * 4);  // four segments of four elements
  // Writing the bulk data meshes the model, so the mesh is current afterwards.
  EXPECT_TRUE(mesh_is_current(app));
  EXPECT_EQ(app.status, "avant");  // no status, no error
  EXPECT_FALSE(app.error_text);

  // A folder that cannot be made: nothing written, nothing said.
  const fs::path blocker = dir.path() / "fichier";
  // A plain file where the folder should go makes creating the folder fail.
  ASSERT_TRUE(platform::write_file_atomic(blocker, std::string_view("x")));
  CorvaneApp blocked;
  blocked.model = test::frame_model();
  apply_startup_automation(blocked, fake_env({{"CORVANE_EXPORT", (blocker / "out").string()}}));
  EXPECT_FALSE(blocked.error_text);
  EXPECT_FALSE(fs::exists(blocker / "out"));
}

// ---------------------------------------------------------------- repaint log

struct LogCapture {
  std::ostringstream out;
  std::shared_ptr<spdlog::logger> logger;
  LogCapture() {
    // The sink writes into the stream the capture owns. out is declared before logger, so it is
    // built first and destroyed last.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // One line feed per line on every system (Windows' default is CR LF).
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%n %l %v", spdlog::pattern_time_type::local, "\n"));
    logger = std::make_shared<spdlog::logger>("corvane::app", sink);
    logger->set_level(spdlog::level::info);
  }
  // Returns what was written since the last take and empties the stream for the next frame.
  std::string take() {
    std::string s = out.str();
    out.str("");
    return s;
  }
};

TEST(RepaintLog, FirstFrameThenAtMostEveryTwoSeconds) {
  LogCapture log;
  AutomationHookState state;
  ui::Context ctx;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // The hook receives its time explicitly, t0 plus the frame's seconds, so the two-second spacing
  // is checked without waiting.
  auto frame = [&](double seconds, bool present = true) {
    ctx.begin_frame(seconds, {}, 1, {});
    // Each frame records one repaint cause, which the log line lists.
    ctx.request_repaint("capture");
    debug_repaint_hook(ctx, present, state, t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(seconds)),
                       log.logger.get());
    return log.take();
  };
  EXPECT_EQ(frame(0.0), "corvane::app info ui passes: 1, causes: [\"capture\"]\n");
  EXPECT_EQ(frame(1.0), "");
  EXPECT_EQ(frame(2.0), "");  // not more than 2 s yet
  EXPECT_EQ(frame(2.5, false), "");  // absent: not counted
  // Passes count every present frame. 0.0 logged pass 1, 1.0 and 2.0 were passes 2 and 3, and the
  // absent 2.5 was skipped. 2.01 is pass 4 and more than 2 s after 0.0, so it logs. The next line
  // needs more than 2 s after 2.01, which 4.02 gives at pass 6.
  EXPECT_EQ(frame(2.01), "corvane::app info ui passes: 4, causes: [\"capture\"]\n");
  EXPECT_EQ(frame(3.0), "");
  EXPECT_EQ(frame(4.02), "corvane::app info ui passes: 6, causes: [\"capture\"]\n");
  EXPECT_EQ(state.passes.load(), 6u);

  // A logger that does not take info lines: nothing written, the time still kept.
  log.logger->set_level(spdlog::level::warn);
  // At warn level the line is not written, but 6.1 still becomes the last log time. So 7.0 stays
  // silent, and 8.2, more than 2 s after 6.1, logs pass 9.
  EXPECT_EQ(frame(6.1), "");
  log.logger->set_level(spdlog::level::info);
  EXPECT_EQ(frame(7.0), "");
  EXPECT_EQ(frame(8.2), "corvane::app info ui passes: 9, causes: [\"capture\"]\n");
}

// ---------------------------------------------------------------- trade-off page

// The frame with its study taken in, through the real study job.
CorvaneApp studied_frame() {
  CorvaneApp app;
  app.model = test::frame_model();
  // start_study followed by drain_jobs runs the real study job. Its intake opens the study summary
  // window, which the trade-off hook later replaces.
  start_study(app);
  ui::Context ctx;
  EXPECT_TRUE(test::drain_jobs(app, ctx));
  EXPECT_TRUE(app.study_results && app.study_summary_open);
  return app;
}

TEST(TradeoffHook, WaitsForTheStudyThenOpensTheWindowAndWritesThePageOnce) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "sortie";
  const auto env = fake_env({{"CORVANE_TRADEOFF", ""}, {"CORVANE_EXPORT", folder.string()}});
  AutomationHookState state;

  CorvaneApp waiting;
  // Without study results the hook waits and leaves its once-only flag unset, so it can still act
  // on a later frame.
  tradeoff_hook(waiting, env, state);
  EXPECT_FALSE(waiting.tradeoff_open);
  EXPECT_FALSE(state.tradeoff_done.load());  // nothing used up before a study is there

  test::ScopedLanguage english(1);  // the page stays French
  CorvaneApp app = studied_frame();
  // With results, the hook swaps the summary window for the trade-off window and writes etude.html
  // into the export folder.
  tradeoff_hook(app, env, state);
  EXPECT_FALSE(app.study_summary_open);
  EXPECT_TRUE(app.tradeoff_open);
  const auto page = platform::read_file(folder / "etude.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(page->find("banc"), std::string::npos);
  EXPECT_NE(page->find("2026-08-10T00:00:00"), std::string::npos);

  // Once per process: a later frame leaves the windows and the file alone.
  fs::remove(folder / "etude.html");
  app.study_summary_open = true;
  app.tradeoff_open = false;
  tradeoff_hook(app, env, state);
  EXPECT_TRUE(app.study_summary_open);
  EXPECT_FALSE(app.tradeoff_open);
  EXPECT_FALSE(fs::exists(folder / "etude.html"));
}

TEST(TradeoffHook, WithoutExportFolderOnlyTheWindows) {
  AutomationHookState state;
  CorvaneApp app = studied_frame();
  // The value "1" works as well as an empty one: only the presence of the variable counts.
  tradeoff_hook(app, fake_env({{"CORVANE_TRADEOFF", "1"}}), state);
  EXPECT_TRUE(app.tradeoff_open);
  EXPECT_FALSE(app.study_summary_open);

  AutomationHookState unset;
  CorvaneApp other = studied_frame();
  // Without CORVANE_TRADEOFF, the export folder alone opens nothing and uses up nothing.
  tradeoff_hook(other, fake_env({{"CORVANE_EXPORT", "/nonexistent"}}), unset);
  EXPECT_FALSE(other.tradeoff_open);
  EXPECT_FALSE(unset.tradeoff_done.load());
}

// ---------------------------------------------------------------- capture hook

// The cantilever solved through the real solve job.
CorvaneApp solved_cantilever() {
  test::JobCantilever fixture;
  CorvaneApp app;
  app.model = fixture.model;
  // checked_case_ids picks the load cases that are checked, so the solve covers exactly them.
  start_solve(app, checked_case_ids(app.model));
  ui::Context ctx;
  EXPECT_TRUE(test::drain_jobs(app, ctx));
  EXPECT_TRUE(current_static_results(app));
  // Results mode off and displacement colouring, so the capture hook's switch to results mode and
  // the colour carried into the animation frames can both be seen.
  app.view.results_mode = false;
  app.view.color_mode = ColorMode::Displacement;
  return app;
}

TEST(CaptureHook, StartsTheCaptureNamedByTheValue) {
  struct Row {
    const char* value;
    std::optional<CaptureKind> kind;
    const char* file;
    std::size_t frames;
  };
  // Kinds are named in lowercase only, and the file name follows the kind. Animations take 12
  // frames and a report 3. Uppercase, empty or a trailing space starts no capture.
  const Row rows[] = {{"gif", CaptureKind::Gif, "animation.gif", 12},
                      {"avi", CaptureKind::Avi, "animation.avi", 12},
                      {"report", CaptureKind::Report, "rapport.html", 3},
                      {"GIF", std::nullopt, "", 0},
                      {"", std::nullopt, "", 0},
                      {"gif ", std::nullopt, "", 0}};
  for (const Row& r : rows) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "out";
    AutomationHookState state;
    CorvaneApp app = solved_cantilever();
    capture_hook(app, fake_env({{"CORVANE_CAPTURE", r.value}, {"CORVANE_EXPORT", folder.string()}}), state);
    // Even a value that names no kind marks the capture as started, switches to results mode and
    // creates the folder.
    EXPECT_TRUE(state.capture_started.load()) << r.value;
    EXPECT_TRUE(app.view.results_mode) << r.value;
    EXPECT_TRUE(fs::is_directory(folder)) << r.value;
    ASSERT_EQ(app.capture_job.has_value(), r.kind.has_value()) << r.value;
    if (!r.kind) continue;
    const CaptureJob& job = *app.capture_job;
    EXPECT_EQ(job.kind, *r.kind);
    EXPECT_EQ(job.output_path, folder / r.file);
    ASSERT_EQ(job.frames.size(), r.frames);
    if (*r.kind == CaptureKind::Report) {
      EXPECT_EQ(job.frames, report_frames());
    } else {
      EXPECT_EQ(job.frames, animation_frames(12, ColorMode::Displacement));
      // Both animation kinds carry the same timing: a gif_delay of 8 and an avi_fps of 12.
      EXPECT_EQ(job.gif_delay, 8);
      EXPECT_EQ(job.avi_fps, 12u);
    }
  }
}

TEST(CaptureHook, WaitsForCurrentSolvedResultsAndAnIdleCapture) {
  test::TempDir dir;
  const auto env = fake_env({{"CORVANE_CAPTURE", "gif"}, {"CORVANE_EXPORT", dir.path().string()}});
  AutomationHookState state;

  // Each app below fails one precondition: no results, results older than the model, results with
  // no solved case, a capture already running, or no export folder. The shared state shows that
  // none of them used up the once-only start.
  CorvaneApp none;  // no results
  capture_hook(none, env, state);
  CorvaneApp stale = solved_cantilever();
  // bump_revision advances the model past the revision the results were computed for, so they are
  // stale.
  bump_revision(stale.model);
  capture_hook(stale, env, state);
  CorvaneApp unsolved = solved_cantilever();
  unsolved.static_results->value.cases.clear();
  capture_hook(unsolved, env, state);
  CorvaneApp busy = solved_cantilever();
  // A report capture already running is left as it is, not replaced by the GIF.
  start_capture(busy, report_frames(), CaptureKind::Report, dir.path() / "r.html");
  capture_hook(busy, env, state);
  CorvaneApp without_folder = solved_cantilever();
  capture_hook(without_folder, fake_env({{"CORVANE_CAPTURE", "gif"}}), state);
  EXPECT_FALSE(none.capture_job || stale.capture_job || unsolved.capture_job || without_folder.capture_job);
  EXPECT_EQ(busy.capture_job->kind, CaptureKind::Report);
  EXPECT_FALSE(state.capture_started.load());  // still waiting

  CorvaneApp ready = solved_cantilever();
  // With every condition met, the capture starts and the flag is set. Clearing the job and calling
  // again therefore starts nothing.
  capture_hook(ready, env, state);
  ASSERT_TRUE(ready.capture_job);
  ready.capture_job.reset();
  capture_hook(ready, env, state);  // once per process
  EXPECT_FALSE(ready.capture_job);
}

}  // namespace
}  // namespace corvane
