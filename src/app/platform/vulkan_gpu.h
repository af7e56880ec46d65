#pragma once
// The GPU layer on the Vulkan device of the shell. Buffers live in
// host-visible memory and queue writes copy into them at once: the shell
// runs the prepare steps only once the previous frame has finished on the
// GPU, and it submits one frame at a time, so a write is always seen by the
// next frame and never by the one before. Render pipelines are made for the
// shell's render pass (its colour and depth formats).

#include <memory>
#include <optional>

#include "app/platform/vulkan_api.h"

#include "app/platform/gpu.h"
#include "app/platform/vulkan_core.h"

namespace corvane::platform::vk {

VkFormat to_vk_format(gpu::TextureFormat format);
std::optional<gpu::TextureFormat> from_vk_format(VkFormat format);

// The device for pipelines drawn into a render pass with one colour
// attachment of `color` and a depth attachment of `depth`, one sample.
std::shared_ptr<gpu::Device> make_gpu_device(std::shared_ptr<Core> core, gpu::TextureFormat color,
                                             gpu::TextureFormat depth);
std::shared_ptr<gpu::Queue> make_gpu_queue(std::shared_ptr<Core> core);

// A render pass recording into `cmd`, inside the shell's render pass.
std::unique_ptr<gpu::RenderPass> make_gpu_render_pass(VkCommandBuffer cmd);

}  // namespace corvane::platform::vk
