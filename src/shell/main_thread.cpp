/*
 * Passes closures from other threads to GLib's main loop as idle sources, each kept on the heap
 * until run_posted runs and frees it. adopt_main_thread has to come first: until then no thread
 * counts as main, so run_on_main would queue its work and wait even on the loop's own thread.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace vorlik::shell {

namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_posted(gpointer data) {
  std::unique_ptr<std::move_only_function<void()>> work(
      static_cast<std::move_only_function<void()>*>(data));
  (*work)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void adopt_main_thread() {
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  return main_thread_id.load() == std::this_thread::get_id();
}

void post_to_main(std::move_only_function<void()> work) {
  auto* heap = new std::move_only_function<void()>(std::move(work));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, heap, nullptr);
}

bool run_on_main(std::move_only_function<void()> work, std::chrono::milliseconds bound) {
  if (on_main_thread()) {
    work();
    return true;
  }
  // Shared with the closure, so work that ends after the wait has timed out still has a promise to
  // fulfil.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post_to_main([work = std::move(work), done]() mutable {
    work();
    done->set_value();
  });
  return finished.wait_for(bound) == std::future_status::ready;
}

}  // namespace vorlik::shell
