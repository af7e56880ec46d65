#pragma once
// The application icon, RGBA PNGs embedded at build time: 256 × 256 for the
// window, 32 × 32 for the menu bar's badge (tools/make_icon.py draws both).

#include <cstdint>
#include <span>

namespace corvane::embedded {

std::span<const std::uint8_t> app_icon_png();
std::span<const std::uint8_t> app_icon_small_png();

}  // namespace corvane::embedded
