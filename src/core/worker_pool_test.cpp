/*
 * Drives worker pools through growth, queueing, idle retirement, shutdown and task failure. Tasks
 * report through atomics and events, and the tests poll or wait with long limits because thread
 * scheduling decides when a task runs. Small caps and idle timeouts chosen per test make one
 * behaviour show at a time.
 */
#include "core/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/wait.hpp"

namespace vorlik {
namespace {

using namespace std::chrono_literals;

// Polls every 5 ms until the condition holds, giving up after 30 seconds so that a hang becomes a
// test failure.
bool eventually(auto condition) {
  const Deadline deadline = deadline_after(30s);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(WorkerPool, GrowsWhileWorkersAreBusyUpToItsCapThenQueues) {
  WorkerPool pool({.max_workers = 3, .idle_timeout = 30s});
  Event release;
  std::atomic<int> started = 0, finished = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(pool.submit([&] {
      ++started;
      release.wait_for(30s);
      ++finished;
    }));
  }
  // Three tasks hold all three workers on `release`, so the other two submissions can only queue.
  ASSERT_TRUE(eventually([&] { return started == 3; }));
  EXPECT_EQ(pool.worker_count(), 3u);

  release.set();
  ASSERT_TRUE(eventually([&] { return finished == 5; }));
  // The 30-second idle timeout keeps finished workers alive, so the count shows that the queued
  // tasks reused them.
  EXPECT_EQ(pool.worker_count(), 3u);
}

TEST(WorkerPool, IdleWorkersRetire) {
  WorkerPool pool({.max_workers = 4, .idle_timeout = 20ms});
  std::atomic<int> done = 0;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.submit([&] { ++done; }));
  // Both conditions are needed: the count alone could not show that all four tasks ran.
  ASSERT_TRUE(eventually([&] { return done == 4 && pool.worker_count() == 0; }));

  // A pool that has shrunk to nothing starts a worker again.
  Event ran;
  ASSERT_TRUE(pool.submit([&] { ran.set(); }));
  EXPECT_TRUE(ran.wait_for(30s));
}

TEST(WorkerPool, ShutdownRunsQueuedTasksJoinsAndRefusesNewOnes) {
  std::atomic<int> done = 0;
  WorkerPool pool({.max_workers = 1, .idle_timeout = 30s});
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(pool.submit([&] {
      std::this_thread::sleep_for(1ms);
      ++done;
    }));
  }
  pool.shutdown();
  // One worker needs at least 10 ms for ten tasks, so shutdown normally finds work still queued
  // and has to wait for it.
  EXPECT_EQ(done, 10);
  EXPECT_EQ(pool.worker_count(), 0u);
  EXPECT_FALSE(pool.submit([] {}));
}

TEST(WorkerPool, AThrowingTaskDoesNotTakeTheWorkerDown) {
  WorkerPool pool({.max_workers = 1, .idle_timeout = 30s});
  ASSERT_TRUE(pool.submit([] { throw std::runtime_error("boom"); }));
  Event ran;
  // With a cap of one, this task depends on the pool getting past the exception.
  ASSERT_TRUE(pool.submit([&] { ran.set(); }));
  EXPECT_TRUE(ran.wait_for(30s));
}

TEST(WorkerPool, ProcessWideInstanceRunsTasks) {
  Event ran;
  ASSERT_TRUE(worker_pool().submit([&] { ran.set(); }));
  EXPECT_TRUE(ran.wait_for(30s));
  EXPECT_EQ(&worker_pool(), &worker_pool());
}

}  // namespace
}  // namespace vorlik
