#pragma once
// The 3D view on the GPU layer: the pipelines and buffers kept in the
// renderer's resource map, and the per-frame paint callback whose prepare
// step writes the uniform block (and the vertex lists of a new scene) and
// whose paint step draws the lit triangles, the lines and the wires (four
// instances one pixel apart).

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "app/platform/gpu.h"
#include "app/platform/gpu_paint.h"
#include "app/viewport/camera.h"
#include "app/viewport/render_report.h"
#include "app/viewport/scene.h"
#include "framework/context.h"

namespace corvane {

// The uniform block of the viewport shaders (WGSL struct Uniforms, group 0,
// binding 0), 96 bytes.
struct ViewportUniforms {
  std::array<float, 16> view_proj;  // column-major, clip depth 0..1
  std::array<float, 4> light_dir;   // (0.4, 0.25, 0.88, 0)
  std::array<float, 4> px;          // (2 / w, 2 / h, 0, 0), pixels of the view
};
static_assert(sizeof(ViewportUniforms) == 96);

// The light direction, fixed to the model axes.
inline constexpr std::array<float, 4> VIEWPORT_LIGHT_DIR = {0.4f, 0.25f, 0.88f, 0.0f};
// Vertex buffers hold at least this many vertices.
inline constexpr std::uint64_t VIEWPORT_MIN_BUFFER_VERTICES = 1024;

// One per process, in the renderer's resource map.
struct ViewportGpuResources {
  std::shared_ptr<gpu::RenderPipeline> triangle_pipeline;  // fs_tri, triangle list
  std::shared_ptr<gpu::RenderPipeline> line_pipeline;      // fs_line, line list: lines and wires
  std::shared_ptr<gpu::BindGroup> bind_group;              // "corvane-bg"
  std::shared_ptr<gpu::Buffer> uniform_buffer;             // "corvane-ubo"
  // "corvane-vtri", "corvane-vline", "corvane-vwire"; absent before the first upload.
  std::shared_ptr<gpu::Buffer> triangle_buffer, line_buffer, wire_buffer;
  std::uint64_t triangle_capacity = 0, line_capacity = 0, wire_capacity = 0;  // vertices
  std::uint32_t triangle_count = 0, line_count = 0, wire_count = 0;
  std::uint64_t uploaded_generation = std::numeric_limits<std::uint64_t>::max();
  // Animations: the two pipelines of entry vs_motion (the lists' vertices in
  // slot 0, their motion in slot 1) with the layout of group 1; made on the
  // first moving scene: group 1's bind group with the frame's factor
  // ("corvane-motion-bg", uniform buffer "corvane-motion-ubo") and one
  // motion buffer per list ("corvane-mtri", "corvane-mline", "corvane-mwire").
  std::shared_ptr<gpu::RenderPipeline> motion_triangle_pipeline, motion_line_pipeline;
  std::shared_ptr<gpu::BindGroupLayout> motion_bind_group_layout;
  std::shared_ptr<gpu::BindGroup> motion_bind_group;
  std::shared_ptr<gpu::Buffer> motion_uniform_buffer;
  std::shared_ptr<gpu::Buffer> triangle_motion_buffer, line_motion_buffer, wire_motion_buffer;
  std::uint64_t triangle_motion_capacity = 0, line_motion_capacity = 0, wire_motion_capacity = 0;  // vertices
  bool motion_uploaded = false;  // the motion buffers hold the motion of the uploaded lists
  // A scene whose buffers must be made anew with side_upload_bytes or more
  // is uploaded on a thread of its own into new buffers (creating and
  // filling a buffer touches all its memory, hundreds of milliseconds for
  // the scene of a large frame); the frames meanwhile draw what was uploaded
  // before, and the new buffers take the old ones' place once filled.
  struct SideUpload;
  std::shared_ptr<SideUpload> side_upload;
  std::uint64_t side_upload_bytes = std::uint64_t{8} << 20;
  // The last upload failed: the device had no memory for a buffer
  // (gpu::OutOfMemory) or the system none for its records. The counts are
  // then 0 and no generation is uploaded, so the next prepare tries again.
  bool memory_short = false;
  std::uint64_t memory_refusals = 0;  // uploads refused so far
};

// The motion block of the animations' shader (WGSL struct Motion, group 1,
// binding 0): the frame's factor in x.
struct ViewportMotionUniforms {
  std::array<float, 4> factor;
};
static_assert(sizeof(ViewportMotionUniforms) == 16);

// What one frame's callback carries.
struct ViewportCallback {
  std::shared_ptr<const SceneMesh> scene;
  std::array<float, 16> view_proj{};  // column-major, clip depth 0..1
  std::array<float, 2> px{};          // 2 / w, 2 / h with w, h in physical pixels, each at least 1
  // Whether a large scene may be uploaded beside the frames (the view says
  // no while a capture or an automated screenshot waits for its picture:
  // such a frame takes in an upload still under way first, and draws its own
  // scene), and what wakes the interface once it is in.
  bool upload_beside = false;
  std::function<void()> wake;
  // Told after the prepare step whether the scene's buffers could be made.
  std::shared_ptr<ViewRenderReport> report;
};

// The shader module, the uniform buffer, the bind group and the two render
// pipelines, for colour target `target`, depth format `depth` and
// `sample_count` samples per pixel. No vertex buffer yet.
ViewportGpuResources create_viewport_pipelines(gpu::Device& device, gpu::TextureFormat target,
                                               gpu::TextureFormat depth, std::uint32_t sample_count);

// The paint callback over `rect` (points), carrying `callback`.
platform::GpuPaintCallbackShape new_viewport_callback(ui::Rect rect, ViewportCallback callback);

// Before the render pass: the uniform block every frame; on a new scene
// generation, the vertex lists (buffers replaced when too small). Nothing
// without resources in the map. A frame of an animation uploads the lists of
// its motion's base with their motion (only when that base is new) and
// writes the motion block with its factor. A buffer the device has no memory
// for leaves nothing to draw (the counts 0) and is tried again at the next
// prepare; the callback's report says so.
void viewport_callback_prepare(const ViewportCallback& callback, gpu::Device& device, gpu::Queue& queue,
                               gpu::CallbackResources& resources);

// Inside the render pass: triangles, lines, then wires four times; a moving
// scene through the animations' pipelines.
void viewport_callback_paint(const ViewportCallback& callback, gpu::RenderPass& pass,
                             const gpu::CallbackResources& resources);

// Capacity in vertices of a vertex buffer for a list of n vertices: 1024 when
// n < 2, else the larger of 1024 and the next power of two at or above n.
std::uint64_t viewport_buffer_capacity(std::uint64_t n);

// The callback data of the view: `view_proj` (column-major, clip depth 0..1,
// double precision) converted to single precision, and the pixel size
// (2 / max(w·p, 1), 2 / max(h·p, 1)) for a view of w × h points at p
// physical pixels per point.
ViewportCallback viewport_callback_data(std::shared_ptr<const SceneMesh> scene,
                                        const std::array<double, 16>& view_proj, float width, float height,
                                        float pixels_per_point);

// The view's paint on the GPU layer: the callback over `rect` (points) for
// `scene`, with the camera's view-projection of clip depth 0..1 for the
// aspect w / max(h, 1), at `pixels_per_point` physical pixels per point. The
// viewport panel adds it to its painter with add_gpu_paint_callback.
platform::GpuPaintCallbackShape viewport_gpu_paint(const OrbitCamera& camera, std::shared_ptr<const SceneMesh> scene,
                                                   ui::Rect rect, float pixels_per_point, bool upload_beside = false,
                                                   std::function<void()> wake = {},
                                                   std::shared_ptr<ViewRenderReport> report = {});

}  // namespace corvane
