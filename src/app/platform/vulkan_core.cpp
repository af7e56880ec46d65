/*
 * Converts VkResult codes into names, error text and exceptions, and provides the building blocks
 * shared by the Vulkan code: device and instance teardown, memory type lookup, mapped host
 * buffers, shader modules, descriptor pools and sets, and the window's render pass and pipelines.
 * check is the common way to turn a result into an exception: memory-shortage codes become
 * gpu::OutOfMemory and other failures become std::runtime_error built from error_text.
 * create_host_buffer picks memory through find_memory_type and, when a step after buffer creation
 * fails, releases what it made through destroy_host_buffer. create_window_pipeline fixes subpass 0
 * and a dynamic viewport and scissor, so its pipelines are meant for the pass from
 * create_window_render_pass.
 */
#include "app/platform/vulkan_core.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "app/platform/gpu.h"

namespace corvane::platform::vk {

// Codes not listed here fall to the default, which prints "VkResult " followed by the code's
// integer value, so an unexpected code still appears in the error text.
std::string result_name(VkResult result) {
  switch (result) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_INCOMPLETE: return "VK_INCOMPLETE";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_FRAGMENTED_POOL: return "VK_ERROR_FRAGMENTED_POOL";
    case VK_ERROR_OUT_OF_POOL_MEMORY: return "VK_ERROR_OUT_OF_POOL_MEMORY";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    default: return fmt::format("VkResult {}", static_cast<int>(result));
  }
}

std::string error_text(std::string_view what, VkResult result) {
  return fmt::format("Vulkan : {} ({})", what, result_name(result));
}

// A fragmented descriptor pool counts as a shortage too, so callers handle it the same way as
// running out of host or device memory.
bool is_memory_shortage(VkResult result) {
  return result == VK_ERROR_OUT_OF_HOST_MEMORY || result == VK_ERROR_OUT_OF_DEVICE_MEMORY ||
         result == VK_ERROR_OUT_OF_POOL_MEMORY || result == VK_ERROR_FRAGMENTED_POOL;
}

// Only VK_SUCCESS passes; every other code throws, including non-error codes such as
// VK_SUBOPTIMAL_KHR or VK_INCOMPLETE.
void check(VkResult result, std::string_view what) {
  if (result == VK_SUCCESS) return;
  if (is_memory_shortage(result)) throw gpu::OutOfMemory();
  throw std::runtime_error(error_text(what, result));
}

// The device is idled before it is destroyed so that no submitted work still uses it. It is
// destroyed before the instance because it was created from that instance.
Core::~Core() {
  if (device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device);
    vkDestroyDevice(device, nullptr);
  }
  // The instance's functions are missing when fetching them failed.
  if (instance != VK_NULL_HANDLE && vkDestroyInstance) vkDestroyInstance(instance, nullptr);
}

// Bit i of type_bits allows memory type i. The lowest allowed index whose flags contain every bit
// of wanted is returned. For example, with type_bits 0b0110, only types 1 and 2 are tested, in
// that order. With wanted 0, the first allowed type matches.
std::uint32_t find_memory_type(const Core& core, std::uint32_t type_bits, VkMemoryPropertyFlags wanted) {
  for (std::uint32_t i = 0; i < core.memory.memoryTypeCount; ++i) {
    if ((type_bits & (1u << i)) && (core.memory.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  }
  return UINT32_MAX;
}

VkResult create_host_buffer(const Core& core, VkDeviceSize size, VkBufferUsageFlags usage, HostBuffer& out) {
  // Reset first, so a failed call leaves out empty and does not keep stale handles from an earlier
  // buffer.
  out = {};
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  // Vulkan rejects zero-size buffers, so a request for 0 bytes creates a 4-byte buffer. out.size
  // still records the requested 0.
  info.size = size > 0 ? size : 4;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult r = vkCreateBuffer(core.device, &info, nullptr, &out.buffer);
  if (r != VK_SUCCESS) return r;
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(core.device, out.buffer, &req);
  // Coherent memory means writes through the mapped pointer reach the device without explicit
  // flushes.
  const std::uint32_t type = find_memory_type(core, req.memoryTypeBits,
                                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  if (type == UINT32_MAX) {
    destroy_host_buffer(core, out);
    // Having no suitable memory type is reported as device-memory shortage, so check and
    // is_memory_shortage treat it as running out of memory.
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = type;
  r = vkAllocateMemory(core.device, &alloc, nullptr, &out.memory);
  // Binding and mapping each run only if the previous step succeeded, so r holds the first
  // failure.
  if (r == VK_SUCCESS) r = vkBindBufferMemory(core.device, out.buffer, out.memory, 0);
  // The whole allocation is mapped once and stays mapped until destroy_host_buffer.
  if (r == VK_SUCCESS) r = vkMapMemory(core.device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped);
  if (r != VK_SUCCESS) {
    destroy_host_buffer(core, out);
    return r;
  }
  // The requested size is stored, not req.size. Callers compare against it to decide whether the
  // buffer is big enough.
  out.size = size;
  return VK_SUCCESS;
}

// Each handle is checked, so this also releases a partly built buffer. Memory is unmapped before
// it is freed. The final reset makes a second call do nothing.
void destroy_host_buffer(const Core& core, HostBuffer& buffer) {
  if (buffer.memory != VK_NULL_HANDLE && buffer.mapped) vkUnmapMemory(core.device, buffer.memory);
  if (buffer.buffer != VK_NULL_HANDLE) vkDestroyBuffer(core.device, buffer.buffer, nullptr);
  if (buffer.memory != VK_NULL_HANDLE) vkFreeMemory(core.device, buffer.memory, nullptr);
  buffer = {};
}

VkResult create_shader_module(VkDevice device, std::span<const std::uint8_t> spirv, VkShaderModule& out) {
  // pCode must point to 32-bit words, so the bytes are copied into a uint32_t vector for
  // alignment. The count rounds up, for example 10 bytes gives 3 words, and the vector's zeroed
  // tail fills the gap.
  std::vector<std::uint32_t> words((spirv.size() + 3) / 4);
  if (!spirv.empty()) std::memcpy(words.data(), spirv.data(), spirv.size());
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  // codeSize stays the byte count from the span, not the rounded word size.
  info.codeSize = spirv.size();
  info.pCode = words.data();
  return vkCreateShaderModule(device, &info, nullptr, &out);
}

VkResult create_descriptor_pool(VkDevice device, std::uint32_t max_sets, std::span<const VkDescriptorPoolSize> sizes,
                                VkDescriptorPool& out) {
  VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  // This flag lets sets be returned one at a time with vkFreeDescriptorSets instead of only by
  // resetting the whole pool.
  info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  info.maxSets = max_sets;
  info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
  info.pPoolSizes = sizes.data();
  return vkCreateDescriptorPool(device, &info, nullptr, &out);
}

VkDescriptorSet allocate_descriptor_set(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout) {
  VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  info.descriptorPool = pool;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  // Any allocation failure gives VK_NULL_HANDLE, not only a full pool, so callers cannot tell the
  // causes apart.
  return vkAllocateDescriptorSets(device, &info, &set) == VK_SUCCESS ? set : VK_NULL_HANDLE;
}

VkResult create_window_pipeline(VkDevice device, const PipelineStates& states, VkPipeline& out) {
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // Counts are 1 and the pointers stay null because both viewport and scissor are dynamic. Command
  // buffers must set them with vkCmdSetViewport and vkCmdSetScissor before drawing.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  const VkDynamicState dynamic_states[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;
  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.stageCount = static_cast<std::uint32_t>(states.stages.size());
  info.pStages = states.stages.data();
  info.pVertexInputState = states.vertex_input;
  info.pInputAssemblyState = states.assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = states.raster;
  info.pMultisampleState = states.multisample;
  info.pDepthStencilState = states.depth;
  info.pColorBlendState = states.blend;
  info.pDynamicState = &dynamic;
  info.layout = states.layout;
  info.renderPass = states.pass;
  info.subpass = 0;
  // The pointers in states only need to live for this call; no pipeline cache is used.
  return vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &out);
}

VkResult create_window_render_pass(VkDevice device, VkFormat color, VkFormat depth, VkRenderPass& out) {
  VkAttachmentDescription attachments[2]{};
  attachments[0].format = color;
  attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
  attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // UNDEFINED lets the driver discard old contents, which is fine because the load op clears them.
  attachments[0].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  attachments[0].finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  // The depth attachment starts as a copy of the colour one, so it is also cleared on load with
  // one sample. Only its format, store op and final layout differ.
  attachments[1] = attachments[0];
  attachments[1].format = depth;
  attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  VkAttachmentReference color_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &color_ref;
  subpass.pDepthStencilAttachment = &depth_ref;
  // The previous frame's writes to the colour and depth images come first.
  VkSubpassDependency dependency{};
  dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
  dependency.dstSubpass = 0;
  dependency.srcStageMask =
      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  dependency.dstStageMask =
      VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
  dependency.srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                             VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
  info.attachmentCount = 2;
  info.pAttachments = attachments;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  info.dependencyCount = 1;
  info.pDependencies = &dependency;
  return vkCreateRenderPass(device, &info, nullptr, &out);
}

}  // namespace corvane::platform::vk
