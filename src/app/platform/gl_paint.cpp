/*
 * Lets OpenGL paint inside ImGui's frame and uploads images as GL textures. add_gl_paint_callback
 * stores a closure in the ui::Context and queues it on a draw list; when ImGui's backend reaches
 * it, the closure turns the rectangle from points into framebuffer pixels with GL's bottom-left
 * origin, sets the viewport and calls the painter. gl_texture_uploader turns RGBA images into
 * textures, or none when the driver refuses storage.
 */
#include "app/platform/gl_paint.h"

#include <cmath>

#include "app/platform/gl_api.h"

namespace corvane::platform {

namespace {

// The draw command's user data is the PaintFn kept by the context, so it must outlive the frame's
// rendering.
void run_callback(const ImDrawList*, const ImDrawCmd* cmd) {
  (*static_cast<ui::Context::PaintFn*>(cmd->UserCallbackData))();
}

}  // namespace

void add_gl_paint_callback(ui::Context& ctx, ImDrawList* draw_list, ui::Rect rect,
                           std::function<void(const GlPaintInfo&)> paint) {
  const float ppp = ctx.pixels_per_point();
  auto* fn = ctx.keep_paint_callback([rect, ppp, paint = std::move(paint)] {
    const ImDrawData* dd = ImGui::GetDrawData();
    const float fb_scale = dd ? dd->FramebufferScale.x : 1.0f;
    // The display height in framebuffer pixels; with no draw data it is zero.
    const float fb_height = dd ? dd->DisplaySize.y * dd->FramebufferScale.y : 0.0f;
    GlPaintInfo info;
    info.pixels_per_point = ppp * fb_scale;
    info.viewport_x = static_cast<int>(std::lround(rect.min.x * ppp * fb_scale));
    info.viewport_width = static_cast<int>(std::lround(rect.width() * ppp * fb_scale));
    info.viewport_height = static_cast<int>(std::lround(rect.height() * ppp * fb_scale));
    // GL counts rows from the bottom: with a display 400 points high at scale 2 (800 pixels) and
    // rect.max.y 300 at one pixel per point, y is 800 - 600 = 200.
    info.viewport_y = static_cast<int>(std::lround(fb_height - rect.max.y * ppp * fb_scale));
    // A rectangle rounding to no pixels paints nothing, and the viewport is left as it was.
    if (info.viewport_width <= 0 || info.viewport_height <= 0) return;
    glViewport(info.viewport_x, info.viewport_y, info.viewport_width, info.viewport_height);
    paint(info);
  });
  draw_list->AddCallback(run_callback, fn);
  // Makes ImGui's backend set its own GL state again before the next command, since the painter
  // may have changed it.
  draw_list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

ui::Context::TextureUploader gl_texture_uploader() {
  return [](const ui::RgbaImage& image) -> std::optional<ui::TextureHandle> {
    // The pixels must be exactly width × height × 4 bytes: a 2 × 3 image needs 24.
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
      return std::nullopt;
    }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    if (tex == 0) return std::nullopt;
    // The texture bound before is bound again afterwards, whether or not the upload worked.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // RGBA rows are packed with no padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only the error left by glTexImage2D decides whether the texture has storage.
    gl_clear_errors();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image.width), static_cast<GLsizei>(image.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    const GLenum error = gl_take_error();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (error != GL_NO_ERROR) {
      // No storage (memory ran short): nothing is drawn from it, and the
      // texture store asks again the next time the image is wanted.
      glDeleteTextures(1, &tex);
      return std::nullopt;
    }
    return ui::TextureHandle{tex, image.width, image.height};
  };
}

}  // namespace corvane::platform
