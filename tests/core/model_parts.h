#pragma once
// Pieces of the small models that the tests of every library build: a joint
// held in all six directions, the custom section of the 1000 mm test
// cantilever, and its case (root held, a force down at the tip); the joints
// of a drawing made of points, and the pairs of joints doubled.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/model.h"
#include "core/model_edit.h"

namespace corvane::test {

// A support holding the joint's six degrees of freedom at zero.
inline Support fixed(u64 node) {
  Support s;
  s.node = node;
  s.dof.fill(0.0);
  return s;
}

// The cantilever's custom section: A 1000, Iy = Iz 1e6, J 2e6, Asy = Asz 500,
// Wy = Wz 2e4, Wt 4e4 (not marked circular).
inline SectionProperties cantilever_section_props() {
  SectionProperties p;
  p.a = 1000;
  p.iy = p.iz = 1e6;
  p.j = 2e6;
  p.asy = p.asz = 500;
  p.wy = p.wz = 2e4;
  p.wt = 4e4;
  return p;
}

// A case named `name`: `root` fixed, `force` N along −Z at `tip`.
inline LoadCase tip_load_case(std::string name, u64 root, u64 tip, double force) {
  LoadCase c;
  c.name = std::move(name);
  c.supports = {fixed(root)};
  c.loads = {load::NodalForce{tip, {0, 0, -force}}};
  return c;
}

// The pairs of joints that more than one segment joins, in either direction.
inline std::size_t doubled_joint_pairs(const Model& m) {
  std::map<std::pair<u64, u64>, int> joining;
  std::size_t doubled = 0;
  for (const auto& [id, s] : m.segments)
    if (++joining[{std::min(s.a, s.b), std::max(s.a, s.b)}] == 2) ++doubled;
  return doubled;
}

// The joints of a drawing, one per distinct point: equal points share a
// joint (a plain search, for the small drawings of the tests).
class JointsAt {
 public:
  explicit JointsAt(Model& m) : m_(m) {}
  u64 operator()(const Vec3& p) {
    for (const auto& [q, id] : joints_)
      if (q == p) return id;
    joints_.emplace_back(p, *add_node(m_, p));
    return joints_.back().second;
  }

 private:
  Model& m_;
  std::vector<std::pair<Vec3, u64>> joints_;
};

}  // namespace corvane::test
