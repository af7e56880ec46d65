#pragma once
// The X, Y and Z handles of a single selected joint and their drags: a drag
// moves the joint along the axis (live, every frame) or, with the pull tool,
// pulls a new segment out of it. One gesture is one undo step: the snapshot
// is taken when the drag starts and dropped again when it ends where it began.
//
// Also the projection of model points onto the view that every overlay uses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/viewport/camera.h"
#include "core/model.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// ---------------------------------------------------------------- projection

// Model points onto the screen through M = camera_view_projection (clip depth
// 0..1) for the viewport rectangle (points).
struct ScreenProjector {
  Mat4 m{};
  ui::Rect rect;

  // The projector of the camera for this rectangle (aspect w / max(h, 1)).
  static ScreenProjector of(const OrbitCamera& camera, ui::Rect rect);
  // The screen point of p; none when p lies behind the camera (clip w ≤ 0).
  std::optional<ui::Vec2> project(const Vec3& p) const;
  // A direction without translation: (M·(d, 0)).xy with y negated.
  ui::Vec2 direction(const Vec3& d) const;
};

// ---------------------------------------------------------------- handles

inline constexpr float kHandleScreenLength = 62;  // points from the joint to the tip
inline constexpr float kHandleHitDistance = 9;    // points

// One axis's handle this frame.
struct HandleInfo {
  ui::Vec2 dir;             // unit screen direction of the axis
  double mm_per_pixel = 0;  // model mm per screen point along it
  bool operator==(const HandleInfo&) const = default;
};
// Indexed by axis (0 X, 1 Y, 2 Z); none where the axis has no handle.
using FrameHandles = std::array<std::optional<HandleInfo>, 3>;

// Length of a handle in the model: max(0.05 × diagonal of the joints' box, 1)
// mm; 50 mm without joints.
double handle_model_length(const Model& model);

// For each axis: the tip p + L·e and p projected; with s = tip − p on the
// screen, a handle when the tip is in front and |s| ≥ 1 point (dir = s/|s|,
// mm_per_pixel = L/|s|).
FrameHandles joint_handles(const ScreenProjector& projector, const Vec3& joint, double model_length);

// The axis whose handle (from the joint's screen point along 62 points) lies
// within 9 points of the pointer; the last one counts when several do.
std::optional<std::size_t> handle_under_pointer(ui::Vec2 joint, const FrameHandles& handles, ui::Vec2 pointer);

// ---------------------------------------------------------------- drags

enum class HandleDragKind : std::uint8_t { Move = 0, Pull = 1, Idle = 2 };

struct HandleDrag {
  u64 node = 0;
  std::size_t axis = 0;
  Vec3 start{};             // the joint's position when the drag started (mm)
  double travel = 0;        // accumulated from the pointer (mm), before rounding
  double mm_per_pixel = 0;  // fixed at the start
  HandleDragKind kind = HandleDragKind::Idle;
  // Segments ending at the joint whose subdivision count was the automatic
  // one for their length when the drag started: a move re-subdivides them.
  std::vector<u64> automatic_segments;
  bool operator==(const HandleDrag&) const = default;
};

// What the view reports about the pointer drag this frame.
struct HandleDragInput {
  bool started = false;   // a drag of the primary button starts this frame
  bool dragging = false;  // the drag goes on this frame
  ui::Vec2 delta;         // pointer delta of the frame, points
  bool ctrl = false;
};

// The dragged value: the travel, or 10 mm steps while Ctrl is held.
double handle_drag_value(double travel, bool ctrl);

// The point a drag has reached: start + value · e_axis.
Vec3 handle_drag_point(const HandleDrag& drag, double value);

// One frame of the handle drag of the single selected joint (which exists
// and lies in front of the camera): starts a drag on the hovered handle,
// advances a running one along its axis, or ends it when the view no longer
// reports the drag.
void handle_drag_step(CorvaneApp& app, const FrameHandles& handles, std::optional<std::size_t> hovered_axis,
                      const HandleDragInput& input);

// Leaves a running drag where it is (selection changed, joint gone): what it
// did stays, and so does its snapshot.
void abandon_handle_drag(CorvaneApp& app);

// True while a move or a pull runs.
bool handle_drag_running(const CorvaneApp& app);

// Label shown while a drag runs: "{axis} = {v}", v the new coordinate along
// the axis for a move, the dragged value for a pull (length, 1 decimal).
std::string handle_drag_label(const HandleDrag& drag, bool ctrl);

}  // namespace corvane
