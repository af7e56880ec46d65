/*
 * Draws icons of the set by name. icon_texture makes sure the icon's bytes are in the context's
 * byte store, then asks for a texture at one pixel size. paint_icon derives that size from the
 * square and the zoom, and adds the texture to the draw list, tinted.
 */
#include "framework/icon_paint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "framework/icons.h"
#include "framework/imgui_bridge.h"

namespace corvane::ui {

std::optional<TextureHandle> icon_texture(Context& ctx, std::string_view name, std::uint32_t size_px) {
  const IconSource source = icon_or_fallback(name);
  // The store keeps the first bytes put under a URI, so this check only saves copying the SVG into
  // a vector on every call.
  if (!ctx.bytes(source.uri)) ctx.include_bytes(source.uri, {source.bytes.begin(), source.bytes.end()});
  return ctx.texture(source.uri, size_px);
}

void paint_icon(Context& ctx, ImDrawList* list, std::string_view name, Rect square, Color32 tint) {
  if (!list || tint.a == 0) return;
  const float ppp = ctx.pixels_per_point();
  const float side = std::min(square.width(), square.height()) * ppp;
  // The negated comparison also rejects NaN. A side below half a pixel would round to a texture
  // size of 0.
  if (!(side >= 0.5f)) return;
  // Example: a 16 × 16 point square at 1.5 pixels per point gives side 24, so the icon is
  // rasterised at 24 px.
  const auto size_px = static_cast<std::uint32_t>(std::lround(side));
  const auto texture = icon_texture(ctx, name, size_px);
  if (!texture) return;
  const ImVec2 min(std::round(square.min.x * ppp), std::round(square.min.y * ppp));
  // max is min plus the texture's own size, so a non-square rectangle draws the icon at its
  // shorter side from the top-left corner.
  const ImVec2 max(min.x + static_cast<float>(size_px), min.y + static_cast<float>(size_px));
  list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->id)), min, max, ImVec2(0, 0),
                 ImVec2(1, 1), to_imgui(tint));
}

}  // namespace corvane::ui
