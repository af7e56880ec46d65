#include "app/shell/logging.h"

#include <spdlog/cfg/helpers.h>
#include <spdlog/spdlog.h>

#include "app/platform/log_sinks.h"
#include "app/platform/paths.h"

namespace corvane {

void init_logging() {
  spdlog::set_level(spdlog::level::err);
  const auto sinks = platform::log_sinks();
  for (const char* name : {"corvane", "corvane::app", "corvane::viewport"}) {
    if (!spdlog::get(name)) spdlog::initialize_logger(std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end()));
  }
  if (const auto levels = platform::getenv_text("CORVANE_LOG")) spdlog::cfg::helpers::load_levels(*levels);
}

}  // namespace corvane
