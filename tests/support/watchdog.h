#pragma once
// A watchdog for computations that must end: the work runs on a thread of
// its own, and when it has not finished within the limit the test program
// stops at once with the label on the error stream, so that a loop without
// end fails the run instead of blocking it (the work cannot be interrupted,
// and a loop that fills memory must not be left running).

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace corvane::test {

template <class Work>
void finish_within(std::chrono::seconds limit, const std::string& what, Work&& work) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(m);
  if (!cv.wait_for(lock, limit, [&] { return done; })) {
    std::fprintf(stderr, "\n%s: not finished after %lld s, taken as a loop without end\n", what.c_str(),
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(3);
  }
  lock.unlock();
  worker.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace corvane::test
