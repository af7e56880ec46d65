#include "app/shell/timestamps.h"

#include <ctime>

#include <fmt/format.h>

namespace corvane {

std::string iges_timestamp(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::time_t t = seconds < 0 ? 0 : static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) {
    const std::time_t epoch = 0;
    gmtime_r(&epoch, &tm);
  }
  return fmt::format("{:04}{:02}{:02}.{:02}{:02}{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

std::string iges_timestamp() { return iges_timestamp(std::chrono::system_clock::now()); }

std::string iso_timestamp(std::chrono::system_clock::time_point now) {
  const std::string s = iges_timestamp(now);
  return fmt::format("{}-{}-{}T{}:{}:{}", s.substr(0, 4), s.substr(4, 2), s.substr(6, 2), s.substr(9, 2),
                     s.substr(11, 2), s.substr(13, 2));
}

std::string iso_timestamp() { return iso_timestamp(std::chrono::system_clock::now()); }

}  // namespace corvane
