#pragma once
// Memory running out, on demand: while a FailingAllocation is alive, the
// n-th allocation through operator new on its thread (1: the next one)
// throws std::bad_alloc, and with `and_later` every one after it too. This
// test program replaces the global operator new for it; other threads and
// every allocation outside the scope go through as usual.

#include <cstddef>

namespace corvane::test {

class FailingAllocation {
 public:
  explicit FailingAllocation(std::size_t n, bool and_later = false);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether an allocation was refused.
  bool fired() const;
};

}  // namespace corvane::test
