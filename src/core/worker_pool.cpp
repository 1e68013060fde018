#include "core/worker_pool.hpp"

#include <exception>
#include <utility>

#include "core/log.hpp"
#include "core/threads.hpp"

namespace vorlik {

WorkerPool::WorkerPool(WorkerPoolOptions options) : options_(options) {}

WorkerPool::~WorkerPool() {
  shutdown();
}

Result<void> WorkerPool::submit(Task task) {
  join_retired();
  std::unique_lock lock(mutex_);
  if (shutting_down_) return fail(500, "worker pool is shutting down");
  tasks_.push_back(std::move(task));
  if (tasks_.size() > idle_ && workers_.size() < options_.max_workers) {
    auto self = workers_.emplace(workers_.end());
    // The new thread blocks on mutex_ until this function returns, so `self` is set by then.
    if (auto started = start_thread("worker", [this, self] { work(self); })) {
      *self = std::move(*started);
    } else {
      workers_.erase(self);
      if (workers_.empty()) {
        tasks_.pop_back();
        return std::unexpected(std::move(started).error());
      }
      // Existing workers will reach the task.
    }
  }
  lock.unlock();
  work_available_.notify_one();
  return {};
}

void WorkerPool::work(WorkerList::iterator self) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (tasks_.empty()) {
      if (shutting_down_) break;
      ++idle_;
      const bool woken = work_available_.wait_for(
          lock, options_.idle_timeout, [this] { return shutting_down_ || !tasks_.empty(); });
      --idle_;
      if (!woken) break;
      continue;
    }
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& error) {
      log_line("core", "worker task failed: {}", error.what());
    } catch (...) {
      log_line("core", "worker task failed");
    }
    // Destroy captured state before taking the lock, so destructors may submit again.
    task = nullptr;
    lock.lock();
  }
  retired_.push_back(std::move(*self));
  workers_.erase(self);
  worker_retired_.notify_all();
}

void WorkerPool::join_retired() {
  std::vector<std::jthread> done;
  {
    std::lock_guard lock(mutex_);
    done.swap(retired_);
  }
  // Each of these has already left its loop; join only waits for it to release the lock.
  for (auto& thread : done) thread.join();
}

void WorkerPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
  }
  work_available_.notify_all();
  // Workers drain the queue before they leave; this waits as long as the tasks themselves do.
  std::unique_lock lock(mutex_);
  worker_retired_.wait(lock, [this] { return workers_.empty(); });
  lock.unlock();
  join_retired();
}

std::size_t WorkerPool::worker_count() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

WorkerPool& worker_pool() {
  static WorkerPool* const pool = new WorkerPool();
  return *pool;
}

}  // namespace vorlik
