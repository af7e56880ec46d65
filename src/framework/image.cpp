/*
 * Decodes PNG bytes with libpng's simplified API into an RgbaImage. Both public functions go
 * through decode: one refuses any file not already 8-bit RGBA, and the other converts every
 * format.
 */
#include "framework/image.h"

#include <cstring>

#include <png.h>

namespace corvane::ui {

namespace {

std::optional<RgbaImage> decode(std::span<const std::uint8_t> bytes, bool rgba_only) {
  png_image image;
  // libpng's simplified API needs a zeroed png_image with its version set before reading begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // The file's own format: only 8-bit RGBA is taken as it is.
  if (rgba_only && image.format != PNG_FORMAT_RGBA) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Asks libpng to convert to RGBA as it reads.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  // Example: a 16 × 16 image needs 16 × 16 × 4 = 1024 bytes. A row stride of 0 below means rows
  // are packed, top row first.
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<RgbaImage> decode_png_rgba8(std::span<const std::uint8_t> bytes) { return decode(bytes, true); }

std::optional<RgbaImage> decode_png_as_rgba8(std::span<const std::uint8_t> bytes) { return decode(bytes, false); }

}  // namespace corvane::ui
