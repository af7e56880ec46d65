#pragma once
// The editors of the active load case in the Cases tab: its supports, its
// loads and the segments it switches off. Texts and enabled states are pure
// views; actions work on the application state. Rows only report requests
// (with their position in the list); the section applies them after its
// last row, so no list changes while it is drawn.
//
// Snapshots and revisions: adding, switching and removing items and every
// change of the deactivated set is an undo step (begin_edit) and raises the
// revision by one; values dragged or typed in place take no snapshot and
// raise the revision once per frame in which any of them changed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <string_view>

#include "app/viewport/view_state.h"
#include "core/model.h"

namespace corvane {

struct CorvaneApp;

// ------------------------------------------------------------ supports

enum class SupportKind : std::uint8_t {
  Fixed,   // all six degrees of freedom prescribed, whatever the values
  Pinned,  // the three translations prescribed, the three rotations free
  Custom,  // anything else
};
SupportKind support_kind(const Support& support);
// "Encastrement" / "Fixed", "Rotule" / "Pinned", "Personnalisé" / "Custom".
std::string_view support_kind_label(SupportKind kind);
// "Nœud 12 — Encastrement"
std::string support_row_label(const Support& support);

// Fixed becomes pinned (translations 0, rotations free); pinned and custom
// become fixed (all six 0). Prescribed values other than 0 become 0.
void switch_support(Support& support);

struct SupportsView {
  std::string heading;     // "Appuis"
  std::string add_text;    // "➕ Ajouter (clic nœud)"
  std::string switch_hover;  // "Encastrement ↔ rotule"
};
SupportsView supports_view();

// "➕ Ajouter (clic nœud)": the view's click tool adds a support to this case.
void start_add_support(ViewState& view, u64 case_id);

struct SupportRequests {
  std::optional<std::size_t> switch_row;
  std::optional<std::size_t> remove_row;
};
// The switch first, then the removal, each an undo step with the revision
// raised by one. A row the case does not have (or a case the model does not
// have) is passed over without a snapshot.
void apply_support_requests(CorvaneApp& app, u64 case_id, const SupportRequests& requests);

// ------------------------------------------------------------ loads

struct LoadRowView {
  std::string label;                 // "F nœud 4 [N]", "M nœud 4 [N·mm]", "F seg. 7 [N]"
  std::optional<std::string> hover;  // the distributed loads' explanation
  double speed = 10;                 // change per dragged point
  bool frame_box = false;            // the "local" box (distributed loads)
};
LoadRowView load_row_view(const Load& load);

struct LoadsView {
  std::string heading;  // "Charges"
  std::string nodal_text;
  std::string distributed_text;
  std::string distributed_hover;
  bool distributed_enabled = false;  // at least one segment selected
};
LoadsView loads_view(const ViewState& view);

// Decimals a load component is shown with: the fewest (at most 6) that write
// it without loss, so a value reads as typed; with `fits` (whether a text
// fits the field), fewer while its text would not fit, down to none, so
// that the field shows the value rounded rather than cut at its edge (the
// share of a load a cut gives a piece, −666.6666666…, reads −666.6667 or
// −666.67, never −666.6666).
int load_value_decimals(double value, const std::function<bool(std::string_view)>& fits = {});

// "➕ Nodale (clic nœud)": the view's click tool adds a nodal force to this case.
void start_add_load(ViewState& view, u64 case_id);

// "➕ Répartie (sélection)": an undo step appending to the case, for every
// selected segment that exists in the model in increasing identifier order,
// a distributed load of (0, 0, −1000) N in the global axes; revision + 1;
// the selection stays. With no such segment (or no such case) nothing
// changes, the undo stack included. Returns the number of loads appended.
std::size_t add_distributed_loads_from_selection(CorvaneApp& app, u64 case_id);

struct LoadRequests {
  std::optional<std::size_t> remove_row;
  bool changed = false;  // a field or box of some row changed in this frame
};
// The removal (an undo step), then one revision rise when anything changed.
void apply_load_requests(CorvaneApp& app, u64 case_id, const LoadRequests& requests);

// ------------------------------------------------------------ deactivated segments

enum class DeactivationAction : std::uint8_t { DeactivateSelection, ReactivateSelection, ReactivateAll };

struct DeactivationView {
  std::string count_text;  // "Segments désactivés : 3"
  std::string deactivate_text, reactivate_text, reactivate_all_text;
  bool selection_enabled = false;      // at least one segment selected
  bool reactivate_all_enabled = false; // the set is not empty
};
DeactivationView deactivation_view(const LoadCase& load_case, const ViewState& view);

// Each action is an undo step that raises the revision by one, also when the
// set does not change; the selection stays. Deactivating takes the selected
// segments that exist in the model; reactivating removes the selected
// identifiers; reactivating all empties the set. Nothing when the case does
// not exist.
void apply_deactivation(CorvaneApp& app, u64 case_id, DeactivationAction action);

}  // namespace corvane
