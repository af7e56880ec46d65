// The 3D view on the GPU layer, on a recording device: the objects of the
// resource map, the uploads of the prepare step and the draws of the paint
// step.

#include "app/viewport/gpu_renderer.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "app/recording_gpu.h"
#include "app/state.h"
#include "app/test_env.h"
#include "app/viewport/viewport_shaders.h"
#include "framework/context.h"

namespace corvane {
namespace {

using test::GpuRecord;
using test::RecordingDevice;
using test::RecordingPass;
using test::RecordingQueue;
using Call = GpuRecord::PassCall;

// Runs the still-scene viewport renderer on a recording device: the objects
// create_viewport_pipelines puts in the resource map, the buffers and writes each prepare makes,
// the draws each paint issues, and the helpers that turn a rectangle and camera into callback
// data. Each fixture test starts from a fresh resource entry and a cleared record, then calls
// prepare and paint with frames built by the helpers below. Later tests cover buffers the device
// refuses, side uploads held by hooks on the record, and the app's construction. NO_GENERATION is
// what uploaded_generation holds before any upload and after a refused one.
constexpr std::uint64_t NO_GENERATION = std::numeric_limits<std::uint64_t>::max();

// Position (x, 2x, 3x) makes each vertex differ from its neighbours, so a write that shifts or
// reorders vertices fails the byte comparison.
SceneVertex vertex(float x) { return {{x, 2 * x, 3 * x}, {0, 0, 1}, {0.5f, 0.25f, 0.125f, 1}}; }

std::vector<SceneVertex> vertices(std::size_t n, float seed) {
  std::vector<SceneVertex> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(vertex(seed + static_cast<float>(i)));
  return out;
}

// Each list starts from its own seed, so the three lists' contents differ.
std::shared_ptr<const SceneMesh> scene(std::size_t tri, std::size_t lines, std::size_t wires, std::uint64_t gen) {
  auto s = std::make_shared<SceneMesh>();
  s->triangles = vertices(tri, 1);
  s->lines = vertices(lines, 1000);
  s->wires = vertices(wires, 5000);
  s->generation = gen;
  return s;
}

ViewportCallback frame(std::shared_ptr<const SceneMesh> s) {
  ViewportCallback c;
  c.scene = std::move(s);
  // Entries i × 0.5 − 3 run from −3 to 4.5, all distinct, so the uniform block check catches a
  // transposed or shifted matrix.
  for (int i = 0; i < 16; ++i) c.view_proj[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.5f - 3.0f;
  c.px = {0.01f, 0.02f};
  return c;
}

template <class T>
std::vector<std::uint8_t> bytes_of(const T* data, std::size_t count) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(data);
  return {p, p + count * sizeof(T)};
}

class GpuRendererTest : public ::testing::Test {
 protected:
  std::shared_ptr<GpuRecord> record = std::make_shared<GpuRecord>();
  RecordingDevice device{record};
  RecordingQueue queue{record};
  RecordingPass pass{record};
  gpu::CallbackResources resources;

  void SetUp() override {
    resources.insert(create_viewport_pipelines(device, gpu::TextureFormat::Rgba8Unorm,
                                               gpu::TextureFormat::Depth32Float, 1));
    // Pipeline creation's records are cleared, so counts such as buffers_created start from the
    // prepare under test.
    record->clear_frame();
  }
  ViewportGpuResources& res() { return *resources.get<ViewportGpuResources>(); }
  void prepare(const ViewportCallback& c) { viewport_callback_prepare(c, device, queue, resources); }
  void paint(const ViewportCallback& c) { viewport_callback_paint(c, pass, resources); }
};

TEST_F(GpuRendererTest, ResourceMapHoldsTheModuleBuffersLayoutsAndBothPipelines) {
  const ViewportGpuResources& r = res();
  // One entry: create_viewport_pipelines yields a single ViewportGpuResources holding everything
  // checked below.
  EXPECT_EQ(resources.size(), 1u);

  // Uniform buffer: 96 bytes, uniform and copy destination, not mapped.
  ASSERT_TRUE(r.uniform_buffer);
  EXPECT_EQ(r.uniform_buffer->label(), "corvane-ubo");
  EXPECT_EQ(r.uniform_buffer->size(), 96u);
  EXPECT_EQ(r.uniform_buffer->usage(), gpu::buffer_usage::UNIFORM | gpu::buffer_usage::COPY_DST);
  EXPECT_FALSE(r.uniform_buffer->descriptor().mapped_at_creation);

  // Bind group: binding 0 = the whole uniform buffer, through its layout.
  ASSERT_TRUE(r.bind_group);
  const gpu::BindGroupDescriptor& bg = r.bind_group->descriptor();
  EXPECT_EQ(bg.label, "corvane-bg");
  ASSERT_EQ(bg.entries.size(), 1u);
  EXPECT_EQ(bg.entries[0].binding, 0u);
  EXPECT_EQ(bg.entries[0].resource.buffer, r.uniform_buffer);
  EXPECT_EQ(bg.entries[0].resource.offset, 0u);
  EXPECT_FALSE(bg.entries[0].resource.size.has_value());
  ASSERT_TRUE(bg.layout);
  const gpu::BindGroupLayoutDescriptor& bgl = bg.layout->descriptor();
  EXPECT_EQ(bgl.label, "corvane-bgl");
  ASSERT_EQ(bgl.entries.size(), 1u);
  EXPECT_EQ(bgl.entries[0].binding, 0u);
  EXPECT_EQ(bgl.entries[0].visibility, gpu::shader_stage::VERTEX | gpu::shader_stage::FRAGMENT);
  EXPECT_EQ(bgl.entries[0].type, gpu::BindingType::UniformBuffer);
  EXPECT_FALSE(bgl.entries[0].has_dynamic_offset);
  EXPECT_FALSE(bgl.entries[0].min_binding_size.has_value());

  // Both pipelines: identical but for the fragment entry and the topology.
  struct Expected {
    const gpu::RenderPipeline* pipeline;
    const char* fragment;
    gpu::PrimitiveTopology topology;
  };
  const Expected cases[] = {{r.triangle_pipeline.get(), "fs_tri", gpu::PrimitiveTopology::TriangleList},
                            {r.line_pipeline.get(), "fs_line", gpu::PrimitiveTopology::LineList}};
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.fragment);
    ASSERT_NE(e.pipeline, nullptr);
    const gpu::RenderPipelineDescriptor& d = e.pipeline->descriptor();
    EXPECT_EQ(d.label, "corvane-pipeline");
    ASSERT_TRUE(d.layout);
    EXPECT_EQ(d.layout->descriptor().label, "corvane-pl");
    ASSERT_EQ(d.layout->descriptor().bind_group_layouts.size(), 1u);
    EXPECT_EQ(d.layout->descriptor().bind_group_layouts[0], bg.layout);

    ASSERT_TRUE(d.vertex.module);
    const gpu::ShaderModuleDescriptor& m = d.vertex.module->descriptor();
    EXPECT_EQ(m.label, "corvane-viewport");
    const auto wgsl = embedded::viewport_wgsl();
    EXPECT_EQ(m.source, std::string(reinterpret_cast<const char*>(wgsl.data()), wgsl.size()));
    // One module serves both pipelines: one vertex entry and two fragment entries, each carrying
    // non-empty SPIR-V beside the WGSL source.
    ASSERT_EQ(m.entry_points.size(), 3u);
    EXPECT_EQ(m.entry_points[0].name, "vs_main");
    EXPECT_EQ(m.entry_points[0].stage, gpu::ShaderStage::Vertex);
    EXPECT_EQ(m.entry_points[1].name, "fs_tri");
    EXPECT_EQ(m.entry_points[2].name, "fs_line");
    for (const auto& ep : m.entry_points) EXPECT_FALSE(ep.spirv.empty()) << ep.name;
    EXPECT_EQ(d.vertex.entry_point, "vs_main");

    ASSERT_EQ(d.vertex.buffers.size(), 1u);
    const gpu::VertexBufferLayout& vb = d.vertex.buffers[0];
    // A 40-byte stride: position and normal as 3 floats at offsets 0 and 12, then 4 color floats
    // at 24.
    EXPECT_EQ(vb.array_stride, 40u);
    EXPECT_EQ(vb.step_mode, gpu::VertexStepMode::Vertex);
    ASSERT_EQ(vb.attributes.size(), 3u);
    const struct {
      gpu::VertexFormat format;
      std::uint64_t offset;
      std::uint32_t location;
    } attrs[] = {{gpu::VertexFormat::Float32x3, 0, 0},
                 {gpu::VertexFormat::Float32x3, 12, 1},
                 {gpu::VertexFormat::Float32x4, 24, 2}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(vb.attributes[i].format, attrs[i].format) << i;
      EXPECT_EQ(vb.attributes[i].offset, attrs[i].offset) << i;
      EXPECT_EQ(vb.attributes[i].shader_location, attrs[i].location) << i;
    }

    EXPECT_EQ(d.primitive.topology, e.topology);
    EXPECT_EQ(d.primitive.front_face, gpu::FrontFace::Ccw);
    // No cull mode is set, so no triangle is discarded by facing.
    EXPECT_FALSE(d.primitive.cull_mode.has_value());
    EXPECT_EQ(d.primitive.polygon_mode, gpu::PolygonMode::Fill);

    ASSERT_TRUE(d.depth_stencil.has_value());
    EXPECT_EQ(d.depth_stencil->format, gpu::TextureFormat::Depth32Float);
    EXPECT_TRUE(d.depth_stencil->depth_write_enabled);
    // Depth writes stay on with LessEqual, so a fragment at equal depth still passes.
    EXPECT_EQ(d.depth_stencil->depth_compare, gpu::CompareFunction::LessEqual);
    const gpu::StencilFaceState pass_keep{gpu::CompareFunction::Always, gpu::StencilOperation::Keep,
                                          gpu::StencilOperation::Keep, gpu::StencilOperation::Keep};
    EXPECT_EQ(d.depth_stencil->stencil.front, pass_keep);
    EXPECT_EQ(d.depth_stencil->stencil.back, pass_keep);
    EXPECT_EQ(d.depth_stencil->bias, gpu::DepthBiasState{});

    EXPECT_EQ(d.multisample.count, 1u);
    // All mask bits are set, so every sample is written.
    EXPECT_EQ(d.multisample.mask, ~std::uint64_t{0});
    EXPECT_FALSE(d.multisample.alpha_to_coverage_enabled);

    ASSERT_TRUE(d.fragment.has_value());
    EXPECT_EQ(d.fragment->module, d.vertex.module);
    EXPECT_EQ(d.fragment->entry_point, e.fragment);
    ASSERT_EQ(d.fragment->targets.size(), 1u);
    const gpu::ColorTargetState& t = d.fragment->targets[0];
    EXPECT_EQ(t.format, gpu::TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(t.blend.has_value());
    // Color is blended by source alpha; alpha adds the source alpha to the destination's scaled by
    // one minus source alpha.
    EXPECT_EQ(t.blend->color, (gpu::BlendComponent{gpu::BlendFactor::SrcAlpha, gpu::BlendFactor::OneMinusSrcAlpha,
                                                   gpu::BlendOperation::Add}));
    EXPECT_EQ(t.blend->alpha, (gpu::BlendComponent{gpu::BlendFactor::One, gpu::BlendFactor::OneMinusSrcAlpha,
                                                   gpu::BlendOperation::Add}));
    EXPECT_EQ(t.write_mask, gpu::color_writes::ALL);
  }

  // No vertex buffer before the first upload.
  EXPECT_FALSE(r.triangle_buffer);
  EXPECT_FALSE(r.line_buffer);
  EXPECT_FALSE(r.wire_buffer);
  EXPECT_EQ(r.triangle_capacity + r.line_capacity + r.wire_capacity, 0u);
  EXPECT_EQ(r.triangle_count + r.line_count + r.wire_count, 0u);
  EXPECT_EQ(r.uploaded_generation, NO_GENERATION);
}

TEST_F(GpuRendererTest, FirstPrepareOfAnEmptySceneCreatesThreeMinimalBuffersAndWritesOnlyTheUniformBlock) {
  // Generation 0 is a real generation, distinct from NO_GENERATION.
  const ViewportCallback c = frame(scene(0, 0, 0, 0));
  prepare(c);

  ASSERT_EQ(record->buffers_created.size(), 3u);
  const char* labels[] = {"corvane-vtri", "corvane-vline", "corvane-vwire"};
  // Even empty lists get a buffer, since the 1024-vertex floor also applies at 0 vertices.
  for (std::size_t i = 0; i < 3; ++i) {
    const gpu::BufferDescriptor& d = record->buffers_created[i].descriptor;
    EXPECT_EQ(d.label, labels[i]);
    EXPECT_EQ(d.size, 40960u);  // 1024 vertices
    EXPECT_EQ(d.usage, gpu::buffer_usage::VERTEX | gpu::buffer_usage::COPY_DST);
    EXPECT_FALSE(d.mapped_at_creation);
  }
  EXPECT_EQ(res().triangle_capacity, 1024u);
  EXPECT_EQ(res().line_capacity, 1024u);
  EXPECT_EQ(res().wire_capacity, 1024u);

  // The uniform block: view_proj, the light direction, the pixel size.
  ASSERT_EQ(record->writes.size(), 1u);
  const GpuRecord::Write& w = record->writes[0];
  EXPECT_EQ(w.label, "corvane-ubo");
  EXPECT_EQ(w.offset, 0u);
  ASSERT_EQ(w.bytes.size(), 96u);
  float block[24];
  std::memcpy(block, w.bytes.data(), 96);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], c.view_proj[static_cast<std::size_t>(i)]) << i;
  // After the 16 matrix floats come the light direction with a fourth float of 0, the pixel size
  // from frame(), then two zeros: 24 floats in all.
  const float tail[8] = {0.4f, 0.25f, 0.88f, 0.0f, 0.01f, 0.02f, 0.0f, 0.0f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(block[16 + i], tail[i]) << 16 + i;

  // The empty scene counts as uploaded, and paint issues no draw for lists of 0 vertices.
  EXPECT_EQ(res().uploaded_generation, 0u);
  paint(c);
  for (const Call& call : record->pass) EXPECT_NE(call.kind, Call::Draw);
}

TEST_F(GpuRendererTest, TrianglesGrowingPastTheCapacityReplaceOnlyTheTriangleBuffer) {
  // 1000 triangles fit the 1024 floor, and the lines and wires get 1024 too.
  prepare(frame(scene(1000, 10, 4, 1)));
  const gpu::Buffer* tri = res().triangle_buffer.get();
  const gpu::Buffer* line = res().line_buffer.get();
  const gpu::Buffer* wire = res().wire_buffer.get();
  record->clear_frame();

  // 1500 triangles need a capacity of 2048, while 10 lines and 4 wires still fit 1024.
  const auto grown = scene(1500, 10, 4, 2);
  prepare(frame(grown));
  ASSERT_EQ(record->buffers_created.size(), 1u);
  EXPECT_EQ(record->buffers_created[0].descriptor.label, "corvane-vtri");
  EXPECT_EQ(record->buffers_created[0].descriptor.size, 2048u * 40u);
  EXPECT_EQ(res().triangle_capacity, 2048u);
  EXPECT_NE(res().triangle_buffer.get(), tri);
  // The replaced triangle buffer is the only one released.
  EXPECT_EQ(record->released, std::vector<std::string>{"corvane-vtri"});
  EXPECT_EQ(res().line_buffer.get(), line);
  EXPECT_EQ(res().wire_buffer.get(), wire);
  EXPECT_EQ(res().line_capacity, 1024u);
  EXPECT_EQ(res().wire_capacity, 1024u);

  // The uniform block, then each list at offset 0 of its buffer.
  ASSERT_EQ(record->writes.size(), 4u);
  EXPECT_EQ(record->writes[0].label, "corvane-ubo");
  const struct {
    const char* label;
    const std::vector<SceneVertex>& list;
  } lists[] = {{"corvane-vtri", grown->triangles}, {"corvane-vline", grown->lines}, {"corvane-vwire", grown->wires}};
  // Because the generation changed, each non-empty list is rewritten whole, not only the one that
  // grew.
  for (std::size_t i = 0; i < 3; ++i) {
    const GpuRecord::Write& w = record->writes[i + 1];
    EXPECT_EQ(w.label, lists[i].label);
    EXPECT_EQ(w.offset, 0u);
    EXPECT_EQ(w.bytes, bytes_of(lists[i].list.data(), lists[i].list.size())) << lists[i].label;
  }
  EXPECT_EQ(res().triangle_count, 1500u);
  EXPECT_EQ(res().line_count, 10u);
  EXPECT_EQ(res().wire_count, 4u);
  EXPECT_EQ(res().uploaded_generation, 2u);
}

TEST_F(GpuRendererTest, SameGenerationWritesOnlyTheUniformBlock) {
  const auto s = scene(300, 20, 6, 7);
  prepare(frame(s));
  record->clear_frame();
  // A later frame with the same scene and a moved camera.
  ViewportCallback next = frame(s);
  // Changing view_proj[0] shows that the uniform block is rewritten on each prepare even when the
  // geometry is not.
  next.view_proj[0] = 42.0f;
  prepare(next);
  ASSERT_EQ(record->writes.size(), 1u);
  EXPECT_EQ(record->writes[0].label, "corvane-ubo");
  EXPECT_EQ(record->writes[0].bytes.size(), 96u);
  float first;
  std::memcpy(&first, record->writes[0].bytes.data(), sizeof first);
  EXPECT_EQ(first, 42.0f);
  EXPECT_TRUE(record->buffers_created.empty());
}

TEST_F(GpuRendererTest, ListsThatBecomeEmptyAreNeitherWrittenNorDrawn) {
  prepare(frame(scene(30, 20, 6, 1)));
  record->clear_frame();
  const auto only_lines = scene(0, 8, 0, 2);
  prepare(frame(only_lines));
  // The uniform block plus the one non-empty list; the emptied triangle and wire lists are not
  // written.
  ASSERT_EQ(record->writes.size(), 2u);
  EXPECT_EQ(record->writes[1].label, "corvane-vline");
  EXPECT_TRUE(record->buffers_created.empty());  // the buffers only grow
  paint(frame(only_lines));
  int draws = 0;
  for (const Call& call : record->pass) {
    if (call.kind != Call::Draw) continue;
    ++draws;
    EXPECT_EQ(call.vertices, 8u);
    EXPECT_EQ(call.instances, 1u);
  }
  // Triangle and wire counts dropped to 0, so only the line list draws.
  EXPECT_EQ(draws, 1);
}

TEST_F(GpuRendererTest, PaintDrawsTrianglesLinesAndWiresWithOneOneAndFourInstances) {
  const auto s = scene(36, 12, 8, 3);
  prepare(frame(s));
  paint(frame(s));
  const ViewportGpuResources& r = res();
  // Group 0 once, then for each list its pipeline, its buffer in slot 0 and a draw from vertex 0;
  // wires reuse the line pipeline with 4 instances.
  const std::vector<Call> expected = {
      {Call::SetBindGroup, r.bind_group.get(), 0},
      {Call::SetPipeline, r.triangle_pipeline.get()},
      {Call::SetVertexBuffer, r.triangle_buffer.get(), 0},
      {Call::Draw, nullptr, 0, 36, 1, 0, 0},
      {Call::SetPipeline, r.line_pipeline.get()},
      {Call::SetVertexBuffer, r.line_buffer.get(), 0},
      {Call::Draw, nullptr, 0, 12, 1, 0, 0},
      {Call::SetPipeline, r.line_pipeline.get()},
      {Call::SetVertexBuffer, r.wire_buffer.get(), 0},
      {Call::Draw, nullptr, 0, 8, 4, 0, 0},
  };
  ASSERT_EQ(record->pass.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Call& a = record->pass[i];
    const Call& e = expected[i];
    EXPECT_EQ(a.kind, e.kind) << i;
    EXPECT_EQ(a.object, e.object) << i;
    EXPECT_EQ(a.index, e.index) << i;
    EXPECT_EQ(a.vertices, e.vertices) << i;
    EXPECT_EQ(a.instances, e.instances) << i;
    EXPECT_EQ(a.first_vertex, 0u) << i;
    EXPECT_EQ(a.first_instance, 0u) << i;
  }
}

// A device without memory for the scene's buffers: nothing is drawn (never
// counts that read past a buffer that was not made), the report says memory
// ran short, each prepare tries again, and the one after memory came back
// uploads and draws. Whichever buffer is refused: the triangles' (the
// first made), the wires' (the last), or one of the side upload's.
TEST_F(GpuRendererTest, BuffersTheDeviceHasNoMemoryForDrawNothingAndAreTriedAgain) {
  // Each row gives 1500 vertices to the list whose buffer must be refused, and the beside row
  // sends new buffers through the side upload.
  struct Row {
    const char* what;
    std::size_t triangles, wires;
    bool beside;
  };
  for (const Row& row : {Row{"triangle buffer refused", 1500, 6, false}, Row{"wire buffer refused", 6, 1500, false},
                         Row{"side upload refused", 1500, 1500, true}}) {
    SCOPED_TRACE(row.what);
    // Re-running SetUp gives each row a new resource entry and clears the record's frame.
    SetUp();  // a fresh map
    auto report = std::make_shared<ViewRenderReport>();
    // The side upload's thread calls `wake` once done; no prepare runs
    // meanwhile (the record is not shared between threads).
    auto wakes = std::make_shared<std::atomic<int>>(0);
    auto with_report = [&](std::shared_ptr<const SceneMesh> s) {
      ViewportCallback c = frame(std::move(s));
      c.report = report;
      c.upload_beside = row.beside;
      c.wake = [wakes] { ++*wakes; };
      return c;
    };
    // Repeats prepare while a side upload is pending: each round waits up to 5 s (500 × 10 ms) for
    // a new wake-up, then prepares again so the finished upload is taken in, for at most 100
    // rounds.
    auto prepare_until_settled = [&](const ViewportCallback& c) {
      prepare(c);
      for (int k = 0; k < 100 && res().side_upload; ++k) {
        const int seen = *wakes;
        for (int w = 0; w < 500 && *wakes == seen; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        prepare(c);
      }
    };
    res().side_upload_bytes = 1;  // every new buffer beside, when allowed
    prepare_until_settled(with_report(scene(3, 2, 2, 1)));  // the first buffers, 1024 vertices each
    ASSERT_EQ(res().uploaded_generation, 1u);
    EXPECT_FALSE(report->memory_short.load());

    // 1500 vertices need a buffer of 2048 (81,920 bytes): refused.
    record->refuse_buffers_from = 2048 * 40;
    // The 4 lines fit 1024; only the 1500-vertex list reaches the refusal size.
    const ViewportCallback big = with_report(scene(row.triangles, 4, row.wires, 2));
    prepare_until_settled(big);
    EXPECT_TRUE(report->memory_short.load());
    EXPECT_EQ(report->refusals.load(), 1u);
    // The refusal drops the previous scene too, with generation and counts reset instead of kept
    // at generation 1, so paint has no count to draw.
    EXPECT_EQ(res().uploaded_generation, NO_GENERATION);
    EXPECT_EQ(res().triangle_count + res().line_count + res().wire_count, 0u);
    record->clear_frame();
    paint(big);
    for (const Call& call : record->pass) EXPECT_NE(call.kind, Call::Draw);

    // Still short: the next prepare tries again.
    prepare_until_settled(big);
    EXPECT_TRUE(report->memory_short.load());
    // Each refused, settled prepare adds one refusal.
    EXPECT_EQ(report->refusals.load(), 2u);

    // Memory back.
    record->refuse_buffers_from = 0;
    // With refusal off, the same scene's prepare succeeds and memory_short is cleared.
    prepare_until_settled(big);
    EXPECT_FALSE(report->memory_short.load());
    EXPECT_EQ(res().uploaded_generation, 2u);
    record->clear_frame();
    paint(big);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> draws;
    for (const Call& call : record->pass) {
      if (call.kind == Call::Draw) draws.emplace_back(call.vertices, call.instances);
    }
    // Triangles and lines at one instance each, wires at four, in that order.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {static_cast<std::uint32_t>(row.triangles), 1}, {4, 1}, {static_cast<std::uint32_t>(row.wires), 4}};
    EXPECT_EQ(draws, expected);
  }
}

// A prepare whose picture is taken (a capture's, an automated screenshot's)
// may not upload beside: an upload still under way there is waited for and
// taken in, and the paint draws the prepare's own scene, never the previous
// one — whether it is the scene being uploaded or a later one. The upload's
// thread is held until the prepare has begun (its uniform write).
TEST_F(GpuRendererTest, APrepareThatMayNotUploadBesideDrawsItsOwnSceneNotThePrevious) {
  struct Row {
    const char* what;
    bool later_scene;
  };
  for (const Row& row : {Row{"the scene being uploaded", false}, Row{"a later scene", true}}) {
    SCOPED_TRACE(row.what);
    SetUp();  // a fresh map
    // Cleared so the first prepare makes its buffers without being held.
    record->before_buffer = nullptr;
    record->after_write = nullptr;
    prepare(frame(scene(3, 2, 2, 1)));  // the first buffers, in the prepare
    ASSERT_EQ(res().uploaded_generation, 1u);
    res().side_upload_bytes = 1;  // every new buffer beside, when allowed

    std::promise<void> go;
    const std::shared_future<void> held = go.get_future().share();
    // The side upload's thread blocks at its buffer creation until go is set.
    record->before_buffer = [held] { held.wait(); };
    ViewportCallback beside = frame(scene(1500, 4, 6, 2));
    beside.upload_beside = true;
    // Goes beside because side_upload_bytes is 1 and upload_beside is true; the thread now waits
    // on held.
    prepare(beside);
    ASSERT_TRUE(res().side_upload);
    EXPECT_EQ(res().uploaded_generation, 1u);  // the frames draw the previous scene meanwhile

    bool let_go = false;
    // Releases the held thread on the uniform write of the picture's prepare, so that prepare is
    // already running when the upload goes on and has to wait for it.
    record->after_write = [&](const GpuRecord::Write& w) {
      if (w.label == "corvane-ubo" && !let_go) {
        let_go = true;
        go.set_value();
      }
    };
    // Built without setting upload_beside, so this prepare may not go beside; for later_scene it
    // also brings generation 3, whose 3000 triangles need another buffer.
    const ViewportCallback picture = row.later_scene ? frame(scene(3000, 8, 12, 3)) : frame(beside.scene);
    prepare(picture);
    // The uniform write happened, so the thread was let go.
    EXPECT_TRUE(let_go);
    // No upload is left pending: it was waited for and taken in, and for a later scene then
    // replaced by that scene's own upload.
    EXPECT_FALSE(res().side_upload);
    EXPECT_EQ(res().uploaded_generation, row.later_scene ? 3u : 2u);
    record->clear_frame();
    paint(picture);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> draws;
    for (const Call& call : record->pass) {
      if (call.kind == Call::Draw) draws.emplace_back(call.vertices, call.instances);
    }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected =
        row.later_scene ? std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3000, 1}, {8, 1}, {12, 4}}
                        : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1500, 1}, {4, 1}, {6, 4}};
    EXPECT_EQ(draws, expected);
  }
  // Leaves no hook in the record that captures this test's locals.
  record->before_buffer = nullptr;
  record->after_write = nullptr;
}

TEST_F(GpuRendererTest, WithoutResourcesPrepareAndPaintDoNothing) {
  // A map without ViewportGpuResources: both steps return without touching the device, queue or
  // pass.
  gpu::CallbackResources empty;
  const auto s = scene(3, 2, 2, 1);
  viewport_callback_prepare(frame(s), device, queue, empty);
  viewport_callback_paint(frame(s), pass, empty);
  EXPECT_TRUE(record->writes.empty());
  EXPECT_TRUE(record->buffers_created.empty());
  EXPECT_TRUE(record->pass.empty());
}

// Below 1024 rounds up to 1024, and above that to the next power of two: 1025 gives 2048, 4097
// gives 8192, and 2^20 + 1 gives 2^21.
TEST(GpuRendererCapacity, FloorOf1024ThenPowersOfTwo) {
  const struct {
    std::uint64_t n, capacity;
  } cases[] = {{0, 1024}, {1, 1024}, {2, 1024}, {1000, 1024}, {1024, 1024}, {1025, 2048},
               {1500, 2048}, {2048, 2048}, {4097, 8192}, {1u << 20, 1u << 20}, {(1u << 20) + 1, 1u << 21}};
  for (const auto& c : cases) EXPECT_EQ(viewport_buffer_capacity(c.n), c.capacity) << c.n;
}

TEST(GpuRendererCallbackData, PixelSizeOfTheViewInPhysicalPixelsAtLeastOne) {
  // Any matrix will do; only its conversion to float is checked at the end.
  std::array<double, 16> m{};
  for (std::size_t i = 0; i < 16; ++i) m[i] = 0.1 * static_cast<double>(i) - 0.7;
  // px = 2 / max(size × ppp, 1) on each axis: 200 × 1 gives 0.01, 200 × 2 gives 0.005, and 0.25 ×
  // 2 = 0.5 counts as 1, giving 2.
  const struct {
    float w, h, ppp, px, py;
  } cases[] = {{200, 100, 1.0f, 0.01f, 0.02f},
               {200, 100, 2.0f, 0.005f, 0.01f},
               {0, 0.25f, 2.0f, 2.0f, 2.0f},   // below one pixel counts as one
               {1, 1, 1.0f, 2.0f, 2.0f}};
  for (const auto& c : cases) {
    // The scene pointer is null here; only the callback data is built.
    const ViewportCallback data = viewport_callback_data(nullptr, m, c.w, c.h, c.ppp);
    EXPECT_FLOAT_EQ(data.px[0], c.px) << c.w << " x " << c.h << " @ " << c.ppp;
    EXPECT_FLOAT_EQ(data.px[1], c.py) << c.w << " x " << c.h << " @ " << c.ppp;
  }
  const ViewportCallback data = viewport_callback_data(nullptr, m, 10, 10, 1);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(data.view_proj[i], static_cast<float>(m[i])) << i;
}

TEST(GpuRendererCallback, CallbackShapeCarriesTheRectangleAndPreparesThenPaints) {
  auto record = std::make_shared<GpuRecord>();
  RecordingDevice device{record};
  RecordingQueue queue{record};
  RecordingPass pass{record};
  gpu::CallbackResources resources;
  resources.insert(create_viewport_pipelines(device, gpu::TextureFormat::Bgra8Unorm,
                                             gpu::TextureFormat::Depth32Float, 1));
  // The rectangle runs from (10, 20) to (310, 220), so it is 300 × 200.
  const ui::Rect rect{{10, 20}, {310, 220}};
  const platform::GpuPaintCallbackShape shape = new_viewport_callback(rect, frame(scene(3, 0, 0, 5)));
  EXPECT_EQ(shape.rect, rect);
  ASSERT_TRUE(shape.callback);
  record->clear_frame();
  // The shape's callback runs the same prepare and paint that the tests above call directly.
  shape.callback->prepare(device, queue, resources);
  EXPECT_EQ(record->writes.size(), 2u);  // uniform block and triangles
  shape.callback->paint(pass, resources);
  ASSERT_FALSE(record->pass.empty());
  // The last pass call is the draw of the 3 triangle vertices.
  EXPECT_EQ(record->pass.back().kind, Call::Draw);
  EXPECT_EQ(record->pass.back().vertices, 3u);
}

// The view's paint: the 0..1-depth matrix of the camera for the aspect
// w / max(h, 1), and the pixel size of the rectangle.
TEST(GpuRendererCallback, ViewportPaintUsesTheCameraMatrixOfDepthZeroToOne) {
  OrbitCamera camera;
  camera.target = {100, -50, 20};
  camera.distance = 800;
  const auto s = scene(3, 0, 0, 9);
  const struct {
    ui::Rect rect;
    double aspect;
  } cases[] = {{{{0, 0}, {300, 150}}, 2.0}, {{{10, 10}, {70, 10.5f}}, 60.0}};
  for (const auto& c : cases) {
    // With ppp 2.0 the pixel size is taken over physical pixels, the width times 2.
    const platform::GpuPaintCallbackShape shape = viewport_gpu_paint(camera, s, c.rect, 2.0f);
    EXPECT_EQ(shape.rect, c.rect);
    // What the prepare step writes is what the callback carries.
    auto record = std::make_shared<GpuRecord>();
    RecordingDevice device{record};
    RecordingQueue queue{record};
    gpu::CallbackResources resources;
    resources.insert(create_viewport_pipelines(device, gpu::TextureFormat::Bgra8Unorm,
                                               gpu::TextureFormat::Depth32Float, 1));
    shape.callback->prepare(device, queue, resources);
    ASSERT_FALSE(record->writes.empty());
    ViewportUniforms block;
    std::memcpy(&block, record->writes[0].bytes.data(), sizeof block);
    // The block must match the 0..1-depth matrix and differ from the GL-form one, so the two forms
    // really differ for this camera.
    const Mat4 gpu_form = camera_view_projection(camera, c.aspect);
    const Mat4 gl_form = camera_view_projection_gl(camera, c.aspect);
    bool differs_from_gl = false;
    for (std::size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(block.view_proj[i], static_cast<float>(gpu_form[i])) << i;
      differs_from_gl |= block.view_proj[i] != static_cast<float>(gl_form[i]);
    }
    EXPECT_TRUE(differs_from_gl);
    // For the first case 300 × 2 = 600 physical pixels, which gives 2 / 600.
    EXPECT_FLOAT_EQ(block.px[0], 2.0f / std::max(c.rect.width() * 2.0f, 1.0f));
    EXPECT_FLOAT_EQ(block.px[1], 2.0f / std::max(c.rect.height() * 2.0f, 1.0f));
  }
}

// The application on the GPU layer stores the pipelines in the renderer's
// resource map at construction and says it runs on that renderer.
TEST(GpuRendererApp, ConstructionStoresThePipelinesInTheResourceMap) {
  test::TempAppData app_data;
  auto record = std::make_shared<GpuRecord>();
  auto state = test::recording_render_state(record);
  ui::Context ctx;
  // With a render state, create builds the GPU renderer and inserts its pipelines, whose color
  // target the test expects in Bgra8Unorm.
  const CorvaneApp app = CorvaneApp::create(ctx, state.get(), {"corvane"});
  EXPECT_TRUE(app.gpu_renderer);
  const ViewportGpuResources* r = state->resources.get<ViewportGpuResources>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->uniform_buffer->label(), "corvane-ubo");
  EXPECT_EQ(r->triangle_pipeline->descriptor().fragment->targets[0].format, gpu::TextureFormat::Bgra8Unorm);
  EXPECT_EQ(r->uploaded_generation, NO_GENERATION);

  // A second construction replaces the entry and releases the old objects.
  const gpu::Buffer* old_ubo = r->uniform_buffer.get();
  record->clear_frame();
  // A second create replaces the single entry, and the old uniform buffer is the only release
  // recorded.
  const CorvaneApp again = CorvaneApp::create(ctx, state.get(), {"corvane"});
  EXPECT_EQ(state->resources.size(), 1u);
  EXPECT_NE(state->resources.get<ViewportGpuResources>()->uniform_buffer.get(), old_ubo);
  EXPECT_EQ(record->released, std::vector<std::string>{"corvane-ubo"});

  // With no render state, the app is built without the GPU renderer.
  const CorvaneApp on_opengl = CorvaneApp::create(ctx, nullptr, {"corvane"});
  EXPECT_FALSE(on_opengl.gpu_renderer);
}

}  // namespace
}  // namespace corvane
