#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "core/error.hpp"

namespace vorlik {

struct WorkerPoolOptions {
  // Command tasks may block on git, HTTP or the database, so the cap is far above the core count.
  std::size_t max_workers = 64;
  std::chrono::milliseconds idle_timeout{10'000};
};

// Runs tasks on threads that are started when every worker is busy (up to the cap; beyond it
// tasks queue) and retire after sitting idle. Tasks must bound their own waits: shutdown runs
// what is queued and joins every worker.
class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  explicit WorkerPool(WorkerPoolOptions options = {});
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Fails once the pool is shutting down, or when no thread can be started to run the task.
  Result<void> submit(Task task);
  // Must not be called from one of this pool's own tasks: it would wait for itself.
  void shutdown();

  std::size_t worker_count() const;

 private:
  using WorkerList = std::list<std::jthread>;

  void work(WorkerList::iterator self);
  void join_retired();

  const WorkerPoolOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable work_available_;
  std::condition_variable worker_retired_;
  std::deque<Task> tasks_;
  WorkerList workers_;
  // Threads that have left their loop; joined by the next submit or by shutdown, since a thread
  // cannot join itself.
  std::vector<std::jthread> retired_;
  std::size_t idle_ = 0;
  bool shutting_down_ = false;
};

// The process-wide pool for command tasks. It is never destroyed, so work still running at exit
// cannot meet torn-down statics; the exit path calls shutdown() when it wants the workers joined.
WorkerPool& worker_pool();

}  // namespace vorlik
