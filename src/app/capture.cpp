/*
 * Builds the frame lists that a capture walks through and turns window screenshots into pictures.
 * crop_screenshot cuts a viewport rectangle, given in points, into an RGB image. encode_ppm writes
 * a whole RGBA screenshot as binary PPM. Both throw logic_error when the buffer size is not width
 * × height × 4.
 */
#include "app/capture.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "app/language.h"

namespace corvane {

std::vector<CaptureFrame> animation_frames(std::size_t count, ColorMode color_mode) {
  std::vector<CaptureFrame> frames;
  frames.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    // Phase 1 is never reached: with count 4 the phases are 0, 0.25, 0.5 and 0.75; count 0 gives
    // an empty list.
    frames.push_back({static_cast<double>(k) / static_cast<double>(count), fmt::format("t{}", k), true, color_mode});
  }
  return frames;
}

std::vector<CaptureFrame> report_frames() {
  return {
      {std::nullopt,
       std::string(tr("Contraintes de von Mises sur la déformée", "von Mises stresses on the deformed shape")), true,
       ColorMode::VonMises},
      {std::nullopt, std::string(tr("Déplacements |u| sur la déformée", "Displacements |u| on the deformed shape")),
       true, ColorMode::Displacement},
      {std::nullopt, std::string(tr("Coefficient de sécurité", "Safety factor")), false, ColorMode::SafetyFactor},
  };
}

namespace {

// A corner in pixels: the product and the rounding in single precision, half
// away from zero; kept far inside the integer range (a NaN counts as 0).
std::int64_t pixel_edge(float points, float pixels_per_point) {
  // 10.25 points at 2 pixels per point gives 20.5, which rounds to 21. Values beyond ±1e9 are
  // clamped before the cast, so it stays in range.
  const float scaled = std::round(points * pixels_per_point);
  if (std::isnan(scaled)) return 0;
  return static_cast<std::int64_t>(std::clamp(scaled, -1.0e9f, 1.0e9f));
}

// Start and length of the cut along one axis of `size` pixels.
std::pair<std::uint32_t, std::uint32_t> cut_span(std::int64_t e0, std::int64_t e1, std::uint32_t size) {
  const std::int64_t start = std::clamp<std::int64_t>(e0, 0, size);
  // An end before the clamped start gives length 0; otherwise the end is clamped to size. With e0
  // −5, e1 103 and size 100 the span is start 0, length 100; with e0 10 and e1 25 the length is
  // 15, which the mask on the next line brings down to 14.
  const std::int64_t length = e1 < start ? 0 : std::min<std::int64_t>(e1, size) - start;
  return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length) & ~1u};
}

}  // namespace

CapturedImage crop_screenshot(const ui::ScreenshotEvent& image, const ui::Rect& rect, float pixels_per_point) {
  if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    throw std::logic_error("crop_screenshot: pixel buffer does not match the size");
  }
  const auto [x0, width] =
      cut_span(pixel_edge(rect.min.x, pixels_per_point), pixel_edge(rect.max.x, pixels_per_point), image.width);
  const auto [y0, height] =
      cut_span(pixel_edge(rect.min.y, pixels_per_point), pixel_edge(rect.max.y, pixels_per_point), image.height);

  CapturedImage out;
  out.width = width;
  out.height = height;
  out.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  for (std::uint32_t y = y0; y < y0 + height; ++y) {
    // Start plus length never exceeds the axis size, so every row read lies inside the buffer
    // checked above.
    const std::uint8_t* row = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x0) * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Copies the first three bytes of each four, which leaves out alpha.
      out.rgb.insert(out.rgb.end(), row + 4 * x, row + 4 * x + 3);
    }
  }
  return out;
}

std::vector<std::uint8_t> encode_ppm(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  if (rgba.size() != pixels * 4) throw std::logic_error("encode_ppm: pixel buffer does not match the size");
  // For 640 × 480 the header is "P6\n640 480\n255\n", 15 bytes.
  const std::string header = fmt::format("P6\n{} {}\n255\n", width, height);
  std::vector<std::uint8_t> out(header.begin(), header.end());
  // Reserves room for the whole output, header and pixels, so the pushes below do not reallocate.
  out.reserve(header.size() + pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    out.push_back(rgba[4 * i]);
    out.push_back(rgba[4 * i + 1]);
    out.push_back(rgba[4 * i + 2]);
  }
  return out;
}

}  // namespace corvane
