#pragma once
// What the renderer of the 3D view tells the view after painting it, shared
// between the application state and the paint callbacks of the frames (the
// GPU layer's may run on the renderer's own thread).

#include <atomic>
#include <cstdint>

namespace corvane {

struct ViewRenderReport {
  // The buffers of the scene last painted could not be made: memory (the
  // graphics driver's or the system's) ran short. Nothing was drawn from
  // them, and the renderer tries again at its next paint.
  std::atomic<bool> memory_short{false};
  // Uploads the renderer saw refused for lack of memory so far, to tell a
  // new refusal from one already seen.
  std::atomic<std::uint64_t> refusals{0};

  void set(bool short_of_memory, std::uint64_t refused_so_far) {
    refusals.store(refused_so_far, std::memory_order_relaxed);
    memory_short.store(short_of_memory, std::memory_order_release);
  }
};

}  // namespace corvane
