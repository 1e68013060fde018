/*
 * Start-up and later-launch behaviour of the main window. Set-up records the roles folder, then
 * hands the delayed show to the worker pool, so the caller does not wait for it.
 */
#include "app/window_hooks.hpp"

#include <filesystem>
#include <system_error>
#include <thread>

#include "agent/orchestrator/roles_folder.hpp"
#include "core/worker_pool.hpp"
#include "platform/paths.hpp"

namespace vorlik::app {

void record_bundle_roles() {
  const auto resources = platform::resource_dir();
  if (!resources) return;
  // With an error code, is_directory answers false on a failed lookup instead of throwing.
  std::error_code error;
  if (const auto roles = *resources / "roles"; std::filesystem::is_directory(roles, error)) {
    agent::orchestrator::record_bundle_roles_dir(roles);
  }
}

void setup_app(const std::shared_ptr<ipc::Host>& host, std::chrono::milliseconds fallback_delay) {
  record_bundle_roles();
  // The pool task captures this shared pointer by value, so the window object outlives the delay.
  auto main = host->window("main");
  if (!main) return;
  (void)worker_pool().submit(
      [main, fallback_delay] { show_main_window_fallback(main, fallback_delay); });
}

void show_main_window_fallback(const std::shared_ptr<ipc::Window>& window,
                               std::chrono::milliseconds delay) {
  // Holds its thread for the whole delay.
  std::this_thread::sleep_for(delay);
  if (!window->is_visible()) window->show();
}

void on_second_instance(const std::shared_ptr<ipc::Host>& host, const platform::SecondLaunch&) {
  auto main = host->window("main");
  if (!main) return;
  main->show();
  main->focus();
}

}  // namespace vorlik::app
