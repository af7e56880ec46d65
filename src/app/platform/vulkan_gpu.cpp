/*
 * Implements the gpu layer's device, queue and render-pass interfaces on Vulkan. The device turns
 * each gpu descriptor into a Vulkan object. Buffers, shader modules, layouts and pipelines each
 * keep the shared Core whose device their destructors use, and bind groups share one growing
 * DescriptorPools. Pipelines are built against a render pass made from the window's color and
 * depth formats, and are rejected when their color target, depth format or sample count differ
 * from it. The queue copies straight into a buffer's mapped memory. The render pass records into a
 * caller-owned command buffer, binding pending bind groups at each draw with the layout of the
 * pipeline in use.
 */
#include "app/platform/vulkan_gpu.h"

#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace corvane::platform::vk {

namespace {

// Misuse and foreign objects end here: the message is prefixed and thrown as std::logic_error, so
// callers can catch it.
[[noreturn]] void broken(const std::string& what) { throw std::logic_error("Vulkan : " + what); }

// Each gpu usage flag maps to its Vulkan buffer usage bit, and flags with no Vulkan counterpart
// here are dropped.
VkBufferUsageFlags to_vk_usage(gpu::BufferUsages usage) {
  VkBufferUsageFlags out = 0;
  if (usage & gpu::buffer_usage::COPY_SRC) out |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (usage & gpu::buffer_usage::COPY_DST) out |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (usage & gpu::buffer_usage::INDEX) out |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (usage & gpu::buffer_usage::VERTEX) out |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (usage & gpu::buffer_usage::UNIFORM) out |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  // Vulkan forbids a buffer with zero usage, so an empty or unmapped usage set still yields a
  // valid buffer, usable as a copy target.
  if (out == 0) out = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  return out;
}

// Only vertex and fragment stages exist here, so other stage bits give no Vulkan flag, and an
// empty set gives 0.
VkShaderStageFlags to_vk_stages(gpu::ShaderStages stages) {
  VkShaderStageFlags out = 0;
  if (stages & gpu::shader_stage::VERTEX) out |= VK_SHADER_STAGE_VERTEX_BIT;
  if (stages & gpu::shader_stage::FRAGMENT) out |= VK_SHADER_STAGE_FRAGMENT_BIT;
  return out;
}

VkFormat to_vk_vertex_format(gpu::VertexFormat f) {
  switch (f) {
    case gpu::VertexFormat::Float32x2: return VK_FORMAT_R32G32_SFLOAT;
    case gpu::VertexFormat::Float32x3: return VK_FORMAT_R32G32B32_SFLOAT;
    case gpu::VertexFormat::Float32x4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case gpu::VertexFormat::Unorm8x4: return VK_FORMAT_R8G8B8A8_UNORM;
  }
  // Reached only for a value outside the listed enumerators, for example an integer cast to the
  // enum.
  return VK_FORMAT_UNDEFINED;
}

VkBlendFactor to_vk(gpu::BlendFactor f) {
  switch (f) {
    case gpu::BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
    case gpu::BlendFactor::One: return VK_BLEND_FACTOR_ONE;
    case gpu::BlendFactor::Src: return VK_BLEND_FACTOR_SRC_COLOR;
    case gpu::BlendFactor::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case gpu::BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case gpu::BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case gpu::BlendFactor::Dst: return VK_BLEND_FACTOR_DST_COLOR;
    case gpu::BlendFactor::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case gpu::BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case gpu::BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  }
  // As with the other converters, a value outside the enumerators falls back to a neutral choice
  // instead of failing: factor One here, Add, Always, Keep, TriangleList and Fill below.
  return VK_BLEND_FACTOR_ONE;
}

VkBlendOp to_vk(gpu::BlendOperation op) {
  switch (op) {
    case gpu::BlendOperation::Add: return VK_BLEND_OP_ADD;
    case gpu::BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
    case gpu::BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case gpu::BlendOperation::Min: return VK_BLEND_OP_MIN;
    case gpu::BlendOperation::Max: return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

VkCompareOp to_vk(gpu::CompareFunction c) {
  switch (c) {
    case gpu::CompareFunction::Never: return VK_COMPARE_OP_NEVER;
    case gpu::CompareFunction::Less: return VK_COMPARE_OP_LESS;
    case gpu::CompareFunction::Equal: return VK_COMPARE_OP_EQUAL;
    case gpu::CompareFunction::LessEqual: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case gpu::CompareFunction::Greater: return VK_COMPARE_OP_GREATER;
    case gpu::CompareFunction::NotEqual: return VK_COMPARE_OP_NOT_EQUAL;
    case gpu::CompareFunction::GreaterEqual: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case gpu::CompareFunction::Always: return VK_COMPARE_OP_ALWAYS;
  }
  return VK_COMPARE_OP_ALWAYS;
}

VkStencilOp to_vk(gpu::StencilOperation op) {
  switch (op) {
    case gpu::StencilOperation::Keep: return VK_STENCIL_OP_KEEP;
    case gpu::StencilOperation::Zero: return VK_STENCIL_OP_ZERO;
    case gpu::StencilOperation::Replace: return VK_STENCIL_OP_REPLACE;
    case gpu::StencilOperation::Invert: return VK_STENCIL_OP_INVERT;
    case gpu::StencilOperation::IncrementClamp: return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case gpu::StencilOperation::DecrementClamp: return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case gpu::StencilOperation::IncrementWrap: return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case gpu::StencilOperation::DecrementWrap: return VK_STENCIL_OP_DECREMENT_AND_WRAP;
  }
  return VK_STENCIL_OP_KEEP;
}

// Both faces share one read mask and one write mask from the whole stencil state, so the front and
// back results differ only in their operations and compare function.
VkStencilOpState to_vk(const gpu::StencilFaceState& s, const gpu::StencilState& state) {
  VkStencilOpState out{};
  out.failOp = to_vk(s.fail_op);
  out.passOp = to_vk(s.pass_op);
  out.depthFailOp = to_vk(s.depth_fail_op);
  out.compareOp = to_vk(s.compare);
  out.compareMask = state.read_mask;
  out.writeMask = state.write_mask;
  return out;
}

VkPrimitiveTopology to_vk(gpu::PrimitiveTopology t) {
  switch (t) {
    case gpu::PrimitiveTopology::PointList: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case gpu::PrimitiveTopology::LineList: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case gpu::PrimitiveTopology::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case gpu::PrimitiveTopology::TriangleList: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case gpu::PrimitiveTopology::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  }
  return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

VkPolygonMode to_vk(gpu::PolygonMode m) {
  switch (m) {
    case gpu::PolygonMode::Fill: return VK_POLYGON_MODE_FILL;
    case gpu::PolygonMode::Line: return VK_POLYGON_MODE_LINE;
    case gpu::PolygonMode::Point: return VK_POLYGON_MODE_POINT;
  }
  return VK_POLYGON_MODE_FILL;
}

// Maps a plain sample count to its Vulkan bit: 4 gives VK_SAMPLE_COUNT_4_BIT, while 3 or 32 is not
// a supported count and throws.
VkSampleCountFlagBits to_vk_samples(std::uint32_t count) {
  switch (count) {
    case 1: return VK_SAMPLE_COUNT_1_BIT;
    case 2: return VK_SAMPLE_COUNT_2_BIT;
    case 4: return VK_SAMPLE_COUNT_4_BIT;
    case 8: return VK_SAMPLE_COUNT_8_BIT;
    case 16: return VK_SAMPLE_COUNT_16_BIT;
    default: broken("nombre d'échantillons non pris en charge");
  }
}

// ---- objects

class VulkanBuffer final : public gpu::Buffer {
 public:
  // The host buffer is made at the descriptor's size with the converted usage. Its memory is
  // mapped, which is what the queue's write_buffer copies into.
  VulkanBuffer(std::shared_ptr<Core> core, const gpu::BufferDescriptor& d) : gpu::Buffer(d), core_(std::move(core)) {
    check(create_host_buffer(*core_, d.size, to_vk_usage(d.usage), memory_), "tampon « " + d.label + " » impossible");
  }
  ~VulkanBuffer() override { destroy_host_buffer(*core_, memory_); }
  VkBuffer handle() const { return memory_.buffer; }
  void* mapped() const { return memory_.mapped; }

 private:
  std::shared_ptr<Core> core_;
  HostBuffer memory_;
};

class VulkanShaderModule final : public gpu::ShaderModule {
 public:
  // Makes one Vulkan module per entry point from that entry's own SPIR-V, keyed by entry name.
  VulkanShaderModule(std::shared_ptr<Core> core, const gpu::ShaderModuleDescriptor& d)
      : gpu::ShaderModule(d), core_(std::move(core)) {
    for (const gpu::ShaderEntryPoint& e : d.entry_points) {
      // SPIR-V is a stream of 32-bit words, so empty code or a byte size that is not a multiple of
      // 4 is rejected before Vulkan sees it.
      if (e.spirv.empty() || e.spirv.size() % 4 != 0) {
        // The modules made for earlier entries are destroyed first, because a destructor does not
        // run for an object whose constructor throws.
        release();
        broken("SPIR-V invalide pour le point d'entrée " + e.name);
      }
      VkShaderModule m = VK_NULL_HANDLE;
      const VkResult r = create_shader_module(core_->device, e.spirv, m);
      if (r != VK_SUCCESS) {
        release();
        check(r, "module de shader « " + d.label + " » impossible");
      }
      // A repeated entry name overwrites the map slot, so only the last module made under that
      // name stays reachable.
      modules_[e.name] = m;
    }
  }
  ~VulkanShaderModule() override { release(); }
  // Gives a null handle for an unknown entry name, instead of inserting one as operator[] would.
  VkShaderModule module_of(const std::string& entry) const {
    auto it = modules_.find(entry);
    return it == modules_.end() ? VK_NULL_HANDLE : it->second;
  }

 private:
  void release() {
    for (auto& [name, m] : modules_) vkDestroyShaderModule(core_->device, m, nullptr);
    modules_.clear();
  }
  std::shared_ptr<Core> core_;
  std::map<std::string, VkShaderModule> modules_;
};

class VulkanBindGroupLayout final : public gpu::BindGroupLayout {
 public:
  // Every entry becomes a single uniform-buffer binding, dynamic when the entry asks for a dynamic
  // offset, with the entry's stage visibility.
  VulkanBindGroupLayout(std::shared_ptr<Core> core, const gpu::BindGroupLayoutDescriptor& d)
      : gpu::BindGroupLayout(d), core_(std::move(core)) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const gpu::BindGroupLayoutEntry& e : d.entries) {
      VkDescriptorSetLayoutBinding b{};
      b.binding = e.binding;
      b.descriptorType =
          e.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      b.descriptorCount = 1;
      b.stageFlags = to_vk_stages(e.visibility);
      bindings.push_back(b);
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    check(vkCreateDescriptorSetLayout(core_->device, &info, nullptr, &layout_),
          "disposition de groupe « " + d.label + " » impossible");
  }
  ~VulkanBindGroupLayout() override { vkDestroyDescriptorSetLayout(core_->device, layout_, nullptr); }
  VkDescriptorSetLayout handle() const { return layout_; }

 private:
  std::shared_ptr<Core> core_;
  VkDescriptorSetLayout layout_ = VK_NULL_HANDLE;
};

// Descriptor pools for uniform-buffer bind groups, a new pool when the
// others are full.
class DescriptorPools {
 public:
  // Owns every pool it creates and destroys them all at once, so sets made from it stay valid for
  // as long as some holder of the shared instance lives.
  explicit DescriptorPools(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  ~DescriptorPools() {
    for (VkDescriptorPool p : pools_) vkDestroyDescriptorPool(core_->device, p, nullptr);
  }
  DescriptorPools(const DescriptorPools&) = delete;
  DescriptorPools& operator=(const DescriptorPools&) = delete;

  // Tries the existing pools in creation order; a null set from a pool means it is full, and the
  // next pool is tried.
  std::pair<VkDescriptorPool, VkDescriptorSet> allocate(VkDescriptorSetLayout layout) {
    for (VkDescriptorPool p : pools_) {
      if (VkDescriptorSet s = allocate_descriptor_set(core_->device, p, layout)) return {p, s};
    }
    // A new pool holds up to 64 sets, with room for 256 plain uniform-buffer descriptors and 64
    // dynamic ones, so on average four plain bindings and one dynamic binding per set.
    constexpr std::uint32_t SETS = 64;
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, SETS * 4},
                                           {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, SETS}};
    VkDescriptorPool pool = VK_NULL_HANDLE;
    check(create_descriptor_pool(core_->device, SETS, sizes, pool), "réserve de descripteurs impossible");
    pools_.push_back(pool);
    // The layout is tried once on the fresh pool; a layout needing more than the pool holds, for
    // example 300 plain uniform buffers, still gets no set and is reported as out of pool memory.
    VkDescriptorSet s = allocate_descriptor_set(core_->device, pool, layout);
    if (!s) check(VK_ERROR_OUT_OF_POOL_MEMORY, "groupe de liaison impossible");
    return {pool, s};
  }
  // Returns the set to the pool it came from, which is why bind groups keep that pool alongside
  // their set.
  void release(VkDescriptorPool pool, VkDescriptorSet set) { vkFreeDescriptorSets(core_->device, pool, 1, &set); }
  VkDevice device() const { return core_->device; }

 private:
  std::shared_ptr<Core> core_;
  std::vector<VkDescriptorPool> pools_;
};

// A gpu object made by another backend fails the dynamic_cast and is reported with the given kind
// of object in the message, instead of being used as a Vulkan one.
template <class T, class Base>
const T& as_vulkan(const Base& object, const char* what) {
  const T* v = dynamic_cast<const T*>(&object);
  if (!v) broken(std::string(what) + " d'un autre périphérique");
  return *v;
}

class VulkanBindGroup final : public gpu::BindGroup {
 public:
  // Checks every entry before taking a set, so a missing or foreign buffer throws before any set
  // is allocated and nothing is left to free.
  VulkanBindGroup(std::shared_ptr<DescriptorPools> pools, const gpu::BindGroupDescriptor& d)
      : gpu::BindGroup(d), pools_(std::move(pools)) {
    if (!d.layout) broken("groupe de liaison sans disposition");
    const auto& layout = as_vulkan<VulkanBindGroupLayout>(*d.layout, "disposition");
    // Both vectors are sized before any pointer is taken, so each write's pBufferInfo points into
    // storage that is never reallocated.
    std::vector<VkDescriptorBufferInfo> infos(d.entries.size());
    std::vector<VkWriteDescriptorSet> writes(d.entries.size());
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
      if (!d.entries[i].resource.buffer) broken("liaison sans tampon");
      infos[i].buffer = as_vulkan<VulkanBuffer>(*d.entries[i].resource.buffer, "tampon").handle();
    }
    // The set's pool is kept so that the destructor can free the set back to the same pool.
    std::tie(pool_, set_) = pools_->allocate(layout.handle());
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
      const gpu::BindGroupEntry& e = d.entries[i];
      infos[i].offset = e.resource.offset;
      // Without a size the binding spans from the offset to the end of the buffer.
      infos[i].range = e.resource.size ? *e.resource.size : VK_WHOLE_SIZE;
      // The descriptor type must match the one the layout declared for this binding, so it is
      // looked up by binding number. A binding the layout does not list stays a plain uniform
      // buffer.
      VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      for (const gpu::BindGroupLayoutEntry& le : d.layout->descriptor().entries) {
        if (le.binding == e.binding && le.has_dynamic_offset) type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
      }
      writes[i] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
      writes[i].dstSet = set_;
      writes[i].dstBinding = e.binding;
      writes[i].descriptorCount = 1;
      writes[i].descriptorType = type;
      writes[i].pBufferInfo = &infos[i];
    }
    vkUpdateDescriptorSets(pools_->device(), static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
  }
  // Frees only this set; the shared pools object, and with it the pool, may outlive the device
  // that made this group.
  ~VulkanBindGroup() override { pools_->release(pool_, set_); }
  VkDescriptorSet handle() const { return set_; }

 private:
  std::shared_ptr<DescriptorPools> pools_;
  VkDescriptorPool pool_ = VK_NULL_HANDLE;
  VkDescriptorSet set_ = VK_NULL_HANDLE;
};

class VulkanPipelineLayout final : public gpu::PipelineLayout {
 public:
  VulkanPipelineLayout(std::shared_ptr<Core> core, const gpu::PipelineLayoutDescriptor& d)
      : gpu::PipelineLayout(d), core_(std::move(core)) {
    std::vector<VkDescriptorSetLayout> sets;
    for (const auto& l : d.bind_group_layouts) {
      if (!l) broken("disposition de pipeline incomplète");
      sets.push_back(as_vulkan<VulkanBindGroupLayout>(*l, "disposition").handle());
    }
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
    info.pSetLayouts = sets.data();
    check(vkCreatePipelineLayout(core_->device, &info, nullptr, &layout_),
          "disposition de pipeline « " + d.label + " » impossible");
  }
  ~VulkanPipelineLayout() override { vkDestroyPipelineLayout(core_->device, layout_, nullptr); }
  VkPipelineLayout handle() const { return layout_; }

 private:
  std::shared_ptr<Core> core_;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
};

class VulkanRenderPipeline final : public gpu::RenderPipeline {
 public:
  // Takes ownership of a pipeline already made by VulkanDevice::create_render_pipeline and
  // destroys it with the object.
  VulkanRenderPipeline(std::shared_ptr<Core> core, const gpu::RenderPipelineDescriptor& d, VkPipeline pipeline)
      : gpu::RenderPipeline(d), core_(std::move(core)), pipeline_(pipeline) {}
  ~VulkanRenderPipeline() override { vkDestroyPipeline(core_->device, pipeline_, nullptr); }
  VkPipeline handle() const { return pipeline_; }
  // The layout is read from the descriptor each time; create_render_pipeline rejected a null
  // layout, so the dereference has a target.
  VkPipelineLayout layout() const {
    return as_vulkan<VulkanPipelineLayout>(*descriptor().layout, "disposition").handle();
  }

 private:
  std::shared_ptr<Core> core_;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
};

// ---- device, queue, pass

class VulkanDevice final : public gpu::Device {
 public:
  VulkanDevice(std::shared_ptr<Core> core, gpu::TextureFormat color, gpu::TextureFormat depth)
      : core_(std::move(core)), pools_(std::make_shared<DescriptorPools>(core_)), color_(color), depth_(depth) {
    // A render pass of the shell's formats: pipelines made for it are
    // compatible with the shell's own.
    check(create_window_render_pass(core_->device, to_vk_format(color), to_vk_format(depth), compatible_pass_),
          "passe de rendu impossible");
  }
  ~VulkanDevice() override { vkDestroyRenderPass(core_->device, compatible_pass_, nullptr); }

  // Each factory shares the device's Core with the new object, and bind groups also share the
  // device's one DescriptorPools.
  std::shared_ptr<gpu::Buffer> create_buffer(const gpu::BufferDescriptor& d) override {
    return std::make_shared<VulkanBuffer>(core_, d);
  }
  std::shared_ptr<gpu::ShaderModule> create_shader_module(const gpu::ShaderModuleDescriptor& d) override {
    return std::make_shared<VulkanShaderModule>(core_, d);
  }
  std::shared_ptr<gpu::BindGroupLayout> create_bind_group_layout(const gpu::BindGroupLayoutDescriptor& d) override {
    return std::make_shared<VulkanBindGroupLayout>(core_, d);
  }
  std::shared_ptr<gpu::BindGroup> create_bind_group(const gpu::BindGroupDescriptor& d) override {
    return std::make_shared<VulkanBindGroup>(pools_, d);
  }
  std::shared_ptr<gpu::PipelineLayout> create_pipeline_layout(const gpu::PipelineLayoutDescriptor& d) override {
    return std::make_shared<VulkanPipelineLayout>(core_, d);
  }
  std::shared_ptr<gpu::RenderPipeline> create_render_pipeline(const gpu::RenderPipelineDescriptor& d) override;

 private:
  std::shared_ptr<Core> core_;
  std::shared_ptr<DescriptorPools> pools_;
  gpu::TextureFormat color_, depth_;
  VkRenderPass compatible_pass_ = VK_NULL_HANDLE;
};

// Builds every fixed-function state from the descriptor and then checks it against the window's
// render pass, throwing on any mismatch. The create-info structs point at locals of this function,
// so they stay valid through the create_window_pipeline call at the end.
std::shared_ptr<gpu::RenderPipeline> VulkanDevice::create_render_pipeline(const gpu::RenderPipelineDescriptor& d) {
  if (!d.layout) broken("pipeline « " + d.label + " » sans disposition");
  const auto& layout = as_vulkan<VulkanPipelineLayout>(*d.layout, "disposition");

  std::vector<VkPipelineShaderStageCreateInfo> stages;
  // Checks that the module exists and that it has the named entry for the expected stage; a
  // vertex-stage entry given as the fragment entry, for example, is rejected.
  auto add_stage = [&](const std::shared_ptr<gpu::ShaderModule>& module, const std::string& entry,
                       gpu::ShaderStage stage) {
    if (!module) broken("pipeline « " + d.label + " » sans module de shader");
    const gpu::ShaderEntryPoint* e = module->entry_point(entry);
    if (!e || e->stage != stage) broken("point d'entrée absent : " + entry);
    VkPipelineShaderStageCreateInfo s{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    s.stage = stage == gpu::ShaderStage::Vertex ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    s.module = as_vulkan<VulkanShaderModule>(*module, "module").module_of(entry);
    // The entry name points into the module's descriptor, which the descriptor d keeps alive
    // during pipeline creation.
    s.pName = e->name.c_str();
    stages.push_back(s);
  };
  add_stage(d.vertex.module, d.vertex.entry_point, gpu::ShaderStage::Vertex);
  if (d.fragment) add_stage(d.fragment->module, d.fragment->entry_point, gpu::ShaderStage::Fragment);

  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  // Binding numbers are positions in the buffers list, matching the slot later passed to
  // set_vertex_buffer; each attribute refers to the binding of the buffer it belongs to.
  for (std::size_t i = 0; i < d.vertex.buffers.size(); ++i) {
    const gpu::VertexBufferLayout& b = d.vertex.buffers[i];
    bindings.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(b.array_stride),
                        b.step_mode == gpu::VertexStepMode::Vertex ? VK_VERTEX_INPUT_RATE_VERTEX
                                                                   : VK_VERTEX_INPUT_RATE_INSTANCE});
    for (const gpu::VertexAttribute& a : b.attributes) {
      attributes.push_back({a.shader_location, static_cast<std::uint32_t>(i), to_vk_vertex_format(a.format),
                            static_cast<std::uint32_t>(a.offset)});
    }
  }
  VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vertex_input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
  vertex_input.pVertexBindingDescriptions = bindings.data();
  vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  vertex_input.pVertexAttributeDescriptions = attributes.data();

  VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = to_vk(d.primitive.topology);

  VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = to_vk(d.primitive.polygon_mode);
  // No cull mode means culling is off; otherwise only front or back faces are culled.
  raster.cullMode = !d.primitive.cull_mode                      ? VK_CULL_MODE_NONE
                    : *d.primitive.cull_mode == gpu::Face::Front ? VK_CULL_MODE_FRONT_BIT
                                                                 : VK_CULL_MODE_BACK_BIT;
  raster.frontFace =
      d.primitive.front_face == gpu::FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  // Vulkan requires a line width of 1.0 unless wide lines are enabled, and this state is set
  // statically.
  raster.lineWidth = 1.0f;

  VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = to_vk_samples(d.multisample.count);
  // The window pass has a single sample, so any other valid count, such as 4, is rejected after
  // conversion.
  if (multisample.rasterizationSamples != VK_SAMPLE_COUNT_1_BIT) broken("le rendu de la fenêtre a un échantillon");
  // Vulkan reads one 32-bit word of sample mask for one sample, so only the low 32 bits of the
  // mask are kept.
  const VkSampleMask sample_mask = static_cast<VkSampleMask>(d.multisample.mask & 0xFFFFFFFFu);
  multisample.pSampleMask = &sample_mask;
  multisample.alphaToCoverageEnable = d.multisample.alpha_to_coverage_enabled ? VK_TRUE : VK_FALSE;

  VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  // Without a depth-stencil state the test stays disabled, since the rest of the struct is
  // zero-initialized, and writes stay off.
  depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  if (d.depth_stencil) {
    const gpu::DepthStencilState& ds = *d.depth_stencil;
    // The pipeline must match the window's depth attachment, so only the window's own depth format
    // is accepted.
    if (ds.format != depth_) broken("format de profondeur différent de celui de la fenêtre");
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = ds.depth_write_enabled ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = to_vk(ds.depth_compare);
    // A stencil state equal to the default one means no stencil use, so the test is enabled only
    // when some field differs.
    depth.stencilTestEnable = ds.stencil == gpu::StencilState{} ? VK_FALSE : VK_TRUE;
    depth.front = to_vk(ds.stencil.front, ds.stencil);
    depth.back = to_vk(ds.stencil.back, ds.stencil);
    // Depth bias is enabled only when the bias differs from the default state; the constant is
    // converted to float for Vulkan.
    if (ds.bias != gpu::DepthBiasState{}) {
      raster.depthBiasEnable = VK_TRUE;
      raster.depthBiasConstantFactor = static_cast<float>(ds.bias.constant);
      raster.depthBiasSlopeFactor = ds.bias.slope_scale;
      raster.depthBiasClamp = ds.bias.clamp;
    }
  }

  std::vector<VkPipelineColorBlendAttachmentState> blends;
  if (d.fragment) {
    // Exactly one color target, in the window's color format, matches the window pass's single
    // color attachment; two targets, or a different format, throw.
    if (d.fragment->targets.size() != 1 || d.fragment->targets[0].format != color_) {
      broken("cible de couleur différente de celle de la fenêtre");
    }
    for (const gpu::ColorTargetState& t : d.fragment->targets) {
      VkPipelineColorBlendAttachmentState b{};
      // Without a blend state, blending stays off from the zero-initialized struct and colors are
      // written as the shader outputs them.
      if (t.blend) {
        b.blendEnable = VK_TRUE;
        b.srcColorBlendFactor = to_vk(t.blend->color.src_factor);
        b.dstColorBlendFactor = to_vk(t.blend->color.dst_factor);
        b.colorBlendOp = to_vk(t.blend->color.operation);
        b.srcAlphaBlendFactor = to_vk(t.blend->alpha.src_factor);
        b.dstAlphaBlendFactor = to_vk(t.blend->alpha.dst_factor);
        b.alphaBlendOp = to_vk(t.blend->alpha.operation);
      }
      if (t.write_mask & gpu::color_writes::RED) b.colorWriteMask |= VK_COLOR_COMPONENT_R_BIT;
      if (t.write_mask & gpu::color_writes::GREEN) b.colorWriteMask |= VK_COLOR_COMPONENT_G_BIT;
      if (t.write_mask & gpu::color_writes::BLUE) b.colorWriteMask |= VK_COLOR_COMPONENT_B_BIT;
      if (t.write_mask & gpu::color_writes::ALPHA) b.colorWriteMask |= VK_COLOR_COMPONENT_A_BIT;
      blends.push_back(b);
    }
  } else {
    // A pipeline with no fragment stage still declares one attachment state, whose zero write mask
    // leaves the color untouched.
    blends.push_back(VkPipelineColorBlendAttachmentState{});  // nothing written
  }
  VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
  blend.pAttachments = blends.data();

  const PipelineStates states{.stages = stages, .vertex_input = &vertex_input, .assembly = &assembly,
                              .raster = &raster, .multisample = &multisample, .depth = &depth, .blend = &blend,
                              .layout = layout.handle(), .pass = compatible_pass_};
  VkPipeline pipeline = VK_NULL_HANDLE;
  check(create_window_pipeline(core_->device, states, pipeline), "pipeline « " + d.label + " » impossible");
  // The descriptor is kept in the new object, which keeps the layout and modules it refers to.
  return std::make_shared<VulkanRenderPipeline>(core_, d, pipeline);
}

class VulkanQueue final : public gpu::Queue {
 public:
  explicit VulkanQueue(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  // Copies at once into the buffer's mapped memory, with no staging and no recorded command.
  void write_buffer(gpu::Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> data) override {
    const auto& b = as_vulkan<VulkanBuffer>(buffer, "tampon");
    // The offset is checked before subtracting it, so the difference cannot wrap: in a 256-byte
    // buffer at offset 200, 64 bytes fail because 64 is more than 56.
    if (offset > buffer.size() || data.size() > buffer.size() - offset) {
      broken("écriture hors du tampon « " + buffer.label() + " »");
    }
    // An empty write does nothing, not even a memcpy with a zero length.
    if (!data.empty()) std::memcpy(static_cast<std::uint8_t*>(b.mapped()) + offset, data.data(), data.size());
  }

 private:
  std::shared_ptr<Core> core_;
};

class VulkanRenderPass final : public gpu::RenderPass {
 public:
  // Records into a command buffer owned by the caller, which must stay in a recording state for
  // the pass's lifetime.
  explicit VulkanRenderPass(VkCommandBuffer cmd) : cmd_(cmd) {}
  // Switching pipelines marks the groups dirty, because they must be bound again with the new
  // pipeline's layout.
  void set_pipeline(const gpu::RenderPipeline& pipeline) override {
    pipeline_ = &as_vulkan<VulkanRenderPipeline>(pipeline, "pipeline");
    vkCmdBindPipeline(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_->handle());
    groups_dirty_ = true;
  }
  void set_bind_group(std::uint32_t index, const gpu::BindGroup& group) override {
    // Groups are kept by set index in a vector that grows on demand: setting index 2 on an empty
    // pass leaves indices 0 and 1 null.
    if (groups_.size() <= index) groups_.resize(index + 1, VK_NULL_HANDLE);
    groups_[index] = as_vulkan<VulkanBindGroup>(group, "groupe de liaison").handle();
    groups_dirty_ = true;
  }
  void set_vertex_buffer(std::uint32_t slot, const gpu::Buffer& buffer) override {
    // Vertex buffers are bound at once from offset 0, since binding them does not depend on the
    // pipeline layout.
    const VkBuffer b = as_vulkan<VulkanBuffer>(buffer, "tampon").handle();
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cmd_, slot, 1, &b, &offset);
  }
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
            std::uint32_t first_instance) override {
    if (!pipeline_) broken("tracé sans pipeline");
    // All recorded groups are bound again at the first draw after any change, and later draws with
    // no change bind nothing; null slots are skipped.
    if (groups_dirty_) {
      // Bind groups are bound with the layout of the pipeline in use, as
      // they may be set before the pipeline.
      for (std::uint32_t i = 0; i < groups_.size(); ++i) {
        if (groups_[i] == VK_NULL_HANDLE) continue;
        vkCmdBindDescriptorSets(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_->layout(), i, 1, &groups_[i], 0,
                                nullptr);
      }
      groups_dirty_ = false;
    }
    vkCmdDraw(cmd_, vertex_count, instance_count, first_vertex, first_instance);
  }

 private:
  VkCommandBuffer cmd_;
  const VulkanRenderPipeline* pipeline_ = nullptr;
  std::vector<VkDescriptorSet> groups_;
  bool groups_dirty_ = false;
};

}  // namespace

// Maps the three gpu texture formats to Vulkan; from_vk_format below is its inverse over the same
// three.
VkFormat to_vk_format(gpu::TextureFormat format) {
  switch (format) {
    case gpu::TextureFormat::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case gpu::TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case gpu::TextureFormat::Depth32Float: return VK_FORMAT_D32_SFLOAT;
  }
  return VK_FORMAT_UNDEFINED;
}

// Any Vulkan format other than these three has no gpu counterpart and gives an empty result.
std::optional<gpu::TextureFormat> from_vk_format(VkFormat format) {
  switch (format) {
    case VK_FORMAT_B8G8R8A8_UNORM: return gpu::TextureFormat::Bgra8Unorm;
    case VK_FORMAT_R8G8B8A8_UNORM: return gpu::TextureFormat::Rgba8Unorm;
    case VK_FORMAT_D32_SFLOAT: return gpu::TextureFormat::Depth32Float;
    default: return std::nullopt;
  }
}

// The window's color and depth formats given here decide which pipelines the device will accept.
std::shared_ptr<gpu::Device> make_gpu_device(std::shared_ptr<Core> core, gpu::TextureFormat color,
                                             gpu::TextureFormat depth) {
  return std::make_shared<VulkanDevice>(std::move(core), color, depth);
}

std::shared_ptr<gpu::Queue> make_gpu_queue(std::shared_ptr<Core> core) {
  return std::make_shared<VulkanQueue>(std::move(core));
}

// The pass keeps only the raw command buffer and owns none of the objects that are set on it.
std::unique_ptr<gpu::RenderPass> make_gpu_render_pass(VkCommandBuffer cmd) {
  return std::make_unique<VulkanRenderPass>(cmd);
}

}  // namespace corvane::platform::vk
