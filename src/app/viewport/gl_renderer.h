#pragma once
// The OpenGL 3.3 renderer of the 3D view. It draws a SceneMesh inside a
// paint callback of the interface: the program is built on the first paint
// (and built again at every paint while that fails), the three vertex lists
// go back to back into one buffer that is refilled only when the scene's
// generation changes and only grows, then triangles are drawn lit, lines
// one pixel wide and wires four times one pixel apart (a 2 × 2 pen).
//
// Every allocation is checked: a buffer the driver cannot make (memory runs
// short) leaves the renderer with nothing to draw, never with counts that
// read past an empty buffer; it says so, and the next paint tries again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/gl_paint.h"
#include "app/viewport/render_report.h"
#include "app/viewport/scene.h"
#include "core/result.h"

namespace corvane {

struct GlRenderer {
  std::uint32_t program = 0;       // the linked viewport program
  std::uint32_t vertex_array = 0;  // attribute layout of SceneVertex
  std::uint32_t vertex_buffer = 0; // the three lists back to back
  std::size_t buffer_capacity = 0; // bytes allocated; 0 until the first non-empty upload, or after a refused one
  u64 uploaded_generation = std::numeric_limits<u64>::max();  // no scene carries it
  std::uint32_t triangle_count = 0, line_count = 0, wire_count = 0;  // vertices
  // The last upload failed: a buffer could not be made (GL_OUT_OF_MEMORY)
  // or written. The counts are then 0 and no generation is uploaded, so the
  // next paint tries again.
  bool upload_failed = false;
  bool memory_short = false;  // it failed for lack of memory
  std::uint64_t memory_refusals = 0;  // uploads refused for lack of memory so far
  // Animations: the program that moves every vertex by the frame's factor
  // times its motion, its vertex array (the lists' attributes and the
  // motion's), and the motion of the uploaded lists, back to back in the
  // lists' order, 24 bytes a vertex.
  std::uint32_t motion_program = 0;
  std::uint32_t motion_vertex_array = 0;
  std::uint32_t motion_buffer = 0;
  std::size_t motion_capacity = 0;  // bytes
  bool motion_uploaded = false;     // the buffer holds the motion of the uploaded lists
  // A scene whose buffers must be made anew with side_upload_bytes or more
  // is uploaded into new buffers on the window's side context (when it has
  // one, and the paint shares the scene); the frames meanwhile draw what was
  // uploaded before, and the new buffers take the old ones' place once made.
  struct SideUpload;
  std::shared_ptr<SideUpload> side_upload;
  std::size_t side_upload_bytes = std::size_t{8} << 20;
};

// Shared between the application state and the paint callbacks of the
// frames; the mutex is held for one paint.
struct GlRendererHolder {
  std::mutex mutex;
  std::optional<GlRenderer> renderer;
};
using SharedGlRenderer = std::shared_ptr<GlRendererHolder>;

// What one frame's callback paints: the renderer, the frame's scene and
// P·V of the camera (OpenGL clip depth, column-major f32).
struct GlPaintCallback {
  SharedGlRenderer renderer;
  std::shared_ptr<const SceneMesh> scene;
  std::array<float, 16> view_proj{};
  // Whether a large scene may be uploaded beside the frames (the view says
  // no while a capture or an automated screenshot waits for its picture:
  // such a frame takes in an upload still under way first, and draws its own
  // scene), and what wakes the interface once it is in.
  bool upload_beside = false;
  std::function<void()> wake;
  // Told after the paint whether the scene's buffers could be made.
  std::shared_ptr<ViewRenderReport> report;
};

// The two stages of the viewport program (GLSL 330), and the vertex stage of
// the animations' program (with the same fragment stage).
struct GlShaderTexts {
  std::string_view vertex;
  std::string_view fragment;
  std::string_view motion_vertex = motion_vertex_shader_text();
  static std::string_view motion_vertex_shader_text();
};
GlShaderTexts viewport_shader_texts();

// The light, fixed to the model: (0.4, 0.25, 0.88) in model axes.
inline constexpr std::array<float, 3> kLightDirection{0.4f, 0.25f, 0.88f};

// Rectangle in pixels, GL's origin at the bottom left.
struct PixelRect {
  int left = 0, bottom = 0, width = 0, height = 0;
};

// ---- decisions of a paint, without GL

// What gl_draw_scene does with the buffer for a scene (the lists it draws:
// its own, or its motion's base).
struct GlUploadPlan {
  bool upload = false;          // the generation differs from the one uploaded
  std::size_t total_bytes = 0;  // 40 × all vertices
  std::size_t capacity = 0;     // buffer size after the paint
  bool reallocate = false;      // a new, larger buffer is allocated
  std::size_t line_offset = 0, wire_offset = 0;  // bytes
};
GlUploadPlan gl_upload_plan(const GlRenderer& renderer, const SceneMesh& scene);
// Next power of two at or above `bytes`, at least 4096.
std::size_t gl_buffer_capacity(std::size_t bytes);
// u_px: one pixel in normalised device coordinates, (2/w, 2/h), a size
// below 2 pixels counting as 1.
std::array<float, 2> gl_pixel_size(int width, int height);

// ---- GL (the context current)

// Compiles and links the program and the animations' program, creates the
// vertex arrays and the buffers. The error is the failing shader's or the
// program's information log.
Result<GlRenderer> gl_build_program(const GlShaderTexts& shaders = viewport_shader_texts());
// Uploads (on a new generation of the lists, with their motion when they
// move), clears the depth inside the rectangle and draws; a moving scene
// through the animations' program at the scene's factor. Nothing is uploaded
// beside: an upload still under way on the side context is waited for and
// taken in first, so that the paint draws this very scene (a picture of the
// view is never one of an earlier scene).
void gl_draw_scene(GlRenderer& renderer, const SceneMesh& scene, const std::array<float, 16>& view_proj,
                   const PixelRect& rect);
// The same with the scene shared: its new buffers, when large, are made on
// the side context (platform::gl_side_context) while the frames go on, and
// `wake` is called once they are made.
void gl_draw_scene(GlRenderer& renderer, const std::shared_ptr<const SceneMesh>& scene,
                   const std::array<float, 16>& view_proj, const PixelRect& rect,
                   const std::function<void()>& wake = {});
// One paint: builds the renderer when the holder has none (a failure is
// logged on "corvane::viewport", nothing is drawn and the next paint tries
// again), then draws the scene.
void gl_paint_scene(GlRendererHolder& holder, const SceneMesh& scene, const std::array<float, 16>& view_proj,
                    const platform::GlPaintInfo& info, const GlShaderTexts& shaders = viewport_shader_texts());
void gl_paint_scene(GlRendererHolder& holder, const std::shared_ptr<const SceneMesh>& scene,
                    const std::array<float, 16>& view_proj, const platform::GlPaintInfo& info,
                    const std::function<void()>& wake, const GlShaderTexts& shaders = viewport_shader_texts());
// The body of the frame's paint callback.
void gl_paint_callback(const GlPaintCallback& callback, const platform::GlPaintInfo& info);

}  // namespace corvane
