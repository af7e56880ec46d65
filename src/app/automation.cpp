/*
 * Drives an automated screenshot from the frame loop. Each frame, once the frame time exceeds the
 * parsed delay, one screenshot is requested, and the atomic flag in the shared state keeps it to
 * one. Repaints are asked for every 200 ms so that frames keep coming. The first ScreenshotEvent
 * is written as PPM, and the process then ends through the callback.
 */
#include "app/automation.h"

#include <charconv>
#include <chrono>

#include <spdlog/spdlog.h>

#include "app/capture.h"
#include "app/platform/paths.h"

namespace corvane {

double screenshot_delay(const std::optional<std::string>& text) {
  if (!text) return 1.0;
  std::string_view s = *text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // Empty text or trailing characters fall back to 1.0: "+2.5" gives 2.5, while "2s" or "+" gives
  // 1.0.
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return 1.0;
  return v;
}

ScreenshotHookState& screenshot_hook_state() {
  static ScreenshotHookState state;
  return state;
}

void screenshot_hook(ui::Context& ctx, const std::optional<std::string>& path,
                     const std::optional<std::string>& delay_text, ScreenshotHookState& state,
                     const std::function<void(int)>& exit_process) {
  if (!path) return;
  for (const ui::InputEvent& e : ctx.events()) {
    const auto* shot = std::get_if<ui::ScreenshotEvent>(&e);
    if (!shot) continue;
    const auto bytes = encode_ppm(shot->width, shot->height, shot->rgba);
    const Status written = platform::write_file_atomic(*path, bytes);
    if (!written) {
      if (auto log = spdlog::get("corvane")) {
        log->error("Capture d'écran non écrite ({}) : {}", *path, written.error());
      }
      exit_process(1);
    } else {
      exit_process(0);
    }
    return;
  }
  // exchange returns the old flag, so only the first call past the delay sends the request.
  if (ctx.time() > screenshot_delay(delay_text) && !state.requested.exchange(true)) ctx.request_screenshot();
  ctx.request_repaint_after(std::chrono::milliseconds(200), "screenshot hook");
}

}  // namespace corvane
