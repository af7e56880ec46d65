// The OpenGL renderer on a real context (Mesa under Xvfb): lighting, thick
// wires, the upload rule, the depth clear inside the rectangle and a shader
// that does not compile. Scenes are given in clip coordinates (identity
// view-projection) and drawn into an offscreen 64 × 48 framebuffer.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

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

Vec3 light() {
  const Vec3 l{kLightDirection[0], kLightDirection[1], kLightDirection[2]};
  return (1.0 / norm(l)) * l;
}

// A triangle over the whole view at depth z with one normal and colour.
void push_cover(std::vector<SceneVertex>& list, double z, const Vec3& normal, const SceneColor& color) {
  push_triangle(list, {{{{-1, -1, z}, normal}, {{3, -1, z}, normal}, {{-1, 3, z}, normal}}}, color);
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
  const std::unique_ptr<platform::GlSideContext> side = platform::GlSideContext::make(window_);
  ASSERT_TRUE(side);
  glfwMakeContextCurrent(window_);
  platform::set_gl_side_context(side.get());
  auto scene_of = [](const SceneColor& color, int covers, u64 generation) {
    auto s = std::make_shared<SceneMesh>();
    for (int i = 0; i < covers; ++i) push_cover(s->triangles, 0, light(), color);
    s->generation = generation;
    return std::shared_ptr<const SceneMesh>(s);
  };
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

}  // namespace
}  // namespace corvane
