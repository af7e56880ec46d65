#pragma once
// The sections of the Cases tab of the left panel: the load case list (its
// buttons and one row per case) and the editors of the active case
// (supports, loads, deactivated segments; their views and actions are in
// case_editors.h). Names are user text: drawn as written, never an ID; every
// row is known by its case identifier or its position.

#include <cstddef>
#include <string>
#include <string_view>

#include "app/viewport/view_state.h"
#include "core/model.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// ------------------------------------------------------------ names

// "Cas 3" / "Case 3" for a model holding two cases, by the interface
// language at the moment of the call.
std::string new_case_name(std::size_t existing_cases);
// The name followed by " (copie)" / " (copy)".
std::string duplicate_case_name(std::string_view name);

// ------------------------------------------------------------ the list

struct LoadCaseButtonsView {
  std::string new_text, duplicate_text, delete_text;
  bool duplicate_enabled = false;
  bool delete_enabled = false;
};
LoadCaseButtonsView load_case_buttons_view(const CorvaneApp& app);

// "➕ Nouveau cas": an undo step; a checked case named by new_case_name
// becomes the active case. A creation the model refuses (identifiers
// exhausted) changes nothing, the undo and redo stacks included, and says so
// in the status line.
void create_load_case(CorvaneApp& app);
// "Dupliquer": an undo step; a copy of every field of the active case under
// duplicate_case_name becomes the active case. Nothing without an active
// case that exists; a creation the model refuses as for a new case.
void duplicate_active_case(CorvaneApp& app);
// "Supprimer": an undo step; the active case is removed (when it exists),
// the revision rises by one and the case with the smallest identifier left
// becomes the active case (none when none is left). Nothing without an
// active case.
void delete_active_case(CorvaneApp& app);

// ------------------------------------------------------------ drawing hooks

// The row of buttons above the list: new, duplicate and delete.
void load_case_buttons(CorvaneApp& app, ui::Context& ctx);

// The row of one load case: its include box (written in place: no undo
// step, no revision change) and its selectable name (a click makes it the
// active case); `active` when it is the active case. The panel draws it
// inside the ID scope ("case", case_id).
void load_case_row(CorvaneApp& app, ui::Context& ctx, u64 case_id, bool active);

// The supports of the active case `case_id` (present in the model).
void case_supports_section(CorvaneApp& app, ui::Context& ctx, u64 case_id);

// The loads of the active case `case_id` (present in the model).
void case_loads_section(CorvaneApp& app, ui::Context& ctx, u64 case_id);

// The segments the active case `case_id` (present in the model) switches off.
void case_deactivation_section(CorvaneApp& app, ui::Context& ctx, u64 case_id);

}  // namespace corvane
