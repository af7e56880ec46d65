// A thread started detached runs nothing before it is detached. With the
// MinGW-w64 runtime, a thread that had already ended when it was detached
// spoiled the next thread created, which could start without its function
// (a job that never ran and never ended). Here the starting thread is held
// between the creation and the detachment until the new thread's function
// has ended, or for as long as a busy machine may hold it; every next thread
// must still run its function.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/jobs/channel.h"
#include "app/jobs/detached_thread.h"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The channel's state once it is no longer empty, or Empty after the limit.
template <class T>
ChannelPoll<T> poll_until_settled(OneShotReceiver<T>& rx, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  ChannelPoll<T> poll = rx.try_receive();
  while (poll.state == ChannelState::Empty && Clock::now() < end) {
    std::this_thread::sleep_for(1ms);
    poll = rx.try_receive();
  }
  return poll;
}

TEST(DetachedThread, RunsOnlyOnceDetachedAndEveryThreadInARowEnds) {
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = one_shot_channel<int>();
    bool ended_before_detached = false;
    start_detached_thread(
        [i, ended, tx = std::move(tx)]() mutable noexcept {
          (void)tx.send(i);
          ended->store(true);
        },
        [&] {
          const auto end = Clock::now() + 50ms;
          while (!ended->load() && Clock::now() < end) std::this_thread::sleep_for(1ms);
          ended_before_detached = ended->load();
        });
    EXPECT_FALSE(ended_before_detached);
    ChannelPoll<int> poll = poll_until_settled(rx, 30s);
    ASSERT_EQ(poll.state, ChannelState::Value) << "the thread ran its function";
    EXPECT_EQ(poll.value, i);
  }
}

}  // namespace
}  // namespace corvane
