#pragma once
// The Vulkan functions the renderer calls, fetched at run time through the
// system's loader library (libvulkan.so.1 on Linux, vulkan-1.dll on Windows)
// instead of linked: a machine without Vulkan still starts the program, and
// only the GPU renderer fails, with a message. The whole program is built
// with VK_NO_PROTOTYPES, so <vulkan/vulkan.h> declares no functions and the
// names below are these pointers.

#include <vulkan/vulkan.h>

#include "core/result.h"

// Functions that need no instance.
#define CORVANE_VULKAN_GLOBAL_FUNCTIONS(X) \
  X(vkCreateInstance)

// Functions of an instance and of its devices (fetched through the instance:
// the loader sends device calls on to the right driver).
#define CORVANE_VULKAN_INSTANCE_FUNCTIONS(X) \
  X(vkAcquireNextImageKHR) \
  X(vkAllocateCommandBuffers) \
  X(vkAllocateDescriptorSets) \
  X(vkAllocateMemory) \
  X(vkBeginCommandBuffer) \
  X(vkBindBufferMemory) \
  X(vkBindImageMemory) \
  X(vkCmdBeginRenderPass) \
  X(vkCmdBindDescriptorSets) \
  X(vkCmdBindIndexBuffer) \
  X(vkCmdBindPipeline) \
  X(vkCmdBindVertexBuffers) \
  X(vkCmdCopyBufferToImage) \
  X(vkCmdCopyImageToBuffer) \
  X(vkCmdDraw) \
  X(vkCmdDrawIndexed) \
  X(vkCmdEndRenderPass) \
  X(vkCmdPipelineBarrier) \
  X(vkCmdPushConstants) \
  X(vkCmdSetScissor) \
  X(vkCmdSetViewport) \
  X(vkCreateBuffer) \
  X(vkCreateCommandPool) \
  X(vkCreateDescriptorPool) \
  X(vkCreateDescriptorSetLayout) \
  X(vkCreateDevice) \
  X(vkCreateFence) \
  X(vkCreateFramebuffer) \
  X(vkCreateGraphicsPipelines) \
  X(vkCreateImage) \
  X(vkCreateImageView) \
  X(vkCreatePipelineLayout) \
  X(vkCreateRenderPass) \
  X(vkCreateSampler) \
  X(vkCreateSemaphore) \
  X(vkCreateShaderModule) \
  X(vkCreateSwapchainKHR) \
  X(vkDestroyBuffer) \
  X(vkDestroyCommandPool) \
  X(vkDestroyDescriptorPool) \
  X(vkDestroyDescriptorSetLayout) \
  X(vkDestroyDevice) \
  X(vkDestroyFence) \
  X(vkDestroyFramebuffer) \
  X(vkDestroyImage) \
  X(vkDestroyImageView) \
  X(vkDestroyInstance) \
  X(vkDestroyPipeline) \
  X(vkDestroyPipelineLayout) \
  X(vkDestroyRenderPass) \
  X(vkDestroySampler) \
  X(vkDestroySemaphore) \
  X(vkDestroyShaderModule) \
  X(vkDestroySurfaceKHR) \
  X(vkDestroySwapchainKHR) \
  X(vkDeviceWaitIdle) \
  X(vkEndCommandBuffer) \
  X(vkEnumerateDeviceExtensionProperties) \
  X(vkEnumeratePhysicalDevices) \
  X(vkFreeCommandBuffers) \
  X(vkFreeDescriptorSets) \
  X(vkFreeMemory) \
  X(vkGetBufferMemoryRequirements) \
  X(vkGetDeviceQueue) \
  X(vkGetImageMemoryRequirements) \
  X(vkGetPhysicalDeviceFormatProperties) \
  X(vkGetPhysicalDeviceMemoryProperties) \
  X(vkGetPhysicalDeviceProperties) \
  X(vkGetPhysicalDeviceQueueFamilyProperties) \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR) \
  X(vkGetPhysicalDeviceSurfaceSupportKHR) \
  X(vkGetSwapchainImagesKHR) \
  X(vkMapMemory) \
  X(vkQueuePresentKHR) \
  X(vkQueueSubmit) \
  X(vkQueueWaitIdle) \
  X(vkResetCommandBuffer) \
  X(vkResetFences) \
  X(vkUnmapMemory) \
  X(vkUpdateDescriptorSets) \
  X(vkWaitForFences)

#define CORVANE_VULKAN_DECLARE(name) extern PFN_##name name;
CORVANE_VULKAN_DECLARE(vkGetInstanceProcAddr)
CORVANE_VULKAN_GLOBAL_FUNCTIONS(CORVANE_VULKAN_DECLARE)
CORVANE_VULKAN_INSTANCE_FUNCTIONS(CORVANE_VULKAN_DECLARE)
#undef CORVANE_VULKAN_DECLARE

namespace corvane::platform::vk {

// Opens the loader library (once; it stays open) and fetches the functions
// that need no instance. The error names the library that is missing.
Status load_vulkan();

// Fetches the functions of the instance, after it was created.
Status load_instance_functions(VkInstance instance);

// The system's side of load_vulkan (vulkan_loader_linux.cpp,
// vulkan_loader_win32.cpp): the loader library's vkGetInstanceProcAddr.
Result<PFN_vkGetInstanceProcAddr> open_loader_library();

}  // namespace corvane::platform::vk
