#pragma once
// Starting a thread that nobody waits for. The new thread is detached before
// it runs anything. A thread that has already ended when it is detached is
// not safe with MinGW-w64's thread library: the detachment hands the ended
// thread's record back for reuse while that thread is still leaving, the
// next thread created receives the record, and the leaving thread's last
// steps then mark it as ended and free it again; that next thread can start
// without its function (a job that never runs, never ends and never closes
// its channel) or crash at its start. Under load the starting thread can
// lose the processor between the creation and the detachment for longer
// than a short job takes, so the new thread waits at a gate that the
// starting thread opens once it has detached it.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace corvane {

namespace detail {

// Opened once by the starting thread; the started thread waits for it.
class ThreadGate {
 public:
  void open() noexcept {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() noexcept {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace detail

// Runs `run()` on a new thread, detached; `run` starts only once the thread
// is detached, and must not throw. `between` is called on the calling thread
// after the creation and before the detachment (a test holds the calling
// thread there). Throws std::system_error when no thread can be created,
// std::bad_alloc when memory is short: `run` is then destroyed without
// having run. A thread that cannot be
// detached is let run and waited for.
template <class Run, class Between>
void start_detached_thread(Run run, Between&& between) {
  auto gate = std::make_shared<detail::ThreadGate>();
  std::thread thread([gate, run = std::move(run)]() mutable noexcept {
    gate->wait();
    run();
  });
  // Whatever happens below, the gate opens, and a thread still joinable is
  // waited for (a joinable std::thread destroyed would end the program).
  struct Release {
    detail::ThreadGate& gate;
    std::thread& thread;
    ~Release() {
      gate.open();
      if (thread.joinable()) thread.join();
    }
  } release{*gate, thread};
  std::forward<Between>(between)();
  try {
    thread.detach();
  } catch (const std::system_error&) {
    // Waited for by `release`.
  }
}

template <class Run>
void start_detached_thread(Run run) {
  start_detached_thread(std::move(run), [] {});
}

}  // namespace corvane
