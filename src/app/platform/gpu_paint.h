#pragma once
// Painting inside the interface through the GPU layer: a callback object
// over a rectangle of the window, whose prepare step runs after the frame's
// interface is laid out and before its render pass begins (buffer writes go
// there), and whose paint step records draws into the render pass at the
// callback's place among the interface's draw commands, with the viewport
// and the scissor set to the rectangle.

#include <memory>

#include <imgui.h>

#include "app/platform/gpu.h"
#include "framework/context.h"

namespace corvane::platform {

class GpuPaintCallback {
 public:
  virtual ~GpuPaintCallback() = default;
  virtual void prepare(gpu::Device& device, gpu::Queue& queue, gpu::CallbackResources& resources) const = 0;
  virtual void paint(gpu::RenderPass& pass, const gpu::CallbackResources& resources) const = 0;
};

// A paint callback over a rectangle of the window (points).
struct GpuPaintCallbackShape {
  ui::Rect rect;
  std::shared_ptr<const GpuPaintCallback> callback;
};

// One callback of the frame as the shell finds it among the draw commands.
struct GpuPaintEntry {
  ui::Rect rect;                 // points
  float pixels_per_point = 1;    // points to interface coordinates
  std::shared_ptr<const GpuPaintCallback> callback;
};

// Adds the callback to `draw_list`; ImGui's render state is restored after it.
void add_gpu_paint_callback(ui::Context& ctx, ImDrawList* draw_list, GpuPaintCallbackShape shape);

// The entry of a draw command made by add_gpu_paint_callback; null for any
// other command.
const GpuPaintEntry* gpu_paint_entry(const ImDrawCmd& cmd);

}  // namespace corvane::platform
