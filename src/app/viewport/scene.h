#pragma once
// The scene of the 3D view as the renderers receive it: three lists of
// coloured vertices (lit triangles, one-pixel lines, thick wires) and the
// generation number that tells a renderer whether to upload them again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

// 40 bytes, the layout both renderers declare to the GPU.
struct SceneVertex {
  std::array<float, 3> position;  // model millimetres
  std::array<float, 3> normal;    // unit normal; (0, 0, 1) on line vertices
  std::array<float, 4> rgba;      // components 0..1, alpha 1
};
static_assert(sizeof(SceneVertex) == 40);
static_assert(offsetof(SceneVertex, position) == 0);
static_assert(offsetof(SceneVertex, normal) == 12);
static_assert(offsetof(SceneVertex, rgba) == 24);

struct SceneMesh {
  std::vector<SceneVertex> triangles;  // three vertices per triangle
  std::vector<SceneVertex> lines;      // two vertices per line
  std::vector<SceneVertex> wires;      // two vertices per wire, drawn four times one pixel apart
  std::uint64_t generation = 0;
};

}  // namespace corvane
