#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include "core/expected.hpp"
#include "core/wait.hpp"

namespace vorlik {

enum class ChannelError { closed, full, stopped, timed_out };

// A first-in-first-out queue of at most `capacity` items between any number of senders and
// receivers. Once closed, senders fail at once and receivers still get every queued item before
// they see `closed`. A sender keeps its value when the send fails: it is moved only when queued.
// Notifications happen under the lock, so whoever sees the last change may destroy the channel.
template <class T>
class BoundedChannel {
 public:
  explicit BoundedChannel(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  BoundedChannel(const BoundedChannel&) = delete;
  BoundedChannel& operator=(const BoundedChannel&) = delete;

  Expected<void, ChannelError> send(T&& value, std::stop_token stop, Deadline deadline) {
    std::unique_lock lock(mutex_);
    const WaitStatus status = wait_condition(
        changed_, lock, stop, deadline, [this] { return closed_ || items_.size() < capacity_; });
    if (status != WaitStatus::ready) return std::unexpected(as_error(status));
    return push(std::move(value));
  }

  Expected<void, ChannelError> try_send(T&& value) {
    std::lock_guard lock(mutex_);
    if (!closed_ && items_.size() >= capacity_) return std::unexpected(ChannelError::full);
    return push(std::move(value));
  }

  Expected<T, ChannelError> receive(std::stop_token stop, Deadline deadline) {
    std::unique_lock lock(mutex_);
    const WaitStatus status = wait_condition(changed_, lock, stop, deadline,
                                             [this] { return closed_ || !items_.empty(); });
    if (status != WaitStatus::ready) return std::unexpected(as_error(status));
    if (items_.empty()) return std::unexpected(ChannelError::closed);
    T value = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return value;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  static ChannelError as_error(WaitStatus status) {
    return status == WaitStatus::stopped ? ChannelError::stopped : ChannelError::timed_out;
  }

  // Called with the lock held.
  Expected<void, ChannelError> push(T&& value) {
    if (closed_) return std::unexpected(ChannelError::closed);
    items_.push_back(std::move(value));
    // Senders and receivers share one condition, so wake all rather than risk waking the wrong one.
    changed_.notify_all();
    return {};
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<T> items_;
  bool closed_ = false;
};

// The receiving end handed to a consumer whose producer runs on its own thread. Dropping it
// closes the channel, so a producer blocked on a full channel ends at once instead of waiting
// for a reader that is gone.
template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<BoundedChannel<T>> channel) : channel_(std::move(channel)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      channel_ = std::move(other.channel_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  Expected<T, ChannelError> receive(std::stop_token stop, Deadline deadline) {
    if (!channel_) return std::unexpected(ChannelError::closed);
    return channel_->receive(std::move(stop), deadline);
  }

 private:
  void close() {
    if (channel_) channel_->close();
  }

  std::shared_ptr<BoundedChannel<T>> channel_;
};

}  // namespace vorlik
