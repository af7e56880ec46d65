#pragma once
// The Library tab of the left panel: the project's sections or materials and
// the built-in libraries they are copied from.

#include "framework/context.h"

namespace corvane {

struct CorvaneApp;

// The whole tab: page switch, built-in picker, one editor per entry.
void library_tab(CorvaneApp& app, ui::Context& ctx);

}  // namespace corvane
