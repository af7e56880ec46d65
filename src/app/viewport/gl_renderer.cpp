#include "app/viewport/gl_renderer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <string>
#include <vector>

#include "app/platform/gl_api.h"

#include <spdlog/spdlog.h>

#include "app/platform/gl_side.h"

namespace corvane {

namespace {

// The vertex stage, still and animated from one text: with MOTION defined
// (the animations' program) every vertex is moved by u_factor times its
// motion (position and normal) first.
constexpr std::string_view kVertexShaderBody = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_color;
#ifdef MOTION
layout(location = 3) in vec3 a_motion_pos;
layout(location = 4) in vec3 a_motion_normal;
uniform float u_factor;
#endif
uniform mat4 u_view_proj;
uniform vec2 u_px;
out vec4 v_color;
out vec3 v_normal;
void main() {
#ifdef MOTION
  vec4 p = u_view_proj * vec4(a_pos + u_factor * a_motion_pos, 1.0);
  v_normal = a_normal + u_factor * a_motion_normal;
#else
  vec4 p = u_view_proj * vec4(a_pos, 1.0);
  v_normal = a_normal;
#endif
  // Wires are drawn as four instances: 0 in place, 1 one pixel right,
  // 2 one pixel up, 3 both.
  vec2 o = vec2(float(gl_InstanceID & 1), float(gl_InstanceID >> 1));
  p.xy += o * u_px * p.w;
  gl_Position = p;
  v_color = a_color;
}
)";

const std::string& vertex_shader_text(bool motion) {
  static const std::string still = std::string("#version 330 core\n").append(kVertexShaderBody);
  static const std::string moving = std::string("#version 330 core\n#define MOTION\n").append(kVertexShaderBody);
  return motion ? moving : still;
}

constexpr std::string_view kFragmentShader = R"(#version 330 core
in vec4 v_color;
in vec3 v_normal;
uniform vec3 u_light_dir;
uniform int u_lit;
out vec4 frag;
void main() {
  if (u_lit == 1) {
    // Two-sided Lambert term over an ambient floor.
    float diffuse = abs(dot(normalize(v_normal), normalize(u_light_dir)));
    float shade = 0.45 + 0.55 * diffuse;
    frag = vec4(v_color.rgb * shade, v_color.a);
  } else {
    frag = v_color;
  }
}
)";

constexpr std::size_t kVertexBytes = sizeof(SceneVertex);
constexpr std::size_t kMotionBytes = sizeof(SceneMotionVertex);

std::string shader_log(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  GLsizei written = 0;
  glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), &written, log.data());
  log.resize(static_cast<std::size_t>(std::max(written, 0)));
  return log.empty() ? std::string("compilation refusée sans message") : log;
}

std::string program_log(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  GLsizei written = 0;
  glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), &written, log.data());
  log.resize(static_cast<std::size_t>(std::max(written, 0)));
  return log.empty() ? std::string("édition de liens refusée sans message") : log;
}

// Compiles one stage and attaches it; the shader object is deleted (it lives
// on in the program).
Status attach_shader(GLuint program, GLenum stage, std::string_view text) {
  const GLuint shader = glCreateShader(stage);
  if (shader == 0) return fail(std::string("glCreateShader a échoué"));
  const GLchar* source = text.data();
  const GLint length = static_cast<GLint>(text.size());
  glShaderSource(shader, 1, &source, &length);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    std::string log = shader_log(shader);
    glDeleteShader(shader);
    return fail(std::move(log));
  }
  glAttachShader(program, shader);
  glDeleteShader(shader);
  return {};
}

void set_uniform_mat4(GLuint program, const char* name, const std::array<float, 16>& m) {
  const GLint loc = glGetUniformLocation(program, name);
  if (loc >= 0) glUniformMatrix4fv(loc, 1, GL_FALSE, m.data());
}

void set_uniform_int(GLuint program, const char* name, int v) {
  const GLint loc = glGetUniformLocation(program, name);
  if (loc >= 0) glUniform1i(loc, v);
}

}  // namespace

GlShaderTexts viewport_shader_texts() { return {vertex_shader_text(false), kFragmentShader}; }
std::string_view GlShaderTexts::motion_vertex_shader_text() { return vertex_shader_text(true); }

std::size_t gl_buffer_capacity(std::size_t bytes) { return std::bit_ceil(std::max<std::size_t>(bytes, 4096)); }

std::array<float, 2> gl_pixel_size(int width, int height) {
  const float w = width < 2 ? 1.0f : static_cast<float>(width);
  const float h = height < 2 ? 1.0f : static_cast<float>(height);
  return {2.0f / w, 2.0f / h};
}

GlUploadPlan gl_upload_plan(const GlRenderer& renderer, const SceneMesh& scene) {
  GlUploadPlan plan;
  plan.capacity = renderer.buffer_capacity;
  if (scene.generation == renderer.uploaded_generation) return plan;
  plan.upload = true;
  plan.line_offset = kVertexBytes * scene.triangles.size();
  plan.wire_offset = plan.line_offset + kVertexBytes * scene.lines.size();
  plan.total_bytes = plan.wire_offset + kVertexBytes * scene.wires.size();
  if (renderer.buffer_capacity < plan.total_bytes) {
    plan.reallocate = true;
    plan.capacity = gl_buffer_capacity(plan.total_bytes);
  }
  return plan;
}

namespace {

// Compiles and links one program of two stages; 0 and the log on failure.
Result<GLuint> link_program(std::string_view vertex, std::string_view fragment) {
  const GLuint program = glCreateProgram();
  if (program == 0) return fail(std::string("glCreateProgram a échoué"));
  for (const auto& [stage, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vertex},
                                    std::pair{GLenum(GL_FRAGMENT_SHADER), fragment}}) {
    if (Status attached = attach_shader(program, stage, text); !attached) {
      glDeleteProgram(program);  // a failed build is retried every paint: leave nothing behind
      return fail(attached.error());
    }
  }
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    std::string log = program_log(program);
    glDeleteProgram(program);
    return fail(std::move(log));
  }
  return program;
}

void scene_vertex_attributes(GLuint buffer) {
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const GLsizei stride = static_cast<GLsizei>(kVertexBytes);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(SceneVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(SceneVertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(SceneVertex, rgba)));
}

void motion_vertex_attributes(GLuint buffer) {
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  const GLsizei stride = static_cast<GLsizei>(kMotionBytes);
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(SceneMotionVertex, position)));
  glEnableVertexAttribArray(4);
  glVertexAttribPointer(4, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(SceneMotionVertex, normal)));
}

void delete_renderer(const GlRenderer& r) {
  const GLuint arrays[2] = {r.vertex_array, r.motion_vertex_array};
  const GLuint buffers[2] = {r.vertex_buffer, r.motion_buffer};
  glDeleteVertexArrays(2, arrays);  // names 0 are ignored
  glDeleteBuffers(2, buffers);
  if (r.program) glDeleteProgram(r.program);
  if (r.motion_program) glDeleteProgram(r.motion_program);
}

}  // namespace

Result<GlRenderer> gl_build_program(const GlShaderTexts& shaders) {
  Result<GLuint> program = link_program(shaders.vertex, shaders.fragment);
  if (!program) return fail(program.error());
  GlRenderer r;
  r.program = *program;
  Result<GLuint> motion = link_program(shaders.motion_vertex, shaders.fragment);
  if (!motion) {
    delete_renderer(r);
    return fail(motion.error());
  }
  r.motion_program = *motion;
  GLuint arrays[2] = {0, 0}, buffers[2] = {0, 0};
  glGenVertexArrays(2, arrays);
  glGenBuffers(2, buffers);
  r.vertex_array = arrays[0];
  r.motion_vertex_array = arrays[1];
  r.vertex_buffer = buffers[0];
  r.motion_buffer = buffers[1];
  if (!arrays[0] || !arrays[1] || !buffers[0] || !buffers[1]) {
    delete_renderer(r);
    return fail(std::string("glGenVertexArrays ou glGenBuffers a échoué"));
  }
  glBindVertexArray(r.vertex_array);
  scene_vertex_attributes(r.vertex_buffer);
  glBindVertexArray(r.motion_vertex_array);
  scene_vertex_attributes(r.vertex_buffer);
  motion_vertex_attributes(r.motion_buffer);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return r;
}

struct GlRenderer::SideUpload {
  u64 generation = 0;
  GLuint buffer = 0, motion_buffer = 0;
  std::size_t capacity = 0, motion_capacity = 0;
  std::uint32_t triangle_count = 0, line_count = 0, wire_count = 0;
  bool has_motion = false;
  GLenum error = GL_NO_ERROR;  // the first error of the upload (GL_OUT_OF_MEMORY: a buffer refused)
  std::shared_ptr<const std::atomic<bool>> done;
};

namespace {

// The motion of the lists, back to back as they are: bytes in all.
std::size_t motion_bytes(const SceneMotion& m) {
  return kMotionBytes * (m.triangles.size() + m.lines.size() + m.wires.size());
}

// Writes the lists (and their motion) into the buffers bound at
// GL_ARRAY_BUFFER; the vertex buffer first, then the motion buffer.
void write_lists(GLuint buffer, const SceneMesh& lists, GLuint motion_buffer, const SceneMotion* motion) {
  auto write = [](std::size_t offset, const auto& list) {
    if (list.empty()) return;
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset),
                    static_cast<GLsizeiptr>(sizeof(list[0]) * list.size()), list.data());
  };
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  write(0, lists.triangles);
  write(kVertexBytes * lists.triangles.size(), lists.lines);
  write(kVertexBytes * (lists.triangles.size() + lists.lines.size()), lists.wires);
  if (motion) {
    glBindBuffer(GL_ARRAY_BUFFER, motion_buffer);
    write(0, motion->triangles);
    write(kMotionBytes * motion->triangles.size(), motion->lines);
    write(kMotionBytes * (motion->triangles.size() + motion->lines.size()), motion->wires);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Allocates `bytes` of storage, uninitialised, for the buffer bound at
// GL_ARRAY_BUFFER; the error it left (GL_NO_ERROR: made).
GLenum allocate_bound_buffer(std::size_t bytes) {
  platform::gl_clear_errors();
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_DYNAMIC_DRAW);
  return platform::gl_take_error();
}

void log_refused_upload(GLenum error) {
  auto logger = spdlog::get("corvane::viewport");
  if (!logger) logger = spdlog::default_logger();
  if (error == GL_OUT_OF_MEMORY) {
    logger->warn("OpenGL : mémoire insuffisante pour les tampons de la scène ; nouvel essai au prochain dessin");
  } else {
    logger->error("OpenGL : tampons de la scène refusés (erreur 0x{:04x}) ; nouvel essai au prochain dessin", error);
  }
}

// The upload failed: nothing is drawn until another one succeeds, which the
// next paint tries (no generation is uploaded).
void forget_upload(GlRenderer& r, GLenum error) {
  r.triangle_count = r.line_count = r.wire_count = 0;
  r.uploaded_generation = std::numeric_limits<u64>::max();
  r.motion_uploaded = false;
  r.upload_failed = true;
  r.memory_short = error == GL_OUT_OF_MEMORY;
  if (r.memory_short) ++r.memory_refusals;
  log_refused_upload(error);
}

// Starts the upload of `scene` into new buffers on the side context.
void start_side_upload(GlRenderer& r, platform::GlSideContext& side, const std::shared_ptr<const SceneMesh>& scene,
                       std::size_t capacity, const std::function<void()>& wake) {
  const SceneMesh& lists = scene_lists(*scene);
  const SceneMotion* motion = scene->motion && scene->motion->moves() ? scene->motion.get() : nullptr;
  auto up = std::make_shared<GlRenderer::SideUpload>();
  up->generation = lists.generation;
  up->capacity = capacity;
  up->has_motion = motion != nullptr;
  up->motion_capacity = motion ? gl_buffer_capacity(motion_bytes(*motion)) : 0;
  up->triangle_count = static_cast<std::uint32_t>(lists.triangles.size());
  up->line_count = static_cast<std::uint32_t>(lists.lines.size());
  up->wire_count = static_cast<std::uint32_t>(lists.wires.size());
  // The work keeps the scene; the record is read back only once done.
  up->done = side.run([up, scene] {
    const SceneMesh& l = scene_lists(*scene);
    const SceneMotion* m = up->has_motion ? scene->motion.get() : nullptr;
    GLuint names[2] = {0, 0};
    glGenBuffers(m ? 2 : 1, names);
    up->buffer = names[0];
    up->motion_buffer = names[1];
    glBindBuffer(GL_ARRAY_BUFFER, names[0]);
    GLenum error = allocate_bound_buffer(up->capacity);
    if (error == GL_NO_ERROR && m) {
      glBindBuffer(GL_ARRAY_BUFFER, names[1]);
      error = allocate_bound_buffer(up->motion_capacity);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Nothing is written into a buffer that was not made.
    if (error == GL_NO_ERROR) {
      write_lists(names[0], l, names[1], m);
      error = platform::gl_take_error();
    }
    up->error = error;
  }, wake);
  r.side_upload = std::move(up);
}

// Puts the buffers made on the side context in the place of the old ones;
// when they could not be made, they go and nothing is drawn until a later
// paint's upload succeeds. False when the upload just failed.
bool adopt_side_upload(GlRenderer& r) {
  if (!r.side_upload || !r.side_upload->done->load(std::memory_order_acquire)) return true;
  const GlRenderer::SideUpload& up = *r.side_upload;
  if (up.error != GL_NO_ERROR) {
    const GLuint made[2] = {up.buffer, up.motion_buffer};
    glDeleteBuffers(2, made);  // names 0 are ignored
    forget_upload(r, up.error);
    r.side_upload.reset();
    return false;
  }
  glDeleteBuffers(1, &r.vertex_buffer);
  r.vertex_buffer = up.buffer;
  r.buffer_capacity = up.capacity;
  if (up.has_motion) {
    glDeleteBuffers(1, &r.motion_buffer);
    r.motion_buffer = up.motion_buffer;
    r.motion_capacity = up.motion_capacity;
  }
  glBindVertexArray(r.vertex_array);
  scene_vertex_attributes(r.vertex_buffer);
  glBindVertexArray(r.motion_vertex_array);
  scene_vertex_attributes(r.vertex_buffer);
  motion_vertex_attributes(r.motion_buffer);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  r.triangle_count = up.triangle_count;
  r.line_count = up.line_count;
  r.wire_count = up.wire_count;
  r.uploaded_generation = up.generation;
  r.motion_uploaded = up.has_motion;
  r.upload_failed = false;
  r.memory_short = false;
  r.side_upload.reset();
  return true;
}

// Uploads the lists (and their motion) in the paint; false when a buffer
// could not be made or written (the renderer then has nothing to draw).
bool upload_in_paint(GlRenderer& r, const SceneMesh& lists, const SceneMotion* motion, const GlUploadPlan& plan) {
  glBindBuffer(GL_ARRAY_BUFFER, r.vertex_buffer);
  if (plan.reallocate) {
    if (const GLenum error = allocate_bound_buffer(plan.capacity); error != GL_NO_ERROR) {
      glBindBuffer(GL_ARRAY_BUFFER, 0);
      r.buffer_capacity = 0;  // the driver dropped the old storage with the request
      forget_upload(r, error);
      return false;
    }
    r.buffer_capacity = plan.capacity;
  }
  platform::gl_clear_errors();
  auto write = [](std::size_t offset, const auto& list) {
    if (list.empty()) return;
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset),
                    static_cast<GLsizeiptr>(sizeof(list[0]) * list.size()), list.data());
  };
  write(0, lists.triangles);
  write(plan.line_offset, lists.lines);
  write(plan.wire_offset, lists.wires);
  GLenum error = platform::gl_take_error();
  bool motion_written = false;
  if (error == GL_NO_ERROR && motion) {
    // The motion, vertex for vertex in the same order: one vertex index
    // reads both buffers.
    const std::size_t lines_at = kMotionBytes * motion->triangles.size();
    const std::size_t wires_at = lines_at + kMotionBytes * motion->lines.size();
    const std::size_t total = wires_at + kMotionBytes * motion->wires.size();
    glBindBuffer(GL_ARRAY_BUFFER, r.motion_buffer);
    if (r.motion_capacity < total) {
      const std::size_t capacity = gl_buffer_capacity(total);
      error = allocate_bound_buffer(capacity);
      r.motion_capacity = error == GL_NO_ERROR ? capacity : 0;
    }
    if (error == GL_NO_ERROR) {
      write(0, motion->triangles);
      write(lines_at, motion->lines);
      write(wires_at, motion->wires);
      error = platform::gl_take_error();
      motion_written = error == GL_NO_ERROR;
    }
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  if (error != GL_NO_ERROR) {
    forget_upload(r, error);
    return false;
  }
  r.motion_uploaded = motion_written;
  r.triangle_count = static_cast<std::uint32_t>(lists.triangles.size());
  r.line_count = static_cast<std::uint32_t>(lists.lines.size());
  r.wire_count = static_cast<std::uint32_t>(lists.wires.size());
  r.uploaded_generation = lists.generation;
  r.upload_failed = false;
  r.memory_short = false;
  return true;
}

void draw_scene(GlRenderer& r, const SceneMesh& scene, const std::shared_ptr<const SceneMesh>* shared,
                const std::array<float, 16>& view_proj, const PixelRect& rect, const std::function<void()>& wake) {
  // 1. Upload, on a new generation of the lists only; a large one on the
  // side context, while what was uploaded before is drawn. An upload that
  // just failed is tried again by the next paint, not this one. A paint that
  // may not upload beside (its picture is taken) waits for an upload under
  // way there and takes it in, then uploads its own scene if it differs:
  // it never draws the buffers of an earlier scene.
  bool tried_now = false;
  if (!shared && r.side_upload) {
    r.side_upload->done->wait(false);
    (void)adopt_side_upload(r);  // one that failed is forgotten: this scene is uploaded below
  } else {
    tried_now = !adopt_side_upload(r);
  }
  const SceneMesh& lists = scene_lists(scene);
  const SceneMotion* motion = scene.motion && scene.motion->moves() ? scene.motion.get() : nullptr;
  const GlUploadPlan plan = gl_upload_plan(r, lists);
  platform::GlSideContext* side = shared ? platform::gl_side_context() : nullptr;
  const bool motion_grows = motion && r.motion_capacity < motion_bytes(*motion);
  const std::size_t new_bytes = (plan.reallocate ? plan.capacity : 0) +
                                (motion_grows ? gl_buffer_capacity(motion_bytes(*motion)) : 0);
  if (tried_now) {
    // Nothing to draw.
  } else if (plan.upload && (r.side_upload || (side && new_bytes >= r.side_upload_bytes))) {
    if (!r.side_upload) {
      start_side_upload(r, *side, *shared, std::max(r.buffer_capacity, gl_buffer_capacity(plan.total_bytes)), wake);
    }
  } else if (plan.upload) {
    (void)upload_in_paint(r, lists, motion, plan);
  }
  const bool moving = motion && r.motion_uploaded;

  // 2. Depth cleared inside the rectangle only.
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect.left, rect.bottom, rect.width, rect.height);
  glDepthMask(GL_TRUE);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);

  // 3. Depth test, no culling, no blending state of our own.
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);

  // 4. Uniforms, looked up by name at every paint.
  const GLuint program = moving ? r.motion_program : r.program;
  glUseProgram(program);
  set_uniform_mat4(program, "u_view_proj", view_proj);
  if (const GLint loc = glGetUniformLocation(program, "u_light_dir"); loc >= 0) {
    glUniform3f(loc, kLightDirection[0], kLightDirection[1], kLightDirection[2]);
  }
  if (const GLint loc = glGetUniformLocation(program, "u_px"); loc >= 0) {
    const std::array<float, 2> px = gl_pixel_size(rect.width, rect.height);
    glUniform2f(loc, px[0], px[1]);
  }
  if (moving) {
    if (const GLint loc = glGetUniformLocation(program, "u_factor"); loc >= 0) glUniform1f(loc, scene.factor);
  }

  // 5. The three lists.
  glBindVertexArray(moving ? r.motion_vertex_array : r.vertex_array);
  if (r.triangle_count > 0) {
    set_uniform_int(program, "u_lit", 1);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(r.triangle_count));
  }
  if (r.line_count > 0) {
    set_uniform_int(program, "u_lit", 0);
    glDrawArrays(GL_LINES, static_cast<GLint>(r.triangle_count), static_cast<GLsizei>(r.line_count));
  }
  if (r.wire_count > 0) {
    set_uniform_int(program, "u_lit", 0);
    glDrawArraysInstanced(GL_LINES, static_cast<GLint>(r.triangle_count + r.line_count),
                          static_cast<GLsizei>(r.wire_count), 4);
  }

  // 6.
  glBindVertexArray(0);
  glDisable(GL_DEPTH_TEST);
}

}  // namespace

void gl_draw_scene(GlRenderer& r, const SceneMesh& scene, const std::array<float, 16>& view_proj,
                   const PixelRect& rect) {
  draw_scene(r, scene, nullptr, view_proj, rect, {});
}

void gl_draw_scene(GlRenderer& r, const std::shared_ptr<const SceneMesh>& scene,
                   const std::array<float, 16>& view_proj, const PixelRect& rect, const std::function<void()>& wake) {
  if (scene) draw_scene(r, *scene, &scene, view_proj, rect, wake);
}

namespace {

// The renderer of the holder, built when it has none (a failure is logged
// and the holder stays empty).
GlRenderer* built_renderer(GlRendererHolder& holder, const GlShaderTexts& shaders) {
  if (!holder.renderer) {
    Result<GlRenderer> built = gl_build_program(shaders);
    if (!built) {
      auto logger = spdlog::get("corvane::viewport");
      if (!logger) logger = spdlog::default_logger();
      logger->error("Échec d'initialisation du renderer OpenGL : {}", built.error());
      return nullptr;
    }
    holder.renderer = std::move(built).value();
  }
  return &*holder.renderer;
}

}  // namespace

void gl_paint_scene(GlRendererHolder& holder, const SceneMesh& scene, const std::array<float, 16>& view_proj,
                    const platform::GlPaintInfo& info, const GlShaderTexts& shaders) {
  const PixelRect rect{info.viewport_x, info.viewport_y, info.viewport_width, info.viewport_height};
  std::lock_guard lock(holder.mutex);
  if (GlRenderer* r = built_renderer(holder, shaders)) gl_draw_scene(*r, scene, view_proj, rect);
}

void gl_paint_scene(GlRendererHolder& holder, const std::shared_ptr<const SceneMesh>& scene,
                    const std::array<float, 16>& view_proj, const platform::GlPaintInfo& info,
                    const std::function<void()>& wake, const GlShaderTexts& shaders) {
  const PixelRect rect{info.viewport_x, info.viewport_y, info.viewport_width, info.viewport_height};
  std::lock_guard lock(holder.mutex);
  if (GlRenderer* r = built_renderer(holder, shaders)) gl_draw_scene(*r, scene, view_proj, rect, wake);
}

void gl_paint_callback(const GlPaintCallback& callback, const platform::GlPaintInfo& info) {
  if (!callback.renderer || !callback.scene) return;
  if (callback.upload_beside) {
    gl_paint_scene(*callback.renderer, callback.scene, callback.view_proj, info, callback.wake);
  } else {
    gl_paint_scene(*callback.renderer, *callback.scene, callback.view_proj, info);
  }
  if (callback.report) {
    std::lock_guard lock(callback.renderer->mutex);
    if (const std::optional<GlRenderer>& r = callback.renderer->renderer) {
      callback.report->set(r->upload_failed && r->memory_short, r->memory_refusals);
    }
  }
}

}  // namespace corvane
