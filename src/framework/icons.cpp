/*
 * Finds icons in a table compiled into the program. Each entry gives a name with the offset and
 * length of its SVG text inside the one embedded blob. Every lookup scans the table for an exact
 * match. icon_uri returns a URI and the slice, icon_svg returns the same slice as text, and
 * icon_or_fallback puts the fallback icon in place of an unknown name.
 */
#include "framework/icons.h"

#include "framework/embedded.h"

namespace corvane::ui {

namespace {

struct IndexEntry {
  std::string_view name;
  std::size_t offset = 0, size = 0;
};

// Written by the build step that assembles the set (cmake/IconSet.cmake).
constexpr IndexEntry INDEX[] = {
#include "icon_index.inc"
};
static_assert(std::size(INDEX) == ICON_COUNT, "the icon set holds 126 drawings");

// This runs at compile time, so ICON_NAMES can be declared constinit and holds its names before
// any dynamic initialiser runs.
constexpr std::array<std::string_view, ICON_COUNT> names_of_index() {
  std::array<std::string_view, ICON_COUNT> names{};
  for (std::size_t i = 0; i < ICON_COUNT; ++i) names[i] = INDEX[i].name;
  return names;
}

// A linear scan that returns the first entry with the name; an unknown name gives nullptr.
const IndexEntry* find(std::string_view name) {
  for (const IndexEntry& e : INDEX) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

std::span<const std::uint8_t> bytes_of(const IndexEntry& e) {
  return embedded::icon_texts().subspan(e.offset, e.size);
}

}  // namespace

constinit const std::array<std::string_view, ICON_COUNT> ICON_NAMES = names_of_index();

std::optional<IconSource> icon_uri(std::string_view name) {
  const IndexEntry* e = find(name);
  if (!e) return std::nullopt;
  IconSource source;
  source.uri.reserve(15 + name.size() + 4);
  source.uri.append("bytes://lucide/").append(name).append(".svg");
  source.bytes = bytes_of(*e);
  return source;
}

std::string_view icon_svg(std::string_view name) {
  const IndexEntry* e = find(name);
  if (!e) return {};
  const auto b = bytes_of(*e);
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

IconSource icon_or_fallback(std::string_view name) {
  if (auto source = icon_uri(name)) return std::move(*source);
  // The optional is dereferenced without a check, so FALLBACK_ICON must be an entry of the index.
  return *icon_uri(FALLBACK_ICON);
}

}  // namespace corvane::ui
