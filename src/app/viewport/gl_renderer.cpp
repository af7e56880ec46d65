#include "app/viewport/gl_renderer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <vector>

#include "app/platform/gl_api.h"

#include <spdlog/spdlog.h>

namespace corvane {

namespace {

constexpr std::string_view kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_color;
uniform mat4 u_view_proj;
uniform vec2 u_px;
out vec4 v_color;
out vec3 v_normal;
void main() {
  vec4 p = u_view_proj * vec4(a_pos, 1.0);
  // Wires are drawn as four instances: 0 in place, 1 one pixel right,
  // 2 one pixel up, 3 both.
  vec2 o = vec2(float(gl_InstanceID & 1), float(gl_InstanceID >> 1));
  p.xy += o * u_px * p.w;
  gl_Position = p;
  v_color = a_color;
  v_normal = a_normal;
}
)";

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

GlShaderTexts viewport_shader_texts() { return {kVertexShader, kFragmentShader}; }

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

Result<GlRenderer> gl_build_program(const GlShaderTexts& shaders) {
  const GLuint program = glCreateProgram();
  if (program == 0) return fail(std::string("glCreateProgram a échoué"));
  for (const auto& [stage, text] : {std::pair{GLenum(GL_VERTEX_SHADER), shaders.vertex},
                                    std::pair{GLenum(GL_FRAGMENT_SHADER), shaders.fragment}}) {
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
  GlRenderer r;
  r.program = program;
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  if (vao == 0 || vbo == 0) {
    if (vao) glDeleteVertexArrays(1, &vao);
    if (vbo) glDeleteBuffers(1, &vbo);
    glDeleteProgram(program);
    return fail(std::string("glGenVertexArrays ou glGenBuffers a échoué"));
  }
  r.vertex_array = vao;
  r.vertex_buffer = vbo;
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  const GLsizei stride = static_cast<GLsizei>(kVertexBytes);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(SceneVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(SceneVertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(SceneVertex, rgba)));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return r;
}

void gl_draw_scene(GlRenderer& r, const SceneMesh& scene, const std::array<float, 16>& view_proj,
                   const PixelRect& rect) {
  // 1. Upload, on a new generation only.
  const GlUploadPlan plan = gl_upload_plan(r, scene);
  if (plan.upload) {
    glBindBuffer(GL_ARRAY_BUFFER, r.vertex_buffer);
    if (plan.reallocate) {
      glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(plan.capacity), nullptr, GL_DYNAMIC_DRAW);
      r.buffer_capacity = plan.capacity;
    }
    auto write = [](std::size_t offset, const std::vector<SceneVertex>& list) {
      if (list.empty()) return;
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset),
                      static_cast<GLsizeiptr>(kVertexBytes * list.size()), list.data());
    };
    write(0, scene.triangles);
    write(plan.line_offset, scene.lines);
    write(plan.wire_offset, scene.wires);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    r.triangle_count = static_cast<std::uint32_t>(scene.triangles.size());
    r.line_count = static_cast<std::uint32_t>(scene.lines.size());
    r.wire_count = static_cast<std::uint32_t>(scene.wires.size());
    r.uploaded_generation = scene.generation;
  }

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
  glUseProgram(r.program);
  set_uniform_mat4(r.program, "u_view_proj", view_proj);
  if (const GLint loc = glGetUniformLocation(r.program, "u_light_dir"); loc >= 0) {
    glUniform3f(loc, kLightDirection[0], kLightDirection[1], kLightDirection[2]);
  }
  if (const GLint loc = glGetUniformLocation(r.program, "u_px"); loc >= 0) {
    const std::array<float, 2> px = gl_pixel_size(rect.width, rect.height);
    glUniform2f(loc, px[0], px[1]);
  }

  // 5. The three lists.
  glBindVertexArray(r.vertex_array);
  if (r.triangle_count > 0) {
    set_uniform_int(r.program, "u_lit", 1);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(r.triangle_count));
  }
  if (r.line_count > 0) {
    set_uniform_int(r.program, "u_lit", 0);
    glDrawArrays(GL_LINES, static_cast<GLint>(r.triangle_count), static_cast<GLsizei>(r.line_count));
  }
  if (r.wire_count > 0) {
    set_uniform_int(r.program, "u_lit", 0);
    glDrawArraysInstanced(GL_LINES, static_cast<GLint>(r.triangle_count + r.line_count),
                          static_cast<GLsizei>(r.wire_count), 4);
  }

  // 6.
  glBindVertexArray(0);
  glDisable(GL_DEPTH_TEST);
}

void gl_paint_scene(GlRendererHolder& holder, const SceneMesh& scene, const std::array<float, 16>& view_proj,
                    const platform::GlPaintInfo& info, const GlShaderTexts& shaders) {
  const PixelRect rect{info.viewport_x, info.viewport_y, info.viewport_width, info.viewport_height};
  std::lock_guard lock(holder.mutex);
  if (!holder.renderer) {
    Result<GlRenderer> built = gl_build_program(shaders);
    if (!built) {
      auto logger = spdlog::get("corvane::viewport");
      if (!logger) logger = spdlog::default_logger();
      logger->error("Échec d'initialisation du renderer OpenGL : {}", built.error());
      return;
    }
    holder.renderer = std::move(built).value();
  }
  gl_draw_scene(*holder.renderer, scene, view_proj, rect);
}

void gl_paint_callback(const GlPaintCallback& callback, const platform::GlPaintInfo& info) {
  if (!callback.renderer || !callback.scene) return;
  gl_paint_scene(*callback.renderer, *callback.scene, callback.view_proj, info);
}

}  // namespace corvane
