#include "app/run.hpp"

#include <cstdlib>
#include <memory>

#include "app/exit.hpp"
#include "app/restart.hpp"
#include "app/startup.hpp"
#include "app/window_hooks.hpp"
#include "commands/dispatcher.hpp"
#include "core/log.hpp"
#include "core/memory.hpp"
#include "core/process.hpp"
#include "shell/preview_requests.hpp"
#include "shell/shell.hpp"
#include "shell/web_renderer.hpp"

namespace vorlik::app {

int run(int argc, char** argv) {
  if (answer_version_probe(argc, argv)) return 0;
  // A write to a closed pipe must fail with EPIPE, not end the application.
  ignore_sigpipe();
  tune_malloc_for_large_texts();
  share_one_arena();
  // Without a GPU, GTK and WebKit are steered off Mesa's software GL through the environment
  // (`choose_web_renderer` says why): set before GTK, WebKit or any other thread starts, and kept
  // from the processes started for the user.
  auto set_for_window = shell::choose_web_renderer();
  const Environment set_for_this_process = set_for_window;
  auto env = std::make_shared<commands::CommandEnv>();

  shell::ShellConfig config;
  config.invoke = [env](ipc::Call& call) { return commands::dispatch_command(call, *env); };
  // The road runs here, once this copy holds the single-instance guard, rather than before
  // the shell starts: a second launch must hand over without opening the database, whose
  // run recovery would otherwise mark the running copy's live runs as interrupted. Commands
  // arrive only from the event loop, which starts after this returns.
  config.setup = [env, set_for_window =
                           std::move(set_for_window)](const std::shared_ptr<ipc::Host>& host) {
    auto started = start_app(set_for_window);
    if (!started) {
      log_plain_line(started.error().message);
      std::exit(EXIT_FAILURE);
    }
    env->state = std::move(started->state);
    env->provider_defaults = std::make_shared<const settings::ProviderDefaultsState>(
        std::move(started->provider_defaults));
    env->host = host;
    setup_app(host);
  };
  config.on_second_instance = on_second_instance;
  config.preview_handler = [env](WebKitURISchemeRequest* request) {
    shell::answer_preview_request(request, env->state);
  };

  auto ended = shell::run_shell(argc, argv, std::move(config));
  // A second launch, or no display: the road never ran and there is nothing to shut down.
  if (env->state) on_exit_event(env->live_runs, *env->state->db);
  // After an update the new build starts once this copy has let go of the guard; otherwise
  // the new process would hand its launch to this dying one.
  ended.instance.reset();
  if (ended.restart) {
    if (auto started = start_detached(*ended.restart, set_for_this_process); !started) {
      log_line("updates", "cannot start {}: {}", ended.restart->string(),
               started.error().message());
      return EXIT_FAILURE;
    }
  }
  return ended.status;
}

}  // namespace vorlik::app
