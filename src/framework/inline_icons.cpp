/*
 * Splits UTF-8 text into runs the fonts draw and icon pieces, lays those pieces out in lines with
 * optional wrapping, and measures or paints the result through Dear ImGui. split_inline_icons
 * feeds layout_inline_text, which works in whatever unit its width callback returns. layout_px
 * supplies pixel widths from the font, including letter spacing, and paint_layout draws the placed
 * pieces, with icons going through paint_icon in points. measure_inline_text, paint_inline_text
 * and inline_text each resolve the font at the context's pixels per point, lay out in pixels and
 * convert back to points at their edges.
 */
#include "framework/inline_icons.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

#include "core/utf8.h"
#include "framework/icon_paint.h"
#include "framework/icons.h"
#include "framework/imgui_bridge.h"

namespace corvane::ui {

namespace {

bool is_variation_selector(char32_t c) { return c == 0xFE0E || c == 0xFE0F; }

// Length of the character at s[i]: its UTF-8 sequence, or one byte when the
// bytes there are not UTF-8.
std::size_t char_length(std::string_view s, std::size_t i, char32_t& cp) {
  const std::size_t n = utf8_decode(s, i, cp);
  // An undecodable byte counts as U+FFFD, which is below U+10000 and has no entry, so it stays in
  // the text run and the scan moves on by one byte.
  if (n == 0) cp = 0xFFFD;
  return n == 0 ? 1 : n;
}

}  // namespace

std::string_view inline_icon_for(char32_t code_point) {
  for (const InlineIcon& entry : INLINE_ICONS) {
    if (entry.code_point == code_point) return entry.icon;
  }
  // An empty result means the fonts draw the character; U+2795 still gets "plus" because the table
  // is searched before the range test.
  return code_point > 0xFFFF ? FALLBACK_ICON : std::string_view();
}

std::vector<TextPiece> split_inline_icons(std::string_view text) {
  std::vector<TextPiece> pieces;
  std::size_t run = 0;  // start of the current text run
  // Both an icon and a variation selector close the current run and restart it after themselves,
  // so selector bytes never reach a piece: "a", U+1F441, U+FE0F, "b" gives "a", the icon "eye",
  // then "b".
  auto flush = [&](std::size_t end) {
    if (end > run) pieces.push_back({text.substr(run, end - run), {}});
  };
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = char_length(text, i, cp);
    const std::string_view icon = inline_icon_for(cp);
    if (!icon.empty()) {
      flush(i);
      pieces.push_back({{}, icon});
      run = i + n;
    } else if (is_variation_selector(cp)) {
      flush(i);
      run = i + n;
    }
    i += n;
  }
  flush(text.size());
  return pieces;
}

InlineLayout layout_inline_text(std::string_view text, float line_height, float wrap_width,
                                const std::function<float(std::string_view)>& text_width) {
  // Tokens: words (text without spaces, and icons), runs of spaces, line breaks.
  enum class Kind { Word, Space, Break };
  struct Token {
    Kind kind;
    TextPiece piece;
    float width = 0;
  };
  std::vector<Token> tokens;
  for (const TextPiece& piece : split_inline_icons(text)) {
    if (!piece.icon.empty()) {
      // An icon is a word token as wide as the line is high, so it is square and joins adjacent
      // text into one unbreakable word.
      tokens.push_back({Kind::Word, piece, line_height});
      continue;
    }
    const std::string_view t = piece.text;
    for (std::size_t i = 0; i < t.size();) {
      if (t[i] == '\n') {
        tokens.push_back({Kind::Break, {}, 0});
        ++i;
        continue;
      }
      const bool space = t[i] == ' ';
      std::size_t j = i;
      while (j < t.size() && t[j] != '\n' && (t[j] == ' ') == space) ++j;
      const std::string_view part = t.substr(i, j - i);
      tokens.push_back({space ? Kind::Space : Kind::Word, {part, {}}, text_width(part)});
      i = j;
    }
  }

  InlineLayout out;
  float x = 0, y = 0, widest = 0;
  bool line_empty = true;  // nothing placed on this line yet
  // A text piece whose view starts exactly where the previous placed text ends, on the same line,
  // extends that piece instead, so a word's spaces and text become one draw; this relies on all
  // views pointing into `text`, and icons always get their own entry.
  auto place = [&](const TextPiece& piece, float width) {
    // Text that follows on directly in the source joins the previous run.
    if (!out.placed.empty() && piece.icon.empty()) {
      PlacedPiece& last = out.placed.back();
      if (last.piece.icon.empty() && last.offset.y == y && !last.piece.text.empty() &&
          last.piece.text.data() + last.piece.text.size() == piece.text.data()) {
        last.piece.text = std::string_view(last.piece.text.data(), last.piece.text.size() + piece.text.size());
        last.width += width;
        x += width;
        widest = std::max(widest, x);
        line_empty = false;
        return;
      }
    }
    out.placed.push_back({{x, y}, piece, width});
    x += width;
    widest = std::max(widest, x);
    line_empty = false;
  };
  auto new_line = [&] {
    x = 0;
    y += line_height;
    line_empty = true;
  };
  // A wrap width of zero or below disables wrapping entirely.
  const bool wrap = wrap_width > 0;

  // Spaces are held back and placed only when the following word stays on the line or a break ends
  // it; spaces before a wrapped word are lost.
  std::vector<const Token*> spaces;  // spaces waiting for the next word
  for (std::size_t k = 0; k < tokens.size();) {
    const Token& t = tokens[k];
    if (t.kind == Kind::Break) {
      for (const Token* s : spaces) place(s->piece, s->width);
      spaces.clear();
      new_line();
      ++k;
      continue;
    }
    if (t.kind == Kind::Space) {
      spaces.push_back(&t);
      ++k;
      continue;
    }
    // A word: consecutive word tokens (text and icons without space between).
    std::size_t end = k;
    float word = 0;
    while (end < tokens.size() && tokens[end].kind == Kind::Word) word += tokens[end++].width;
    float space = 0;
    for (const Token* s : spaces) space += s->width;
    // Wrapping needs a non-empty line, so a word never leaves a blank line behind: with wrap 100,
    // x 80, spaces 5 and word 30, 115 exceeds 100 and the word starts a new line.
    if (wrap && !line_empty && x + space + word > wrap_width) {
      new_line();  // the spaces before a wrapped word are dropped
    } else {
      for (const Token* s : spaces) place(s->piece, s->width);
    }
    spaces.clear();
    // Checked again after a possible new line: a word wider than the whole line falls through to
    // being split.
    if (!wrap || x + word <= wrap_width) {
      for (std::size_t m = k; m < end; ++m) place(tokens[m].piece, tokens[m].width);
    } else {
      // Longer than the line: break it between characters.
      for (std::size_t m = k; m < end; ++m) {
        const Token& w = tokens[m];
        if (!w.piece.icon.empty()) {
          // An icon inside an overlong word moves to a new line only when it would cross the width
          // and something is already on the line.
          if (!line_empty && x + w.width > wrap_width) new_line();
          place(w.piece, w.width);
          continue;
        }
        std::string_view rest = w.piece.text;
        while (!rest.empty()) {
          // The longest prefix that fits; at least one character per line.
          std::size_t fit = 0;
          float fit_width = 0;
          for (std::size_t i = 0; i < rest.size();) {
            char32_t cp = 0;
            const std::size_t n = char_length(rest, i, cp);
            // Each candidate prefix is measured from the start of `rest`, so the fit uses the real
            // width of the run rather than a sum of characters.
            const float wdt = text_width(rest.substr(0, i + n));
            // The first character is always taken on an empty line even when too wide, so every
            // line gets at least one character and the loop ends.
            if (x + wdt > wrap_width && (fit > 0 || !line_empty)) break;
            fit = i + n;
            fit_width = wdt;
            i += n;
          }
          // Nothing fitted on a partly filled line: a new line makes the next pass take at least
          // one character.
          if (fit == 0) {
            new_line();
            continue;
          }
          place(TextPiece{rest.substr(0, fit), {}}, fit_width);
          rest.remove_prefix(fit);
          if (!rest.empty()) new_line();
        }
      }
    }
    k = end;
  }
  // Trailing spaces count, unless they would cross the wrap width.
  for (const Token* s : spaces) {
    // The first trailing space that would cross the width drops it and all that follow.
    if (wrap && x + s->width > wrap_width) break;
    place(s->piece, s->width);
  }
  // A text ending in a line break has no empty last line.
  const bool ends_with_break = !text.empty() && text.back() == '\n';
  // y holds one line height per break or wrap, so "a\nb" gives 2 lines, "a\n" gives 1 and "" gives
  // 1.
  const float lines = y / line_height + (ends_with_break ? 0.0f : 1.0f);
  out.size = {widest, std::max(1.0f, lines) * line_height};
  return out;
}

// ------------------------------------------------------------------ drawing

namespace {

// font stays null without a current ImGui context; text then measures zero wide and is not drawn,
// while icons are still painted.
struct FontInUse {
  ImFont* font = nullptr;
  float size_px = 0;
  float ppp = 1;
};

FontInUse font_in_use(Context& ctx, const FontId& id) {
  FontInUse f;
  f.ppp = ctx.pixels_per_point();
  // 13 points at 2 pixels per point give 26 pixels, which also becomes the line height and the
  // icon square.
  f.size_px = id.size * f.ppp;
  if (ImGui::GetCurrentContext()) f.font = imgui_font(ctx, id);
  return f;
}

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    char32_t cp = 0;
    i += char_length(s, i, cp);
  }
  return n;
}

// Layout in pixels.
InlineLayout layout_px(const FontInUse& f, std::string_view text, const TextOptions& options) {
  const float spacing = options.letter_spacing * f.ppp;
  auto width = [&](std::string_view run) -> float {
    const float w = f.font ? f.font->CalcTextSizeA(f.size_px, FLT_MAX, 0, run.data(), run.data() + run.size()).x : 0;
    // Spacing is added once per character, an undecodable byte counting as one: "abc" with 1 point
    // spacing at 2 pixels per point gains 6 pixels.
    return spacing != 0 ? w + spacing * static_cast<float>(count_chars(run)) : w;
  };
  return layout_inline_text(text, f.size_px, options.wrap_width * f.ppp, width);
}

void paint_layout(Context& ctx, ImDrawList* list, const FontInUse& f, ImVec2 origin, const InlineLayout& layout,
                  Color32 color, const TextOptions& options) {
  const ImU32 col = to_imgui(color);
  const float spacing = options.letter_spacing * f.ppp;
  for (const PlacedPiece& p : layout.placed) {
    const ImVec2 at(origin.x + p.offset.x, origin.y + p.offset.y);
    if (!p.piece.icon.empty()) {
      // The icon square is handed over in points and is one font size on each side.
      const Rect square{{at.x / f.ppp, at.y / f.ppp}, {(at.x + f.size_px) / f.ppp, (at.y + f.size_px) / f.ppp}};
      paint_icon(ctx, list, p.piece.icon, square, color);
      continue;
    }
    if (!f.font) continue;
    const std::string_view t = p.piece.text;
    if (spacing == 0) {
      list->AddText(f.font, f.size_px, at, col, t.data(), t.data() + t.size());
      continue;
    }
    // With spacing, each character is drawn alone and the pen advances by its own width plus the
    // spacing, following the per-character spacing the layout added.
    float x = at.x;
    for (std::size_t i = 0; i < t.size();) {
      char32_t cp = 0;
      const std::size_t n = char_length(t, i, cp);
      const char* b = t.data() + i;
      list->AddText(f.font, f.size_px, ImVec2(x, at.y), col, b, b + n);
      x += f.font->CalcTextSizeA(f.size_px, FLT_MAX, 0, b, b + n).x + spacing;
      i += n;
    }
  }
}

}  // namespace

Vec2 measure_inline_text(Context& ctx, std::string_view text, const FontId& font, const TextOptions& options) {
  const FontInUse f = font_in_use(ctx, font);
  const InlineLayout layout = layout_px(f, text, options);
  return {layout.size.x / f.ppp, layout.size.y / f.ppp};
}

void paint_inline_text(Context& ctx, ImDrawList* list, Vec2 pos, std::string_view text, const FontId& font,
                       Color32 color, const TextOptions& options) {
  // A null list or a fully transparent colour draws nothing.
  if (!list || color.a == 0) return;
  const FontInUse f = font_in_use(ctx, font);
  paint_layout(ctx, list, f, ImVec2(pos.x * f.ppp, pos.y * f.ppp), layout_px(f, text, options), color, options);
}

Rect inline_text(Context& ctx, std::string_view text, const FontId& font, Color32 color, const TextOptions& options) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // A skipped window takes no layout space and yields an empty rectangle.
  if (window->SkipItems) return {};
  const FontInUse f = font_in_use(ctx, font);
  const InlineLayout layout = layout_px(f, text, options);
  const ImVec2 pos = window->DC.CursorPos;
  // Rounded up to whole pixels so the reserved item covers the text.
  const ImVec2 size(std::ceil(layout.size.x), std::ceil(layout.size.y));
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  const Rect rect{{bb.Min.x / f.ppp, bb.Min.y / f.ppp}, {bb.Max.x / f.ppp, bb.Max.y / f.ppp}};
  // When the item is clipped its space is still reserved and its rectangle returned; only painting
  // is skipped.
  if (!ImGui::ItemAdd(bb, 0)) return rect;
  paint_layout(ctx, window->DrawList, f, pos, layout, color, options);
  return rect;
}

}  // namespace corvane::ui
