// The window's frames while memory is short: when the next one is tried,
// what brings it sooner, and when the shortage is over.

#include <gtest/gtest.h>

#include "app/platform/memory_retry.h"

namespace corvane::platform {
namespace {

using Clock = FrameMemoryShortage::Clock;
using std::chrono::milliseconds;

// Refusals in a row, each on the frame of the previous wait's end: the waits
// are 1 s, 2 s, 4 s … a minute at most, whatever repaint the program asks
// for meanwhile; the first refusal opens the shortage, the others go on
// with it, and the first frame painted whole ends it.
TEST(FrameMemoryShortage, RefusedFramesWaitLongerEachTimeUntilOneIsPainted) {
  const Clock::time_point t0{std::chrono::hours(1)};
  FrameMemoryShortage s;
  EXPECT_FALSE(s.short_of_memory());
  EXPECT_TRUE(s.frame_due(t0));
  EXPECT_FALSE(s.next_wake());

  struct Row {
    long long after_ms;  // the wait this refusal sets
    bool opens;
  };
  const Row rows[] = {{1000, true}, {2000, false}, {4000, false}, {8000, false},
                      {16000, false}, {32000, false}, {60000, false}, {60000, false}};
  Clock::time_point now = t0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.after_ms);
    EXPECT_EQ(s.refused(now), r.opens);
    EXPECT_TRUE(s.short_of_memory());
    ASSERT_TRUE(s.next_try());
    EXPECT_EQ(*s.next_try() - now, milliseconds(r.after_ms));
    EXPECT_FALSE(s.frame_due(now));
    EXPECT_FALSE(s.frame_due(*s.next_try() - milliseconds(1)));
    EXPECT_TRUE(s.frame_due(*s.next_try()));
    now = *s.next_try();
  }
  EXPECT_EQ(s.refusals_in_a_row(), 8u);

  EXPECT_TRUE(s.painted());  // the shortage ends here
  EXPECT_FALSE(s.short_of_memory());
  EXPECT_TRUE(s.frame_due(now));
  EXPECT_FALSE(s.next_wake());
  EXPECT_FALSE(s.painted());  // nothing more to end

  // A new shortage waits a second again.
  EXPECT_TRUE(s.refused(now));
  EXPECT_EQ(*s.next_try() - now, milliseconds(1000));
}

// While the frames wait, memory is looked for every 250 ms from the refusal
// on, never sooner: found, the next frame is due at once (the shortage lasts
// until a frame is painted whole, and a frame refused again waits longer);
// not found, the wait goes on to its end.
TEST(FrameMemoryShortage, MemoryFoundAgainCutsTheWaitShort) {
  const Clock::time_point t0{std::chrono::hours(1)};
  FrameMemoryShortage s;
  EXPECT_FALSE(s.look_due(t0));  // no shortage: nothing to look for
  s.refused(t0);
  EXPECT_EQ(s.next_wake(), t0 + milliseconds(250));
  EXPECT_FALSE(s.look_due(t0 + milliseconds(249)));
  ASSERT_TRUE(s.look_due(t0 + milliseconds(250)));

  s.looked(t0 + milliseconds(250), false);
  EXPECT_FALSE(s.frame_due(t0 + milliseconds(250)));
  EXPECT_EQ(s.next_wake(), t0 + milliseconds(500));
  EXPECT_FALSE(s.look_due(t0 + milliseconds(400)));

  // The looks never go past the try itself.
  s.looked(t0 + milliseconds(500), false);
  s.looked(t0 + milliseconds(750), false);
  EXPECT_EQ(s.next_wake(), t0 + milliseconds(1000));
  EXPECT_FALSE(s.look_due(t0 + milliseconds(1000)));  // the try is due: no look needed
  EXPECT_TRUE(s.frame_due(t0 + milliseconds(1000)));

  // The try finds memory still short: two seconds, or memory found sooner.
  const Clock::time_point t1 = t0 + milliseconds(1000);
  EXPECT_FALSE(s.refused(t1));
  ASSERT_TRUE(s.look_due(t1 + milliseconds(300)));
  s.looked(t1 + milliseconds(300), true);
  EXPECT_TRUE(s.frame_due(t1 + milliseconds(300)));
  EXPECT_TRUE(s.short_of_memory());  // until a frame is painted whole

  // Memory found, yet the frame is refused again: it waits longer still.
  EXPECT_FALSE(s.refused(t1 + milliseconds(300)));
  EXPECT_EQ(*s.next_try() - (t1 + milliseconds(300)), milliseconds(4000));
  EXPECT_TRUE(s.painted());
}

}  // namespace
}  // namespace corvane::platform
