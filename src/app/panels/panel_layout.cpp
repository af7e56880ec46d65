#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/panels/panel_layout.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include <imgui.h>
#include <imgui_internal.h>

#include "framework/imgui_bridge.h"
#include "framework/theme.h"

namespace corvane {

namespace {

// The region's right edge, as the layout and the widgets read it, moved for
// the life of the object.
class RightEdge {
 public:
  RightEdge(ImGuiWindow* window, float x) : window_(window) {
    content_ = window->ContentRegionRect.Max.x;
    work_ = window->WorkRect.Max.x;
    window->ContentRegionRect.Max.x = x;
    window->WorkRect.Max.x = x;
  }
  ~RightEdge() {
    window_->ContentRegionRect.Max.x = content_;
    window_->WorkRect.Max.x = work_;
  }
  RightEdge(const RightEdge&) = delete;
  RightEdge& operator=(const RightEdge&) = delete;

 private:
  ImGuiWindow* window_;
  float content_ = 0, work_ = 0;
};

}  // namespace

bool card(ui::Context& ctx, ui::WidgetId id, const CardLook& look, const std::function<void()>& body) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return false;
  const float ppp = ctx.pixels_per_point();
  const ImGuiID imgui_id = ui::imgui_id(id);
  const ImVec2 start(std::floor(window->DC.CursorPos.x), std::floor(window->DC.CursorPos.y));
  const float right = std::floor(start.x + ImGui::GetContentRegionAvail().x);
  const ui::Margin m = CARD_MARGIN;

  // The body goes on the upper channel, the frame under it once its size is
  // known. The splitter is the card's own: a fault in the body unwinds
  // through it and gives the list back what it held before the card (the
  // list's own splitter, left split, would hand the list's buffers to a
  // second owner at its next split).
  ImDrawList* dl = window->DrawList;
  ui::BlockSplitter block(*dl);
  ImDrawListSplitter& splitter = block.splitter;
  splitter.Split(dl, 2);
  splitter.SetCurrentChannel(dl, 1);
  float inner_bottom = start.y + m.top * ppp;
  {
    RightEdge edge(window, std::max(start.x, right - m.right * ppp));
    ImGui::SetCursorScreenPos(ImVec2(start.x + m.left * ppp, start.y + m.top * ppp));
    ImGui::BeginGroup();
    {
      ui::IdScope scope(id);
      body();
    }
    ImGui::EndGroup();
    inner_bottom = std::max(inner_bottom, ImGui::GetItemRectMax().y);
  }
  const ImRect bb(start, ImVec2(right, std::ceil(inner_bottom + m.bottom * ppp)));
  ImGui::SetCursorScreenPos(start);
  ImGui::ItemSize(bb.GetSize());
  bool pressed = false;
  if (ImGui::ItemAdd(bb, imgui_id)) {
    bool hovered = false, held = false;
    pressed = ImGui::ButtonBehavior(bb, imgui_id, &hovered, &held);
    splitter.SetCurrentChannel(dl, 0);
    const float radius = CARD_CORNER_RADIUS * ppp;
    dl->AddRectFilled(bb.Min, bb.Max, ui::to_imgui(ui::color(look.fill)), radius);
    // The stroke lies inside the frame, on its outermost pixels.
    dl->AddRect(bb.Min, bb.Max, ui::to_imgui(ui::color(look.stroke)), radius, 0, CARD_STROKE * ppp);
  }
  splitter.Merge(dl);
  ui::record_last_item(ctx, ui::ItemKind::ClickableLabel, id, "");
  return pressed;
}

void group(ui::Context&, const std::function<void()>& body) {
  ImGui::BeginGroup();
  body();
  ImGui::EndGroup();
}

void vertical_stack(ui::Context&, const std::function<void()>& body) {
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  body();
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

void list_row(ui::Context& ctx, ui::WidgetId id, const std::function<void()>& draw) {
  using Heights = std::unordered_map<ImGuiID, float>;
  static const std::string kHeights = "corvane::panels::list_row_heights";
  Heights* heights = ctx.memory_get<Heights>(kHeights);
  if (!heights) {
    ctx.memory_insert(kHeights, Heights{});
    heights = ctx.memory_get<Heights>(kHeights);
  }
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID key = ui::imgui_id(id);
  const float top = window->DC.CursorPos.y;
  if (const auto it = heights->find(key); it != heights->end()) {
    const ImRect rect(window->DC.CursorPos, ImVec2(window->WorkRect.Max.x, top + it->second));
    if (!window->ClipRect.Overlaps(rect)) {
      window->DC.CursorPos.y += it->second;
      window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y - ImGui::GetStyle().ItemSpacing.y);
      return;
    }
  }
  draw();
  (*heights)[key] = window->DC.CursorPos.y - top;
}

float frame_height(ui::Context& ctx) { return ImGui::GetFrameHeight() / ctx.pixels_per_point(); }

bool action_link(ui::Context& ctx, ui::WidgetId id, std::string_view text, float size) {
  const bool clicked = ui::clickable_label(ctx, id, text, {.size = size, .ink = ui::ink::role(ui::role::accent)});
  if (ImGui::IsItemHovered()) {
    const float ppp = ctx.pixels_per_point();
    const ImRect r = GImGui->LastItemData.Rect;
    const float y = r.Max.y - std::max(1.0f, ppp);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(r.Min.x, y), ImVec2(r.Max.x, y),
                                        ui::to_imgui(ui::color(ui::role::accent)), ppp);
  }
  return clicked;
}

}  // namespace corvane
