#include "failing_allocations.h"

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t t_countdown = 0;  // 0: allocations go through
thread_local bool t_and_later = false;
thread_local bool t_fired = false;

void* allocate(std::size_t size) {
  if (t_countdown != 0 && --t_countdown == 0) {
    t_fired = true;
    if (t_and_later) t_countdown = 1;
    throw std::bad_alloc();
  }
  for (;;) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace corvane::test {

FailingAllocation::FailingAllocation(std::size_t n, bool and_later) {
  t_fired = false;
  t_and_later = and_later;
  t_countdown = n;
}

FailingAllocation::~FailingAllocation() { t_countdown = 0; }

bool FailingAllocation::fired() const { return t_fired; }

}  // namespace corvane::test
