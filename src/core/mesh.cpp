/*
 * Turns the model into a finite-element mesh and keeps segment subdivisions in step with the
 * meshing settings. build_mesh sizes the mesh first and refuses it when too large. It then lays
 * out one mesh node per joint, followed by each segment's interior nodes and elements. The two
 * settings functions write the subdivisions that build_mesh later reads.
 */
#include "core/mesh.h"

#include <fmt/format.h>

namespace corvane {

Result<Mesh> build_mesh(const Model& model) {
  // Count first, in 64 bits: a crafted file can ask for billions of elements.
  u64 element_count = 0;
  for (const auto& [id, s] : model.segments) {
    // Skipped here exactly as in the building loop, so the count matches what gets reserved.
    if (!model.nodes.count(s.a) || !model.nodes.count(s.b)) continue;
    element_count += s.subdivisions == 0 ? 1 : s.subdivisions;
  }
  if (element_count > kMaxMeshElements) {
    return fail(fmt::format("Maillage trop grand : {} éléments (maximum {})", element_count, kMaxMeshElements));
  }

  Mesh mesh;
  mesh.nodes.reserve(model.nodes.size());
  for (const auto& [id, node] : model.nodes) {
    // Joints and segments come from std::map in ascending id order, so each hinted insert lands at
    // the end; mesh node i is the i-th joint by id.
    mesh.node_index.emplace_hint(mesh.node_index.end(), id, mesh.nodes.size());
    mesh.nodes.push_back(node.pos);
  }
  mesh.elements.reserve(element_count);
  std::vector<u64> chain;
  for (const auto& [id, s] : model.segments) {
    const auto ia = mesh.node_index.find(s.a);
    const auto ib = mesh.node_index.find(s.b);
    if (ia == mesh.node_index.end() || ib == mesh.node_index.end()) continue;
    const u64 n = s.subdivisions == 0 ? 1 : s.subdivisions;
    const Vec3 pa = mesh.nodes[ia->second];
    const Vec3 d = mesh.nodes[ib->second] - pa;
    chain.clear();
    chain.push_back(ia->second);
    // Interior nodes belong to this segment alone; for n = 4 they sit at fractions 0.25, 0.5 and
    // 0.75, and chain becomes [a, three new nodes, b].
    for (u64 k = 1; k < n; ++k) {
      const double f = static_cast<double>(k) / static_cast<double>(n);
      chain.push_back(mesh.nodes.size());
      mesh.nodes.push_back({f * d[0] + pa[0], f * d[1] + pa[1], f * d[2] + pa[2]});
    }
    chain.push_back(ib->second);
    auto& list = mesh.segment_elements.emplace_hint(mesh.segment_elements.end(), id, std::vector<u64>{})->second;
    list.reserve(n);
    for (u64 k = 0; k < n; ++k) {
      list.push_back(mesh.elements.size());
      mesh.elements.push_back({static_cast<double>(k) / static_cast<double>(n),
                               static_cast<double>(k + 1) / static_cast<double>(n), chain[k], chain[k + 1], id});
    }
  }
  mesh.revision = model.revision;
  return mesh;
}

void apply_subdivision_rule(Model& model) {
  for (auto& [id, s] : model.segments) {
    s.subdivisions = segment_subdivisions(model.settings, segment_length(model, s));
  }
  bump_revision(model);
}

u64 apply_mesh_settings(Model& model, u32 default_subdivisions, std::optional<double> mesh_size) {
  std::vector<std::pair<u64, double>> following;
  for (const auto& [id, s] : model.segments) {
    const double length = segment_length(model, s);
    // Measured before the settings change. A segment follows the rule when its count equals the
    // old rule's, so hand-set counts keep their value.
    if (s.subdivisions == segment_subdivisions(model.settings, length)) following.emplace_back(id, length);
  }
  model.settings.default_subdivisions = default_subdivisions == 0 ? 1 : default_subdivisions;
  model.settings.mesh_size = mesh_size;
  u64 changed = 0;
  for (const auto& [id, length] : following) {
    Segment& s = model.segments.at(id);
    const u32 n = segment_subdivisions(model.settings, length);
    if (n != s.subdivisions) {
      s.subdivisions = n;
      ++changed;
    }
  }
  // The revision goes up even when no segment changed.
  bump_revision(model);
  return changed;
}

}  // namespace corvane
