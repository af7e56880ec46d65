/*
 * Returns an Oversized error carrying the picture's size when either side exceeds
 * kMaxAnimationSide, and otherwise nothing.
 */
#include "io/images/image_limits.h"

namespace corvane {

std::optional<ImageWriteError> refuse_oversized(const CapturedImage& image) {
  if (image.width <= kMaxAnimationSide && image.height <= kMaxAnimationSide) return std::nullopt;
  return ImageWriteError{ImageWriteError::Kind::Oversized, image.width, image.height, {}};
}

}  // namespace corvane
