/*
 * Places a joint at the view's typed position as one tentative edit and turns each outcome of
 * add_node_at into a status line.
 */
#include "app/panels/add_joint.h"

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/panels/panel_edits.h"
#include "app/shell/language.h"
#include "app/shell/units.h"
#include "app/state.h"

namespace corvane {

// The outcome is one of three alternatives: a created joint, a joint placed on a segment, or an
// existing joint at that position.
std::string placed_joint_status(const PlaceNodeOutcome& outcome, const Vec3& pos) {
  if (const auto* created = std::get_if<place_node::Created>(&outcome)) {
    return fmt::format("{} {} {} ({}, {}, {}).", tr("Nœud", "Joint"), created->node, tr("créé en", "created at"),
                       format_length_number(pos[0], 1), format_length_number(pos[1], 1),
                       format_length_number(pos[2], 1));
  }
  if (const auto* split = std::get_if<place_node::OnSegment>(&outcome)) {
    return fmt::format("{} {} {} {}, {}", tr("Nœud", "Joint"), split->node,
                       tr("créé sur le segment", "created on segment"), split->segment,
                       tr("coupé en deux et soudé.", "split in two and welded."));
  }
  // Neither of the other alternatives matched, so the outcome is the existing-joint case.
  const auto& existing = std::get<place_node::Existing>(outcome);
  return fmt::format("{} {} {}", tr("Le nœud", "Joint"), existing.node,
                     tr("existe déjà à cette position (tolérance de soudure) — sélectionné, rien de créé.",
                        "already exists at this position (weld tolerance) — selected, nothing created."));
}

std::string place_joint_at_typed_position(CorvaneApp& app) {
  const Vec3 p = app.view.new_node_position;
  TentativeEdit edit(app);
  const std::optional<PlaceNodeOutcome> outcome = add_node_at(app.model, p);
  // With no outcome (no identifier left), the tentative edit is taken back so the model stays
  // unchanged.
  if (!outcome) {
    edit.take_back();
    return no_identifier_left_status();
  }
  // Every alternative carries a `node` field, so one generic lambda extracts the joint's
  // identifier.
  const u64 joint = std::visit([](const auto& o) { return o.node; }, *outcome);
  app.view.selected_nodes = {joint};
  // Finding an existing joint changed nothing in the model, so the snapshot is dropped and no
  // empty undo step remains.
  if (std::holds_alternative<place_node::Existing>(*outcome)) drop_snapshot(app);
  return placed_joint_status(*outcome, p);
}

}  // namespace corvane
