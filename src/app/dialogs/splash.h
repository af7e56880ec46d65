#pragma once
// The start-up notice (program, version, the no-warranty disclaimer, the way
// to the licence texts, the sibling product's card, the accept row), the
// sibling-product card that the About window shows too, and the component-
// licences window with the licence document of the program.
//
// The notice and the licences window are modal boxes drawn as the last step
// of the frame; the licences window lies above the notice when both are open.
// Interface thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/context.h"
#include "framework/image.h"

namespace corvane {

struct CorvaneApp;

// ---- the notice

// Colours of the disclaimer box under the toolkit's light or dark visuals.
struct DisclaimerColors {
  ui::Color32 fill, title, text;
  bool operator==(const DisclaimerColors&) const = default;
};
DisclaimerColors disclaimer_colors(bool dark_visuals);
inline constexpr ui::Color32 DISCLAIMER_STROKE{230, 160, 40, 255};

// The notice's body, 560 points wide. Its box is bound to
// `app.splash_dont_show`, its licences button sets `app.licenses_open`, its
// accept button sets `close`.
void show_splash_window(CorvaneApp& app, ui::Context& ctx, bool& close);
// The notice as the modal box "corvane_splash": a click on the backdrop or
// Escape does not close it, only the accept button does (through `close`).
void show_splash_modal(CorvaneApp& app, ui::Context& ctx, bool& close);

// ---- the sibling-product card

inline constexpr ui::Color32 SIBLING_CARD_FILL{247, 247, 248, 255};
inline constexpr ui::Vec2 SIBLING_LOGO_SIZE{300, 66};  // points; the image is 600 × 132
// The card's link: a placeholder page (a reserved example domain) until the
// sibling product has its address.
inline constexpr std::string_view SIBLING_LINK_TEXT = "example.org/tavrin";
inline constexpr std::string_view SIBLING_LINK_URL = "https://example.org/tavrin";

// The logo's pixels: the PNG decoded to 8-bit RGBA, or one transparent pixel
// when it cannot be decoded.
ui::RgbaImage sibling_logo_image(std::span<const std::uint8_t> png);
// The card: the logo on its light fill (whatever the theme), a line about the
// sibling product and the link to its page. The logo's texture is made on the
// first call that can upload it and kept in `logo`.
void sibling_card(ui::Context& ctx, std::optional<ui::TextureHandle>& logo);

// ---- the licences window

// Lines as a line-oriented reader gives them: cut at each line feed, a
// carriage return just before a line feed dropped, no empty line after a
// final line feed. Views into `text`.
std::vector<std::string_view> split_license_lines(std::string_view text);

// A licence document and its lines, split once.
struct LicenseDocument {
  std::string_view text;
  std::vector<std::string_view> lines;
};
LicenseDocument make_license_document(std::string_view text);
// The program's document (embedded), split on first use and kept.
const LicenseDocument& third_party_licenses();

// The box: min(0.8 × screen width, 900) × 0.8 × screen height, points.
ui::Vec2 licenses_box_size(ui::Rect screen);
// "{n} lignes — fichier third_party_licenses.txt livré avec l'application".
std::string license_count_text(std::size_t lines);

// The body: title row with "Fermer" (clears `open`), the note, the copy row
// (the whole document to the clipboard) and the lines in a scroll area that
// lays out only the rows in sight.
void show_licenses_body(ui::Context& ctx, bool& open, const LicenseDocument& doc);
// The modal box "corvane_licenses" over the screen with the program's
// document; a click on the backdrop or Escape closes it too.
void show_licenses_window(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
