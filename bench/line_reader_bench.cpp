// Throughput of the child-pipe line reader for small and large records, from a pipe fed by a
// writer thread and from an in-memory file. Peak resident memory is reported beside the rate.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "bench_support.hpp"
#include "core/line_io.hpp"

namespace {

using vorlik::BufferedFdReader;
using vorlik::kJsonlRecordLimitBytes;
using vorlik::UniqueFd;

constexpr std::size_t kBytesPerIteration = 16 << 20;

std::string records_of(std::size_t record_bytes) {
  std::string line(record_bytes - 1, 'x');
  line += '\n';
  std::string all;
  all.reserve(kBytesPerIteration + record_bytes);
  while (all.size() < kBytesPerIteration) all += line;
  return all;
}

using vorlik::bench::report_peak_memory;

std::size_t read_everything(UniqueFd fd) {
  BufferedFdReader reader(std::move(fd));
  std::size_t bytes = 0;
  while (auto line = vorlik::read_jsonl_line(reader, kJsonlRecordLimitBytes)) {
    if (!*line) break;
    bytes += (*line)->size() + 1;
    benchmark::DoNotOptimize((*line)->data());
  }
  return bytes;
}

void BM_ReadLinesFromPipe(benchmark::State& state) {
  const std::string input = records_of(static_cast<std::size_t>(state.range(0)));
  std::size_t total = 0;
  for (auto _ : state) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe2 failed");
      return;
    }
    std::jthread writer([&input, write_end = UniqueFd(fds[1])] {
      std::string_view rest = input;
      while (!rest.empty()) {
        const ssize_t n = ::write(write_end.get(), rest.data(), rest.size());
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    });
    total += read_everything(UniqueFd(fds[0]));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  report_peak_memory(state);
}

void BM_ReadLinesFromMemory(benchmark::State& state) {
  const std::string input = records_of(static_cast<std::size_t>(state.range(0)));
  UniqueFd file(::memfd_create("line_reader_bench", MFD_CLOEXEC));
  if (!file || ::write(file.get(), input.data(), input.size()) != ssize_t(input.size())) {
    state.SkipWithError("memfd setup failed");
    return;
  }
  std::size_t total = 0;
  for (auto _ : state) {
    // Each pass reads its own descriptor; the duplicate shares the offset, so rewind it.
    UniqueFd pass(::dup(file.get()));
    ::lseek(pass.get(), 0, SEEK_SET);
    total += read_everything(std::move(pass));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  report_peak_memory(state);
}

BENCHMARK(BM_ReadLinesFromPipe)
    ->Arg(200)
    ->Arg(64 << 10)
    ->UseRealTime()  // the writer thread is part of the cost
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLinesFromMemory)->Arg(200)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
