// The Vulkan renderer of the shell: a window surface, a device with one
// graphics and present queue (a GPU preferred, a CPU device accepted), a
// UNORM swapchain presented in FIFO order with a 32-bit float depth buffer
// cleared to 1 when the pass begins, one frame in flight, the interface's
// draw lists and the GPU layer's paint callbacks, and screenshots read back
// from the swapchain image.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <spdlog/spdlog.h>

#include "app/platform/gpu_paint.h"
#include "app/platform/memory_retry.h"
#include "app/platform/shell_backend.h"
#include "app/platform/vulkan_core.h"
#include "app/platform/vulkan_draw_lists.h"
#include "app/platform/vulkan_gpu.h"

namespace corvane::platform {

namespace {

using vk::error_text;

// pick_device refuses any device that cannot use this format as an optimally tiled depth
// attachment, and the GPU layer is given Depth32Float to match.
constexpr VkFormat DEPTH_FORMAT = VK_FORMAT_D32_SFLOAT;

Status vk_fail(std::string_view what, VkResult r) { return fail(error_text(what, r)); }

// Asked twice: once for the count, once to fill; a device listing no extensions gives an empty
// vector and false.
bool has_extension(VkPhysicalDevice device, const char* name) {
  std::uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> props(count);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, props.data());
  return std::any_of(props.begin(), props.end(),
                     [&](const VkExtensionProperties& p) { return std::strcmp(p.extensionName, name) == 0; });
}

// The UNORM colour format the window is drawn in, never an sRGB one: the
// interface's colours are written as they are, as on OpenGL.
std::optional<VkSurfaceFormatKHR> unorm_surface_format(VkPhysicalDevice device, VkSurfaceKHR surface) {
  // The wanted formats are tried in their own order, not the surface's: a surface listing R8G8B8A8
  // before B8G8R8A8 still gets B8G8R8A8. Either must come with the sRGB non-linear colour space,
  // else it is skipped.
  std::uint32_t count = 0;
  if (vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &count, nullptr) != VK_SUCCESS) return std::nullopt;
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(device, surface, &count, formats.data());
  for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
    for (const VkSurfaceFormatKHR& f : formats) {
      if (f.format == wanted && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) return f;
    }
  }
  return std::nullopt;
}

// Higher is preferred. Any other type still ranks 0, above the -1 that pick_device starts from, so
// such a device is taken when nothing better passes the checks.
int device_rank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
  }
}

// Used as init once after the window exists, then begin_frame followed by render for each frame,
// then shutdown (also run by the destructor). A step of init that fails leaves what was made so
// far in the fields, and shutdown frees it, as it only destroys handles that are set.
class VulkanBackend final : public ShellBackend {
 public:
  // shutdown resets core_, so running it again here or after an explicit call does nothing more.
  ~VulkanBackend() override { shutdown(); }

  // No OpenGL context: the window is drawn through the Vulkan surface that init makes.
  void window_hints(const ShellOptions&) override { glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API); }
  std::string window_failure() const override { return "fenêtre Vulkan impossible"; }
  // false: the GLFW backend of the interface does not install its own window callbacks.
  bool init_imgui_platform(GLFWwindow* window) override { return ImGui_ImplGlfw_InitForVulkan(window, false); }

  Status init(GLFWwindow* window) override;
  ui::Context::TextureUploader texture_uploader() override {
    // Before init or after shutdown there is no renderer, and uploads give no texture.
    return [this](const ui::RgbaImage& image) -> std::optional<ui::TextureHandle> {
      if (!draw_lists_) return std::nullopt;
      return draw_lists_->upload_texture(image);
    };
  }
  std::shared_ptr<gpu::RenderState> gpu_render_state() override { return state_; }
  Status begin_frame() override;
  // With no renderer yet, a font rebuild succeeds with nothing to upload.
  Status fonts_rebuilt() override { return draw_lists_ ? draw_lists_->upload_font_atlas() : Status{}; }
  Result<bool> render(const ImDrawData& data, const float clear_color[4], bool capture,
                      std::optional<ui::ScreenshotEvent>& shot) override;
  std::optional<std::chrono::milliseconds> retry_after() const override {
    // No wait after a frame that was not refused; otherwise the delay is chosen from the number of
    // refusals in a row.
    if (refusals_in_a_row_ == 0) return std::nullopt;
    return memory_retry_delay(refusals_in_a_row_);
  }
  void shutdown() override;
  void release_for_exit() override;

 private:
  Status pick_device();
  Status create_device();
  Status create_frame_objects();
  // (Re)builds the swapchain for the window's current size; a zero size
  // leaves none (nothing is drawn until the window has a size again).
  Status rebuild_swapchain();
  void destroy_swapchain_images();
  void destroy_swapchain();
  Result<bool> render_frame(const ImDrawData& data, const float clear_color[4], bool capture,
                            std::optional<ui::ScreenshotEvent>& shot);
  // A swapchain that could not be rebuilt: for lack of memory, it goes and
  // the frame is not painted (tried again later); else the failure.
  Result<bool> swapchain_not_rebuilt(const Status& failure);
  void run_prepare_steps(const ImDrawData& data);
  void record_capture(VkCommandBuffer cmd, VkImage image);
  // The picture read back by the frame; none when memory was too short for it.
  std::optional<ui::ScreenshotEvent> read_capture() const;

  GLFWwindow* window_ = nullptr;
  // Shared with the draw-list renderer and the GPU layer's device and queue, which are made from
  // it.
  std::shared_ptr<vk::Core> core_;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSurfaceFormatKHR format_{};
  VkRenderPass pass_ = VK_NULL_HANDLE;
  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  // The only command buffer, re-recorded for every frame.
  VkCommandBuffer cmd_ = VK_NULL_HANDLE;
  // Signalled by the image acquisition; the frame's submission waits on it.
  VkSemaphore image_ready_ = VK_NULL_HANDLE;
  // Created signalled, so the first begin_frame does not wait.
  VkFence frame_done_ = VK_NULL_HANDLE;

  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  // {0, 0} whenever there is no swapchain, so any window size differs from it and render_frame
  // rebuilds.
  VkExtent2D extent_{0, 0};
  // Set at each rebuild from what the surface allows; capture requests fail when false.
  bool can_capture_ = false;
  bool stale_ = false;  // the swapchain no longer matches the window
  bool rebuild_short_of_memory_ = false;  // the last rebuild failed for lack of memory
  // Memory was too short for something this frame needed (its picture, or a
  // screenshot of it): the window tries again after a wait.
  bool refused_ = false;
  // Frames refused one after another; back to 0 after any frame that is not refused.
  std::uint32_t refusals_in_a_row_ = 0;
  // images_, views_, framebuffers_ and render_done_ are built in step by rebuild_swapchain, so
  // entry i of each belongs to swapchain image i, the index the acquisition returns.
  std::vector<VkImage> images_;
  std::vector<VkImageView> views_;
  std::vector<VkFramebuffer> framebuffers_;
  std::vector<VkSemaphore> render_done_;  // one per image: presentation waits on it
  // One depth image shared by every framebuffer: only one frame is in flight at a time.
  VkImage depth_image_ = VK_NULL_HANDLE;
  VkDeviceMemory depth_memory_ = VK_NULL_HANDLE;
  VkImageView depth_view_ = VK_NULL_HANDLE;

  // Host-visible buffer the screenshot is copied into; only ever grown, reused while large enough.
  vk::HostBuffer capture_;
  std::unique_ptr<vk::DrawListRenderer> draw_lists_;
  // Shared with the GPU layer; its lock guards resources, which prepare steps use and shutdown
  // clears.
  std::shared_ptr<gpu::RenderState> state_;
};

// Order matters: the loader before any Vulkan call, the instance functions before anything made
// through the instance, the device before the pass, and the pass before the swapchain's
// framebuffers and the draw-list pipelines.
Status VulkanBackend::init(GLFWwindow* window) {
  window_ = window;
  // False when no loader can be found; GLFW's own error text is used when it has one.
  if (!glfwVulkanSupported()) {
    const std::string why = last_glfw_error();
    return fail("Vulkan : " + (why.empty() ? std::string("aucun chargeur Vulkan") : why));
  }
  std::uint32_t ext_count = 0;
  // The array belongs to GLFW; null when no driver offers window surfaces.
  const char** extensions = glfwGetRequiredInstanceExtensions(&ext_count);
  if (!extensions) {
    const std::string why = last_glfw_error();
    return fail("Vulkan : " + (why.empty() ? std::string("aucun pilote ne dessine dans une fenêtre (extensions de surface absentes)") : why));
  }

  if (Status loaded = vk::load_vulkan(); !loaded) return loaded;

  // Made before the instance so that shutdown sees whatever gets created into it.
  core_ = std::make_shared<vk::Core>();
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Corvane";
  app.pEngineName = "Corvane";
  app.apiVersion = VK_API_VERSION_1_1;  // negative viewport heights
  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = ext_count;
  info.ppEnabledExtensionNames = extensions;
  if (VkResult r = vkCreateInstance(&info, nullptr, &core_->instance); r != VK_SUCCESS) {
    // Cleared so nothing destroys a handle that was never created.
    core_->instance = VK_NULL_HANDLE;
    return vk_fail("instance impossible", r);
  }
  // Every Vulkan function used below, apart from vkCreateInstance, is fetched here.
  if (Status loaded = vk::load_instance_functions(core_->instance); !loaded) return loaded;
  if (VkResult r = glfwCreateWindowSurface(core_->instance, window, nullptr, &surface_); r != VK_SUCCESS) {
    surface_ = VK_NULL_HANDLE;
    return vk_fail("surface de fenêtre impossible", r);
  }
  // pick_device sets the physical device, its queue family, its memory properties and format_,
  // which the following steps all read.
  if (Status s = pick_device(); !s) return s;
  if (Status s = create_device(); !s) return s;
  if (VkResult r = vk::create_window_render_pass(core_->device, format_.format, DEPTH_FORMAT, pass_);
      r != VK_SUCCESS) {
    pass_ = VK_NULL_HANDLE;
    return vk_fail("passe de rendu impossible", r);
  }
  if (Status s = create_frame_objects(); !s) return s;
  if (Status s = rebuild_swapchain(); !s) return s;

  draw_lists_ = std::make_unique<vk::DrawListRenderer>(core_, pass_);
  if (Status s = draw_lists_->init(); !s) return s;

  // format_ is one of the two UNORM formats pick_device accepts; the dereference needs
  // from_vk_format to give a value for it.
  const gpu::TextureFormat target = *vk::from_vk_format(format_.format);
  state_ = std::make_shared<gpu::RenderState>();
  // The GPU layer draws into the same colour format and the same 32-bit float depth as the
  // window's pass.
  state_->device = vk::make_gpu_device(core_, target, gpu::TextureFormat::Depth32Float);
  state_->queue = vk::make_gpu_queue(core_);
  state_->target_format = target;
  return {};
}

// Every device is checked in order; a refused one adds "name : reason" to refused, joined by "; ",
// so the final error lists each device with why it was turned down.
Status VulkanBackend::pick_device() {
  std::uint32_t count = 0;
  if (VkResult r = vkEnumeratePhysicalDevices(core_->instance, &count, nullptr); r != VK_SUCCESS) {
    return vk_fail("périphériques introuvables", r);
  }
  if (count == 0) return fail(std::string("Vulkan : aucun périphérique"));
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(core_->instance, &count, devices.data());

  int best_rank = -1;
  std::string refused;
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(d, &props);
    auto refuse = [&](const char* why) {
      if (!refused.empty()) refused += "; ";
      refused += std::string(props.deviceName) + " : " + why;
    };
    // A device reporting 1.0 is refused; any 1.x with x of at least 1 passes.
    if (VK_API_VERSION_MAJOR(props.apiVersion) == 1 && VK_API_VERSION_MINOR(props.apiVersion) < 1) {
      refuse("Vulkan 1.1 requis");
      continue;
    }
    if (!has_extension(d, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
      refuse("pas de présentation");
      continue;
    }
    std::uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(d, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(d, &family_count, families.data());
    std::optional<std::uint32_t> family;
    // Stops at the first family that can both draw and present to this surface.
    for (std::uint32_t i = 0; i < family_count && !family; ++i) {
      VkBool32 present = VK_FALSE;
      vkGetPhysicalDeviceSurfaceSupportKHR(d, i, surface_, &present);
      // present stays VK_FALSE if the support query fails, so such a family is not chosen.
      if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) family = i;
    }
    if (!family) {
      refuse("aucune file de rendu et de présentation");
      continue;
    }
    const auto format = unorm_surface_format(d, surface_);
    if (!format) {
      refuse("aucun format de fenêtre UNORM");
      continue;
    }
    VkFormatProperties depth;
    vkGetPhysicalDeviceFormatProperties(d, DEPTH_FORMAT, &depth);
    if (!(depth.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
      refuse("pas de profondeur D32_SFLOAT");
      continue;
    }
    const int rank = device_rank(props.deviceType);
    // Strictly greater: among devices of equal rank the first listed is kept. The four fields are
    // overwritten together, so they always describe one device.
    if (rank > best_rank) {
      best_rank = rank;
      core_->physical = d;
      core_->queue_family = *family;
      core_->properties = props;
      format_ = *format;
    }
  }
  // Reached only when every device was refused.
  if (best_rank < 0) return fail("Vulkan : aucun périphérique ne peut dessiner la fenêtre (" + refused + ")");
  // Read once for the chosen device; the memory type searches of the depth buffer use them.
  vkGetPhysicalDeviceMemoryProperties(core_->physical, &core_->memory);
  if (auto log = spdlog::get("corvane")) log->info("Vulkan : {}", core_->properties.deviceName);
  return {};
}

// One queue from the chosen family at priority 1, with the swapchain extension as the only device
// extension.
Status VulkanBackend::create_device() {
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = core_->queue_family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = 1;
  info.ppEnabledExtensionNames = extensions;
  if (VkResult r = vkCreateDevice(core_->physical, &info, nullptr, &core_->device); r != VK_SUCCESS) {
    core_->device = VK_NULL_HANDLE;
    return vk_fail("périphérique impossible", r);
  }
  // Queue 0 of that family serves both submission and presentation.
  vkGetDeviceQueue(core_->device, core_->queue_family, 0, &core_->queue);
  return {};
}

Status VulkanBackend::create_frame_objects() {
  const VkDevice device = core_->device;
  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Lets cmd_ be reset on its own at the start of each frame.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = core_->queue_family;
  if (VkResult r = vkCreateCommandPool(device, &pool, nullptr, &command_pool_); r != VK_SUCCESS) {
    command_pool_ = VK_NULL_HANDLE;
    return vk_fail("réserve de commandes impossible", r);
  }
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  alloc.commandPool = command_pool_;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  if (VkResult r = vkAllocateCommandBuffers(device, &alloc, &cmd_); r != VK_SUCCESS) {
    return vk_fail("tampon de commandes impossible", r);
  }
  VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  if (VkResult r = vkCreateSemaphore(device, &sem, nullptr, &image_ready_); r != VK_SUCCESS) {
    image_ready_ = VK_NULL_HANDLE;
    return vk_fail("sémaphore impossible", r);
  }
  VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  // Starts signalled so the first begin_frame's wait returns at once.
  fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  if (VkResult r = vkCreateFence(device, &fence, nullptr, &frame_done_); r != VK_SUCCESS) {
    frame_done_ = VK_NULL_HANDLE;
    return vk_fail("barrière impossible", r);
  }
  return {};
}

// Framebuffers go before the views they use; the images themselves belong to the swapchain and are
// only forgotten. Callers wait for the device to be idle first, as these objects may be in use by
// the last frame.
void VulkanBackend::destroy_swapchain_images() {
  const VkDevice device = core_->device;
  for (VkFramebuffer f : framebuffers_) vkDestroyFramebuffer(device, f, nullptr);
  for (VkImageView v : views_) vkDestroyImageView(device, v, nullptr);
  for (VkSemaphore s : render_done_) vkDestroySemaphore(device, s, nullptr);
  framebuffers_.clear();
  views_.clear();
  render_done_.clear();
  images_.clear();
  if (depth_view_) vkDestroyImageView(device, depth_view_, nullptr);
  if (depth_image_) vkDestroyImage(device, depth_image_, nullptr);
  if (depth_memory_) vkFreeMemory(device, depth_memory_, nullptr);
  depth_view_ = VK_NULL_HANDLE;
  depth_image_ = VK_NULL_HANDLE;
  depth_memory_ = VK_NULL_HANDLE;
}

// The zero extent makes the next render_frame rebuild.
void VulkanBackend::destroy_swapchain() {
  destroy_swapchain_images();
  if (swapchain_) vkDestroySwapchainKHR(core_->device, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
  extent_ = {0, 0};
}

Status VulkanBackend::rebuild_swapchain() {
  const VkDevice device = core_->device;
  // The previous frame may still use the framebuffers, views and semaphores destroyed next.
  vkDeviceWaitIdle(device);
  destroy_swapchain_images();
  stale_ = false;
  rebuild_short_of_memory_ = false;
  // Shadows the file's vk_fail so that every failure below records whether it was a memory
  // shortage, which swapchain_not_rebuilt reads.
  const auto vk_fail = [this](std::string_view what, VkResult r) {
    rebuild_short_of_memory_ = vk::is_memory_shortage(r);
    return platform::vk_fail(what, r);
  };

  VkSurfaceCapabilitiesKHR caps;
  if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core_->physical, surface_, &caps); r != VK_SUCCESS) {
    return vk_fail("surface de fenêtre perdue", r);
  }
  VkExtent2D extent = caps.currentExtent;
  // UINT32_MAX means the swapchain decides the surface's size: the window's framebuffer size is
  // taken, clamped to the surface's limits. A framebuffer of 1920 x 1080 within limits of 1 to
  // 4096 stays 1920 x 1080; a negative size counts as 0 and is raised to the minimum.
  if (extent.width == UINT32_MAX) {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    extent.width = std::clamp(static_cast<std::uint32_t>(std::max(w, 0)), caps.minImageExtent.width,
                              caps.maxImageExtent.width);
    extent.height = std::clamp(static_cast<std::uint32_t>(std::max(h, 0)), caps.minImageExtent.height,
                               caps.maxImageExtent.height);
  }
  // A minimised window gives a zero extent: the swapchain goes entirely, and the call still
  // succeeds.
  if (extent.width == 0 || extent.height == 0) {
    destroy_swapchain();
    return {};
  }

  // One image more than the minimum, capped by the maximum when there is one (0 means none): a
  // minimum of 2 and maximum of 3 gives 3; a minimum of 3 and maximum of 3 gives 3.
  std::uint32_t image_count = caps.minImageCount + 1;
  if (caps.maxImageCount > 0) image_count = std::min(image_count, caps.maxImageCount);
  // The screenshot copies out of the swapchain image, which needs transfer source use.
  can_capture_ = (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  // Opaque is preferred; otherwise the first supported of inherit, pre-multiplied and
  // post-multiplied is taken, and if none is, opaque stays.
  if (!(caps.supportedCompositeAlpha & alpha)) {
    for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                         VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
      if (caps.supportedCompositeAlpha & a) {
        alpha = a;
        break;
      }
    }
  }
  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = surface_;
  info.minImageCount = image_count;
  info.imageFormat = format_.format;
  info.imageColorSpace = format_.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (can_capture_ ? VK_IMAGE_USAGE_TRANSFER_SRC_BIT : 0);
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
  info.clipped = VK_TRUE;
  // The old chain is handed over, then destroyed whether or not the new one was made; on failure
  // no swapchain is left.
  info.oldSwapchain = swapchain_;
  VkSwapchainKHR created = VK_NULL_HANDLE;
  const VkResult r = vkCreateSwapchainKHR(device, &info, nullptr, &created);
  if (swapchain_) vkDestroySwapchainKHR(device, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
  if (r != VK_SUCCESS) return vk_fail("chaîne d'images impossible", r);
  swapchain_ = created;
  extent_ = extent;

  std::uint32_t count = 0;
  // The swapchain may hold more images than were asked for; the real count is read back.
  vkGetSwapchainImagesKHR(device, swapchain_, &count, nullptr);
  images_.resize(count);
  vkGetSwapchainImagesKHR(device, swapchain_, &count, images_.data());

  // Depth: 32-bit float, cleared to 1 when the pass begins.
  VkImageCreateInfo depth{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  depth.imageType = VK_IMAGE_TYPE_2D;
  depth.format = DEPTH_FORMAT;
  depth.extent = {extent.width, extent.height, 1};
  depth.mipLevels = 1;
  depth.arrayLayers = 1;
  depth.samples = VK_SAMPLE_COUNT_1_BIT;
  depth.tiling = VK_IMAGE_TILING_OPTIMAL;
  depth.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  depth.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (VkResult dr = vkCreateImage(device, &depth, nullptr, &depth_image_); dr != VK_SUCCESS) {
    depth_image_ = VK_NULL_HANDLE;
    return vk_fail("tampon de profondeur impossible", dr);
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device, depth_image_, &req);
  // Device-local memory is preferred, then any type the image accepts; when none fits, the failure
  // is reported as a device memory shortage, so it counts as one for swapchain_not_rebuilt.
  std::uint32_t type = vk::find_memory_type(*core_, req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type == UINT32_MAX) type = vk::find_memory_type(*core_, req.memoryTypeBits, 0);
  if (type == UINT32_MAX) return vk_fail("mémoire de profondeur impossible", VK_ERROR_OUT_OF_DEVICE_MEMORY);
  VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = type;
  if (VkResult mr = vkAllocateMemory(device, &alloc, nullptr, &depth_memory_); mr != VK_SUCCESS) {
    depth_memory_ = VK_NULL_HANDLE;
    return vk_fail("mémoire de profondeur impossible", mr);
  }
  if (VkResult br = vkBindImageMemory(device, depth_image_, depth_memory_, 0); br != VK_SUCCESS) {
    return vk_fail("mémoire de profondeur impossible", br);
  }
  VkImageViewCreateInfo dview{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  dview.image = depth_image_;
  dview.viewType = VK_IMAGE_VIEW_TYPE_2D;
  dview.format = DEPTH_FORMAT;
  dview.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
  if (VkResult vr = vkCreateImageView(device, &dview, nullptr, &depth_view_); vr != VK_SUCCESS) {
    depth_view_ = VK_NULL_HANDLE;
    return vk_fail("vue de profondeur impossible", vr);
  }

  // Each image gets a view, a framebuffer pairing that view with the shared depth view, and the
  // semaphore its presentation will wait on.
  for (VkImage image : images_) {
    VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view.image = image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format_.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView v = VK_NULL_HANDLE;
    if (VkResult vr = vkCreateImageView(device, &view, nullptr, &v); vr != VK_SUCCESS) {
      return vk_fail("vue d'image impossible", vr);
    }
    views_.push_back(v);
    const VkImageView attachments[2] = {v, depth_view_};
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = pass_;
    fb.attachmentCount = 2;
    fb.pAttachments = attachments;
    fb.width = extent.width;
    fb.height = extent.height;
    fb.layers = 1;
    VkFramebuffer f = VK_NULL_HANDLE;
    if (VkResult fr = vkCreateFramebuffer(device, &fb, nullptr, &f); fr != VK_SUCCESS) {
      return vk_fail("tampon d'image impossible", fr);
    }
    framebuffers_.push_back(f);
    VkSemaphoreCreateInfo sem{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore s = VK_NULL_HANDLE;
    if (VkResult sr = vkCreateSemaphore(device, &sem, nullptr, &s); sr != VK_SUCCESS) {
      return vk_fail("sémaphore impossible", sr);
    }
    render_done_.push_back(s);
  }
  return {};
}

Status VulkanBackend::begin_frame() {
  // One frame in flight: this waits for the previous frame's submission, after which the command
  // buffer, the shared depth image and the interface's buffers can be reused.
  if (VkResult r = vkWaitForFences(core_->device, 1, &frame_done_, VK_TRUE, UINT64_MAX); r != VK_SUCCESS) {
    return vk_fail("image précédente inachevée", r);
  }
  // An atlas memory was too short for: tried again.
  if (draw_lists_ && draw_lists_->font_atlas_missing()) return draw_lists_->upload_font_atlas();
  return {};
}

// Only commands carrying a GPU paint entry with a callback run a prepare step; the render state's
// lock is taken for each callback, not across the whole loop.
void VulkanBackend::run_prepare_steps(const ImDrawData& data) {
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList* list = data.CmdLists[n];
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      const GpuPaintEntry* entry = gpu_paint_entry(cmd);
      if (!entry || !entry->callback) continue;
      std::unique_lock lock(state_->lock);
      entry->callback->prepare(*state_->device, *state_->queue, state_->resources);
    }
  }
}

// The barrier treats the image as left in the present layout by the pass. It is moved to a
// transfer source, copied into capture_, moved back to the present layout, and the buffer's
// transfer writes are made visible to host reads done after the fence.
void VulkanBackend::record_capture(VkCommandBuffer cmd, VkImage image) {
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  barrier.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &barrier);
  VkBufferImageCopy region{};
  // Row length and height of 0 mean rows packed tightly: the buffer holds width x height x 4 bytes
  // in row order, the layout read_capture expects; both accepted formats are 4 bytes a pixel.
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {extent_.width, extent_.height, 1};
  vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, capture_.buffer, 1, &region);
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  barrier.dstAccessMask = 0;
  VkBufferMemoryBarrier host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
  host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  host.srcQueueFamilyIndex = host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  host.buffer = capture_.buffer;
  host.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &host, 1,
                       &barrier);
}

// Copies the mapped buffer once the frame's fence has been waited on.
std::optional<ui::ScreenshotEvent> VulkanBackend::read_capture() const try {
  ui::ScreenshotEvent shot;
  shot.width = extent_.width;
  shot.height = extent_.height;
  // Computed in size_t: 1280 x 720 x 4 gives 3,686,400 bytes.
  const std::size_t bytes = std::size_t{extent_.width} * extent_.height * 4;
  const auto* src = static_cast<const std::uint8_t*>(capture_.mapped);
  shot.rgba.assign(src, src + bytes);
  // BGRA becomes RGBA by swapping bytes 0 and 2 of each pixel: B=10, G=20, R=30, A=255 becomes 30,
  // 20, 10, 255.
  if (format_.format == VK_FORMAT_B8G8R8A8_UNORM) {
    for (std::size_t i = 0; i < bytes; i += 4) std::swap(shot.rgba[i], shot.rgba[i + 2]);
  }
  return shot;
} catch (const std::bad_alloc&) {
  return std::nullopt;  // memory too short for the picture's pixels
}

// refused_ is set by render_frame; three refused frames and then a painted one give counts of 1,
// 2, 3 and 0, and only the first of the run is logged.
Result<bool> VulkanBackend::render(const ImDrawData& data, const float clear_color[4], bool capture,
                                   std::optional<ui::ScreenshotEvent>& shot) {
  refused_ = false;
  Result<bool> painted = render_frame(data, clear_color, capture, shot);
  refusals_in_a_row_ = refused_ ? refusals_in_a_row_ + 1 : 0;
  if (refused_ && refusals_in_a_row_ == 1) {
    if (auto log = spdlog::get("corvane")) {
      // The shell tells the shortage, once for all its refused frames.
      log->debug("Vulkan : mémoire insuffisante pour dessiner la fenêtre ; nouvel essai dans un instant");
    }
  }
  return painted;
}

// A failure other than a memory shortage is passed on as it is. For a shortage the half-built
// chain is dropped, the frame is reported unpainted and refused, so retry_after gives a delay, and
// the next frame sees no swapchain and rebuilds.
Result<bool> VulkanBackend::swapchain_not_rebuilt(const Status& failure) {
  if (!rebuild_short_of_memory_) return fail(failure.error());
  destroy_swapchain();  // made again by a later frame
  refused_ = true;
  return false;
}

Result<bool> VulkanBackend::render_frame(const ImDrawData& data, const float clear_color[4], bool capture,
                                         std::optional<ui::ScreenshotEvent>& shot) {
  const VkDevice device = core_->device;
  int fb_w = 0, fb_h = 0;
  glfwGetFramebufferSize(window_, &fb_w, &fb_h);
  // Returned without setting refused_, so no retry delay applies.
  if (fb_w <= 0 || fb_h <= 0) return false;  // minimised: nothing to draw
  // Rebuilt when marked stale, when there is no chain, or when its size no longer matches the
  // window: an 800 x 600 chain in a window now 1024 x 768 is rebuilt.
  if (stale_ || !swapchain_ || extent_.width != static_cast<std::uint32_t>(fb_w) ||
      extent_.height != static_cast<std::uint32_t>(fb_h)) {
    if (Status s = rebuild_swapchain(); !s) return swapchain_not_rebuilt(s);
    // A rebuild can succeed with no chain (zero extent): nothing is drawn.
    if (!swapchain_) return false;
  }

  // Without the font atlas nothing can be drawn: the window keeps its last
  // picture until memory allows the atlas again.
  if (draw_lists_->font_atlas_missing()) {
    refused_ = true;
    return false;
  }
  // Prepare steps write their buffers, and the interface's lists are copied,
  // before an image is taken: a buffer memory is too short for leaves the
  // frame unpainted, the window keeping its last picture.
  run_prepare_steps(data);
  // Copies the interface's vertices and indices into the renderer's buffers; only a memory
  // shortage is turned into a refused frame.
  if (VkResult ur = draw_lists_->upload(data); ur != VK_SUCCESS) {
    if (!vk::is_memory_shortage(ur)) return fail(error_text("tampons de l'interface impossibles", ur));
    refused_ = true;
    return false;
  }
  // Checked before an image is acquired, so this failure leaves no image taken.
  if (capture && !can_capture_) {
    return fail(std::string("Vulkan : la chaîne d'images ne peut pas être lue pour une capture d'écran"));
  }

  std::uint32_t index = 0;
  // Waits as long as it takes for an image; image_ready_ is signalled when it can be drawn into.
  VkResult r = vkAcquireNextImageKHR(device, swapchain_, UINT64_MAX, image_ready_, VK_NULL_HANDLE, &index);
  // An out-of-date chain is rebuilt and the acquisition tried once more; a second out-of-date
  // result leaves it for the next frame.
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    if (Status s = rebuild_swapchain(); !s) return swapchain_not_rebuilt(s);
    if (!swapchain_) return false;
    r = vkAcquireNextImageKHR(device, swapchain_, UINT64_MAX, image_ready_, VK_NULL_HANDLE, &index);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
      stale_ = true;  // try again next frame
      return false;
    }
  }
  // A suboptimal image is still drawn and presented this frame; the chain is rebuilt on the next
  // one.
  if (r == VK_SUBOPTIMAL_KHR) {
    stale_ = true;
  } else if (r != VK_SUCCESS) {
    return fail(error_text("image de la fenêtre inaccessible", r));
  }

  // The capture buffer is replaced only when too small for this extent, the old one destroyed
  // first; a shortage of memory for it drops this frame's screenshot but not its picture.
  const VkDeviceSize capture_bytes = VkDeviceSize{extent_.width} * extent_.height * 4;
  if (capture && capture_.size < capture_bytes) {
    vk::destroy_host_buffer(*core_, capture_);
    if (VkResult cr = vk::create_host_buffer(*core_, capture_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, capture_);
        cr != VK_SUCCESS) {
      if (!vk::is_memory_shortage(cr)) return fail(error_text("tampon de capture impossible", cr));
      // The frame is drawn; its screenshot is taken from a later one.
      capture = false;
      refused_ = true;
    }
  }

  // Allowed by the pool's reset flag; begin_frame's wait makes sure the buffer is no longer in
  // use.
  vkResetCommandBuffer(cmd_, 0);
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd_, &begin);
  VkClearValue clears[2]{};
  // Attachment 0 is cleared to the interface's clear colour, attachment 1 (depth) to 1.
  std::memcpy(clears[0].color.float32, clear_color, sizeof(float) * 4);
  clears[1].depthStencil = {1.0f, 0};
  VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
  pass.renderPass = pass_;
  pass.framebuffer = framebuffers_[index];
  pass.renderArea = {{0, 0}, extent_};
  pass.clearValueCount = 2;
  pass.pClearValues = clears;
  vkCmdBeginRenderPass(cmd_, &pass, VK_SUBPASS_CONTENTS_INLINE);
  // The renderer also receives the GPU layer's state, for the paint callbacks among the commands.
  draw_lists_->draw(cmd_, data, extent_, state_.get());
  vkCmdEndRenderPass(cmd_);
  // Recorded after the pass ends, once the image holds the whole frame.
  if (capture) record_capture(cmd_, images_[index]);
  if (r = vkEndCommandBuffer(cmd_); r != VK_SUCCESS) return fail(error_text("commandes de l'image refusées", r));

  // The submission waits on image_ready_ only at the colour output stage, and signals this image's
  // render_done_, which presentation waits on.
  const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &image_ready_;
  submit.pWaitDstStageMask = &wait_stage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd_;
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &render_done_[index];
  // Reset only just before the submission: every earlier return leaves the fence signalled, so the
  // next begin_frame does not wait forever.
  vkResetFences(device, 1, &frame_done_);
  if (r = vkQueueSubmit(core_->queue, 1, &submit, frame_done_); r != VK_SUCCESS) {
    return fail(error_text("envoi de l'image refusé", r));
  }

  VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &render_done_[index];
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain_;
  present.pImageIndices = &index;
  r = vkQueuePresentKHR(core_->queue, &present);
  // Out of date or suboptimal at presentation: the frame counts as painted and the chain is
  // rebuilt next frame.
  if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
    stale_ = true;
  } else if (r != VK_SUCCESS) {
    return fail(error_text("présentation de l'image refusée", r));
  }

  if (capture) {
    // The copy must be finished before the mapped buffer is read; the fence stays signalled, so
    // the next begin_frame returns at once.
    if (r = vkWaitForFences(device, 1, &frame_done_, VK_TRUE, UINT64_MAX); r != VK_SUCCESS) {
      return fail(error_text("capture inachevée", r));
    }
    shot = read_capture();
    if (!shot) refused_ = true;  // the frame is drawn; its screenshot is not
  }
  return true;
}

// Waits for the device, then drops the swapchain and the surface only; the device, the instance
// and the other objects stay until shutdown.
void VulkanBackend::release_for_exit() {
  if (!core_ || !core_->device) return;
  vkDeviceWaitIdle(core_->device);
  destroy_swapchain();
  if (surface_) vkDestroySurfaceKHR(core_->instance, surface_, nullptr);
  surface_ = VK_NULL_HANDLE;
}

// Order: wait for the device, clear the GPU layer's resources under its lock, drop the render
// state and the draw-list renderer, then the capture buffer, the swapchain, the frame objects and
// the pass, and last the surface, which needs the instance. Handles are nulled as they go, so a
// second call destroys nothing twice; when init stopped before the device, only the surface and
// core_ are released.
void VulkanBackend::shutdown() {
  if (!core_) return;
  if (core_->device) {
    vkDeviceWaitIdle(core_->device);
    if (state_) {
      std::unique_lock lock(state_->lock);
      state_->resources.clear();
    }
    state_.reset();
    draw_lists_.reset();
    vk::destroy_host_buffer(*core_, capture_);
    destroy_swapchain();
    if (frame_done_) vkDestroyFence(core_->device, frame_done_, nullptr);
    if (image_ready_) vkDestroySemaphore(core_->device, image_ready_, nullptr);
    if (command_pool_) vkDestroyCommandPool(core_->device, command_pool_, nullptr);
    if (pass_) vkDestroyRenderPass(core_->device, pass_, nullptr);
    frame_done_ = VK_NULL_HANDLE;
    image_ready_ = VK_NULL_HANDLE;
    command_pool_ = VK_NULL_HANDLE;
    pass_ = VK_NULL_HANDLE;
  }
  if (surface_ && core_->instance) vkDestroySurfaceKHR(core_->instance, surface_, nullptr);
  surface_ = VK_NULL_HANDLE;
  core_.reset();  // the device and the instance go with their last holder
}

}  // namespace

// The backend comes back without a window or device: init has to be called before anything else.
std::unique_ptr<ShellBackend> make_vulkan_backend() { return std::make_unique<VulkanBackend>(); }

}  // namespace corvane::platform
