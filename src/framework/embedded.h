#pragma once
// Files embedded in the program at build time.

#include <cstdint>
#include <span>

namespace corvane::embedded {

std::span<const std::uint8_t> geist_regular();
std::span<const std::uint8_t> geist_medium();
std::span<const std::uint8_t> geist_semibold();
std::span<const std::uint8_t> geist_mono_regular();
std::span<const std::uint8_t> geist_mono_medium();
std::span<const std::uint8_t> dejavu_sans();
std::span<const std::uint8_t> dejavu_sans_mono();
// The icon set's SVG texts, one after the other (framework/icons.h indexes them).
std::span<const std::uint8_t> icon_texts();

}  // namespace corvane::embedded
