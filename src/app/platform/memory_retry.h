#pragma once
// How long a drawing that memory was too short for waits before it is tried
// again by itself (input tries it at once): one second, doubled with each
// refusal in a row, at most a minute. Each wait is one timed wake-up of the
// window, never a repaint in a loop.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace corvane::platform {

inline std::chrono::milliseconds memory_retry_delay(std::uint32_t refusals_in_a_row) {
  const std::uint32_t doublings = std::min<std::uint32_t>(refusals_in_a_row > 0 ? refusals_in_a_row - 1 : 0, 6);
  return std::min(std::chrono::milliseconds(1000) * (1u << doublings), std::chrono::milliseconds(60000));
}

// How often a window waiting out a shortage looks whether memory is back.
inline constexpr std::chrono::milliseconds kMemoryLookInterval{250};

// The looks of a window whose drawing waits for memory: one every
// kMemoryLookInterval while it waits. Memory is back when a look finds it
// after one that did not: a look that finds memory from the start, or again
// right after what it found was refused once more, proves nothing, and the
// drawing keeps the pace of its own waits.
class MemoryLooks {
 public:
  using Clock = std::chrono::steady_clock;

  // The drawing still waits after a frame that ended at `now`: the next
  // look comes kMemoryLookInterval after it at the soonest.
  void waiting(Clock::time_point now) {
    if (!next_ || *next_ <= now) next_ = now + kMemoryLookInterval;
  }
  // The drawing no longer waits.
  void over() {
    next_.reset();
    seen_short_ = false;
  }
  bool due(Clock::time_point now) const { return next_ && *next_ <= now; }
  std::optional<Clock::time_point> next() const { return next_; }
  // What the look at `now` found; true when memory is back.
  bool looked(Clock::time_point now, bool memory_found) {
    next_ = now + kMemoryLookInterval;
    if (!memory_found) {
      seen_short_ = true;
      return false;
    }
    return std::exchange(seen_short_, false);
  }

 private:
  std::optional<Clock::time_point> next_;
  bool seen_short_ = false;
};

// The window's frames while memory is short: a frame that memory was too
// short for (not painted, or painted without part of what it needed) opens
// an episode or goes on with it; the next frame is then due only after
// memory_retry_delay of the refusals in a row, whatever repaint was asked
// for meanwhile. New input brings the frame at once (FrameInput); so does
// memory back, as the looks (MemoryLooks) tell. The first frame painted
// whole ends the episode, unless a picture of the window whose read-back
// memory was too short for is still asked for: a frame painted without
// it proves nothing about the memory the picture needs, and the episode
// goes on, its waits growing, until the picture is taken or no longer
// asked for. The episode's first refusal and its end are the moments worth
// telling.
class FrameMemoryShortage {
 public:
  using Clock = std::chrono::steady_clock;

  // What memory was too short for in a frame.
  enum class Refused : std::uint8_t {
    Frame,    // the frame itself: not painted, the window keeps its last picture
    Picture,  // only the picture read back from it: the frame is painted
  };

  // A frame memory was too short for ended at `now`. True when it opens an
  // episode.
  bool refused(Clock::time_point now, Refused what = Refused::Frame) {
    ++refusals_;
    if (what == Refused::Picture) picture_refused_ = true;
    next_try_ = now + memory_retry_delay(refusals_);
    looks_.waiting(now);
    return refusals_ == 1;
  }
  // A frame was painted whole. `picture_owed`: a picture of the window is
  // still asked for, to be read back from a later frame. True when it ends
  // an episode.
  bool painted(bool picture_owed = false) {
    if (refusals_ > 0 && picture_refused_ && picture_owed) {
      // The frames come as they are asked for again; the picture's next
      // refusal waits longer than the last.
      next_try_.reset();
      looks_.over();
      return false;
    }
    const bool ended = refusals_ > 0;
    refusals_ = 0;
    picture_refused_ = false;
    next_try_.reset();
    looks_.over();
    return ended;
  }
  // Whether memory is to be looked for at `now` (not when the frame is due
  // anyway); then `looked` with what was found: memory back makes the next
  // frame due at once (the episode goes on until one is painted). True
  // when it did.
  bool look_due(Clock::time_point now) const { return next_try_ && looks_.due(now) && !frame_due(now); }
  bool looked(Clock::time_point now, bool memory_found) {
    if (!next_try_ || !looks_.looked(now, memory_found)) return false;
    next_try_ = std::min(*next_try_, now);
    return true;
  }
  // When the waiting window wakes up next without input: the next look or
  // the next try, whichever comes first; none outside an episode.
  std::optional<Clock::time_point> next_wake() const {
    if (!next_try_) return std::nullopt;
    const auto look = looks_.next();
    return look ? std::min(*next_try_, *look) : *next_try_;
  }

  bool short_of_memory() const { return refusals_ > 0; }
  std::uint32_t refusals_in_a_row() const { return refusals_; }
  // Whether the frames are held for the try of a refused one: until it is
  // due, no frame runs without new input, whatever was asked for.
  bool holding() const { return next_try_.has_value(); }
  // When the next frame is due without input; none when not holding.
  std::optional<Clock::time_point> next_try() const { return next_try_; }
  // Whether a frame may run at `now` without input.
  bool frame_due(Clock::time_point now) const { return !next_try_ || *next_try_ <= now; }
  // Whether the try of a refused frame is due at `now`: a frame runs then,
  // asked for or not (what was refused is still to be made).
  bool try_due(Clock::time_point now) const { return next_try_ && *next_try_ <= now; }

 private:
  std::uint32_t refusals_ = 0;
  bool picture_refused_ = false;
  std::optional<Clock::time_point> next_try_;
  MemoryLooks looks_;
};

// The input of the window's frames: what arrived (an event queued, or the
// window system asking for a frame: a resize, an exposure) and what the
// frames tried so far have seen of it. Input that arrived after the last
// frame was tried brings the next frame at once, whatever wait is on.
// Input left queued by earlier frames brings it at once only while no
// refused frame waits for its try (a frame takes queued input a share at a
// time, and the next share is due at once); else it waits for that try:
// a refused frame takes nothing, and what it left queued would end every
// wait as soon as it began.
class FrameInput {
 public:
  void arrived() { ++arrivals_; }
  // A frame is tried: it sees whatever has arrived.
  void frame_tried() { seen_ = arrivals_; }
  bool new_since_last_try() const { return arrivals_ != seen_; }
  // Whether input brings the next frame now; `holding`: a refused frame
  // waits for its try (FrameMemoryShortage::holding); `queued`: input waits
  // in the queue.
  bool brings_frame(bool holding, bool queued) const { return new_since_last_try() || (queued && !holding); }

 private:
  std::uint64_t arrivals_ = 0, seen_ = 0;
};

}  // namespace corvane::platform
