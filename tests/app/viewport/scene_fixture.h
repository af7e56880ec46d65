#pragma once
// Small models, meshes and results for the scene tests, and colour checks.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "app/viewport/scene.h"
#include "core/mesh.h"
#include "core/model.h"
#include "framework/theme.h"

namespace corvane::test {

// Sets the current palette for the life of the object (0 Paper, 1 Night).
class ScopedPalette {
 public:
  explicit ScopedPalette(std::uint8_t index) : old_(ui::current_palette()) { ui::set_current_palette(index); }
  ~ScopedPalette() { ui::set_current_palette(old_); }
  ScopedPalette(const ScopedPalette&) = delete;
  ScopedPalette& operator=(const ScopedPalette&) = delete;

 private:
  std::uint8_t old_;
};

inline SceneColor rgb01(double r, double g, double b) {
  return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1.0f};
}
inline SceneColor bytes(int r, int g, int b) { return rgb01(r / 255.0, g / 255.0, b / 255.0); }

inline ::testing::AssertionResult colour_near(const SceneColor& got, const SceneColor& want, double tol = 1e-6) {
  for (int k = 0; k < 4; ++k) {
    if (std::abs(got[k] - want[k]) > tol) {
      return ::testing::AssertionFailure() << "(" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3]
                                           << ") instead of (" << want[0] << ", " << want[1] << ", " << want[2]
                                           << ", " << want[3] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Joints 1 (0, 0, 0) and 2 (1000, 0, 0), material 3, section 4 (round tube
// 60 × 4), segment 5 from 1 to 2 with both, in `subdivisions` elements.
inline Model two_joint_model(u32 subdivisions = 1) {
  Model m;
  m.nodes[1] = Node{{0, 0, 0}};
  m.nodes[2] = Node{{1000, 0, 0}};
  m.materials[3] = Material{"Acier", 210000, 0.3, 7.85e-9, 355};
  m.sections[4] = Section{"Tube", shape::RoundTube{60, 4}};
  Segment s;
  s.a = 1;
  s.b = 2;
  s.section = 4;
  s.material = 3;
  s.subdivisions = subdivisions;
  m.segments[5] = s;
  m.next_id = 6;
  return m;
}

// A row of `n` segments along X, 1000 mm each: joints 1 … n + 1 at x =
// 0, 1000, …; segments 101 … 100 + n, each with material 3 and section 4
// and one element.
inline Model segment_row(int n) {
  Model m;
  m.materials[3] = Material{"Acier", 210000, 0.3, 7.85e-9, 355};
  m.sections[4] = Section{"Tube", shape::RoundTube{60, 4}};
  for (int i = 0; i <= n; ++i) m.nodes[1 + i] = Node{{1000.0 * i, 0, 0}};
  for (int i = 0; i < n; ++i) {
    Segment s;
    s.a = 1 + i;
    s.b = 2 + i;
    s.section = 4;
    s.material = 3;
    s.subdivisions = 1;
    m.segments[101 + i] = s;
  }
  m.next_id = 200;
  return m;
}

// A case result for `mesh`: zero displacements, every element with a result
// whose five stations all carry `sigma_vm` (and safety factor 355 / sigma).
inline CaseResult uniform_result(const Mesh& mesh, double sigma_vm = 10) {
  CaseResult r;
  r.displacements.assign(mesh.nodes.size(), {0, 0, 0, 0, 0, 0});
  ElementResult e;
  for (Station& s : e.stations) {
    s.sigma_vm = sigma_vm;
    s.safety_factor = 355 / sigma_vm;
  }
  r.elements.assign(mesh.elements.size(), e);
  return r;
}

inline void set_element_stress(CaseResult& r, std::size_t element, double sigma_vm) {
  for (Station& s : r.elements[element]->stations) {
    s.sigma_vm = sigma_vm;
    s.safety_factor = 355 / sigma_vm;
  }
}

}  // namespace corvane::test
