/*
 * Draws ImGui draw data with Vulkan inside the window's render pass, and keeps the textures the
 * interface samples. init builds the sampler, descriptor set layout, push-constant pipeline
 * layout, pipeline and an upload command pool, then uploads the font atlas; upload and draw rely
 * on these objects. Textures live in textures_ under 64-bit ids that also serve as ImTextureID
 * values, and each owns an image, its memory, a view and a descriptor set taken from a growing
 * list of pools. Each frame, upload copies all vertex and index lists back to back into two mapped
 * buffers. draw then walks the same lists in the same order to record scissored indexed draws, and
 * runs GPU-paint callbacks under the RenderState's shared lock.
 */
#include "app/platform/vulkan_draw_lists.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "app/platform/embedded_shaders.h"
#include "app/platform/gpu_paint.h"
#include "app/platform/vulkan_gpu.h"

namespace corvane::platform::vk {

namespace {

// Each new descriptor pool holds this many combined image sampler sets. When every pool is full,
// allocate_set adds another.
constexpr std::uint32_t SETS_PER_POOL = 64;

// Doubles from 64 KiB until needed fits, leaving headroom so slightly larger frames do not
// reallocate. For example, 100000 bytes gives 65536, then 131072.
VkDeviceSize grown(VkDeviceSize needed) {
  VkDeviceSize size = 64 * 1024;
  while (size < needed) size *= 2;
  return size;
}

// Matches the 16-byte vertex-stage push range declared in init. reset_state fills it so that the
// display rectangle maps onto clip space from -1 to 1.
struct PushConstants {
  float scale[2];
  float offset[2];
};

}  // namespace

// Makes no Vulkan objects; init must succeed before upload or draw. pass is used only to build the
// pipeline.
DrawListRenderer::DrawListRenderer(std::shared_ptr<Core> core, VkRenderPass pass)
    : core_(std::move(core)), pass_(pass) {}

// Waits for the device first so that no submitted frame or upload still uses these objects.
// Textures go before the pools because destroy_texture frees each set back into its pool. Every
// handle is checked, so this also works after a partial init.
DrawListRenderer::~DrawListRenderer() {
  const VkDevice device = core_->device;
  vkDeviceWaitIdle(device);
  for (auto& [id, t] : textures_) destroy_texture(t);
  textures_.clear();
  destroy_host_buffer(*core_, vertices_);
  destroy_host_buffer(*core_, indices_);
  for (VkDescriptorPool p : pools_) vkDestroyDescriptorPool(device, p, nullptr);
  if (upload_pool_) vkDestroyCommandPool(device, upload_pool_, nullptr);
  if (sampler_) vkDestroySampler(device, sampler_, nullptr);
  if (pipeline_) vkDestroyPipeline(device, pipeline_, nullptr);
  if (pipeline_layout_) vkDestroyPipelineLayout(device, pipeline_layout_, nullptr);
  if (set_layout_) vkDestroyDescriptorSetLayout(device, set_layout_, nullptr);
}

// Each step that fails returns fail() with a French message and leaves the objects made so far for
// the destructor to release.
Status DrawListRenderer::init() {
  const VkDevice device = core_->device;
  VkResult r;

  VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  sampler.magFilter = VK_FILTER_LINEAR;
  sampler.minFilter = VK_FILTER_LINEAR;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler.maxLod = 0.25f;
  if ((r = vkCreateSampler(device, &sampler, nullptr, &sampler_)) != VK_SUCCESS) {
    return fail(error_text("échantillonneur impossible", r));
  }

  VkDescriptorSetLayoutBinding binding{};
  binding.binding = 0;
  binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  binding.descriptorCount = 1;
  binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  // The sampler is baked into the layout as an immutable sampler, so the sampler field of later
  // descriptor writes is ignored.
  binding.pImmutableSamplers = &sampler_;
  VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  set_info.bindingCount = 1;
  set_info.pBindings = &binding;
  if ((r = vkCreateDescriptorSetLayout(device, &set_info, nullptr, &set_layout_)) != VK_SUCCESS) {
    return fail(error_text("disposition des textures impossible", r));
  }

  VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(PushConstants)};
  VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = &set_layout_;
  layout_info.pushConstantRangeCount = 1;
  layout_info.pPushConstantRanges = &push;
  if ((r = vkCreatePipelineLayout(device, &layout_info, nullptr, &pipeline_layout_)) != VK_SUCCESS) {
    return fail(error_text("disposition du pipeline de l'interface impossible", r));
  }

  // Both modules start null so the cleanup after the block works whichever creation fails. They
  // are not needed once the pipeline exists.
  VkShaderModule vert = VK_NULL_HANDLE, frag = VK_NULL_HANDLE;
  r = create_shader_module(device, embedded::interface_vert_spv(), vert);
  if (r == VK_SUCCESS) r = create_shader_module(device, embedded::interface_frag_spv(), frag);
  if (r == VK_SUCCESS) {
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vert;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = frag;
    stages[1].pName = "main";

    // Mirrors ImDrawVert: pos and uv as two floats each, and col as four bytes read as normalized
    // RGBA.
    VkVertexInputBindingDescription vbinding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attrs[3] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, pos))},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, uv))},
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<std::uint32_t>(offsetof(ImDrawVert, col))}};
    VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertex_input.vertexBindingDescriptionCount = 1;
    vertex_input.pVertexBindingDescriptions = &vbinding;
    vertex_input.vertexAttributeDescriptionCount = 3;
    vertex_input.pVertexAttributeDescriptions = attrs;
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // No culling, so triangles draw whichever way they wind.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // The interface is drawn over everything: no depth test, no depth write.
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthCompareOp = VK_COMPARE_OP_ALWAYS;
    // Colour uses straight-alpha "over" blending. Alpha adds the source alpha fully over the
    // destination's remaining share.
    VkPipelineColorBlendAttachmentState blend_attachment{};
    blend_attachment.blendEnable = VK_TRUE;
    blend_attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blend_attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend_attachment.colorBlendOp = VK_BLEND_OP_ADD;
    blend_attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend_attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend_attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    blend_attachment.colorWriteMask =
        VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = 1;
    blend.pAttachments = &blend_attachment;
    const PipelineStates states{.stages = stages, .vertex_input = &vertex_input, .assembly = &assembly,
                                .raster = &raster, .multisample = &multisample, .depth = &depth, .blend = &blend,
                                .layout = pipeline_layout_, .pass = pass_};
    r = create_window_pipeline(device, states, pipeline_);
  }
  if (vert) vkDestroyShaderModule(device, vert, nullptr);
  if (frag) vkDestroyShaderModule(device, frag, nullptr);
  if (r != VK_SUCCESS) return fail(error_text("pipeline de l'interface impossible", r));

  // Transient pool for the one-time command buffers that create_texture allocates and frees for
  // each upload.
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pool.queueFamilyIndex = core_->queue_family;
  if ((r = vkCreateCommandPool(device, &pool, nullptr, &upload_pool_)) != VK_SUCCESS) {
    return fail(error_text("réserve de commandes impossible", r));
  }

  ImGuiIO& io = ImGui::GetIO();
  io.BackendRendererName = "corvane-vulkan";
  // Tells ImGui it may use VtxOffset. draw passes VtxOffset through as vkCmdDrawIndexed's
  // vertexOffset, so lists can exceed what 16-bit indices address.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  // Last, because the atlas upload needs the sampler, set layout, command pool and queue made
  // above.
  return upload_font_atlas();
}

// Tries the existing pools in order and takes the first that yields a set. Otherwise a new pool is
// created and kept in pools_ even if its first allocation fails. pool_out records which pool the
// set came from, so destroy_texture can free the set there.
VkDescriptorSet DrawListRenderer::allocate_set(VkDescriptorPool& pool_out) {
  for (VkDescriptorPool pool : pools_) {
    if (VkDescriptorSet set = allocate_descriptor_set(core_->device, pool, set_layout_)) {
      pool_out = pool;
      return set;
    }
  }
  const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, SETS_PER_POOL};
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (create_descriptor_pool(core_->device, SETS_PER_POOL, {&size, 1}, pool) != VK_SUCCESS) return VK_NULL_HANDLE;
  pools_.push_back(pool);
  pool_out = pool;
  return allocate_descriptor_set(core_->device, pool, set_layout_);
}

// rgba must hold width * height * 4 bytes. On an early error out keeps what was made so far.
// Callers then wait for the queue and call destroy_texture, as upload_texture and
// upload_font_atlas do.
VkResult DrawListRenderer::create_texture(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                                          Texture& out) {
  const VkDevice device = core_->device;
  out = {};
  VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  image.imageType = VK_IMAGE_TYPE_2D;
  image.format = VK_FORMAT_R8G8B8A8_UNORM;
  image.extent = {width, height, 1};
  image.mipLevels = 1;
  image.arrayLayers = 1;
  image.samples = VK_SAMPLE_COUNT_1_BIT;
  image.tiling = VK_IMAGE_TILING_OPTIMAL;
  image.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  image.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  image.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkResult r = vkCreateImage(device, &image, nullptr, &out.image);
  if (r != VK_SUCCESS) return r;
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device, out.image, &req);
  // Device-local memory is preferred. If no such type is allowed, wanted 0 accepts the first
  // allowed type.
  std::uint32_t type = find_memory_type(*core_, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type == UINT32_MAX) type = find_memory_type(*core_, req.memoryTypeBits, 0);
  if (type == UINT32_MAX) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = type;
  if ((r = vkAllocateMemory(device, &alloc, nullptr, &out.memory)) != VK_SUCCESS) return r;
  if ((r = vkBindImageMemory(device, out.image, out.memory, 0)) != VK_SUCCESS) return r;

  VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view.image = out.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = VK_FORMAT_R8G8B8A8_UNORM;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if ((r = vkCreateImageView(device, &view, nullptr, &out.view)) != VK_SUCCESS) return r;

  // The set is written before the pixels arrive. It names SHADER_READ_ONLY_OPTIMAL, the layout the
  // second barrier below leaves the image in.
  out.set = allocate_set(out.pool);
  if (!out.set) return VK_ERROR_OUT_OF_POOL_MEMORY;
  VkDescriptorImageInfo image_info{sampler_, out.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
  write.dstSet = out.set;
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image_info;
  vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);

  // Copy the pixels through a staging buffer and wait for it.
  const VkDeviceSize bytes = VkDeviceSize{width} * height * 4;
  HostBuffer staging;
  if ((r = create_host_buffer(*core_, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging)) != VK_SUCCESS) return r;
  std::memcpy(staging.mapped, rgba, bytes);

  VkCommandBufferAllocateInfo cmd_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cmd_info.commandPool = upload_pool_;
  cmd_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cmd_info.commandBufferCount = 1;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  r = vkAllocateCommandBuffers(device, &cmd_info, &cmd);
  if (r == VK_SUCCESS) {
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    // The transition from UNDEFINED discards the contents. With no source access and a top-of-pipe
    // source stage, it waits on nothing earlier.
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = out.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(cmd, staging.buffer, out.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The same barrier is reused to move the copied image to shader reads for the fragment stage.
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &barrier);
    r = vkEndCommandBuffer(cmd);
    if (r == VK_SUCCESS) {
      VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &cmd;
      r = vkQueueSubmit(core_->queue, 1, &submit, VK_NULL_HANDLE);
      // Waiting for the whole queue makes the upload synchronous, so the command buffer and
      // staging buffer can be released right away.
      if (r == VK_SUCCESS) r = vkQueueWaitIdle(core_->queue);
    }
    // Freed whether or not recording or submission succeeded.
    vkFreeCommandBuffers(device, upload_pool_, 1, &cmd);
  }
  // Released on every path once created. If command buffer allocation failed, r still carries that
  // error.
  destroy_host_buffer(*core_, staging);
  return r;
}

// Checks each handle, so a partly built texture is released too. The set goes back to the pool it
// came from, which its pool's free flag allows. The reset makes a repeat call do nothing.
void DrawListRenderer::destroy_texture(Texture& t) {
  const VkDevice device = core_->device;
  if (t.set) vkFreeDescriptorSets(device, t.pool, 1, &t.set);
  if (t.view) vkDestroyImageView(device, t.view, nullptr);
  if (t.image) vkDestroyImage(device, t.image, nullptr);
  if (t.memory) vkFreeMemory(device, t.memory, nullptr);
  t = {};
}

// Rejects empty images and pixel buffers of the wrong size. For example, a 2 x 3 image needs
// exactly 24 bytes.
std::optional<ui::TextureHandle> DrawListRenderer::upload_texture(const ui::RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return std::nullopt;
  }
  Texture t;
  if (create_texture(image.rgba.data(), image.width, image.height, t) != VK_SUCCESS) {
    // The copy may already have been submitted before a later step failed, so the queue is idled
    // before its objects are destroyed.
    vkQueueWaitIdle(core_->queue);
    destroy_texture(t);
    return std::nullopt;
  }
  // Ids only increase, so a handle from a destroyed texture is never reused for another.
  const std::uint64_t id = next_texture_id_++;
  textures_.emplace(id, t);
  return ui::TextureHandle{id, image.width, image.height};
}

// Can run again after the atlas is rebuilt. When memory runs short it returns success with
// font_atlas_missing_ left true, so the atlas can be retried later while text is not drawn.
Status DrawListRenderer::upload_font_atlas() {
  ImGuiIO& io = ImGui::GetIO();
  // The old texture goes first: it no longer matches a rebuilt atlas. The
  // previous frame may still sample it.
  vkQueueWaitIdle(core_->queue);
  if (auto it = textures_.find(font_texture_id_); it != textures_.end()) {
    destroy_texture(it->second);
    textures_.erase(it);
  }
  font_texture_id_ = 0;
  // Clearing the id makes draws that still name the old atlas miss in textures_, so they are
  // skipped.
  io.Fonts->SetTexID(ImTextureID{});
  font_atlas_missing_ = true;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  try {
    // Builds the atlas if needed and converts it to RGBA. The conversion can throw std::bad_alloc.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  } catch (const std::bad_alloc&) {
    return {};  // the atlas' pixels in RGBA did not fit in memory: made again later
  }
  if (!pixels || width <= 0 || height <= 0) return fail(std::string("Vulkan : atlas de polices vide"));
  Texture t;
  const VkResult r = create_texture(pixels, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), t);
  if (r != VK_SUCCESS) {
    vkQueueWaitIdle(core_->queue);
    destroy_texture(t);
    // Memory short: the atlas is made again later, nothing drawn meanwhile.
    if (is_memory_shortage(r)) return {};
    return fail(error_text("atlas de polices impossible", r));
  }
  font_texture_id_ = next_texture_id_++;
  textures_.emplace(font_texture_id_, t);
  // The integer id is widened to pointer size and stored as ImTextureID. draw reverses this cast
  // when it reads GetTexID.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_texture_id_)));
  font_atlas_missing_ = false;
  return {};
}

// Does nothing if either count is zero. A buffer only grows, and it is replaced by one at
// grown(size) when too small. On failure the buffer is left empty and reset_state then binds no
// buffers. Lists are packed in order. For example, with lists of 100 and 50 vertices, the second
// list's vertices start after the first 100, and draw adds global_vtx = 100 for it.
VkResult DrawListRenderer::upload(const ImDrawData& data) {
  const VkDeviceSize vbytes = VkDeviceSize(data.TotalVtxCount) * sizeof(ImDrawVert);
  const VkDeviceSize ibytes = VkDeviceSize(data.TotalIdxCount) * sizeof(ImDrawIdx);
  // No size check against the previous frame is needed here; the growth checks below handle it.
  if (vbytes == 0 || ibytes == 0) return VK_SUCCESS;
  // One frame in flight: the previous frame is done with these buffers. A
  // buffer that cannot be made is left empty (size 0) for the next try.
  if (vertices_.size < vbytes) {
    destroy_host_buffer(*core_, vertices_);
    if (VkResult r = create_host_buffer(*core_, grown(vbytes), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, vertices_);
        r != VK_SUCCESS) {
      return r;
    }
  }
  if (indices_.size < ibytes) {
    destroy_host_buffer(*core_, indices_);
    if (VkResult r = create_host_buffer(*core_, grown(ibytes), VK_BUFFER_USAGE_INDEX_BUFFER_BIT, indices_);
        r != VK_SUCCESS) {
      return r;
    }
  }
  auto* v = static_cast<std::uint8_t*>(vertices_.mapped);
  auto* i = static_cast<std::uint8_t*>(indices_.mapped);
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    const std::size_t vb = static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert);
    const std::size_t ib = static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx);
    if (vb) std::memcpy(v, list->VtxBuffer.Data, vb);
    if (ib) std::memcpy(i, list->IdxBuffer.Data, ib);
    v += vb;
    i += ib;
  }
  return VK_SUCCESS;
}

// Binds the pipeline, the two buffers when they exist, a full-framebuffer viewport and the push
// constants. The scissor is left to each draw. For example, DisplayPos (0,0) and DisplaySize
// (800,600) give scale (0.0025, 0.00333) and offset (-1,-1), so x = 800 lands at 1. A zero display
// size gives scale 0 instead of dividing by zero.
void DrawListRenderer::reset_state(VkCommandBuffer cmd, const ImDrawData& data, VkExtent2D extent) {
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
  if (data.TotalVtxCount > 0 && vertices_.buffer && indices_.buffer) {
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &vertices_.buffer, &offset);
    // The index type follows ImDrawIdx's size at compile time: 2 bytes means 16-bit indices.
    vkCmdBindIndexBuffer(cmd, indices_.buffer, 0,
                         sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
  }
  VkViewport viewport{0, 0, static_cast<float>(extent.width), static_cast<float>(extent.height), 0, 1};
  vkCmdSetViewport(cmd, 0, 1, &viewport);
  PushConstants pc{};
  pc.scale[0] = data.DisplaySize.x > 0 ? 2.0f / data.DisplaySize.x : 0.0f;
  pc.scale[1] = data.DisplaySize.y > 0 ? 2.0f / data.DisplaySize.y : 0.0f;
  pc.offset[0] = -1.0f - data.DisplayPos.x * pc.scale[0];
  pc.offset[1] = -1.0f - data.DisplayPos.y * pc.scale[1];
  vkCmdPushConstants(cmd, pipeline_layout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof pc, &pc);
}

// data must be what upload last copied, because draws index the packed buffers through the running
// global_vtx and global_idx offsets. bound_texture remembers the last bound set to skip repeated
// binds. It is cleared whenever state is reset.
void DrawListRenderer::draw(VkCommandBuffer cmd, const ImDrawData& data, VkExtent2D extent, gpu::RenderState* state) {
  reset_state(cmd, data, extent);
  const ImVec2 clip_off = data.DisplayPos;
  const ImVec2 clip_scale = data.FramebufferScale;
  const float fb_w = static_cast<float>(extent.width), fb_h = static_cast<float>(extent.height);
  // A rectangle in framebuffer pixels, clamped to the framebuffer; empty: none.
  auto to_scissor = [&](float x0, float y0, float x1, float y1) -> std::optional<VkRect2D> {
    x0 = std::clamp(x0, 0.0f, fb_w);
    y0 = std::clamp(y0, 0.0f, fb_h);
    x1 = std::clamp(x1, 0.0f, fb_w);
    y1 = std::clamp(y1, 0.0f, fb_h);
    const auto ix0 = static_cast<std::int32_t>(x0), iy0 = static_cast<std::int32_t>(y0);
    const auto ix1 = static_cast<std::int32_t>(std::ceil(x1)), iy1 = static_cast<std::int32_t>(std::ceil(y1));
    if (ix1 <= ix0 || iy1 <= iy0) return std::nullopt;
    return VkRect2D{{ix0, iy0}, {static_cast<std::uint32_t>(ix1 - ix0), static_cast<std::uint32_t>(iy1 - iy0)}};
  };

  std::uint64_t bound_texture = 0;
  std::uint32_t global_vtx = 0, global_idx = 0;
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    for (int c = 0; c < list->CmdBuffer.Size; ++c) {
      const ImDrawCmd& dc = list->CmdBuffer[c];
      if (dc.UserCallback) {
        if (dc.UserCallback == ImDrawCallback_ResetRenderState) {
          reset_state(cmd, data, extent);
          bound_texture = 0;
        } else if (const GpuPaintEntry* entry = gpu_paint_entry(dc)) {
          if (!state || !entry->callback) continue;
          // The callback's rectangle in framebuffer pixels.
          const float ppp = entry->pixels_per_point;
          // Points become framebuffer pixels via (points * ppp - off) * scale, rounded. For
          // example, ppp 2, off 0 and scale 1 turn 10 points into 20 pixels.
          auto px = [&](float points, float off, float scale) { return std::round((points * ppp - off) * scale); };
          const float x0 = px(entry->rect.min.x, clip_off.x, clip_scale.x);
          const float y0 = px(entry->rect.min.y, clip_off.y, clip_scale.y);
          const float x1 = px(entry->rect.max.x, clip_off.x, clip_scale.x);
          const float y1 = px(entry->rect.max.y, clip_off.y, clip_scale.y);
          if (x1 <= x0 || y1 <= y0) continue;
          // The scissor is the overlap of the callback's rectangle and the command's own clip
          // rectangle.
          const auto scissor =
              to_scissor(std::max(x0, (dc.ClipRect.x - clip_off.x) * clip_scale.x),
                         std::max(y0, (dc.ClipRect.y - clip_off.y) * clip_scale.y),
                         std::min(x1, (dc.ClipRect.z - clip_off.x) * clip_scale.x),
                         std::min(y1, (dc.ClipRect.w - clip_off.y) * clip_scale.y));
          if (!scissor) continue;
          // Negative height: the GPU layer's clip space has y up.
          const VkViewport viewport{x0, y1, x1 - x0, -(y1 - y0), 0.0f, 1.0f};
          vkCmdSetViewport(cmd, 0, 1, &viewport);
          vkCmdSetScissor(cmd, 0, 1, &*scissor);
          {
            // The shared lock is held only while painting, so state->resources cannot change under
            // the callback.
            std::shared_lock lock(state->lock);
            auto pass = make_gpu_render_pass(cmd);
            entry->callback->paint(*pass, state->resources);
          }
          // The callback may bind its own pipeline, buffers and viewport, so the interface state
          // is restored. The texture is also forgotten so the next draw rebinds it.
          reset_state(cmd, data, extent);
          bound_texture = 0;
        } else {
          // Any other callback is called directly with its list and command, as ImGui expects.
          dc.UserCallback(list, &dc);
        }
        continue;
      }
      if (dc.ElemCount == 0) continue;
      const auto scissor = to_scissor((dc.ClipRect.x - clip_off.x) * clip_scale.x,
                                      (dc.ClipRect.y - clip_off.y) * clip_scale.y,
                                      (dc.ClipRect.z - clip_off.x) * clip_scale.x,
                                      (dc.ClipRect.w - clip_off.y) * clip_scale.y);
      if (!scissor) continue;
      const auto id = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(dc.GetTexID()));
      if (id != bound_texture) {
        auto it = textures_.find(id);
        if (it == textures_.end()) continue;  // not a texture of the store: nothing to draw with
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &it->second.set, 0,
                                nullptr);
        bound_texture = id;
      }
      vkCmdSetScissor(cmd, 0, 1, &*scissor);
      // The first index is IdxOffset within the list plus global_idx from earlier lists. The
      // vertex offset is built the same way from global_vtx.
      vkCmdDrawIndexed(cmd, dc.ElemCount, 1, dc.IdxOffset + global_idx,
                       static_cast<std::int32_t>(dc.VtxOffset + global_vtx), 0);
    }
    // Advances by this list's full sizes, matching how upload packed the lists one after another.
    global_vtx += static_cast<std::uint32_t>(list->VtxBuffer.Size);
    global_idx += static_cast<std::uint32_t>(list->IdxBuffer.Size);
  }
}

}  // namespace corvane::platform::vk
