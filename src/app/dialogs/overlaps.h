#pragma once
// The overlapping-segments window: pairs of collinear segments that a CAD
// import found overlapping are settled one at a time: keep one of the two
// (the other goes, with any end joint it leaves without a segment), keep
// both, or keep everything. Interface thread only.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/model.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

inline constexpr ui::Color32 OVERLAP_FIRST_COLOR{255, 140, 15, 255};    // orange
inline constexpr ui::Color32 OVERLAP_SECOND_COLOR{15, 205, 240, 255};   // cyan

using SegmentPair = std::pair<u64, u64>;

// The pair shown: the first pair of the list whose two segments both exist,
// the number of such pairs, and the lengths (mm) of its segments.
struct CurrentOverlap {
  SegmentPair pair;
  std::size_t live = 0;
  double first_length = 0, second_length = 0;
  bool operator==(const CurrentOverlap&) const = default;
};
std::optional<CurrentOverlap> current_overlap(const Model& model, const std::vector<SegmentPair>& pairs);

// What the window's buttons chose in one frame.
struct OverlapChoice {
  enum class Kind : std::uint8_t { None, DeleteSegment, KeepBoth, KeepAll };
  Kind kind = Kind::None;
  u64 segment = 0;  // the one to delete
};

// The body.
void show_overlap_window(ui::Context& ctx, std::size_t live, u64 first, double first_length, u64 second,
                         double second_length, OverlapChoice& choice);

// The choice made for the current pair: keep everything empties the list;
// keep both removes every pair equal to the current one; deleting a segment
// is one undo step that removes it and those of its end joints (its `a` end
// first) no remaining segment uses, says so in the status line and removes
// the pair like keep both. Pairs naming the deleted segment stay in the list
// and are skipped from then on.
void apply_overlap_choice(CorvaneApp& app, const SegmentPair& current, const OverlapChoice& choice);

// The window "Segments superposés" at the top centre of the central area,
// 60 points down, while no import report is shown and a pair is live; then
// its choice is applied.
void show_overlaps(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
