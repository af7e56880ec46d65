#pragma once
// The embedded icon set: 126 outline drawings as SVG texts with a white
// stroke, looked up by exact name. A widget asks for its icon's URI and bytes,
// puts the bytes in the context's byte store under the URI and draws the
// texture the store rasterises from them, tinted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::ui {

inline constexpr std::size_t ICON_COUNT = 126;

// The names of the set, in table (alphabetical) order.
extern const std::array<std::string_view, ICON_COUNT> ICON_NAMES;

// Always in the set; shown in place of an unknown name.
inline constexpr std::string_view FALLBACK_ICON = "circle-help";

struct IconSource {
  std::string uri;                      // "bytes://lucide/NAME.svg"
  std::span<const std::uint8_t> bytes;  // the SVG text, static
};

// The URI and SVG bytes of a name of the set (exact and case-sensitive);
// none for any other name.
std::optional<IconSource> icon_uri(std::string_view name);

// The SVG text of a name of the set; empty for any other name.
std::string_view icon_svg(std::string_view name);

// The icon of `name`, or the fallback icon when the set has no such name.
IconSource icon_or_fallback(std::string_view name);

}  // namespace corvane::ui
