#include "app/viewport/camera.h"

#include <cmath>

namespace corvane {

void camera_fit(OrbitCamera& camera, const Model& model) {
  const auto bounds = model_bounds(model);
  if (!bounds) return;
  camera.target = 0.5 * (bounds->min + bounds->max);
  const double half_diagonal = 0.5 * norm(bounds->max - bounds->min);
  if (half_diagonal > 1e-9) camera.distance = 1.2 * half_diagonal / std::sin(camera.fov_y / 2);
}

}  // namespace corvane
