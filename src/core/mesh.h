#pragma once
// The finite-element mesh: one mesh node per joint, every segment cut into
// equal two-node elements, stamped with the model revision it came from.

#include <map>
#include <vector>

#include "core/model.h"
#include "core/result.h"

namespace corvane {

struct MeshElement {
  double t0 = 0;  // start as a fraction of the segment, k / n
  double t1 = 0;  // end, (k + 1) / n
  u64 a = 0;      // mesh node nearer the segment's end a
  u64 b = 0;
  u64 segment = 0;
  bool operator==(const MeshElement&) const = default;
};

struct Mesh {
  std::vector<Vec3> nodes;
  std::vector<MeshElement> elements;
  u64 revision = 0;
  std::map<u64, u64> node_index;                    // joint id → mesh node
  std::map<u64, std::vector<u64>> segment_elements;  // segment id → element indices, a to b
  bool operator==(const Mesh&) const = default;
};

// Meshes larger than this are refused instead of exhausting memory.
inline constexpr u64 kMaxMeshElements = 10'000'000;

// Builds the mesh of the model. A segment naming a missing joint is left out.
Result<Mesh> build_mesh(const Model& model);

// Sets every segment's subdivisions from the rule; revision + 1.
void apply_subdivision_rule(Model& model);

// Stores new meshing settings and re-divides the segments that followed the
// old rule; returns how many changed. Revision + 1.
u64 apply_mesh_settings(Model& model, u32 default_subdivisions, std::optional<double> mesh_size);

}  // namespace corvane
