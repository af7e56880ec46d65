// Animations on the GPU layer, on a recording device: the geometry and its
// motion are uploaded once, each later frame writes only the two uniform
// blocks, and the draws go through the animations' pipelines with the
// motion in vertex slot 1 and the factor in group 1.

#include "app/viewport/gpu_renderer.h"

#include <cstring>

#include <gtest/gtest.h>

#include "app/recording_gpu.h"
#include "app/viewport/viewport_shaders.h"
#include "support/wake_count.h"

namespace corvane {
namespace {

using test::GpuRecord;
using Call = GpuRecord::PassCall;

// Runs the viewport's prepare and paint steps for scenes that carry a SceneMotion, on a recording
// device, queue and pass that share one GpuRecord listing each buffer created, each queue write by
// label and each pass call. motion_of builds the geometry and its per-vertex motion, while frame
// wraps it in a SceneMesh with its own generation and factor. The tests check the motion
// pipelines' layout, that geometry is written once per geometry generation while later frames
// rewrite only the two uniform blocks, that still scenes skip the motion path, and that large
// lists are filled on a side thread.
std::shared_ptr<SceneMotion> motion_of(std::size_t tri, std::size_t lines, std::size_t wires, u64 generation) {
  auto m = std::make_shared<SceneMotion>();
  // Each list gets n base vertices at x = seed + i and one motion vertex per base vertex, so base
  // and motion lists stay the same length; with seed 100 the second line vertex sits at x = 101.
  auto fill = [](std::size_t n, float seed, std::vector<SceneVertex>& base, std::vector<SceneMotionVertex>& motion) {
    for (std::size_t i = 0; i < n; ++i) {
      const float x = seed + static_cast<float>(i);
      base.push_back({{x, 0, 0}, {0, 0, 1}, {1, 0, 0, 1}});
      motion.push_back({{0, 0, -x}, {0, 0.1f, 0}});
    }
  };
  // Distinct seeds (1, 100, 200) keep the three lists' bytes apart.
  fill(tri, 1, m->base.triangles, m->triangles);
  fill(lines, 100, m->base.lines, m->lines);
  fill(wires, 200, m->base.wires, m->wires);
  // Only the base mesh carries the geometry's generation, and the tests expect uploaded_generation
  // to follow it rather than the frame's.
  m->base.generation = generation;
  return m;
}

// The frame's SceneMesh holds no vertices of its own, only the motion pointer, its own generation
// and the factor that goes into the motion uniform block.
ViewportCallback frame(std::shared_ptr<const SceneMotion> motion, u64 generation, float factor) {
  auto scene = std::make_shared<SceneMesh>();
  scene->generation = generation;
  scene->motion = std::move(motion);
  scene->factor = factor;
  ViewportCallback c;
  c.scene = std::move(scene);
  // A fixed pixel size; these tests read only the writes' labels, the factor and the pass calls.
  c.px = {0.01f, 0.02f};
  return c;
}

// Device, queue and pass all append to one GpuRecord, so the order of creations, writes and pass
// calls can be compared across them.
class GpuMotionTest : public ::testing::Test {
 protected:
  std::shared_ptr<GpuRecord> record = std::make_shared<GpuRecord>();
  test::RecordingDevice device{record};
  test::RecordingQueue queue{record};
  test::RecordingPass pass{record};
  gpu::CallbackResources resources;
  void SetUp() override {
    resources.insert(
        create_viewport_pipelines(device, gpu::TextureFormat::Rgba8Unorm, gpu::TextureFormat::Depth32Float, 1));
    // Drops what pipeline creation recorded, so each test sees only the buffers and writes of its
    // own prepare calls.
    record->clear_frame();
  }
  // Mutable access to the entry SetUp inserted, where the prepare step leaves its buffers and
  // counters.
  ViewportGpuResources& res() { return *resources.get<ViewportGpuResources>(); }
  std::vector<std::string> write_labels() const {
    std::vector<std::string> out;
    for (const auto& w : record->writes) out.push_back(w.label);
    return out;
  }
};

TEST_F(GpuMotionTest, PipelinesOfTheAnimationsReadTheMotionInSlotOneAndTheFactorInGroupOne) {
  const ViewportGpuResources& r = res();
  // Both motion pipelines share the vertex layout and the bind groups; only the fragment entry,
  // checked after the loop, tells them apart.
  for (const gpu::RenderPipeline* p : {r.motion_triangle_pipeline.get(), r.motion_line_pipeline.get()}) {
    ASSERT_NE(p, nullptr);
    const gpu::RenderPipelineDescriptor& d = p->descriptor();
    EXPECT_EQ(d.vertex.entry_point, "vs_motion");
    ASSERT_TRUE(d.vertex.module);
    const auto wgsl = embedded::viewport_wgsl();
    EXPECT_EQ(d.vertex.module->descriptor().source, std::string(reinterpret_cast<const char*>(wgsl.data()), wgsl.size()));
    ASSERT_NE(d.vertex.module->entry_point("vs_motion"), nullptr);
    ASSERT_EQ(d.vertex.buffers.size(), 2u);
    // Slot 0 holds the 40-byte scene vertex and slot 1 the 24-byte motion vertex, whose two
    // 3-float parts feed shader locations 3 and 4 at offsets 0 and 12.
    EXPECT_EQ(d.vertex.buffers[0].array_stride, 40u);
    EXPECT_EQ(d.vertex.buffers[1].array_stride, 24u);
    ASSERT_EQ(d.vertex.buffers[1].attributes.size(), 2u);
    EXPECT_EQ(d.vertex.buffers[1].attributes[0].shader_location, 3u);
    EXPECT_EQ(d.vertex.buffers[1].attributes[0].offset, 0u);
    EXPECT_EQ(d.vertex.buffers[1].attributes[1].shader_location, 4u);
    EXPECT_EQ(d.vertex.buffers[1].attributes[1].offset, 12u);
    // Group 0 is the still pipelines' layout and group 1 the factor's, matching the SetBindGroup
    // indices the paint test expects.
    ASSERT_EQ(d.layout->descriptor().bind_group_layouts.size(), 2u);
    EXPECT_EQ(d.layout->descriptor().bind_group_layouts[0], r.bind_group->descriptor().layout);
    EXPECT_EQ(d.layout->descriptor().bind_group_layouts[1], r.motion_bind_group_layout);
    ASSERT_TRUE(d.fragment);
    // The fragment module is the still triangle pipeline's, so the motion pipelines differ from
    // the still ones only in the vertex stage.
    EXPECT_EQ(d.fragment->module, r.triangle_pipeline->descriptor().fragment->module);
  }
  EXPECT_EQ(r.motion_triangle_pipeline->descriptor().fragment->entry_point, "fs_tri");
  EXPECT_EQ(r.motion_line_pipeline->descriptor().fragment->entry_point, "fs_line");
  ASSERT_EQ(r.motion_bind_group_layout->descriptor().entries.size(), 1u);
  EXPECT_EQ(r.motion_bind_group_layout->descriptor().entries[0].visibility, gpu::shader_stage::VERTEX);
  // The factor's buffer and bind group come with the first moving scene.
  EXPECT_FALSE(r.motion_uniform_buffer);
  // The first scene that moves creates the 16-byte factor buffer and the bind group that points at
  // it.
  viewport_callback_prepare(frame(motion_of(3, 0, 0, 1), 2, 0.5f), device, queue, resources);
  ASSERT_TRUE(r.motion_uniform_buffer);
  EXPECT_EQ(r.motion_uniform_buffer->size(), 16u);
  EXPECT_EQ(r.motion_uniform_buffer->usage(), gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST);
  EXPECT_EQ(r.motion_bind_group->descriptor().layout, r.motion_bind_group_layout);
  EXPECT_EQ(r.motion_bind_group->descriptor().entries[0].resource.buffer, r.motion_uniform_buffer);
}

TEST_F(GpuMotionTest, GeometryUploadedOnceThenOnlyTheFactorEachFrame) {
  const auto motion = motion_of(30, 4, 6, 9);
  viewport_callback_prepare(frame(motion, 10, 0.25f), device, queue, resources);
  // A geometry's first prepare writes both uniform blocks, then the three vertex lists, then the
  // three motion lists, in this order.
  EXPECT_EQ(write_labels(), (std::vector<std::string>{"corvane-ubo", "corvane-motion-ubo", "corvane-vtri",
                                                      "corvane-vline", "corvane-vwire", "corvane-mtri",
                                                      "corvane-mline", "corvane-mwire"}));
  float factor = 0;
  // writes[1] is the motion uniform block, and its first float is the factor.
  std::memcpy(&factor, record->writes[1].bytes.data(), sizeof factor);
  EXPECT_EQ(factor, 0.25f);
  // writes[5] is the triangles' motion list: 30 motion vertices of 24 bytes each.
  EXPECT_EQ(record->writes[5].bytes.size(), 30u * 24u);
  EXPECT_EQ(res().uploaded_generation, 9u);  // the geometry's, not the frame's
  EXPECT_TRUE(res().motion_uploaded);

  // The next phase: a new frame scene, the same geometry.
  record->clear_frame();
  // Frame generation 11 is new, but the motion pointer and its base generation 9 are not, so no
  // geometry is written and no buffer is created.
  viewport_callback_prepare(frame(motion, 11, -0.5f), device, queue, resources);
  EXPECT_EQ(write_labels(), (std::vector<std::string>{"corvane-ubo", "corvane-motion-ubo"}));
  std::memcpy(&factor, record->writes[1].bytes.data(), sizeof factor);
  EXPECT_EQ(factor, -0.5f);
  EXPECT_TRUE(record->buffers_created.empty());

  // Expected: bind group 0 and the factor's group 1 once, then for each list the motion pipeline,
  // the scene vertices in slot 0, the motion in slot 1 and a draw; wires reuse the line pipeline
  // with 4 instances.
  viewport_callback_paint(frame(motion, 11, -0.5f), pass, resources);
  const ViewportGpuResources& r = res();
  const std::vector<Call> expected = {
      {Call::SetBindGroup, r.bind_group.get(), 0},
      {Call::SetBindGroup, r.motion_bind_group.get(), 1},
      {Call::SetPipeline, r.motion_triangle_pipeline.get()},
      {Call::SetVertexBuffer, r.triangle_buffer.get(), 0},
      {Call::SetVertexBuffer, r.triangle_motion_buffer.get(), 1},
      {Call::Draw, nullptr, 0, 30, 1},
      {Call::SetPipeline, r.motion_line_pipeline.get()},
      {Call::SetVertexBuffer, r.line_buffer.get(), 0},
      {Call::SetVertexBuffer, r.line_motion_buffer.get(), 1},
      {Call::Draw, nullptr, 0, 4, 1},
      {Call::SetPipeline, r.motion_line_pipeline.get()},
      {Call::SetVertexBuffer, r.wire_buffer.get(), 0},
      {Call::SetVertexBuffer, r.wire_motion_buffer.get(), 1},
      {Call::Draw, nullptr, 0, 6, 4},
  };
  ASSERT_EQ(record->pass.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(record->pass[i].kind, expected[i].kind) << i;
    EXPECT_EQ(record->pass[i].object, expected[i].object) << i;
    EXPECT_EQ(record->pass[i].index, expected[i].index) << i;
    EXPECT_EQ(record->pass[i].vertices, expected[i].vertices) << i;
    EXPECT_EQ(record->pass[i].instances, expected[i].instances) << i;
  }
}

TEST_F(GpuMotionTest, StillSceneAfterAnAnimationIsUploadedAndDrawnAsUsual) {
  // An animation comes first, so motion_uploaded is already set when the still scene arrives.
  viewport_callback_prepare(frame(motion_of(30, 4, 6, 9), 10, 0.5f), device, queue, resources);
  record->clear_frame();
  auto still = std::make_shared<SceneMesh>();
  still->triangles.assign(12, SceneVertex{{1, 2, 3}, {0, 0, 1}, {0, 1, 0, 1}});
  still->generation = 12;
  ViewportCallback c;
  c.scene = still;
  viewport_callback_prepare(c, device, queue, resources);
  // A plain SceneMesh without motion writes only the uniform block and its one non-empty list,
  // with no motion-ubo write, and motion_uploaded is cleared.
  EXPECT_EQ(write_labels(), (std::vector<std::string>{"corvane-ubo", "corvane-vtri"}));
  EXPECT_FALSE(res().motion_uploaded);
  viewport_callback_paint(c, pass, resources);
  // For a still scene no motion pipeline is set and no group other than 0 is bound.
  for (const Call& call : record->pass) {
    EXPECT_NE(call.object, res().motion_triangle_pipeline.get());
    if (call.kind == Call::SetBindGroup) {
      EXPECT_EQ(call.index, 0u);
    }
  }
  // A geometry that does not move is drawn as a still scene.
  record->clear_frame();
  // A SceneMotion whose motion lists are empty, copying the still mesh under a new generation 13,
  // is prepared and painted like that mesh.
  auto resting = std::make_shared<SceneMotion>();
  resting->base = *still;
  resting->base.generation = 13;
  viewport_callback_prepare(frame(resting, 14, 0.7f), device, queue, resources);
  EXPECT_EQ(write_labels(), (std::vector<std::string>{"corvane-ubo", "corvane-vtri"}));
  record->clear_frame();
  viewport_callback_paint(frame(resting, 14, 0.7f), pass, resources);
  ASSERT_FALSE(record->pass.empty());
  // pass[0] is the group-0 bind, so pass[1] is the first pipeline set, the still triangle
  // pipeline.
  EXPECT_EQ(record->pass[1].object, res().triangle_pipeline.get());
}

// Lists that need new buffers of the threshold or more are filled on a
// thread of their own: the frames draw the lists uploaded before until the
// wake-up, then the new buffers take their place.
TEST_F(GpuMotionTest, LargeListsAreFilledBesideTheFrames) {
  // Triangle-only scenes whose size picks the capacity: 12 vertices fit the 1024 floor, while 2000
  // need 2048.
  auto scene_of = [](std::size_t tri, u64 generation) {
    auto s = std::make_shared<SceneMesh>();
    s->triangles.assign(tri, SceneVertex{{1, 2, 3}, {0, 0, 1}, {0, 1, 0, 1}});
    s->generation = generation;
    return std::shared_ptr<const SceneMesh>(s);
  };
  ViewportCallback small;
  small.scene = scene_of(12, 1);
  small.upload_beside = true;
  viewport_callback_prepare(small, device, queue, resources);  // three buffers of 40960 bytes: in the prepare
  EXPECT_EQ(res().uploaded_generation, 1u);
  const gpu::Buffer* old_triangles = res().triangle_buffer.get();

  res().side_upload_bytes = 81920;  // the 2048 vertices of the next one
  test::WakeCount wakes;
  ViewportCallback large = small;
  large.scene = scene_of(2000, 2);
  // The side thread calls wake once it has filled the buffers, and WakeCount lets the test block
  // until then.
  large.wake = [&] { wakes.wake(); };
  viewport_callback_prepare(large, device, queue, resources);
  ASSERT_TRUE(wakes.wait_for(1)) << "no wake-up";
  ASSERT_EQ(wakes.count(), 1);
  // Still the old lists until the next prepare takes the new buffers in.
  EXPECT_EQ(res().uploaded_generation, 1u);
  EXPECT_EQ(res().triangle_buffer.get(), old_triangles);
  record->clear_frame();
  // pass[3] is the triangle draw (after the bind group, pipeline and vertex buffer), still
  // counting the 12 vertices uploaded before.
  viewport_callback_paint(large, pass, resources);
  ASSERT_GE(record->pass.size(), 4u);
  EXPECT_EQ(record->pass[3].vertices, 12u);
  // This prepare takes in the filled buffer: 2000 vertices in a capacity of 2048, which is 81,920
  // bytes.
  viewport_callback_prepare(large, device, queue, resources);
  EXPECT_EQ(res().uploaded_generation, 2u);
  EXPECT_EQ(res().triangle_count, 2000u);
  EXPECT_EQ(res().triangle_capacity, 2048u);
  EXPECT_NE(res().triangle_buffer.get(), old_triangles);
  EXPECT_EQ(res().triangle_buffer->size(), 2048u * 40u);

  // Refused by the callback: filled in the prepare.
  ViewportCallback refused = large;
  // With upload_beside false the 4096-vertex buffer is made and filled inside the prepare, so the
  // generation advances at once without a wake-up.
  refused.upload_beside = false;
  refused.scene = scene_of(4000, 3);
  viewport_callback_prepare(refused, device, queue, resources);
  EXPECT_EQ(res().uploaded_generation, 3u);
  EXPECT_EQ(res().triangle_capacity, 4096u);
}

}  // namespace
}  // namespace corvane
