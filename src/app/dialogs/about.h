#pragma once
// The About window: name, version and description of the program, the
// warning that it is experimental and comes without warranty, the components
// shipped with it and their licences, and the sibling product's card.
// Interface thread only.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// One entry of a component list: what it is and under which licence.
struct ComponentRow {
  std::string_view component;
  std::string_view licence;
};

// What ships with the program, in the interface language: the program
// itself, the user-interface toolkit, and every other library, font and icon
// set as one entry.
std::vector<ComponentRow> shipped_components();
// Online services and data the program uses: none.
std::span<const ComponentRow> online_services();

// The window's body; the card's logo is made on first use and kept in `logo`.
void show_about_window(ui::Context& ctx, std::optional<ui::TextureHandle>& logo);
// The window "À propos de Corvane", 540 wide, at the centre of the screen,
// while `about_open` is set; its close button clears the flag.
void show_about(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
