#pragma once
// What a primary click in the 3D view does, by the active click tool:
// selection without a tool; supports, loads, segments, joints and sensors
// added, joints deleted, moved or projected with one. Each edit takes its undo
// snapshot first and drops it again when refused; the outcome is told in the
// status line, in the interface language of the moment.

#include <string>

#include "app/viewport/camera.h"

namespace corvane {

struct CorvaneApp;

// Largest bend between two segments of a continuous tube: 35°.
inline constexpr double kContinuousTubeBend = 0.6108652381980153;

// A click along `ray`; `fov_y` and `height` (points) set the pick
// tolerances, `ctrl` whether Ctrl was held.
void click_view(CorvaneApp& app, const PickRay& ray, double fov_y, double height, bool ctrl);

// Every frame: a two-phase tool whose stored joint (or first point's segment
// and its joints) is gone goes back to its first phase.
void keep_tool_phase_valid(CorvaneApp& app);

// The name of the k-th sensor in the interface language: "Capteur {k}".
std::string default_sensor_name(std::size_t k);

}  // namespace corvane
