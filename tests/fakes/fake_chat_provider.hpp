#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "support/loopback_http_server.hpp"

namespace vorlik::testing {

// One answer of the fake provider.
struct ScriptedReply {
  enum class Ending {
    complete,
    // The body stops after its chunks and the connection stays open until the client leaves.
    stall,
    // The connection closes after the chunks, short of the announced length.
    close,
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body, sent piece by piece in this order.
  std::vector<std::string> chunks;
  std::chrono::milliseconds gap{0};
  Ending ending = Ending::complete;
  std::string content_type = "text/event-stream";
};

// A model provider on loopback that answers each request with the next scripted reply and
// records every request exactly. Routes: every POST beneath {prefix}, whatever the wire's path.
class FakeChatProvider {
 public:
  explicit FakeChatProvider(std::string prefix = "/v1");

  // Where a configuration's base address should point.
  std::string base_url() const { return server_.url(prefix_); }

  void push(ScriptedReply reply);
  // Answers every request that finds no scripted reply; without it such a request gets 500.
  void always(ScriptedReply reply);

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<json> request_bodies() const;
  bool wait_for_hang_up(Clock::duration bound) const { return server_.wait_for_hang_up(bound); }

 private:
  void answer(httplib::Response& response);

  std::string prefix_;
  mutable std::mutex mutex_;
  std::deque<ScriptedReply> replies_;
  std::optional<ScriptedReply> fallback_;
  LoopbackHttpServer server_;
};

// "data: {json}\n\n"
std::string sse_data(const json& event);

// The whole text cut into pieces of `size` bytes (the last may be shorter).
std::vector<std::string> pieces_of(std::string_view text, std::size_t size);
// The whole text cut at the given byte offsets, in ascending order.
std::vector<std::string> cut_at(std::string_view text, std::vector<std::size_t> offsets);

// The chunks of a chat-completions stream, as SSE events, that end with "[DONE]".
std::string openai_stream(const std::vector<json>& events, bool done = true);
json text_delta(std::string_view text, std::optional<std::string_view> finish = std::nullopt);
json tool_call_delta(std::optional<int> index, std::string_view id, std::string_view name,
                     std::string_view arguments);
json finish_event(std::string_view reason);
json usage_event(double prompt, double completion);

}  // namespace vorlik::testing
