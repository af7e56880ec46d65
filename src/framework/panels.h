#pragma once
// The six panel frames that divide the main window: menu bar and band at the
// top, status bar at the bottom, the left pane, the inspector on the right and
// the central area. Each takes its share of the area the earlier panels of the
// frame left, fills it from the current palette and runs its content inside.

#include <functional>
#include <string>
#include <string_view>

#include "framework/context.h"

namespace corvane::ui {

enum class PanelSide { Top, Bottom, Left, Right, Central };
enum class PanelLayout { MenuBar, Row, VerticalScroll, Direct };

struct PanelFrame {
  std::string id;
  PanelSide side = PanelSide::Central;
  float size = 0;      // height of top and bottom panels, default width of side panels
  float min_size = 0;  // lower bound of a side panel's width
  bool resizable = false;
  Margin margin;
  int fill_role = 8;
  PanelLayout layout = PanelLayout::Direct;
};

// Frames as the six operations open them.
PanelFrame menu_bar_frame(float content_height);
PanelFrame band_frame(std::string_view name);
PanelFrame status_bar_frame();
PanelFrame pane_frame(float default_width);
PanelFrame inspector_frame(float default_width);
PanelFrame central_frame();

// Takes the rectangle of a panel of that side and size from `available` and
// leaves the rest there. Sizes never exceed what is available.
Rect take_panel_rect(Rect& available, PanelSide side, float size);

// Width of a side panel: the width the user dragged it to (or the default),
// kept within [min_size, available width].
float side_panel_width(const Context& ctx, const PanelFrame& frame, float available_width);

using PanelContent = std::function<void()>;

void menu_bar_panel(Context& ctx, const PanelContent& content);
void band_panel(Context& ctx, std::string_view name, const PanelContent& content);
void status_bar_panel(Context& ctx, const PanelContent& content);
void pane_panel(Context& ctx, float default_width, const PanelContent& content);
void inspector_panel(Context& ctx, float default_width, const PanelContent& content);
// The content receives the rectangle (points) it may draw in.
void central_panel(Context& ctx, const std::function<void(Rect)>& content);

}  // namespace corvane::ui
