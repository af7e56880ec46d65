#include "app/shell/timestamps.h"

#include <fmt/format.h>

namespace corvane {

std::string iges_timestamp(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  sys_seconds t = floor<seconds>(now);
  if (t.time_since_epoch() < seconds::zero()) t = sys_seconds{};
  const sys_days day = floor<days>(t);
  year_month_day date{day};
  if (!date.ok()) {  // beyond the calendar's years: the epoch
    t = sys_seconds{};
    date = year_month_day{sys_days{}};
  }
  const hh_mm_ss<seconds> time{t - floor<days>(t)};
  return fmt::format("{:04}{:02}{:02}.{:02}{:02}{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

std::string iges_timestamp() { return iges_timestamp(std::chrono::system_clock::now()); }

std::string iso_timestamp(std::chrono::system_clock::time_point now) {
  const std::string s = iges_timestamp(now);
  return fmt::format("{}-{}-{}T{}:{}:{}", s.substr(0, 4), s.substr(4, 2), s.substr(6, 2), s.substr(9, 2),
                     s.substr(11, 2), s.substr(13, 2));
}

std::string iso_timestamp() { return iso_timestamp(std::chrono::system_clock::now()); }

}  // namespace corvane
