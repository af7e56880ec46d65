// The window's frames while memory is short: when the next one is tried,
// what brings it sooner, and when the shortage is over.

#include <string>
#include <vector>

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

// A picture of the window whose read-back memory was too short for, asked
// for again: the frames painted meanwhile without it do not end the
// shortage, they only come as they are asked for; each refusal of the
// picture waits longer than the last, and the shortage ends once a frame is
// painted with no picture owed (taken, or no longer asked for). A frame
// painted whole after refusals of the frame itself ends it whatever is
// owed.
TEST(FrameMemoryShortage, APictureRefusedAgainAndAgainIsOneShortageWithGrowingWaits) {
  using Refused = FrameMemoryShortage::Refused;
  const Clock::time_point t0{std::chrono::hours(1)};
  const auto at = [&](long long ms) { return t0 + milliseconds(ms); };
  struct Step {
    const char* what;
    long long ms;
    enum { RefusePicture, RefuseFrame, Paint } kind;
    bool owed;         // Paint: a picture is still asked for
    bool told;         // the step opens or ends the shortage
    long long wait_ms; // the wait it sets (-1: the frames are not held)
  };
  struct Row {
    const char* what;
    std::vector<Step> steps;
  };
  const Row rows[] = {
      {"the screenshot asked for again until it is taken",
       {{"refused", 0, Step::RefusePicture, false, true, 1000},
        {"painted, asked again", 1000, Step::Paint, true, false, -1},
        {"refused again", 1050, Step::RefusePicture, false, false, 2000},
        {"painted, asked again", 3050, Step::Paint, true, false, -1},
        {"refused a third time", 3100, Step::RefusePicture, false, false, 4000},
        {"painted, asked again", 7100, Step::Paint, true, false, -1},
        {"taken", 7150, Step::Paint, false, true, -1}}},
      {"the picture no longer asked for (its capture stopped)",
       {{"refused", 0, Step::RefusePicture, false, true, 1000},
        {"painted, nothing owed", 1000, Step::Paint, false, true, -1},
        {"a later refusal opens a new shortage", 1100, Step::RefuseFrame, false, true, 1000}}},
      {"the frame itself refused, then painted with a picture owed",
       {{"refused", 0, Step::RefuseFrame, false, true, 1000},
        {"painted", 1000, Step::Paint, true, true, -1}}},
      {"the frame refused after the picture",
       {{"picture refused", 0, Step::RefusePicture, false, true, 1000},
        {"frame refused", 1000, Step::RefuseFrame, false, false, 2000},
        {"painted, asked again", 3000, Step::Paint, true, false, -1},
        {"taken", 3050, Step::Paint, false, true, -1}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FrameMemoryShortage s;
    for (const Step& step : r.steps) {
      SCOPED_TRACE(step.what);
      const auto now = at(step.ms);
      bool told = false;
      if (step.kind == Step::Paint) {
        told = s.painted(step.owed);
      } else {
        told = s.refused(now, step.kind == Step::RefusePicture ? Refused::Picture : Refused::Frame);
      }
      EXPECT_EQ(told, step.told);
      if (step.wait_ms < 0) {
        EXPECT_FALSE(s.holding());
        EXPECT_FALSE(s.try_due(now));
        EXPECT_TRUE(s.frame_due(now));
        EXPECT_FALSE(s.next_wake());
      } else {
        EXPECT_TRUE(s.holding());
        EXPECT_EQ(s.next_try(), now + milliseconds(step.wait_ms));
        EXPECT_FALSE(s.try_due(now + milliseconds(step.wait_ms - 1)));
        EXPECT_TRUE(s.try_due(now + milliseconds(step.wait_ms)));
      }
    }
    EXPECT_EQ(s.short_of_memory(), r.steps.back().kind != Step::Paint);
  }
}

// What brings the next frame at once: input that arrived after the last
// frame was tried, always; input still queued from before, only while no
// refused frame waits for its try (a refused frame took none of it, and
// it would end every wait as it began).
TEST(FrameInput, NewInputBringsAFrameAndQueuedInputOnlyWhileMemoryServes) {
  struct Row {
    const char* what;
    int arrive_before_try;  // input that arrived before the last frame was tried
    int arrive_after_try;   // and after it
    bool queued;            // input waits in the queue
    bool holding;           // a refused frame waits for its try
    bool brings;
  };
  const Row rows[] = {
      {"nothing", 0, 0, false, false, false},
      {"nothing, memory short", 0, 0, false, true, false},
      {"a share left queued", 2, 0, true, false, true},
      {"left queued by a refused frame", 2, 0, true, true, false},
      {"a click after the refused frame", 2, 1, true, true, true},
      {"a resize after the refused frame (nothing queued)", 0, 1, false, true, true},
      {"an event that found no room in the queue", 0, 1, false, false, true},
      {"input taken whole", 3, 0, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FrameInput input;
    for (int k = 0; k < r.arrive_before_try; ++k) input.arrived();
    input.frame_tried();
    for (int k = 0; k < r.arrive_after_try; ++k) input.arrived();
    EXPECT_EQ(input.new_since_last_try(), r.arrive_after_try > 0);
    EXPECT_EQ(input.brings_frame(r.holding, r.queued), r.brings);
    // The frame it brings sees it: it is no longer new.
    input.frame_tried();
    EXPECT_FALSE(input.new_since_last_try());
    EXPECT_EQ(input.brings_frame(r.holding, r.queued), r.queued && !r.holding);
  }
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
