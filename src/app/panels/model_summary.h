#pragma once
// Read-outs at the top of the Model tab: the model's figures and the warning
// about segments that still lack a section or a material.

#include <cstddef>
#include <map>
#include <set>

#include "core/model.h"
#include "framework/context.h"

namespace corvane {

// Three figure tiles in a horizontal row: segments, joints and mass (kg).
void model_summary_tiles(ui::Context& ctx, std::size_t joints, std::size_t segments, double mass_kg);

// The warning callout for `n` unassigned segments and its link, in a
// horizontal row; the link writes `selected_segments`.
void unassigned_segments_warning(ui::Context& ctx, std::size_t n, const std::map<u64, Segment>& segments,
                                 std::set<u64>& selected_segments);

}  // namespace corvane
