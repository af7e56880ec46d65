// The memory set aside for what follows a fault: given back when an
// allocation is refused, so that the next ones succeed, and made again.

#include "app/shell/memory_reserve.h"

#include <new>
#include <string>

#include <gtest/gtest.h>

#include "app/failing_allocations.h"

namespace corvane {
namespace {

class MemoryReserve : public ::testing::Test {
 protected:
  void SetUp() override { install_memory_reserve(std::size_t{1} << 20); }
  void TearDown() override {
    release_memory_reserve();
    std::set_new_handler(nullptr);
  }
};

TEST_F(MemoryReserve, ARefusedAllocationGivesItBackAndStillFails) {
  ASSERT_TRUE(memory_reserve_held());
  std::string after;
  {
    // The heap is full from the next allocation on: only what is given back
    // can be used.
    test::FailingAllocation full(1, test::Shortage::Exhausted);
    EXPECT_THROW((void)new int(1), std::bad_alloc);
    EXPECT_FALSE(memory_reserve_held());
    // What follows the fault allocates from the reserve's megabyte...
    after.assign(4000, 'x');
    // ...and cannot make the reserve again while memory stays short.
    EXPECT_FALSE(replenish_memory_reserve());
    EXPECT_EQ(full.refusals(), 2u);
  }
  EXPECT_EQ(after.size(), 4000u);
  EXPECT_TRUE(replenish_memory_reserve());
  EXPECT_TRUE(memory_reserve_held());
}

TEST_F(MemoryReserve, WithoutAReserveTheShortHeapRefusesEverything) {
  release_memory_reserve();
  test::FailingAllocation full(1, test::Shortage::Exhausted);
  EXPECT_THROW((void)new int(1), std::bad_alloc);
  EXPECT_THROW(std::string(100, 'x'), std::bad_alloc);
}

}  // namespace
}  // namespace corvane
