#pragma once
// The inspector: the right-hand panel that shows what is selected and edits
// it in place. From top to bottom: the caption, the row of hidden segments,
// the block of a single selected joint with its coordinates, then either the
// empty-selection help or the block of the selected segments (header,
// properties, actions and the results of the active load case).
//
// Everything is recomputed from the application state every frame. The texts,
// enabled states and looks come from the pure functions below; the edits are
// functions on the application state; show_inspector only draws them through
// the kit.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/solver/recovery.h"
#include "framework/context.h"
#include "framework/widgets.h"

namespace corvane {

struct CorvaneApp;
struct ViewState;

// ---------------------------------------------------------------- layout

// Which blocks the inspector draws, top to bottom (the results section has
// conditions of its own, read after the actions of the frame).
struct InspectorPlan {
  bool hidden_row = false;        // "{n} segments cachés" and "Montrer tout"
  std::optional<u64> joint;       // the joint block: exactly one selected joint that exists
  bool empty_selection = false;   // "Aucune sélection." and the mouse help
  bool segment_header = false;    // count, length and mass
  bool segment_body = false;      // properties and actions: the first selected segment exists
  bool operator==(const InspectorPlan&) const = default;
};
InspectorPlan inspector_plan(const Model& model, const ViewState& view);

// ---------------------------------------------------------------- joint block

// "Nœud 12" / "Joint 12".
std::string joint_title(u64 joint);
// Segments with an end on the joint (one with both ends on it counts once).
std::size_t attached_segment_count(const Model& model, u64 joint);
// "3 segment(s) attaché(s)".
std::string attached_segments_text(std::size_t n);
// "X [mm]" or "X [m]" by the length display unit.
std::string coordinate_label(char axis);

// The segments on the joint whose subdivisions equal the automatic count for
// their present length: those follow a move of the joint.
std::vector<u64> segments_following_joint(const Model& model, u64 joint);
// Writes the joint's position; the listed segments get the automatic count
// for their new length, every other count stays. Revision + 2. Nothing when
// the joint does not exist.
void move_joint(Model& model, u64 joint, const Vec3& position, const std::vector<u64>& following);

// ---------------------------------------------------------------- segment block

// The selection as the segment block reads it in one frame.
struct SegmentSelection {
  std::vector<u64> ids;          // ascending, identifiers missing from the model included
  std::optional<Segment> first;  // copy of the first identifier's record, when it exists
};
SegmentSelection segment_selection(const Model& model, const std::set<u64>& selected);

// The header: "2 segments", "2000 mm · 4.92 kg", and "Origine : …" for one
// segment with a source.
struct SegmentHeader {
  std::string count;
  std::string summary;
  std::optional<std::string> origin;
  bool operator==(const SegmentHeader&) const = default;
};
SegmentHeader segment_header(const Model& model, const std::set<u64>& selected);
// Summed length (mm) of the selected segments that exist, rigid and disabled
// ones included.
double selected_length(const Model& model, const std::set<u64>& selected);
// Mass (kg) of the selected segments that exist, are not rigid and whose
// section and own material exist; disabled ones count.
double selected_mass(const Model& model, const std::set<u64>& selected);

// ---------------------------------------------------------------- properties

// True when every selected identifier exists and its section (material)
// equals the first segment's.
bool same_section(const Model& model, const SegmentSelection& selection);
bool same_material(const Model& model, const SegmentSelection& selection);
// A section as its entry reads: the name, or "name — material" when its
// linked material exists.
std::string section_entry_text(const Model& model, const Section& section);
// Shown texts of the two combo boxes.
std::string section_combo_text(const Model& model, const SegmentSelection& selection, bool uniform);
std::string material_combo_text(const Model& model, const SegmentSelection& selection, bool uniform);
// True when every selected identifier exists and is a rigid link.
bool all_rigid(const Model& model, const SegmentSelection& selection);

// Degrees shown for an orientation: the roll angle × 57.29577951308232, 0
// for the others.
double roll_degrees(const BeamOrientation& orientation);

// The edits of the property grid. Each takes one undo snapshot (the drags:
// only when `snapshot` is set, at the first change of a gesture), writes
// every selected segment that exists and raises the revision by one.
// A section with a linked material that exists brings that material along.
void assign_section(CorvaneApp& app, const std::vector<u64>& ids, u64 section);
void assign_material(CorvaneApp& app, const std::vector<u64>& ids, u64 material);
void assign_subdivisions(CorvaneApp& app, const std::vector<u64>& ids, u32 subdivisions, bool snapshot);
// Nothing when the first segment is already automatic.
void assign_auto_orientation(CorvaneApp& app, const SegmentSelection& selection);
void assign_roll(CorvaneApp& app, const std::vector<u64>& ids, double degrees, bool snapshot);
void assign_rigid(CorvaneApp& app, const std::vector<u64>& ids, bool rigid);

// ---------------------------------------------------------------- actions

// "{n} segments cachés" ("1 segment caché" for one).
std::string hidden_segments_text(std::size_t n);
// Empties the hidden set; status "Tous les segments sont de nouveau
// visibles.". A view matter: no snapshot, no revision.
void show_all_segments(CorvaneApp& app);

enum class SegmentAction : std::uint8_t {
  MirrorXY, MirrorXZ, MirrorYZ, Deactivate, CaseDeactivate, Hide, Sensor, Delete
};
inline constexpr SegmentAction SEGMENT_ACTIONS[] = {
    SegmentAction::MirrorXY, SegmentAction::MirrorXZ, SegmentAction::MirrorYZ, SegmentAction::Deactivate,
    SegmentAction::CaseDeactivate, SegmentAction::Hide, SegmentAction::Sensor, SegmentAction::Delete};

struct ActionButton {
  std::string text;
  ui::ButtonKind kind = ui::ButtonKind::Quiet;
  std::string tooltip;  // empty: none
  bool operator==(const ActionButton&) const = default;
};
// The button as it reads now; none when it is not drawn (the per-case switch
// without an active case that exists).
std::optional<ActionButton> action_button(const CorvaneApp& app, const std::vector<u64>& ids, SegmentAction action);
// Runs the action on the selection as it stands now.
void run_segment_action(CorvaneApp& app, const std::vector<u64>& ids, SegmentAction action);

// ---------------------------------------------------------------- results

// The stations of one segment's elements in one case, reduced.
struct SegmentReduction {
  double max_von_mises = 0;                                      // MPa
  double min_safety_factor = std::numeric_limits<double>::infinity();
  double extreme_axial = 0;                                      // N, sign kept
  double max_moment = 0;                                         // N·mm, √(my² + mz²)
  double strain_energy = 0;                                      // N·mm
  std::size_t elements = 0;                                      // element results present
};
// Indices beyond the result's list, or whose element result is absent, are
// skipped; a NaN never replaces a value in the four comparisons.
SegmentReduction reduce_segment_results(const std::vector<u64>& element_indices, const CaseResult& result);

// Role of a safety factor: danger below 1, warning below 2, else success.
int safety_role(double safety_factor);

struct ResultRow {
  std::string caption;
  std::string value;
  std::optional<int> role;  // the value's colour role; none: the text colour
  bool operator==(const ResultRow&) const = default;
};
// The five rows of the summary; `case_energy` is the case's total strain energy.
std::vector<ResultRow> segment_result_rows(const SegmentReduction& reduction, double case_energy);

// The segment's elements and the case result when the section is shown: one
// segment selected (now) that exists, current static results with a result
// for the active case, the current mesh holding the segment.
struct SegmentResultSource {
  const std::vector<u64>* elements = nullptr;
  const CaseResult* result = nullptr;
};
std::optional<SegmentResultSource> segment_result_source(const CorvaneApp& app);

// ---------------------------------------------------------------- drawing

// The inspector's contents, once per frame inside the inspector panel.
void show_inspector(CorvaneApp& app, ui::Context& ctx);

// The three coordinate rows of the joint grid, on a copy of the position
// (mm). Reports whether a coordinate changed this frame and whether that is
// the first change of the gesture.
struct CoordinateEdit {
  bool changed = false;
  bool first_change = false;
};
CoordinateEdit node_coordinates_editor(ui::Context& ctx, Vec3& position);

}  // namespace corvane
