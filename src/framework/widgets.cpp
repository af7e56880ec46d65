/*
 * Implements the header's widgets in three layers. Look functions map a kind and hover or
 * selection state to colour roles, and geometry functions compute shapes in points. Widget
 * functions call both: they reserve an ImGui item, run button behaviour when interactive, then
 * paint through the window draw list in physical pixels (points × pixels_per_point). Every widget
 * function first returns when the current window skips items; painting goes through fill_rounded
 * and outline_rounded, which skip transparent colours, so NO_ROLE parts draw nothing.
 * cached_png_texture keeps uploaded textures in the context's memory, keyed by name, so each image
 * is decoded and uploaded once.
 */
#include "framework/widgets.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <imgui.h>
#include <imgui_internal.h>

#include "core/utf8.h"
#include "framework/icon_paint.h"
#include "framework/image.h"
#include "framework/imgui_bridge.h"
#include "framework/inline_icons.h"
#include "framework/kit.h"
#include "framework/theme.h"

namespace corvane::ui {

// ---------------------------------------------------------------- looks

ButtonLook button_look(ButtonKind kind, bool hovered) {
  // Fields are text, fill, outline in that order; the Outline kind ignores hovering and keeps its
  // tinted fill.
  switch (kind) {
    case ButtonKind::Outline: return {role::accent, role::accent_tint, role::accent};
    case ButtonKind::Quiet:
      return hovered ? ButtonLook{role::text, role::hover_fill, NO_ROLE}
                     : ButtonLook{role::text_secondary, NO_ROLE, NO_ROLE};
    case ButtonKind::Primary:
      return hovered ? ButtonLook{role::on_accent, role::accent_hover, role::accent_hover}
                     : ButtonLook{role::on_accent, role::accent, role::accent};
    case ButtonKind::Disabled: return {role::text_disabled, NO_ROLE, NO_ROLE};
  }
  // Reached only by a value outside the enumeration, which gets the disabled look.
  return {role::text_disabled, NO_ROLE, NO_ROLE};
}

CalloutLook callout_look(CalloutKind kind) {
  switch (kind) {
    // Fields are text, outline, fill; Success uses success_fill for both outline and fill, so its
    // frame does not stand out from its fill.
    case CalloutKind::Neutral: return {role::text_muted, role::border, role::control_fill};
    case CalloutKind::Info: return {role::accent, role::accent_tint_border, role::accent_tint};
    case CalloutKind::Success: return {role::success, role::success_fill, role::success_fill};
    case CalloutKind::Warning: return {role::warning, role::warning_border, role::warning_fill};
    case CalloutKind::Danger: return {role::danger, role::danger_border, role::danger_fill};
  }
  // Fallback for a value outside the enumeration, the same as Neutral.
  return {role::text_muted, role::border, role::control_fill};
}

TileLook icon_tile_look(bool selected, bool hovered) {
  // Tested first so a selected tile keeps its look while hovered.
  if (selected) return {role::accent_tint, role::accent, role::accent};
  if (hovered) return {role::control_fill, role::border_strong, role::text};
  return {role::card_fill, role::border, role::text_secondary};
}

Color32 text_color_with_alpha(std::uint8_t alpha) {
  const Color32 c = color(role::text);
  if (alpha == 0) return Color32::transparent();
  // Full alpha needs no multiplication and keeps the channels exact.
  if (alpha == 255) return {c.r, c.g, c.b, 255};
  // round(c · alpha / 255) in integers.
  auto mul = [alpha](std::uint8_t channel) {
    // Integer rounding of c · alpha / 255: channel 200, alpha 128 gives x = 25600, (25600 + 128)
    // >> 8 = 100, then (25600 + 100 + 128) >> 8 = 100 = round(100.39).
    const unsigned x = static_cast<unsigned>(channel) * alpha;
    return static_cast<std::uint8_t>((x + ((x + 128) >> 8) + 128) >> 8);
  };
  return {mul(c.r), mul(c.g), mul(c.b), alpha};
}

Color32 straight_text_color_with_alpha(std::uint8_t alpha) {
  // Straight alpha leaves the channels untouched; only alpha 0 is mapped to the transparent
  // colour.
  if (alpha == 0) return Color32::transparent();
  const Color32 c = color(role::text);
  return {c.r, c.g, c.b, alpha};
}

// ---------------------------------------------------------------- geometry

FontId button_font() { return {12, FontFamily::named("Geist-Medium")}; }
FontId tile_label_font() { return {10, FontFamily::named("Geist-Medium")}; }
FontId callout_font() { return {12, FontFamily::proportional()}; }
FontId kpi_value_font() { return {19, FontFamily::named("GeistMono-Medium")}; }
FontId caption_font() { return {10, FontFamily::named("Geist-SemiBold")}; }
FontId title_font() { return {13, FontFamily::named("Geist-SemiBold")}; }
FontId subtitle_font() { return {11, FontFamily::proportional()}; }

Vec2 kind_button_size(Vec2 text_size) { return {text_size.x + 24, text_size.y + 12}; }

IconTileLayout icon_tile_layout(Rect tile, float ppp) {
  // The icon's centre sits 19 points below the tile's top, horizontally centred; the label line is
  // centred 12 points above the bottom.
  const float cx = (tile.min.x + tile.max.x) / 2;
  const float cy = tile.min.y + 19;
  // Rounds a coordinate to the nearest physical pixel: ppp 1.5, v 10.3 → 15.45 → 15 → 10.0; a ppp
  // of 0 or below leaves it as it is.
  auto snap = [ppp](float v) { return ppp > 0 ? std::round(v * ppp) / ppp : v; };
  IconTileLayout l;
  l.icon = {{snap(cx - 8), snap(cy - 8)}, {snap(cx + 8), snap(cy + 8)}};
  l.label_center = {cx, tile.max.y - 12};
  return l;
}

GaugeShapes gauge_bar_shapes(Rect track, double value, double maximum, double marker) {
  GaugeShapes s;
  s.track = track;
  const double width = track.width();
  if (maximum > 0) {
    // With maximum > 0, f is NaN only for a NaN value or infinity over infinity; it is then
    // treated as empty.
    double f = value / maximum;
    if (std::isnan(f)) f = 0;
    f = std::clamp(f, 0.0, 1.0);
    // Example: value 30, maximum 120, width 200 gives f 0.25 and a fill ending 50 points right of
    // the left edge; f 0 leaves no fill.
    if (f > 0) s.fill = Rect{track.min, {static_cast<float>(track.min.x + f * width), track.max.y}};
  }
  if (marker > 0 && marker < maximum) {
    const auto x = static_cast<float>(track.min.x + marker / maximum * width);
    s.marker = std::array<Vec2, 2>{Vec2{x, track.min.y - 3}, Vec2{x, track.max.y + 3}};
  }
  return s;
}

float pill_corner_radius(float height) {
  // Written as !(height > 0) so NaN as well as zero and negatives give 0. Height 5 gives ceil(2.5)
  // = 3.
  if (!(height > 0)) return 0;
  return std::min(std::ceil(height / 2), 255.0f);
}

PillShapes pill_progress_shapes(Rect rect, float fraction) {
  PillShapes s;
  s.track = rect;
  s.radius = pill_corner_radius(rect.height());
  // NaN maps to 0 before clamping, giving no fill.
  const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  if (f > 0) s.fill = Rect{rect.min, {rect.min.x + f * rect.width(), rect.max.y}};
  return s;
}

std::array<Vec2, 3> chevron_points(Rect r) {
  const Vec2 c{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
  // A right-pointing chevron 4 points wide and 8 tall: top-left, the tip at the centre's right,
  // bottom-left.
  return {Vec2{c.x - 2, c.y - 4}, Vec2{c.x + 2, c.y}, Vec2{c.x - 2, c.y + 4}};
}

namespace {

char32_t upper(char32_t c) {
  // ASCII lower-case letters sit 32 above their capitals; other ASCII is kept.
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  // Latin-1 à to þ sit 0x20 above their capitals; 0xF7 is the division sign and has no case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  if (c == 0x131) return 'I';
  if (c == 0x17F) return 'S';
  // Latin Extended-A: pairs of capital then small letter.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c % 2 == 1) ? c - 1 : c;
  // Here the pairing is shifted, capitals odd and small letters even: 0x13A becomes 0x139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
  // Greek.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
  // Accented Greek vowels whose capitals are not at a fixed offset.
  switch (c) {
    case 0x3AC: return 0x386;
    case 0x3AD: return 0x388;
    case 0x3AE: return 0x389;
    case 0x3AF: return 0x38A;
    case 0x3CC: return 0x38C;
    case 0x3CD: return 0x38E;
    case 0x3CE: return 0x38F;
    default: return c;
  }
}

}  // namespace

std::string to_upper_text(std::string_view text) {
  std::string out;
  // The input size is only a starting capacity; "ß" grows to "SS" while "ı" shrinks from two bytes
  // to one.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t n = utf8_decode(text, i, cp);
    // Copying the byte and advancing by one keeps the loop moving through invalid sequences.
    if (n == 0) {  // not UTF-8: the byte as it is
      out += text[i++];
      continue;
    }
    // Handled here because its upper case is two letters, which upper() cannot return.
    if (cp == 0xDF) {
      out += "SS";
    } else {
      append_utf8(out, upper(cp));
    }
    i += n;
  }
  return out;
}

// ---------------------------------------------------------------- painting

namespace {

// Points to physical pixels; points() below converts an ImGui pixel rectangle back.
ImVec2 px(Vec2 v, float ppp) { return ImVec2(v.x * ppp, v.y * ppp); }
Rect points(const ImRect& r, float ppp) { return {{r.Min.x / ppp, r.Min.y / ppp}, {r.Max.x / ppp, r.Max.y / ppp}}; }

// A rounded rectangle path whose corner radius is at most half the shorter
// side (so that a pill is round at both ends).
void rounded_path(ImDrawList* list, ImVec2 a, ImVec2 b, float r) {
  // Example: a 100 × 20 rectangle asked for radius 20 gets 10, so its ends are half circles. The
  // four arcs leave a convex path for PathFillConvex or PathStroke to consume.
  r = std::min(r, std::min(b.x - a.x, b.y - a.y) * 0.5f);
  if (r <= 0.0f) {
    list->PathLineTo(a);
    list->PathLineTo(ImVec2(b.x, a.y));
    list->PathLineTo(b);
    list->PathLineTo(ImVec2(a.x, b.y));
    return;
  }
  list->PathArcTo(ImVec2(a.x + r, a.y + r), r, IM_PI, IM_PI * 1.5f);
  list->PathArcTo(ImVec2(b.x - r, a.y + r), r, IM_PI * 1.5f, IM_PI * 2.0f);
  list->PathArcTo(ImVec2(b.x - r, b.y - r), r, 0.0f, IM_PI * 0.5f);
  list->PathArcTo(ImVec2(a.x + r, b.y - r), r, IM_PI * 0.5f, IM_PI);
}

void fill_rounded(ImDrawList* list, Rect r, float radius, Color32 c, float ppp) {
  // Transparent colours and empty rectangles are skipped, which is how NO_ROLE parts disappear.
  if (c.a == 0 || r.width() <= 0 || r.height() <= 0) return;
  rounded_path(list, px(r.min, ppp), px(r.max, ppp), radius * ppp);
  list->PathFillConvex(to_imgui(c));
}

// An outline of `width` points drawn inside the rectangle.
void outline_rounded(ImDrawList* list, Rect r, float radius, Color32 c, float width, float ppp) {
  // The path is inset by half the stroke width so the centred stroke stays inside the rectangle;
  // the radius shrinks by the same amount to stay concentric (width 1, radius 4 → inset 0.5,
  // radius 3.5).
  if (c.a == 0 || r.width() <= width || r.height() <= width) return;
  const float h = width / 2;
  rounded_path(list, px({r.min.x + h, r.min.y + h}, ppp), px({r.max.x - h, r.max.y - h}, ppp),
               std::max(0.0f, radius - h) * ppp);
  list->PathStroke(to_imgui(c), ImDrawFlags_Closed, width * ppp);
}

// NO_ROLE becomes transparent, which the painters above skip.
Color32 role_color(int r) { return r == NO_ROLE ? Color32::transparent() : color(r); }

// Reserves a rectangle of `size` points at the cursor; false when it is
// clipped away (nothing to paint).
bool reserve(Context& ctx, Vec2 size, ImGuiID id, ImRect& bb) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float ppp = ctx.pixels_per_point();
  const ImVec2 pos = window->DC.CursorPos;
  // Negative sizes are clamped to 0; bb is in physical pixels.
  bb = ImRect(pos, ImVec2(pos.x + std::max(0.0f, size.x) * ppp, pos.y + std::max(0.0f, size.y) * ppp));
  // ItemSize advances the layout even when ItemAdd then reports the item clipped, so layout does
  // not depend on visibility.
  ImGui::ItemSize(bb);
  return ImGui::ItemAdd(bb, id);
}

// Vertical space of exactly `pts` points.
void add_space(Context& ctx, float pts) {
  // Zero vertical item spacing so the dummy adds exactly `pts` and no extra gap; horizontal
  // spacing is kept.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  ImGui::Dummy(ImVec2(0.0f, pts * ctx.pixels_per_point()));
  ImGui::PopStyleVar();
}

// The ID of a widget labelled `text`: the text itself in the ID stack. An
// empty text hashes to the window's own ID, which ImGui refuses, so it gets a
// fixed stand-in (callers push an ID to tell several such widgets apart).
ImGuiID id_of(std::string_view text) {
  if (text.empty()) text = "##unlabelled";
  return ImGui::GetCurrentWindow()->GetID(text.data(), text.data() + text.size());
}

ImTextureID texture_id(const TextureHandle& t) {
  // The handle's integer id is carried as the pointer-sized texture id that the image drawing
  // below receives.
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(t.id));
}

}  // namespace

// ---------------------------------------------------------------- widgets

Response kind_button(Context& ctx, std::string_view text, ButtonKind kind) {
  Response r;
  // A skipping window gets a Response with an empty rectangle, neither hovered nor clicked.
  if (ImGui::GetCurrentWindow()->SkipItems) return r;
  const float ppp = ctx.pixels_per_point();
  const FontId font = button_font();
  const Vec2 text_size = measure_inline_text(ctx, text, font);
  const bool disabled = kind == ButtonKind::Disabled;
  const ImGuiID id = id_of(text);
  ImRect bb;
  // A Disabled button is a disabled item: it keeps its ID (for the recorder)
  // but never becomes active.
  if (disabled) ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
  // The disabled flag is pushed only around reserve, where ItemAdd registers the item.
  const bool visible = reserve(ctx, kind_button_size(text_size), id, bb);
  if (disabled) ImGui::PopItemFlag();
  // Recorded before the visibility check, so clipped buttons are recorded too.
  record_last_item(ctx, ItemKind::Button, WidgetId(text), text);
  r.rect = points(bb, ppp);
  // A clipped button reports its rectangle but never hovers or clicks.
  if (!visible) return r;
  if (disabled) {
    // A disabled item is not hovered by default; the flag lets it still report hovering.
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  } else {
    bool held = false;
    // ButtonBehavior sets hovered and returns true on a click; the held state is not used.
    r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &held);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  // Chosen after ButtonBehavior so the hover look shows in the same frame.
  const ButtonLook look = button_look(kind, r.hovered);
  ImDrawList* list = ImGui::GetWindowDrawList();
  fill_rounded(list, r.rect, BUTTON_CORNER_RADIUS, role_color(look.fill), ppp);
  outline_rounded(list, r.rect, BUTTON_CORNER_RADIUS, role_color(look.outline), 1, ppp);
  // Centres the text: a button from x 0 to 80 with text 56 wide puts the text at x 12.
  const Vec2 at{(r.rect.min.x + r.rect.max.x - text_size.x) / 2, (r.rect.min.y + r.rect.max.y - text_size.y) / 2};
  paint_inline_text(ctx, list, at, text, font, role_color(look.text));
  return r;
}

Response icon_tile(Context& ctx, float width, std::string_view icon, std::string_view label, bool selected,
                   std::optional<WidgetId> wid) {
  Response r;
  if (ImGui::GetCurrentWindow()->SkipItems) return r;
  const float ppp = ctx.pixels_per_point();
  // A given WidgetId keeps the ID stable when the label text changes.
  const ImGuiID id = wid ? imgui_id(*wid) : id_of(label);
  ImRect bb;
  const bool visible = reserve(ctx, {width, ICON_TILE_HEIGHT}, id, bb);
  // Recorded before the visibility check, like kind_button.
  record_last_item(ctx, ItemKind::Button, wid ? *wid : WidgetId(label), label);
  r.rect = points(bb, ppp);
  if (!visible) return r;
  bool held = false;
  r.clicked = ImGui::ButtonBehavior(bb, id, &r.hovered, &held);
  const TileLook look = icon_tile_look(selected, r.hovered);
  ImDrawList* list = ImGui::GetWindowDrawList();
  fill_rounded(list, r.rect, ICON_TILE_CORNER_RADIUS, role_color(look.fill), ppp);
  outline_rounded(list, r.rect, ICON_TILE_CORNER_RADIUS, role_color(look.outline), 1, ppp);
  const IconTileLayout layout = icon_tile_layout(r.rect, ppp);
  // The icon and the label share one tint from the tile's look.
  const Color32 tint = role_color(look.tint);
  paint_icon(ctx, list, icon, layout.icon, tint);
  const FontId font = tile_label_font();
  const Vec2 size = measure_inline_text(ctx, label, font);
  paint_inline_text(ctx, list, {layout.label_center.x - size.x / 2, layout.label_center.y - size.y / 2}, label, font,
                    tint);
  if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return r;
}

Response tinted_callout(Context& ctx, CalloutKind kind, std::string_view text) {
  Response r;
  if (ImGui::GetCurrentWindow()->SkipItems) return r;
  const float ppp = ctx.pixels_per_point();
  const CalloutLook look = callout_look(kind);
  const Margin m = CALLOUT_MARGIN;
  const float available = ImGui::GetContentRegionAvail().x / ppp;
  // Wrap width is the available width less both horizontal margins, at least 1 point: 300
  // available gives 276.
  const TextOptions options{std::max(1.0f, available - m.left - m.right), 0};
  const FontId font = callout_font();
  const Vec2 text_size = measure_inline_text(ctx, text, font, options);
  ImRect bb;
  // The box is sized from the wrapped text plus margins, so it hugs short text rather than filling
  // the row. ID 0 registers no interactive item.
  const bool visible =
      reserve(ctx, {text_size.x + m.left + m.right, text_size.y + m.top + m.bottom}, 0, bb);
  r.rect = points(bb, ppp);
  if (!visible) return r;
  r.hovered = ImGui::IsItemHovered();
  ImDrawList* list = ImGui::GetWindowDrawList();
  fill_rounded(list, r.rect, CALLOUT_CORNER_RADIUS, role_color(look.fill), ppp);
  outline_rounded(list, r.rect, CALLOUT_CORNER_RADIUS, role_color(look.outline), 1, ppp);
  paint_inline_text(ctx, list, {r.rect.min.x + m.left, r.rect.min.y + m.top}, text, font, role_color(look.text),
                    options);
  return r;
}

Response kpi_tile(Context& ctx, std::string_view value, std::string_view caption) {
  Response r;
  if (ImGui::GetCurrentWindow()->SkipItems) return r;
  const float ppp = ctx.pixels_per_point();
  // The group makes value and caption one item, so the rectangle and hover test below cover both.
  ImGui::BeginGroup();
  // Item spacing is in pixels, hence 2 × ppp for 2 points between the two lines.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2 * ppp));
  inline_text(ctx, value, kpi_value_font(), color(role::text));
  inline_text(ctx, to_upper_text(caption), caption_font(), color(role::text_muted), {0, CAPTION_LETTER_SPACING});
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  r.rect = points(ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), ppp);
  r.hovered = ImGui::IsItemHovered();
  return r;
}

void section_caption(Context& ctx, std::string_view text) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  // 2 points above and below the caption, with no item spacing added.
  add_space(ctx, 2);
  inline_text(ctx, to_upper_text(text), caption_font(), color(role::text_muted), {0, CAPTION_LETTER_SPACING});
  add_space(ctx, 2);
}

void rule_line(Context& ctx) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  const float ppp = ctx.pixels_per_point();
  add_space(ctx, 6);
  ImRect bb;
  // Reserves the full available width, 1 point tall; the line is drawn through its vertical
  // middle.
  if (reserve(ctx, {ImGui::GetContentRegionAvail().x / ppp, 1}, 0, bb)) {
    const float y = (bb.Min.y + bb.Max.y) / 2;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(bb.Min.x, y), ImVec2(bb.Max.x, y), to_imgui(color(role::hairline)),
                                        1 * ppp);
  }
  add_space(ctx, 6);
}

void gauge_bar(Context& ctx, double value, double maximum, double marker, Color32 fill) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  const float ppp = ctx.pixels_per_point();
  // The gauge fills the available width up to GAUGE_MAX_WIDTH.
  const float width = std::min(ImGui::GetContentRegionAvail().x / ppp, GAUGE_MAX_WIDTH);
  ImRect bb;
  if (!reserve(ctx, {width, GAUGE_HEIGHT}, 0, bb)) return;
  const GaugeShapes s = gauge_bar_shapes(points(bb, ppp), value, maximum, marker);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The track is painted first and the fill over it with the same radius.
  fill_rounded(list, s.track, GAUGE_CORNER_RADIUS, color(role::hairline), ppp);
  if (s.fill) fill_rounded(list, *s.fill, GAUGE_CORNER_RADIUS, fill, ppp);
  if (s.marker) {
    list->AddLine(px((*s.marker)[0], ppp), px((*s.marker)[1], ppp), to_imgui(color(role::border_strong)), 1 * ppp);
  }
}

void pill_progress(Context& ctx, float fraction, float width, float height, Color32 fill) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  const float ppp = ctx.pixels_per_point();
  ImRect bb;
  if (!reserve(ctx, {width, height}, 0, bb)) return;
  const PillShapes s = pill_progress_shapes(points(bb, ppp), fraction);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The fill reuses the track's radius; rounded_path clamps it to half the fill's shorter side, so
  // a short fill stays rounded.
  fill_rounded(list, s.track, s.radius, color(role::hairline), ppp);
  if (s.fill) fill_rounded(list, *s.fill, s.radius, fill, ppp);
}

void breadcrumb_chevron(Context& ctx) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  const float ppp = ctx.pixels_per_point();
  ImRect bb;
  if (!reserve(ctx, CHEVRON_SIZE, 0, bb)) return;
  const auto p = chevron_points(points(bb, ppp));
  const ImVec2 pts[3] = {px(p[0], ppp), px(p[1], ppp), px(p[2], ppp)};
  // ImDrawFlags_None keeps the polyline open, two strokes meeting at the tip.
  ImGui::GetWindowDrawList()->AddPolyline(pts, 3, to_imgui(color(role::border_strong)), ImDrawFlags_None,
                                          CHEVRON_WIDTH * ppp);
}

void color_strip(Context& ctx, Color32 c) {
  if (ImGui::GetCurrentWindow()->SkipItems) return;
  const float ppp = ctx.pixels_per_point();
  ImRect bb;
  if (!reserve(ctx, COLOR_STRIP_SIZE, 0, bb)) return;
  fill_rounded(ImGui::GetWindowDrawList(), points(bb, ppp), COLOR_STRIP_CORNER_RADIUS, c, ppp);
}

Response title_block(Context& ctx, std::optional<TextureHandle> texture, std::string_view title,
                     std::string_view subtitle) {
  Response r;
  if (ImGui::GetCurrentWindow()->SkipItems) return r;
  const float ppp = ctx.pixels_per_point();
  if (texture) {
    ImRect bb;
    // The image is painted only when visible, the whole texture with a white tint so its colours
    // show unchanged.
    if (reserve(ctx, {TITLE_IMAGE_SIZE, TITLE_IMAGE_SIZE}, 0, bb)) {
      ImGui::GetWindowDrawList()->AddImageRounded(texture_id(*texture), bb.Min, bb.Max, ImVec2(0, 0), ImVec2(1, 1),
                                                  IM_COL32_WHITE, TITLE_IMAGE_CORNER_RADIUS * ppp);
    }
  }
  inline_text(ctx, title, title_font(), color(role::text));
  // Only the subtitle's rectangle is reported, not the image or title.
  r.rect = inline_text(ctx, subtitle, subtitle_font(), color(role::text_muted));
  // Refers to the last item submitted, the subtitle.
  r.hovered = ImGui::IsItemHovered();
  return r;
}

std::optional<TextureHandle> cached_png_texture(Context& ctx, std::string_view name,
                                                std::span<const std::uint8_t> png) {
  // The prefix keeps these entries apart from other uses of the context's memory.
  const std::string id = "orrin_png_texture/" + std::string(name);
  // A kept handle is returned without decoding the bytes again.
  if (const TextureHandle* kept = ctx.memory_get<TextureHandle>(id)) return *kept;
  const auto image = decode_png_as_rgba8(png);
  // Nothing is kept on a failed decode, so the next call tries again.
  if (!image) return std::nullopt;
  // Four bytes per pixel: a 19 × 19 image must hold 1444 bytes; any other count throws rather than
  // uploading.
  if (image->rgba.size() != static_cast<std::size_t>(image->width) * image->height * 4) {
    throw std::logic_error("cached_png_texture: decoded pixels do not match the image size");
  }
  const auto handle = ctx.upload_texture(*image);
  if (!handle) return std::nullopt;
  // Only a successful upload is kept; a failed one is retried on the next call.
  ctx.memory_insert(id, *handle);
  return handle;
}

}  // namespace corvane::ui
