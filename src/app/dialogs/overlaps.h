#pragma once
// The overlapping-segments window: pairs of segments overlapping along a
// line that Lier or a CAD import left for the user (members that carry
// different data) are settled one at a time. For each member the window
// shows what it carries — section, material, orientation, loads, the cases
// and configurations where it is deactivated — and the user keeps one of
// the two (the other leaves the model, handing its loads to the one kept),
// keeps both, or keeps everything. Interface thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/waiting_pairs.h"
#include "core/model.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

inline constexpr ui::Color32 OVERLAP_FIRST_COLOR{255, 140, 15, 255};    // orange
inline constexpr ui::Color32 OVERLAP_SECOND_COLOR{15, 205, 240, 255};   // cyan

// The pair shown on a list checked against the model
// (refresh_waiting_pairs): its first pair whose two segments exist, the
// number of pairs listed, and the lengths (mm) of its segments.
struct CurrentOverlap {
  SegmentPair pair;
  std::size_t live = 0;
  double first_length = 0, second_length = 0;
  bool operator==(const CurrentOverlap&) const = default;
};
std::optional<CurrentOverlap> current_overlap(const Model& model, const std::vector<SegmentPair>& pairs);

// ---- what the window shows

struct OverlapMemberView {
  std::string title;  // "Segment 12 — 1000 mm (orange)", the same in both languages
  ui::Color32 colour;
  // What it carries, one line each: section, material, orientation (with
  // its subdivisions and flags), loads (one line per load, at most
  // kOverlapLoadLines, then how many more), where it is deactivated.
  std::vector<std::string> lines;
  std::string keep;  // "Conserver 12"
  bool operator==(const OverlapMemberView&) const = default;
};

struct OverlapWindowView {
  std::string count;     // "3 paire(s) à arbitrer"
  std::string question;
  OverlapMemberView first, second;
  std::string keep_both, keep_all;
  bool operator==(const OverlapWindowView&) const = default;
};

inline constexpr std::size_t kOverlapLoadLines = 6;

// The window's texts for `waiting` pairs, the first of which is made of
// these two members, in the interface language and the length unit.
OverlapWindowView overlap_window_view(std::size_t waiting, const MemberFacts& first, const MemberFacts& second);

// What the window's buttons chose in one frame.
struct OverlapChoice {
  enum class Kind : std::uint8_t { None, DeleteSegment, KeepBoth, KeepAll };
  Kind kind = Kind::None;
  u64 segment = 0;  // the one to delete
};

// The body: user texts (names of sections, cases, configurations) drawn as
// they are; the buttons' identities fixed.
void show_overlap_window(ui::Context& ctx, const OverlapWindowView& view, const SegmentPair& pair,
                         OverlapChoice& choice);

// ---- what the choices do

// "Conserver": segment `left` of the pair leaves the model in favour of the
// other, `kept`, as one undo step: its distributed loads go to `kept` (each
// case's total unchanged, turned into its axes; leave_out_in_favour_of), it
// leaves the cases' deactivated sets and the configurations, and those of
// its end joints that no remaining segment uses go (a pair that shares its
// joints loses none). Every entry of the pair leaves the list, and the view
// forgets the segment. The status line says what was handed over and
// removed. Nothing when either segment is missing.
void keep_member(CorvaneApp& app, u64 kept, u64 left);

// The choice made for the current pair: keep everything (keep_every_pair),
// keep both (keep_both_members) or keep one (keep_member). Run as a command
// (UserAction::OverlapChoice): a fault takes it back whole and says so.
void apply_overlap_choice(CorvaneApp& app, const SegmentPair& current, const OverlapChoice& choice);

// The window "Segments superposés" at the top centre of the central area,
// 60 points down, while no import report is shown and a pair waits (the
// list checked against the model first, once per change); then its choice
// is applied.
void show_overlaps(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
