#pragma once
// Icons of the set as tinted images: the bytes go into the context's byte
// store under the icon's URI (the first put stays, so later frames cost a
// lookup) and the texture store rasterises them once per pixel size.

#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "framework/context.h"

namespace corvane::ui {

// The texture of an icon (an unknown name gives "circle-help") at size_px ×
// size_px pixels; none when nothing can rasterise or upload it.
std::optional<TextureHandle> icon_texture(Context& ctx, std::string_view name, std::uint32_t size_px);

// Paints an icon into a square given in points, tinted: the white drawing
// multiplies to exactly the tint colour. The square is moved to whole pixels
// and the icon rasterised at its size in pixels, so it is never resampled.
void paint_icon(Context& ctx, ImDrawList* list, std::string_view name, Rect square, Color32 tint);

}  // namespace corvane::ui
