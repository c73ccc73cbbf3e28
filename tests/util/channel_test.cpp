#include "util/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "util/gui_wake.hpp"

namespace vorlami {
using namespace std::chrono_literals;

TEST(Channel, BoundedTrySendReportsFullAndKeepsValue) {
  auto [tx, rx] = channel_bounded<std::unique_ptr<int>>(1);
  EXPECT_EQ(tx.try_send(std::make_unique<int>(1)), ChannelStatus::Ok);
  auto second = std::make_unique<int>(2);
  EXPECT_EQ(tx.try_send(std::move(second)), ChannelStatus::Full);
  ASSERT_TRUE(second);  // a refused value stays with the caller
  EXPECT_EQ(**rx.try_recv(), 1);
  EXPECT_EQ(rx.try_recv().error(), ChannelStatus::Empty);
}

TEST(Channel, DisconnectWakesBothSides) {
  {
    auto [tx, rx] = channel_unbounded<int>();
    tx.send(7);
    tx.reset();
    EXPECT_EQ(*rx.recv(), 7);  // queued values drain first
    EXPECT_FALSE(rx.recv());
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(rx.recv_timeout(10s).error(), ChannelStatus::Disconnected);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  }
  {
    auto [tx, rx] = channel_bounded<int>(0);
    std::thread t([rx = std::move(rx)]() mutable {
      std::this_thread::sleep_for(20ms);
      rx.reset();
    });
    EXPECT_FALSE(tx.send(1));  // blocked hand-over ends when the receiver goes away
    t.join();
  }
  {
    // A timed receive that is already waiting returns as soon as the last sender goes.
    auto [tx, rx] = channel_bounded<int>(4);
    std::thread t([tx = std::move(tx)]() mutable {
      std::this_thread::sleep_for(20ms);
      tx.reset();
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(rx.recv_timeout(10s).error(), ChannelStatus::Disconnected);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    t.join();
  }
}

// A receiver that sleeps elsewhere (the GUI thread) hears of every value queued and of the last sender
// leaving; a refused value wakes nobody. With no GUI, a GUI channel's sends wake nothing and still work.
std::atomic<int> wakes{0};
void count_wake() {
  ++wakes;
}

TEST(Channel, WakeUpForEveryValueAndTheLastSender) {
  auto [tx, rx] = channel_bounded<int>(2, &count_wake);
  Sender<int> second = tx;
  EXPECT_TRUE(tx.send(1));
  EXPECT_EQ(tx.try_send(2), ChannelStatus::Ok);
  EXPECT_EQ(tx.try_send(3), ChannelStatus::Full);
  EXPECT_EQ(wakes.load(), 2);
  tx.reset();
  EXPECT_EQ(wakes.load(), 2);  // another sender is left
  second.reset();
  EXPECT_EQ(wakes.load(), 3);
  EXPECT_EQ(*rx.recv(), 1);

  auto [gui_tx, gui_rx] = gui_channel<int>();
  EXPECT_TRUE(gui_tx.send(4));
  set_gui_wake(&count_wake);
  EXPECT_TRUE(gui_tx.send(5));
  set_gui_wake(nullptr);
  EXPECT_EQ(wakes.load(), 4);
  EXPECT_EQ(*gui_rx.recv(), 4);
}

TEST(Channel, HandOverWaitsForReceiverAndTimesOut) {
  auto [tx, rx] = channel_bounded<int>(0);
  EXPECT_EQ(tx.try_send(1), ChannelStatus::Full);  // nobody waiting
  EXPECT_EQ(tx.send_timeout(2, 20ms), ChannelStatus::Timeout);
  EXPECT_EQ(rx.try_recv().error(), ChannelStatus::Empty);  // the timed-out value was withdrawn
  std::thread t([&] { EXPECT_TRUE(tx.send(3)); });
  EXPECT_EQ(*rx.recv(), 3);
  t.join();
  EXPECT_EQ(rx.recv_timeout(10ms).error(), ChannelStatus::Timeout);
}

TEST(Channel, ManyProducersManyConsumersDeliverEachValueOnce) {
  for (std::size_t cap : {std::size_t{0}, std::size_t{3}, std::numeric_limits<std::size_t>::max()}) {
    auto [tx, rx] = channel_bounded<int>(cap);
    constexpr int kPer = 500, kProducers = 4, kConsumers = 3;
    std::atomic<long> sum{0};
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([tx = tx, p]() mutable {
        for (int i = 0; i < kPer; ++i) ASSERT_TRUE(tx.send(p * kPer + i));
      });
    }
    for (int c = 0; c < kConsumers; ++c) {
      threads.emplace_back([rx = rx, &sum, &count]() mutable {
        while (auto v = rx.recv()) {
          sum += *v;
          ++count;
        }
      });
    }
    tx.reset();
    rx.reset();
    for (auto& t : threads) t.join();
    const int n = kPer * kProducers;
    EXPECT_EQ(count.load(), n) << "capacity " << cap;
    EXPECT_EQ(sum.load(), static_cast<long>(n) * (n - 1) / 2);
  }
}

}  // namespace vorlami
