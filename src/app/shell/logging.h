#pragma once
// The program's loggers: "corvane", "corvane::app" and "corvane::viewport",
// writing where the system's sinks say (platform/log_sinks.h; on Linux
// standard error). Errors only, unless CORVANE_LOG gives levels in the form
// "info" or "warn,corvane::app=debug".

namespace corvane {

void init_logging();

}  // namespace corvane
