// The 3D view's shaders agree with each other and with the program: the
// embedded WGSL module and the SPIR-V of its GLSL twin name the same entry
// points, lay the uniform block out as the C++ block, read the vertex
// attributes at the same locations and use the same shading constants.

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/viewport/gpu_renderer.h"
#include "app/viewport/viewport_shaders.h"

namespace corvane {
namespace {

std::string wgsl_text() {
  const auto bytes = embedded::viewport_wgsl();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// ---- a reader of the little of SPIR-V these checks need

struct SpirvModule {
  struct EntryPoint {
    std::uint32_t model = 0;  // 0 vertex, 4 fragment
    std::string name;
  };
  std::vector<EntryPoint> entry_points;
  std::map<std::uint32_t, std::map<std::uint32_t, std::uint32_t>> member_offsets;  // struct id -> member -> offset
  std::set<std::uint32_t> blocks;                                                  // struct ids decorated Block
  std::map<std::uint32_t, std::uint32_t> locations;                                // id -> Location
  std::set<std::uint32_t> builtins;                                                // ids decorated BuiltIn
  struct Variable {
    std::uint32_t pointer_type = 0, storage = 0;
  };
  std::map<std::uint32_t, Variable> variables;
  std::map<std::uint32_t, std::uint32_t> pointee;       // pointer type -> pointee type
  std::map<std::uint32_t, std::uint32_t> vector_size;   // vector type -> component count
  std::map<std::uint32_t, std::uint32_t> vector_of;     // vector type -> component type
  std::set<std::uint32_t> float32_types;
  std::map<std::uint32_t, std::uint32_t> struct_members;  // struct id -> member count
  std::set<std::uint32_t> float_constant_bits;            // 32-bit float constants
};

std::string literal_string(const std::vector<std::uint32_t>& words, std::size_t at, std::size_t end) {
  std::string s;
  for (std::size_t i = at; i < end; ++i) {
    for (int b = 0; b < 4; ++b) {
      const char c = static_cast<char>((words[i] >> (8 * b)) & 0xFF);
      if (c == '\0') return s;
      s += c;
    }
  }
  return s;
}

SpirvModule read_spirv(std::span<const std::uint8_t> bytes) {
  SpirvModule m;
  EXPECT_EQ(bytes.size() % 4, 0u);
  std::vector<std::uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), words.size() * 4);
  EXPECT_GE(words.size(), 5u);
  if (words.size() < 5) return m;
  EXPECT_EQ(words[0], 0x07230203u);  // SPIR-V magic number, little-endian
  std::size_t i = 5;
  while (i < words.size()) {
    const std::uint32_t opcode = words[i] & 0xFFFF;
    const std::uint32_t count = words[i] >> 16;
    if (count == 0 || i + count > words.size()) {
      ADD_FAILURE() << "malformed instruction at word " << i;
      break;
    }
    const auto w = [&](std::size_t k) { return words[i + k]; };
    switch (opcode) {
      case 15:  // OpEntryPoint model id name interface...
        m.entry_points.push_back({w(1), literal_string(words, i + 3, i + count)});
        break;
      case 71:  // OpDecorate target decoration literals...
        if (w(2) == 2) m.blocks.insert(w(1));              // Block
        if (w(2) == 30) m.locations[w(1)] = w(3);          // Location
        if (w(2) == 11) m.builtins.insert(w(1));           // BuiltIn
        break;
      case 72:  // OpMemberDecorate struct member decoration literals...
        if (w(3) == 35) m.member_offsets[w(1)][w(2)] = w(4);  // Offset
        break;
      case 22:  // OpTypeFloat result width
        if (w(2) == 32) m.float32_types.insert(w(1));
        break;
      case 23:  // OpTypeVector result component count
        m.vector_of[w(1)] = w(2);
        m.vector_size[w(1)] = w(3);
        break;
      case 30:  // OpTypeStruct result members...
        m.struct_members[w(1)] = count - 2;
        break;
      case 32:  // OpTypePointer result storage type
        m.pointee[w(1)] = w(3);
        break;
      case 59:  // OpVariable type result storage
        m.variables[w(2)] = {w(1), w(3)};
        break;
      case 43:  // OpConstant type result value
        if (m.float32_types.count(w(1)) && count == 4) m.float_constant_bits.insert(w(3));
        break;
      default:
        break;
    }
    i += count;
  }
  return m;
}

// The member offsets of the one uniform block of a module.
std::vector<std::uint32_t> uniform_block_offsets(const SpirvModule& m) {
  std::vector<std::uint32_t> out;
  for (const auto& [id, v] : m.variables) {
    if (v.storage != 2) continue;  // Uniform
    const std::uint32_t type = m.pointee.at(v.pointer_type);
    EXPECT_TRUE(m.blocks.count(type)) << "uniform variable " << id << " is not a block";
    for (const auto& [member, offset] : m.member_offsets.at(type)) out.push_back(offset);
  }
  return out;
}

// Location -> component count of the float vectors a stage reads (storage Input).
std::map<std::uint32_t, std::uint32_t> input_locations(const SpirvModule& m) {
  std::map<std::uint32_t, std::uint32_t> out;
  for (const auto& [id, v] : m.variables) {
    if (v.storage != 1 || m.builtins.count(id)) continue;  // Input, not a built-in
    const std::uint32_t type = m.pointee.at(v.pointer_type);
    if (!m.vector_size.count(type) || !m.locations.count(id)) {
      ADD_FAILURE() << "input " << id << " is not a vector with a location";
      continue;
    }
    EXPECT_TRUE(m.float32_types.count(m.vector_of.at(type))) << "input " << id << " is not of 32-bit floats";
    out[m.locations.at(id)] = m.vector_size.at(type);
  }
  return out;
}

// ---- the checks

TEST(ViewportShaders, EntryPointsOfTheWgslModuleAndOfTheSpirv) {
  const std::string wgsl = wgsl_text();
  const struct {
    const char* stage;
    const char* name;
  } wgsl_entries[] = {{"vertex", "vs_main"}, {"fragment", "fs_tri"}, {"fragment", "fs_line"}};
  for (const auto& e : wgsl_entries) {
    const std::regex entry("@" + std::string(e.stage) + R"(\s+fn\s+)" + e.name + R"(\s*\()");
    EXPECT_TRUE(std::regex_search(wgsl, entry)) << "@" << e.stage << " fn " << e.name;
  }

  const struct {
    std::span<const std::uint8_t> spirv;
    std::uint32_t model;
    const char* name;
  } spirv_entries[] = {{embedded::viewport_vs_main_spv(), 0, "vs_main"},
                       {embedded::viewport_fs_tri_spv(), 4, "fs_tri"},
                       {embedded::viewport_fs_line_spv(), 4, "fs_line"}};
  for (const auto& e : spirv_entries) {
    const SpirvModule m = read_spirv(e.spirv);
    ASSERT_EQ(m.entry_points.size(), 1u) << e.name;
    EXPECT_EQ(m.entry_points[0].name, e.name);
    EXPECT_EQ(m.entry_points[0].model, e.model) << e.name;
  }
}

// WGSL's layout of a uniform struct: each member at the next multiple of its
// alignment; the struct's size rounded up to its largest alignment.
TEST(ViewportShaders, UniformsLayoutIs96BytesInWgslSpirvAndTheProgram) {
  const std::string wgsl = wgsl_text();
  std::smatch body;
  ASSERT_TRUE(std::regex_search(wgsl, body, std::regex(R"(struct\s+Uniforms\s*\{([^}]*)\})")));
  const std::string members = body[1];
  const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> align_size = {
      {"mat4x4<f32>", {16, 64}}, {"vec4<f32>", {16, 16}}, {"vec3<f32>", {16, 12}},
      {"vec2<f32>", {8, 8}},     {"f32", {4, 4}}};
  std::vector<std::string> names;
  std::vector<std::uint32_t> offsets;
  std::uint32_t offset = 0, max_align = 1;
  const std::regex member(R"((\w+)\s*:\s*([\w<>]+))");
  for (auto it = std::sregex_iterator(members.begin(), members.end(), member); it != std::sregex_iterator(); ++it) {
    const auto found = align_size.find((*it)[2]);
    ASSERT_NE(found, align_size.end()) << (*it)[2];
    const auto [align, size] = found->second;
    offset = (offset + align - 1) / align * align;
    names.push_back((*it)[1]);
    offsets.push_back(offset);
    offset += size;
    max_align = std::max(max_align, align);
  }
  const std::uint32_t wgsl_size = (offset + max_align - 1) / max_align * max_align;
  EXPECT_EQ(names, (std::vector<std::string>{"view_proj", "light_dir", "px"}));
  EXPECT_TRUE(std::regex_search(members, std::regex(R"(view_proj\s*:\s*mat4x4<f32>)")));
  EXPECT_TRUE(std::regex_search(members, std::regex(R"(light_dir\s*:\s*vec4<f32>)")));
  EXPECT_TRUE(std::regex_search(members, std::regex(R"(px\s*:\s*vec4<f32>)")));
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 64, 80}));
  EXPECT_EQ(wgsl_size, 96u);
  EXPECT_TRUE(std::regex_search(wgsl, std::regex(R"(@group\(0\)\s*@binding\(0\)\s*var<uniform>\s*\w+\s*:\s*Uniforms)")));

  // The C++ block written by the prepare step.
  EXPECT_EQ(offsetof(ViewportUniforms, view_proj), offsets[0]);
  EXPECT_EQ(offsetof(ViewportUniforms, light_dir), offsets[1]);
  EXPECT_EQ(offsetof(ViewportUniforms, px), offsets[2]);
  EXPECT_EQ(sizeof(ViewportUniforms), wgsl_size);

  // The GLSL twin's block, in the stages that read it.
  for (const auto& spirv : {embedded::viewport_vs_main_spv(), embedded::viewport_fs_tri_spv()}) {
    EXPECT_EQ(uniform_block_offsets(read_spirv(spirv)), offsets);
  }
}

TEST(ViewportShaders, VertexAttributesAtLocationsZeroToTwo) {
  const std::string wgsl = wgsl_text();
  std::smatch body;
  ASSERT_TRUE(std::regex_search(wgsl, body, std::regex(R"(struct\s+VsIn\s*\{([^}]*)\})")));
  const std::string vs_in = body[1];
  EXPECT_TRUE(std::regex_search(vs_in, std::regex(R"(@location\(0\)\s*pos\s*:\s*vec3<f32>)")));
  EXPECT_TRUE(std::regex_search(vs_in, std::regex(R"(@location\(1\)\s*normal\s*:\s*vec3<f32>)")));
  EXPECT_TRUE(std::regex_search(vs_in, std::regex(R"(@location\(2\)\s*color\s*:\s*vec4<f32>)")));

  // SPIR-V: position and normal three floats, colour four, as the pipeline's
  // vertex layout declares them.
  const std::map<std::uint32_t, std::uint32_t> expected = {{0, 3}, {1, 3}, {2, 4}};
  EXPECT_EQ(input_locations(read_spirv(embedded::viewport_vs_main_spv())), expected);
}

TEST(ViewportShaders, ShadingConstants) {
  const std::string wgsl = wgsl_text();
  std::smatch body;
  ASSERT_TRUE(std::regex_search(wgsl, body, std::regex(R"(fn\s+fs_tri[\s\S]*?\n\})")));
  const std::string fs_tri = body[0];
  EXPECT_TRUE(std::regex_search(fs_tri, std::regex(R"(0\.45\s*\+\s*0\.55\s*\*)"))) << fs_tri;
  EXPECT_NE(fs_tri.find("abs(dot("), std::string::npos) << fs_tri;

  const SpirvModule m = read_spirv(embedded::viewport_fs_tri_spv());
  EXPECT_TRUE(m.float_constant_bits.count(std::bit_cast<std::uint32_t>(0.45f)));
  EXPECT_TRUE(m.float_constant_bits.count(std::bit_cast<std::uint32_t>(0.55f)));

  // The light direction the prepare step writes into the block.
  EXPECT_EQ(VIEWPORT_LIGHT_DIR, (std::array<float, 4>{0.4f, 0.25f, 0.88f, 0.0f}));
}

// The animations' vertex entry: in WGSL, vs_motion reads the lists' three
// attributes and the motion's two at locations 3 and 4, and the factor from
// struct Motion at group 1, binding 0; its SPIR-V twin the same, with the
// viewport's own block beside the motion's.
TEST(ViewportShaders, MotionEntryReadsTheMotionAndTheFactorOfGroupOne) {
  const std::string wgsl = wgsl_text();
  EXPECT_TRUE(std::regex_search(wgsl, std::regex(R"(@vertex\s+fn\s+vs_motion\s*\()")));
  std::smatch body;
  ASSERT_TRUE(std::regex_search(wgsl, body, std::regex(R"(struct\s+Motion\s*\{([^}]*)\})")));
  EXPECT_TRUE(std::regex_search(std::string(body[1]), std::regex(R"(^\s*factor\s*:\s*vec4<f32>\s*,?\s*$)")));
  EXPECT_TRUE(std::regex_search(wgsl, std::regex(R"(@group\(1\)\s*@binding\(0\)\s*var<uniform>\s*\w+\s*:\s*Motion)")));
  ASSERT_TRUE(std::regex_search(wgsl, body, std::regex(R"(struct\s+MotionIn\s*\{([^}]*)\})")));
  const std::string in = body[1];
  EXPECT_TRUE(std::regex_search(in, std::regex(R"(@location\(0\)\s*pos\s*:\s*vec3<f32>)")));
  EXPECT_TRUE(std::regex_search(in, std::regex(R"(@location\(2\)\s*color\s*:\s*vec4<f32>)")));
  EXPECT_TRUE(std::regex_search(in, std::regex(R"(@location\(3\)\s*motion_pos\s*:\s*vec3<f32>)")));
  EXPECT_TRUE(std::regex_search(in, std::regex(R"(@location\(4\)\s*motion_normal\s*:\s*vec3<f32>)")));

  const SpirvModule m = read_spirv(embedded::viewport_vs_motion_spv());
  ASSERT_EQ(m.entry_points.size(), 1u);
  EXPECT_EQ(m.entry_points[0].name, "vs_motion");
  EXPECT_EQ(m.entry_points[0].model, 0u);
  const std::map<std::uint32_t, std::uint32_t> inputs = {{0, 3}, {1, 3}, {2, 4}, {3, 3}, {4, 3}};
  EXPECT_EQ(input_locations(m), inputs);
  // Two blocks: the viewport's (0, 64, 80) and the motion's factor (0).
  std::vector<std::vector<std::uint32_t>> blocks;
  for (const auto& [id, v] : m.variables) {
    if (v.storage != 2) continue;
    std::vector<std::uint32_t> offsets;
    for (const auto& [member, offset] : m.member_offsets.at(m.pointee.at(v.pointer_type))) offsets.push_back(offset);
    blocks.push_back(offsets);
  }
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(blocks, (std::vector<std::vector<std::uint32_t>>{{0}, {0, 64, 80}}));
  EXPECT_EQ(sizeof(ViewportMotionUniforms), 16u);
}

}  // namespace
}  // namespace corvane
