#pragma once
// A GPU layer that records what is asked of it instead of drawing: objects
// created (with their descriptors), queue writes with their bytes, buffers
// released, and the calls made on a render pass. It may refuse buffers as a
// device out of memory does.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/gpu.h"

namespace corvane::test {

struct GpuRecord {
  struct Write {
    const gpu::Buffer* buffer = nullptr;
    std::string label;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
  };
  struct PassCall {
    enum Kind { SetPipeline, SetBindGroup, SetVertexBuffer, Draw } kind;
    const void* object = nullptr;  // pipeline, bind group or buffer
    std::uint32_t index = 0;       // group index or vertex buffer slot
    std::uint32_t vertices = 0, instances = 0, first_vertex = 0, first_instance = 0;
  };
  struct Created {
    const gpu::Buffer* buffer = nullptr;  // identity only: it may be released since
    gpu::BufferDescriptor descriptor;
  };
  std::vector<Created> buffers_created;
  std::vector<std::string> released;  // labels of buffers whose last reference went
  std::vector<Write> writes;
  std::vector<PassCall> pass;
  // Buffers of these sizes or more are refused as a device without memory
  // for them refuses (gpu::OutOfMemory); 0: none.
  std::uint64_t refuse_buffers_from = 0;
  // Called before a buffer is made, on the thread that makes it (a test
  // holds an upload beside the frames there), and after a queue write is
  // recorded; set them before the work that calls them starts.
  std::function<void()> before_buffer;
  std::function<void(const Write&)> after_write;

  void clear_frame() {
    buffers_created.clear();
    writes.clear();
    pass.clear();
    released.clear();
  }
};

class RecordingDevice final : public gpu::Device {
 public:
  explicit RecordingDevice(std::shared_ptr<GpuRecord> record) : record_(std::move(record)) {}
  std::shared_ptr<gpu::Buffer> create_buffer(const gpu::BufferDescriptor& d) override;
  std::shared_ptr<gpu::ShaderModule> create_shader_module(const gpu::ShaderModuleDescriptor& d) override;
  std::shared_ptr<gpu::BindGroupLayout> create_bind_group_layout(const gpu::BindGroupLayoutDescriptor& d) override;
  std::shared_ptr<gpu::BindGroup> create_bind_group(const gpu::BindGroupDescriptor& d) override;
  std::shared_ptr<gpu::PipelineLayout> create_pipeline_layout(const gpu::PipelineLayoutDescriptor& d) override;
  std::shared_ptr<gpu::RenderPipeline> create_render_pipeline(const gpu::RenderPipelineDescriptor& d) override;

 private:
  std::shared_ptr<GpuRecord> record_;
};

class RecordingQueue final : public gpu::Queue {
 public:
  explicit RecordingQueue(std::shared_ptr<GpuRecord> record) : record_(std::move(record)) {}
  // Throws std::logic_error when the write does not fit the buffer.
  void write_buffer(gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) override;

 private:
  std::shared_ptr<GpuRecord> record_;
};

class RecordingPass final : public gpu::RenderPass {
 public:
  explicit RecordingPass(std::shared_ptr<GpuRecord> record) : record_(std::move(record)) {}
  void set_pipeline(const gpu::RenderPipeline& pipeline) override;
  void set_bind_group(std::uint32_t index, const gpu::BindGroup& group) override;
  void set_vertex_buffer(std::uint32_t slot, const gpu::Buffer& buffer) override;
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
            std::uint32_t first_instance) override;

 private:
  std::shared_ptr<GpuRecord> record_;
};

// A render state on the recording device, target format BGRA8.
std::shared_ptr<gpu::RenderState> recording_render_state(std::shared_ptr<GpuRecord> record);

}  // namespace corvane::test
