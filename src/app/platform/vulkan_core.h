#pragma once
// What the Vulkan shell, its interface renderer and the GPU layer's Vulkan
// implementation share: the instance and the device with its one graphics
// and present queue, error texts, and buffers in host-visible memory.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/platform/vulkan_api.h"

namespace corvane::platform::vk {

// "VK_ERROR_DEVICE_LOST" and the like.
std::string result_name(VkResult result);
// "Vulkan : {what} ({result name})".
std::string error_text(std::string_view what, VkResult result);
// Whether `result` says memory ran short (the host's, the device's or a pool's).
bool is_memory_shortage(VkResult result);
// Throws gpu::OutOfMemory when `result` says memory ran short, else
// std::runtime_error with error_text, when it is not VK_SUCCESS.
void check(VkResult result, std::string_view what);

// The instance and the logical device. Whoever holds it keeps both alive;
// the last holder destroys the device, then the instance.
struct Core {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t queue_family = 0;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memory{};

  Core() = default;
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  ~Core();
};

// A memory type among `type_bits` with all of `wanted`; UINT32_MAX when none.
std::uint32_t find_memory_type(const Core& core, std::uint32_t type_bits, VkMemoryPropertyFlags wanted);

// A buffer in host-visible, coherent memory, mapped for its whole life.
struct HostBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  VkDeviceSize size = 0;
};
VkResult create_host_buffer(const Core& core, VkDeviceSize size, VkBufferUsageFlags usage, HostBuffer& out);
void destroy_host_buffer(const Core& core, HostBuffer& buffer);

// A shader module from SPIR-V bytes, copied into aligned words first.
VkResult create_shader_module(VkDevice device, std::span<const std::uint8_t> spirv, VkShaderModule& out);

// A descriptor pool whose sets may be freed one by one.
VkResult create_descriptor_pool(VkDevice device, std::uint32_t max_sets, std::span<const VkDescriptorPoolSize> sizes,
                                VkDescriptorPool& out);
// One set of `layout` from `pool`; VK_NULL_HANDLE when the pool has no room.
VkDescriptorSet allocate_descriptor_set(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout);

// What a graphics pipeline's maker chooses; the rest is the same for every
// pipeline drawn in the window's render pass: one viewport and one scissor,
// both set while recording, subpass 0.
struct PipelineStates {
  std::span<const VkPipelineShaderStageCreateInfo> stages;
  const VkPipelineVertexInputStateCreateInfo* vertex_input = nullptr;
  const VkPipelineInputAssemblyStateCreateInfo* assembly = nullptr;
  const VkPipelineRasterizationStateCreateInfo* raster = nullptr;
  const VkPipelineMultisampleStateCreateInfo* multisample = nullptr;
  const VkPipelineDepthStencilStateCreateInfo* depth = nullptr;
  const VkPipelineColorBlendStateCreateInfo* blend = nullptr;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkRenderPass pass = VK_NULL_HANDLE;
};
VkResult create_window_pipeline(VkDevice device, const PipelineStates& states, VkPipeline& out);

// The window's render pass: one colour attachment (cleared, kept, then
// presented) and a depth attachment cleared to 1 when the pass begins; one
// sample, one subpass. Pipelines of the interface and of the GPU layer are
// made for a pass of these formats.
VkResult create_window_render_pass(VkDevice device, VkFormat color, VkFormat depth, VkRenderPass& out);

}  // namespace corvane::platform::vk
