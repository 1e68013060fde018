// A chat-completions model that sends its whole reply in one write: 100,000 one-token events
// (VORLIK_BENCH_TOKENS) from a loopback server, read through the model call with its text
// handed on in deltas; beside it, the same body read through the HTTP client alone, as the
// ratio `vs_http`.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "agent/providers/api/model_call.hpp"
#include "bench_support.hpp"
#include "core/http_client.hpp"

namespace {

using namespace vorlik;
using namespace vorlik::agent;
using BenchClock = std::chrono::steady_clock;

// Every event has the same length, since the word runs from "w0 " to "w9 " by i % 10: token 13
// carries "w3 ". The body therefore grows in step with the token count.
std::string packed_stream(std::size_t tokens) {
  std::string body;
  for (std::size_t i = 0; i < tokens; ++i) {
    body += R"(data: {"id":"c","object":"chat.completion.chunk","choices":[{"index":0,)";
    body += R"("delta":{"content":"w)" + std::to_string(i % 10) + R"( "},"finish_reason":null}]})";
    // The blank line ends an event; without it the next data line would belong to the same one.
    body += "\n\n";
  }
  body += R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
          "\n\ndata: [DONE]\n\n";
  return body;
}

// Answers every connection with the whole stream in one response, then closes it.
class PackedModel {
 public:
  explicit PackedModel(std::string body) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n";
    reply_ = head + body;
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a free port, so runs side by side do not collide; getsockname
    // below reads back the one it chose.
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses listener_ and reply_ at once.
    server_ = std::jthread([this] { serve(); });
  }
  // Shutting the listener down makes the accept() that serve() waits in fail, which ends the
  // thread. The join comes after this body, when server_ is destroyed.
  ~PackedModel() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    pthread_setname_np(pthread_self(), "model");
    for (;;) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      // The request is read up to its body's end well enough for a one-off reply.
      char request[65536];
      (void)::recv(client, request, sizeof request, 0);
      // send() may take only part of the reply, so the loop resumes after the last byte sent.
      for (std::size_t sent = 0; sent < reply_.size();) {
        // With MSG_NOSIGNAL a client that hangs up early gives an error here rather than a SIGPIPE
        // that would end the process; only that connection is dropped.
        const auto n = ::send(client, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(client);
    }
  }

  std::string reply_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Declared last so that it is destroyed first: its destructor joins the thread while reply_,
  // which serve() reads, still exists.
  std::jthread server_;
};

double seconds_since(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

double read_raw(const std::string& url) {
  const auto start = BenchClock::now();
  HttpRequest request{.method = "POST", .url = url + "/chat/completions", .body = "{}"};
  auto response = HTTP_CLIENT().send(request, {});
  std::size_t bytes = 0;
  while (response) {
    auto chunk = response->next_chunk({});
    if (!chunk || !*chunk) break;
    bytes += (*chunk)->size();
  }
  benchmark::DoNotOptimize(bytes);
  return seconds_since(start);
}

void BM_OpenAiStreamOfPackedEvents(benchmark::State& state) {
  // Static, so the body is built once although the library may call this function several times to
  // settle on an iteration count.
  static const std::string body = packed_stream(bench::env_size("VORLIK_BENCH_TOKENS", 100'000));
  PackedModel model(body);
  settings::EffectiveSettings settings;
  settings.providers[records::ProviderKind::openai] = {.base_url = model.url(), .api_key = "k"};
  const ProviderConfig config = *provider_config(records::ProviderKind::openai, settings);
  const std::vector<ChatMessage> messages{UserMessage{"hi"}};
  std::size_t deltas = 0;
  const StreamCallback on_event = [&deltas](const StreamEvent&) { ++deltas; };
  double ours = 0;
  double raw = 0;
  for (auto _ : state) {
    const auto start = BenchClock::now();
    auto turn = stream_model_call(
        ModelCall{.config = config, .model = "m", .messages = messages, .on_event = on_event});
    // Taken before the raw read below, which therefore stays out of the time reported for the
    // iteration.
    const double took = seconds_since(start);
    if (!turn) {
      state.SkipWithError(turn.error().message.c_str());
      return;
    }
    ours += took;
    state.SetIterationTime(took);
    raw += read_raw(model.url());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["deltas_per_call"] =
      static_cast<double>(deltas) / static_cast<double>(state.iterations());
  // Both sums cover the same number of reads of the same body, so 1.5 would mean the model call
  // took half as long again as the client alone.
  state.counters["vs_http"] = ours / raw;
  bench::report_peak_memory(state);
}

BENCHMARK(BM_OpenAiStreamOfPackedEvents)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
