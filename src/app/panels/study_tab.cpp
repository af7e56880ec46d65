#include "app/panels/study_tab.h"

namespace corvane {

// The sensor tool, the readings button and the sensor rows will draw here.
void sensors_section(CorvaneApp&, ui::Context&, bool&) {}

// The configuration groups will draw here.
void configurations_section(CorvaneApp&, ui::Context&, bool&) {}

}  // namespace corvane
