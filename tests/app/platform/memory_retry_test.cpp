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
// on. Memory back (found by a look after one that found none) makes the
// next frame due at once; the shortage lasts until a frame is painted whole,
// and a frame refused again waits longer. A look that finds memory from the
// start, or again right after the frame it brought was refused, brings no
// frame: the frames keep their waits.
TEST(FrameMemoryShortage, MemoryBackCutsTheWaitShort) {
  const Clock::time_point t0{std::chrono::hours(1)};
  const auto at = [&](long long ms) { return t0 + milliseconds(ms); };
  FrameMemoryShortage s;
  EXPECT_FALSE(s.look_due(t0));  // no shortage: nothing to look for
  s.refused(t0);
  EXPECT_EQ(s.next_wake(), at(250));
  EXPECT_FALSE(s.look_due(at(249)));
  ASSERT_TRUE(s.look_due(at(250)));

  EXPECT_FALSE(s.looked(at(250), true));  // found from the start: proves nothing
  EXPECT_FALSE(s.frame_due(at(250)));
  EXPECT_EQ(s.next_wake(), at(500));
  EXPECT_FALSE(s.look_due(at(400)));
  EXPECT_FALSE(s.looked(at(500), false));
  EXPECT_FALSE(s.looked(at(750), false));
  EXPECT_EQ(s.next_wake(), at(1000));
  EXPECT_FALSE(s.look_due(at(1000)));  // the try is due: no look needed
  EXPECT_TRUE(s.frame_due(at(1000)));

  // The try finds memory still short: two seconds, or memory back sooner.
  EXPECT_FALSE(s.refused(at(1000)));
  EXPECT_EQ(s.next_wake(), at(1250));
  ASSERT_TRUE(s.look_due(at(1300)));
  EXPECT_TRUE(s.looked(at(1300), true));  // short at 750, found now
  EXPECT_TRUE(s.frame_due(at(1300)));
  EXPECT_TRUE(s.short_of_memory());  // until a frame is painted whole

  // The frame it brought is refused again: it waits longer still, and a
  // look that finds memory at once does not bring the next frame.
  EXPECT_FALSE(s.refused(at(1300)));
  EXPECT_EQ(*s.next_try() - at(1300), milliseconds(4000));
  EXPECT_FALSE(s.looked(at(1550), true));
  EXPECT_FALSE(s.frame_due(at(1550)));
  EXPECT_FALSE(s.looked(at(1800), false));
  EXPECT_TRUE(s.looked(at(2050), true));
  EXPECT_TRUE(s.frame_due(at(2050)));
  EXPECT_TRUE(s.painted());
  EXPECT_FALSE(s.look_due(at(5000)));
}

// The looks of a drawing that waits for memory of its own (the view): one
// every 250 ms while it waits, none once it no longer does; memory is back
// when a look finds it after one that did not.
TEST(MemoryLooks, MemoryIsBackWhenFoundAfterALookThatFoundNone) {
  const Clock::time_point t0{std::chrono::hours(1)};
  const auto at = [&](long long ms) { return t0 + milliseconds(ms); };
  MemoryLooks looks;
  EXPECT_FALSE(looks.next());
  looks.waiting(t0);
  looks.waiting(at(100));  // a frame meanwhile: the same look
  EXPECT_EQ(looks.next(), at(250));
  EXPECT_FALSE(looks.due(at(249)));
  EXPECT_TRUE(looks.due(at(250)));
  struct Row {
    long long ms;
    bool found, back;
  };
  for (const Row& r : {Row{250, true, false}, Row{500, false, false}, Row{750, false, false}, Row{1000, true, true},
                       Row{1250, true, false}, Row{1500, false, false}, Row{1750, true, true}}) {
    SCOPED_TRACE(r.ms);
    EXPECT_EQ(looks.looked(at(r.ms), r.found), r.back);
    EXPECT_EQ(looks.next(), at(r.ms + 250));
  }
  looks.over();
  EXPECT_FALSE(looks.next());
  EXPECT_FALSE(looks.due(at(5000)));
  // Waiting again: memory found at the first look proves nothing.
  looks.waiting(at(5000));
  EXPECT_FALSE(looks.looked(at(5250), true));
}

}  // namespace
}  // namespace corvane::platform
