// Throughput of the child-process runner's capture: a child prints N bytes on one stream or on
// both, the runner keeps at most 4 MiB of each and drains the rest. Peak resident memory is
// reported beside the rate; it should stay near the caps whatever N is.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "bench_support.hpp"
#include "core/process.hpp"
#include "core/process_runner.hpp"

namespace {

constexpr std::size_t kCap = 4 << 20;
const vorlik::Environment kEnvironment{{"PATH", "/usr/bin:/bin"}};

using vorlik::bench::report_peak_memory;

void run_and_count(benchmark::State& state, const std::string& script, std::size_t produced) {
  const std::vector<std::string> arguments{"-c", script};
  for (auto _ : state) {
    auto result =
        vorlik::run_process(kEnvironment, std::nullopt, std::nullopt, "sh", arguments, 60000, kCap);
    if (!result) {
      state.SkipWithError(result.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(result->stdout_text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * produced));
  report_peak_memory(state);
}

void BM_CaptureStdout(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  run_and_count(state, "head -c " + std::to_string(bytes) + " /dev/zero", bytes);
}

void BM_CaptureBothStreams(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::string each = "head -c " + std::to_string(bytes) + " /dev/zero";
  run_and_count(state, each + " & " + each + " >&2; wait", 2 * bytes);
}

}  // namespace

BENCHMARK(BM_CaptureStdout)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureBothStreams)->Arg(4 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  vorlik::ignore_sigpipe();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
