#pragma once
// A block of memory set aside at start and given back at the first
// allocation that fails, so that what follows a fault (taking the action's
// edits back, its message, the recovery project and the box that says where
// it went) finds memory when the rest of the program has taken it all.
//
// The new handler installed here gives the block back and then throws
// std::bad_alloc: the allocation that ran short still fails, and its
// action ends as before, but what contains it allocates from the memory
// just freed. The block is made again, when it can be, between frames.

#include <cstddef>

namespace corvane {

// About what writing the recovery project of a large model takes.
inline constexpr std::size_t kMemoryReserveBytes = std::size_t{64} << 20;

// Sets the block aside (when it can) and installs the new handler; a second
// call changes the size of the block made from then on. The block is given
// back also by every ending of the session and when a library says memory
// ran out (platform::release_spare_memory).
void install_memory_reserve(std::size_t bytes = kMemoryReserveBytes);

// Gives the block back; nothing when it is not held. Any thread.
void release_memory_reserve() noexcept;

// Sets the block aside again when it was given back; true when it is held.
// Never throws: memory still short leaves it for a later try.
bool replenish_memory_reserve() noexcept;

bool memory_reserve_held() noexcept;

// The new handler: gives the block back, then throws std::bad_alloc.
[[noreturn]] void memory_reserve_new_handler();

}  // namespace corvane
