#pragma once
// The framework's widgets: buttons in four looks, selectable icon tiles,
// tinted message boxes, figure tiles, captions, rules, a gauge, a progress
// pill, a breadcrumb chevron, a colour strip, a title block and a cache of
// embedded PNG images. Colours are read from the current palette by role at
// every call, so a change of theme shows on the next frame.
//
// Each widget's looks and geometry are pure functions (below, first); the
// widget functions only reserve space in the current ImGui window, paint and
// report what the caller needs. Sizes are in points.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/context.h"
#include "framework/fonts.h"
#include "framework/kit.h"

namespace corvane::ui {

// ---------------------------------------------------------------- looks

inline constexpr int NO_ROLE = -1;  // nothing is painted

enum class ButtonKind : std::uint8_t { Outline = 0, Quiet = 1, Primary = 2, Disabled = 3 };

struct ButtonLook {
  int text = NO_ROLE, fill = NO_ROLE, outline = NO_ROLE;  // colour roles
  bool operator==(const ButtonLook&) const = default;
};
ButtonLook button_look(ButtonKind kind, bool hovered);

enum class CalloutKind : std::uint8_t { Neutral = 0, Info = 1, Success = 2, Warning = 3, Danger = 4 };

struct CalloutLook {
  int text = NO_ROLE, outline = NO_ROLE, fill = NO_ROLE;
  bool operator==(const CalloutLook&) const = default;
};
CalloutLook callout_look(CalloutKind kind);

// Selected beats hovered, hovered beats idle.
struct TileLook {
  int fill = NO_ROLE, outline = NO_ROLE, tint = NO_ROLE;
  bool operator==(const TileLook&) const = default;
};
TileLook icon_tile_look(bool selected, bool hovered);

// The colour of role `text` with the given alpha, premultiplied: each channel
// c becomes round(c · alpha / 255), alpha 0 gives transparent black.
Color32 text_color_with_alpha(std::uint8_t alpha);
// What to hand ImGui, which blends straight alpha, for the same pixels: the
// colour of role `text` with that alpha.
Color32 straight_text_color_with_alpha(std::uint8_t alpha);

// ---------------------------------------------------------------- geometry

// Fonts of the widgets.
FontId button_font();       // "Geist-Medium" 12
FontId tile_label_font();   // "Geist-Medium" 10
FontId callout_font();      // proportional 12
FontId kpi_value_font();    // "GeistMono-Medium" 19
FontId caption_font();      // "Geist-SemiBold" 10
FontId title_font();        // "Geist-SemiBold" 13
FontId subtitle_font();     // proportional 11
inline constexpr float CAPTION_LETTER_SPACING = 0.8f;

// A button reserves its text's size plus 12 points left and right and 6
// above and below.
Vec2 kind_button_size(Vec2 text_size);
inline constexpr float BUTTON_CORNER_RADIUS = 4;

inline constexpr float ICON_TILE_HEIGHT = 54;
inline constexpr float ICON_TILE_CORNER_RADIUS = 6;
struct IconTileLayout {
  Rect icon;             // 16 × 16, its corners on whole physical pixels
  Vec2 label_center;     // the label's line is centred here
  bool operator==(const IconTileLayout&) const = default;
};
IconTileLayout icon_tile_layout(Rect tile, float pixels_per_point);

inline constexpr float CALLOUT_CORNER_RADIUS = 6;
inline constexpr Margin CALLOUT_MARGIN{12, 12, 10, 10};

inline constexpr float GAUGE_MAX_WIDTH = 200, GAUGE_HEIGHT = 5, GAUGE_CORNER_RADIUS = 3;
struct GaugeShapes {
  Rect track;
  std::optional<Rect> fill;                     // none: nothing to fill
  std::optional<std::array<Vec2, 2>> marker;    // a vertical line, top then bottom
  bool operator==(const GaugeShapes&) const = default;
};
// The track is the gauge's rectangle; the fill runs from its left edge to
// clamp(value / maximum, 0, 1) of its width when maximum > 0; the marker
// stands at marker / maximum when 0 < marker < maximum, 3 points beyond the
// track above and below.
GaugeShapes gauge_bar_shapes(Rect track, double value, double maximum, double marker);

// clamp(ceil(height / 2), 0, 255): the pill is round at both ends.
float pill_corner_radius(float height);
struct PillShapes {
  Rect track;
  std::optional<Rect> fill;
  float radius = 0;
  bool operator==(const PillShapes&) const = default;
};
PillShapes pill_progress_shapes(Rect rect, float fraction);

inline constexpr Vec2 CHEVRON_SIZE{12, 16};
inline constexpr float CHEVRON_WIDTH = 1.3f;
// The open polyline of a chevron pointing right, centred in `rect`.
std::array<Vec2, 3> chevron_points(Rect rect);

inline constexpr Vec2 COLOR_STRIP_SIZE{3, 16};
inline constexpr float COLOR_STRIP_CORNER_RADIUS = 2;
inline constexpr float TITLE_IMAGE_SIZE = 19, TITLE_IMAGE_CORNER_RADIUS = 4;

// Upper case of a UTF-8 text (Latin, Latin-1, Latin Extended-A and Greek
// letters; "ß" becomes "SS"); other characters are kept as they are.
std::string to_upper_text(std::string_view text);

// ---------------------------------------------------------------- widgets

// What an interactive widget reports (rect in points).
struct Response {
  Rect rect;
  bool hovered = false;
  bool clicked = false;
};

// A button of one line of text in "Geist-Medium" 12. Its ID is the text, in
// the current ID stack: callers showing a user's text push an ID of their
// own. A Disabled button senses hovering only: it never clicks, takes no
// focus and leaves the cursor alone; the others show the pointing hand.
Response kind_button(Context& ctx, std::string_view text, ButtonKind kind);

// A selectable tile width × 54 with an icon (unknown names show
// "circle-help") and a label under it. Its ID is `id` when given (a fixed
// identifier, for a label that follows the language), else the label; it is
// recorded as a button under that ID, with the label as its text.
Response icon_tile(Context& ctx, float width, std::string_view icon, std::string_view label, bool selected,
                   std::optional<WidgetId> id = std::nullopt);

// A framed message in the colours of its kind, wrapped to the available width.
Response tinted_callout(Context& ctx, CalloutKind kind, std::string_view text);

// A key figure over its caption (shown in upper case).
Response kpi_tile(Context& ctx, std::string_view value, std::string_view caption);

void section_caption(Context& ctx, std::string_view text);
void rule_line(Context& ctx);
void gauge_bar(Context& ctx, double value, double maximum, double marker, Color32 fill);
void pill_progress(Context& ctx, float fraction, float width, float height, Color32 fill);
void breadcrumb_chevron(Context& ctx);
void color_strip(Context& ctx, Color32 color);

// An optional 19 × 19 image, the title and the subtitle, in the caller's
// layout; returns the response of the subtitle.
Response title_block(Context& ctx, std::optional<TextureHandle> texture, std::string_view title,
                     std::string_view subtitle);

// The texture of an embedded PNG image, decoded and uploaded once per name
// and kept in the context's memory; none when the bytes are not a PNG (nothing
// is kept, the next call tries again) or nothing can upload.
std::optional<TextureHandle> cached_png_texture(Context& ctx, std::string_view name,
                                                std::span<const std::uint8_t> png);

}  // namespace corvane::ui
