// The test program does not end under a job's thread. A job's thread is
// detached and goes on for a moment after its result is taken in (its copies
// of the model and mesh are freed, the solver's threads let go); the program
// itself leaves without running static destructors while one runs, but a
// test program returns from main and runs them, and on Windows the ending
// process then takes the threads' libraries away under them. The tests'
// end waits for those threads.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/jobs/jobs.h"

namespace {

class JobThreadsEnd final : public ::testing::Environment {
 public:
  void TearDown() override {
    using Clock = std::chrono::steady_clock;
    // The bound only stops a job that never ends.
    const auto end = Clock::now() + std::chrono::minutes(5);
    while (corvane::live_job_threads() > 0 && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(corvane::live_job_threads(), 0u) << "job threads still running at the end of the tests";
  }
};

[[maybe_unused]] ::testing::Environment* const kJobThreadsEnd = ::testing::AddGlobalTestEnvironment(new JobThreadsEnd);

}  // namespace
