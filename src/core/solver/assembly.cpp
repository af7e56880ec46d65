/*
 * Turns a model and its mesh into per-element stiffness data, numbers the degrees of freedom of
 * one load case, and assembles the stiffness over the free equations in one of two forms: unmerged
 * triplets, or a precomputed compressed lower triangle. build_element_table or build_element_data
 * comes first, then active_element_mask and number_dofs. Their outputs feed either
 * assemble_triplets or GroupLayout, whose constructor fixes the pattern that assemble later fills.
 * Nonzero prescribed displacements become right-hand-side corrections, which free_rhs adds to the
 * loads, and expand_solution maps a solution over free equations back to every DOF. GroupLayout
 * relies on number_dofs giving each node consecutive free equations.
 */
#include "core/solver/assembly.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "core/sections.h"
#include "core/solver/rigid_link.h"

namespace corvane {

namespace {

// Every mesh element must name a segment of the model; a missing one stops at solver_invariant
// rather than being returned as a SolverError.
const Segment& element_segment(const Model& model, const MeshElement& element) {
  const auto it = model.segments.find(element.segment);
  solver_invariant(it != model.segments.end(), "mesh element without segment");
  return it->second;
}

// Checks the node index against the node list before indexing it, so an element naming a node past
// the end stops here.
const Vec3& mesh_node(const Mesh& mesh, u64 index) {
  solver_invariant(index < mesh.nodes.size(), "mesh node index");
  return mesh.nodes[index];
}

double distance(const Vec3& a, const Vec3& b) { return norm(b - a); }

}  // namespace

// Fills one frame per mesh element, in mesh order. Elements of disabled segments keep the default
// frame, with present false and no properties entry. The first enabled, non-rigid element lacking
// a section or material ends the build with that error.
Result<ElementTable, SolverError> build_element_table(const Model& model, const Mesh& mesh) {
  // Computed once for the whole mesh, because each rigid link's fictitious section is sized from
  // these targets and its own length.
  const RigidTargets targets = rigid_targets(model, mesh);

  ElementTable table;
  table.shear_deformation = model.settings.shear_deformation;
  table.elements.resize(mesh.elements.size());
  // One properties entry per (section, material) pair, found by the last
  // pair used first: a segment's elements are consecutive.
  std::map<std::pair<u64, u64>, u32> shared;
  std::pair<u64, u64> last_pair{};
  u32 last_index = 0;
  bool have_last = false;
  for (std::size_t i = 0; i < mesh.elements.size(); ++i) {
    const MeshElement& element = mesh.elements[i];
    const Segment& segment = element_segment(model, element);
    if (segment.disabled) continue;
    const Vec3& xa = mesh_node(mesh, element.a);
    const Vec3& xb = mesh_node(mesh, element.b);
    ElementFrame& f = table.elements[i];
    f.present = true;
    f.axes = beam_local_axes(xa, xb, segment.orientation);
    f.length = distance(xa, xb);
    // A rigid element never shares its entry: its section depends on f.length, so two rigid links
    // of different lengths need different properties.
    if (segment.rigid) {
      f.properties = static_cast<u32>(table.properties.size());
      f.rigid = true;
      table.properties.push_back({rigid_link_section(targets, f.length), rigid_link_material()});
      continue;
    }
    const auto section = segment.section ? model.sections.find(*segment.section) : model.sections.end();
    if (section == model.sections.end()) return fail(SolverError{solver_error::NoSection{element.segment}});
    const auto material = segment.material ? model.materials.find(*segment.material) : model.materials.end();
    if (material == model.materials.end()) return fail(SolverError{solver_error::NoMaterial{element.segment}});
    const std::pair<u64, u64> pair{section->first, material->first};
    // The last pair is compared before searching the map, because consecutive elements of one
    // segment repeat it; a segment meshed into 10 elements costs one map lookup, not 10. A pair
    // already seen in another segment is found by try_emplace and reuses its index without adding
    // an entry.
    if (!have_last || pair != last_pair) {
      const auto [it, inserted] = shared.try_emplace(pair, static_cast<u32>(table.properties.size()));
      if (inserted) table.properties.push_back({section_properties(section->second.shape), material->second});
      last_pair = pair;
      last_index = it->second;
      have_last = true;
    }
    // Frames store the properties index as u32, so the entry count must stay within that range.
    solver_invariant(table.properties.size() <= 0xFFFFFFFFull, "element properties count");
    f.properties = last_index;
  }
  return table;
}

// Valid only for a present element, whose frame holds a real properties index. The shear modulus
// follows from isotropy: e = 210000 and nu = 0.3 give g = 210000 / 2.6 ≈ 80769.
Mat12 element_local_stiffness(const ElementTable& table, std::size_t element) {
  const ElementFrame& f = table.elements[element];
  const ElementProperties& p = table.properties[f.properties];
  const SectionProperties& s = p.section;
  const double e = p.material.e;
  const double g = e / (2.0 * (1.0 + p.material.nu));
  // Rigid links: no shear flexibility (their shear areas are zero as well).
  return beam_local_stiffness(e, g, s.a, s.iy, s.iz, s.j, s.asy, s.asz, f.length, !f.rigid && table.shear_deformation);
}

Mat12 element_global_stiffness(const ElementTable& table, std::size_t element) {
  return rotate_to_global(element_local_stiffness(table, element), table.elements[element].axes);
}

// Builds the full record with the same calls as the compact path, so k_local and k_global equal
// those of element_local_stiffness and element_global_stiffness. Rigid links get a zero mass
// matrix; every other element gets the beam mass from area, inertias, density and length, rotated
// like the stiffness.
ElementData element_data(const ElementTable& table, std::size_t element) {
  const ElementFrame& f = table.elements[element];
  solver_invariant(f.present, "element data of a present element");
  const ElementProperties& p = table.properties[f.properties];
  ElementData d;
  d.section = p.section;
  d.material = p.material;
  d.k_local = element_local_stiffness(table, element);
  d.k_global = rotate_to_global(d.k_local, f.axes);
  if (f.rigid) {
    d.m_global.setZero();
  } else {
    const SectionProperties& s = d.section;
    d.m_global = rotate_to_global(beam_local_mass(s.a, s.iy, s.iz, s.j, d.material.density, f.length), f.axes);
  }
  d.axes = f.axes;
  d.length = f.length;
  d.rigid = f.rigid;
  return d;
}

// Elements without a present frame stay empty optionals, so the list stays aligned with
// mesh.elements. An error from the table build is passed on unchanged.
Result<ElementDataList, SolverError> build_element_data(const Model& model, const Mesh& mesh) {
  auto table = build_element_table(model, mesh);
  if (!table) return fail(table.error());
  ElementDataList list(mesh.elements.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (table->elements[i].present) list[i] = element_data(*table, i);
  }
  return list;
}

// An element whose segment identifier is not in the model counts as inactive rather than failing.
std::vector<bool> active_element_mask(const Model& model, const Mesh& mesh, const LoadCase& load_case) {
  std::vector<bool> active(mesh.elements.size(), false);
  for (size_t i = 0; i < mesh.elements.size(); ++i) {
    const u64 id = mesh.elements[i].segment;
    const auto it = model.segments.find(id);
    active[i] = it != model.segments.end() && segment_active(it->second, id, &load_case);
  }
  return active;
}

// Works in three passes: mark the nodes touched by an active element, apply supports, then number
// what is left. active may be shorter than the element list; elements beyond its end count as
// inactive.
DofMap number_dofs(const Mesh& mesh, const LoadCase& load_case, const std::vector<bool>& active) {
  const size_t node_count = mesh.nodes.size();
  std::vector<bool> used(node_count, false);
  for (size_t i = 0; i < mesh.elements.size() && i < active.size(); ++i) {
    if (!active[i]) continue;
    const MeshElement& element = mesh.elements[i];
    solver_invariant(element.a < node_count && element.b < node_count, "mesh node index");
    used[element.a] = true;
    used[element.b] = true;
  }

  DofMap map;
  // Every DOF starts Inactive. A node never marked used keeps all six DOFs that way and is not
  // solved.
  map.states.assign(6 * node_count, dof_state::Inactive{});
  for (const Support& support : load_case.supports) {
    const auto it = mesh.node_index.find(support.node);
    // Supports on nodes outside the mesh, or on nodes no active element uses, are ignored. A later
    // support on the same node overwrites only the components it sets.
    if (it == mesh.node_index.end() || it->second >= node_count || !used[it->second]) continue;
    for (size_t c = 0; c < 6; ++c) {
      // A component without a value stays Inactive here and is numbered free below; a value of 0
      // gives a fixed DOF.
      if (support.dof[c]) map.states[6 * it->second + c] = dof_state::Prescribed{*support.dof[c]};
    }
  }

  u64 next = 0;
  // Numbering node by node, component by component, makes each node's free equations consecutive.
  // Example: node 0 fully fixed and node 1 unsupported gives node 1's DOFs 6..11 the equations
  // 0..5, and free_count 6.
  for (size_t node = 0; node < node_count; ++node) {
    if (!used[node]) continue;
    for (size_t c = 0; c < 6; ++c) {
      DofState& state = map.states[6 * node + c];
      if (std::holds_alternative<dof_state::Inactive>(state)) state = dof_state::Free{next++};
    }
  }
  map.free_count = next;
  return map;
}

GroupAssembly assemble_triplets(const Mesh& mesh, const ElementDataList& elements, const std::vector<bool>& active,
                                const DofMap& dofs) {
  solver_invariant(dofs.free_count <= kMaxFreeEquations + 1, "free equation count");
  solver_invariant(dofs.states.size() == 6 * mesh.nodes.size(), "dof map size");

  // Count first so that the lists are allocated once.
  auto element_dofs = [&](const MeshElement& element, u64 (&k)[12]) {
    solver_invariant(element.a < mesh.nodes.size() && element.b < mesh.nodes.size(), "mesh node index");
    for (u64 c = 0; c < 6; ++c) {
      k[c] = 6 * element.a + c;
      k[6 + c] = 6 * element.b + c;
    }
  };
  // Each active element adds free × free triplets: an element with 9 of its 12 DOFs free reserves
  // 81.
  size_t triplet_count = 0;
  for (size_t i = 0; i < mesh.elements.size() && i < active.size(); ++i) {
    if (!active[i]) continue;
    u64 k[12];
    element_dofs(mesh.elements[i], k);
    size_t free = 0;
    for (u64 g : k) free += std::holds_alternative<dof_state::Free>(dofs.states[g]) ? 1 : 0;
    triplet_count += free * free;
  }

  GroupAssembly out;
  out.triplets.reserve(triplet_count);
  for (size_t i = 0; i < mesh.elements.size() && i < active.size(); ++i) {
    if (!active[i]) continue;
    solver_invariant(i < elements.size() && elements[i].has_value(), "active element data");
    const Mat12& kg = elements[i]->k_global;
    u64 k[12];
    element_dofs(mesh.elements[i], k);
    for (int r = 0; r < 12; ++r) {
      // Only free equations become rows; rows at prescribed DOFs contribute nothing.
      const auto* row = std::get_if<dof_state::Free>(&dofs.states[k[r]]);
      if (!row) continue;
      for (int s = 0; s < 12; ++s) {
        const DofState& col = dofs.states[k[s]];
        if (const auto* free = std::get_if<dof_state::Free>(&col)) {
          out.triplets.push_back(
              {static_cast<u32>(row->equation), static_cast<u32>(free->equation), kg(r, s)});
        } else if (const auto* fixed = std::get_if<dof_state::Prescribed>(&col); fixed && fixed->value != 0.0) {
          out.corrections.push_back({row->equation, -fixed->value * kg(r, s)});
        }
      }
    }
  }
  return out;
}

// global_loads is indexed by global DOF and must cover every entry of dofs.states. Loads at
// prescribed or inactive DOFs are dropped, and the corrections are added after the loads, in their
// stored order.
void free_rhs(const DofMap& dofs, const std::vector<double>& global_loads,
              const std::vector<RhsCorrection>& corrections, std::vector<double>& rhs) {
  rhs.assign(dofs.free_count, 0.0);
  for (std::size_t k = 0; k < dofs.states.size(); ++k) {
    if (const auto* f = std::get_if<dof_state::Free>(&dofs.states[k])) rhs[f->equation] = global_loads[k];
  }
  for (const RhsCorrection& c : corrections) rhs[c.equation] += c.value;
}

std::vector<double> free_rhs(const DofMap& dofs, const std::vector<double>& global_loads,
                             const std::vector<RhsCorrection>& corrections) {
  std::vector<double> rhs;
  free_rhs(dofs, global_loads, corrections, rhs);
  return rhs;
}

// free_solution must hold one value per free equation; inactive DOFs come out as 0.
void expand_solution(const DofMap& dofs, const std::vector<double>& free_solution, std::vector<double>& u) {
  u.assign(dofs.states.size(), 0.0);
  for (std::size_t k = 0; k < dofs.states.size(); ++k) {
    if (const auto* f = std::get_if<dof_state::Free>(&dofs.states[k])) {
      u[k] = free_solution[f->equation];
    } else if (const auto* p = std::get_if<dof_state::Prescribed>(&dofs.states[k])) {
      u[k] = p->value;
    }
  }
}

std::vector<double> expand_solution(const DofMap& dofs, const std::vector<double>& free_solution) {
  std::vector<double> u;
  expand_solution(dofs, free_solution, u);
  return u;
}

}  // namespace corvane

// ------------------------------------------------------------ assembly into compressed columns

namespace corvane {

namespace {

// Marks a node or local DOF without a free equation. It cannot collide with a real equation,
// because free_count is capped at kMaxFreeEquations.
constexpr u32 kNoEquation = 0xFFFFFFFFu;

void element_nodes_checked(const Mesh& mesh, const MeshElement& element) {
  solver_invariant(element.a < mesh.nodes.size() && element.b < mesh.nodes.size(), "mesh node index");
}

}  // namespace

GroupLayout::GroupLayout(const Mesh& mesh, const std::vector<bool>& active, const DofMap& dofs) {
  const std::size_t nodes = mesh.nodes.size();
  solver_invariant(dofs.states.size() == 6 * nodes, "dof map size");
  solver_invariant(dofs.free_count <= kMaxFreeEquations && nodes < 0xFFFFFFFFull, "free equation count");

  // Each node's free equations are consecutive (numbered node by node).
  first_.assign(nodes, kNoEquation);
  free_.assign(nodes, 0);
  // The invariant fails unless each node's free equations form one contiguous run, as number_dofs
  // numbers them.
  for (std::size_t p = 0; p < nodes; ++p) {
    for (std::size_t c = 0; c < 6; ++c) {
      if (const auto* f = std::get_if<dof_state::Free>(&dofs.states[6 * p + c])) {
        if (free_[p] == 0) first_[p] = static_cast<u32>(f->equation);
        solver_invariant(f->equation == first_[p] + free_[p], "consecutive free equations of a node");
        ++free_[p];
      }
    }
  }

  // Couplings between nodes through the active elements, kept on the node
  // of smaller index; nodes without free equations couple nothing.
  const std::size_t count = std::min(mesh.elements.size(), active.size());
  upper_starts_.assign(nodes + 1, 0);
  // The first pass counts couplings per lower node into upper_starts_[p + 1], and the prefix sum
  // turns the counts into starts. Self-loops, and pairs where either node has no free equation,
  // add no block.
  for (std::size_t i = 0; i < count; ++i) {
    if (!active[i]) continue;
    const MeshElement& e = mesh.elements[i];
    element_nodes_checked(mesh, e);
    const u64 p = std::min(e.a, e.b), q = std::max(e.a, e.b);
    if (p != q && free_[p] > 0 && free_[q] > 0) ++upper_starts_[p + 1];
  }
  for (std::size_t p = 0; p < nodes; ++p) upper_starts_[p + 1] += upper_starts_[p];
  upper_.resize(upper_starts_[nodes]);
  {
    // next[p] is the write cursor into node p's slice, starting at the slice's beginning.
    std::vector<u32> next(upper_starts_.begin(), upper_starts_.end() - 1);
    for (std::size_t i = 0; i < count; ++i) {
      if (!active[i]) continue;
      const MeshElement& e = mesh.elements[i];
      const u64 p = std::min(e.a, e.b), q = std::max(e.a, e.b);
      if (p != q && free_[p] > 0 && free_[q] > 0) upper_[next[p]++] = static_cast<u32>(q);
    }
  }
  // Sort and merge each node's list (parallel elements couple once).
  u32 write = 0;
  for (std::size_t p = 0; p < nodes; ++p) {
    const u32 begin = upper_starts_[p], end = upper_starts_[p + 1];
    std::sort(upper_.begin() + begin, upper_.begin() + end);
    upper_starts_[p] = write;
    for (u32 k = begin; k < end; ++k) {
      if (k == begin || upper_[k] != upper_[k - 1]) upper_[write++] = upper_[k];
    }
  }
  upper_starts_[nodes] = write;
  upper_.resize(write);
  upper_.shrink_to_fit();
  upper_offset_.resize(write);
  std::vector<u32> coupled_rows(nodes, 0);  // rows of a node's columns below its own block
  // upper_offset_[k] counts the coupled rows that precede node upper_[k]'s block in node p's
  // columns. Neighbours with 6 and 3 free equations get offsets 0 and 6, and coupled_rows becomes
  // 9.
  for (std::size_t p = 0; p < nodes; ++p) {
    u32 offset = 0;
    for (u32 k = upper_starts_[p]; k < upper_starts_[p + 1]; ++k) {
      upper_offset_[k] = offset;
      offset += free_[upper_[k]];
    }
    coupled_rows[p] = offset;
  }

  // Column j of node p: its own equations j .. last, then the coupled blocks.
  const u64 n = dofs.free_count;
  // Column j of node p holds free_[p] − t own rows, from the diagonal to the node's last equation,
  // plus every coupled row. With 6 free equations and coupled_rows 6, that is 12 entries for t = 0
  // and 7 for t = 5. The running sum then turns these lengths into starts.
  column_starts_.assign(n + 1, 0);
  for (std::size_t p = 0; p < nodes; ++p) {
    for (u32 t = 0; t < free_[p]; ++t) {
      const u64 j = u64{first_[p]} + t;
      column_starts_[j + 1] = static_cast<std::int64_t>(free_[p] - t) + coupled_rows[p];
    }
  }
  for (u64 j = 0; j < n; ++j) column_starts_[j + 1] += column_starts_[j];
}

// Writes each column's rows in the order the constructor counted them: own equations from the
// diagonal, then each coupled node's block in ascending node order. Because equations follow node
// order, the rows come out ascending.
LowerPattern GroupLayout::pattern() const {
  LowerPattern out;
  out.n = size();
  out.column_starts = column_starts_;
  out.rows.resize(entries());
  std::int64_t* rows = out.rows.data();
  for (std::size_t p = 0; p < first_.size(); ++p) {
    for (u32 t = 0; t < free_[p]; ++t) {
      std::int64_t k = column_starts_[u64{first_[p]} + t];
      for (u32 r = t; r < free_[p]; ++r) rows[k++] = u64{first_[p]} + r;
      for (u32 m = upper_starts_[p]; m < upper_starts_[p + 1]; ++m) {
        const u32 q = upper_[m];
        for (u32 r = 0; r < free_[q]; ++r) rows[k++] = u64{first_[q]} + r;
      }
    }
  }
  return out;
}

std::vector<RhsCorrection> GroupLayout::assemble(const Mesh& mesh, const ElementTable& table,
                                                 const std::vector<bool>& active, const DofMap& dofs,
                                                 std::span<const u32> position, std::span<double> values) const {
  solver_invariant(!first_.empty() || mesh.nodes.empty(), "group layout graph");
  solver_invariant(values.size() == entries(), "assembled values length");
  solver_invariant(position.empty() || position.size() == entries(), "assembled positions length");
  std::fill(values.begin(), values.end(), -0.0);

  std::vector<RhsCorrection> corrections;
  const std::size_t count = std::min(mesh.elements.size(), active.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (!active[i]) continue;
    solver_invariant(i < table.elements.size() && table.elements[i].present, "active element data");
    const MeshElement& e = mesh.elements[i];
    element_nodes_checked(mesh, e);

    // Per local DOF: free equation (or none) and its node.
    u32 eq[12];
    double prescribed[12];
    u64 node[12];
    // Local DOFs 0..5 belong to node a and 6..11 to node b. Each gets its free equation or
    // kNoEquation, and its prescribed value, which stays 0 unless the DOF is prescribed.
    for (int c = 0; c < 12; ++c) {
      node[c] = c < 6 ? e.a : e.b;
      const DofState& state = dofs.states[6 * node[c] + static_cast<u64>(c % 6)];
      eq[c] = kNoEquation;
      prescribed[c] = 0.0;
      if (const auto* f = std::get_if<dof_state::Free>(&state)) {
        eq[c] = static_cast<u32>(f->equation);
      } else if (const auto* fixed = std::get_if<dof_state::Prescribed>(&state)) {
        prescribed[c] = fixed->value;
      }
    }
    // The global stiffness of the 3 × 3 blocks read below: those holding a
    // free pair in the lower triangle (some row's equation at least some
    // column's) and those coupling a free row to a prescribed value.
    u32 eq_low[4], eq_high[4];
    bool held[4] = {false, false, false, false};
    // Each group of three local DOFs (the translations, then the rotations, of each node) records
    // the range of its free equations and whether any of its DOFs holds a nonzero prescribed
    // value.
    for (int g = 0; g < 4; ++g) {
      eq_low[g] = kNoEquation;
      eq_high[g] = 0;
      for (int c = 3 * g; c < 3 * g + 3; ++c) {
        if (eq[c] != kNoEquation) {
          eq_low[g] = std::min(eq_low[g], eq[c]);
          eq_high[g] = std::max(eq_high[g], eq[c]);
        } else if (prescribed[c] != 0.0) {
          held[g] = true;
        }
      }
    }
    std::uint16_t blocks = 0;
    // Bit 4·bi + bj marks block (bi, bj) when it has a free row and either a free column on or
    // below some row's diagonal, or a nonzero prescribed column. Every kg entry read below lies in
    // a marked block.
    for (int bi = 0; bi < 4; ++bi) {
      if (eq_low[bi] == kNoEquation) continue;  // no free row
      for (int bj = 0; bj < 4; ++bj) {
        if ((eq_low[bj] != kNoEquation && eq_high[bi] >= eq_low[bj]) || held[bj]) blocks |= 1u << (4 * bi + bj);
      }
    }
    Mat12 kg;
    rotate_blocks_to_global(element_local_stiffness(table, i), table.elements[i].axes, blocks, kg);
    // The block of the node of larger index in the columns of the other.
    const u64 low = std::min(e.a, e.b), high = std::max(e.a, e.b);
    u32 block = 0;
    if (low != high && free_[low] > 0 && free_[high] > 0) {
      const auto begin = upper_.begin() + upper_starts_[low], end = upper_.begin() + upper_starts_[low + 1];
      const auto it = std::lower_bound(begin, end, static_cast<u32>(high));
      solver_invariant(it != end && *it == high, "coupled nodes in the layout");
      block = upper_offset_[static_cast<std::size_t>(it - upper_.begin())];
    }

    for (int r = 0; r < 12; ++r) {
      if (eq[r] == kNoEquation) continue;
      for (int s = 0; s < 12; ++s) {
        if (eq[s] == kNoEquation) {
          if (prescribed[s] != 0.0) corrections.push_back({eq[r], -prescribed[s] * kg(r, s)});
          continue;
        }
        const u32 row = eq[r], col = eq[s];
        // The symmetric entry is stored when r and s swap roles, so each pair is added once per
        // element.
        if (row < col) continue;  // upper triangle: its mirror is added instead
        std::size_t k = static_cast<std::size_t>(column_starts_[col]);
        // On the same node, the column begins at its own equation col, so the row lies row − col
        // entries in. Across nodes, the offset skips the column's own rows, then the blocks before
        // the row node's, then counts within its block. Example: node p with equations 6..11, col
        // 8, block 0, and a row node starting at 12 with row 13 give k = column_starts_[8] + 4 + 0
        // + 1.
        if (node[r] == node[s]) {
          k += row - col;
        } else {  // the row's node has the larger index
          const u64 p = node[s];
          k += (first_[p] + free_[p] - col) + block + (row - first_[node[r]]);
        }
        // With position empty, k is the storage index itself; otherwise position[k] redirects the
        // sum into the caller's value layout.
        values[position.empty() ? k : position[k]] += kg(r, s);
      }
    }
  }
  return corrections;
}

}  // namespace corvane
