#pragma once
// A one-shot channel between a background job and the interface thread: the
// sender delivers at most one value; the receiver polls without waiting and
// tells an empty channel from one that holds a value and from one that is
// closed (the sender went away without sending, as a job that died does, or
// said as it went that memory ran out).

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane {

enum class ChannelState { Empty, Value, Closed };

template <class T>
struct ChannelPoll {
  ChannelState state = ChannelState::Empty;
  std::optional<T> value;  // set exactly when state is Value
  // Closed: the sender gave up for want of memory (close_short_of_memory).
  bool short_of_memory = false;
};

namespace detail {
template <class T>
struct OneShotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_gone = false;    // sent, or released without sending
  bool receiver_gone = false;
  bool short_of_memory = false;  // released without sending, memory having run out
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { close(); }

  // Delivers the value and gives up the sending end. False when the receiver
  // is gone (the value is dropped) or this sender has no channel any more.
  bool send(T value) {
    if (!state_) return false;
    std::optional<T> dropped;
    bool delivered = false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_gone) {
        state_->value.emplace(std::move(value));
        delivered = true;
      }
      state_->sender_gone = true;
    }
    if (!delivered) dropped.emplace(std::move(value));  // released outside the lock
    state_.reset();
    return delivered;
  }

  // Gives up the sending end without a value because memory ran out: the
  // receiver reads the channel as closed for want of memory. Allocates
  // nothing.
  void close_short_of_memory() noexcept { close(true); }

 private:
  void close(bool short_of_memory = false) noexcept {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
      state_->short_of_memory = short_of_memory;
    }
    state_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() { close(); }

  // Never waits. A value is handed over once; afterwards the channel reads
  // as closed. A receiver without a channel reads as closed.
  ChannelPoll<T> try_receive() {
    ChannelPoll<T> poll;
    if (!state_) {
      poll.state = ChannelState::Closed;
      return poll;
    }
    std::lock_guard lock(state_->mutex);
    if (state_->value) {
      poll.state = ChannelState::Value;
      poll.value = std::move(state_->value);
      state_->value.reset();
    } else if (state_->sender_gone) {
      poll.state = ChannelState::Closed;
      poll.short_of_memory = state_->short_of_memory;
    }
    return poll;
  }

  // Hands a received value back to the channel, for a taker that could not
  // keep it: the next poll receives it again. Nothing without a channel.
  void put_back(T&& value) noexcept {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->value.emplace(std::move(value));
  }

 private:
  void close() noexcept {
    if (!state_) return;
    std::optional<T> unread;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      unread = std::move(state_->value);  // released outside the lock
      state_->value.reset();
    }
    state_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

// A fresh channel: (sending end, receiving end).
template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> one_shot_channel() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace corvane
