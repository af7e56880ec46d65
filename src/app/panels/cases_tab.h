#pragma once
// The sections of the Cases tab of the left panel: the load case list (its
// buttons and one row per case) and the editors of the active case.

#include "core/model.h"
#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// The row of buttons above the list: new, duplicate and delete.
void load_case_buttons(CorvaneApp& app, ui::Context& ctx);

// The row of one load case (include box and name); `active` when it is the
// active case. The panel draws it inside the ID scope ("case", case_id).
void load_case_row(CorvaneApp& app, ui::Context& ctx, u64 case_id, bool active);

// The supports of the active case `case_id` (present in the model).
void case_supports_section(CorvaneApp& app, ui::Context& ctx, u64 case_id);

// The loads of the active case `case_id` (present in the model).
void case_loads_section(CorvaneApp& app, ui::Context& ctx, u64 case_id);

// The segments the active case `case_id` (present in the model) switches off.
void case_deactivation_section(CorvaneApp& app, ui::Context& ctx, u64 case_id);

}  // namespace corvane
