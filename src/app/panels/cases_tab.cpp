#include "app/panels/cases_tab.h"

namespace corvane {

// "Nouveau cas", "Dupliquer" and "Supprimer" will draw here.
void load_case_buttons(CorvaneApp&, ui::Context&) {}

// A case's include box and selectable name will draw here.
void load_case_row(CorvaneApp&, ui::Context&, u64, bool) {}

// The supports of the active case will draw here.
void case_supports_section(CorvaneApp&, ui::Context&, u64) {}

// The loads of the active case will draw here.
void case_loads_section(CorvaneApp&, ui::Context&, u64) {}

// The deactivated segments of the active case will draw here.
void case_deactivation_section(CorvaneApp&, ui::Context&, u64) {}

}  // namespace corvane
