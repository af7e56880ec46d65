#pragma once
// OpenGL painting inside the interface: a callback run while the frame is
// drawn, with the GL context current and the viewport set to a rectangle,
// and the texture uploader of the texture store.

#include <functional>

#include <imgui.h>

#include "framework/context.h"

namespace corvane::platform {

struct GlPaintInfo {
  int viewport_x = 0, viewport_y = 0, viewport_width = 0, viewport_height = 0;  // pixels, GL's origin
  float pixels_per_point = 1;
};

// Adds to `draw_list` a callback that paints over `rect` (points); ImGui's
// own render state is restored after it.
void add_gl_paint_callback(ui::Context& ctx, ImDrawList* draw_list, ui::Rect rect,
                           std::function<void(const GlPaintInfo&)> paint);

// Uploads RGBA images as linear-filtered, edge-clamped textures without
// mipmaps; none when the driver cannot make the texture (it is asked again
// when the image is next wanted).
ui::Context::TextureUploader gl_texture_uploader();

}  // namespace corvane::platform
