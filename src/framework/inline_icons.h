#pragma once
// Text with icons in it. The toolkit draws characters up to U+FFFF only, so a
// text holding a symbol beyond (an emoji) is drawn as pieces: runs of text in
// the font, and in place of each such symbol the matching icon of the set,
// one font size square, in the text colour. Symbols without an icon of their
// own show "circle-help". A few symbols below U+10000 that no font of ours
// has are mapped as well. Variation selectors (U+FE0E, U+FE0F) only choose
// how the character before them looks and are never drawn.
//
// Every text of the interface goes through paint_inline_text (at a position)
// or inline_text (as a layout item); a widget's ID is still made from its
// whole UTF-8 text, emoji included.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "framework/context.h"
#include "framework/fonts.h"

namespace corvane::ui {

struct InlineIcon {
  char32_t code_point;
  std::string_view icon;  // a name of the icon set
};

// The symbols drawn as icons.
inline constexpr InlineIcon INLINE_ICONS[] = {
    {U'\U0001F441', "eye"},          {U'\U0001F6AB', "eye-off"},     {U'\U0001F4CB', "clipboard-list"},
    {U'\U0001F4CA', "chart-column"}, {U'\U0001F4C8', "trending-up"}, {U'\U0001F310', "globe"},
    {U'\U0001F5D1', "trash-2"},      {U'\U0001F4C4', "file-text"},   {U'\u2795', "plus"},
};

// The icon drawn for a character: its entry in INLINE_ICONS, else
// "circle-help" above U+FFFF; empty for a character the fonts draw.
std::string_view inline_icon_for(char32_t code_point);

// A piece of a text: a run of characters the fonts draw (icon empty), or one
// icon (text empty).
struct TextPiece {
  std::string_view text;
  std::string_view icon;
  bool operator==(const TextPiece&) const = default;
};

// Splits a UTF-8 text into pieces; the views point into `text`. Bytes that
// are not UTF-8 stay in the text runs (the toolkit shows them as it can).
std::vector<TextPiece> split_inline_icons(std::string_view text);

// ---- layout, in the caller's units (pixels or points)

// One thing to draw, at its offset from the text's top-left corner.
struct PlacedPiece {
  Vec2 offset;
  TextPiece piece;
  float width = 0;
  bool operator==(const PlacedPiece&) const = default;
};

struct InlineLayout {
  std::vector<PlacedPiece> placed;
  Vec2 size;  // widest line × lines · line height; an empty text is one empty line
};

// Lays the pieces out: lines break at '\n' and, with a positive wrap width,
// before a word that would cross it (words longer than a line are broken
// between characters). An icon is `line_height` wide and sticks to the text
// around it as part of the same word. `text_width` measures a run of text.
InlineLayout layout_inline_text(std::string_view text, float line_height, float wrap_width,
                                const std::function<float(std::string_view)>& text_width);

// ---- drawing (user-interface thread, inside a frame)

struct TextOptions {
  float wrap_width = 0;      // points; 0: lines break at '\n' only
  float letter_spacing = 0;  // points added after each character
};

// Size of the text in points.
Vec2 measure_inline_text(Context& ctx, std::string_view text, const FontId& font, const TextOptions& options = {});

// Paints the text with its top-left corner at `pos` (points) into `list`.
void paint_inline_text(Context& ctx, ImDrawList* list, Vec2 pos, std::string_view text, const FontId& font,
                       Color32 color, const TextOptions& options = {});

// The text as a layout item of the current window, like a label: reserves its
// size at the cursor, paints it and returns its rectangle (points). No ID.
Rect inline_text(Context& ctx, std::string_view text, const FontId& font, Color32 color,
                 const TextOptions& options = {});

}  // namespace corvane::ui
