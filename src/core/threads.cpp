#include "core/threads.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace vorlik {
namespace {

// The tasks started and not yet returned; a leaf lock.
struct DetachedTasks {
  std::mutex mutex;
  std::condition_variable_any ended;
  std::size_t running = 0;
};

// Never destroyed: a detached thread may end after static destruction began.
DetachedTasks& detached_tasks() {
  static auto* tasks = new DetachedTasks;
  return *tasks;
}

std::stop_source& process_end() {
  static auto* source = new std::stop_source;
  return *source;
}

}  // namespace

namespace detail {

void detached_task_started() {
  std::lock_guard lock(detached_tasks().mutex);
  ++detached_tasks().running;
}

void detached_task_ended() {
  auto& tasks = detached_tasks();
  std::lock_guard lock(tasks.mutex);
  if (--tasks.running == 0) tasks.ended.notify_all();
}

}  // namespace detail

std::stop_token process_end_token() {
  return process_end().get_token();
}

void request_process_end() {
  process_end().request_stop();
}

bool wait_for_detached_tasks(Deadline deadline) {
  auto& tasks = detached_tasks();
  std::unique_lock lock(tasks.mutex);
  return wait_condition(tasks.ended, lock, std::stop_token{}, deadline,
                        [&] { return tasks.running == 0; }) == WaitStatus::ready;
}

void name_this_thread(const std::string& name) {
  constexpr std::size_t kKernelNameLimit = 15;
  // A name too long is cut rather than refused: the name is only for people looking on.
  pthread_setname_np(pthread_self(), name.substr(0, kKernelNameLimit).c_str());
}

AppError thread_start_failure(const std::string& name, const std::exception& error) {
  return AppError{500, "Cannot start thread " + name + ": " + error.what()};
}

}  // namespace vorlik
