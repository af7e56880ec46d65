#pragma once
// The wake-ups another thread calls (a renderer's work done beside the
// frames, say), and a wait for them that ends as soon as the awaited one
// comes: its limit only bounds a wake-up that never comes, so it lies far
// above what the slowest machine needs.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane::test {

class WakeCount {
 public:
  // What the other thread calls.
  void wake() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
    }
    woken_.notify_all();
  }
  int count() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // Waits until at least `n` wake-ups came; false when the limit passed first.
  bool wait_for(int n, std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return woken_.wait_for(lock, limit, [&] { return count_ >= n; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  int count_ = 0;
};

}  // namespace corvane::test
