#include "app/run.hpp"

#include <csignal>
#include <memory>

#include "app/app_state.hpp"
#include "app/window_hooks.hpp"
#include "commands/dispatcher.hpp"
#include "shell/shell.hpp"

namespace vorlik::app {

namespace {

// Until the database, the login environment and the providers join the start-up road,
// the state holds the settings from the environment and nothing else.
std::shared_ptr<AppState> initial_state() {
  auto state = std::make_shared<AppState>();
  state->settings = std::make_shared<SharedSettings>();
  state->settings->value = settings_from_environment("");
  state->login_env = std::make_shared<const Environment>();
  return state;
}

}  // namespace

int run(int argc, char** argv) {
  // A write to a closed pipe must fail with EPIPE, not end the application.
  std::signal(SIGPIPE, SIG_IGN);
  auto env = std::make_shared<commands::CommandEnv>();
  env->state = initial_state();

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
