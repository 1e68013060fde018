#include "shell/shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "core/log.hpp"
#include "shell/caret.hpp"
#include "shell/main_thread.hpp"
#include "shell/main_window.hpp"

namespace vorlik::shell {

namespace {

bool claim_instance(Shell& shell, int argc, char** argv) {
  platform::SecondLaunch launch;
  for (int i = 0; i < argc; ++i) launch.arguments.emplace_back(argv[i]);
  std::error_code ignored;
  launch.working_folder = std::filesystem::current_path(ignored).string();
  auto claim = platform::claim_single_instance(platform::instance_folders(), launch);
  if (!claim) {
    // Without the guard the application still works; only a later launch is not merged.
    log_line("shell", "single-instance guard unavailable: {}", claim.error().message);
    return true;
  }
  if (!claim->has_value()) return false;
  shell.instance.emplace(std::move(**claim));
  g_unix_fd_add(
      shell.instance->listen_fd(), G_IO_IN,
      +[](gint, GIOCondition, gpointer data) -> gboolean {
        auto* shell = static_cast<Shell*>(data);
        if (auto launch = shell->instance->accept_launch();
            launch && shell->config.on_second_instance) {
          shell->config.on_second_instance(shell->host, *launch);
        }
        return G_SOURCE_CONTINUE;
      },
      &shell);
  return true;
}

// Closing the main window ends the loop the way the user's close does.
void end_event_loop(Shell& shell) {
  if (shell.window != nullptr) {
    gtk_widget_destroy(shell.window);
  } else {
    gtk_main_quit();
  }
}

// A request to end (SIGTERM from a session's logout or `kill`, SIGINT from a terminal) closes
// the main window, so the process leaves by the road a closed window takes: the loop ends and
// the caller's exit road cancels the runs, waits for them and checkpoints.
void close_on_ending_signals(Shell& shell) {
  for (const int signal : {SIGTERM, SIGINT}) {
    g_unix_signal_add(
        signal,
        +[](gpointer data) -> gboolean {
          end_event_loop(*static_cast<Shell*>(data));
          return G_SOURCE_CONTINUE;
        },
        &shell);
  }
}

}  // namespace

ShellExit run_shell(int argc, char** argv, ShellConfig config) {
  Shell shell;
  shell.config = std::move(config);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) shell.automation = true;
  }
  if (!gtk_init_check(&argc, &argv)) {
    log_plain_line("Vorlik: cannot open a display");
    return {.status = 1};
  }
  adopt_main_thread();
  keep_caret_steady();
  // Automated sessions run side by side with the user's own copy.
  if (!shell.automation && !claim_instance(shell, argc, argv)) return {};

  // Posted work runs only while the loop runs, and so while `shell` lives.
  std::optional<std::filesystem::path> restart;
  shell.host->restart_into = [&shell, &restart](const std::filesystem::path& executable) {
    post_to_main([&shell, &restart, executable] {
      restart = executable;
      end_event_loop(shell);
    });
    return Result<void>{};
  };
  configure_context(shell);
  build_main_window(shell);
  close_on_ending_signals(shell);
  if (shell.config.setup) shell.config.setup(shell.host);
  gtk_main();
  return {.restart = restart, .instance = std::move(shell.instance)};
}

}  // namespace vorlik::shell
