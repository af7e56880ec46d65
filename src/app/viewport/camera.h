#pragma once
// The orbit camera of the 3D view: target, yaw, pitch, distance and vertical
// field of view.

#include <numbers>

#include "core/model.h"

namespace corvane {

struct OrbitCamera {
  Vec3 target{0, 0, 0};
  double yaw = -0.6;      // radians
  double pitch = 0.5;     // radians
  double distance = 5000; // mm
  double fov_y = std::numbers::pi / 4;
  bool operator==(const OrbitCamera&) const = default;
};

// Frames the model: target at the centre of the joints' bounding box, distance
// 1.2 × half diagonal / sin(fov_y / 2) when the half diagonal exceeds 1e-9 mm
// (else unchanged). Nothing without joints.
void camera_fit(OrbitCamera& camera, const Model& model);

}  // namespace corvane
