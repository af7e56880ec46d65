#pragma once
// Where the program's log lines go: on Linux standard error; on Windows,
// where a program of the graphical subsystem has no console, standard error
// (when it was redirected to a file or a pipe) and the debugger's output.

#include <vector>

#include <spdlog/common.h>

namespace corvane::platform {

std::vector<spdlog::sink_ptr> log_sinks();

}  // namespace corvane::platform
