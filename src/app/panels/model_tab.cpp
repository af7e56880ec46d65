#include "app/panels/model_tab.h"

namespace corvane {

// Tool tiles will draw here.
void wireframe_tool_palette(CorvaneApp&, ui::Context&, ui::WrapRow&, float) {}

// The coordinates of a new joint and its button will draw here.
void add_node_form(CorvaneApp&, ui::Context&, ui::WrapRow&) {}

// The weld tolerance, arc sagitta, subdivision rule and shear rows will draw here.
void model_settings_section(CorvaneApp&, ui::Context&) {}

// The segment groups by section will draw here.
void segment_groups_section(CorvaneApp&, ui::Context&) {}

}  // namespace corvane
