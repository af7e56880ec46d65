// Frames of the 3D view drawn headless, on both renderers, on the lattices
// of the view's goals: 6,084, 16,524 and 50,700 segments (13, 18 and 26
// joints a side, four elements a segment), in volumes, in wireframe, with a
// static result deformed in von Mises colours, and that result animated.
//
// One iteration is one frame of the view as the program makes it: the
// camera turns a little (an orbit: the scene's key does not change), the
// scene step of the view (prepare_viewport_scene: the cached scene, or a new
// one, or an animation's frame), then the renderer's paint into an 868 × 864
// view (the central area of the 1500 × 950 window) and a wait until the
// frame is drawn. OpenGL: a hidden GLFW window's context and a framebuffer
// object (Mesa's llvmpipe under Xvfb). Vulkan: an offscreen colour and depth
// image on the device of VK_ICD_FILENAMES (lavapipe), the GPU layer's
// prepare and paint steps recorded into a render pass, submitted and waited
// for. Times are wall-clock (the rasteriser's threads work for the frame);
// the counter cpu_ms is the CPU time of all the process's threads per frame.
//
// BareDraw draws the scene's triangles, lines and wires with nothing else
// (uploaded once, the camera turning): the rasteriser's own cost for the
// same triangles, the bound of a frame.
//
//   export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//   xvfb-run -a -s "-screen 0 1920x1080x24" corvane_bench --benchmark_filter='ViewFrame|BareDraw'
//
// The arguments: renderer (0 OpenGL, 1 Vulkan), lattice (13, 18, 26), display
// (0 volumes, 1 wireframe, 2 deformed, 3 animated).

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <sys/resource.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <vulkan/vulkan.h>

#include "app/platform/vulkan_core.h"
#include "app/platform/vulkan_gpu.h"
#include "app/state.h"
#include "app/viewport/gl_renderer.h"
#include "app/viewport/gpu_renderer.h"
#include "app/viewport/viewport.h"
#include "core/mesh.h"
#include "lattice_model.h"

namespace corvane {
namespace {

constexpr int kW = 868, kH = 864;

double process_cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
}

// A static result shaped like a real one: every element with five stations,
// the frame swaying with height.
CaseResult lattice_result(const Mesh& mesh) {
  CaseResult r;
  r.displacements.resize(mesh.nodes.size());
  for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
    const Vec3& p = mesh.nodes[n];
    r.displacements[n] = {1e-3 * p[2], 0.5e-3 * p[2], -2e-4 * p[0], 0, 0, 0};
    r.max_displacement =
        std::max(r.max_displacement, std::hypot(r.displacements[n][0], r.displacements[n][1], r.displacements[n][2]));
  }
  r.elements.resize(mesh.elements.size());
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    ElementResult e;
    for (int k = 0; k < 5; ++k) {
      e.stations[k].sigma_vm = static_cast<double>((i * 7 + k) % 300);
      e.stations[k].safety_factor = 355 / std::max(1.0, e.stations[k].sigma_vm);
    }
    r.elements[i] = e;
  }
  return r;
}

// The application state on the lattice of n joints a side, meshed, with a
// current static result of its case, in the display asked for.
std::unique_ptr<CorvaneApp> lattice_app(int n, int display) {
  auto app = std::make_unique<CorvaneApp>();
  app->model = bench::lattice({n, n, n});
  raise_model_epoch(*app);
  (void)make_mesh_current(*app);
  StaticResults results;
  const u64 case_id = app->model.cases.begin()->first;
  results.cases[case_id] = lattice_result(app->mesh->value);
  app->static_results = Stamped<StaticResults>{std::move(results), current_stamp(*app)};
  app->view.active_case = case_id;
  app->view.wireframe_display = display == 1;
  app->view.results_mode = display >= 2;
  app->view.color_mode = display >= 2 ? ColorMode::VonMises : ColorMode::Uniform;
  app->view.animate = display == 3;
  camera_fit(app->camera, app->model);
  return app;
}

const char* display_name(int display) {
  static const char* names[] = {"volumes", "wireframe", "deformed", "animated"};
  return names[display];
}

// ---------------------------------------------------------------- OpenGL

GLFWwindow* gl_window() {
  static GLFWwindow* window = []() -> GLFWwindow* {
    if (glfwInit() != GLFW_TRUE) return nullptr;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* w = glfwCreateWindow(64, 64, "view frame", nullptr, nullptr);
    if (!w) return nullptr;
    glfwMakeContextCurrent(w);
    // The view's framebuffer: colour and a 32-bit float depth, as the window has.
    GLuint fbo = 0, rb[2] = {0, 0};
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, kW, kH);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE ? w : nullptr;
  }();
  return window;
}

// ---------------------------------------------------------------- Vulkan

// An offscreen target on the first device with a graphics queue: one colour
// and one depth image of the view's size, a render pass of the formats the
// window uses, the GPU layer's device and queue, one command buffer.
class VulkanTarget {
 public:
  static VulkanTarget* get() {
    static std::unique_ptr<VulkanTarget> target = [] {
      auto t = std::make_unique<VulkanTarget>();
      return t->init() ? std::move(t) : nullptr;
    }();
    return target.get();
  }
  ~VulkanTarget() {
    if (!core_ || !core_->device) return;
    vkDeviceWaitIdle(core_->device);
    resources_.clear();
    if (fence_) vkDestroyFence(core_->device, fence_, nullptr);
    if (pool_) vkDestroyCommandPool(core_->device, pool_, nullptr);
    if (framebuffer_) vkDestroyFramebuffer(core_->device, framebuffer_, nullptr);
    for (VkImageView v : views_) vkDestroyImageView(core_->device, v, nullptr);
    for (VkImage i : images_) vkDestroyImage(core_->device, i, nullptr);
    for (VkDeviceMemory m : memory_) vkFreeMemory(core_->device, m, nullptr);
    if (pass_) vkDestroyRenderPass(core_->device, pass_, nullptr);
  }

  // New pipelines and no buffers: what another benchmark's scene left goes.
  void fresh_resources() {
    resources_.insert(
        create_viewport_pipelines(*device_, gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Depth32Float, 1));
  }

  // One frame: the prepare step, the pass with the paint step, and the wait.
  void frame(const ViewportCallback& callback) {
    viewport_callback_prepare(callback, *device_, *queue_, resources_);
    vkResetCommandBuffer(cmd_, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd_, &begin);
    VkClearValue clear[2]{};
    clear[0].color = {{0.95f, 0.96f, 0.97f, 1.0f}};
    clear[1].depthStencil = {1.0f, 0};
    VkRenderPassBeginInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    pass.renderPass = pass_;
    pass.framebuffer = framebuffer_;
    pass.renderArea = {{0, 0}, {kW, kH}};
    pass.clearValueCount = 2;
    pass.pClearValues = clear;
    vkCmdBeginRenderPass(cmd_, &pass, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport viewport{0, 0, static_cast<float>(kW), static_cast<float>(kH), 0, 1};
    const VkRect2D scissor{{0, 0}, {kW, kH}};
    vkCmdSetViewport(cmd_, 0, 1, &viewport);
    vkCmdSetScissor(cmd_, 0, 1, &scissor);
    viewport_callback_paint(callback, *platform::vk::make_gpu_render_pass(cmd_), resources_);
    vkCmdEndRenderPass(cmd_);
    vkEndCommandBuffer(cmd_);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd_;
    vkResetFences(core_->device, 1, &fence_);
    vkQueueSubmit(core_->queue, 1, &submit, fence_);
    vkWaitForFences(core_->device, 1, &fence_, VK_TRUE, UINT64_MAX);
  }

  bool init() {
    using platform::vk::Core;
    core_ = std::make_shared<Core>();
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "corvane-bench";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instance{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance.pApplicationInfo = &app;
    if (vkCreateInstance(&instance, nullptr, &core_->instance) != VK_SUCCESS) return false;
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(core_->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(core_->instance, &count, devices.data());
    for (VkPhysicalDevice d : devices) {
      std::uint32_t families = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(d, &families, nullptr);
      std::vector<VkQueueFamilyProperties> props(families);
      vkGetPhysicalDeviceQueueFamilyProperties(d, &families, props.data());
      for (std::uint32_t f = 0; f < families; ++f) {
        if (props[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
          core_->physical = d;
          core_->queue_family = f;
          break;
        }
      }
      if (core_->physical) break;
    }
    if (!core_->physical) return false;
    vkGetPhysicalDeviceProperties(core_->physical, &core_->properties);
    vkGetPhysicalDeviceMemoryProperties(core_->physical, &core_->memory);
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue.queueFamilyIndex = core_->queue_family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    VkDeviceCreateInfo device{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    device.queueCreateInfoCount = 1;
    device.pQueueCreateInfos = &queue;
    if (vkCreateDevice(core_->physical, &device, nullptr, &core_->device) != VK_SUCCESS) return false;
    vkGetDeviceQueue(core_->device, core_->queue_family, 0, &core_->queue);

    const VkFormat formats[2] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_D32_SFLOAT};
    VkAttachmentDescription attachments[2]{};
    for (int i = 0; i < 2; ++i) {
      attachments[i].format = formats[i];
      attachments[i].samples = VK_SAMPLE_COUNT_1_BIT;
      attachments[i].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
      attachments[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      attachments[i].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      attachments[i].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
      attachments[i].initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    }
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference color_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color_ref;
    subpass.pDepthStencilAttachment = &depth_ref;
    VkRenderPassCreateInfo pass{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    pass.attachmentCount = 2;
    pass.pAttachments = attachments;
    pass.subpassCount = 1;
    pass.pSubpasses = &subpass;
    if (vkCreateRenderPass(core_->device, &pass, nullptr, &pass_) != VK_SUCCESS) return false;

    for (int i = 0; i < 2; ++i) {
      VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
      image.imageType = VK_IMAGE_TYPE_2D;
      image.format = formats[i];
      image.extent = {kW, kH, 1};
      image.mipLevels = 1;
      image.arrayLayers = 1;
      image.samples = VK_SAMPLE_COUNT_1_BIT;
      image.tiling = VK_IMAGE_TILING_OPTIMAL;
      image.usage = i == 0 ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
      VkImage handle = VK_NULL_HANDLE;
      if (vkCreateImage(core_->device, &image, nullptr, &handle) != VK_SUCCESS) return false;
      images_.push_back(handle);
      VkMemoryRequirements req;
      vkGetImageMemoryRequirements(core_->device, handle, &req);
      VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
      alloc.allocationSize = req.size;
      alloc.memoryTypeIndex = platform::vk::find_memory_type(*core_, req.memoryTypeBits, 0);
      VkDeviceMemory memory = VK_NULL_HANDLE;
      if (vkAllocateMemory(core_->device, &alloc, nullptr, &memory) != VK_SUCCESS) return false;
      memory_.push_back(memory);
      vkBindImageMemory(core_->device, handle, memory, 0);
      VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
      view.image = handle;
      view.viewType = VK_IMAGE_VIEW_TYPE_2D;
      view.format = formats[i];
      view.subresourceRange = {static_cast<VkImageAspectFlags>(i == 0 ? VK_IMAGE_ASPECT_COLOR_BIT : VK_IMAGE_ASPECT_DEPTH_BIT),
                               0, 1, 0, 1};
      VkImageView v = VK_NULL_HANDLE;
      if (vkCreateImageView(core_->device, &view, nullptr, &v) != VK_SUCCESS) return false;
      views_.push_back(v);
    }
    VkFramebufferCreateInfo framebuffer{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    framebuffer.renderPass = pass_;
    framebuffer.attachmentCount = 2;
    framebuffer.pAttachments = views_.data();
    framebuffer.width = kW;
    framebuffer.height = kH;
    framebuffer.layers = 1;
    if (vkCreateFramebuffer(core_->device, &framebuffer, nullptr, &framebuffer_) != VK_SUCCESS) return false;
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = core_->queue_family;
    if (vkCreateCommandPool(core_->device, &pool, nullptr, &pool_) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo cmd{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cmd.commandPool = pool_;
    cmd.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cmd.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(core_->device, &cmd, &cmd_) != VK_SUCCESS) return false;
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkCreateFence(core_->device, &fence, nullptr, &fence_) != VK_SUCCESS) return false;

    device_ = platform::vk::make_gpu_device(core_, gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Depth32Float);
    queue_ = platform::vk::make_gpu_queue(core_);
    fresh_resources();
    return true;
  }

 private:
  std::shared_ptr<platform::vk::Core> core_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Queue> queue_;
  gpu::CallbackResources resources_;
  VkRenderPass pass_ = VK_NULL_HANDLE;
  std::vector<VkImage> images_;
  std::vector<VkDeviceMemory> memory_;
  std::vector<VkImageView> views_;
  VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer cmd_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
};

// ---------------------------------------------------------------- frames

// What one frame of a renderer does with the view's scene and camera.
struct Painter {
  virtual ~Painter() = default;
  virtual void paint(const std::shared_ptr<const SceneMesh>& scene, const OrbitCamera& camera) = 0;
};

struct GlPainter final : Painter {
  GlRendererHolder holder;
  void paint(const std::shared_ptr<const SceneMesh>& scene, const OrbitCamera& camera) override {
    glViewport(0, 0, kW, kH);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.95f, 0.96f, 0.97f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const ui::Rect rect{{0, 0}, {static_cast<float>(kW), static_cast<float>(kH)}};
    gl_paint_scene(holder, *scene, viewport_view_proj_gl(camera, rect), platform::GlPaintInfo{0, 0, kW, kH, 1});
    glFinish();
  }
};

struct VulkanPainter final : Painter {
  VulkanTarget* target = VulkanTarget::get();
  void paint(const std::shared_ptr<const SceneMesh>& scene, const OrbitCamera& camera) override {
    const Mat4 view_proj = camera_view_projection(camera, static_cast<double>(kW) / kH);
    target->frame(viewport_callback_data(scene, view_proj, kW, kH, 1));
  }
};

std::unique_ptr<Painter> painter(int renderer, benchmark::State& state) {
  if (renderer == 0) {
    if (!gl_window()) {
      state.SkipWithError("no OpenGL 3.3 context: run under xvfb-run");
      return nullptr;
    }
    glfwMakeContextCurrent(gl_window());
    return std::make_unique<GlPainter>();
  }
  if (!VulkanTarget::get()) {
    state.SkipWithError("no Vulkan device (VK_ICD_FILENAMES: lavapipe's manifest)");
    return nullptr;
  }
  VulkanTarget::get()->fresh_resources();
  return std::make_unique<VulkanPainter>();
}

void counters(benchmark::State& state, const SceneMesh& scene, double cpu, std::size_t segments) {
  const std::size_t vertices = scene.triangles.size() + scene.lines.size() + scene.wires.size();
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["vertices"] = static_cast<double>(vertices);
  state.counters["scene_MB"] = static_cast<double>(vertices * sizeof(SceneVertex)) / 1e6;
  state.counters["cpu_ms"] = 1e3 * cpu / static_cast<double>(state.iterations());
}

void ViewFrame(benchmark::State& state) {
  const int renderer = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int display = static_cast<int>(state.range(2));
  std::unique_ptr<Painter> paint = painter(renderer, state);
  if (!paint) return;
  std::unique_ptr<CorvaneApp> app = lattice_app(n, display);
  // The first frame builds and uploads the scene: not a frame of the orbit.
  double t = 0;
  std::shared_ptr<const SceneMesh> first = prepare_viewport_scene(*app, t);
  paint->paint(first, app->camera);
  const double cpu0 = process_cpu_seconds();
  for (auto _ : state) {
    t += 1.0 / 30;
    camera_orbit(app->camera, 4, 0);
    const std::shared_ptr<const SceneMesh> scene = prepare_viewport_scene(*app, t);
    paint->paint(scene, app->camera);
  }
  counters(state, *first, process_cpu_seconds() - cpu0, app->model.segments.size());
  state.SetLabel(std::string(renderer == 0 ? "OpenGL " : "Vulkan ") + display_name(display));
}

void BareDraw(benchmark::State& state) {
  const int renderer = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int display = static_cast<int>(state.range(2));
  std::unique_ptr<Painter> paint = painter(renderer, state);
  if (!paint) return;
  std::unique_ptr<CorvaneApp> app = lattice_app(n, display);
  // The scene of the display as it is still, built and uploaded once.
  const auto scene = std::make_shared<const SceneMesh>(
      build_scene_mesh(viewport_scene_input(*app, std::nullopt), 1));
  paint->paint(scene, app->camera);
  const double cpu0 = process_cpu_seconds();
  for (auto _ : state) {
    camera_orbit(app->camera, 4, 0);
    paint->paint(scene, app->camera);
  }
  counters(state, *scene, process_cpu_seconds() - cpu0, app->model.segments.size());
  state.SetLabel(std::string(renderer == 0 ? "OpenGL " : "Vulkan ") + display_name(display));
}

void frame_arguments(benchmark::internal::Benchmark* b) {
  for (int renderer : {0, 1}) {
    for (int n : {13, 18, 26}) {
      for (int display : {0, 1, 2, 3}) b->Args({renderer, n, display});
    }
  }
}

BENCHMARK(ViewFrame)->Apply(frame_arguments)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BareDraw)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int renderer : {0, 1}) {
        for (int n : {13, 18, 26}) {
          for (int display : {0, 1, 2}) b->Args({renderer, n, display});
        }
      }
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
}  // namespace corvane
