#pragma once
// The windows the frame loop draws after the panels, in a fixed order. Panels
// and menus never draw windows: they set the state a window is shown from.

#include <optional>
#include <string>

#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// Every window whose state is set, in the frame loop's order: first the
// error window while `error_text` is present (kept above every other
// window, whichever opens after it); last the natural modes, the sensor
// readings, the study summary and the trade-off plots.
void show_windows(CorvaneApp& app, ui::Context& ctx);

// The error window's body: the text exactly as stored, wrapped at 560
// points, and "OK", which clears `error_text`.
void show_error_window(ui::Context& ctx, const std::string& text, std::optional<std::string>& error_text);

}  // namespace corvane
