#pragma once
// Draws ImGui's draw lists with Vulkan: one pipeline, the frame's vertex and
// index buffers, one descriptor set per texture of the store (the font atlas
// among them), the reset of the render state that callbacks ask for, and the
// paint steps of the GPU layer's callbacks at their draw commands.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <imgui.h>
#include "app/platform/vulkan_api.h"

#include "app/platform/gpu.h"
#include "app/platform/vulkan_core.h"
#include "core/result.h"
#include "framework/context.h"

namespace corvane::platform::vk {

class DrawListRenderer {
 public:
  DrawListRenderer(std::shared_ptr<Core> core, VkRenderPass pass);
  ~DrawListRenderer();
  DrawListRenderer(const DrawListRenderer&) = delete;
  DrawListRenderer& operator=(const DrawListRenderer&) = delete;

  // Pipeline, sampler and descriptor layout; the font atlas of ImGui.
  Status init();

  // The texture store's uploader. Waits for the queue to be idle.
  std::optional<ui::TextureHandle> upload_texture(const ui::RgbaImage& image);
  // Uploads ImGui's font atlas again (after a rebuild), replacing the old one.
  // When memory is too short for it, the atlas is missing (nothing can be
  // drawn) until a later call makes it; that is no failure.
  Status upload_font_atlas();
  bool font_atlas_missing() const { return font_atlas_missing_; }

  // Before the render pass: copies the frame's vertices and indices, into
  // buffers grown when too small (the error of one that cannot be made).
  VkResult upload(const ImDrawData& data);
  // Inside the render pass: records the draws. Paint callbacks of the GPU
  // layer draw through `state` (null: they are skipped).
  void draw(VkCommandBuffer cmd, const ImDrawData& data, VkExtent2D extent, gpu::RenderState* state);

 private:
  struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
  };
  VkResult create_texture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, Texture& out);
  void destroy_texture(Texture& texture);
  VkDescriptorSet allocate_set(VkDescriptorPool& pool_out);
  void reset_state(VkCommandBuffer cmd, const ImDrawData& data, VkExtent2D extent);

  std::shared_ptr<Core> core_;
  VkRenderPass pass_;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  VkSampler sampler_ = VK_NULL_HANDLE;
  VkCommandPool upload_pool_ = VK_NULL_HANDLE;
  std::vector<VkDescriptorPool> pools_;
  std::unordered_map<std::uint64_t, Texture> textures_;
  std::uint64_t next_texture_id_ = 1;
  std::uint64_t font_texture_id_ = 0;
  bool font_atlas_missing_ = false;
  HostBuffer vertices_, indices_;
};

}  // namespace corvane::platform::vk
