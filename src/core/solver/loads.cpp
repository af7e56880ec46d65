/*
 * Builds the global load vector of one load case. Nodal forces and moments go straight into their
 * node's six entries. Distributed loads and self-weight become uniform span loads: their fixed-end
 * forces are turned into global axes, added at both element nodes, and also summed per element in
 * local axes. The public entry points differ only in the element source (list or table) and in
 * whether the result is returned or written into a caller's LoadVector. All of them go through one
 * template, which first resets the vector.
 */
#include "core/solver/loads.h"

#include "core/solver/element_source.h"

namespace corvane {

namespace {

Vec3 rotate(const Mat3& r, const Vec3& v) {
  Vec3 out;
  // Computes r·v row by row. In the calls below, r is an element's axes, and the product turns a
  // global-axis vector into that element's local axes.
  for (int i = 0; i < 3; ++i) out[i] = r(i, 0) * v[0] + r(i, 1) * v[1] + r(i, 2) * v[2];
  return out;
}

void add_to_node(LoadVector& loads, u64 node, size_t offset, const Vec3& v) {
  // Each node owns six consecutive entries: force at offset 0, moment at offset 3. For example,
  // node 2's moment starts at 6·2+3 = 15, and the check k+2 < size covers entries 15 to 17.
  const size_t k = 6 * node + offset;
  solver_invariant(k + 2 < loads.f.size(), "load vector length");
  for (size_t c = 0; c < 3; ++c) loads.f[k + c] += v[c];
}

}  // namespace

Vec12 fixed_end_forces(const Vec3& w, double l) {
  // The ends share wL/2 each. For w = (0, 0, -1) N/mm and L = 1200 mm, each end gets -600 N in z.
  // The moment about y is +120000 N·mm at the start and -120000 at the end. Torsion stays 0.
  const double half = l / 2.0;
  const double l2 = l * l / 12.0;
  Vec12 fe;
  fe << w[0] * half, w[1] * half, w[2] * half, 0.0, -w[2] * l2, w[1] * l2,  //
      w[0] * half, w[1] * half, w[2] * half, 0.0, w[2] * l2, -w[1] * l2;
  return fe;
}

namespace {

template <class Source>
void add_equivalent_nodal_loads(const Mesh& mesh, const Source& elements, u64 element, const Vec3& w_local,
                                LoadVector& loads) {
  // Both sizes are checked, so element_loads must already have one slot per mesh element, as
  // load_vector arranges.
  solver_invariant(element < mesh.elements.size() && element < loads.element_loads.size(), "loaded element");
  solver_invariant(elements.present(element), "loaded element data");
  const MeshElement& me = mesh.elements[element];
  const Vec12 fe = fixed_end_forces(w_local, elements.length(element));
  // The twelve global components then go, three at a time, to node a's force, a's moment, b's
  // force and b's moment.
  const Vec12 global = to_global(fe, elements.axes(element));
  add_to_node(loads, me.a, 0, {global[0], global[1], global[2]});
  add_to_node(loads, me.a, 3, {global[3], global[4], global[5]});
  add_to_node(loads, me.b, 0, {global[6], global[7], global[8]});
  add_to_node(loads, me.b, 3, {global[9], global[10], global[11]});
  // The entry is kept in local axes so that several span loads on one element, such as a
  // distributed load plus self-weight, add up. The first one sets the entry.
  auto& entry = loads.element_loads[element];
  if (entry) {
    *entry += fe;
  } else {
    entry = fe;
  }
}

template <class Source>
void load_vector(const Model& model, const Mesh& mesh, const Source& elements, const std::vector<bool>& active,
                 const LoadCase& load_case, LoadVector& loads) {
  // assign both resizes and zeroes, so a LoadVector reused from the previous case carries nothing
  // over.
  loads.f.assign(6 * mesh.nodes.size(), 0.0);
  loads.element_loads.assign(mesh.elements.size(), std::nullopt);

  for (const Load& load : load_case.loads) {
    if (const auto* force = std::get_if<load::NodalForce>(&load)) {
      const auto it = mesh.node_index.find(force->node);
      // A joint absent from the mesh's node index is passed over without a message.
      if (it != mesh.node_index.end()) add_to_node(loads, it->second, 0, force->f);
    } else if (const auto* moment = std::get_if<load::NodalMoment>(&load)) {
      const auto it = mesh.node_index.find(moment->node);
      if (it != mesh.node_index.end()) add_to_node(loads, it->second, 3, moment->m);
    }
  }

  for (const Load& load : load_case.loads) {
    const auto* dist = std::get_if<load::Distributed>(&load);
    if (!dist) continue;
    if (load_case.deactivated.count(dist->segment)) continue;
    const auto segment = model.segments.find(dist->segment);
    if (segment == model.segments.end() || segment->second.disabled) continue;
    const double length = segment_length(model, segment->second);
    const auto chain = mesh.segment_elements.find(dist->segment);
    if (!(length > 0) || chain == mesh.segment_elements.end()) continue;
    // The segment's total force is spread per unit length. For example, f = (0, 0, -3000) N on a
    // 1500 mm segment gives -2 N/mm on every element of its chain. The test !(length > 0) above
    // also rejects a NaN length.
    const Vec3 w = {dist->f[0] / length, dist->f[1] / length, dist->f[2] / length};
    for (const u64 e : chain->second) {
      solver_invariant(elements.present(e), "loaded element data");
      // Global-frame loads are turned into each element's local axes; any other frame is taken as
      // already local.
      const Vec3 w_local = dist->frame == LoadFrame::Global ? rotate(elements.axes(e), w) : w;
      add_equivalent_nodal_loads(mesh, elements, e, w_local, loads);
    }
  }

  if (load_case.self_weight) {
    const Vec3& g = model.settings.gravity;
    // Bounded by both the mesh and the mask, so an element beyond the mask's length gets no
    // self-weight.
    for (size_t e = 0; e < mesh.elements.size() && e < active.size(); ++e) {
      if (!active[e]) continue;
      solver_invariant(elements.present(e), "active element data");
      // Weight per unit length is density times section area times gravity, in global axes, before
      // the rotation into local axes.
      const Vec3 q = (elements.material(e).density * elements.section(e).a) * g;
      add_equivalent_nodal_loads(mesh, elements, e, rotate(elements.axes(e), q), loads);
    }
  }
}

}  // namespace

void equivalent_nodal_loads(const Mesh& mesh, const ElementDataList& elements, u64 element, const Vec3& w_local,
                            LoadVector& loads) {
  add_equivalent_nodal_loads(mesh, detail::ListSource(elements), element, w_local, loads);
}

LoadVector build_load_vector(const Model& model, const Mesh& mesh, const ElementDataList& elements,
                             const std::vector<bool>& active, const LoadCase& load_case) {
  LoadVector loads;
  load_vector(model, mesh, detail::ListSource(elements), active, load_case, loads);
  return loads;
}

LoadVector build_load_vector(const Model& model, const Mesh& mesh, const ElementTable& elements,
                             const std::vector<bool>& active, const LoadCase& load_case) {
  LoadVector loads;
  load_vector(model, mesh, detail::TableSource(elements), active, load_case, loads);
  return loads;
}

void build_load_vector(const Model& model, const Mesh& mesh, const ElementTable& elements,
                       const std::vector<bool>& active, const LoadCase& load_case, LoadVector& loads) {
  load_vector(model, mesh, detail::TableSource(elements), active, load_case, loads);
}

}  // namespace corvane
