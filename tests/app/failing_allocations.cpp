#include "failing_allocations.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

using corvane::test::Shortage;

// Every block carries its size in front, so that a delete can give the
// bytes back to an exhausted heap. Sixteen bytes keep malloc's alignment.
constexpr std::size_t kHeader = 16;

thread_local std::size_t t_countdown = 0;  // 0: not armed
thread_local Shortage t_shortage = Shortage::Once;
thread_local bool t_refusing = false;   // AndLater or Exhausted, after the n-th
thread_local std::size_t t_budget = 0;  // Exhausted: bytes given back since
thread_local std::size_t t_burst_left = 0;  // Burst: refusals still to come after the n-th
thread_local std::size_t t_refusals = 0;
thread_local std::size_t t_allocations = 0;
thread_local bool t_regions_only = false;
thread_local int t_region_depth = 0;
thread_local corvane::test::AllocationObserver::Callback t_observer = nullptr;
thread_local void* t_observer_data = nullptr;
thread_local std::size_t t_observer_start = 0;

bool watched() { return !t_regions_only || t_region_depth > 0; }

// Whether this allocation is refused; takes it from the budget when granted
// out of an exhausted heap.
bool refuse(std::size_t size) {
  if (t_refusing) {
    if (t_shortage == Shortage::AndLater) return true;
    if (t_shortage == Shortage::Burst) {
      if (t_burst_left == 0) {
        t_refusing = false;  // memory is back
        return false;
      }
      --t_burst_left;
      return true;
    }
    const std::size_t need = size + kHeader;
    if (need > t_budget) return true;
    t_budget -= need;
    return false;
  }
  if (t_countdown != 0 && --t_countdown == 0) {
    t_refusing = t_shortage != Shortage::Once;
    t_budget = 0;
    return true;
  }
  return false;
}

void* allocate(std::size_t size) {
  const bool counted = watched();
  if (counted) {
    ++t_allocations;
    if (t_observer) {
      // Not observed again from inside the observer.
      const auto observe = std::exchange(t_observer, nullptr);
      observe(t_allocations - t_observer_start, t_observer_data);
      t_observer = observe;
    }
  }
  for (;;) {
    if (!counted || !refuse(size)) {
      if (void* p = std::malloc(size + kHeader)) {
        std::memcpy(p, &size, sizeof size);
        return static_cast<char*>(p) + kHeader;
      }
    } else {
      ++t_refusals;
    }
    // As the library's operator new does when memory runs out.
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void release(void* p) noexcept {
  if (!p) return;
  char* block = static_cast<char*>(p) - kHeader;
  if (t_refusing && t_shortage == Shortage::Exhausted) {
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    t_budget += size + kHeader;
  }
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms too (std::get_temporary_buffer, the memory reserve): the
// library's call the forms above, but a sanitizer's runtime has its own,
// which would hand the deletes above blocks without the size in front.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace corvane::test {

FailingAllocation::FailingAllocation(std::size_t n, bool and_later)
    : FailingAllocation(n, and_later ? Shortage::AndLater : Shortage::Once) {}

FailingAllocation::FailingAllocation(std::size_t n, Shortage shortage) {
  t_refusals = 0;
  t_refusing = false;
  t_budget = 0;
  t_burst_left = 0;
  t_shortage = shortage;
  t_countdown = n;
}

FailingAllocation::FailingAllocation(std::size_t n, BurstLength burst) : FailingAllocation(n, Shortage::Burst) {
  t_burst_left = burst.refusals > 0 ? burst.refusals - 1 : 0;
}

FailingAllocation::~FailingAllocation() {
  t_countdown = 0;
  t_refusing = false;
  t_budget = 0;
}

bool FailingAllocation::fired() const { return t_refusals > 0; }

std::size_t FailingAllocation::refusals() const { return t_refusals; }

OnlyInRegions::OnlyInRegions() : before_(std::exchange(t_regions_only, true)) {}
OnlyInRegions::~OnlyInRegions() { t_regions_only = before_; }

AllocationRegion::AllocationRegion() { ++t_region_depth; }
AllocationRegion::~AllocationRegion() { --t_region_depth; }

AllocationObserver::AllocationObserver(Callback observe, void* data)
    : before_(t_observer), before_data_(t_observer_data), before_start_(t_observer_start) {
  t_observer = observe;
  t_observer_data = data;
  t_observer_start = t_allocations;
}

AllocationObserver::~AllocationObserver() {
  t_observer = before_;
  t_observer_data = before_data_;
  t_observer_start = before_start_;
}

AllocationCount::AllocationCount() : start_(t_allocations) {}
AllocationCount::~AllocationCount() = default;
std::size_t AllocationCount::count() const { return t_allocations - start_; }

}  // namespace corvane::test
