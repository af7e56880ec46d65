#include "app/platform/gpu_paint.h"

namespace corvane::platform {

namespace {

// Marks the draw commands of GPU paint callbacks. The shell records their
// paint steps itself; ImGui never calls this.
void gpu_paint_marker(const ImDrawList*, const ImDrawCmd*) {}

}  // namespace

void add_gpu_paint_callback(ui::Context& ctx, ImDrawList* draw_list, GpuPaintCallbackShape shape) {
  if (!shape.callback) return;
  auto entry = std::make_shared<GpuPaintEntry>(GpuPaintEntry{shape.rect, ctx.pixels_per_point(), shape.callback});
  GpuPaintEntry* raw = entry.get();
  // The context keeps the entry alive until the frame is drawn.
  ctx.keep_paint_callback([entry = std::move(entry)] {});
  draw_list->AddCallback(gpu_paint_marker, raw);
  draw_list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

const GpuPaintEntry* gpu_paint_entry(const ImDrawCmd& cmd) {
  if (cmd.UserCallback != gpu_paint_marker) return nullptr;
  return static_cast<const GpuPaintEntry*>(cmd.UserCallbackData);
}

}  // namespace corvane::platform
