#pragma once
// How long a drawing that memory was too short for waits before it is tried
// again by itself (input tries it at once): one second, doubled with each
// refusal in a row, at most a minute. Each wait is one timed wake-up of the
// window, never a repaint in a loop.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace corvane::platform {

inline std::chrono::milliseconds memory_retry_delay(std::uint32_t refusals_in_a_row) {
  const std::uint32_t doublings = std::min<std::uint32_t>(refusals_in_a_row > 0 ? refusals_in_a_row - 1 : 0, 6);
  return std::min(std::chrono::milliseconds(1000) * (1u << doublings), std::chrono::milliseconds(60000));
}

}  // namespace corvane::platform
