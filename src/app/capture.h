#pragma once
// Image files written from captured views.

#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

// Binary PPM (P6): the header with width and height, then red, green and blue
// of every pixel, rows from the top; the alpha bytes are dropped.
std::vector<std::uint8_t> encode_ppm(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

}  // namespace corvane
