#pragma once
// The left panel in the results view: the solved cases and, for the active
// case, its sensor readings, critical segments and reactions.

#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// Drawn only while static results exist.
void results_summary(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
