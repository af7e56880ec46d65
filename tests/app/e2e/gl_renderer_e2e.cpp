// The OpenGL renderer on a real context (Mesa under Xvfb): lighting, thick
// wires, the upload rule, the depth clear inside the rectangle, a shader
// that does not compile, and a driver that refuses memory. Scenes are given in clip coordinates (identity
// view-projection) and drawn into an offscreen 64 × 48 framebuffer.

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "app/platform/gl_api.h"
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "app/platform/gl_side.h"
#include "app/viewport/gl_renderer.h"
#include "motion_fixture.h"
#include "support/wake_count.h"

namespace corvane {
namespace {

constexpr int kW = 64, kH = 48;
constexpr std::array<float, 16> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

using Rgb8 = std::array<int, 3>;

// A driver that refuses memory on demand, put in the renderer's function
// table in place of the real one's functions (which it calls otherwise). A
// buffer of `g_refuse_buffers_from` bytes or more is asked of the real
// driver at 8 GiB, which it refuses (GL_OUT_OF_MEMORY, no storage: a size
// beyond what one of its buffers can hold); a refused texture is not made,
// and glGetError then says GL_OUT_OF_MEMORY.
PFNGLBUFFERDATAPROC g_real_buffer_data = nullptr;
CORVANE_PFNGLGETERRORPROC g_real_get_error = nullptr;
CORVANE_PFNGLTEXIMAGE2DPROC g_real_tex_image = nullptr;
std::atomic<std::size_t> g_refuse_buffers_from{0};  // 0: none refused
std::atomic<int> g_buffers_refused{0};
bool g_refuse_textures = false;
bool g_texture_refused = false;  // the error glGetError owes

void APIENTRY refusing_buffer_data(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  const std::size_t from = g_refuse_buffers_from;
  if (from > 0 && size > 0 && static_cast<std::size_t>(size) >= from) {
    ++g_buffers_refused;
    g_real_buffer_data(target, GLsizeiptr{1} << 33, nullptr, usage);
    return;
  }
  g_real_buffer_data(target, size, data, usage);
}

GLenum APIENTRY refusing_get_error() {
  if (std::exchange(g_texture_refused, false)) return GL_OUT_OF_MEMORY;
  return g_real_get_error();
}

void APIENTRY refusing_tex_image(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                                 GLint border, GLenum format, GLenum type, const void* pixels) {
  if (g_refuse_textures) {
    g_texture_refused = true;
    return;
  }
  g_real_tex_image(target, level, internal_format, width, height, border, format, type, pixels);
}

// Memory refused for buffers from `bytes` on while alive.
struct RefusedBuffers {
  explicit RefusedBuffers(std::size_t bytes) {
    g_buffers_refused = 0;
    g_refuse_buffers_from = bytes;
  }
  ~RefusedBuffers() { g_refuse_buffers_from = 0; }
  RefusedBuffers(const RefusedBuffers&) = delete;
  RefusedBuffers& operator=(const RefusedBuffers&) = delete;
};

Vec3 light() {
  const Vec3 l{kLightDirection[0], kLightDirection[1], kLightDirection[2]};
  return (1.0 / norm(l)) * l;
}

// A triangle over the whole view at depth z with one normal and colour.
void push_cover(std::vector<SceneVertex>& list, double z, const Vec3& normal, const SceneColor& color) {
  push_triangle(list, {{{{-1, -1, z}, normal}, {{3, -1, z}, normal}, {{-1, 3, z}, normal}}}, color);
}

// `covers` covers of one colour.
std::shared_ptr<const SceneMesh> scene_of(const SceneColor& color, int covers, u64 generation) {
  auto s = std::make_shared<SceneMesh>();
  for (int i = 0; i < covers; ++i) push_cover(s->triangles, 0, light(), color);
  s->generation = generation;
  return s;
}

// NDC of the centre of pixel row y (or column x), nudged off the centre so
// the rasteriser has no tie to break.
double ndc_row(int y) { return 2.0 * (y + 0.6) / kH - 1.0; }
double ndc_column(int x) { return 2.0 * (x + 0.6) / kW - 1.0; }

class GlRendererE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(glfwInit(), GLFW_TRUE) << "no display: run under Xvfb";
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    window_ = glfwCreateWindow(kW, kH, "gl renderer test", nullptr, nullptr);
    ASSERT_NE(window_, nullptr) << "no OpenGL 3.3 core context";
    glfwMakeContextCurrent(window_);
    const Status loaded = platform::load_gl_functions();
    ASSERT_TRUE(loaded) << loaded.error();
    g_real_buffer_data = std::exchange(corvane_glBufferData, &refusing_buffer_data);
    g_real_get_error = std::exchange(corvane_glGetError, &refusing_get_error);
    g_real_tex_image = std::exchange(corvane_glTexImage2D, &refusing_tex_image);
  }
  static void TearDownTestSuite() {
    if (window_) glfwDestroyWindow(window_);
    glfwTerminate();
  }

  void SetUp() override {
    ASSERT_NE(window_, nullptr);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenRenderbuffers(2, rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, kW, kH);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    clear(1.0f);
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    spdlog::drop("corvane::viewport");
    spdlog::register_logger(std::make_shared<spdlog::logger>("corvane::viewport", sink));
  }
  void TearDown() override {
    spdlog::drop("corvane::viewport");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(2, rb_);
    glDeleteFramebuffers(1, &fbo_);
  }

  // Black everywhere, depth `depth`, as the shell leaves the frame before the view paints.
  void clear(float depth) {
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, kW, kH);
    glClearColor(0, 0, 0, 1);
    glClearDepth(depth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // One paint over the rectangle, the viewport set to it as the shell does.
  void paint(const SceneMesh& scene, platform::GlPaintInfo info = {0, 0, kW, kH, 1},
             const GlShaderTexts& shaders = viewport_shader_texts()) {
    glViewport(info.viewport_x, info.viewport_y, info.viewport_width, info.viewport_height);
    gl_paint_scene(holder_, scene, kIdentity, info, shaders);
    glFinish();
  }

  // The window's side context, the one the renderer uploads beside with.
  static std::unique_ptr<platform::GlSideContext> side_context() {
    std::unique_ptr<platform::GlSideContext> side = platform::GlSideContext::make(window_);
    glfwMakeContextCurrent(window_);
    platform::set_gl_side_context(side.get());
    return side;
  }

  static Rgb8 pixel(int x, int y) {
    std::array<std::uint8_t, 4> p{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return {p[0], p[1], p[2]};
  }
  static float depth(int x, int y) {
    float d = -1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
  }
  // Rows of column x that are not black.
  static std::vector<int> lit_rows(int x) {
    std::vector<int> rows;
    for (int y = 0; y < kH; ++y) {
      if (pixel(x, y) != Rgb8{0, 0, 0}) rows.push_back(y);
    }
    return rows;
  }
  static std::vector<int> lit_columns(int y) {
    std::vector<int> columns;
    for (int x = 0; x < kW; ++x) {
      if (pixel(x, y) != Rgb8{0, 0, 0}) columns.push_back(x);
    }
    return columns;
  }

  static GLFWwindow* window_;
  GLuint fbo_ = 0, rb_[2] = {0, 0};
  GlRendererHolder holder_;
  std::ostringstream log_;
};
GLFWwindow* GlRendererE2e::window_ = nullptr;

TEST_F(GlRendererE2e, TrianglesAreLitByTheModelsLight) {
  struct Row {
    const char* what;
    Vec3 normal;
    Rgb8 expected;
  };
  const Vec3 l = light();
  const Vec3 across = cross(l, Vec3{1, 0, 0});
  const Row rows[] = {
      {"normal along the light: full colour", l, {255, 0, 0}},
      {"normal against the light: two-sided, full colour", -1.0 * l, {255, 0, 0}},
      {"normal across the light: the 0.45 floor", (1.0 / norm(across)) * across, {115, 0, 0}},
      {"an unnormalised normal is normalised", 7.0 * l, {255, 0, 0}},
  };
  u64 generation = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    clear(1.0f);
    SceneMesh scene;
    scene.generation = generation++;
    push_cover(scene.triangles, 0, r.normal, {1, 0, 0, 1});
    paint(scene);
    EXPECT_EQ(pixel(kW / 2, kH / 2), r.expected);
  }
  // Lines are not lit, whatever their normal.
  clear(1.0f);
  SceneMesh lines;
  lines.generation = generation++;
  push_line(lines.lines, {-1, ndc_row(10), 0}, {1, ndc_row(10), 0}, {0, 0.6f, 0, 1});
  paint(lines);
  EXPECT_EQ(pixel(kW / 2, 10), (Rgb8{0, 153, 0}));
}

TEST_F(GlRendererE2e, WiresFillATwoByTwoPenAndLinesOnePixel) {
  SceneMesh scene;
  scene.generation = 1;
  push_line(scene.wires, {-1, ndc_row(20), 0}, {1, ndc_row(20), 0}, {1, 1, 1, 1});
  push_line(scene.wires, {ndc_column(10), -1, 0}, {ndc_column(10), 1, 0}, {1, 1, 1, 1});
  push_line(scene.lines, {-1, ndc_row(40), 0}, {1, ndc_row(40), 0}, {1, 1, 1, 1});
  paint(scene);
  EXPECT_EQ(lit_rows(40), (std::vector<int>{20, 21, 40}));       // a column away from the vertical wire
  EXPECT_EQ(lit_columns(5), (std::vector<int>{10, 11}));          // a row away from the horizontal ones
  EXPECT_EQ(pixel(40, 21), (Rgb8{255, 255, 255}));
}

// The interface paints with blending on; the scene's opaque colours land
// unchanged either way, and the blending state is as the caller left it.
TEST_F(GlRendererE2e, SceneIsOpaqueAndLeavesTheBlendingAsFound) {
  const Vec3 across = cross(light(), Vec3{1, 0, 0});
  for (const bool blending : {true, false}) {
    SCOPED_TRACE(blending ? "blending on" : "blending off");
    clear(1.0f);
    // A grey under the scene, which a blended half-covered pixel would let through.
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (blending) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
    SceneMesh scene;
    scene.generation = blending ? 1 : 2;
    push_cover(scene.triangles, 0, (1.0 / norm(across)) * across, {1, 0, 0, 1});
    paint(scene);
    EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{115, 0, 0}));  // 255 × 0.45
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, blending);
  }
  glDisable(GL_BLEND);
}

TEST_F(GlRendererE2e, NearerSurfaceWinsWhateverTheOrder) {
  const Vec3 l = light();
  for (const bool near_first : {true, false}) {
    SCOPED_TRACE(near_first ? "near first" : "far first");
    clear(1.0f);
    SceneMesh scene;
    scene.generation = near_first ? 1 : 2;
    if (near_first) push_cover(scene.triangles, -0.5, l, {1, 0, 0, 1});
    push_cover(scene.triangles, 0.5, l, {0, 0, 1, 1});
    if (!near_first) push_cover(scene.triangles, -0.5, l, {1, 0, 0, 1});
    paint(scene);
    EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{255, 0, 0}));
  }
}

TEST_F(GlRendererE2e, SameGenerationIsNotUploadedAgain) {
  SceneMesh red;
  red.generation = 5;
  push_cover(red.triangles, 0, light(), {1, 0, 0, 1});
  paint(red);
  ASSERT_TRUE(holder_.renderer);
  EXPECT_EQ(holder_.renderer->buffer_capacity, 4096u);
  EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{255, 0, 0}));

  // Turn the uploaded colours green behind the renderer's back.
  const std::array<float, 4> green{0, 1, 0, 1};
  glBindBuffer(GL_ARRAY_BUFFER, holder_.renderer->vertex_buffer);
  for (int v = 0; v < 3; ++v) {
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(40 * v + 24), sizeof(green), green.data());
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  clear(1.0f);
  paint(red);  // generation 5 again: the buffer is not written
  EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{0, 255, 0}));

  red.generation = 6;  // a new generation is uploaded
  clear(1.0f);
  paint(red);
  EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{255, 0, 0}));
}

TEST_F(GlRendererE2e, EmptySceneAllocatesNothingButClearsTheDepthInsideItsRectangle) {
  clear(0.0f);
  SceneMesh empty;
  empty.generation = 1;
  paint(empty, {16, 8, 32, 24, 1});
  ASSERT_TRUE(holder_.renderer);
  EXPECT_EQ(holder_.renderer->buffer_capacity, 0u);
  EXPECT_EQ(holder_.renderer->uploaded_generation, 1u);
  EXPECT_EQ(depth(30, 20), 1.0f);  // inside
  EXPECT_EQ(depth(10, 20), 0.0f);  // left of it
  EXPECT_EQ(depth(30, 40), 0.0f);  // above it
  EXPECT_EQ(pixel(30, 20), (Rgb8{0, 0, 0}));
}

TEST_F(GlRendererE2e, OnePixelWideRectangle) {
  SceneMesh scene;
  scene.generation = 1;
  push_line(scene.wires, {-1, 0, 0}, {1, 0, 0}, {1, 1, 1, 1});
  paint(scene, {3, 0, 1, kH, 1});
  ASSERT_TRUE(holder_.renderer);
  std::array<float, 2> px{};
  glGetUniformfv(holder_.renderer->program, glGetUniformLocation(holder_.renderer->program, "u_px"), px.data());
  EXPECT_EQ(px[0], 2.0f);
  EXPECT_FLOAT_EQ(px[1], 2.0f / kH);
}

TEST_F(GlRendererE2e, FragmentShaderThatFailsLogsAtEachPaintAndDrawsNothing) {
  const GlShaderTexts broken{viewport_shader_texts().vertex, "#version 330 core\nthis is not a shader;\n"};
  SceneMesh scene;
  scene.generation = 1;
  push_cover(scene.triangles, 0, light(), {1, 0, 0, 1});
  paint(scene, {0, 0, kW, kH, 1}, broken);
  paint(scene, {0, 0, kW, kH, 1}, broken);
  spdlog::get("corvane::viewport")->flush();
  const std::string log = log_.str();
  const std::string message = "Échec d'initialisation du renderer OpenGL : ";
  std::size_t count = 0;
  for (std::size_t at = log.find(message); at != std::string::npos; at = log.find(message, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << log;
  EXPECT_FALSE(holder_.renderer);
  EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{0, 0, 0}));
  // The next paint with the real shaders builds the renderer and draws.
  paint(scene);
  ASSERT_TRUE(holder_.renderer);
  EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{255, 0, 0}));
}

// A scene whose buffer must be made anew with the renderer's threshold or
// more is uploaded on the side context: the paints meanwhile draw the scene
// uploaded before, the wake-up comes once it is in, and the next paint
// draws it from the new buffer. Without the side context, or when the
// callback says no, the upload is done in the paint as before.
TEST_F(GlRendererE2e, LargeSceneUploadedBesideWhileThePreviousOneIsDrawn) {
  const std::unique_ptr<platform::GlSideContext> side = side_context();
  ASSERT_TRUE(side);
  test::WakeCount wakes;
  GlPaintCallback callback{std::make_shared<GlRendererHolder>(), scene_of({1, 0, 0, 1}, 1, 1), kIdentity, true,
                           [&] { wakes.wake(); }};
  const platform::GlPaintInfo info{0, 0, kW, kH, 1};
  auto paint_callback = [&] {
    clear(1.0f);
    glViewport(0, 0, kW, kH);
    gl_paint_callback(callback, info);
    glFinish();
  };
  paint_callback();  // small: uploaded in the paint
  EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{255, 0, 0}));
  GlRenderer& r = *callback.renderer->renderer;
  EXPECT_EQ(r.buffer_capacity, 4096u);
  EXPECT_FALSE(r.side_upload);
  const GLuint first_buffer = r.vertex_buffer;

  // 60 covers (7200 bytes) need a new buffer of 8192 bytes: beside.
  r.side_upload_bytes = 8192;
  callback.scene = scene_of({0, 1, 0, 1}, 60, 2);
  paint_callback();
  ASSERT_TRUE(r.side_upload);
  EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{255, 0, 0}));  // the previous scene meanwhile
  EXPECT_TRUE(wakes.wait_for(1)) << "no wake-up";
  EXPECT_EQ(wakes.count(), 1);
  paint_callback();
  EXPECT_FALSE(r.side_upload);
  EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{0, 255, 0}));
  EXPECT_EQ(r.buffer_capacity, 8192u);
  EXPECT_EQ(r.uploaded_generation, 2u);
  EXPECT_NE(r.vertex_buffer, first_buffer);

  // Refused by the callback (a capture waits): in the paint.
  callback.upload_beside = false;
  callback.scene = scene_of({0, 0, 1, 1}, 120, 3);
  paint_callback();
  EXPECT_FALSE(r.side_upload);
  EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{0, 0, 255}));
  EXPECT_EQ(r.buffer_capacity, 16384u);
  platform::set_gl_side_context(nullptr);
}

// A paint whose picture is taken (a capture's, an automated screenshot's)
// may not upload beside: an upload still under way there is waited for and
// taken in, and the paint draws its own scene, never the previous one —
// whether it paints the scene being uploaded or a later one. The side
// thread is held until the paint has begun.
TEST_F(GlRendererE2e, APaintThatMayNotUploadBesideDrawsItsOwnSceneNotThePrevious) {
  const std::unique_ptr<platform::GlSideContext> side = side_context();
  ASSERT_TRUE(side);
  struct Row {
    const char* what;
    bool later_scene;
    Rgb8 expected;
    u64 generation;
  };
  for (const Row& row : {Row{"the scene being uploaded", false, {0, 255, 0}, 2},
                         Row{"a later scene", true, {0, 0, 255}, 3}}) {
    SCOPED_TRACE(row.what);
    GlPaintCallback callback{std::make_shared<GlRendererHolder>(), scene_of({1, 0, 0, 1}, 1, 1), kIdentity, true,
                             {}};
    const platform::GlPaintInfo info{0, 0, kW, kH, 1};
    auto paint_callback = [&] {
      clear(1.0f);
      glViewport(0, 0, kW, kH);
      gl_paint_callback(callback, info);
      glFinish();
    };
    paint_callback();  // small: uploaded in the paint
    ASSERT_EQ(pixel(kW / 2, kH / 2), (Rgb8{255, 0, 0}));
    GlRenderer& r = *callback.renderer->renderer;
    r.side_upload_bytes = 8192;

    std::promise<void> go;
    const std::shared_future<void> held = go.get_future().share();
    side->run([held] { held.wait(); });
    callback.scene = scene_of({0, 1, 0, 1}, 60, 2);  // 7200 bytes: a new buffer of 8192, beside
    paint_callback();
    ASSERT_TRUE(r.side_upload);
    EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{255, 0, 0}));  // the frames meanwhile

    std::thread let_go([&go] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      go.set_value();
    });
    callback.upload_beside = false;
    if (row.later_scene) callback.scene = scene_of({0, 0, 1, 1}, 120, 3);  // 14,400 bytes
    paint_callback();
    let_go.join();
    EXPECT_FALSE(r.side_upload);
    EXPECT_EQ(pixel(kW / 2, kH / 2), row.expected);
    EXPECT_EQ(r.uploaded_generation, row.generation);
    EXPECT_EQ(r.buffer_capacity, row.later_scene ? 16384u : 8192u);
  }
  platform::set_gl_side_context(nullptr);
}

// An animation drawn from its geometry kept on the GPU and moved by each
// phase's factor in the vertex stage shows the picture of the scene rebuilt
// at that phase: at three phases of a static result and one of a mode, the
// two pictures of a 320 × 240 view differ by more than 16 in at most 1 % of
// the pixels (the renderers' agreement in the end-to-end runs), and the
// motion is really there (the phases differ from the undeformed frame).
TEST_F(GlRendererE2e, AnimationFramesDrawTheRebuiltPictures) {
  constexpr int W = 320, H = 240;
  GLuint fbo = 0, rb[2] = {0, 0};
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenRenderbuffers(2, rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, W, H);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
  glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, W, H);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

  const test::MotionFixture f;
  const Mat4 m = camera_view_projection_gl(f.camera, static_cast<double>(W) / H);
  std::array<float, 16> view_proj{};
  for (std::size_t i = 0; i < 16; ++i) view_proj[i] = static_cast<float>(m[i]);
  auto draw = [&](const SceneMesh& scene) {
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    gl_paint_scene(holder_, scene, view_proj, {0, 0, W, H, 1});
    glFinish();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(W) * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  };
  // Pixels differing by more than `threshold` in some channel.
  auto differing = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int threshold) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (std::abs(int(a[i + k]) - int(b[i + k])) > threshold) {
          ++n;
          break;
        }
      }
    }
    return n;
  };
  const std::size_t total = static_cast<std::size_t>(W) * H;
  u64 generation = 1;
  const auto rest = draw(f.rebuilt(0.0, false, generation++));
  EXPECT_GT(total - differing(rest, std::vector<std::uint8_t>(rest.size(), 255), 0), total / 50);  // the frame shows
  for (const bool mode : {false, true}) {
    const auto motion = f.motion(mode, generation++);
    ASSERT_TRUE(motion && motion->moves());
    for (const test::MotionPhase& p : test::kMotionPhases) {
      if (p.mode_shape != mode) continue;
      SCOPED_TRACE(testing::Message() << (mode ? "mode" : "static") << " at phase " << p.phase);
      const auto rebuilt = draw(f.rebuilt(p.phase, mode, generation++));
      const auto animated = draw(f.animated(motion, p.phase, mode, generation++));
      std::printf("%s at phase %.2f: %zu of %zu pixels differ by more than 16 (%zu by more than 1)\n",
                  mode ? "mode" : "static", p.phase, differing(rebuilt, animated, 16), total,
                  differing(rebuilt, animated, 1));
      EXPECT_LE(differing(rebuilt, animated, 16) * 100, total);
      EXPECT_GT(differing(rebuilt, rest, 16), total / 200);  // the shape has moved
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glDeleteRenderbuffers(2, rb);
  glDeleteFramebuffers(1, &fbo);
}

// A buffer the driver refuses (memory ran short) is never drawn from: the
// renderer keeps no capacity for it and draws nothing, says so (the log and
// the view's report), and the next paint tries again; once memory is back,
// it draws. The vertex buffer and the motion buffer of an animation alike.
TEST_F(GlRendererE2e, BuffersTheDriverRefusesAreNotDrawnFromAndTriedAgain) {
  struct Row {
    const char* what;
    bool moving;
    std::size_t refuse_from;  // bytes
  };
  for (const Row& row : {Row{"the vertex buffer", false, 8192}, Row{"the motion buffer", true, 4096}}) {
    SCOPED_TRACE(row.what);
    auto report = std::make_shared<ViewRenderReport>();
    GlPaintCallback callback{std::make_shared<GlRendererHolder>(), nullptr, kIdentity, false, {}, report};
    auto paint_callback = [&](std::shared_ptr<const SceneMesh> scene) {
      clear(1.0f);
      callback.scene = std::move(scene);
      glViewport(0, 0, kW, kH);
      gl_paint_callback(callback, {0, 0, kW, kH, 1});
      glFinish();
    };
    auto red = std::make_shared<SceneMesh>();
    red->generation = 1;
    push_cover(red->triangles, 0, light(), {1, 0, 0, 1});
    paint_callback(red);
    ASSERT_TRUE(callback.renderer->renderer);
    const GlRenderer& r = *callback.renderer->renderer;
    EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{255, 0, 0}));
    EXPECT_EQ(r.buffer_capacity, 4096u);

    // Still: 120 covers (14,400 bytes) need a buffer of 16,384 bytes.
    // Moving: one cover fits the 4096 bytes there are, and its motion (none
    // at all: the picture stays) needs a buffer of 4096.
    auto green = std::make_shared<SceneMesh>();
    green->generation = 2;
    if (row.moving) {
      auto motion = std::make_shared<SceneMotion>();
      push_cover(motion->base.triangles, 0, light(), {0, 1, 0, 1});
      motion->base.generation = 2;
      motion->triangles.resize(motion->base.triangles.size());
      green->motion = motion;
      green->factor = 0.5f;
    } else {
      for (int i = 0; i < 120; ++i) push_cover(green->triangles, 0, light(), {0, 1, 0, 1});
    }
    {
      RefusedBuffers refused(row.refuse_from);
      for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        paint_callback(green);
        EXPECT_EQ(g_buffers_refused, attempt);
        EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{0, 0, 0}));  // nothing drawn
        EXPECT_EQ(r.triangle_count + r.line_count + r.wire_count, 0u);
        EXPECT_EQ(r.uploaded_generation, std::numeric_limits<u64>::max());
        EXPECT_TRUE(r.memory_short);
        EXPECT_EQ(r.memory_refusals, static_cast<std::uint64_t>(attempt));
        EXPECT_TRUE(report->memory_short.load());
        EXPECT_EQ(report->refusals.load(), static_cast<std::uint64_t>(attempt));
        if (!row.moving) EXPECT_EQ(r.buffer_capacity, 0u);
        if (row.moving) EXPECT_EQ(r.motion_capacity, 0u);
      }
    }
    spdlog::get("corvane::viewport")->flush();
    EXPECT_NE(log_.str().find("mémoire insuffisante pour les tampons de la scène"), std::string::npos) << log_.str();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));  // no error left behind

    // Memory back: the next paint uploads and draws.
    paint_callback(green);
    EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{0, 255, 0}));
    EXPECT_FALSE(r.memory_short);
    EXPECT_FALSE(report->memory_short.load());
    EXPECT_EQ(r.uploaded_generation, 2u);
    if (!row.moving) EXPECT_EQ(r.buffer_capacity, 16384u);
    if (row.moving) EXPECT_EQ(r.motion_capacity, 4096u);
  }
}

// A large scene whose new buffers the driver refuses on the side context is
// not adopted: the buffers it made go, nothing is drawn (not even the scene
// before it, which the view no longer shows), and a later paint uploads it
// again.
TEST_F(GlRendererE2e, ASceneUploadedBesideThatTheDriverRefusesIsNotAdopted) {
  const std::unique_ptr<platform::GlSideContext> side = side_context();
  ASSERT_TRUE(side);
  test::WakeCount wakes;
  auto report = std::make_shared<ViewRenderReport>();
  GlPaintCallback callback{std::make_shared<GlRendererHolder>(), scene_of({1, 0, 0, 1}, 1, 1), kIdentity, true,
                           [&] { wakes.wake(); }, report};
  auto paint_callback = [&] {
    clear(1.0f);
    glViewport(0, 0, kW, kH);
    gl_paint_callback(callback, {0, 0, kW, kH, 1});
    glFinish();
  };
  auto wait_for_wake = [&](int n) {
    ASSERT_TRUE(wakes.wait_for(n)) << "no wake-up";
    ASSERT_EQ(wakes.count(), n);
  };
  paint_callback();  // small: uploaded in the paint
  GlRenderer& r = *callback.renderer->renderer;
  const GLuint first_buffer = r.vertex_buffer;
  r.side_upload_bytes = 8192;
  callback.scene = scene_of({0, 1, 0, 1}, 60, 2);  // 7200 bytes: a new buffer of 8192, beside
  {
    RefusedBuffers refused(8192);
    paint_callback();
    ASSERT_TRUE(r.side_upload);
    wait_for_wake(1);
    paint_callback();  // the refusal is seen
  }
  EXPECT_EQ(g_buffers_refused, 1);
  EXPECT_FALSE(r.side_upload);
  EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{0, 0, 0}));
  EXPECT_EQ(r.vertex_buffer, first_buffer);  // the old one stays, empty of anything drawn
  EXPECT_EQ(r.triangle_count, 0u);
  EXPECT_TRUE(report->memory_short.load());

  paint_callback();  // memory back: beside again
  ASSERT_TRUE(r.side_upload);
  wait_for_wake(2);
  paint_callback();
  EXPECT_FALSE(r.side_upload);
  EXPECT_EQ(pixel(kW / 2, kH / 2), (Rgb8{0, 255, 0}));
  EXPECT_FALSE(report->memory_short.load());
  platform::set_gl_side_context(nullptr);
}

// A texture the driver refuses is not handed out (the store asks again
// when the image is next wanted) and leaves no error behind; given memory,
// the same image is uploaded.
TEST_F(GlRendererE2e, TexturesTheDriverRefusesAreNotHandedOut) {
  ui::RgbaImage image;
  image.width = 4;
  image.height = 2;
  image.rgba.assign(4 * 2 * 4, 200);
  const auto upload = platform::gl_texture_uploader();
  g_refuse_textures = true;
  EXPECT_FALSE(upload(image));
  g_refuse_textures = false;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  const std::optional<ui::TextureHandle> made = upload(image);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->width, 4u);
  GLint width = 0;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(made->id));
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(width, 4);
  const GLuint name = static_cast<GLuint>(made->id);
  glDeleteTextures(1, &name);
}

}  // namespace
}  // namespace corvane
