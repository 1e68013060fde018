#include "app/window_hooks.hpp"

#include <thread>

#include "core/worker_pool.hpp"

namespace vorlik::app {

void setup_app(const std::shared_ptr<ipc::Host>& host, std::chrono::milliseconds fallback_delay) {
  auto main = host->window("main");
  if (!main) return;
  (void)worker_pool().submit(
      [main, fallback_delay] { show_main_window_fallback(main, fallback_delay); });
}

void show_main_window_fallback(const std::shared_ptr<ipc::Window>& window,
                               std::chrono::milliseconds delay) {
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
