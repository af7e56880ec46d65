#include "app/panels/results_summary.h"

namespace corvane {

// The solved-case cards and the active case's read-outs will draw here.
void results_summary(CorvaneApp&, ui::Context&) {}

}  // namespace corvane
