#pragma once
// The frame loop at the top of the program: the state's creation and its
// update each frame, which call every screen in a fixed order, and the
// creator the shell starts the program with. No screen, command or job
// includes this header.

#include <memory>

#include "app/platform/shell.h"
#include "app/shell/startup.h"
#include "app/state.h"

namespace corvane {

// The creator handed to the shell. When the run fails, the application
// records in `facts` whether a frame had been painted and, if so, writes its
// unsaved changes to a recovery project and records where (or why not).
std::unique_ptr<platform::ShellApp> create_app(platform::CreationContext& cc,
                                               std::shared_ptr<RunFailureFacts> facts);

// What the application does when a run fails (ShellApp::on_run_failure):
// the memory reserve is given back; after a painted frame, the unsaved
// changes go to a recovery project. Memory running out is told as such.
void record_run_failure(const CorvaneApp& app, bool frame_painted, RunFailureFacts& facts);

}  // namespace corvane
