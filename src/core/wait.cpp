#include "core/wait.hpp"

#include <algorithm>
#include <climits>

namespace vorlik {

int poll_timeout_ms(Deadline deadline) {
  if (deadline == no_deadline) return -1;
  const auto now = Clock::now();
  if (deadline <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<long long>(left, INT_MAX));
}

bool interruptible_sleep(Clock::duration duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  const Deadline deadline = deadline_after(duration);
  // Spurious wake-ups are absorbed by re-checking the clock.
  return wait_condition(never_notified, lock, stop, deadline,
                        [&] { return Clock::now() >= deadline; }) != WaitStatus::stopped;
}

// Notifies under the lock: a waiter may destroy the event as soon as it sees it set, and it
// cannot get past the lock before the notify is done.
void Event::set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  changed_.notify_all();
}

bool Event::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool Event::wait_for(Clock::duration timeout) const {
  return wait(std::stop_token{}, deadline_after(timeout)) == WaitStatus::ready;
}

WaitStatus Event::wait(std::stop_token stop, Deadline deadline) const {
  std::unique_lock lock(mutex_);
  return wait_condition(changed_, lock, stop, deadline, [this] { return set_; });
}

}  // namespace vorlik
