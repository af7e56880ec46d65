/*
 * Tests a one-shot channel made as a sender and receiver pair. The receiver polls with
 * try_receive, which reports Empty, Value or Closed and a short_of_memory flag. The sender's send
 * returns false once the channel has been used or the receiver is gone. The tests follow the order
 * Empty, then Value, then Closed. They cover a sender dropped or moved without sending, a sender
 * closed for want of memory, what happens to a value nobody reads, and a send made from another
 * thread.
 */
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/jobs/channel.h"

namespace corvane {
namespace {

TEST(OneShotChannel, EmptyThenValueThenClosed) {
  auto [tx, rx] = one_shot_channel<std::string>();
  EXPECT_EQ(rx.try_receive().state, ChannelState::Empty);
  EXPECT_TRUE(tx.send("résultat"));
  ChannelPoll<std::string> got = rx.try_receive();
  ASSERT_EQ(got.state, ChannelState::Value);
  EXPECT_EQ(*got.value, "résultat");
  // Handed over once: the channel then reads as closed.
  EXPECT_EQ(rx.try_receive().state, ChannelState::Closed);
  EXPECT_FALSE(tx.send("encore"));
}

TEST(OneShotChannel, SenderDroppedWithoutSendingClosesIt) {
  struct Row {
    const char* what;
    bool move_first;
  };
  // Both rows end with the sender destroyed and nothing sent. The second row first checks that
  // moving the sender to a new owner leaves the channel open.
  for (const Row row : {Row{"dropped", false}, Row{"moved, then dropped", true}}) {
    SCOPED_TRACE(row.what);
    auto [tx, rx] = one_shot_channel<int>();
    {
      OneShotSender<int> owner = std::move(tx);
      if (row.move_first) {
        OneShotSender<int> other = std::move(owner);
        EXPECT_EQ(rx.try_receive().state, ChannelState::Empty);  // a move does not close
      }
    }
    const ChannelPoll<int> poll = rx.try_receive();
    EXPECT_EQ(poll.state, ChannelState::Closed);
    EXPECT_FALSE(poll.short_of_memory);
  }
}

// A sender that gives up for want of memory closes the channel saying so,
// every time it is read; a value sent is never told so.
TEST(OneShotChannel, ASenderShortOfMemoryClosesItSayingSo) {
  auto [tx, rx] = one_shot_channel<int>();
  tx.close_short_of_memory();
  // Reading twice shows that a closed state, and its flag, do not change once they are seen.
  for (int read = 0; read < 2; ++read) {
    const ChannelPoll<int> poll = rx.try_receive();
    EXPECT_EQ(poll.state, ChannelState::Closed);
    EXPECT_TRUE(poll.short_of_memory);
  }
  EXPECT_FALSE(tx.send(1)) << "the sending end is given up";
  // A fresh pair checks the other order: a value sent before close_short_of_memory is still
  // delivered.
  auto [sent, got] = one_shot_channel<int>();
  ASSERT_TRUE(sent.send(3));
  sent.close_short_of_memory();  // after the value: nothing left to close
  EXPECT_EQ(got.try_receive().state, ChannelState::Value);
  const ChannelPoll<int> after = got.try_receive();
  EXPECT_EQ(after.state, ChannelState::Closed);
  EXPECT_FALSE(after.short_of_memory);
}

TEST(OneShotChannel, SendToAGoneReceiverDropsTheValue) {
  auto [tx, rx] = one_shot_channel<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(7);
  std::weak_ptr<int> watch = value;
  { OneShotReceiver<std::shared_ptr<int>> gone = std::move(rx); }
  EXPECT_FALSE(tx.send(std::move(value)));
  EXPECT_TRUE(watch.expired());
}

TEST(OneShotChannel, UnreadValueIsReleasedWithTheReceiver) {
  auto [tx, rx] = one_shot_channel<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(7);
  std::weak_ptr<int> watch = value;
  ASSERT_TRUE(tx.send(std::move(value)));
  { OneShotReceiver<std::shared_ptr<int>> gone = std::move(rx); }
  EXPECT_TRUE(watch.expired());
}

TEST(OneShotChannel, ValueFromAnotherThread) {
  auto [tx, rx] = one_shot_channel<int>();
  // The sender is moved into the worker. Joining before the poll means the value is already there,
  // so one try_receive is enough and no waiting loop is needed.
  std::thread worker([tx = std::move(tx)]() mutable { tx.send(42); });
  worker.join();
  ChannelPoll<int> got = rx.try_receive();
  ASSERT_EQ(got.state, ChannelState::Value);
  EXPECT_EQ(*got.value, 42);
}

}  // namespace
}  // namespace corvane
