#pragma once
// The 1000 mm test cantilever cut at mid-length into two segments, solved and
// shown: a result colour mode then spreads the two segments over the whole
// colour ramp, with ends known in closed form.
//
// Root fixed, P = 1000 N down at the tip; A 1000, I 1e6, W 2e4, E 210000,
// fy 355, shear deformation off; two elements per segment. With
// M(x) = P(L − x), per segment (inner: root to middle, outer: middle to tip):
// - largest displacement: inner δ(L/2) = P(L/2)²(3L − L/2)/6EI = 0.496032 mm,
//   outer δ(L) = PL³/3EI = 1.587302 mm;
// - strain energy ∫M²/2EI dx: inner P²(L³ − (L/2)³)/6EI = 694.444 N·mm,
//   outer P²(L/2)³/6EI = 99.206 N·mm;
// - bending stress at the segment's root end: inner PL/W = 50 MPa, outer
//   PL/2W = 25 MPa (the von Mises stress adds a little of the shear), so the
//   smallest safety factors are about fy/50 = 7.10 and fy/25 = 14.2.

#include "app/jobs/model_stamp.h"
#include "app/state.h"
#include "app/viewport/camera.h"
#include "core/model.h"
#include "core/model_parts.h"
#include "core/solver/mod.h"

namespace corvane::test {

struct HalvedCantilever {
  static constexpr double P = 1000, L = 1000, E = 210000, I = 1e6, W = 2e4, fy = 355;
  static constexpr double inner_displacement = P * (L / 2) * (L / 2) * (3 * L - L / 2) / (6 * E * I);
  static constexpr double outer_displacement = P * L * L * L / (3 * E * I);
  static constexpr double inner_energy = P * P * (L * L * L - L * L * L / 8) / (6 * E * I);
  static constexpr double outer_energy = P * P * (L * L * L / 8) / (6 * E * I);
  static constexpr double inner_bending = P * L / W, outer_bending = P * L / 2 / W;

  CorvaneApp app;
  u64 inner = 0, outer = 0, case_id = 0;

  HalvedCantilever() {
    Model& m = app.model;
    m.settings.shear_deformation = false;
    const u64 material = *add_material(m, Material{"Acier", E, 0.3, 7.85e-9, fy});
    const u64 section = *add_section(m, Section{"Barre", shape::Custom{cantilever_section_props()}});
    const u64 root = *add_node(m, {0, 0, 0});
    const u64 middle = *add_node(m, {L / 2, 0, 0});
    const u64 tip = *add_node(m, {L, 0, 0});
    inner = *add_segment(m, root, middle);
    outer = *add_segment(m, middle, tip);
    for (const u64 id : {inner, outer}) {
      Segment& s = m.segments.at(id);
      s.section = section;
      s.material = material;
      s.subdivisions = 2;
    }
    case_id = *add_case(m, tip_load_case("Bout", root, tip, P));
    raise_model_epoch(app);
    camera_fit(app.camera, app.model);
    if (make_mesh_current(app)) {
      app.static_results =
          Stamped<StaticResults>{solve_cases(m, *current_mesh(app), {case_id}, {}), current_stamp(app)};
    }
    app.view.active_case = case_id;
    app.view.color_mode = ColorMode::VonMises;
  }
};

}  // namespace corvane::test
