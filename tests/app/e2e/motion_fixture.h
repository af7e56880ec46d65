#pragma once
// The animated scene of the renderer runs: a portal frame (two round-tube
// columns 3 m high, an I-beam 4 m long, four elements each) bent by a result
// whose columns sway and whose beam sags, shown deformed in von Mises
// colours with the automatic amplitude, seen by a camera fitted to it. For
// each phase checked, the scene rebuilt at that phase and the animation's
// geometry moved by the phase's factor must draw the same picture.

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "app/viewport/camera.h"
#include "app/viewport/scene.h"
#include "app/viewport/scene_colors.h"
#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/recovery.h"

namespace corvane::test {

struct MotionFixture {
  Model model;
  Mesh mesh;
  CaseResult result;
  std::vector<std::array<double, 6>> mode;  // a mode shape: the beam swinging sideways
  ViewState view;
  OrbitCamera camera;

  MotionFixture() {
    model.materials[1] = Material{"Acier", 210000, 0.3, 7.85e-9, 355};
    model.sections[2] = Section{"Tube", shape::RoundTube{120, 6}};
    model.sections[3] = Section{"IPE", shape::IBeam{240, 120, 6.2, 9.8}};
    model.nodes[10] = Node{{0, 0, 0}};
    model.nodes[11] = Node{{0, 0, 3000}};
    model.nodes[12] = Node{{4000, 0, 3000}};
    model.nodes[13] = Node{{4000, 0, 0}};
    const std::array<std::array<u64, 3>, 3> members = {{{10, 11, 2}, {11, 12, 3}, {13, 12, 2}}};
    u64 id = 20;
    for (const auto& [a, b, section] : members) {
      Segment s{a, b};
      s.section = section;
      s.material = 1;
      s.subdivisions = 4;
      model.segments[id++] = s;
    }
    model.next_id = id;
    mesh = build_mesh(model).value();
    result.displacements.resize(mesh.nodes.size());
    mode.resize(mesh.nodes.size());
    for (std::size_t n = 0; n < mesh.nodes.size(); ++n) {
      const Vec3& p = mesh.nodes[n];
      const double sway = 2.0 * std::pow(p[2] / 3000, 2);
      const double sag = p[2] >= 3000 ? -3.0 * std::sin(std::numbers::pi * p[0] / 4000) : 0.0;
      result.displacements[n] = {sway, 0, sag, 0, 0, 0};
      result.max_displacement = std::max(result.max_displacement, std::hypot(sway, sag));
      mode[n] = {0, p[2] / 3000 * (0.5 + 0.5 * std::sin(std::numbers::pi * p[0] / 4000)), 0, 0, 0, 0};
    }
    result.elements.resize(mesh.elements.size());
    for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
      ElementResult r;
      for (std::size_t k = 0; k < r.stations.size(); ++k) {
        r.stations[k].sigma_vm = 20.0 * static_cast<double>(e) + 5.0 * static_cast<double>(k);
        r.stations[k].safety_factor = 355 / std::max(r.stations[k].sigma_vm, 1.0);
      }
      result.elements[e] = r;
    }
    view.results_mode = true;
    view.color_mode = ColorMode::VonMises;
    camera_fit(camera, model);
  }

  SceneInput input(std::optional<double> phase, bool mode_shape) const {
    return SceneInput{.phase = phase,
                      .model = model,
                      .view = view,
                      .mesh = &mesh,
                      .case_result = &result,
                      .mode_shape = mode_shape ? &mode : nullptr,
                      .dark_theme = false};
  }
  // The scene rebuilt at the phase, as the view did for every frame.
  SceneMesh rebuilt(double phase, bool mode_shape, u64 generation) const {
    return build_scene_mesh(input(phase, mode_shape), generation);
  }
  // A frame of the animation at the phase, its geometry made once.
  SceneMesh animated(const std::shared_ptr<const SceneMotion>& motion, double phase, bool mode_shape,
                     u64 generation) const {
    SceneMesh frame;
    frame.generation = generation;
    frame.motion = motion;
    frame.factor = static_cast<float>(animation_factor(mode_shape, phase));
    return frame;
  }
  std::shared_ptr<const SceneMotion> motion(bool mode_shape, u64 generation) const {
    const SceneInput still = input(std::nullopt, mode_shape);
    auto m = build_scene_motion(still, scene_coloring(still), generation);
    return m ? std::make_shared<const SceneMotion>(std::move(*m)) : nullptr;
  }
};

// The phases checked: a static result (undeformed at 0, full at 0.5) at a
// third, at full and near rest, and the mode swinging the other way.
struct MotionPhase {
  double phase;
  bool mode_shape;
};
inline constexpr MotionPhase kMotionPhases[] = {{0.15, false}, {0.5, false}, {0.9, false}, {0.7, true}};

}  // namespace corvane::test
