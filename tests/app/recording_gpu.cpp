/*
 * Implements the recording GPU layer. The device, queue and pass write what they are asked to do
 * into one shared GpuRecord instead of drawing. The device can also throw gpu::OutOfMemory for
 * large buffers. recording_render_state wires a single record into both a device and a queue.
 */
#include "recording_gpu.h"

#include <stdexcept>

namespace corvane::test {

namespace {

// Releasing the last reference is recorded, once.
class RecordedBuffer final : public gpu::Buffer {
 public:
  RecordedBuffer(const gpu::BufferDescriptor& d, std::weak_ptr<GpuRecord> record)
      : gpu::Buffer(d), record_(std::move(record)) {}
  ~RecordedBuffer() override {
    if (auto r = record_.lock()) r->released.push_back(label());
  }

 private:
  // Weak, so a buffer kept alive past the test's record neither keeps the record alive nor writes
  // into it once it is gone.
  std::weak_ptr<GpuRecord> record_;
};

}  // namespace

std::shared_ptr<gpu::Buffer> RecordingDevice::create_buffer(const gpu::BufferDescriptor& d) {
  // The hook runs before the size check, so it also sees requests that are then refused.
  if (record_->before_buffer) record_->before_buffer();
  // Zero turns refusal off. With refuse_buffers_from = 1024, a 1024-byte buffer throws and a
  // 1023-byte one is made. A refused buffer never reaches buffers_created.
  if (record_->refuse_buffers_from > 0 && d.size >= record_->refuse_buffers_from) throw gpu::OutOfMemory();
  auto buffer = std::make_shared<RecordedBuffer>(d, record_);
  // The raw pointer is kept as identity only; the returned shared_ptr is what owns the buffer.
  record_->buffers_created.push_back({buffer.get(), d});
  return buffer;
}

std::shared_ptr<gpu::ShaderModule> RecordingDevice::create_shader_module(const gpu::ShaderModuleDescriptor& d) {
  return std::make_shared<gpu::ShaderModule>(d);
}

std::shared_ptr<gpu::BindGroupLayout> RecordingDevice::create_bind_group_layout(
    const gpu::BindGroupLayoutDescriptor& d) {
  return std::make_shared<gpu::BindGroupLayout>(d);
}

std::shared_ptr<gpu::BindGroup> RecordingDevice::create_bind_group(const gpu::BindGroupDescriptor& d) {
  return std::make_shared<gpu::BindGroup>(d);
}

std::shared_ptr<gpu::PipelineLayout> RecordingDevice::create_pipeline_layout(const gpu::PipelineLayoutDescriptor& d) {
  return std::make_shared<gpu::PipelineLayout>(d);
}

std::shared_ptr<gpu::RenderPipeline> RecordingDevice::create_render_pipeline(const gpu::RenderPipelineDescriptor& d) {
  return std::make_shared<gpu::RenderPipeline>(d);
}

void RecordingQueue::write_buffer(gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) {
  // Offset is checked first, so buffer.size() - offset cannot wrap. For size 16: offset 12 takes 4
  // bytes but not 5, and offset 20 throws before any subtraction.
  if (offset > buffer.size() || data.size() > buffer.size() - offset) {
    throw std::logic_error("write past the end of " + buffer.label());
  }
  record_->writes.push_back({&buffer, buffer.label(), offset, {data.begin(), data.end()}});
  // The hook gets the entry just appended, holding its own copy of the bytes.
  if (record_->after_write) record_->after_write(record_->writes.back());
}

void RecordingPass::set_pipeline(const gpu::RenderPipeline& pipeline) {
  record_->pass.push_back({GpuRecord::PassCall::SetPipeline, &pipeline});
}

void RecordingPass::set_bind_group(std::uint32_t index, const gpu::BindGroup& group) {
  record_->pass.push_back({GpuRecord::PassCall::SetBindGroup, &group, index});
}

void RecordingPass::set_vertex_buffer(std::uint32_t slot, const gpu::Buffer& buffer) {
  record_->pass.push_back({GpuRecord::PassCall::SetVertexBuffer, &buffer, slot});
}

void RecordingPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                         std::uint32_t first_instance) {
  // A draw names no object and uses index 0; only the four counts matter.
  record_->pass.push_back(
      {GpuRecord::PassCall::Draw, nullptr, 0, vertex_count, instance_count, first_vertex, first_instance});
}

std::shared_ptr<gpu::RenderState> recording_render_state(std::shared_ptr<GpuRecord> record) {
  auto state = std::make_shared<gpu::RenderState>();
  state->device = std::make_shared<RecordingDevice>(record);
  state->queue = std::make_shared<RecordingQueue>(record);
  state->target_format = gpu::TextureFormat::Bgra8Unorm;
  return state;
}

}  // namespace corvane::test
