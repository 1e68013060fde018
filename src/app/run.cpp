#include "app/run.hpp"

#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "app/exit.hpp"
#include "app/held_calls.hpp"
#include "app/restart.hpp"
#include "app/startup.hpp"
#include "app/window_hooks.hpp"
#include "commands/dispatcher.hpp"
#include "core/log.hpp"
#include "core/memory.hpp"
#include "core/process.hpp"
#include "core/threads.hpp"
#include "shell/main_thread.hpp"
#include "shell/preview_requests.hpp"
#include "shell/shell.hpp"
#include "shell/web_renderer.hpp"

namespace vorlik::app {
namespace {

// What the start-up road built, handed from its thread to the main thread once.
class BuiltState {
 public:
  void put(Result<StartedApp> app) {
    std::lock_guard guard(lock_);
    app_ = std::move(app);
  }
  std::optional<Result<StartedApp>> take() {
    std::lock_guard guard(lock_);
    return std::exchange(app_, std::nullopt);
  }

 private:
  std::mutex lock_;
  std::optional<Result<StartedApp>> app_;
};

// Main thread only. A road that failed ends the process, as it would have before the window.
void adopt(commands::CommandEnv& env, Result<StartedApp> app) {
  if (!app) {
    log_plain_line(app.error().message);
    std::exit(EXIT_FAILURE);
  }
  env.state = std::move(app->state);
  env.provider_defaults =
      std::make_shared<const settings::ProviderDefaultsState>(std::move(app->provider_defaults));
}

}  // namespace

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
  auto held = std::make_shared<HeldCalls>(
      [env](ipc::Call& call) { return commands::dispatch_command(call, *env); },
      commands::command_needs_app_state);

  shell::ShellConfig config;
  config.invoke = [held](ipc::Call& call) { return held->take(call); };
  // The road runs once this copy holds the single-instance guard, rather than before the shell
  // starts: a second launch must hand over without opening the database, whose run recovery
  // would otherwise mark the running copy's live runs as interrupted. It runs beside the event
  // loop, so the page's own files are served and its script runs while the login shell and the
  // database take their time; the commands that need the state wait for it in `held`.
  std::optional<std::future<void>> road;
  auto built = std::make_shared<BuiltState>();
  config.setup = [env, held, built, &road, set_for_window = std::move(set_for_window)](
                     const std::shared_ptr<ipc::Host>& host) {
    env->host = host;
    auto started = start_task("start-up", [env, held, built, host, set_for_window] {
      built->put(start_app(set_for_window));
      shell::post_to_main([env, held, built, host] {
        auto app = built->take();
        if (!app) return;
        adopt(*env, std::move(*app));
        setup_app(host);
        held->release();
      });
    });
    if (!started) {
      log_plain_line("start-up thread must start: " + started.error().message);
      std::exit(EXIT_FAILURE);
    }
    road = std::move(*started);
  };
  config.on_second_instance = on_second_instance;
  config.preview_handler = [env](WebKitURISchemeRequest* request) {
    shell::answer_preview_request(request, env->state);
  };

  auto ended = shell::run_shell(argc, argv, std::move(config));
  // A window closed while the road still ran: it finishes (its database work is not cut off
  // midway), and what it built is shut down as on any exit.
  if (road) {
    road->wait();
    if (auto app = built->take()) adopt(*env, std::move(*app));
  }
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
