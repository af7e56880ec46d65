#pragma once
// Memory running out, on demand. This test program replaces the global
// operator new: while a FailingAllocation is alive, the n-th allocation on
// its thread (1: the next one) is refused as the heap refuses one, calling
// the new handler (which may give memory back and throws std::bad_alloc),
// and, by its mode, the later ones too. Other threads and every allocation
// outside the scope go through as usual.

#include <cstddef>
#include <cstdint>

namespace corvane::test {

enum class Shortage : std::uint8_t {
  Once,      // only the n-th allocation is refused
  AndLater,  // the n-th and every later one, whatever is given back
  // The heap is full from the n-th on: an allocation is granted only out of
  // the memory given back (deleted) on this thread since, as after the
  // memory reserve was released.
  Exhausted,
  // A burst: the n-th and the allocations after it, as many as the burst
  // holds in all, then memory is back.
  Burst,
};

// The length of a Burst.
struct BurstLength {
  std::size_t refusals = 1;
};

class FailingAllocation {
 public:
  explicit FailingAllocation(std::size_t n, bool and_later = false);
  FailingAllocation(std::size_t n, Shortage shortage);
  FailingAllocation(std::size_t n, BurstLength burst);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether an allocation was refused.
  bool fired() const;
  // How many were.
  std::size_t refusals() const;
};

// While alive, only the allocations made inside an AllocationRegion on this
// thread are counted and may be refused: those of the program, not of the
// test's own machinery around it.
class OnlyInRegions {
 public:
  OnlyInRegions();
  ~OnlyInRegions();
  OnlyInRegions(const OnlyInRegions&) = delete;
  OnlyInRegions& operator=(const OnlyInRegions&) = delete;

 private:
  bool before_;
};

class AllocationRegion {
 public:
  AllocationRegion();
  ~AllocationRegion();
  AllocationRegion(const AllocationRegion&) = delete;
  AllocationRegion& operator=(const AllocationRegion&) = delete;
};

// While alive, `observe(n, data)` is called before each allocation counted
// on this thread, n its number from 1 since the observer began (the
// numbering of FailingAllocation armed at the same point). The callback runs
// inside operator new: it must not allocate.
class AllocationObserver {
 public:
  using Callback = void (*)(std::size_t n, void* data);
  AllocationObserver(Callback observe, void* data);
  ~AllocationObserver();
  AllocationObserver(const AllocationObserver&) = delete;
  AllocationObserver& operator=(const AllocationObserver&) = delete;

 private:
  Callback before_;
  void* before_data_;
  std::size_t before_start_;
};

// The allocations made through operator new on this thread while alive.
class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  std::size_t count() const;

 private:
  std::size_t start_;
};

}  // namespace corvane::test
