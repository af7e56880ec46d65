/*
 * Projects model points onto the view and runs the X, Y and Z handle drags of the single selected
 * joint. ScreenProjector maps points through the camera's view-projection into the viewport
 * rectangle; joint_handles uses it to size each axis handle, and handle_under_pointer hit-tests
 * them. handle_drag_step runs once per frame and, through start_drag and end_drag, keeps
 * app.handle_drag, app.pull_preview and the model in step. Each write in place is preceded by
 * note_in_place_edit with a closure that puts the prior state back, and begin_edit at the start
 * with drop_snapshot or restore_snapshot at the end brackets the gesture.
 */
#include "app/viewport/handles.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "app/state.h"
#include "app/viewport/picking.h"

namespace corvane {

// ---------------------------------------------------------------- projection

ScreenProjector ScreenProjector::of(const OrbitCamera& camera, ui::Rect rect) {
  // max(h, 1) keeps a collapsed rectangle from dividing by zero: 800 × 0 points gives aspect 800.
  const double aspect = rect.width() / std::max(rect.height(), 1.0f);
  return ScreenProjector{camera_view_projection(camera, aspect), rect};
}

std::optional<ui::Vec2> ScreenProjector::project(const Vec3& p) const {
  double clip[4];
  for (int r = 0; r < 4; ++r) {
    // clip = M·(p, 1): the fourth column is added whole because a point's w is 1.
    clip[r] = mat4_at(m, r, 0) * p[0] + mat4_at(m, r, 1) * p[1] + mat4_at(m, r, 2) * p[2] + mat4_at(m, r, 3);
  }
  // Written as !(w > 0) so that a NaN w is refused as well.
  if (!(clip[3] > 0)) return std::nullopt;
  const double cx = 0.5 * (rect.min.x + rect.max.x), cy = 0.5 * (rect.min.y + rect.max.y);
  // Clip x/w of −1..1 spans the width around the centre, and y is negated because screen y grows
  // downward: rect 0..800 × 0..600 with NDC (0.5, 0.5) gives (600, 150).
  return ui::Vec2{static_cast<float>(cx + clip[0] / clip[3] * rect.width() / 2),
                  static_cast<float>(cy - clip[1] / clip[3] * rect.height() / 2)};
}

ui::Vec2 ScreenProjector::direction(const Vec3& d) const {
  const double x = mat4_at(m, 0, 0) * d[0] + mat4_at(m, 0, 1) * d[1] + mat4_at(m, 0, 2) * d[2];
  const double y = mat4_at(m, 1, 0) * d[0] + mat4_at(m, 1, 1) * d[1] + mat4_at(m, 1, 2) * d[2];
  // Only the linear part with no perspective division, so the length is in clip units, not points;
  // gizmo_arrows divides it out.
  return ui::Vec2{static_cast<float>(x), static_cast<float>(-y)};
}

// ---------------------------------------------------------------- handles

double handle_model_length(const Model& model) {
  const auto bounds = model_bounds(model);
  // 50 mm when model_bounds has no box.
  if (!bounds) return 50.0;
  // A diagonal of 400 mm gives 20 mm; one of 10 mm gives 0.5, raised to 1.
  return std::max(0.05 * norm(bounds->max - bounds->min), 1.0);
}

FrameHandles joint_handles(const ScreenProjector& projector, const Vec3& joint, double model_length) {
  FrameHandles handles;
  const auto p = projector.project(joint);
  // A joint behind the camera gets no handle on any axis.
  if (!p) return handles;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    Vec3 tip = joint;
    tip[axis] += model_length;
    const auto t = projector.project(tip);
    if (!t) continue;
    const double sx = t->x - p->x, sy = t->y - p->y;
    const double length = std::hypot(sx, sy);
    // Tips that land less than one point from the joint, or at NaN, give no handle. With L = 20 mm
    // and a tip 40 points to the right: dir (1, 0), mm_per_pixel 0.5.
    if (!(length >= 1.0)) continue;
    handles[axis] = HandleInfo{{static_cast<float>(sx / length), static_cast<float>(sy / length)},
                               model_length / length};
  }
  return handles;
}

std::optional<std::size_t> handle_under_pointer(ui::Vec2 joint, const FrameHandles& handles, ui::Vec2 pointer) {
  std::optional<std::size_t> hovered;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (!handles[axis]) continue;
    const ui::Vec2 d = handles[axis]->dir;
    const ui::Vec2 tip{joint.x + kHandleScreenLength * d.x, joint.y + kHandleScreenLength * d.y};
    // No break, so a later axis overwrites an earlier hit.
    if (screen_segment_distance(pointer, joint, tip) < kHandleHitDistance) hovered = axis;
  }
  return hovered;
}

// ---------------------------------------------------------------- drags

double handle_drag_value(double travel, bool ctrl) {
  if (!std::isfinite(travel)) return 0;  // never a joint at a point that is not one
  // std::round halves away from zero: 23.7 gives 20, 25 gives 30, −25 gives −30.
  return ctrl ? std::round(travel / 10.0) * 10.0 : travel;
}

Vec3 handle_drag_point(const HandleDrag& drag, double value) {
  Vec3 p = drag.start;
  p[drag.axis] += value;
  return p;
}

namespace {

// The index is clamped to 2, so an axis out of range reads Z's label.
std::string_view axis_letter(std::size_t axis) { return axis_labels()[std::min<std::size_t>(axis, 2)].label; }

// Segments ending at the joint whose count is the automatic one for their length.
std::vector<u64> automatic_segments_at(const Model& model, u64 joint) {
  std::vector<u64> ids;
  for (const auto& [id, s] : model.segments) {
    if (s.a != joint && s.b != joint) continue;
    // Only segments whose count still equals the one the settings give for their present length
    // are listed; a count set by hand is left alone by the move.
    if (s.subdivisions == segment_subdivisions(model.settings, segment_length(model, s))) ids.push_back(id);
  }
  return ids;
}

void start_drag(CorvaneApp& app, u64 joint, std::size_t axis, const HandleInfo& handle) {
  // Opens the gesture's undo step; end_drag later drops or restores it.
  begin_edit(app);
  HandleDrag drag;
  drag.node = joint;
  drag.axis = axis;
  drag.start = app.model.nodes.at(joint).pos;
  drag.travel = 0;
  drag.mm_per_pixel = handle.mm_per_pixel;
  // The kind is fixed by the tool mode at the start; changing tools mid-drag does not change it.
  drag.kind = std::holds_alternative<tool::PullSegment>(app.view.tool_mode) ? HandleDragKind::Pull
                                                                             : HandleDragKind::Move;
  drag.automatic_segments = automatic_segments_at(app.model, joint);
  // Should the frame fail, its snapshot is taken back: so is the drag.
  note_in_place_edit(app, [](CorvaneApp& a) noexcept {
    a.handle_drag.kind = HandleDragKind::Idle;
    a.handle_drag.automatic_segments.clear();
    a.pull_preview.reset();
  });
  // Assigned after the note, so the undo closure only needs to reset the drag to idle and clear
  // its preview.
  app.handle_drag = std::move(drag);
}

void end_drag(CorvaneApp& app, bool ctrl) {
  // The drag's end writes in place over the snapshot of its start: the
  // model and the drag as they were are noted first.
  note_in_place_edit(app, [model = app.model, drag = app.handle_drag, preview = app.pull_preview](
                              CorvaneApp& a) mutable noexcept {
    a.model = std::move(model);
    a.handle_drag = std::move(drag);
    a.pull_preview = preview;
  });
  // A copy, because app.handle_drag is reset to idle on the next lines and the values are still
  // needed.
  HandleDrag drag = app.handle_drag;
  app.handle_drag.kind = HandleDragKind::Idle;
  app.handle_drag.automatic_segments.clear();
  app.pull_preview.reset();
  // Ctrl is read at release, so the final value may be rounded even if the last live step was not.
  const double value = handle_drag_value(drag.travel, ctrl);
  const Vec3 point = handle_drag_point(drag, value);
  const auto node = app.model.nodes.find(drag.node);
  if (drag.kind == HandleDragKind::Move && node != app.model.nodes.end()) {
    // The joint goes where the value says before anything else, so a drag
    // rounded back to nothing leaves it where it started.
    if (node->second.pos != point) {
      node->second.pos = point;
      bump_revision(app.model);
    }
  }
  // Nothing moved (for a move the joint is already back at start): the snapshot is dropped, so no
  // empty undo step stays.
  if (std::fabs(value) <= 1e-9) {
    drop_snapshot(app);
    return;
  }
  const std::string v = format_length(value, 1);
  if (drag.kind == HandleDragKind::Move) {
    // Segments deleted since the start are skipped; the others get the automatic count for their
    // new length.
    for (u64 id : drag.automatic_segments) {
      const auto it = app.model.segments.find(id);
      if (it == app.model.segments.end()) continue;
      it->second.subdivisions = segment_subdivisions(app.model.settings, segment_length(app.model, it->second));
    }
    bump_revision(app.model);
    app.status = fmt::format("{} {} : {}", tr("Nœud déplacé selon", "Joint moved along"), axis_letter(drag.axis), v);
    return;
  }
  // Pull: a new joint (no welding) and a segment from the dragged joint to it.
  const auto joint = add_node(app.model, point);
  if (!joint) {
    restore_snapshot(app);
    return;
  }
  const auto segment = add_segment(app.model, drag.node, *joint);
  if (!segment) {
    restore_snapshot(app);
    return;
  }
  app.model.segments.at(*segment).source = "manuel";
  // The selection moves to the new joint, so the next frame's handles sit on the pulled end.
  app.view.selected_nodes = {*joint};
  app.view.selected_segments = {*segment};
  app.status = fmt::format("{} {} = {}", tr("Segment créé selon", "Segment created along"), axis_letter(drag.axis), v);
}

}  // namespace

void handle_drag_step(CorvaneApp& app, const FrameHandles& handles, std::optional<std::size_t> hovered_axis,
                      const HandleDragInput& input) {
  const bool one_joint = app.view.selected_nodes.size() == 1;
  const u64 joint = one_joint ? *app.view.selected_nodes.begin() : 0;
  // Drags only belong to exactly one selected, existing joint; any other selection, or a running
  // drag of a different joint, abandons it.
  if (!one_joint || !app.model.nodes.contains(joint) ||
      (app.handle_drag.kind != HandleDragKind::Idle && app.handle_drag.node != joint)) {
    abandon_handle_drag(app);
    return;
  }

  if (app.handle_drag.kind == HandleDragKind::Idle) {
    // A drag starts only on the frame the button drag starts, over an axis that has a handle this
    // frame.
    if (input.started && hovered_axis && *hovered_axis < 3 && handles[*hovered_axis]) {
      start_drag(app, joint, *hovered_axis, *handles[*hovered_axis]);
    }
    return;
  }
  HandleDrag& drag = app.handle_drag;
  // The view no longer reports the drag: the button was released, and the drag is finished.
  if (!input.dragging) {
    end_drag(app, input.ctrl);
    return;
  }
  // A step writes the joint in place: where it and the drag were is noted
  // first.
  note_in_place_edit(app, [joint = drag.node, pos = app.model.nodes.at(drag.node).pos, travel = drag.travel,
                           preview = app.pull_preview](CorvaneApp& a) noexcept {
    if (const auto at = a.model.nodes.find(joint); at != a.model.nodes.end()) at->second.pos = pos;
    a.handle_drag.travel = travel;
    a.pull_preview = preview;
  });
  if (const auto& handle = handles[drag.axis]) {
    // The pointer delta is projected on the handle's screen direction and scaled by the start's
    // mm_per_pixel: delta (10, 0), dir (0.6, 0.8) and 0.5 mm/point add 3 mm. An axis without a
    // handle this frame adds nothing.
    drag.travel += (input.delta.x * handle->dir.x + input.delta.y * handle->dir.y) * drag.mm_per_pixel;
  }
  // Travel stays unrounded; only the point uses the Ctrl-rounded value, so releasing Ctrl resumes
  // the smooth position.
  const Vec3 point = handle_drag_point(drag, handle_drag_value(drag.travel, input.ctrl));
  if (drag.kind == HandleDragKind::Move) {
    // A move writes the joint live every frame; a pull leaves the model untouched and only updates
    // the preview segment until release.
    app.model.nodes.at(drag.node).pos = point;
    bump_revision(app.model);
  } else {
    app.pull_preview = PullPreview{drag.start, point, static_cast<int>(drag.axis)};
  }
}

void abandon_handle_drag(CorvaneApp& app) {
  // Neither the model nor the snapshot is touched: the moved joint stays moved.
  if (app.handle_drag.kind == HandleDragKind::Idle) return;
  app.handle_drag.kind = HandleDragKind::Idle;
  app.handle_drag.automatic_segments.clear();
  app.pull_preview.reset();
}

bool handle_drag_running(const CorvaneApp& app) { return app.handle_drag.kind != HandleDragKind::Idle; }

std::string handle_drag_label(const HandleDrag& drag, bool ctrl) {
  const double value = handle_drag_value(drag.travel, ctrl);
  // With start x = 100 and value 20, a move shows "X = 120" and a pull "X = 20".
  const double shown = drag.kind == HandleDragKind::Move ? handle_drag_point(drag, value)[drag.axis] : value;
  return fmt::format("{} = {}", axis_letter(drag.axis), format_length(shown, 1));
}

}  // namespace corvane
