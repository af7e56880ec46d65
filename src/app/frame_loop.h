#pragma once
// The frame loop at the top of the program: the state's creation and its
// update each frame, which call every screen in a fixed order, and the
// creator the shell starts the program with. No screen, command or job
// includes this header.

#include <memory>

#include "app/platform/shell.h"
#include "app/state.h"

namespace corvane {

// The creator handed to the shell.
std::unique_ptr<platform::ShellApp> create_app(platform::CreationContext& cc);

}  // namespace corvane
