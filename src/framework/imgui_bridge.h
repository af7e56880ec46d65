#pragma once
// What turns the toolkit context into Dear ImGui state: the ImGui style from
// the style in force and the zoom factor, and the font atlas baked from the
// installed font definitions at the sizes the text styles and widgets ask for.

#include <imgui.h>

#include "framework/context.h"

namespace corvane::ui {

inline ImU32 to_imgui(Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }
inline ImVec4 to_imgui_vec4(Color32 c) {
  return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
}

// The ImGui style for the style in force, in pixels.
ImGuiStyle imgui_style(const Context& ctx);

// Rebuilds the font atlas of the current ImGui context when the installed
// fonts changed or a size not yet baked was asked for; returns whether it did
// (the renderer must then upload the atlas texture again). Call between frames.
bool rebuild_fonts_if_needed(Context& ctx);

// The ImGui font for a font id at the current zoom. A size not baked yet gives
// the nearest baked size of the family and is baked before the next frame.
ImFont* imgui_font(Context& ctx, const FontId& id);
// The font of a text style of the style in force.
ImFont* imgui_font(Context& ctx, const TextStyle& style);

}  // namespace corvane::ui
