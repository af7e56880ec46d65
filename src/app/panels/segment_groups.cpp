/*
 * Groups the model's segments by section for the segments panel, builds each group's title and
 * each row's text, and applies the panel's actions to the view state. The actions are hiding or
 * showing a group, selecting a group and clicking a row. Groups come out with "(no section)"
 * first, then in section identifier order. Within a group, segments keep the iteration order of
 * model.segments.
 */
#include "app/panels/segment_groups.h"

#include <map>

#include <fmt/format.h>

#include "app/shell/language.h"
#include "app/shell/units.h"

namespace corvane {

std::vector<SegmentGroup> segment_groups(const Model& model, const std::set<u64>& hidden_segments) {
  // std::optional orders "none" before every identifier.
  std::map<std::optional<u64>, SegmentGroup> by_key;
  for (const auto& [id, segment] : model.segments) {
    // The first segment of a section creates its group; `section` and `name` are filled in
    // afterwards.
    SegmentGroup& g = by_key[segment.section];
    g.segments.push_back(id);
    if (hidden_segments.contains(id)) ++g.hidden;
  }
  std::vector<SegmentGroup> out;
  out.reserve(by_key.size());
  for (auto& [key, group] : by_key) {
    group.section = key;
    if (!key) {
      group.name = tr("(sans section)", "(no section)");
    } else if (const auto it = model.sections.find(*key); it != model.sections.end()) {
      group.name = it->second.name;
    } else {
      // Used when a segment still refers to a section the model no longer has.
      group.name = fmt::format("Section {}", *key);
    }
    out.push_back(std::move(group));
  }
  return out;
}

std::string segment_group_title(const SegmentGroup& group) {
  const std::size_t n = group.segments.size();
  std::string suffix;
  // The n > 0 guard keeps an empty group from reading as hidden. For example, 5 segments with 2
  // hidden give "Name — 5 (2 hidden)".
  if (n > 0 && group.hidden == n) {
    suffix = tr(" (masqué)", " (hidden)");
  } else if (group.hidden > 0) {
    suffix = fmt::format(" ({} {})", group.hidden, tr("masqués", "hidden"));
  }
  return fmt::format("{} — {}{}", group.name, n, suffix);
}

std::string segment_row_text(const Model& model, u64 segment_id) {
  const auto it = model.segments.find(segment_id);
  // A missing segment is shown with length 0 instead of failing.
  const double length = it == model.segments.end() ? 0.0 : segment_length(model, it->second);
  return fmt::format("Segment {} — {}", segment_id, format_length(length, 0));
}

std::optional<std::string> set_group_hidden(ViewState& view, const SegmentGroup& group, bool hide) {
  if (group.segments.empty()) return std::nullopt;
  for (u64 id : group.segments) {
    if (hide) {
      view.hidden_segments.insert(id);
      // Hiding also deselects, so no hidden segment stays selected.
      view.selected_segments.erase(id);
    } else {
      view.hidden_segments.erase(id);
    }
  }
  return fmt::format("{} : {} {}", group.name, group.segments.size(),
                     hide ? tr("segments masqués.", "segments hidden.")
                          : tr("segments réaffichés.", "segments shown again."));
}

void select_group(ViewState& view, const SegmentGroup& group) {
  view.selected_segments.clear();
  for (u64 id : group.segments) {
    // Only visible members are selected; any previous selection is dropped.
    if (!view.hidden_segments.contains(id)) view.selected_segments.insert(view.selected_segments.end(), id);
  }
}

void click_segment_row(ViewState& view, u64 segment_id, bool was_selected, bool ctrl) {
  // Without Ctrl the selection is cleared first, so clicking an already selected row leaves
  // nothing selected.
  if (!ctrl) view.selected_segments.clear();
  if (was_selected) {
    view.selected_segments.erase(segment_id);
  } else {
    view.selected_segments.insert(segment_id);
  }
}

}  // namespace corvane
