/*
 * Lays out the main window's panels by carving rectangles out of the context's available area, in
 * points. Each public panel call builds a PanelFrame, and show_edge_panel sizes it, cuts its
 * rectangle with take_panel_rect and writes the remainder back to the context. show_panel then
 * opens an ImGui window over that rectangle in pixels and runs the content in the frame's layout.
 * Call order therefore decides placement: each panel only gets what earlier calls left, and
 * central_panel takes all of it. A dragged side-panel width is written to context memory and read
 * back on the next frame by side_panel_width.
 */
#include "framework/panels.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "framework/imgui_bridge.h"
#include "framework/theme.h"

namespace corvane::ui {

namespace {

// Floor for side-panel minimum widths in points; pane_frame and inspector_frame lower it to the
// default width when that is smaller, so min_size never exceeds the default.
constexpr float kMinSidePanelWidth = 96.0f;
constexpr float kResizeGrip = 3.0f;  // points each side of a resizable edge

// Memory key for a panel's dragged width, one per panel id, so panels sharing an id share a width.
std::string width_memory_id(const std::string& panel_id) { return "orrin_panel_width:" + panel_id; }

// Rects here are in points while ImGui positions are in pixels; this scales by pixels per point.
ImVec2 to_px(Vec2 v, float ppp) { return ImVec2(v.x * ppp, v.y * ppp); }

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

// Opens the panel's ImGui window over `r`, runs the content in its layout and
// closes it again.
void show_panel(Context& ctx, const PanelFrame& f, Rect r, const std::function<void(Rect)>& content) {
  const float ppp = ctx.pixels_per_point();
  ImGuiWindowFlags flags = kPanelFlags;
  if (f.layout == PanelLayout::MenuBar) {
    flags |= ImGuiWindowFlags_MenuBar;
    // Place the bar inside the panel's margins.
    ImGui::GetCurrentContext()->NextWindowData.MenuBarOffsetMinVal =
        ImVec2(f.margin.left * ppp, f.margin.top * ppp);
  }
  // Example: a rect at 10,20 points with ppp 2 places the window at 20,40 pixels.
  ImGui::SetNextWindowPos(to_px(r.min, ppp));
  ImGui::SetNextWindowSize(ImVec2(r.width() * ppp, r.height() * ppp));
  const ImVec4 fill = to_imgui_vec4(color(f.fill_role));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
  ImGui::PushStyleColor(ImGuiCol_MenuBarBg, fill);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(f.margin.left * ppp, f.margin.top * ppp));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);  // no rule under the menu bar
  // The pushed style only has to be in effect while Begin sets up the window, so all four vars and
  // two colors are popped straight after.
  const bool visible = ImGui::Begin(f.id.c_str(), nullptr, flags);
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(2);
  if (visible) {
    // Content area in points, the panel rect shrunk by its four margins.
    const Rect inner{{r.min.x + f.margin.left, r.min.y + f.margin.top},
                     {r.max.x - f.margin.right, r.max.y - f.margin.bottom}};
    switch (f.layout) {
      case PanelLayout::MenuBar: {
        if (ImGui::BeginMenuBar()) {
          content(inner);
          ImGui::EndMenuBar();
        }
        break;
      }
      case PanelLayout::Row: {
        // One left-to-right row whose items are centred on its middle line.
        const float row_h = inner.height();
        const float item_h = ImGui::GetFrameHeight() / ppp;
        // Example: a band row 30 points high with a 20-point frame height starts the cursor 5
        // below the top; items taller than the row get offset 0 instead of starting above it.
        ImGui::SetCursorScreenPos(to_px({inner.min.x, inner.min.y + std::max(0.0f, (row_h - item_h) * 0.5f)}, ppp));
        ImGui::PushClipRect(to_px(r.min, ppp), to_px(r.max, ppp), true);
        content(inner);
        ImGui::PopClipRect();
        break;
      }
      case PanelLayout::VerticalScroll: {
        ImGui::SetCursorScreenPos(to_px(inner.min, ppp));
        // At least one pixel each way, because a zero child size tells ImGui to fill the remaining
        // space.
        const ImVec2 size(std::max(1.0f, inner.width() * ppp), std::max(1.0f, inner.height() * ppp));
        if (ImGui::BeginChild("scroll", size, false, ImGuiWindowFlags_NoBackground)) content(inner);
        ImGui::EndChild();
        break;
      }
      case PanelLayout::Direct:
        content(inner);
        break;
    }
    if (f.resizable) {
      // A grip on the inner edge; dragging it changes the stored width.
      const bool left = f.side == PanelSide::Left;
      // The grip sits on the edge facing the centre, the right edge of a left panel or the left
      // edge of a right panel, and always lies inside r.
      const float edge = left ? r.max.x : r.min.x;
      ImGui::PushClipRect(to_px(r.min, ppp), to_px(r.max, ppp), false);
      ImGui::SetCursorScreenPos(to_px({left ? edge - kResizeGrip : edge, r.min.y}, ppp));
      ImGui::InvisibleButton("##resize", ImVec2(kResizeGrip * ppp, std::max(1.0f, r.height() * ppp)));
      if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
      if (ImGui::IsItemActive()) {
        const float dx = ImGui::GetIO().MouseDelta.x / ppp;
        // Dragging toward the centre widens: a 10-point drag right takes a left panel from 240 to
        // 250 and a right panel from 240 to 230, never below min_size.
        const float w = std::max(f.min_size, r.width() + (left ? dx : -dx));
        // This frame's rect is already taken, so the new width only applies when side_panel_width
        // reads it on the next frame; the repaint request makes that frame happen.
        ctx.memory_insert(width_memory_id(f.id), w);
        ctx.request_repaint("panel resize");
      }
      ImGui::PopClipRect();
    }
  }
  // End runs whether or not Begin reported the window visible, as ImGui requires.
  ImGui::End();
}

void show_edge_panel(Context& ctx, const PanelFrame& f, const std::function<void(Rect)>& content) {
  Rect available = ctx.available_rect();
  float size = f.size;
  if (f.side == PanelSide::Left || f.side == PanelSide::Right) {
    // Top and bottom panels use size as a fixed height; only side panels consult stored widths.
    size = side_panel_width(ctx, f, available.width());
  }
  const Rect r = take_panel_rect(available, f.side, size);
  // Writing the remainder back is what lets the next panel call lay out in the space left over.
  ctx.set_available_rect(available);
  show_panel(ctx, f, r, content);
}

}  // namespace

PanelFrame menu_bar_frame(float content_height) {
  // Example: content height 18 gives 3 + max(24, 18) + 3 = 30.
  const Margin m{8, 8, 3, 3};
  // The bar is at least one widget high; the panel at least the toolkit's 20.
  return {"orrin_menu_bar", PanelSide::Top, std::max(20.0f, m.top + std::max(24.0f, content_height) + m.bottom),
          0, false, m, 9, PanelLayout::MenuBar};
}

PanelFrame band_frame(std::string_view name) {
  return {"orrin_band##" + std::string(name), PanelSide::Top, 30, 0, false, {6, 6, 0, 0}, 9, PanelLayout::Row};
}

PanelFrame status_bar_frame() {
  return {"orrin_status_bar", PanelSide::Bottom, 26, 0, false, {6, 6, 2, 2}, 9, PanelLayout::Row};
}

PanelFrame pane_frame(float default_width) {
  // Example: a default width of 60 gives min_size 60, while 240 gives 96.
  return {"orrin_pane", PanelSide::Left, default_width, std::min(default_width, kMinSidePanelWidth), true,
          {12, 12, 10, 10}, 8, PanelLayout::VerticalScroll};
}

PanelFrame inspector_frame(float default_width) {
  return {"orrin_inspector", PanelSide::Right, default_width, std::min(default_width, kMinSidePanelWidth), true,
          {12, 12, 10, 10}, 8, PanelLayout::VerticalScroll};
}

PanelFrame central_frame() { return {"orrin_central", PanelSide::Central, 0, 0, false, {}, 8, PanelLayout::Direct}; }

Rect take_panel_rect(Rect& a, PanelSide side, float size) {
  // Negative sizes count as zero, so the panel gets an empty strip.
  size = std::max(0.0f, size);
  Rect r = a;
  switch (side) {
    case PanelSide::Top:
      // Example: available 0..600 high with size 30 gives the panel 0..30 and leaves 30..600; size
      // 700 gives 0..600 and leaves an empty area.
      r.max.y = std::min(a.max.y, a.min.y + size);
      a.min.y = r.max.y;
      break;
    case PanelSide::Bottom:
      r.min.y = std::max(a.min.y, a.max.y - size);
      a.max.y = r.min.y;
      break;
    case PanelSide::Left:
      r.max.x = std::min(a.max.x, a.min.x + size);
      a.min.x = r.max.x;
      break;
    case PanelSide::Right:
      r.min.x = std::max(a.min.x, a.max.x - size);
      a.max.x = r.min.x;
      break;
    case PanelSide::Central:
      // Central keeps the whole remainder and collapses the available area to zero size, so panels
      // opened afterwards get empty rects.
      a.min = a.max;
      break;
  }
  return r;
}

float side_panel_width(const Context& ctx, const PanelFrame& frame, float available_width) {
  float w = frame.size;
  // A width stored by an earlier drag overrides the frame's default.
  if (const float* stored = const_cast<Context&>(ctx).memory_get<float>(width_memory_id(frame.id))) w = *stored;
  w = std::max(w, frame.min_size);
  // Example: stored 80 with min_size 96 gives 96, then an available width of 50 caps it at 50.
  return std::max(0.0f, std::min(w, available_width));
}

void menu_bar_panel(Context& ctx, const PanelContent& content) {
  // The menu bar is one row of menu titles, each one frame high.
  const float row = ImGui::GetFrameHeight() / ctx.pixels_per_point();
  show_edge_panel(ctx, menu_bar_frame(row), [&](Rect) { content(); });
}

void band_panel(Context& ctx, std::string_view name, const PanelContent& content) {
  show_edge_panel(ctx, band_frame(name), [&](Rect) { content(); });
}

void status_bar_panel(Context& ctx, const PanelContent& content) {
  show_edge_panel(ctx, status_bar_frame(), [&](Rect) { content(); });
}

void pane_panel(Context& ctx, float default_width, const PanelContent& content) {
  show_edge_panel(ctx, pane_frame(default_width), [&](Rect) { content(); });
}

void inspector_panel(Context& ctx, float default_width, const PanelContent& content) {
  show_edge_panel(ctx, inspector_frame(default_width), [&](Rect) { content(); });
}

void central_panel(Context& ctx, const std::function<void(Rect)>& content) {
  Rect available = ctx.available_rect();
  // The size argument is ignored for the central side.
  const Rect r = take_panel_rect(available, PanelSide::Central, 0);
  ctx.set_available_rect(available);
  show_panel(ctx, central_frame(), r, content);
}

}  // namespace corvane::ui
