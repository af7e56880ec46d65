/*
 * Routes a primary click in the 3D view to the handler of the tool held in the view's tool_mode
 * variant. Every handler first picks along the ray: a joint, a segment or a point on either. Edits
 * call begin_edit before changing the model and drop_snapshot when refused, then report in the
 * status line. The two-phase tools (AddSegment, Project, MoveNode) keep their first pick in the
 * tool state until the second click, and keep_tool_phase_valid clears that pick once the model no
 * longer holds what it names.
 */
#include "app/viewport/click_tools.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/viewport/picking.h"
#include "core/model_edit.h"

namespace corvane {

namespace {

// Chooses the English texts when ui_language() returns 1 and the French ones otherwise.
bool english() { return ui_language() == 1; }

// Returns nullptr when the id names no case, so a caller can tell that the case has been deleted.
const LoadCase* find_case(const Model& model, u64 id) {
  const auto it = model.cases.find(id);
  return it == model.cases.end() ? nullptr : &it->second;
}

// ---- NoTool

void select(CorvaneApp& app, const PickRay& ray, double fov_y, double height, bool ctrl) {
  ViewState& view = app.view;
  // A joint hit wins over a segment: the joint becomes the only selected joint, with or without
  // Ctrl.
  if (const auto joint = pick_node(app.model, view, ray, fov_y, height)) {
    view.selected_nodes = {*joint};  // the selected segments stay
    return;
  }
  if (const auto hit = pick_segment(app, ray, fov_y, height)) {
    std::set<u64> run;
    // With continuous tube on, the click grows to the straight run whose bends stay within 35°.
    // The hit segment is inserted as well, so the set is never empty.
    if (view.continuous_tube) run = select_straight_run(app.model, hit->segment, kContinuousTubeBend);
    run.insert(hit->segment);
    if (!ctrl) {
      view.selected_segments = std::move(run);
      return;
    }
    // Ctrl toggles the run as a whole. If every segment of it is already selected, all are
    // removed; otherwise the missing ones are added, so a partly selected run becomes fully
    // selected.
    const bool all_selected = std::all_of(run.begin(), run.end(),
                                          [&](u64 id) { return view.selected_segments.contains(id); });
    for (u64 id : run) {
      if (all_selected) {
        view.selected_segments.erase(id);
      } else {
        view.selected_segments.insert(id);
      }
    }
    return;
  }
  // A click on empty space without Ctrl clears the segment selection; with Ctrl nothing changes.
  if (!ctrl) view.selected_segments.clear();  // the selected joints stay
}

// ---- AddSupport, AddLoad

template <class Tool>
void add_to_case(CorvaneApp& app, const Tool& t, const PickRay& ray, double fov_y, double height) {
  // The case is looked up before picking so that the pick can use it. A missing case gives
  // nullptr, and the tool is left only if a joint was actually hit.
  const LoadCase* target = find_case(app.model, t.case_id);
  const auto joint = pick_node_for_case(app.model, ray, fov_y, height, target);
  if (!joint) return;
  if (!target) {
    // The case was deleted since the tool was chosen: nothing to add to.
    leave_tool(app.view);
    return;
  }
  begin_edit(app);
  LoadCase& load_case = app.model.cases.at(t.case_id);
  if constexpr (std::is_same_v<Tool, tool::AddSupport>) {
    Support support;
    support.node = *joint;
    support.dof.fill(0.0);
    load_case.supports.push_back(support);
    app.status = english() ? fmt::format("Support (fixed) added at node {}.", *joint)
                           : fmt::format("Appui (encastrement) ajouté au nœud {}.", *joint);
  } else {
    load_case.loads.push_back(load::NodalForce{*joint, {0, 0, -1000}});
    app.status = english()
                     ? fmt::format("Nodal load (−1000 N in Z) added at node {} — edit the value in the Cases tab.",
                                   *joint)
                     : fmt::format("Charge nodale (−1000 N en Z) ajoutée au nœud {} — modifier la valeur dans "
                                   "l'onglet Cas.",
                                   *joint);
  }
  // The revision is bumped and the tool left only after a successful add; a click that hits no
  // joint keeps the tool active for another try.
  bump_revision(app.model);
  leave_tool(app.view);
}

// ---- AddSegment

PickPoint point_of(const PickTarget& target) {
  PickPoint p;
  // Anything other than a Node becomes a point on a segment, mirroring the mapping in
  // add_segment_click.
  p.kind = target.kind == PickTarget::Kind::Node ? PickPoint::Kind::Node : PickPoint::Kind::OnSegment;
  p.id = target.id;
  p.s = target.s;
  return p;
}

void add_segment_click(CorvaneApp& app, tool::AddSegment& t, const PickRay& ray, double fov_y, double height) {
  const PickPoint picked = pick_point(app, ray, fov_y, height);
  if (picked.kind == PickPoint::Kind::None) return;
  if (!t.first_point) {
    t.first_point = PickTarget{
        picked.kind == PickPoint::Kind::Node ? PickTarget::Kind::Node : PickTarget::Kind::OnSegment, picked.id,
        picked.s};
    return;
  }
  // The stored target is turned back into a pick point, and the tool returns to its first phase
  // before the edit, so the next click always starts a new segment.
  const PickPoint first = point_of(*t.first_point);
  t.first_point.reset();  // whatever the outcome
  add_segment_between_points(app, first, picked);
}

// ---- DeleteNodes

// After a space: the joined segment carries evenly what the two segments
// carried with different loads per millimetre, in the cases named (one by
// name, several counted). Empty when they carried the same.
std::string evened_load_sentence(const Model& model, u64 joined, const std::vector<u64>& cases) {
  // When no case was evened the result is an empty string, so the caller can always append it.
  if (cases.empty()) return {};
  std::string where;
  if (cases.size() == 1) {
    const auto lc = model.cases.find(cases[0]);
    const std::string name = lc != model.cases.end() ? lc->second.name : fmt::format("{}", cases[0]);
    where = english() ? fmt::format("in case “{}”", name) : fmt::format("dans le cas « {} »", name);
  } else {
    where = fmt::format("{} {}", tr("dans", "in"), counted(cases.size(), tr("cas", "case"), tr("cas", "cases")));
  }
  return english() ? fmt::format(" The two segments carried different loads per mm {}: their sum is now spread "
                                 "evenly along segment {}.",
                                 where, joined)
                   : fmt::format(" Les deux segments portaient des charges par mm différentes {} : leur somme est "
                                 "désormais répartie uniformément le long du segment {}.",
                                 where, joined);
}

void delete_node_click(CorvaneApp& app, const PickRay& ray, double fov_y, double height) {
  const auto joint = pick_node(app.model, app.view, ray, fov_y, height);
  if (!joint) return;
  const u64 n = *joint;
  // The snapshot is taken before dissolve_node runs; the Refused branch drops it again.
  begin_edit(app);
  const Dissolved dissolved = dissolve_node(app.model, n);
  switch (dissolved.outcome) {
    case DissolveOutcome::NodeDeleted:
      app.status = english() ? fmt::format("Node {} deleted (isolated point).", n)
                             : fmt::format("Nœud {} supprimé (point isolé).", n);
      break;
    case DissolveOutcome::NodeAndSegmentsDeleted:
      app.status = english() ? fmt::format("Node {} deleted together with its segment.", n)
                             : fmt::format("Nœud {} supprimé avec son segment.", n);
      break;
    case DissolveOutcome::SegmentsJoined: {
      const u64 joined = dissolved.joined;
      app.status = (english() ? fmt::format("Node {} dissolved — segments merged into {}.", n, joined)
                              : fmt::format("Nœud {} dissous — segments fusionnés en {}.", n, joined)) +
                   evened_load_sentence(app.model, joined, dissolved.evened);
      break;
    }
    case DissolveOutcome::Refused:
      drop_snapshot(app);
      app.status = std::string(tr("Nœud relié à plus de deux segments — suppression refusée.",
                                  "Node linked to more than two segments — deletion refused."));
      break;
  }
  // The joint leaves the selection in every outcome, including Refused, where it still exists.
  app.view.selected_nodes.erase(n);
}

// ---- Project, MoveNode

void project_click(CorvaneApp& app, tool::Project& t, const PickRay& ray, double fov_y, double height) {
  if (!t.node) {
    // First click: the picked joint is stored, and a miss stores nullopt, which keeps the tool in
    // this phase.
    t.node = pick_node(app.model, app.view, ray, fov_y, height);
    return;
  }
  const auto target = pick_segment(app, ray, fov_y, height);
  if (!target) return;  // the chosen joint stays
  // Joint and flag are copied before the reset, so the tool is already back in its first phase
  // when link_node_to_segment runs.
  const u64 joint = *t.node;
  const bool orthogonal = t.orthogonal;
  t.node.reset();
  link_node_to_segment(app, joint, target->segment, orthogonal);
}

void move_click(CorvaneApp& app, tool::MoveNode& t, const PickRay& ray, double fov_y, double height) {
  if (!t.node) {
    t.node = pick_node(app.model, app.view, ray, fov_y, height);
    return;
  }
  const PickPoint target = pick_point(app, ray, fov_y, height);
  if (target.kind == PickPoint::Kind::None) return;
  const u64 joint = *t.node;
  t.node.reset();
  move_node_to_target(app, joint, target);
}

// ---- PullSegment, JointOnSegment, AddSensor

void pull_click(CorvaneApp& app, const PickRay& ray, double fov_y, double height) {
  // Selects only the picked joint, and a miss clears the joint selection; the model is not edited.
  if (const auto joint = pick_node(app.model, app.view, ray, fov_y, height)) {
    app.view.selected_nodes = {*joint};
  } else {
    app.view.selected_nodes.clear();
  }
}

void joint_on_segment_click(CorvaneApp& app, const PickRay& ray, double fov_y, double height) {
  const auto hit = pick_segment(app, ray, fov_y, height);
  if (!hit) return;
  begin_edit(app);
  const Segment segment = app.model.segments.at(hit->segment);
  const double length = segment_length(app.model, segment);
  const double t = effective_tolerance(app.model.settings);
  // A joint within the weld tolerance of an end would sit on that end.
  const bool near_end = t >= hit->s * length || t >= (1 - hit->s) * length;
  // For example, with a 1000 mm segment and a tolerance of 1 mm, s = 0.0005 lies 0.5 mm from the
  // start and is refused, while s = 0.5 splits the segment.
  const auto joint = near_end ? std::nullopt : split_segment_at(app.model, hit->segment, hit->s);
  // Both a near-end click and a split that returns no joint drop the snapshot and show the same
  // message.
  if (!joint) {
    drop_snapshot(app);
    app.status = std::string(tr("Point trop proche d'une extrémité — aucun nœud créé.",
                                "Point too close to an end — no joint created."));
    return;
  }
  app.view.selected_nodes = {*joint};
  bump_revision(app.model);
  app.status = english() ? fmt::format("Joint {} created on segment {}.", *joint, hit->segment)
                         : fmt::format("Nœud {} créé sur le segment {}.", *joint, hit->segment);
}

void add_sensor_click(CorvaneApp& app, const PickRay& ray, double fov_y, double height) {
  const auto joint = pick_node(app.model, app.view, ray, fov_y, height);
  if (!joint) return;
  // Only one sensor per joint: a second one on the same joint is refused before any snapshot is
  // taken.
  const bool watched = std::any_of(app.model.sensors.begin(), app.model.sensors.end(),
                                   [&](const Sensor& s) { return s.node == *joint; });
  if (watched) {
    app.status = std::string(tr("Ce nœud porte déjà un capteur.", "That joint already carries a sensor."));
    return;
  }
  begin_edit(app);
  // k is the new sensor's 1-based position in the list and is used for both its default name and
  // the status text.
  const std::size_t k = app.model.sensors.size() + 1;
  app.model.sensors.push_back(Sensor{default_sensor_name(k), *joint});
  bump_revision(app.model);
  app.status = english() ? fmt::format("Sensor {} placed on joint {}.", k, *joint)
                         : fmt::format("Capteur {} placé sur le nœud {}.", k, *joint);
}

}  // namespace

// The name is built in the interface language active at the call and is stored as a string in the
// sensor.
std::string default_sensor_name(std::size_t k) { return fmt::format("{} {}", tr("Capteur", "Sensor"), k); }

void click_view(CorvaneApp& app, const PickRay& ray, double fov_y, double height, bool ctrl) {
  ToolMode& mode = app.view.tool_mode;
  // Tools with a phase (AddSegment, Project, MoveNode) are passed by reference so that their
  // stored pick persists; AddSupport and AddLoad are passed as copies because they are only read.
  if (std::holds_alternative<tool::NoTool>(mode)) {
    select(app, ray, fov_y, height, ctrl);
  } else if (const auto* support = std::get_if<tool::AddSupport>(&mode)) {
    add_to_case(app, tool::AddSupport{*support}, ray, fov_y, height);
  } else if (const auto* load = std::get_if<tool::AddLoad>(&mode)) {
    add_to_case(app, tool::AddLoad{*load}, ray, fov_y, height);
  } else if (auto* segment = std::get_if<tool::AddSegment>(&mode)) {
    add_segment_click(app, *segment, ray, fov_y, height);
  } else if (std::holds_alternative<tool::DeleteNodes>(mode)) {
    delete_node_click(app, ray, fov_y, height);
  } else if (auto* project = std::get_if<tool::Project>(&mode)) {
    project_click(app, *project, ray, fov_y, height);
  } else if (auto* move = std::get_if<tool::MoveNode>(&mode)) {
    move_click(app, *move, ray, fov_y, height);
  } else if (std::holds_alternative<tool::PullSegment>(mode)) {
    pull_click(app, ray, fov_y, height);
  } else if (std::holds_alternative<tool::JointOnSegment>(mode)) {
    joint_on_segment_click(app, ray, fov_y, height);
  } else if (std::holds_alternative<tool::AddSensor>(mode)) {
    add_sensor_click(app, ray, fov_y, height);
  }
}

void keep_tool_phase_valid(CorvaneApp& app) {
  const Model& model = app.model;
  const auto segment_whole = [&](u64 id) {
    const auto it = model.segments.find(id);
    return it != model.segments.end() && model.nodes.contains(it->second.a) && model.nodes.contains(it->second.b);
  };
  ToolMode& mode = app.view.tool_mode;
  // Only the active tool is checked, and only when it holds a first-phase pick.
  if (auto* segment = std::get_if<tool::AddSegment>(&mode); segment && segment->first_point) {
    const PickTarget& p = *segment->first_point;
    // A stored node needs its joint to exist; a stored point on a segment needs the segment and
    // both of its end joints.
    const bool valid = p.kind == PickTarget::Kind::Node ? model.nodes.contains(p.id) : segment_whole(p.id);
    if (!valid) segment->first_point.reset();
  } else if (auto* project = std::get_if<tool::Project>(&mode); project && project->node) {
    if (!model.nodes.contains(*project->node)) project->node.reset();  // same orthogonal flag
  } else if (auto* move = std::get_if<tool::MoveNode>(&mode); move && move->node) {
    if (!model.nodes.contains(*move->node)) move->node.reset();
  }
}

}  // namespace corvane
