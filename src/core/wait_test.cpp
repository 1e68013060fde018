/*
 * Exercises the timed and stoppable waits with real threads and the steady clock. Short sleeps in
 * helper threads trigger the stop or the signal, while the waits under test get much longer
 * limits. Assertions therefore rest on which event ended a wait and on wide time margins, not on
 * exact timing.
 */
#include "core/wait.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace vorlik {
namespace {

using namespace std::chrono_literals;

TEST(InterruptibleSleep, SleepsTheWholeTimeUnlessStopped) {
  const auto start = Clock::now();
  EXPECT_TRUE(interruptible_sleep(30ms, std::stop_token{}));
  EXPECT_GE(Clock::now() - start, 30ms);

  std::stop_source already;
  already.request_stop();
  // The stop was requested before the call, so the sleep must notice it without any notification.
  EXPECT_FALSE(interruptible_sleep(60s, already.get_token()));
}

TEST(InterruptibleSleep, StopFromAnotherThreadEndsTheSleepEarly) {
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(interruptible_sleep(60s, stop.get_token()));
  // Half the requested sleep is a generous bound that still proves the stop cut it short.
  EXPECT_LT(Clock::now() - start, 30s);
}

TEST(Deadline, SaturatesInsteadOfOverflowing) {
  // Adding the largest duration to the current time would overflow the clock's representation.
  EXPECT_EQ(deadline_after(Clock::duration::max()), no_deadline);
  EXPECT_LT(deadline_after(1s), no_deadline);
}

TEST(Event, WaitersSeeTheSignalOnceSet) {
  Event finished;
  EXPECT_FALSE(finished.wait_for(20ms));

  std::jthread setter([&] {
    std::this_thread::sleep_for(20ms);
    finished.set();
  });
  EXPECT_TRUE(finished.wait_for(30s));
  // Later waiters return at once, and a set event beats a stop that arrives with it.
  std::stop_source stop;
  // Stop requested, deadline already reached and event set all hold at once here; the predicate
  // has to win.
  stop.request_stop();
  EXPECT_EQ(finished.wait(stop.get_token(), deadline_after(0s)), WaitStatus::ready);
  EXPECT_TRUE(finished.is_set());
}

TEST(Event, WaitEndsOnStopOrDeadline) {
  Event never;
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  // Without a deadline, only the stop request can end this wait.
  EXPECT_EQ(never.wait(stop.get_token(), no_deadline), WaitStatus::stopped);
  EXPECT_EQ(never.wait(std::stop_token{}, deadline_after(10ms)), WaitStatus::timed_out);
}

TEST(Event, WaiterMayDestroyTheEventAsSoonAsItIsSet) {
  // A finished signal is typically owned by the waiter, which drops it right after waking.
  for (int i = 0; i < 200; ++i) {
    auto finished = std::make_unique<Event>();
    std::jthread setter([event = finished.get()] { event->set(); });
    ASSERT_TRUE(finished->wait_for(30s));
    // Runs before the setter thread is joined, so set() may still be returning when the event is
    // destroyed; many rounds give that overlap a chance to occur.
    finished.reset();
  }
}

}  // namespace
}  // namespace vorlik
