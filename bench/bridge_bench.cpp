// Cost of the window bridge in a real WebKit view: one command round trip from the page to
// the dispatcher and back, and 10,000 channel messages from a worker thread to the page.
// Needs a display (run under xvfb-run); without one it says so and measures nothing.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/startup.hpp"
#include "commands/dispatcher.hpp"
#include "db/open.hpp"
#include "shell/main_thread.hpp"
#include "shell/main_window.hpp"

namespace {

using namespace vorlik;

shell::Shell* bench_shell = nullptr;
std::atomic<bool> page_done{false};

// Runs the main loop until `done` or a minute has passed.
template <typename Done>
bool spin_until(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < deadline) gtk_main_iteration_do(TRUE);
  g_source_remove(tick);
  return done();
}

// Runs an async function body in the page and gives back its number.
double page_number(const char* body) {
  struct Out {
    bool done = false;
    double value = -1;
  } out;
  webkit_web_view_call_async_javascript_function(
      bench_shell->view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Out*>(data);
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, nullptr);
        if (value != nullptr) {
          out->value = jsc_value_to_double(value);
          g_object_unref(value);
        }
        out->done = true;
      },
      &out);
  spin_until([&] { return out.done; });
  return out.value;
}

void BM_BridgeRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    const double ms = page_number(
        "const n = 200; const t0 = performance.now();"
        "for (let i = 0; i < n; i++) await window.__VORLIK_IPC__.invoke('app_info', {});"
        "return (performance.now() - t0) / n;");
    if (ms < 0) return state.SkipWithError("the page did not answer");
    state.SetIterationTime(ms / 1000.0);
  }
}
BENCHMARK(BM_BridgeRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_Channel10000Messages(benchmark::State& state) {
  constexpr int kMessages = 10'000;
  const char* id = "ch-0123456789abcdef";
  for (auto _ : state) {
    page_done = false;
    page_number(
        "const ipc = window.__VORLIK_IPC__; let seen = 0;"
        "ipc.deliver = (batch) => { for (const p of batch) {"
        "  if (p.length === 4) ipc.invoke('bench_done', { seen }); else seen++; } };"
        "return 0;");
    auto channel = bench_shell->outbox->open(id, bench_shell->outbox->page());
    if (!channel) return state.SkipWithError("cannot open a channel");
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([channel = std::move(*channel)]() mutable {
      for (int i = 0; i < kMessages; ++i) {
        (void)channel->send({{"type", "stateSnapshot"}, {"index", i}, {"text", "a step's output"}});
      }
      channel.reset();
    });
    const bool finished = spin_until([] { return page_done.load(); });
    sender.join();
    if (!finished) return state.SkipWithError("the page did not see the end");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["messages/s"] =
      benchmark::Counter(kMessages, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Channel10000Messages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("bridge_bench: no display; run it under xvfb-run\n", stderr);
    return 0;
  }
  shell::adopt_main_thread();
  auto env = std::make_shared<commands::CommandEnv>();
  // A database in memory keeps the benchmark away from the user's own data.
  auto started =
      app::assemble_app_state(app::ChosenDatabase{db::open_memory_database().value(), {}}, {});
  if (!started) {
    std::fprintf(stderr, "bridge_bench: %s\n", started.error().message.c_str());
    return 1;
  }
  env->state = started->state;

  shell::Shell shell;
  bench_shell = &shell;
  shell.config.invoke = [env](ipc::Call& call) {
    if (call.name == "bench_done") {
      page_done = true;
      call.responder.resolve(nullptr);
      return true;
    }
    return commands::dispatch_command(call, *env);
  };
  shell::configure_context(shell);
  shell::build_main_window(shell);
  gtk_widget_show(shell.window);
  // The front end shows its first screen once the page asked `health`; wait for the bridge.
  if (page_number("return window.__VORLIK_IPC__ ? 1 : 0;") != 1 &&
      !spin_until([] { return page_number("return window.__VORLIK_IPC__ ? 1 : 0;") == 1; })) {
    std::fputs("bridge_bench: the page did not load\n", stderr);
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
