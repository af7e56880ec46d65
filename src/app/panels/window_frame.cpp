/*
 * Wraps ImGui::Begin/End around a body callback. It turns a WindowFrame into window flags, and
 * into a position and size in pixels (points times pixels_per_point). When a UI recorder is
 * active, it also records the window. The body runs inside an ID scope of the fixed id.
 */
#include "app/panels/window_frame.h"

#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "framework/kit.h"

namespace corvane {

void window_frame(ui::Context& ctx, const WindowFrame& frame, const std::function<void()>& body) {
  const float ppp = ctx.pixels_per_point();
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
  if (!frame.collapsible) flags |= ImGuiWindowFlags_NoCollapse;
  // A window that cannot be resized sizes itself to its content every frame.
  if (!frame.resizable) flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
  if (frame.anchor) {
    ImGui::SetNextWindowPos(ImVec2(frame.anchor->x * ppp, frame.anchor->y * ppp), ImGuiCond_Always,
                            ImVec2(frame.pivot.x, frame.pivot.y));
    flags |= ImGuiWindowFlags_NoMove;
  }
  const std::string title = ui::window_title(frame.title, frame.id);
  const ImGuiWindow* before = ImGui::FindWindowByName(title.c_str());
  // Only for a window shown last frame: its current width is kept, and a height of 0 lets ImGui
  // fit the height to the content.
  if (frame.fit_height && before && before->WasActive) {
    ImGui::SetNextWindowSize(ImVec2(before->Size.x, 0.0f), ImGuiCond_Always);
  } else if (frame.default_width > 0 || frame.default_height > 0) {
    // Applied only when the window appears, so later resizing by the user is kept; a 0 in either
    // axis lets that axis fit the content.
    ImGui::SetNextWindowSize(ImVec2(frame.default_width * ppp, frame.default_height * ppp), ImGuiCond_Appearing);
  }
  const bool visible = ImGui::Begin(title.c_str(), frame.open, flags);
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  if (ui::Recorder* rec = ui::recorder()) {
    ui::RecordedItem item;
    for (const std::string& s : rec->path) item.id += s + "/";
    item.id += std::string(frame.id);
    item.imgui_id = w->ID;
    // The rectangle is recorded in points, converted back from pixels by dividing by the pixel
    // scale.
    item.rect = ui::Rect{{w->Pos.x / ppp, w->Pos.y / ppp}, {(w->Pos.x + w->Size.x) / ppp, (w->Pos.y + w->Size.y) / ppp}};
    item.text = std::string(frame.title);
    item.kind = ui::ItemKind::Window;
    // Windows sharing one ImGui ID are reported by their recorded path.
    if (!rec->seen.insert(w->ID).second) rec->duplicate_ids.push_back(item.id);
    rec->items.push_back(std::move(item));
  }
  if (visible) {
    ui::IdScope scope{ui::WidgetId(frame.id)};
    body();
  }
  // End pairs with Begin even when the body was skipped.
  ImGui::End();
}

}  // namespace corvane
