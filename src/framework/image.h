#pragma once
// Decoding of embedded PNG images.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvane::ui {

struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows from the top
};

// Decodes a PNG whose colour type is RGBA with 8 bits per channel; none for
// any other colour type or a decoding error.
std::optional<RgbaImage> decode_png_rgba8(std::span<const std::uint8_t> bytes);

// Decodes any PNG and converts it to 8-bit RGBA with straight alpha.
std::optional<RgbaImage> decode_png_as_rgba8(std::span<const std::uint8_t> bytes);

}  // namespace corvane::ui
