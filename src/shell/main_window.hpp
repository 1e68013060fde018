#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/single_instance.hpp"
#include "shell/bridge.hpp"
#include "shell/outbox.hpp"
#include "shell/shell.hpp"
#include "shell/window.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GtkWidget GtkWidget;

namespace vorlik::shell {

// Everything of the window shell that lives on the main thread.
struct Shell {
  ShellConfig config;
  bool automation = false;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<ShellHost> host = std::make_shared<ShellHost>();
  std::shared_ptr<Outbox> outbox;
  std::unique_ptr<Bridge> bridge;
  std::optional<platform::InstanceGuard> instance;
  // When the page was last loaded again after its process ended.
  std::optional<std::chrono::steady_clock::time_point> page_reloaded_at;
};

// The web context: the app's scheme, the preview scheme when configured, the bridge
// scripts, and automation when asked for.
void configure_context(Shell& shell);

// The window "main" with its view, bridge and outbox, loading the front end; hidden
// until the front end (or the start-up fallback) shows it.
void build_main_window(Shell& shell);

}  // namespace vorlik::shell
