#pragma once
// The application icon, a 256 × 256 RGBA PNG embedded at build time.

#include <cstdint>
#include <span>

namespace corvane::embedded {

std::span<const std::uint8_t> app_icon_png();

}  // namespace corvane::embedded
