#pragma once
// The program's loggers: "corvane", "corvane::app" and "corvane::viewport",
// writing to standard error. Errors only, unless CORVANE_LOG gives levels in
// the form "info" or "warn,corvane::app=debug".

namespace corvane {

void init_logging();

}  // namespace corvane
