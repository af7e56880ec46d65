/*
 * Supplies the tool tiles' texts, their highlight test and click handling, and carries out the
 * "Nouveau" beam. TOOL_TILES gives each tile its icon and both languages' label and hover text.
 * tool_tile draws one tile and turns a click into a ToolMode, tool_tile_selected decides the
 * highlight from the active ToolMode, and tile_tool builds a fresh mode for a tile. new_beam_tile
 * only reports its click; add_one_metre_beam then edits the model inside one tentative edit,
 * updates the selection and camera, and returns the status line.
 */
#include "app/panels/tool_palette.h"

#include <fmt/format.h>

#include "app/commands/editing.h"
#include "app/panels/panel_edits.h"
#include "app/shell/language.h"
#include "app/state.h"
#include "app/viewport/camera.h"
#include "framework/kit.h"
#include "framework/widgets.h"

namespace corvane {

// One entry per ToolTile, in enum order; Project and Extend both start tool::Project and differ
// only in its orthogonal flag, as tile_tool shows.
const std::array<ToolTileText, 7> TOOL_TILES = {{
    {ToolTile::Segment, "plus", "Segment", "Segment",
     "Créer un segment droit entre deux points : nœuds existants ou points glissants sur des segments (coupés et "
     "liés au passage)",
     "Create a straight segment between two points: existing nodes or sliding points on segments (split and linked "
     "on the fly)"},
    {ToolTile::DeleteNodes, "trash-2", "Nœud", "Node",
     "Supprimer les nœuds cliqués, l'un après l'autre, jusqu'à Échap ou un nouveau clic sur la tuile : sur 1 "
     "segment → les deux disparaissent ; sur 2 segments → ils fusionnent en un seul ; sur plus → refusé",
     "Delete the nodes clicked, one after another, until Escape or another click on the tile: on 1 segment → both "
     "go; on 2 segments → they merge into one; on more → refused"},
    {ToolTile::Project, "crosshair", "Projeter", "Project",
     "Créer un nœud sur un segment par projection orthogonale d'un autre nœud (cliquer le nœud, puis le segment "
     "cible)",
     "Create a joint on a segment by orthogonal projection of another node (click the node, then the target "
     "segment)"},
    {ToolTile::Extend, "move-up-right", "Prolonger", "Extend",
     "Prolonger un tube jusqu'à un segment : cliquer le nœud, puis le segment cible. Le segment porteur le mieux "
     "aligné est prolongé — un nœud est créé sur la cible et relié au nœud de départ par un segment de même section "
     "et même matériau",
     "Extend a tube up to a segment: click the node, then the target segment. The best-aligned carrying segment is "
     "extended — a joint is created on the target and joined to the start node by a segment of the same section and "
     "material"},
    {ToolTile::MoveNode, "arrow-right", "Déplacer", "Move",
     "Déplacer un nœud vers un autre nœud (fusion) ou sur un point d'un segment (coupé et lié)",
     "Move a node onto another node (merge) or onto a point of a segment (split and linked)"},
    {ToolTile::PullSegment, "move-horizontal", "Tirer", "Pull",
     "Tirer un segment depuis un nœud selon X, Y ou Z : cliquer le nœud, puis glisser la poignée de l'axe — la "
     "longueur s'affiche pendant le tirage (Ctrl : pas de 10 mm)",
     "Pull a segment from a joint along X, Y or Z: click the joint, then drag the axis handle — the length is shown "
     "while dragging (Ctrl: 10 mm steps)"},
    {ToolTile::JointOnSegment, "circle-dot", "Nœud/seg.", "Joint/seg.",
     "Créer un nœud sur un segment à l'endroit cliqué (le segment est coupé en deux)",
     "Create a joint on a segment where clicked (the segment is split in two)"},
}};

namespace {

// Hover text of the Nouveau tile: the beam is added to the current model, which is not emptied,
// and one undo removes it.
constexpr std::string_view kNewBeamHoverFr =
    "Créer une poutre de 1 m depuis l'origine, selon X, sans section — de quoi démarrer un modèle à la souris. "
    "N'efface rien : le segment s'ajoute au modèle courant et Ctrl+Z l'annule (Fichier → Nouveau vide le projet).";
constexpr std::string_view kNewBeamHoverEn =
    "Create a 1 m beam from the origin along X, without a section — enough to start a model with the mouse. Erases "
    "nothing: the segment is added to the current model and Ctrl+Z undoes it (File → New empties the project).";

// The tail of the status line keeps its run of 18 spaces in both languages.
constexpr std::string_view kNewBeamTailFr =
    "selon X depuis l'origine — affecter une section, ou tirer la suite                  avec les poignées.";
constexpr std::string_view kNewBeamTailEn =
    "along X from the origin — assign a section, or pull the next one                  with the handles.";

// Length of the Nouveau beam along X in millimetres; it is both the X of the far joint and the
// number printed in the status line.
constexpr double kBeamLength = 1000.0;  // mm

}  // namespace

// Each tile maps to one alternative of ToolMode, except Project and Extend, which share
// tool::Project: an active Project{orthogonal = false} highlights Extend and not Project.
bool tool_tile_selected(const ToolMode& tool, ToolTile tile) {
  switch (tile) {
    case ToolTile::Segment: return std::holds_alternative<tool::AddSegment>(tool);
    case ToolTile::DeleteNodes: return std::holds_alternative<tool::DeleteNodes>(tool);
    case ToolTile::Project:
    case ToolTile::Extend: {
      const auto* p = std::get_if<tool::Project>(&tool);
      return p && p->orthogonal == (tile == ToolTile::Project);
    }
    case ToolTile::MoveNode: return std::holds_alternative<tool::MoveNode>(tool);
    case ToolTile::PullSegment: return std::holds_alternative<tool::PullSegment>(tool);
    case ToolTile::JointOnSegment: return std::holds_alternative<tool::JointOnSegment>(tool);
  }
  // Reached only for a value outside the enumerators; every listed tile returns inside the switch.
  return false;
}

// Each tool starts with nothing picked; Project's optional member is left empty.
ToolMode tile_tool(ToolTile tile) {
  switch (tile) {
    case ToolTile::Segment: return tool::AddSegment{};
    case ToolTile::DeleteNodes: return tool::DeleteNodes{};
    case ToolTile::Project: return tool::Project{true, std::nullopt};
    case ToolTile::Extend: return tool::Project{false, std::nullopt};
    case ToolTile::MoveNode: return tool::MoveNode{};
    case ToolTile::PullSegment: return tool::PullSegment{};
    case ToolTile::JointOnSegment: return tool::JointOnSegment{};
  }
  // Reached only for a value outside the enumerators.
  return tool::NoTool{};
}

std::optional<ToolMode> tool_tile(ui::Context& ctx, float width, bool selected, const ToolMode& tool,
                                  std::string_view icon, std::string_view label, std::string_view hover) {
  // Known by its icon's name, which is fixed in both languages.
  const ui::Response r = ui::icon_tile(ctx, width, icon, label, selected, ui::WidgetId(icon));
  ui::hover_text(ctx, hover);
  if (!r.clicked) return std::nullopt;
  // A click on the highlighted tile leaves the tool (NoTool), so the tile toggles; a click on any
  // other tile makes the caller's `tool` active.
  return selected ? ToolMode{tool::NoTool{}} : tool;
}

bool new_beam_tile(ui::Context& ctx, float width) {
  const std::string_view label = tr("Nouveau", "New");
  // Always passed as unselected, because the tile performs an action at once instead of starting a
  // tool; its ID "ruler" stays the same in both languages.
  const ui::Response r = ui::icon_tile(ctx, width, "ruler", label, false, ui::WidgetId("ruler"));
  ui::hover_text(ctx, tr(kNewBeamHoverFr, kNewBeamHoverEn));
  return r.clicked;
}

std::string add_one_metre_beam(CorvaneApp& app) {
  // Every model change below belongs to this tentative edit, so on failure the partial additions
  // are taken back as a whole.
  TentativeEdit edit(app);
  Model& m = app.model;
  // Joints within this distance of the origin count as being at the origin, so an existing one is
  // reused instead of a second joint being placed there.
  const double t = effective_tolerance(m.settings);
  std::optional<u64> start;
  // Takes the first joint in m.nodes' iteration order whose distance from the origin is within the
  // tolerance; any later ones are ignored.
  for (const auto& [id, node] : m.nodes) {
    if (norm(node.pos) <= t) {
      start = id;
      break;
    }
  }
  if (!start) start = add_node(m, {0, 0, 0});
  // Each step runs only when the one before it gave an identifier, so a single empty result leaves
  // `segment` empty.
  const std::optional<u64> end = start ? add_node(m, {kBeamLength, 0, 0}) : std::nullopt;
  const std::optional<u64> segment = end ? add_segment(m, *start, *end) : std::nullopt;
  // When identifiers run out at any step, the edit is taken back, so the project is left as it was
  // and the revision is not raised.
  if (!segment) {
    edit.take_back();
    return no_identifier_left_status();
  }
  m.segments.at(*segment).source = "manuel";
  // The revision is raised only once the segment exists and its source is set.
  bump_revision(m);
  app.view.selected_segments = {*segment};
  // The far joint at (1000, 0, 0) is selected, which matches the status line's hint to pull the
  // next segment with the handles.
  app.view.selected_nodes = {*end};
  // Fits the camera to the whole model, not just to the new beam.
  camera_fit(app.camera, m);
  // For segment 7 in English this gives "Segment 7 created: 1000 mm along X from the origin — …";
  // {:.0f} prints the length without decimals.
  return fmt::format("Segment {} {} {:.0f} mm {}", *segment, tr("créé :", "created:"), kBeamLength,
                     tr(kNewBeamTailFr, kNewBeamTailEn));
}

}  // namespace corvane
