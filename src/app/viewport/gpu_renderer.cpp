#include "app/viewport/gpu_renderer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <string>

#include "app/viewport/viewport_shaders.h"

namespace corvane {

namespace {

constexpr std::uint64_t VERTEX_BYTES = sizeof(SceneVertex);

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
  d.multisample.mask = ~std::uint64_t{0};
  d.multisample.alpha_to_coverage_enabled = false;
  d.fragment = gpu::FragmentState{module, fragment_entry,
                                  {gpu::ColorTargetState{target, gpu::BlendState::alpha_blending(),
                                                         gpu::color_writes::ALL}}};
  return d;
}

std::span<const std::uint8_t> bytes_of(const std::vector<SceneVertex>& list) {
  return {reinterpret_cast<const std::uint8_t*>(list.data()), list.size() * sizeof(SceneVertex)};
}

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

std::uint64_t viewport_buffer_capacity(std::uint64_t n) {
  if (n < 2) return VIEWPORT_MIN_BUFFER_VERTICES;
  return std::max(VIEWPORT_MIN_BUFFER_VERTICES, std::bit_ceil(n));
}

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
  r.uniform_buffer = device.create_buffer(
      {"corvane-ubo", sizeof(ViewportUniforms), gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST, false});
  auto bind_group_layout = device.create_bind_group_layout(
      {"corvane-bgl",
       {{0, gpu::shader_stage::VERTEX | gpu::shader_stage::FRAGMENT, gpu::BindingType::UniformBuffer, false,
         std::nullopt}}});
  r.bind_group = device.create_bind_group({"corvane-bg", bind_group_layout, {{0, {r.uniform_buffer, 0, std::nullopt}}}});
  auto layout = device.create_pipeline_layout({"corvane-pl", {bind_group_layout}});
  r.triangle_pipeline = device.create_render_pipeline(pipeline_descriptor(
      layout, module, "fs_tri", gpu::PrimitiveTopology::TriangleList, target, depth, sample_count));
  r.line_pipeline = device.create_render_pipeline(pipeline_descriptor(
      layout, module, "fs_line", gpu::PrimitiveTopology::LineList, target, depth, sample_count));
  return r;
}

platform::GpuPaintCallbackShape new_viewport_callback(ui::Rect rect, ViewportCallback callback) {
  return {rect, std::make_shared<const ViewportPaintCallback>(std::move(callback))};
}

void viewport_callback_prepare(const ViewportCallback& callback, gpu::Device& device, gpu::Queue& queue,
                               gpu::CallbackResources& resources) {
  ViewportGpuResources* r = resources.get<ViewportGpuResources>();
  if (!r || !r->uniform_buffer) return;

  ViewportUniforms block{};
  block.view_proj = callback.view_proj;
  block.light_dir = VIEWPORT_LIGHT_DIR;
  block.px = {callback.px[0], callback.px[1], 0.0f, 0.0f};
  queue.write_buffer(*r->uniform_buffer, 0, {reinterpret_cast<const std::uint8_t*>(&block), sizeof block});

  const SceneMesh* scene = callback.scene.get();
  if (!scene || scene->generation == r->uploaded_generation) return;

  struct Slot {
    const std::vector<SceneVertex>& list;
    std::shared_ptr<gpu::Buffer>& buffer;
    std::uint64_t& capacity;
    std::uint32_t& count;
    const char* label;
  };
  const Slot slots[3] = {
      {scene->triangles, r->triangle_buffer, r->triangle_capacity, r->triangle_count, "corvane-vtri"},
      {scene->lines, r->line_buffer, r->line_capacity, r->line_count, "corvane-vline"},
      {scene->wires, r->wire_buffer, r->wire_capacity, r->wire_count, "corvane-vwire"}};
  for (const Slot& s : slots) {
    const std::uint64_t n = s.list.size();
    if (!s.buffer || s.capacity < n) {
      const std::uint64_t c = viewport_buffer_capacity(n);
      // The old buffer is released when the new one takes its place.
      s.buffer = device.create_buffer(
          {s.label, VERTEX_BYTES * c, gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST, false});
      s.capacity = c;
    }
    if (n > 0) queue.write_buffer(*s.buffer, 0, bytes_of(s.list));
    s.count = static_cast<std::uint32_t>(n);
  }
  r->uploaded_generation = scene->generation;
}

void viewport_callback_paint(const ViewportCallback&, gpu::RenderPass& pass, const gpu::CallbackResources& resources) {
  const ViewportGpuResources* r = resources.get<ViewportGpuResources>();
  if (!r || !r->bind_group) return;
  pass.set_bind_group(0, *r->bind_group);
  if (r->triangle_count > 0 && r->triangle_buffer && r->triangle_pipeline) {
    pass.set_pipeline(*r->triangle_pipeline);
    pass.set_vertex_buffer(0, *r->triangle_buffer);
    pass.draw(r->triangle_count, 1);
  }
  if (r->line_count > 0 && r->line_buffer && r->line_pipeline) {
    pass.set_pipeline(*r->line_pipeline);
    pass.set_vertex_buffer(0, *r->line_buffer);
    pass.draw(r->line_count, 1);
  }
  if (r->wire_count > 0 && r->wire_buffer && r->line_pipeline) {
    pass.set_pipeline(*r->line_pipeline);
    pass.set_vertex_buffer(0, *r->wire_buffer);
    pass.draw(r->wire_count, 4);
  }
}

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
                                                   ui::Rect rect, float pixels_per_point) {
  const float w = rect.width(), h = rect.height();
  const Mat4 view_proj = camera_view_projection(camera, static_cast<double>(w) / std::max(static_cast<double>(h), 1.0));
  return new_viewport_callback(rect, viewport_callback_data(std::move(scene), view_proj, w, h, pixels_per_point));
}

}  // namespace corvane
