#pragma once
// Automation by environment variables: the screenshot hook of the frame loop.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "framework/context.h"

namespace corvane {

// CORVANE_SCREENSHOT_DELAY_S as seconds: a decimal number; absent or not a
// number gives 1.0.
double screenshot_delay(const std::optional<std::string>& text);

struct ScreenshotHookState {
  std::atomic<bool> requested{false};
};
ScreenshotHookState& screenshot_hook_state();

// CORVANE_SCREENSHOT: once the frame time passes the delay, asks for a
// screenshot of the window (once) and, while waiting, for a frame every
// 200 ms; when it arrives, writes it as PPM to the path and ends the process
// (code 0; code 1 when the file cannot be written). `path` none: nothing.
void screenshot_hook(ui::Context& ctx, const std::optional<std::string>& path,
                     const std::optional<std::string>& delay_text, ScreenshotHookState& state,
                     const std::function<void(int)>& exit_process);

}  // namespace corvane
