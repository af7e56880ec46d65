/*
 * Gives the program one log sink on Linux: spdlog's thread-safe, coloured standard-error sink.
 */
#include "app/platform/log_sinks.h"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace corvane::platform {

std::vector<spdlog::sink_ptr> log_sinks() { return {std::make_shared<spdlog::sinks::stderr_color_sink_mt>()}; }

}  // namespace corvane::platform
