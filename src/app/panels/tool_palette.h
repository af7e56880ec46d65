#pragma once
// The wireframe tool tiles of the Model tab: seven tiles that switch the
// click tool of the 3D view, and "Nouveau", which adds a 1 m beam along X
// from the origin at once.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/viewport/view_state.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// The seven tool tiles, in the order they are drawn.
enum class ToolTile : std::uint8_t { Segment, DeleteNodes, Project, Extend, MoveNode, PullSegment, JointOnSegment };

struct ToolTileText {
  ToolTile tile;
  std::string_view icon;  // a name of the framework's icon set
  std::string_view label_fr, label_en;
  std::string_view hover_fr, hover_en;
};

extern const std::array<ToolTileText, 7> TOOL_TILES;

// Whether the tile is shown selected under the active tool.
bool tool_tile_selected(const ToolMode& tool, ToolTile tile);
// The tool a click on the (unselected) tile starts, with no joint or point
// picked yet.
ToolMode tile_tool(ToolTile tile);

// One tool tile: an icon tile of `width` points with its hover text. None
// when not clicked in this frame; when clicked, NoTool for a selected tile,
// else `tool`.
std::optional<ToolMode> tool_tile(ui::Context& ctx, float width, bool selected, const ToolMode& tool,
                                  std::string_view icon, std::string_view label, std::string_view hover);

// The "Nouveau" tile (never selected) with its hover text; true when clicked.
bool new_beam_tile(ui::Context& ctx, float width);

// "Nouveau": one undo step that adds a segment from a joint at the origin
// (the first joint within the weld tolerance of it in identifier order, else
// a new one) to a new joint at (1000, 0, 0), selects the segment and its far
// joint and fits the camera to the whole model. Returns the status line; a
// project without identifiers left is not changed.
std::string add_one_metre_beam(CorvaneApp& app);

}  // namespace corvane
