#pragma once

#include <chrono>
#include <memory>

#include "ipc/host.hpp"
#include "platform/single_instance.hpp"

namespace vorlik::app {

// Records the folder "roles" beside the executable as the roles folder, when it is there.
void record_bundle_roles();

// The window shell's set-up step: records the roles folder and starts the delayed show of the
// window "main".
void setup_app(const std::shared_ptr<ipc::Host>& host,
               std::chrono::milliseconds fallback_delay = std::chrono::seconds(4));

// Shows `window` after `delay` unless the front end already did; never focuses it.
void show_main_window_fallback(const std::shared_ptr<ipc::Window>& window,
                               std::chrono::milliseconds delay);

// A later launch: the running copy's main window is shown, then focused.
void on_second_instance(const std::shared_ptr<ipc::Host>& host,
                        const platform::SecondLaunch& launch);

}  // namespace vorlik::app
