/*
 * Applies the CORVANE_… environment variables once at start and runs the frame-loop automation
 * hooks. Each start variable that is present changes the application state in a fixed order: the
 * import runs as a guarded user action, then the mirror, the STEP and Nastran files, the
 * selections, the windows and the jobs act on the model it left. The hooks keep process-wide state
 * in function-local statics, and an atomic exchange on a once-flag makes each automated step fire
 * a single time, however many frames call it. The screenshot hook waits for quiet frames, writes
 * the picture it receives and ends the process through the callback it is given.
 */
#include "app/commands/automation.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "app/commands/action_guard.h"
#include "app/commands/capture.h"
#include "app/commands/editing.h"
#include "app/commands/events.h"
#include "app/commands/import_driver.h"
#include "app/jobs/jobs.h"
#include "app/jobs/model_stamp.h"
#include "app/shell/timestamps.h"
#include "app/state.h"
#include "core/utf8.h"
#include "io/images/image_writers.h"
#include "io/nastran_export.h"
#include "io/step_export.h"
#include "report/study_page.h"

namespace corvane {

namespace {

// The characters of Unicode's White_Space property.
bool is_unicode_space(char32_t c) {
  // 0x09 to 0x0D covers tab, line feed, vertical tab, form feed and carriage return.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without the white space (Unicode's sense) at both ends. Bytes
// that are not UTF-8 count as other characters.
std::string_view trim_unicode_space(std::string_view s) {
  // begin starts past the end and end at zero, so an empty or all-space text leaves begin >= end
  // and yields an empty view.
  std::size_t begin = s.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_decode(s, i, cp);
    // A byte that does not decode (n == 0) is stepped over alone and counted as content: " \xFF "
    // trims to "\xFF".
    const std::size_t next = i + (n == 0 ? 1 : n);
    if (n == 0 || !is_unicode_space(cp)) {
      // begin keeps the first content character; end moves past each later one, so trailing spaces
      // fall outside.
      begin = std::min(begin, i);
      end = next;
    }
    i = next;
  }
  return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

// Creates the folder and its parents; a failure is left to the writes that follow.
void create_folder(const std::filesystem::path& folder) {
  // The error_code overload reports failure in ec instead of throwing.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
}

std::optional<MirrorPlane> mirror_plane(std::string_view name) {
  // Only ASCII letters are lowered, so "XY" and "Xy" match; other bytes stay as they are.
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "xy") return MirrorPlane::XY;
  if (lower == "xz") return MirrorPlane::XZ;
  if (lower == "yz") return MirrorPlane::YZ;
  return std::nullopt;
}

void import_variable(CorvaneApp& app, const std::string& path) {
  const std::filesystem::path file = platform::path_from_utf8(path);
  auto bytes = platform::read_whole_file(file);
  if (bytes) {
    // The file is read whole first; the import then runs as a CadImport action, so a fault takes
    // its edits back and is told as the import's failure.
    run_user_action(app, UserAction::CadImport, [&] { import_cad(app, path_text(file), *bytes); });
  } else {
    // Told as the import from the dialog tells it.
    app.error_text = read_failure_text(FileAction::ImportCad, path_text(file), bytes.error());
  }
  // The import report is closed whether the read succeeded or not.
  close_import_report(app);
}

void mirror_variable(CorvaneApp& app, std::string_view text) {
  // "xz:3,5" gives plane XZ and the segments {3,5}; "yz" has no colon, so the whole text names the
  // plane and every segment of the model is selected.
  const std::size_t colon = text.find(':');
  const auto plane = mirror_plane(text.substr(0, colon));
  // An unknown plane returns before the selection is touched.
  if (!plane) return;
  const std::string_view rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (!rest.empty()) {
    app.view.selected_segments = parse_identifier_list(rest);
  } else {
    app.view.selected_segments.clear();
    for (const auto& [id, segment] : app.model.segments) app.view.selected_segments.insert(id);
  }
  mirror_selection(app, *plane);
  // The camera is fitted afterwards so the mirrored model is in view.
  camera_fit(app.camera, app.model);
}

// "modele.stp" and "modele.bdf" in the folder; failures are silent.
void export_variable(CorvaneApp& app, const std::string& folder_text) {
  const std::filesystem::path folder = platform::path_from_utf8(folder_text);
  create_folder(folder);
  (void)platform::write_file_atomic(folder / "modele.stp", write_step(app.model, "modele.stp", iso_timestamp()));
  if (!make_mesh_current(app)) return;  // a model too large to mesh: no bulk data
  const NastranExport nastran = write_nastran(app.model, app.mesh->value, "modele");
  if (!nastran.finite) return;  // a deck with numbers that are not finite is not written
  (void)platform::write_file_atomic(folder / "modele.bdf", nastran.text);
}

void select_node_variable(CorvaneApp& app, std::string_view text) {
  // Returns on an empty model because begin() below would not be valid.
  if (app.model.nodes.empty()) return;
  const auto id = parse_identifier(text);
  // An unreadable id or one the model lacks falls back to the first node in the map's order.
  const u64 chosen = id && app.model.nodes.contains(*id) ? *id : app.model.nodes.begin()->first;
  app.view.selected_nodes = {chosen};
}

void modal_variable(CorvaneApp& app, const std::string& value) {
  app.modal_open = true;
  // "free" clears the load case; any other value takes the model's first case (none when it has no
  // cases), and "sparse" also sets the sparse flag. The window opens and the job starts in every
  // case.
  if (value == "free") {
    app.modal_case.reset();
  } else {
    app.modal_case =
        app.model.cases.empty() ? std::nullopt : std::optional<u64>(app.model.cases.begin()->first);
    if (value == "sparse") app.modal_sparse = true;
  }
  start_modal(app);
}

}  // namespace

// ---------------------------------------------------------------- values

std::optional<u64> parse_identifier(std::string_view text) {
  std::string_view s = trim_unicode_space(text);
  // " +42 " trims to "+42", loses the sign and reads 42; "+" alone ends empty and gives none.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  // The digit check runs before from_chars, so "-1", "0x10" and "1.5" are refused here.
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  u64 value = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
  // "18446744073709551616" sets result_out_of_range and gives none.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;  // above 2^64 − 1
  return value;
}

std::set<u64> parse_identifier_list(std::string_view text) {
  std::set<u64> ids;
  for (;;) {
    const std::size_t comma = text.find(',');
    // Each piece up to the next comma is read alone: "3,,x,3" gives {3}, and an empty text gives
    // an empty set.
    if (const auto id = parse_identifier(text.substr(0, comma))) ids.insert(*id);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ids;
}

std::optional<std::string> env_present(const platform::EnvLookup& env, const char* name) { return env(name); }

std::optional<std::string> env_text(const platform::EnvLookup& env, const char* name) {
  auto value = env(name);
  // A value that is not UTF-8 counts as absent.
  if (value && !is_valid_utf8(*value)) value.reset();
  return value;
}

// ---------------------------------------------------------------- start

void apply_startup_automation(CorvaneApp& app, const platform::EnvLookup& env) {
  // Import runs first so the later variables act on the imported model; its path is taken as
  // present, with any bytes.
  if (const auto path = env_present(env, "CORVANE_IMPORT")) import_variable(app, *path);
  if (const auto text = env_text(env, "CORVANE_MIRROR")) mirror_variable(app, *text);
  if (const auto folder = env_text(env, "CORVANE_EXPORT")) export_variable(app, *folder);
  if (env_present(env, "CORVANE_SENSORS")) app.sensor_readings_open = true;
  if (env_present(env, "CORVANE_STUDY")) {
    app.view.left_tab = LeftTab::Study;
    start_study(app);
  }
  if (const auto text = env_text(env, "CORVANE_SELECT_NODE")) select_node_variable(app, *text);
  if (const auto text = env_text(env, "CORVANE_SELECT_SEG")) {
    // SELECT_SEG adds to any selection MIRROR left, and only ids the model has.
    for (const u64 id : parse_identifier_list(*text)) {
      if (app.model.segments.contains(id)) app.view.selected_segments.insert(id);
    }
  }
  if (env_present(env, "CORVANE_EDIT_SCALE")) app.view.scale_editor_open = true;
  if (env_present(env, "CORVANE_LICENSES")) app.licenses_open = true;
  if (const auto text = env_text(env, "CORVANE_HIDE")) {
    // Hidden ids are taken as written, without checking the model.
    const std::set<u64> ids = parse_identifier_list(*text);
    app.view.hidden_segments.insert(ids.begin(), ids.end());
  }
  if (env_present(env, "CORVANE_PREFS")) app.preferences_open = true;
  if (const auto value = env_present(env, "CORVANE_MODAL")) modal_variable(app, *value);
  if (env_present(env, "CORVANE_WIREFRAME")) app.view.wireframe_display = true;
  if (const auto value = env_present(env, "CORVANE_AUTOSOLVE")) {
    // "energy" colours by strain energy; any other value, empty included, by von Mises. The solve
    // covers the checked cases.
    app.view.color_mode = *value == "energy" ? ColorMode::StrainEnergy : ColorMode::VonMises;
    start_solve(app, checked_case_ids(app.model));
  }
}

// ---------------------------------------------------------------- screenshot

double screenshot_delay(const std::optional<std::string>& text) {
  // "2.5" gives 2.5 and "+3" gives 3; absent, "", "abc" or "2s" give 1.0.
  if (!text) return 1.0;
  std::string_view s = *text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return 1.0;
  return v;
}

ScreenshotHookState& screenshot_hook_state() {
  // Created on first call and shared by every later frame.
  static ScreenshotHookState state;
  return state;
}

void screenshot_hook(ui::Context& ctx, const std::optional<std::string>& path,
                     const std::optional<std::string>& delay_text, bool job_running, ScreenshotHookState& state,
                     const std::function<void(int)>& exit_process) {
  if (!path) return;
  // The first screenshot event of the frame decides the exit code; the return covers an exit
  // callback that returns, as a test's may.
  for (const ui::InputEvent& e : ctx.events()) {
    const auto* shot = std::get_if<ui::ScreenshotEvent>(&e);
    if (!shot) continue;
    const auto bytes = encode_ppm(shot->width, shot->height, shot->rgba);
    const Status written = platform::write_file_atomic(platform::path_from_utf8(*path), bytes);
    if (!written) {
      // Logged only when a logger named "corvane" is registered.
      if (auto log = spdlog::get("corvane")) {
        log->error("Capture d'écran non écrite ({}) : {}", *path, written.error());
      }
      exit_process(1);
    } else {
      exit_process(0);
    }
    return;
  }
  // A screenshot the window could not take (memory ran short) is asked for
  // again, from a later frame.
  if (ctx.screenshot_refused()) state.requested.store(false);
  // A running job resets the count to zero; after three job-free frames in a row the count reaches
  // kScreenshotQuietFrames.
  const u32 quiet = job_running ? 0 : state.quiet_frames.load() + 1;
  state.quiet_frames.store(quiet);
  if (ctx.time() > screenshot_delay(delay_text) && quiet >= kScreenshotQuietFrames &&
      !state.requested.exchange(true)) {
    ctx.request_screenshot();
  }
  // Frames every 200 ms keep time and the quiet count advancing without user input.
  ctx.request_repaint_after(std::chrono::milliseconds(200), "screenshot hook");
}

// ---------------------------------------------------------------- other hooks

AutomationHookState& automation_hook_state() {
  static AutomationHookState state;
  return state;
}

void debug_repaint_hook(ui::Context& ctx, bool present, AutomationHookState& state,
                        std::chrono::steady_clock::time_point now, spdlog::logger* log) {
  if (!present) return;
  // fetch_add returns the earlier count, so n includes this frame.
  const u64 n = state.passes.fetch_add(1) + 1;
  std::lock_guard lock(state.log_mutex);
  // The first pass has no previous time, so no gap is logged for it.
  const auto previous = std::exchange(state.last_pass, now);
  if (previous && log && log->should_log(spdlog::level::debug)) {
    const double gap = std::chrono::duration<double>(now - *previous).count();
    // A gap of 0.4 s logs "ui pass gap: 400 ms".
    if (gap > kRepaintGapLog) log->debug("ui pass gap: {:.0f} ms", 1000 * gap);
  }
  // last_log is set at the end even when no logger takes info, so the 2 s spacing still holds.
  if (state.last_log && std::chrono::duration<double>(now - *state.last_log).count() <= kRepaintLogInterval) return;
  if (log && log->should_log(spdlog::level::info)) {
    log->info("ui passes: {}, causes: {}", n, ctx.repaint_causes());
  }
  state.last_log = now;
}

void tradeoff_hook(CorvaneApp& app, const platform::EnvLookup& env, AutomationHookState& state) {
  // Both conditions are checked before the exchange, so the flag is spent only once results exist.
  if (!env_present(env, "CORVANE_TRADEOFF") || !app.study_results) return;
  if (state.tradeoff_done.exchange(true)) return;
  app.study_summary_open = false;
  app.tradeoff_open = true;
  const auto folder_text = env_text(env, "CORVANE_EXPORT");
  // Without an export folder only the windows change.
  if (!folder_text) return;
  const std::filesystem::path folder = platform::path_from_utf8(*folder_text);
  create_folder(folder);
  // The fixed name and time keep the page the same from run to run.
  const std::string page =
      build_study_page(app.study_results->value, kAutomationStudyName, kAutomationStudyTime, false);
  (void)platform::write_file_atomic(folder / "etude.html", page);
}

void capture_hook(CorvaneApp& app, const platform::EnvLookup& env, AutomationHookState& state) {
  const auto value = env_text(env, "CORVANE_CAPTURE");
  if (!value) return;
  const auto folder_text = env_text(env, "CORVANE_EXPORT");
  const StaticResults* results = current_static_results(app);
  // Every wait condition is checked before the exchange, so later frames try again until they
  // hold.
  if (!folder_text || !results || results->cases.empty() || app.capture_job || app.animation_export) return;
  if (state.capture_started.exchange(true)) return;
  const std::filesystem::path folder = platform::path_from_utf8(*folder_text);
  create_folder(folder);
  // For a value other than the three, results mode is still turned on and the flag spent, but no
  // capture starts.
  app.view.results_mode = true;
  if (*value == "gif") {
    start_capture(app, animation_frames(kAutomationAnimationFrames, app.view.color_mode), CaptureKind::Gif,
                  folder / "animation.gif");
  } else if (*value == "avi") {
    start_capture(app, animation_frames(kAutomationAnimationFrames, app.view.color_mode), CaptureKind::Avi,
                  folder / "animation.avi");
  } else if (*value == "report") {
    start_report_capture(app, folder / "rapport.html");
  }
}

}  // namespace corvane
