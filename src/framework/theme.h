#pragma once
// Appearance: the settings the user chooses, the five built-in palettes with
// their 48 colour roles, the visuals built from a palette and their
// application to the toolkit context.

#include <array>
#include <cstdint>
#include <string_view>

#include "framework/context.h"

namespace corvane::ui {

enum class Theme : std::uint8_t { System = 0, Paper = 1, Night = 2, Oscilloscope = 3, Lab = 4, Draft = 5 };
enum class ButtonStyle : std::uint8_t { Filled = 0, Hairline = 1 };
enum class Decoration : std::uint8_t { Plain = 0, Scope = 1, GraphPaper = 2, Handwritten = 3 };

struct Settings {
  Theme theme = Theme::Paper;
  float font_size = 13.0f;  // points; used clamped to 9..24
  ButtonStyle buttons = ButtonStyle::Filled;
  float scale = 1.0f;  // zoom of the whole interface; used clamped to 0.5..2.0
  bool operator==(const Settings&) const = default;
};

inline constexpr std::array<Theme, 6> ALL_THEMES = {Theme::System, Theme::Paper, Theme::Night,
                                                     Theme::Oscilloscope, Theme::Lab, Theme::Draft};

// Label of a theme; `language` 1 is English, anything else French.
std::string_view theme_label(Theme theme, std::uint8_t language);

// Colour roles: indexes into a palette's colours.
namespace role {
inline constexpr int panel_fill = 8, bar_fill = 9, card_fill = 10, control_fill = 11, faint_fill = 12,
                     hover_fill = 13, hairline = 15, border = 16, border_strong = 17, joint_marker = 18,
                     text = 19, text_secondary = 20, text_muted = 21, text_disabled = 22, accent = 23,
                     accent_hover = 24, axis_z = 25, accent_tint = 26, accent_tint_border = 27, on_accent = 28,
                     danger = 29, danger_fill = 30, danger_border = 31, success = 33, success_fill = 34,
                     warning = 35, warning_fill = 36, warning_border = 37, shadow = 38;
}  // namespace role

struct Palette {
  std::array<Color32, 48> colors;
  Decoration decoration = Decoration::Plain;
  std::uint8_t dark = 0;
};

// 0 Paper, 1 Night, 2 Oscilloscope, 3 Lab, 4 Draft.
extern const std::array<Palette, 5> PALETTES;

// Index of the palette in use; written only by apply_appearance.
std::uint8_t current_palette();
// Test hook and the only writer besides apply_appearance.
void set_current_palette(std::uint8_t index);

// The palette in use (an index above 4 reads palette 0) and its colour of a role.
const Palette& palette();
Color32 color(int role_index);

// Palette index of a theme; System follows the operating system (dark: Night,
// light or unknown: Paper).
std::uint8_t resolve_palette_index(const Context& ctx, Theme theme);

Visuals visuals_from_palette(const Palette& palette, ButtonStyle buttons);

// Writes the visuals, the text styles of `font_size` and the spacing into
// both the dark-mode and the light-mode style.
void install_style(Context& ctx, const Visuals& visuals, float font_size);

float clamp_font_size(float font_size);
float zoom_for_scale(float scale);

// What apply_appearance last applied, kept in the context's memory.
struct AppliedAppearance {
  float font_size = 0;
  float scale = 0;
  std::uint8_t palette = 0;
  std::uint8_t buttons = 0;
};
inline constexpr const char* APPLIED_MARKER_ID = "orrinkit::theme::applied";

void apply_appearance(Context& ctx, const Settings& settings);
// Re-applies only when something that matters changed; returns whether it did.
bool apply_appearance_if_changed(Context& ctx, const Settings& settings);

}  // namespace corvane::ui
