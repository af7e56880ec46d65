#pragma once
// The left panel in the results view: the solved cases, where a click picks
// the case the view and the other result screens show, and for that active
// case its sensor readings, its most stressed segments and its support
// reactions. What is shown is the pure view below; the drawing lays it out
// and applies a click after the last row of its list.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/viewport/view_state.h"
#include "core/mesh.h"
#include "core/model.h"
#include "core/solver/recovery.h"
#include "core/solver/sensors.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// A segment among the most stressed of a case.
struct CriticalSegment {
  u64 segment = 0;
  double max_von_mises = 0;     // MPa, largest over its stations, from 0
  double min_safety_factor = 0; // smallest over its stations, from +infinity
  bool operator==(const CriticalSegment&) const = default;
};

// At most this many critical segments are listed.
inline constexpr std::size_t kCriticalSegmentCount = 6;

// The segments of the mesh (identifier order) with their largest stress and
// smallest safety factor over the elements that have a result in this case
// (indices beyond the result's list are skipped); only those stressed above
// 0, the most stressed first (equal stresses keep identifier order), at most
// six. A NaN stress or safety factor never replaces a value.
std::vector<CriticalSegment> critical_segments(const Mesh& mesh, const CaseResult& result);

// One solved-case card.
struct SolvedCaseCard {
  u64 case_id = 0;
  // The model case's name, or the identifier in decimal when the model no
  // longer has that case.
  std::string name;
  bool active = false;
  double max_von_mises = 0;
  double min_safety_factor = 999;
  bool operator==(const SolvedCaseCard&) const = default;
};
std::vector<SolvedCaseCard> solved_case_cards(const Model& model, const StaticResults& results,
                                              std::optional<u64> active_case);

// "… 3 autres" / "… 3 more" for the reactions beyond the twelfth; none
// without any.
std::optional<std::string> more_reactions_text(std::size_t reactions);

// What the summary shows in one frame.
struct ResultsSummaryView {
  std::vector<SolvedCaseCard> cards;
  // The sections of the active case: the results are current, a case is
  // active and the results hold it.
  bool active_details = false;
  // Readings of every sensor (with a mesh and at least one sensor).
  std::vector<SensorReading> readings;
  // With a mesh.
  std::vector<CriticalSegment> critical;
  std::vector<Reaction> reactions;
};
ResultsSummaryView results_summary_view(const CorvaneApp& app);

// Clicks, applied after the last row of their list.
// A solved-case card: the case becomes the active case.
void choose_solved_case(ViewState& view, u64 case_id);
// A sensor card: its joint alone is selected, the segment selection emptied.
void select_sensor_joint(ViewState& view, u64 node);
// A critical segment: that segment alone is selected, the joints stay.
void select_critical_segment(ViewState& view, u64 segment);

// Drawn only while static results exist.
void results_summary(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
