#include "app/run.hpp"

#include <csignal>
#include <memory>

#include "app/startup.hpp"
#include "app/window_hooks.hpp"
#include "commands/dispatcher.hpp"
#include "shell/shell.hpp"

namespace vorlik::app {

int run(int argc, char** argv) {
  // A write to a closed pipe must fail with EPIPE, not end the application.
  std::signal(SIGPIPE, SIG_IGN);
  auto env = std::make_shared<commands::CommandEnv>();
  env->state = build_app_state();

  shell::ShellConfig config;
  config.invoke = [env](commands::Call& call) { return commands::dispatch_command(call, *env); };
  config.setup = [env](const std::shared_ptr<commands::Host>& host) {
    env->host = host;
    setup_app(host);
  };
  config.on_second_instance = on_second_instance;
  return shell::run_shell(argc, argv, std::move(config));
}

}  // namespace vorlik::app
