// The cost of one push into a run's event queue that sits at its cap, so every push makes room by
// dropping the oldest log line. The argument is how many step starts (never dropped) sit ahead of
// the log lines: the cost should not grow with it. Beside it, the same number of push_back and
// pop_front pairs on a bare std::deque, and the ratio of the two.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <string>

#include "agent/engine/run_event_queue.hpp"

namespace {

using namespace vorlik::agent;
using Clock = std::chrono::steady_clock;

constexpr int kPushes = 100000;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PushAtTheCap(benchmark::State& state) {
  const auto structural = static_cast<std::size_t>(state.range(0));
  const std::string line = "progress line of a busy step";
  double queue_seconds = 0;
  double deque_seconds = 0;
  for (auto _ : state) {
    auto [sender, receiver] = new_run_event_queue();
    for (std::size_t i = 0; i < kRunEventQueueCap; ++i) {
      if (i < structural) {
        push_event(sender, StepStarted{.step_id = "s" + std::to_string(i)});
      } else {
        push_event(sender, LogLine{"a", line});
      }
    }
    auto start = Clock::now();
    for (int i = 0; i < kPushes; ++i) push_event(sender, LogLine{"a", line});
    const double queued = seconds_since(start);

    std::deque<RunUpdate> bare(kRunEventQueueCap, LogLine{"a", line});
    start = Clock::now();
    for (int i = 0; i < kPushes; ++i) {
      bare.pop_front();
      bare.push_back(LogLine{"a", line});
    }
    benchmark::DoNotOptimize(bare.back());
    deque_seconds += seconds_since(start);
    queue_seconds += queued;
    state.SetIterationTime(queued);
  }
  const double pushes = static_cast<double>(state.iterations()) * kPushes;
  state.counters["ns_per_push"] = queue_seconds / pushes * 1e9;
  state.counters["deque_ns_per_push"] = deque_seconds / pushes * 1e9;
  state.counters["ratio_to_deque"] = queue_seconds / deque_seconds;
}

BENCHMARK(BM_PushAtTheCap)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(8000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
