// The rescue of the session's work: run once, whoever asks first, never
// from inside itself, and waited for by any other thread that asks.

#include "app/platform/session_end.h"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace corvane {
namespace {

class SessionRescueHook : public ::testing::Test {
 protected:
  void TearDown() override { platform::set_session_rescue(nullptr); }
};

TEST_F(SessionRescueHook, RunsOnceForEachRegistration) {
  int runs = 0;
  EXPECT_FALSE(platform::run_session_rescue());  // none registered
  platform::set_session_rescue([&] { ++runs; });
  EXPECT_TRUE(platform::run_session_rescue());
  EXPECT_FALSE(platform::run_session_rescue());
  EXPECT_EQ(runs, 1);
  // A new application registers its own, which may run.
  platform::set_session_rescue([&] { runs += 10; });
  EXPECT_TRUE(platform::run_session_rescue());
  EXPECT_EQ(runs, 11);
  platform::set_session_rescue(nullptr);
  EXPECT_FALSE(platform::run_session_rescue());
}

// A fault inside the rescue ends the session again (std::terminate): the
// ending asks for the rescue from inside it and must not wait for itself.
TEST_F(SessionRescueHook, ACallFromInsideReturnsAtOnce) {
  int runs = 0;
  bool inner = true;
  platform::set_session_rescue([&] {
    ++runs;
    inner = platform::run_session_rescue();
  });
  EXPECT_TRUE(platform::run_session_rescue());
  EXPECT_FALSE(inner);
  EXPECT_EQ(runs, 1);
}

TEST_F(SessionRescueHook, AFaultInTheRescueIsSwallowedAndCountsAsRun) {
  int runs = 0;
  platform::set_session_rescue([&] {
    ++runs;
    throw std::runtime_error("disque plein");
  });
  EXPECT_TRUE(platform::run_session_rescue());
  EXPECT_FALSE(platform::run_session_rescue());
  EXPECT_EQ(runs, 1);
}

// Two endings at once on two threads: the second waits until the changes
// are written, then reads what the first told.
TEST_F(SessionRescueHook, AnotherThreadWaitsForTheRunningRescue) {
  std::promise<void> started, go_on;
  std::atomic<bool> written{false};
  platform::set_session_rescue([&] {
    started.set_value();
    go_on.get_future().wait();
    written = true;
  });
  auto first = std::async(std::launch::async, [] { return platform::run_session_rescue(); });
  started.get_future().wait();
  auto second = std::async(std::launch::async, [&] {
    const bool ran = platform::run_session_rescue();
    return std::make_pair(ran, written.load());
  });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  go_on.set_value();
  EXPECT_TRUE(first.get());
  const auto [ran, seen_written] = second.get();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(seen_written);
}

}  // namespace
}  // namespace corvane
