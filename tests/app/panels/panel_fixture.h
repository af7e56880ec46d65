#pragma once
// Helpers for the left panel's editors driven through headless frames.

#include <cmath>
#include <functional>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/harness.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "framework/kit.h"

namespace corvane::test {

// Width of the left pane's content at its default width, points.
inline constexpr float kPaneWidth = 300;

// Runs `content` in a window as wide as the left pane's content, with the
// Model tab's item spacing of 6 × 6.
inline void in_pane(ui::Context& ctx, const std::function<void()>& content) {
  in_window(
      ctx,
      [&] {
        ui::ScopedItemSpacing spacing(ctx, {6, 6});
        content();
      },
      {kPaneWidth, 950});
}

// French, millimetres, for the life of the object; restored afterwards.
class InterfaceSettings {
 public:
  InterfaceSettings(std::uint8_t language = 0, std::uint8_t unit = 0) {
    set_ui_language(language);
    set_length_display_unit(unit);
  }
  ~InterfaceSettings() {
    set_ui_language(0);
    set_length_display_unit(0);
  }
  InterfaceSettings(const InterfaceSettings&) = delete;
  InterfaceSettings& operator=(const InterfaceSettings&) = delete;
};

// Whether the last frame drew a vertex of exactly this opaque colour.
inline bool frame_drew_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return false;
  const ImU32 wanted = IM_COL32(r, g, b, 255);
  for (int l = 0; l < data->CmdListsCount; ++l) {
    const ImDrawList* list = data->CmdLists[l];
    for (const ImDrawVert& v : list->VtxBuffer) {
      if (v.col == wanted) return true;
    }
  }
  return false;
}

}  // namespace corvane::test
