/*
 * Creates the three standard-error loggers at error level, then lets CORVANE_LOG set levels per
 * logger.
 */
#include "app/shell/logging.h"

#include <cstdlib>

#include <spdlog/cfg/helpers.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace corvane {

void init_logging() {
  spdlog::set_level(spdlog::level::err);
  for (const char* name : {"corvane", "corvane::app", "corvane::viewport"}) {
    // A name already registered is skipped, because spdlog refuses duplicates.
    if (!spdlog::get(name)) spdlog::stderr_color_mt(name);
  }
  if (const char* levels = std::getenv("CORVANE_LOG")) spdlog::cfg::helpers::load_levels(levels);
}

}  // namespace corvane
