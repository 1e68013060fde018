#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace vorlik {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// For waits whose bound is another party (a receiver that closes, a stop request), not time.
inline constexpr Deadline no_deadline = Deadline::max();

// Saturates instead of overflowing, so "wait practically forever" needs no special case.
inline Deadline deadline_after(Clock::duration timeout) {
  const Deadline now = Clock::now();
  return timeout >= no_deadline - now ? no_deadline : now + timeout;
}

enum class WaitStatus { ready, stopped, timed_out };

// Waits until `ready()` holds, `stop` is requested or `deadline` passes, whichever comes first.
// `ready` wins a tie, so a caller never drops a result that arrived together with a stop.
template <class Lock, class Predicate>
WaitStatus wait_condition(std::condition_variable_any& cv, Lock& lock, std::stop_token stop,
                          Deadline deadline, Predicate ready) {
  const bool satisfied = deadline == no_deadline ? cv.wait(lock, stop, ready)
                                                 : cv.wait_until(lock, stop, deadline, ready);
  if (satisfied) return WaitStatus::ready;
  return stop.stop_requested() ? WaitStatus::stopped : WaitStatus::timed_out;
}

// Milliseconds left until `deadline` for poll(2): 0 once it passed, -1 (forever) for no
// deadline, at most INT_MAX.
int poll_timeout_ms(Deadline deadline);

// Sleeps for `duration` unless `stop` is requested first; true when the whole time passed.
bool interruptible_sleep(Clock::duration duration, std::stop_token stop);

// One-shot signal: once set it stays set, and every present and later waiter sees it.
class Event {
 public:
  void set();
  bool is_set() const;

  // True when the event is set before `timeout` passes.
  bool wait_for(Clock::duration timeout) const;
  WaitStatus wait(std::stop_token stop, Deadline deadline) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  bool set_ = false;
};

}  // namespace vorlik
