#pragma once
// The frame of a window the user closes: a title bar with a close button
// bound to a flag, a default size taken when the window first appears, and
// optionally an anchor that keeps it in place. The title shows the language's
// text; the window keeps its identity by a fixed ID. Interface thread only.

#include <functional>
#include <optional>
#include <string_view>

#include "framework/context.h"

namespace corvane {

struct WindowFrame {
  std::string_view title;  // shown text
  std::string_view id;     // fixed identity
  bool* open = nullptr;    // cleared by the close button
  float default_width = 0;   // points; 0: fits the content
  float default_height = 0;  // points; 0: fits the content
  bool collapsible = true;
  bool resizable = true;
  // The height follows the content every frame (the width stays the user's).
  bool fit_height = false;
  // Anchored windows: the window's point `pivot` (fractions of its size)
  // lies at `anchor` (points) every frame, and it cannot be dragged.
  std::optional<ui::Vec2> anchor;
  ui::Vec2 pivot{0, 0};
};

// Draws the window and, unless it is collapsed, `body` inside it under the
// window's ID scope. Recorded as a window with the fixed ID.
void window_frame(ui::Context& ctx, const WindowFrame& frame, const std::function<void()>& body);

}  // namespace corvane
