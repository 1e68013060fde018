#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/call.hpp"
#include "ipc/host.hpp"
#include "platform/single_instance.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vorlik::shell {

// What the application hands the window shell before the event loop starts.
struct ShellConfig {
  // Every call addressed to the application. Returning false leaves the call to the
  // shell, which rejects it as not found.
  std::function<bool(ipc::Call&)> invoke;
  // Runs once, after the main window exists and before the loop starts.
  std::function<void(const std::shared_ptr<ipc::Host>&)> setup;
  // A later launch of the application, in the running copy.
  std::function<void(const std::shared_ptr<ipc::Host>&, const platform::SecondLaunch&)>
      on_second_instance;
  // Handler of the `vorlik-preview` scheme; the scheme is registered only when set.
  std::function<void(WebKitURISchemeRequest*)> preview_handler;
};

// How the event loop ended.
struct ShellExit {
  int status = 0;
  // The executable a command asked to restart into (`Host::restart`), started by the caller
  // once its exit handling has run.
  std::optional<std::filesystem::path> restart;
  // Held until the caller drops it after its exit handling, so a launch meanwhile is handed to
  // this copy rather than opening the database beside it.
  std::optional<platform::InstanceGuard> instance;
};

// Builds the window "main" and runs the event loop on the calling thread until the
// window closes or a restart is asked for. A later launch hands itself to the running copy and
// returns 0 at once. The caller has chosen the web renderer (`choose_web_renderer`) before.
ShellExit run_shell(int argc, char** argv, ShellConfig config);

}  // namespace vorlik::shell
