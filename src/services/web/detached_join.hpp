#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/threads.hpp"
#include "core/wait.hpp"

namespace vorlik::services::web {

// Results of jobs that ran side by side; none where a job had not finished.
template <typename T>
struct JoinedResults {
  bool cancelled = false;
  std::vector<std::optional<T>> results;
};

// Runs every job on a detached task of its own and waits until all have finished, `cancel`
// fires or `deadline` passes. Jobs still running are then asked to stop through their token and
// are not waited for: a job must own everything it uses. A job that cannot start is given
// `failed_start` at once.
template <typename T>
JoinedResults<T> join_detached(const std::string& name,
                               std::vector<std::function<T(std::stop_token)>> jobs,
                               std::stop_token cancel, Deadline deadline,
                               const std::function<T(const AppError&)>& failed_start) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<std::optional<T>> results;
    std::vector<std::stop_source> stops;
    std::size_t finished = 0;
  };
  auto shared = std::make_shared<Shared>();
  shared->results.resize(jobs.size());
  shared->stops.resize(jobs.size());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    auto started = start_task(
        name, [shared, i, job = std::move(jobs[i]), stop = shared->stops[i].get_token()] {
          T result = job(stop);
          {
            std::lock_guard lock(shared->mutex);
            shared->results[i] = std::move(result);
            ++shared->finished;
          }
          shared->changed.notify_all();
        });
    if (!started) {
      std::lock_guard lock(shared->mutex);
      shared->results[i] = failed_start(started.error());
      ++shared->finished;
    }
  }
  JoinedResults<T> joined;
  std::unique_lock lock(shared->mutex);
  const WaitStatus waited = wait_condition(shared->changed, lock, cancel, deadline, [&] {
    return shared->finished == shared->results.size();
  });
  for (std::size_t i = 0; i < shared->results.size(); ++i) {
    if (!shared->results[i]) shared->stops[i].request_stop();
  }
  joined.cancelled = waited == WaitStatus::stopped;
  joined.results = shared->results;
  return joined;
}

}  // namespace vorlik::services::web
