#include "core/solver/rigid_link.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/solver/frame_fixture.h"

namespace corvane {
namespace {

using test::kE;
using test::kG;

// Two beams along X whose largest stiffnesses come from different elements:
//  beam 1, reference section (A 1000, I 1e6, J 2e6), L 1000 mm:
//    E·A/L = 210000, E·I/L³ = 210, G·J/L = 2000·G;
//  beam 2, A 4000, Iy 1e5, Iz 3e5, J 1e5, L 500 mm:
//    E·A/L = 1.68e6, E·Iz/L³ = 504, G·J/L = 200·G.
// A third, very short element (L 1 mm) is added by each case as whatever
// kind of segment the case makes it.
struct TwoBeams {
  Model m = test::base_model();
  Mesh mesh;

  TwoBeams() {
    SectionProperties p;
    p.a = 4000;
    p.iy = 1e5;
    p.iz = 3e5;
    p.j = 1e5;
    m.sections[10] = Section{"Deux", shape::Custom{p}};
    mesh.nodes = {{0, 0, 0}, {1000, 0, 0}, {1500, 0, 0}, {1501, 0, 0}};
    add(20, 0, 1, 1, 2);
    add(21, 1, 2, 10, 2);
  }

  Segment& add(u64 id, u64 a, u64 b, std::optional<u64> section, std::optional<u64> material) {
    Segment s;
    s.a = a;
    s.b = b;
    s.section = section;
    s.material = material;
    mesh.elements.push_back(MeshElement{0, 1, a, b, id});
    return m.segments[id] = s;
  }
};

TEST(RigidLink, TargetsAreTenThousandTimesTheStiffestOrdinaryBeam) {
  const struct {
    const char* name;
    std::function<void(TwoBeams&)> short_element;
  } cases[] = {
      {"no third element", [](TwoBeams&) {}},
      {"disabled beam", [](TwoBeams& f) { f.add(22, 2, 3, 1, 2).disabled = true; }},
      {"rigid link", [](TwoBeams& f) { f.add(22, 2, 3, 1, 2).rigid = true; }},
      {"beam without section", [](TwoBeams& f) { f.add(22, 2, 3, std::nullopt, 2); }},
      {"beam without material", [](TwoBeams& f) { f.add(22, 2, 3, 1, std::nullopt); }},
      {"section the model lacks", [](TwoBeams& f) { f.add(22, 2, 3, 99, 2); }},
      {"material the model lacks", [](TwoBeams& f) { f.add(22, 2, 3, 1, 99); }},
      {"segment the model lacks",
       [](TwoBeams& f) { f.mesh.elements.push_back(MeshElement{0, 1, 2, 3, 99}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwoBeams f;
    c.short_element(f);
    const RigidTargets t = rigid_targets(f.m, f.mesh);
    EXPECT_NEAR(t.axial, 1e4 * 1.68e6, 1e-3);
    EXPECT_NEAR(t.bending, 1e4 * 504, 1e-6);
    EXPECT_NEAR(t.torsion, 1e4 * 2000 * kG, 1e-2);
  }
}

TEST(RigidLink, TargetsHaveFixedValuesWithoutOrdinaryBeams) {
  TwoBeams f;
  f.m.segments[20].rigid = true;
  f.m.segments[21].disabled = true;
  const RigidTargets t = rigid_targets(f.m, f.mesh);
  EXPECT_EQ(t.axial, 2.1e9);
  EXPECT_EQ(t.bending, 2.1e6);
  EXPECT_EQ(t.torsion, 1.6e12);
  const RigidTargets none = rigid_targets(Model{}, Mesh{});
  EXPECT_EQ(none.axial, 2.1e9);
}

// The link's section gives back the targets as E·A/L, 12·E·I/L³ and G·J/L
// with the rigid material (E 210000, ν 0.3), whatever its length.
TEST(RigidLink, SectionMeetsTheTargetsAtAnyLength) {
  const RigidTargets t{4.2e9, 6.72e6, 3.2e12};
  const Material mat = rigid_link_material();
  EXPECT_EQ(mat.e, kE);
  EXPECT_EQ(mat.nu, 0.3);
  EXPECT_EQ(mat.density, 0.0);
  for (const double l : {1.0, 250.0, 500.0, 12345.0}) {
    SCOPED_TRACE(l);
    const SectionProperties s = rigid_link_section(t, l);
    EXPECT_NEAR(kE * s.a / l / t.axial, 1, 1e-12);
    EXPECT_EQ(s.iy, s.iz);
    EXPECT_NEAR(12 * kE * s.iy / (l * l * l) / t.bending, 1, 1e-12);
    EXPECT_NEAR(kG * s.j / l / t.torsion, 1, 1e-12);
    // No shear flexibility.
    EXPECT_EQ(s.asy, 0);
    EXPECT_EQ(s.asz, 0);
  }
  EXPECT_EQ(rigid_link_section(t, 500).a, 1e7);  // 500 · 4.2e9 / 210000
}

}  // namespace
}  // namespace corvane
