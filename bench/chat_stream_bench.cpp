// The chat providers' stream reader and request building. The reader splits 16 MiB of
// server-sent events fed in 1-byte, 100-byte and 64 KiB chunks, and one 1 MiB record fed byte by
// byte; beside it, `memchr` finding the same line feeds in the whole buffer, as the ratio
// `vs_memchr`. The request body of a 250-turn conversation with 16,000-character tool results is
// set beside copying the same texts into one buffer (`vs_copy`).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "agent/providers/api/openai_wire.hpp"
#include "agent/providers/api/stream_lines.hpp"
#include "bench_support.hpp"

namespace {

using namespace vorlik;
using namespace vorlik::agent;
using BenchClock = std::chrono::steady_clock;

// Appends whole events only, so the result may be slightly shorter than `bytes` but never ends in
// the middle of one. Each event contributes two line feeds, its own and that of the blank line
// after it.
std::string event_stream(std::size_t bytes) {
  const std::string line =
      R"(data: {"choices":[{"index":0,"delta":{"content":"some streamed words"}}]})"
      "\n\n";
  std::string all;
  all.reserve(bytes);
  while (all.size() + line.size() <= bytes) all += line;
  return all;
}

std::size_t raw_line_count(const std::string& text) {
  std::size_t lines = 0;
  // Each search covers only what is left, and `++at` steps past the line feed just found. For
  // "a\nb\n" the hits are at 1 and 3; the last search has length 0, returns null and ends the
  // loop.
  for (const char* at = text.data();
       (at = static_cast<const char*>(std::memchr(at, '\n', text.data() + text.size() - at)));
       ++at) {
    ++lines;
  }
  return lines;
}

double seconds_since(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

void split_in_chunks(benchmark::State& state, const std::string& input, std::size_t chunk) {
  double ours = 0;
  double raw = 0;
  for (auto _ : state) {
    const auto start = BenchClock::now();
    // One reader lives through all chunks of a pass, since a line may span several calls. A new
    // one per iteration keeps passes independent.
    StreamLines lines{.label = "bench"};
    std::size_t count = 0;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
      // `substr` shortens the last chunk to what remains: 250 bytes in chunks of 100 arrive as
      // 100, 100 and 50.
      auto complete = take_stream_lines(lines, std::string_view(input).substr(at, chunk));
      if (!complete) {
        state.SkipWithError(complete.error().message.c_str());
        return;
      }
      count += complete->size();
    }
    // Taken before the `memchr` pass, so the comparison does not count towards the reported time.
    const double took = seconds_since(start);
    ours += took;
    state.SetIterationTime(took);
    const auto raw_start = BenchClock::now();
    benchmark::DoNotOptimize(raw_line_count(input));
    raw += seconds_since(raw_start);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  // Total time over total time, so 3 means the reader took three times as long as the bare search.
  state.counters["vs_memchr"] = ours / raw;
  bench::report_peak_memory(state);
}

void BM_StreamLines16MiB(benchmark::State& state) {
  // Static, so the three chunk sizes and the library's repeated calls share one input. Its size
  // stays within the body limit.
  static const std::string input = event_stream(kStreamBodyLimit);
  split_in_chunks(state, input, static_cast<std::size_t>(state.range(0)));
}

void BM_StreamOneMiBRecordByteByByte(benchmark::State& state) {
  // The line feed is part of the size: the record and its ending together come to exactly
  // `kStreamRecordLimit` bytes.
  static const std::string input = std::string(kStreamRecordLimit - 1, 'x') + "\n";
  split_in_chunks(state, input, 1);
}

BENCHMARK(BM_StreamLines16MiB)
    ->Arg(1)
    ->Arg(100)
    ->Arg(64 << 10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamOneMiBRecordByteByByte)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RequestBodyFor250Turns(benchmark::State& state) {
  // Each turn adds a call and its result, so the conversation ends with 2 + 250 * 2 = 502
  // messages, of which the tool results hold 250 * 16,000 = 4,000,000 characters.
  std::vector<ChatMessage> messages{SystemMessage{"system"}, UserMessage{"prompt"}};
  const std::string result(16'000, 'r');
  for (int turn = 0; turn < 250; ++turn) {
    // The same id goes into the assistant's call and the tool message, which is what ties a result
    // to its call.
    const std::string id = "call_" + std::to_string(turn);
    messages.push_back(AssistantMessage{
        .content = "Reading the next file.",
        .tool_calls = {
            {id, "read_file", {{"path", "src/file_" + std::to_string(turn) + ".cpp"}}}}});
    messages.push_back(ToolResultMessage{.call_id = id, .name = "read_file", .content = result});
  }
  settings::EffectiveSettings settings;
  settings.providers[records::ProviderKind::openai] = {.base_url = "http://x", .api_key = "k"};
  const ProviderConfig config = *provider_config(records::ProviderKind::openai, settings);
  const StreamCallback ignore;
  const ModelCall call{
      .config = config, .model = "gpt-5.5", .messages = messages, .on_event = ignore};
  double ours = 0;
  double raw = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto start = BenchClock::now();
    const std::string body = openai_chat_body(call);
    const double took = seconds_since(start);
    ours += took;
    state.SetIterationTime(took);
    // The messages do not change between iterations, so the last size serves for the counter.
    bytes = body.size();
    const auto raw_start = BenchClock::now();
    std::string copied;
    // Reserving the body's size up front leaves a single allocation, so the loop below measures
    // little beyond the copying. Only the tool results are copied, not the short texts around
    // them.
    copied.reserve(body.size());
    for (const ChatMessage& message : messages) {
      if (const auto* tool = std::get_if<ToolResultMessage>(&message)) copied += tool->content;
    }
    benchmark::DoNotOptimize(copied.data());
    raw += seconds_since(raw_start);
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
  state.counters["vs_copy"] = ours / raw;
  bench::report_peak_memory(state);
}

// With manual time the library reports what `SetIterationTime` received, which leaves the copy
// loop out.
BENCHMARK(BM_RequestBodyFor250Turns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
