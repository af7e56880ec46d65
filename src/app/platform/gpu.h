#pragma once
// The GPU layer: a small interface shaped like WebGPU (device, queue, buffers,
// shader modules, bind groups, render pipelines, a render pass) through which
// the interface's paint callbacks draw when the window runs on Vulkan, and
// the renderer's resource map, keyed by type. The Vulkan implementation lives
// with the Vulkan shell; tests use a recording implementation.
//
// Objects are shared (reference-counted); releasing the last reference frees
// the GPU object. Each object keeps the descriptor it was created from.
// An object the device has no memory for throws gpu::OutOfMemory (a
// std::bad_alloc); other creation failures (an unsupported format) are
// broken invariants: the implementation throws std::logic_error or
// std::runtime_error.

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace corvane::gpu {

// The device (or the system, for the driver's own records) had no memory
// for an object.
class OutOfMemory : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "GPU: out of memory"; }
};

enum class TextureFormat : std::uint8_t { Bgra8Unorm, Rgba8Unorm, Depth32Float };

// Buffer usages, WebGPU's bit values.
using BufferUsages = std::uint32_t;
namespace buffer_usage {
inline constexpr BufferUsages MAP_READ = 1u << 0;
inline constexpr BufferUsages MAP_WRITE = 1u << 1;
inline constexpr BufferUsages COPY_SRC = 1u << 2;
inline constexpr BufferUsages COPY_DST = 1u << 3;
inline constexpr BufferUsages INDEX = 1u << 4;
inline constexpr BufferUsages VERTEX = 1u << 5;
inline constexpr BufferUsages UNIFORM = 1u << 6;
}  // namespace buffer_usage

using ShaderStages = std::uint32_t;
namespace shader_stage {
inline constexpr ShaderStages VERTEX = 1u << 0;
inline constexpr ShaderStages FRAGMENT = 1u << 1;
}  // namespace shader_stage

// ---- buffers

struct BufferDescriptor {
  std::string label;
  std::uint64_t size = 0;  // bytes
  BufferUsages usage = 0;
  bool mapped_at_creation = false;
};

class Buffer {
 public:
  explicit Buffer(BufferDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  virtual ~Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  const BufferDescriptor& descriptor() const { return descriptor_; }
  const std::string& label() const { return descriptor_.label; }
  std::uint64_t size() const { return descriptor_.size; }
  BufferUsages usage() const { return descriptor_.usage; }

 private:
  BufferDescriptor descriptor_;
};

// ---- shader modules: the source text of the module and, for each entry
// point, the compiled SPIR-V that a Vulkan device runs under the entry's name.

enum class ShaderStage : std::uint8_t { Vertex, Fragment };

struct ShaderEntryPoint {
  std::string name;
  ShaderStage stage = ShaderStage::Vertex;
  std::span<const std::uint8_t> spirv;
};

struct ShaderModuleDescriptor {
  std::string label;
  std::string source;
  std::vector<ShaderEntryPoint> entry_points;
};

class ShaderModule {
 public:
  explicit ShaderModule(ShaderModuleDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  virtual ~ShaderModule() = default;
  ShaderModule(const ShaderModule&) = delete;
  ShaderModule& operator=(const ShaderModule&) = delete;
  const ShaderModuleDescriptor& descriptor() const { return descriptor_; }
  const ShaderEntryPoint* entry_point(const std::string& name) const {
    for (const ShaderEntryPoint& e : descriptor_.entry_points) {
      if (e.name == name) return &e;
    }
    return nullptr;
  }

 private:
  ShaderModuleDescriptor descriptor_;
};

// ---- bind groups

enum class BindingType : std::uint8_t { UniformBuffer };

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  ShaderStages visibility = 0;
  BindingType type = BindingType::UniformBuffer;
  bool has_dynamic_offset = false;
  std::optional<std::uint64_t> min_binding_size;  // none: no minimum
};

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

class BindGroupLayout {
 public:
  explicit BindGroupLayout(BindGroupLayoutDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  virtual ~BindGroupLayout() = default;
  BindGroupLayout(const BindGroupLayout&) = delete;
  BindGroupLayout& operator=(const BindGroupLayout&) = delete;
  const BindGroupLayoutDescriptor& descriptor() const { return descriptor_; }

 private:
  BindGroupLayoutDescriptor descriptor_;
};

struct BufferBinding {
  std::shared_ptr<Buffer> buffer;
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size;  // none: to the end of the buffer
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  BufferBinding resource;
};

struct BindGroupDescriptor {
  std::string label;
  std::shared_ptr<BindGroupLayout> layout;
  std::vector<BindGroupEntry> entries;
};

class BindGroup {
 public:
  explicit BindGroup(BindGroupDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  virtual ~BindGroup() = default;
  BindGroup(const BindGroup&) = delete;
  BindGroup& operator=(const BindGroup&) = delete;
  const BindGroupDescriptor& descriptor() const { return descriptor_; }

 private:
  BindGroupDescriptor descriptor_;
};

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<std::shared_ptr<BindGroupLayout>> bind_group_layouts;
  // No push constants.
};

class PipelineLayout {
 public:
  explicit PipelineLayout(PipelineLayoutDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  virtual ~PipelineLayout() = default;
  PipelineLayout(const PipelineLayout&) = delete;
  PipelineLayout& operator=(const PipelineLayout&) = delete;
  const PipelineLayoutDescriptor& descriptor() const { return descriptor_; }

 private:
  PipelineLayoutDescriptor descriptor_;
};

// ---- render pipelines

enum class VertexFormat : std::uint8_t { Float32x2, Float32x3, Float32x4, Unorm8x4 };
enum class VertexStepMode : std::uint8_t { Vertex, Instance };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x3;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

struct VertexState {
  std::shared_ptr<ShaderModule> module;
  std::string entry_point;
  std::vector<VertexBufferLayout> buffers;
};

enum class BlendFactor : std::uint8_t { Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha, Dst, OneMinusDst,
                                         DstAlpha, OneMinusDstAlpha };
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
  bool operator==(const BlendComponent&) const = default;
};

struct BlendState {
  BlendComponent color, alpha;
  bool operator==(const BlendState&) const = default;
  // Colour: source alpha, one minus source alpha; alpha: one, one minus source alpha.
  static constexpr BlendState alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
  }
};

using ColorWrites = std::uint32_t;
namespace color_writes {
inline constexpr ColorWrites RED = 1u << 0, GREEN = 1u << 1, BLUE = 1u << 2, ALPHA = 1u << 3;
inline constexpr ColorWrites ALL = RED | GREEN | BLUE | ALPHA;
}  // namespace color_writes

struct ColorTargetState {
  TextureFormat format = TextureFormat::Bgra8Unorm;
  std::optional<BlendState> blend;
  ColorWrites write_mask = color_writes::ALL;
};

struct FragmentState {
  std::shared_ptr<ShaderModule> module;
  std::string entry_point;
  std::vector<ColorTargetState> targets;
};

enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class Face : std::uint8_t { Front, Back };
enum class PolygonMode : std::uint8_t { Fill, Line, Point };

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  std::optional<Face> cull_mode;  // none: no culling
  PolygonMode polygon_mode = PolygonMode::Fill;
};

enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class StencilOperation : std::uint8_t { Keep, Zero, Replace, Invert, IncrementClamp, DecrementClamp,
                                              IncrementWrap, DecrementWrap };

struct StencilFaceState {
  CompareFunction compare = CompareFunction::Always;
  StencilOperation fail_op = StencilOperation::Keep;
  StencilOperation depth_fail_op = StencilOperation::Keep;
  StencilOperation pass_op = StencilOperation::Keep;
  bool operator==(const StencilFaceState&) const = default;
};

struct StencilState {
  StencilFaceState front, back;
  std::uint32_t read_mask = 0, write_mask = 0;
  bool operator==(const StencilState&) const = default;
};

struct DepthBiasState {
  std::int32_t constant = 0;
  float slope_scale = 0, clamp = 0;
  bool operator==(const DepthBiasState&) const = default;
};

struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write_enabled = false;
  CompareFunction depth_compare = CompareFunction::Always;
  StencilState stencil;
  DepthBiasState bias;
};

struct MultisampleState {
  std::uint32_t count = 1;
  std::uint64_t mask = ~std::uint64_t{0};
  bool alpha_to_coverage_enabled = false;
};

struct RenderPipelineDescriptor {
  std::string label;
  std::shared_ptr<PipelineLayout> layout;
  VertexState vertex;
  PrimitiveState primitive;
  std::optional<DepthStencilState> depth_stencil;
  MultisampleState multisample;
  std::optional<FragmentState> fragment;
};

class RenderPipeline {
 public:
  explicit RenderPipeline(RenderPipelineDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
  virtual ~RenderPipeline() = default;
  RenderPipeline(const RenderPipeline&) = delete;
  RenderPipeline& operator=(const RenderPipeline&) = delete;
  const RenderPipelineDescriptor& descriptor() const { return descriptor_; }

 private:
  RenderPipelineDescriptor descriptor_;
};

// ---- device, queue, render pass

class Device {
 public:
  virtual ~Device() = default;
  virtual std::shared_ptr<Buffer> create_buffer(const BufferDescriptor& descriptor) = 0;
  virtual std::shared_ptr<ShaderModule> create_shader_module(const ShaderModuleDescriptor& descriptor) = 0;
  virtual std::shared_ptr<BindGroupLayout> create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) = 0;
  virtual std::shared_ptr<BindGroup> create_bind_group(const BindGroupDescriptor& descriptor) = 0;
  virtual std::shared_ptr<PipelineLayout> create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) = 0;
  virtual std::shared_ptr<RenderPipeline> create_render_pipeline(const RenderPipelineDescriptor& descriptor) = 0;
};

class Queue {
 public:
  virtual ~Queue() = default;
  // The bytes land in the buffer before any work submitted after this call
  // runs. Writing past the end of the buffer is a broken invariant.
  virtual void write_buffer(Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
};

// Draws recorded into the interface's render pass. The clip space is
// WebGPU's: x right and y up from −1 to 1, depth from 0 to 1.
class RenderPass {
 public:
  virtual ~RenderPass() = default;
  virtual void set_pipeline(const RenderPipeline& pipeline) = 0;
  virtual void set_bind_group(std::uint32_t index, const BindGroup& group) = 0;
  virtual void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer) = 0;
  virtual void draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex = 0,
                    std::uint32_t first_instance = 0) = 0;
};

// ---- the renderer's resources shared with the paint callbacks: one value
// per type.

class CallbackResources {
 public:
  // Stores `value`, replacing (and releasing) a value of the same type.
  template <class T>
  void insert(T value) {
    map_[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
  }
  template <class T>
  T* get() {
    auto it = map_.find(std::type_index(typeid(T)));
    return it == map_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  template <class T>
  const T* get() const {
    auto it = map_.find(std::type_index(typeid(T)));
    return it == map_.end() ? nullptr : static_cast<const T*>(it->second.get());
  }
  std::size_t size() const { return map_.size(); }
  void clear() { map_.clear(); }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> map_;
};

// What the shell hands to the application when the window runs on the GPU
// layer. Prepare steps and insertions hold `lock` for writing, paint steps
// for reading.
struct RenderState {
  std::shared_ptr<Device> device;
  std::shared_ptr<Queue> queue;
  TextureFormat target_format = TextureFormat::Bgra8Unorm;
  std::shared_mutex lock;
  CallbackResources resources;
};

}  // namespace corvane::gpu
