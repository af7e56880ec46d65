#include "io/images/image_limits.h"

#include <fmt/format.h>

#include "app/shell/language.h"

namespace corvane {

std::optional<std::string> refuse_oversized(const CapturedImage& image) {
  if (image.width <= kMaxAnimationSide && image.height <= kMaxAnimationSide) return std::nullopt;
  return fmt::format(fmt::runtime(tr("Image trop grande pour une animation : {} × {} pixels ({} au plus par côté).",
                                     "Picture too large for an animation: {} × {} pixels ({} at most per side).")),
                     image.width, image.height, kMaxAnimationSide);
}

std::string_view animation_too_large_text() {
  return tr("Animation trop volumineuse pour un fichier AVI (4 Gio au plus).",
            "Animation too large for an AVI file (4 GiB at most).");
}

}  // namespace corvane
