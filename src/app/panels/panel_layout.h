#pragma once
// Layout pieces of the left panel's read-outs that the kit has no word for:
// a framed card that reacts to a click as a whole, a vertical stack without
// spacing (a value over its caption), and a link that runs an action of the
// program instead of opening an address. They place kit widgets; text is
// drawn by the kit, IDs come from fixed identifiers. Interface thread only.

#include <functional>
#include <string_view>

#include "framework/context.h"
#include "framework/kit.h"

namespace corvane {

// Look of a card: fill and stroke by palette role.
struct CardLook {
  int fill = 0;
  int stroke = 0;
  bool operator==(const CardLook&) const = default;
};

// Frame geometry of every card: margins 12 left and right, 10 top and
// bottom, corner radius 6, stroke 1 (points), no shadow.
inline constexpr ui::Margin CARD_MARGIN{12, 12, 10, 10};
inline constexpr float CARD_CORNER_RADIUS = 6;
inline constexpr float CARD_STROKE = 1;

// A card as wide as the region, holding `body` inside its margins (the body's
// region ends at the inner right edge). The whole card senses clicks; true on
// the frame it was clicked. The body is drawn inside the ID scope `id`.
bool card(ui::Context& ctx, ui::WidgetId id, const CardLook& look, const std::function<void()>& body);

// Items drawn by `body` form one item of the enclosing line (same_line after
// it goes to its right); they go under each other at the x where the group
// starts, with the item spacing in force.
void group(ui::Context& ctx, const std::function<void()>& body);
// The same without vertical spacing between the items (a value over its
// caption).
void vertical_stack(ui::Context& ctx, const std::function<void()>& body);

// One row of a list that may be long: drawn while any of it can be seen;
// off screen, once it has been drawn, only the height it took then is
// skipped, so a list of thousands of rows costs little per frame.
void list_row(ui::Context& ctx, ui::WidgetId id, const std::function<void()>& draw);

// Height of a framed widget (check box, drag field, button), points.
float frame_height(ui::Context& ctx);

// An action link: the hyperlink colour (role 23) at `size` points, underlined
// while hovered, pointing hand; true when clicked.
bool action_link(ui::Context& ctx, ui::WidgetId id, std::string_view text, float size);

}  // namespace corvane
