#pragma once
// Channels between threads: bounded, unbounded or zero-capacity (a hand-over that waits for the receiver);
// any number of senders and receivers. When every receiver is gone, sends fail; when every sender is gone,
// receivers drain what is queued and then see Disconnected at once, even in a timed receive.
//
// A channel may carry a wake-up: a receiver that sleeps elsewhere (the GUI thread waits for window events,
// not on the channel) is told of every value queued and of the last sender leaving. gui_channel
// (gui_wake.hpp) makes the channels whose receiver is the GUI thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vorlami {

enum class ChannelStatus { Ok, Full, Empty, Timeout, Disconnected };

// Called outside the channel's lock, on the sending thread.
using ChannelWake = void (*)();

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable can_recv;  // an item arrived or senders left
  std::condition_variable can_send;  // room appeared, an item was taken, or receivers left
  std::deque<std::pair<std::uint64_t, T>> queue;
  std::size_t capacity = 0;  // 0: hand-over; SIZE_MAX: unbounded
  std::size_t senders = 0;
  std::size_t receivers = 0;
  std::size_t waiting_receivers = 0;
  std::uint64_t pushed = 0;  // ticket of the last item queued
  std::uint64_t taken = 0;   // ticket of the last item taken (items leave in ticket order)
  ChannelWake wake = nullptr;

  void notify_receiver() {
    can_recv.notify_one();
    if (wake) wake();
  }

  bool has_room() const {
    if (capacity == 0) return waiting_receivers > queue.size();
    return queue.size() < capacity;
  }
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(const Sender& o) : Sender(o.state_) {}
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // Drops this sender; when it was the last one, receivers are woken.
  void reset() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    state_->can_recv.notify_all();
    state_->can_send.notify_all();
    if (last && state_->wake) state_->wake();
    state_.reset();
  }
  explicit operator bool() const { return state_ != nullptr; }

  // Blocks until the value is queued (for a hand-over channel: taken). False when every receiver is gone.
  bool send(T value) { return send_until(std::move(value), std::nullopt) == ChannelStatus::Ok; }

  // Queues the value only when that needs no waiting; the value is left untouched unless Ok.
  ChannelStatus try_send(T&& value) {
    if (!state_) return ChannelStatus::Disconnected;
    std::unique_lock lock(state_->mutex);
    if (state_->receivers == 0) return ChannelStatus::Disconnected;
    if (!state_->has_room()) return ChannelStatus::Full;
    state_->queue.emplace_back(++state_->pushed, std::move(value));
    lock.unlock();
    state_->notify_receiver();
    return ChannelStatus::Ok;
  }

  template <class Rep, class Period>
  ChannelStatus send_timeout(T value, std::chrono::duration<Rep, Period> timeout) {
    return send_until(std::move(value), std::chrono::steady_clock::now() + timeout);
  }

 private:
  ChannelStatus send_until(T value, std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!state_) return ChannelStatus::Disconnected;
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    auto wait = [&](auto pred) {
      if (!deadline) {
        s.can_send.wait(lock, pred);
        return true;
      }
      return s.can_send.wait_until(lock, *deadline, pred);
    };
    if (s.capacity == 0) {
      // Hand-over: queue the item, then wait until a receiver has taken it.
      if (s.receivers == 0) return ChannelStatus::Disconnected;
      const std::uint64_t ticket = ++s.pushed;
      s.queue.emplace_back(ticket, std::move(value));
      s.can_recv.notify_one();
      if (s.wake) {
        // Not under the lock: the wake-up may take a lock of its own.
        lock.unlock();
        s.wake();
        lock.lock();
      }
      bool done = wait([&] { return s.taken >= ticket || s.receivers == 0; });
      if (s.taken >= ticket) return ChannelStatus::Ok;
      for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (it->first == ticket) {
          s.queue.erase(it);
          break;
        }
      }
      return done ? ChannelStatus::Disconnected : ChannelStatus::Timeout;
    }
    bool ready = wait([&] { return s.receivers == 0 || s.has_room(); });
    if (s.receivers == 0) return ChannelStatus::Disconnected;
    if (!ready) return ChannelStatus::Timeout;
    s.queue.emplace_back(++s.pushed, std::move(value));
    lock.unlock();
    s.notify_receiver();
    return ChannelStatus::Ok;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->receivers;
    }
  }
  Receiver(const Receiver& o) : Receiver(o.state_) {}
  Receiver(Receiver&& o) noexcept : state_(std::move(o.state_)) {}
  Receiver& operator=(Receiver o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Receiver() { reset(); }

  void reset() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->receivers;
    }
    state_->can_send.notify_all();
    state_.reset();
  }
  explicit operator bool() const { return state_ != nullptr; }

  // Blocks for the next value; empty once every sender is gone and the queue is drained.
  std::optional<T> recv() {
    auto r = recv_until(std::nullopt);
    if (!r) return std::nullopt;
    return std::move(*r);
  }

  // Empty or Disconnected without waiting.
  std::expected<T, ChannelStatus> try_recv() {
    if (!state_) return std::unexpected(ChannelStatus::Disconnected);
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    if (s.queue.empty()) {
      return std::unexpected(s.senders == 0 ? ChannelStatus::Disconnected : ChannelStatus::Empty);
    }
    return take(lock);
  }

  template <class Rep, class Period>
  std::expected<T, ChannelStatus> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  // Number of queued values (a hand-over channel may show values whose sender still waits).
  std::size_t size() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

 private:
  std::expected<T, ChannelStatus> recv_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!state_) return std::unexpected(ChannelStatus::Disconnected);
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    if (s.queue.empty()) {
      if (s.senders == 0) return std::unexpected(ChannelStatus::Disconnected);
      ++s.waiting_receivers;
      s.can_send.notify_all();  // a hand-over sender may now proceed
      auto pred = [&] { return !s.queue.empty() || s.senders == 0; };
      bool ready = true;
      if (deadline) {
        ready = s.can_recv.wait_until(lock, *deadline, pred);
      } else {
        s.can_recv.wait(lock, pred);
      }
      --s.waiting_receivers;
      if (s.queue.empty()) {
        return std::unexpected(ready ? ChannelStatus::Disconnected : ChannelStatus::Timeout);
      }
    }
    return take(lock);
  }

  T take(std::unique_lock<std::mutex>& lock) {
    auto& s = *state_;
    T value = std::move(s.queue.front().second);
    s.taken = s.queue.front().first;
    s.queue.pop_front();
    lock.unlock();
    s.can_send.notify_all();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// capacity 0 makes a hand-over channel: a send completes only when a receiver takes the value. `wake`, when
// given, runs after every value queued and when the last sender leaves.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel_bounded(std::size_t capacity, ChannelWake wake = nullptr) {
  auto s = std::make_shared<detail::ChannelState<T>>();
  s->capacity = capacity;
  s->wake = wake;
  return {Sender<T>(s), Receiver<T>(s)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> channel_unbounded(ChannelWake wake = nullptr) {
  return channel_bounded<T>(std::numeric_limits<std::size_t>::max(), wake);
}

}  // namespace vorlami
