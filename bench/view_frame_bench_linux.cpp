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
// BareDraw draws the same primitives with the least possible work (positions
// only, one buffer, a transform-only vertex stage, one constant colour, the
// depth test, a call per list), uploaded once, the camera turning: the
// rasteriser's own cost for them, the bound of a frame. Each ViewFrame is
// followed by its BareDraw so that the two are measured back to back. Its
// "indexed" variant draws the triangles by index with repeated vertices
// stored once: what sharing vertices would save.
//
//   export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//   xvfb-run -a -s "-screen 0 1920x1080x24" corvane_bench --benchmark_filter='ViewFrame|BareDraw'
//
// The arguments: renderer (0 OpenGL, 1 Vulkan), lattice (13, 18, 26), display
// (0 volumes, 1 wireframe, 2 deformed, 3 animated) and, for BareDraw, indexed.

#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <span>
#include <unordered_map>
#include <cmath>
#include <memory>
#include <vector>

#include <sys/resource.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <vulkan/vulkan.h>

#include "app/platform/gl_api.h"
#include "app/platform/vulkan_api.h"
#include "app/platform/vulkan_core.h"
#include "app/platform/vulkan_gpu.h"
#include "app/state.h"
#include "app/viewport/gl_renderer.h"
#include "app/viewport/gpu_renderer.h"
#include "app/viewport/viewport.h"
#include "core/mesh.h"
#include "lattice_model.h"
#include "lattice_result.h"

namespace corvane::embedded {
std::span<const std::uint8_t> bench_bare_vs_spv();
std::span<const std::uint8_t> bench_bare_fs_spv();
}  // namespace corvane::embedded

namespace corvane {
namespace {

constexpr int kW = 868, kH = 864;

double process_cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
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
  results.cases[case_id] = bench::lattice_result(app->mesh->value);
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
    // The renderer's functions, fetched as the program does once its context is current.
    if (!platform::load_gl_functions()) return nullptr;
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
    frame([&] { viewport_callback_prepare(callback, *device_, *queue_, resources_); },
          [&](gpu::RenderPass& pass) { viewport_callback_paint(callback, pass, resources_); });
  }

  // A frame of other draws: `prepare` before the pass, `paint` in it.
  template <class Prepare, class Paint>
  void frame(Prepare&& prepare, Paint&& paint) {
    prepare();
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
    paint(*platform::vk::make_gpu_render_pass(cmd_));
    vkCmdEndRenderPass(cmd_);
    vkEndCommandBuffer(cmd_);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd_;
    vkResetFences(core_->device, 1, &fence_);
    vkQueueSubmit(core_->queue, 1, &submit, fence_);
    vkWaitForFences(core_->device, 1, &fence_, VK_TRUE, UINT64_MAX);
  }

  gpu::Device& device() { return *device_; }
  gpu::Queue& queue() { return *queue_; }

  bool init() {
    using platform::vk::Core;
    // The loader is opened at run time, as the program does.
    if (!platform::vk::load_vulkan()) return false;
    core_ = std::make_shared<Core>();
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "corvane-bench";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instance{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance.pApplicationInfo = &app;
    // The surface extensions the window would ask for: the functions the
    // program fetches include theirs.
    if (glfwInit() == GLFW_TRUE) {
      instance.ppEnabledExtensionNames = glfwGetRequiredInstanceExtensions(&instance.enabledExtensionCount);
    }
    if (vkCreateInstance(&instance, nullptr, &core_->instance) != VK_SUCCESS) return false;
    if (!platform::vk::load_instance_functions(core_->instance)) return false;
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
    // The state the interface's renderer leaves for the view's paint.
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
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

// ---------------------------------------------------------------- the bare draw

// The scene's primitives as the least a renderer must draw them: positions
// only (12 bytes a vertex), one buffer, a vertex stage that only transforms
// (and offsets the wires' four instances), one constant colour, the depth
// test; a draw call per list. `indexed`: the same triangles with every
// repeated vertex (position, normal and colour alike) stored once and drawn
// by index, what sharing vertices would save.
struct BareLists {
  std::vector<std::array<float, 3>> positions;  // triangles, then lines, then wires
  std::vector<std::uint32_t> indices;            // indexed: the triangles' corners
  std::uint32_t triangles = 0, lines = 0, wires = 0;
};

BareLists bare_lists(const SceneMesh& scene, bool indexed) {
  BareLists out;
  if (indexed) {
    struct Hash {
      std::size_t operator()(const SceneVertex& v) const {
        std::size_t h = 0;
        for (float f : v.position) h = h * 1000003u ^ std::hash<float>()(f);
        for (float f : v.normal) h = h * 1000003u ^ std::hash<float>()(f);
        for (float f : v.rgba) h = h * 1000003u ^ std::hash<float>()(f);
        return h;
      }
    };
    std::unordered_map<SceneVertex, std::uint32_t, Hash> seen;
    seen.reserve(scene.triangles.size());
    for (const SceneVertex& v : scene.triangles) {
      const auto [it, added] = seen.try_emplace(v, static_cast<std::uint32_t>(out.positions.size()));
      if (added) out.positions.push_back(v.position);
      out.indices.push_back(it->second);
    }
    out.triangles = static_cast<std::uint32_t>(out.positions.size());
  } else {
    for (const SceneVertex& v : scene.triangles) out.positions.push_back(v.position);
    out.triangles = static_cast<std::uint32_t>(scene.triangles.size());
  }
  for (const SceneVertex& v : scene.lines) out.positions.push_back(v.position);
  for (const SceneVertex& v : scene.wires) out.positions.push_back(v.position);
  out.lines = static_cast<std::uint32_t>(scene.lines.size());
  out.wires = static_cast<std::uint32_t>(scene.wires.size());
  return out;
}

constexpr const char* kBareVertex = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
uniform mat4 u_view_proj;
uniform vec2 u_px;
void main() {
  vec4 p = u_view_proj * vec4(a_pos, 1.0);
  p.xy += vec2(float(gl_InstanceID & 1), float(gl_InstanceID >> 1)) * u_px * p.w;
  gl_Position = p;
}
)";
constexpr const char* kBareFragment = R"(#version 330 core
out vec4 frag;
void main() { frag = vec4(0.25, 0.45, 0.65, 1.0); }
)";

struct GlBare {
  GLuint program = 0, array = 0, buffers[2] = {0, 0};
  GLint view_proj = -1;
  BareLists lists;
  explicit GlBare(BareLists l) : lists(std::move(l)) {
    program = glCreateProgram();
    for (const auto& [stage, text] : {std::pair{GLenum(GL_VERTEX_SHADER), kBareVertex},
                                      std::pair{GLenum(GL_FRAGMENT_SHADER), kBareFragment}}) {
      const GLuint shader = glCreateShader(stage);
      glShaderSource(shader, 1, &text, nullptr);
      glCompileShader(shader);
      glAttachShader(program, shader);
      glDeleteShader(shader);
    }
    glLinkProgram(program);
    glUseProgram(program);
    view_proj = glGetUniformLocation(program, "u_view_proj");
    glUniform2f(glGetUniformLocation(program, "u_px"), 2.0f / kW, 2.0f / kH);
    glGenVertexArrays(1, &array);
    glGenBuffers(2, buffers);
    glBindVertexArray(array);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(12 * lists.positions.size()), lists.positions.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    if (!lists.indices.empty()) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(4 * lists.indices.size()), lists.indices.data(),
                   GL_STATIC_DRAW);
    }
    glBindVertexArray(0);
  }
  ~GlBare() {
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &array);
    glDeleteProgram(program);
  }
  void paint(const OrbitCamera& camera) {
    glViewport(0, 0, kW, kH);
    glClearColor(0.95f, 0.96f, 0.97f, 1.0f);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glUseProgram(program);
    const ui::Rect rect{{0, 0}, {static_cast<float>(kW), static_cast<float>(kH)}};
    glUniformMatrix4fv(view_proj, 1, GL_FALSE, viewport_view_proj_gl(camera, rect).data());
    glBindVertexArray(array);
    if (!lists.indices.empty()) {
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(lists.indices.size()), GL_UNSIGNED_INT, nullptr);
    } else if (lists.triangles > 0) {
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(lists.triangles));
    }
    if (lists.lines > 0) glDrawArrays(GL_LINES, static_cast<GLint>(lists.triangles), static_cast<GLsizei>(lists.lines));
    if (lists.wires > 0) {
      glDrawArraysInstanced(GL_LINES, static_cast<GLint>(lists.triangles + lists.lines),
                            static_cast<GLsizei>(lists.wires), 4);
    }
    glBindVertexArray(0);
    glDisable(GL_DEPTH_TEST);
    glFinish();
  }
};

// The same on the GPU layer's Vulkan device: one vertex buffer, the
// uniform block of the view (matrix and pixel size), two pipelines without
// blending (triangles, lines).
struct VulkanBare {
  VulkanTarget* target;
  BareLists lists;
  std::shared_ptr<gpu::Buffer> vertices, uniforms;
  std::shared_ptr<gpu::BindGroup> group;
  std::shared_ptr<gpu::RenderPipeline> triangles, lines;
  VulkanBare(VulkanTarget* t, BareLists l) : target(t), lists(std::move(l)) {
    gpu::Device& device = target->device();
    auto module = device.create_shader_module(
        {"bare", "", {{"vs_bare", gpu::ShaderStage::Vertex, embedded::bench_bare_vs_spv()},
                      {"fs_bare", gpu::ShaderStage::Fragment, embedded::bench_bare_fs_spv()}}});
    uniforms = device.create_buffer({"bare-ubo", 96, gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST, false});
    auto group_layout = device.create_bind_group_layout(
        {"bare-bgl", {{0, gpu::shader_stage::VERTEX, gpu::BindingType::UniformBuffer, false, std::nullopt}}});
    group = device.create_bind_group({"bare-bg", group_layout, {{0, {uniforms, 0, std::nullopt}}}});
    auto layout = device.create_pipeline_layout({"bare-pl", {group_layout}});
    for (auto [pipeline, topology] : {std::pair{&triangles, gpu::PrimitiveTopology::TriangleList},
                                      std::pair{&lines, gpu::PrimitiveTopology::LineList}}) {
      gpu::RenderPipelineDescriptor d;
      d.label = "bare";
      d.layout = layout;
      d.vertex.module = module;
      d.vertex.entry_point = "vs_bare";
      d.vertex.buffers = {gpu::VertexBufferLayout{12, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}}};
      d.primitive.topology = topology;
      d.primitive.cull_mode = std::nullopt;
      gpu::DepthStencilState ds;
      ds.format = gpu::TextureFormat::Depth32Float;
      ds.depth_write_enabled = true;
      ds.depth_compare = gpu::CompareFunction::LessEqual;
      d.depth_stencil = ds;
      d.multisample.count = 1;
      d.multisample.mask = ~std::uint64_t{0};
      d.fragment = gpu::FragmentState{
          module, "fs_bare", {gpu::ColorTargetState{gpu::TextureFormat::Rgba8Unorm, std::nullopt, gpu::color_writes::ALL}}};
      *pipeline = device.create_render_pipeline(d);
    }
    const std::size_t bytes = std::max<std::size_t>(12 * lists.positions.size(), 12);
    vertices = device.create_buffer({"bare-v", bytes, gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST, false});
    if (!lists.positions.empty()) {
      target->queue().write_buffer(
          *vertices, 0, {reinterpret_cast<const std::uint8_t*>(lists.positions.data()), 12 * lists.positions.size()});
    }
  }
  void paint(const OrbitCamera& camera) {
    const Mat4 m = camera_view_projection(camera, static_cast<double>(kW) / kH);
    std::array<float, 24> block{};
    for (std::size_t i = 0; i < 16; ++i) block[i] = static_cast<float>(m[i]);
    block[20] = 2.0f / kW;
    block[21] = 2.0f / kH;
    target->frame(
        [&] {
          target->queue().write_buffer(*uniforms, 0, {reinterpret_cast<const std::uint8_t*>(block.data()), 96});
        },
        [&](gpu::RenderPass& pass) {
          pass.set_bind_group(0, *group);
          pass.set_vertex_buffer(0, *vertices);
          if (lists.triangles > 0) {
            pass.set_pipeline(*triangles);
            pass.draw(lists.triangles, 1, 0);
          }
          pass.set_pipeline(*lines);
          if (lists.lines > 0) pass.draw(lists.lines, 1, lists.triangles);
          if (lists.wires > 0) pass.draw(lists.wires, 4, lists.triangles + lists.lines);
        });
  }
};

void BareDraw(benchmark::State& state) {
  const int renderer = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const int display = static_cast<int>(state.range(2));
  const bool indexed = state.range(3) != 0;
  if (!painter(renderer, state)) return;
  std::unique_ptr<CorvaneApp> app = lattice_app(n, display);
  // The still scene of the display: its primitives, uploaded once.
  const SceneMesh scene = build_scene_mesh(viewport_scene_input(*app, std::nullopt), 1);
  BareLists lists = bare_lists(scene, indexed);
  state.counters["drawn_vertices"] = static_cast<double>(lists.positions.size());
  std::function<void()> paint;
  std::unique_ptr<GlBare> gl;
  std::unique_ptr<VulkanBare> vulkan;
  if (renderer == 0) {
    gl = std::make_unique<GlBare>(std::move(lists));
    paint = [&] { gl->paint(app->camera); };
  } else {
    vulkan = std::make_unique<VulkanBare>(VulkanTarget::get(), std::move(lists));
    paint = [&] { vulkan->paint(app->camera); };
  }
  paint();
  const double cpu0 = process_cpu_seconds();
  for (auto _ : state) {
    camera_orbit(app->camera, 4, 0);
    paint();
  }
  counters(state, scene, process_cpu_seconds() - cpu0, app->model.segments.size());
  state.SetLabel(std::string(renderer == 0 ? "OpenGL " : "Vulkan ") + display_name(display) +
                 (indexed ? " indexed" : ""));
}

// Each frame of the program beside the bare draw of the same primitives,
// back to back, so that their ratio holds on a busy machine.
[[maybe_unused]] const bool registered = [] {
  for (int renderer : {0, 1}) {
    for (int n : {13, 18, 26}) {
      for (int display : {0, 1, 2, 3}) {
        benchmark::RegisterBenchmark("ViewFrame", ViewFrame)
            ->Args({renderer, n, display})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(3.0);
        if (display == 3) continue;  // the bare draw of an animation is that of its still frame
        for (int indexed : {0, 1}) {
          if (indexed && (renderer != 0 || display == 1)) continue;  // wireframe draws no triangles
          benchmark::RegisterBenchmark("BareDraw", BareDraw)
              ->Args({renderer, n, display, indexed})
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime()
              ->MinTime(3.0);
        }
      }
    }
  }
  return true;
}();

}  // namespace
}  // namespace corvane
