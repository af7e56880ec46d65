#pragma once
// Automation by environment variables: the start-time variables applied once
// when the application state is built, and the hooks of the frame loop
// (screenshot, repaint log, trade-off page, capture).
//
// Every variable is read through a platform::EnvLookup, so tests hand in a
// fake environment. Two readings: "present" (the variable exists, whatever
// its value) and "text" (it exists and its value is UTF-8; otherwise it counts
// as absent).

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/platform/paths.h"
#include "core/model.h"
#include "framework/context.h"

namespace spdlog {
class logger;
}

namespace corvane {

struct CorvaneApp;

// ---- reading values

// A decimal identifier: Unicode white space trimmed, an optional "+", then
// one or more ASCII digits and nothing else, at most 2^64 − 1. None otherwise.
std::optional<u64> parse_identifier(std::string_view text);

// Identifiers separated by commas, each piece read as above; pieces that do
// not read are skipped. Duplicates collapse.
std::set<u64> parse_identifier_list(std::string_view text);

// The variable's value when it exists (any bytes).
std::optional<std::string> env_present(const platform::EnvLookup& env, const char* name);
// The variable's value when it exists and is UTF-8.
std::optional<std::string> env_text(const platform::EnvLookup& env, const char* name);

// ---- start-time variables

// Applied once, at the end of building the state, in this order: IMPORT,
// MIRROR, EXPORT, SENSORS, STUDY, SELECT_NODE, SELECT_SEG, EDIT_SCALE,
// LICENSES, HIDE, PREFS, MODAL, WIREFRAME, AUTOSOLVE (each CORVANE_…).
void apply_startup_automation(CorvaneApp& app, const platform::EnvLookup& env = platform::getenv_text);

// ---- frame hooks

// CORVANE_SCREENSHOT_DELAY_S as seconds: a decimal number; absent or not a
// number gives 1.0.
double screenshot_delay(const std::optional<std::string>& text);

struct ScreenshotHookState {
  std::atomic<bool> requested{false};
  // Frames in a row, up to this one, in which no job ran.
  std::atomic<u32> quiet_frames{0};
};
ScreenshotHookState& screenshot_hook_state();

// Frames in a row without a running job before the screenshot is asked for:
// the result of a job started at start is in, and what it changed on screen
// has settled (a window or a measured layout that appears takes a frame more
// to find its size).
inline constexpr u32 kScreenshotQuietFrames = 3;

// CORVANE_SCREENSHOT: asks for a screenshot of the window (once, and again
// when the window could not take it for lack of memory) when the
// frame time has passed the delay and the last kScreenshotQuietFrames frames
// ran no job (`job_running` tells this frame's); while waiting, asks for a
// frame every 200 ms. When the screenshot arrives, writes it as PPM to the
// path and ends the process (code 0; code 1 when the file cannot be
// written). So a run whose jobs outlast the delay on a busy machine shows
// their results all the same. `path` none: nothing.
void screenshot_hook(ui::Context& ctx, const std::optional<std::string>& path,
                     const std::optional<std::string>& delay_text, bool job_running, ScreenshotHookState& state,
                     const std::function<void(int)>& exit_process);

// Process-wide state of the other hooks, created at start and never reset.
struct AutomationHookState {
  std::atomic<bool> tradeoff_done{false};
  std::atomic<bool> capture_started{false};
  std::atomic<u64> passes{0};
  std::mutex log_mutex;
  std::optional<std::chrono::steady_clock::time_point> last_log;   // guarded by log_mutex
  std::optional<std::chrono::steady_clock::time_point> last_pass;  // guarded by log_mutex
};
AutomationHookState& automation_hook_state();

// Seconds between two lines of the repaint log.
inline constexpr double kRepaintLogInterval = 2.0;
// A time between two counted frames longer than this is logged at debug
// level, "ui pass gap: {ms} ms": while frames are wanted all the time (the
// pointer moving over the view), the window's freezes.
inline constexpr double kRepaintGapLog = 0.25;

// CORVANE_DEBUG_REPAINT (`present`): counts the frame and, when no line was
// logged yet or more than 2 s passed since the last one, logs
// "ui passes: {n}, causes: {…}" at info level on `log` (when it takes that
// level). Longer gaps than kRepaintGapLog are logged at debug level.
void debug_repaint_hook(ui::Context& ctx, bool present, AutomationHookState& state,
                        std::chrono::steady_clock::time_point now, spdlog::logger* log);

// The project name, time text and language of the automated study page.
inline constexpr const char* kAutomationStudyName = "banc";
inline constexpr const char* kAutomationStudyTime = "2026-08-10T00:00:00";

// CORVANE_TRADEOFF: once a study result is there (once per process), closes
// the study summary, opens the trade-off window and, with CORVANE_EXPORT,
// writes the study page "etude.html" into that folder.
void tradeoff_hook(CorvaneApp& app, const platform::EnvLookup& env, AutomationHookState& state);

// CORVANE_CAPTURE ("gif", "avi" or "report") with CORVANE_EXPORT: waits for
// current static results with a solved case and no running capture; then
// (once per process) turns the results view on and starts the capture into
// the export folder. Any other value only uses up the once-flag.
void capture_hook(CorvaneApp& app, const platform::EnvLookup& env, AutomationHookState& state);

}  // namespace corvane
