#include <gtest/gtest.h>

#include "app/shell/timestamps.h"

namespace corvane {
namespace {

using namespace std::chrono;

TEST(Timestamps, UtcTextsOfOneInstant) {
  // 10 August 2026 at 14:30:05.75 UTC: 20,675 days after 1970-01-01.
  const system_clock::time_point t =
      system_clock::time_point(seconds(20675LL * 86400 + 14 * 3600 + 30 * 60 + 5) + milliseconds(750));
  EXPECT_EQ(iges_timestamp(t), "20260810.143005");
  EXPECT_EQ(iso_timestamp(t), "2026-08-10T14:30:05");
  const system_clock::time_point before = system_clock::time_point(seconds(-86400 * 400));
  EXPECT_EQ(iges_timestamp(before), "19700101.000000");
  EXPECT_EQ(iso_timestamp(before), "1970-01-01T00:00:00");
}

}  // namespace
}  // namespace corvane
