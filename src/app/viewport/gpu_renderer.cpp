/*
 * Builds the viewport's GPU pipelines and the paint callback that draws a SceneMesh through them.
 * Each frame's prepare step writes the uniform block, then uploads the scene's three vertex lists
 * (triangles, lines, wires) and, for a moving scene, their motion into per-list buffers that only
 * grow, in power-of-two vertex counts. Prepare uploads only when the lists' generation differs
 * from uploaded_generation. A large upload may run on a thread of its own into new buffers that a
 * later prepare adopts. Lack of memory is caught and zeroes the counts, so paint draws nothing and
 * the next prepare tries again. create_viewport_pipelines must fill the ViewportGpuResources in
 * the callback resources before any prepare or paint finds something to do.
 */
#include "app/viewport/gpu_renderer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <future>
#include <cstring>
#include <span>
#include <string>
#include <tuple>

#include "app/viewport/viewport_shaders.h"

namespace corvane {

namespace {

// Stride of vertex slot 0; every list buffer holds this many bytes times its capacity in vertices.
constexpr std::uint64_t VERTEX_BYTES = sizeof(SceneVertex);

// Stride of vertex slot 1 in the motion pipelines; motion buffers are sized in these units.
constexpr std::uint64_t MOTION_BYTES = sizeof(SceneMotionVertex);

// Describes all four pipelines alike: they differ only in layout, fragment entry and topology, and
// the motion pipelines then replace the vertex stage. With no culling both faces are drawn. With
// LessEqual a fragment at exactly the stored depth still passes, so a line drawn after a triangle
// at the same depth is not hidden by it.
gpu::RenderPipelineDescriptor pipeline_descriptor(const std::shared_ptr<gpu::PipelineLayout>& layout,
                                                  const std::shared_ptr<gpu::ShaderModule>& module,
                                                  const char* fragment_entry, gpu::PrimitiveTopology topology,
                                                  gpu::TextureFormat target, gpu::TextureFormat depth,
                                                  std::uint32_t sample_count) {
  gpu::RenderPipelineDescriptor d;
  d.label = "corvane-pipeline";
  d.layout = layout;
  d.vertex.module = module;
  d.vertex.entry_point = "vs_main";
  // Locations 0, 1 and 2 take position, normal and rgba at their offsetof positions, so the layout
  // follows SceneVertex's own field order and padding.
  d.vertex.buffers = {gpu::VertexBufferLayout{VERTEX_BYTES,
                                              gpu::VertexStepMode::Vertex,
                                              {{gpu::VertexFormat::Float32x3, offsetof(SceneVertex, position), 0},
                                               {gpu::VertexFormat::Float32x3, offsetof(SceneVertex, normal), 1},
                                               {gpu::VertexFormat::Float32x4, offsetof(SceneVertex, rgba), 2}}}};
  d.primitive.topology = topology;
  d.primitive.front_face = gpu::FrontFace::Ccw;
  d.primitive.cull_mode = std::nullopt;
  d.primitive.polygon_mode = gpu::PolygonMode::Fill;
  gpu::DepthStencilState ds;
  ds.format = depth;
  ds.depth_write_enabled = true;
  ds.depth_compare = gpu::CompareFunction::LessEqual;
  d.depth_stencil = ds;
  d.multisample.count = sample_count;
  // All bits set: every sample of a multisampled target may be written.
  d.multisample.mask = ~std::uint64_t{0};
  d.multisample.alpha_to_coverage_enabled = false;
  // One colour target in the given format, alpha blended over what is already drawn.
  d.fragment = gpu::FragmentState{module, fragment_entry,
                                  {gpu::ColorTargetState{target, gpu::BlendState::alpha_blending(),
                                                         gpu::color_writes::ALL}}};
  return d;
}

// The list's memory as bytes; an empty list gives an empty span, and the callers skip the write
// for it.
std::span<const std::uint8_t> bytes_of(const std::vector<SceneVertex>& list) {
  return {reinterpret_cast<const std::uint8_t*>(list.data()), list.size() * sizeof(SceneVertex)};
}

// Adapts a ViewportCallback to the platform's callback interface. Both steps forward to the free
// functions below with the data this callback holds by value, so each frame's callback carries its
// own scene, matrix and pixel size.
class ViewportPaintCallback final : public platform::GpuPaintCallback {
 public:
  explicit ViewportPaintCallback(ViewportCallback data) : data_(std::move(data)) {}
  void prepare(gpu::Device& device, gpu::Queue& queue, gpu::CallbackResources& resources) const override {
    viewport_callback_prepare(data_, device, queue, resources);
  }
  void paint(gpu::RenderPass& pass, const gpu::CallbackResources& resources) const override {
    viewport_callback_paint(data_, pass, resources);
  }

 private:
  ViewportCallback data_;
};

}  // namespace

// Capacity in vertices: the next power of two at or above n, never below
// VIEWPORT_MIN_BUFFER_VERTICES. For example, n = 1000 gives bit_ceil 1024, which is then raised to
// the minimum if that is larger. For 0 or 1 the minimum is returned directly.
std::uint64_t viewport_buffer_capacity(std::uint64_t n) {
  if (n < 2) return VIEWPORT_MIN_BUFFER_VERTICES;
  return std::max(VIEWPORT_MIN_BUFFER_VERTICES, std::bit_ceil(n));
}

// The target format, depth format and sample count are baked into every pipeline, so they must
// match the render pass the callback paints into.
ViewportGpuResources create_viewport_pipelines(gpu::Device& device, gpu::TextureFormat target,
                                               gpu::TextureFormat depth, std::uint32_t sample_count) {
  const auto wgsl = embedded::viewport_wgsl();
  auto module = device.create_shader_module(
      {"corvane-viewport",
       std::string(reinterpret_cast<const char*>(wgsl.data()), wgsl.size()),
       {{"vs_main", gpu::ShaderStage::Vertex, embedded::viewport_vs_main_spv()},
        {"fs_tri", gpu::ShaderStage::Fragment, embedded::viewport_fs_tri_spv()},
        {"fs_line", gpu::ShaderStage::Fragment, embedded::viewport_fs_line_spv()}}});

  ViewportGpuResources r;
  // COPY_DST so that every prepare can rewrite the block through the queue.
  r.uniform_buffer = device.create_buffer(
      {"corvane-ubo", sizeof(ViewportUniforms), gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST, false});
  auto bind_group_layout = device.create_bind_group_layout(
      {"corvane-bgl",
       {{0, gpu::shader_stage::VERTEX | gpu::shader_stage::FRAGMENT, gpu::BindingType::UniformBuffer, false,
         std::nullopt}}});
  // Group 0 binds the whole uniform buffer (no size given), visible to the vertex and fragment
  // stages.
  r.bind_group = device.create_bind_group({"corvane-bg", bind_group_layout, {{0, {r.uniform_buffer, 0, std::nullopt}}}});
  auto layout = device.create_pipeline_layout({"corvane-pl", {bind_group_layout}});
  r.triangle_pipeline = device.create_render_pipeline(pipeline_descriptor(
      layout, module, "fs_tri", gpu::PrimitiveTopology::TriangleList, target, depth, sample_count));
  r.line_pipeline = device.create_render_pipeline(pipeline_descriptor(
      layout, module, "fs_line", gpu::PrimitiveTopology::LineList, target, depth, sample_count));

  // Animations: the same module's vertex entry vs_motion, the lists' vertices
  // and their motion, the factor in group 1; the fragment entries as above.
  auto motion_module = device.create_shader_module(
      {"corvane-viewport",
       std::string(reinterpret_cast<const char*>(wgsl.data()), wgsl.size()),
       {{"vs_motion", gpu::ShaderStage::Vertex, embedded::viewport_vs_motion_spv()}}});
  // Only the layout of group 1 is made here; its bind group and its factor buffer are made in
  // upload_scene when the first moving scene arrives.
  r.motion_bind_group_layout = device.create_bind_group_layout(
      {"corvane-motion-bgl",
       {{0, gpu::shader_stage::VERTEX, gpu::BindingType::UniformBuffer, false, std::nullopt}}});
  // Group 0 stays as in the plain pipelines, so a single bind group serves both kinds.
  auto motion_layout =
      device.create_pipeline_layout({"corvane-motion-pl", {bind_group_layout, r.motion_bind_group_layout}});
  // Builds the motion triangle and line pipelines from the plain descriptor: the fragment stage
  // stays on the first module, and only the vertex stage is swapped.
  for (auto [pipeline, fragment, topology] :
       {std::tuple{&r.motion_triangle_pipeline, "fs_tri", gpu::PrimitiveTopology::TriangleList},
        std::tuple{&r.motion_line_pipeline, "fs_line", gpu::PrimitiveTopology::LineList}}) {
    gpu::RenderPipelineDescriptor d =
        pipeline_descriptor(motion_layout, module, fragment, topology, target, depth, sample_count);
    d.label = "corvane-motion-pipeline";
    d.vertex.module = motion_module;
    d.vertex.entry_point = "vs_motion";
    // Slot 1 feeds locations 3 and 4 per vertex, so the k-th motion vertex pairs with the k-th
    // vertex of the same list; both buffers must list vertices in the same order.
    d.vertex.buffers.push_back(
        gpu::VertexBufferLayout{MOTION_BYTES,
                                gpu::VertexStepMode::Vertex,
                                {{gpu::VertexFormat::Float32x3, offsetof(SceneMotionVertex, position), 3},
                                 {gpu::VertexFormat::Float32x3, offsetof(SceneMotionVertex, normal), 4}}});
    *pipeline = device.create_render_pipeline(d);
  }
  return r;
}

platform::GpuPaintCallbackShape new_viewport_callback(ui::Rect rect, ViewportCallback callback) {
  return {rect, std::make_shared<const ViewportPaintCallback>(std::move(callback))};
}

// State of one upload run beside the frames. The capacities are chosen in vertices before the
// thread starts, and count holds each list's vertex count to be drawn once the upload is adopted.
struct ViewportGpuResources::SideUpload {
  std::uint64_t generation = 0;
  // Made on the upload's thread, read once it is done.
  std::shared_ptr<gpu::Buffer> lists[3], motion[3];
  std::uint64_t capacity[3] = {0, 0, 0}, motion_capacity[3] = {0, 0, 0};
  std::uint32_t count[3] = {0, 0, 0};
  bool has_motion = false;
  // Stored with release after the thread's last write and loaded with acquire in
  // adopt_side_upload, so the buffers are read only once complete.
  std::atomic<bool> finished{false};  // set by the thread once the buffers are filled
  // get() rethrows whatever the thread threw, such as an out-of-memory failure while making a
  // buffer.
  std::future<void> done;
};

namespace {

// Whether the callback's scene moves and its motion is in the buffers.
bool draws_motion(const ViewportCallback& callback, const ViewportGpuResources& r) {
  // All of these must hold. The generation check ties the motion in the buffers to the lists
  // actually uploaded, so a moving scene whose base is still awaiting upload is drawn without its
  // motion.
  const SceneMesh* scene = callback.scene.get();
  return scene && scene->motion && scene->motion->moves() && r.motion_uploaded &&
         scene->motion->base.generation == r.uploaded_generation && r.motion_triangle_pipeline &&
         r.motion_line_pipeline && r.motion_bind_group;
}

template <class Vertex>
std::span<const std::uint8_t> bytes_of_list(const std::vector<Vertex>& list) {
  return {reinterpret_cast<const std::uint8_t*>(list.data()), list.size() * sizeof(Vertex)};
}

// Indexed in the order triangles, lines, wires, the order used by every array of three in this
// file.
const char* const kListLabels[3] = {"corvane-vtri", "corvane-vline", "corvane-vwire"};
const char* const kMotionLabels[3] = {"corvane-mtri", "corvane-mline", "corvane-mwire"};

// When the scene's lists need new buffers of side_upload_bytes or more:
// starts their upload on a thread of its own into new buffers for all three
// lists (and their motion), which the frames do not use until it is done.
bool upload_beside(ViewportGpuResources& r, gpu::Device& device, gpu::Queue& queue,
                   const std::shared_ptr<const SceneMesh>& scene, const std::function<void()>& wake) {
  // First sums the bytes of the buffers that would have to be made anew. Lists whose buffers are
  // already large enough add nothing, yet are still uploaded again on the thread into new buffers.
  const SceneMesh& lists = scene_lists(*scene);
  const SceneMotion* motion = scene->motion && scene->motion->moves() ? scene->motion.get() : nullptr;
  const std::vector<SceneVertex>* vertices[3] = {&lists.triangles, &lists.lines, &lists.wires};
  const std::vector<SceneMotionVertex>* moves[3] = {nullptr, nullptr, nullptr};
  if (motion) {
    moves[0] = &motion->triangles;
    moves[1] = &motion->lines;
    moves[2] = &motion->wires;
  }
  const std::shared_ptr<gpu::Buffer>* buffers[3] = {&r.triangle_buffer, &r.line_buffer, &r.wire_buffer};
  const std::uint64_t capacities[3] = {r.triangle_capacity, r.line_capacity, r.wire_capacity};
  const std::shared_ptr<gpu::Buffer>* motion_buffers[3] = {&r.triangle_motion_buffer, &r.line_motion_buffer,
                                                           &r.wire_motion_buffer};
  const std::uint64_t motion_capacities[3] = {r.triangle_motion_capacity, r.line_motion_capacity,
                                              r.wire_motion_capacity};
  std::uint64_t new_bytes = 0;
  for (int k = 0; k < 3; ++k) {
    const std::uint64_t n = vertices[k]->size();
    // For example, 3000 vertices with no buffer count VERTEX_BYTES × 4096 (with a minimum at or
    // below 4096). A buffer that exists and is large enough counts zero.
    if (!*buffers[k] || capacities[k] < n) new_bytes += VERTEX_BYTES * viewport_buffer_capacity(n);
    if (moves[k] && (!*motion_buffers[k] || motion_capacities[k] < n)) {
      new_bytes += MOTION_BYTES * viewport_buffer_capacity(n);
    }
  }
  // Below the threshold the caller uploads in place on the paint thread.
  if (new_bytes < r.side_upload_bytes) return false;
  auto up = std::make_shared<ViewportGpuResources::SideUpload>();
  up->generation = lists.generation;
  up->has_motion = motion != nullptr;
  for (int k = 0; k < 3; ++k) {
    const std::uint64_t n = vertices[k]->size();
    up->count[k] = static_cast<std::uint32_t>(n);
    // Never smaller than the buffer it replaces, so the buffers keep growing as they would in
    // place.
    up->capacity[k] = std::max(capacities[k], viewport_buffer_capacity(n));
    // Each motion capacity is sized by the list's vertex count, the two being drawn together.
    if (motion) up->motion_capacity[k] = std::max(motion_capacities[k], viewport_buffer_capacity(n));
  }
  // The thread keeps the scene; it writes only into the buffers it makes.
  up->done = std::async(std::launch::async, [up = up.get(), scene, &device, &queue, wake] {
    // Whatever happens, the interface hears of it and collects the outcome.
    struct Finish {
      ViewportGpuResources::SideUpload* up;
      const std::function<void()>& wake;
      ~Finish() {
        up->finished.store(true, std::memory_order_release);
        if (wake) wake();
      }
    } finish{up, wake};
    const SceneMesh& l = scene_lists(*scene);
    const std::vector<SceneVertex>* v[3] = {&l.triangles, &l.lines, &l.wires};
    for (int k = 0; k < 3; ++k) {
      up->lists[k] = device.create_buffer({kListLabels[k], VERTEX_BYTES * up->capacity[k],
                                           gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST, false});
      // An empty list still gets a buffer of the minimum capacity; it is not written, and its
      // count of 0 keeps paint from drawing it.
      if (!v[k]->empty()) queue.write_buffer(*up->lists[k], 0, bytes_of(*v[k]));
    }
    // Without motion the motion buffers stay empty; adoption then keeps the old ones but marks no
    // motion as uploaded.
    if (!up->has_motion) return;
    const SceneMotion& m = *scene->motion;
    const std::vector<SceneMotionVertex>* mv[3] = {&m.triangles, &m.lines, &m.wires};
    for (int k = 0; k < 3; ++k) {
      up->motion[k] = device.create_buffer({kMotionLabels[k], MOTION_BYTES * up->motion_capacity[k],
                                            gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST, false});
      if (!mv[k]->empty()) queue.write_buffer(*up->motion[k], 0, bytes_of_list(*mv[k]));
    }
  });
  // While this is set, upload_scene starts no other upload, and the frames draw the old buffers.
  r.side_upload = std::move(up);
  return true;
}

// Puts the buffers filled beside in the place of the old ones, once done.
// A failure of the upload's thread is thrown here (gpu::OutOfMemory: the
// device had no memory for a buffer), the buffers it made gone with it.
void adopt_side_upload(ViewportGpuResources& r) {
  // Does nothing while no upload is running or the running one is not finished.
  if (!r.side_upload) return;
  if (!r.side_upload->finished.load(std::memory_order_acquire)) return;
  // Taken out of the resources before get(), so an upload that threw is dropped either way, along
  // with the buffers it made.
  const std::shared_ptr<ViewportGpuResources::SideUpload> taken = std::move(r.side_upload);
  ViewportGpuResources::SideUpload& up = *taken;
  up.done.get();
  std::shared_ptr<gpu::Buffer>* buffers[3] = {&r.triangle_buffer, &r.line_buffer, &r.wire_buffer};
  std::uint64_t* capacities[3] = {&r.triangle_capacity, &r.line_capacity, &r.wire_capacity};
  std::uint32_t* counts[3] = {&r.triangle_count, &r.line_count, &r.wire_count};
  std::shared_ptr<gpu::Buffer>* motion_buffers[3] = {&r.triangle_motion_buffer, &r.line_motion_buffer,
                                                     &r.wire_motion_buffer};
  std::uint64_t* motion_capacities[3] = {&r.triangle_motion_capacity, &r.line_motion_capacity,
                                         &r.wire_motion_capacity};
  // All three lists switch to their new buffers together, so the counts always match their
  // buffers.
  for (int k = 0; k < 3; ++k) {
    *buffers[k] = std::move(up.lists[k]);
    *capacities[k] = up.capacity[k];
    *counts[k] = up.count[k];
    // The old motion buffers stay in place when the upload had none; motion_uploaded = false keeps
    // them from being drawn.
    if (up.has_motion) {
      *motion_buffers[k] = std::move(up.motion[k]);
      *motion_capacities[k] = up.motion_capacity[k];
    }
  }
  r.motion_uploaded = up.has_motion;
  r.uploaded_generation = up.generation;
  // A completed upload ends any shortage reported earlier.
  r.memory_short = false;
}

// An upload that could not be completed: nothing is drawn until another one
// succeeds, which the next prepare tries (no generation is uploaded).
void forget_upload(ViewportGpuResources& r) {
  // With the counts at 0 paint skips every list. The buffers themselves stay, so a retry may reuse
  // those already large enough.
  r.triangle_count = r.line_count = r.wire_count = 0;
  // No scene generation equals the maximum, so the next prepare's generation check fails and it
  // uploads again.
  r.uploaded_generation = std::numeric_limits<std::uint64_t>::max();
  r.motion_uploaded = false;
  r.memory_short = true;
  // Counts every refusal, whether caught in prepare or while taking in an upload run beside; the
  // report carries the total.
  ++r.memory_refusals;
}

// The uploads of the prepare step, after the uniform block.
void upload_scene(const ViewportCallback& callback, gpu::Device& device, gpu::Queue& queue,
                  ViewportGpuResources& resources);

}  // namespace

// Writes the uniform block on every prepare, even without a scene, then uploads the scene, and
// finally tells the report whether memory ran short.
void viewport_callback_prepare(const ViewportCallback& callback, gpu::Device& device, gpu::Queue& queue,
                               gpu::CallbackResources& resources) {
  ViewportGpuResources* r = resources.get<ViewportGpuResources>();
  // No resources, or no uniform buffer in them: nothing can be written or drawn.
  if (!r || !r->uniform_buffer) return;

  ViewportUniforms block{};
  block.view_proj = callback.view_proj;
  block.light_dir = VIEWPORT_LIGHT_DIR;
  // The last two floats pad the pixel size out to a four-float field.
  block.px = {callback.px[0], callback.px[1], 0.0f, 0.0f};
  queue.write_buffer(*r->uniform_buffer, 0, {reinterpret_cast<const std::uint8_t*>(&block), sizeof block});

  // Without a scene only the uniform block is written, and the report is not updated.
  if (!callback.scene) return;
  // Only std::bad_alloc is caught here; any other exception leaves prepare.
  try {
    upload_scene(callback, device, queue, *r);
  } catch (const std::bad_alloc&) {
    // The device (gpu::OutOfMemory) or the system had no memory for the
    // scene's buffers: the buffers made stand, the counts say nothing is in them.
    forget_upload(*r);
  }
  // Set after every prepare that has a scene, so the view always reads the latest state and total.
  if (callback.report) callback.report->set(r->memory_short, r->memory_refusals);
}

namespace {

// Steps in order: the motion uniforms, taking in a finished upload run beside, the generation
// check, possibly a new upload beside, and otherwise the upload in place.
void upload_scene(const ViewportCallback& callback, gpu::Device& device, gpu::Queue& queue,
                  ViewportGpuResources& resources) {
  ViewportGpuResources* r = &resources;
  const SceneMesh& lists = scene_lists(*callback.scene);
  const SceneMotion* motion =
      callback.scene->motion && callback.scene->motion->moves() ? callback.scene->motion.get() : nullptr;
  // Made once, on the first moving scene, and only if the pipelines made the motion layout.
  if (motion && !r->motion_bind_group && r->motion_bind_group_layout) {
    // Both or neither.
    auto buffer = device.create_buffer({"corvane-motion-ubo", sizeof(ViewportMotionUniforms),
                                        gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST, false});
    r->motion_bind_group = device.create_bind_group(
        {"corvane-motion-bg", r->motion_bind_group_layout, {{0, {buffer, 0, std::nullopt}}}});
    r->motion_uniform_buffer = std::move(buffer);
  }
  // Written on every prepare of a moving scene, generation unchanged or not, so the animation
  // advances without uploading again.
  if (motion && r->motion_uniform_buffer) {
    const ViewportMotionUniforms factor{{callback.scene->factor, 0.0f, 0.0f, 0.0f}};
    queue.write_buffer(*r->motion_uniform_buffer, 0, {reinterpret_cast<const std::uint8_t*>(&factor), sizeof factor});
  }
  if (!callback.upload_beside && r->side_upload) {
    // A frame that may not upload beside is one whose picture is taken (a
    // capture, an automated screenshot): it never shows buffers of an
    // earlier scene. The upload under way is waited for and taken in; one
    // that failed is forgotten, and this scene is uploaded below.
    r->side_upload->done.wait();
    try {
      adopt_side_upload(*r);
    } catch (const std::bad_alloc&) {
      forget_upload(*r);
    }
  } else {
    // Takes the upload in only if it is finished. A failure rethrown here leaves through prepare's
    // catch, which calls forget_upload.
    adopt_side_upload(*r);
  }
  // Already uploaded: the buffers and counts stand as they are.
  if (lists.generation == r->uploaded_generation) return;
  // Once that upload is adopted, its generation becomes uploaded_generation; if the scene has
  // changed since, a later prepare uploads again.
  if (r->side_upload) return;  // another upload is under way: the frames draw what is there
  if (callback.upload_beside && upload_beside(*r, device, queue, callback.scene, callback.wake)) return;

  // Refers to the resources' own fields, so the loop updates them directly.
  struct Slot {
    const std::vector<SceneVertex>& list;
    std::shared_ptr<gpu::Buffer>& buffer;
    std::uint64_t& capacity;
    std::uint32_t& count;
    const char* label;
  };
  const Slot slots[3] = {
      {lists.triangles, r->triangle_buffer, r->triangle_capacity, r->triangle_count, "corvane-vtri"},
      {lists.lines, r->line_buffer, r->line_capacity, r->line_count, "corvane-vline"},
      {lists.wires, r->wire_buffer, r->wire_capacity, r->wire_count, "corvane-vwire"}};
  for (const Slot& s : slots) {
    const std::uint64_t n = s.list.size();
    // Grows only when missing or too small, never shrinks. For example, a capacity of 4096 with
    // 5000 vertices makes a new 8192-vertex buffer.
    if (!s.buffer || s.capacity < n) {
      const std::uint64_t c = viewport_buffer_capacity(n);
      // The old buffer is released when the new one takes its place.
      s.buffer = device.create_buffer(
          {s.label, VERTEX_BYTES * c, gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST, false});
      s.capacity = c;
    }
    if (n > 0) queue.write_buffer(*s.buffer, 0, bytes_of(s.list));
    // A throw partway leaves earlier lists updated, but forget_upload then zeroes all the counts
    // anyway.
    s.count = static_cast<std::uint32_t>(n);
  }
  // Cleared before the motion is written, so a failure partway never marks a half-written motion
  // as uploaded.
  r->motion_uploaded = false;
  if (motion) {
    struct MotionSlot {
      const std::vector<SceneMotionVertex>& list;
      std::shared_ptr<gpu::Buffer>& buffer;
      std::uint64_t& capacity;
      const char* label;
    };
    const MotionSlot motion_slots[3] = {
        {motion->triangles, r->triangle_motion_buffer, r->triangle_motion_capacity, "corvane-mtri"},
        {motion->lines, r->line_motion_buffer, r->line_motion_capacity, "corvane-mline"},
        {motion->wires, r->wire_motion_buffer, r->wire_motion_capacity, "corvane-mwire"}};
    for (const MotionSlot& s : motion_slots) {
      const std::uint64_t n = s.list.size();
      if (!s.buffer || s.capacity < n) {
        const std::uint64_t c = viewport_buffer_capacity(n);
        s.buffer = device.create_buffer(
            {s.label, MOTION_BYTES * c, gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST, false});
        s.capacity = c;
      }
      if (n > 0) queue.write_buffer(*s.buffer, 0, bytes_of_list(s.list));
    }
    r->motion_uploaded = true;
  }
  // Recorded only after every write has been queued, so a failure before this point leaves the
  // scene to be uploaded again.
  r->uploaded_generation = lists.generation;
  r->memory_short = false;
}

}  // namespace

// Binds group 0, then picks the motion pipelines and group 1 only when draws_motion holds, and
// draws each list that has vertices, a buffer and a pipeline. Wires use the line pipeline with
// four instances.
void viewport_callback_paint(const ViewportCallback& callback, gpu::RenderPass& pass,
                             const gpu::CallbackResources& resources) {
  const ViewportGpuResources* r = resources.get<ViewportGpuResources>();
  if (!r || !r->bind_group) return;
  pass.set_bind_group(0, *r->bind_group);
  const bool moving = draws_motion(callback, *r);
  if (moving) pass.set_bind_group(1, *r->motion_bind_group);
  const gpu::RenderPipeline* triangles = moving ? r->motion_triangle_pipeline.get() : r->triangle_pipeline.get();
  const gpu::RenderPipeline* lines = moving ? r->motion_line_pipeline.get() : r->line_pipeline.get();
  struct List {
    std::uint32_t count;
    const gpu::Buffer* buffer;
    const gpu::Buffer* motion;
    const gpu::RenderPipeline* pipeline;
    std::uint32_t instances;
  };
  const List lists[3] = {
      {r->triangle_count, r->triangle_buffer.get(), r->triangle_motion_buffer.get(), triangles, 1},
      {r->line_count, r->line_buffer.get(), r->line_motion_buffer.get(), lines, 1},
      {r->wire_count, r->wire_buffer.get(), r->wire_motion_buffer.get(), lines, 4}};
  for (const List& l : lists) {
    // While moving, a list without a motion buffer is skipped rather than drawn without its
    // motion.
    if (l.count == 0 || !l.buffer || !l.pipeline || (moving && !l.motion)) continue;
    pass.set_pipeline(*l.pipeline);
    pass.set_vertex_buffer(0, *l.buffer);
    if (moving) pass.set_vertex_buffer(1, *l.motion);
    pass.draw(l.count, l.instances);
  }
}

// Converts the matrix to float, and computes px as two over the size in physical pixels, each at
// least 1. For example, 400 points at 2 pixels per point gives 800 pixels, so px = 0.0025.
ViewportCallback viewport_callback_data(std::shared_ptr<const SceneMesh> scene,
                                        const std::array<double, 16>& view_proj, float width, float height,
                                        float pixels_per_point) {
  ViewportCallback c;
  c.scene = std::move(scene);
  for (std::size_t i = 0; i < 16; ++i) c.view_proj[i] = static_cast<float>(view_proj[i]);
  c.px = {2.0f / std::max(width * pixels_per_point, 1.0f), 2.0f / std::max(height * pixels_per_point, 1.0f)};
  return c;
}

platform::GpuPaintCallbackShape viewport_gpu_paint(const OrbitCamera& camera, std::shared_ptr<const SceneMesh> scene,
                                                   ui::Rect rect, float pixels_per_point, bool upload_beside,
                                                   std::function<void()> wake,
                                                   std::shared_ptr<ViewRenderReport> report) {
  const float w = rect.width(), h = rect.height();
  // The aspect ratio takes a height of at least 1, so an empty rectangle gives no division by
  // zero: 800 × 0 gives 800.
  const Mat4 view_proj = camera_view_projection(camera, static_cast<double>(w) / std::max(static_cast<double>(h), 1.0));
  ViewportCallback data = viewport_callback_data(std::move(scene), view_proj, w, h, pixels_per_point);
  data.upload_beside = upload_beside;
  data.wake = std::move(wake);
  data.report = std::move(report);
  return new_viewport_callback(rect, std::move(data));
}

}  // namespace corvane
