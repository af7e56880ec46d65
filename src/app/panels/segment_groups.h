#pragma once
// The segments of the model sorted into one group per section, for the
// Model tab: titles, rows, and the hide, show and select actions, which
// change only the view state.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/viewport/view_state.h"
#include "core/model.h"

namespace corvane {

// Rows drawn per group at most; the actions still take the whole group.
inline constexpr std::size_t kGroupRowLimit = 200;

struct SegmentGroup {
  std::optional<u64> section;  // the key; none for the segments without section
  std::string name;            // "(sans section)", the section's name, or "Section {id}"
  std::vector<u64> segments;   // ascending
  std::size_t hidden = 0;      // how many of them are hidden
};

// The groups of this frame: the one without section first, then by
// ascending section identifier.
std::vector<SegmentGroup> segment_groups(const Model& model, const std::set<u64>& hidden_segments);

// "{name} — {n}{suffix}": " (masqué)" when all are hidden, " ({k} masqués)"
// when some are.
std::string segment_group_title(const SegmentGroup& group);

// "Segment {id} — {length}", the length in the display unit with 0 decimals.
std::string segment_row_text(const Model& model, u64 segment_id);

// Hides (and deselects) or shows every segment of the group. Returns the
// status line; none for an empty group.
std::optional<std::string> set_group_hidden(ViewState& view, const SegmentGroup& group, bool hide);

// The segment selection becomes the group's segments that are not hidden.
void select_group(ViewState& view, const SegmentGroup& group);

// A click on a segment's row: without Ctrl the selection is emptied first,
// then the segment is removed when its row was drawn selected, else added.
void click_segment_row(ViewState& view, u64 segment_id, bool was_selected, bool ctrl);

}  // namespace corvane
