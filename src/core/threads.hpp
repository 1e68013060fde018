#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/wait.hpp"

namespace vorlik {

// Names the calling thread as `ps`, `top` and debuggers show it (the kernel keeps 15 bytes).
void name_this_thread(const std::string& name);

// "Cannot start thread {name}: {why}"
AppError thread_start_failure(const std::string& name, const std::exception& error);

// Every thread of the process starts here: named, and a thread the system cannot start is a
// failure value, never an exception. The thread joins when the handle is dropped.
template <typename F>
Result<std::jthread> start_thread(std::string name, F&& work) {
  try {
    return std::jthread([name, work = std::forward<F>(work)]() mutable {
      name_this_thread(name);
      std::invoke(std::move(work));
    });
  } catch (const std::exception& error) {
    return std::unexpected(thread_start_failure(name, error));
  }
}

// Runs `job(i)` for every i below `count`, each on a thread of its own, and returns when all are
// done. When a thread cannot start, the jobs already started finish and the failure is returned.
template <typename F>
Result<void> run_in_parallel(const std::string& name, std::size_t count, F&& job) {
  std::vector<std::jthread> threads;
  threads.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    threads.push_back(TRY(start_thread(name, [&job, i] { job(i); })));
  }
  return {};
}

namespace detail {
void detached_task_started();
void detached_task_ended();
}  // namespace detail

// `work` on a detached thread of its own; the future yields its value (or its exception).
// `work` must own everything it uses, since nothing waits for it when the future is dropped,
// except the end of the process (`wait_for_detached_tasks`).
template <typename F>
Result<std::future<std::invoke_result_t<std::decay_t<F>&>>> start_task(std::string name, F&& work) {
  std::packaged_task<std::invoke_result_t<std::decay_t<F>&>()> task(std::forward<F>(work));
  auto future = task.get_future();
  detail::detached_task_started();
  auto thread = start_thread(std::move(name), [task = std::move(task)]() mutable {
    {
      // What the work owns goes before the task counts as ended.
      auto owned = std::move(task);
      owned();
    }
    detail::detached_task_ended();
  });
  if (!thread) {
    detail::detached_task_ended();
    return std::unexpected(thread.error());
  }
  thread->detach();
  return future;
}

// Requested once, when the process ends: detached work that would otherwise outlive the
// window (an automatic title) stops on it.
std::stop_token process_end_token();
void request_process_end();

// Waits until every task `start_task` started has returned, or `deadline` passes; true when
// none is left.
bool wait_for_detached_tasks(Deadline deadline);

}  // namespace vorlik
