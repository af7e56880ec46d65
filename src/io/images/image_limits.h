#pragma once
// Limits shared by the animation writers: their containers store widths and
// heights as 16-bit numbers and their sizes as 32-bit numbers.

#include <cstdint>
#include <optional>

#include "io/images/image_writers.h"

namespace corvane {

inline constexpr std::uint32_t kMaxAnimationSide = 65535;

// The refusal of a picture wider or higher than kMaxAnimationSide pixels.
std::optional<ImageWriteError> refuse_oversized(const CapturedImage& image);

}  // namespace corvane
