#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/providers/api/chat_types.hpp"
#include "agent/providers/api/model_failure.hpp"
#include "agent/providers/api/provider_config.hpp"
#include "agent/providers/api/stream_lines.hpp"
#include "agent/tools/tool_catalogue.hpp"
#include "core/http_client.hpp"
#include "records/session_settings.hpp"

namespace vorlik::agent {

inline constexpr std::size_t kErrorBodyMaxBytes = 65'536;
// Stream entries of one call may use the indexes 0 to 127.
inline constexpr std::uint64_t kStreamIndexLimit = 128;

// The bounds of one model call; tests shorten them.
struct ModelCallLimits {
  // Waiting for the response's status and headers.
  Clock::duration header_timeout = std::chrono::seconds(180);
  // Waiting for each next chunk of the body.
  Clock::duration idle_timeout = kStreamIdleTimeout;
};

using ModelCallResult = Expected<ModelTurn, ModelCallError>;

// What every wire is given.
struct ModelCall {
  std::optional<double> temperature;
  const ProviderConfig& config;
  std::string_view model;
  std::span<const ChatMessage> messages;
  std::span<const tools::ToolDefinition> tools;
  const StreamCallback& on_event;
  std::stop_token cancel;
  bool fast = false;
  std::optional<records::EffortLevel> effort;
  ModelCallLimits limits;
};

// Sends the conversation to the provider's wire and returns the assistant turn once the stream
// has ended; text and reasoning are reported through `on_event` as they arrive. Never retries.
ModelCallResult stream_model_call(const ModelCall& call);

// An unsuccessful reply before its wire words it: the status, the body (cut and marked at
// `kErrorBodyMaxBytes`) and the Retry-After header.
struct StatusReply {
  std::uint16_t status = 0;
  std::string body;
  std::optional<std::uint64_t> retry_after_ms;
};
using StatusWording = std::function<ModelCallError(StatusReply)>;

// "{display_name} {status}: {body}{hint}", the wording most wires share.
ModelCallError common_status_error(std::string_view display_name, StatusReply reply);

// POSTs `body` as JSON to `url` with "Content-Type" and then `headers`, and waits for the status
// while watching `cancel` and `header_timeout`; `label` names the provider in a timeout.
Expected<HttpResponse, ModelCallError> send_model_request(std::string url,
                                                          std::vector<HttpHeader> headers,
                                                          std::string body, std::stop_token cancel,
                                                          Clock::duration header_timeout,
                                                          std::string_view label);

// Sends the call's request; an unsuccessful status is read and worded by `wording`, by default
// the common wording under the configuration's display name.
Expected<HttpResponse, ModelCallError> open_model_stream(const ModelCall& call, std::string url,
                                                         std::vector<HttpHeader> headers,
                                                         std::string body,
                                                         const StatusWording& wording = {});

// The Retry-After header in whole seconds, as milliseconds; none when absent or not a plain
// count of seconds. Saturates rather than overflowing.
std::optional<std::uint64_t> retry_after_ms(const HttpResponse& response);
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// Arguments that arrive as text: blank is an empty object; anything but an object is refused.
ModelExpected<json> parse_tool_arguments(std::string_view label, std::string_view tool_name,
                                         std::string_view arguments);

// The "index" member of a stream entry: missing or not a non-negative integer counts as 0.
std::uint64_t stream_index(const json& entry);

// The index of a content block, refused from `kStreamIndexLimit` on.
ModelExpected<std::uint64_t> read_stream_index(std::string_view label, const json& entry);

}  // namespace vorlik::agent
