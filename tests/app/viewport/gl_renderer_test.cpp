// What the OpenGL renderer decides before it calls GL: when to upload, how
// large the buffer grows and where each list starts. The drawing itself is
// checked on a real context by the end-to-end GL test.

#include "app/viewport/gl_renderer.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

SceneMesh scene_of(std::size_t triangles, std::size_t lines, std::size_t wires, u64 generation) {
  SceneMesh s;
  s.triangles.resize(triangles);
  s.lines.resize(lines);
  s.wires.resize(wires);
  s.generation = generation;
  return s;
}

// Applies a plan as gl_draw_scene does.
void apply(GlRenderer& r, const GlUploadPlan& plan, const SceneMesh& s) {
  if (!plan.upload) return;
  r.buffer_capacity = plan.capacity;
  r.uploaded_generation = s.generation;
}

TEST(GlUploadPlan, GrowsByPowersOfTwoAndUploadsOnlyNewGenerations) {
  GlRenderer r;  // as built: capacity 0, no generation uploaded
  EXPECT_EQ(r.uploaded_generation, std::numeric_limits<u64>::max());

  // 103 vertices: 4120 bytes asked, 8192 allocated; lists at 0, 40 T, 40 (T + L).
  const SceneMesh first = scene_of(60, 30, 13, 1);
  GlUploadPlan plan = gl_upload_plan(r, first);
  EXPECT_TRUE(plan.upload);
  EXPECT_EQ(plan.total_bytes, 4120u);
  EXPECT_TRUE(plan.reallocate);
  EXPECT_EQ(plan.capacity, 8192u);
  EXPECT_EQ(plan.line_offset, 2400u);
  EXPECT_EQ(plan.wire_offset, 3600u);
  apply(r, plan, first);

  // 200 vertices (8000 bytes) fit: the buffer is reused.
  const SceneMesh second = scene_of(200, 0, 0, 2);
  plan = gl_upload_plan(r, second);
  EXPECT_TRUE(plan.upload);
  EXPECT_EQ(plan.total_bytes, 8000u);
  EXPECT_FALSE(plan.reallocate);
  EXPECT_EQ(plan.capacity, 8192u);
  apply(r, plan, second);

  // The same generation again: nothing to upload.
  plan = gl_upload_plan(r, second);
  EXPECT_FALSE(plan.upload);
  EXPECT_FALSE(plan.reallocate);

  // 205 vertices (8200 bytes) do not: 16384.
  plan = gl_upload_plan(r, scene_of(0, 0, 205, 3));
  EXPECT_TRUE(plan.reallocate);
  EXPECT_EQ(plan.capacity, 16384u);
}

TEST(GlUploadPlan, EmptySceneAllocatesNothing) {
  GlRenderer r;
  const GlUploadPlan plan = gl_upload_plan(r, scene_of(0, 0, 0, 1));
  EXPECT_TRUE(plan.upload);  // the counts (all 0) and the generation are recorded
  EXPECT_EQ(plan.total_bytes, 0u);
  EXPECT_FALSE(plan.reallocate);
  EXPECT_EQ(plan.capacity, 0u);
}

TEST(GlUploadPlan, CapacityFloorAndPixelSize) {
  EXPECT_EQ(gl_buffer_capacity(1), 4096u);
  EXPECT_EQ(gl_buffer_capacity(4096), 4096u);
  EXPECT_EQ(gl_buffer_capacity(4097), 8192u);
  // One pixel in normalised device coordinates; below 2 pixels counts as 1.
  struct Row {
    int w, h;
    float x, y;
  };
  for (const Row& r : {Row{800, 400, 0.0025f, 0.005f}, Row{1, 1, 2, 2}, Row{0, 2, 2, 1}, Row{2, -3, 1, 2}}) {
    const auto px = gl_pixel_size(r.w, r.h);
    EXPECT_FLOAT_EQ(px[0], r.x) << r.w;
    EXPECT_FLOAT_EQ(px[1], r.y) << r.h;
  }
}

}  // namespace
}  // namespace corvane
