#include "app/capture.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace corvane {

std::vector<std::uint8_t> encode_ppm(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  if (rgba.size() != pixels * 4) throw std::logic_error("encode_ppm: pixel buffer does not match the size");
  const std::string header = fmt::format("P6\n{} {}\n255\n", width, height);
  std::vector<std::uint8_t> out(header.begin(), header.end());
  out.reserve(header.size() + pixels * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    out.push_back(rgba[4 * i]);
    out.push_back(rgba[4 * i + 1]);
    out.push_back(rgba[4 * i + 2]);
  }
  return out;
}

}  // namespace corvane
