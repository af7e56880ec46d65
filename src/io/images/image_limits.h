#pragma once
// Limits shared by the animation writers: their containers store widths and
// heights as 16-bit numbers and their sizes as 32-bit numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/capture.h"

namespace corvane {

inline constexpr std::uint32_t kMaxAnimationSide = 65535;

// The refusal of a picture wider or higher than kMaxAnimationSide pixels.
std::optional<std::string> refuse_oversized(const CapturedImage& image);

// An AVI whose sizes do not fit the container's 32-bit fields.
std::string_view animation_too_large_text();

}  // namespace corvane
