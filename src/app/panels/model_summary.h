#pragma once
// Read-outs of the left panel drawn from figures the panel hands over: the
// model's figures at the top of the Model tab, the warning about segments
// that still lack a section or a material, and the body of the reactions
// table of the results summary.

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/solver/recovery.h"
#include "framework/context.h"

namespace corvane {

// ------------------------------------------------------------ texts and actions

// A figure tile: the value over its caption (the tile writes it upper case).
struct SummaryTile {
  std::string value;
  std::string caption;
  bool operator==(const SummaryTile&) const = default;
};
// Segments, joints, mass ("{:.1} kg"), left to right.
std::array<SummaryTile, 3> model_summary_texts(std::size_t joints, std::size_t segments, double mass_kg);

// "3 segments sans section/matériau"
std::string unassigned_warning_text(std::size_t n);
// Whether a segment is unassigned: not a rigid link, and lacking a section or
// a material (or both); a disabled segment counts too.
bool is_unassigned(const Segment& segment);
// The unassigned segments.
std::set<u64> unassigned_segments(const std::map<u64, Segment>& segments);

// A reaction force component: sign always written, no decimals ("+1234",
// "-0" for −0.3, "+0").
std::string reaction_force_text(double newtons);
// "nœud", "Fx [N]", "Fy [N]", "Fz [N]".
std::array<std::string, 4> reactions_header();
// At most this many reactions are listed.
inline constexpr std::size_t kReactionRows = 12;
// The joint identifier, then the three force components.
std::array<std::string, 4> reaction_row(const Reaction& reaction);

// ------------------------------------------------------------ drawing

// Three figure tiles in a horizontal row: segments, joints and mass (kg).
void model_summary_tiles(ui::Context& ctx, std::size_t joints, std::size_t segments, double mass_kg);

// The warning callout for `n` unassigned segments and its link "Voir", in a
// horizontal row; a click on the link makes `selected_segments` exactly the
// unassigned segments (view state only: no snapshot, no revision).
void unassigned_segments_warning(ui::Context& ctx, std::size_t n, const std::map<u64, Segment>& segments,
                                 std::set<u64>& selected_segments);

// The grid "reactions" (4 columns): the header and at most the first twelve
// reactions. The caller draws it only for a non-empty list.
void reactions_table_rows(ui::Context& ctx, const std::vector<Reaction>& reactions);

}  // namespace corvane
