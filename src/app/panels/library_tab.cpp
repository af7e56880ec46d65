#include "app/panels/library_tab.h"

namespace corvane {

// The sections and materials pages will draw here.
void library_tab(CorvaneApp&, ui::Context&) {}

}  // namespace corvane
