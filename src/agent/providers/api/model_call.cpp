/*
 * Chooses the wire for a model call and holds the steps the wires can share. A request goes
 * through open_model_stream to send_model_request, and a successful response returns with its body
 * unread, ready for streaming; any other status has its body read and is turned into a worded
 * error. The remaining functions check values that come from the server: the retry delay, tool
 * arguments and stream indexes. Failures are returned as values, and these functions keep no state
 * of their own between calls.
 */
#include "agent/providers/api/model_call.hpp"

#include <fmt/core.h>

#include <limits>

#include "agent/providers/api/anthropic_wire.hpp"
#include "agent/providers/api/chatgpt_wire.hpp"
#include "agent/providers/api/ollama_wire.hpp"
#include "agent/providers/api/openai_wire.hpp"
#include "core/http_error_body.hpp"
#include "core/http_status.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"

namespace vorlik::agent {
namespace {

// Takes an unsigned char so that bytes from 0x80 up compare as large values and are refused,
// instead of turning negative where char is signed.
bool visible_ascii_or_tab(unsigned char c) {
  return c == '\t' || (c >= 0x20 && c <= 0x7E);
}

// Starts with a space so it can be appended directly to the body; a delay of 2000 gives "
// [retry_after_ms=2000]", and no delay adds nothing.
std::string hint_text(std::optional<std::uint64_t> retry_after) {
  return retry_after ? fmt::format(" [retry_after_ms={}]", *retry_after) : std::string();
}

}  // namespace

ModelCallResult stream_model_call(const ModelCall& call) {
  switch (call.config.wire) {
    case records::WireProtocol::ollama_chat:
      return ollama_chat_call(call);
    case records::WireProtocol::anthropic_messages:
      return anthropic_messages_call(call);
    case records::WireProtocol::chatgpt_responses:
      return chatgpt_responses_call(call);
    // Leaves the switch for the shared return below, which also gives a value outside the named
    // protocols a defined result.
    case records::WireProtocol::openai_chat:
      break;
  }
  return openai_chat_call(call);
}

// The delay appears both in the text and in its own field, so code can use it without parsing the
// message. With status 403, body "forbidden" and no delay, the result is "ChatGPT 403 Forbidden:
// forbidden".
ModelCallError common_status_error(std::string_view display_name, StatusReply reply) {
  return ModelCallError{
      .message = fmt::format("{} {}: {}{}", display_name, http_status_text(reply.status),
                             reply.body, hint_text(reply.retry_after_ms)),
      .status = reply.status,
      .retry_after_ms = reply.retry_after_ms,
  };
}

namespace {

// Scheme, host and port of an address: where a request was sent, without its path.
std::string_view origin_of(std::string_view url) {
  const auto host = url.find("://");
  if (host == std::string_view::npos) return url;
  return url.substr(0, url.find('/', host + 3));
}

// A server that could not be reached is named, so a mistyped endpoint shows in the error.
ModelCallError naming_unreachable(ModelCallError error, std::string_view url) {
  if (error.kind == ModelFailure::unreachable)
    error.message = fmt::format("{} ({})", error.message, origin_of(url));
  return error;
}

}  // namespace

Expected<HttpResponse, ModelCallError> send_model_request(std::string url,
                                                          std::vector<HttpHeader> headers,
                                                          std::string body, std::stop_token cancel,
                                                          Clock::duration header_timeout,
                                                          std::string_view label) {
  HttpRequest request{.method = "POST", .url = std::move(url), .body = std::move(body)};
  request.headers.reserve(headers.size() + 1);
  request.headers.push_back({"Content-Type", "application/json"});
  for (HttpHeader& header : headers) request.headers.push_back(std::move(header));
  auto response = HTTP_CLIENT().send(request, cancel, deadline_after(header_timeout));
  if (response) return std::move(*response);
  // A passed deadline gets its own wording and the timeout kind; other failures are converted by
  // model_call_error and, if the server was unreachable, given its origin.
  if (response.error().kind == HttpFailure::deadline) {
    return std::unexpected(ModelCallError{
        .message = fmt::format("{}: operation timed out waiting for the response", label),
        .kind = ModelFailure::timeout});
  }
  // The address is read from the request because the url parameter has already been moved into it.
  return std::unexpected(
      naming_unreachable(model_call_error(std::move(response).error()), request.url));
}

Expected<HttpResponse, ModelCallError> open_model_stream(const ModelCall& call, std::string url,
                                                         std::vector<HttpHeader> headers,
                                                         std::string body,
                                                         const StatusWording& wording) {
  auto response =
      TRY(send_model_request(std::move(url), std::move(headers), std::move(body), call.cancel,
                             call.limits.header_timeout, call.config.display_name));
  const std::uint16_t status = response.status();
  if (status >= 200 && status <= 299) return response;
  const auto retry_after = retry_after_ms(response);
  auto error_body = read_error_body(response, call.cancel, kErrorBodyMaxBytes);
  // If reading the error body fails, that failure is returned and the status error is not built.
  if (!error_body) return std::unexpected(model_call_error(std::move(error_body).error()));
  StatusReply reply{
      .status = status, .body = std::move(*error_body), .retry_after_ms = retry_after};
  // An empty std::function tests as false, which is how the default argument selects the common
  // wording.
  if (wording) return std::unexpected(wording(std::move(reply)));
  return std::unexpected(common_status_error(call.config.display_name, std::move(reply)));
}

std::optional<std::uint64_t> retry_after_ms(const HttpResponse& response) {
  const auto value = response.header("retry-after");
  if (!value) return std::nullopt;
  return parse_retry_after(*value);
}

std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  // Runs before trimming, so a control character at either end also refuses the value.
  for (const char c : value)
    if (!visible_ascii_or_tab(static_cast<unsigned char>(c))) return std::nullopt;
  value = trim(value);
  // Removes one sign only: "+5" is 5, "++5" fails at the digit check, and a lone "+" is caught as
  // empty below.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t seconds = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum cannot wrap. At 1844674407370955161 a next digit of 5
    // still fits in 64 bits, while 6 gives none.
    if (seconds > (max - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  // Only the change to milliseconds saturates: above 18446744073709551 seconds the product would
  // not fit, so the maximum is returned.
  return seconds > max / 1000 ? max : seconds * 1000;
}

ModelExpected<json> parse_tool_arguments(std::string_view label, std::string_view tool_name,
                                         std::string_view arguments) {
  // Blank text is not valid JSON, so it must be handled before the parser sees it.
  if (trim(arguments).empty()) return json::object();
  auto parsed = parse_json<json>(arguments);
  if (!parsed) {
    return std::unexpected(reply_error(fmt::format("{}: malformed arguments for tool {}: {}", label,
                                                   tool_name, json_error_text(parsed.error()))));
  }
  // Valid JSON such as [1] or null is refused here, so a successful result is an object.
  if (!parsed->is_object()) {
    return std::unexpected(reply_error(
        fmt::format("{}: arguments for tool {} must be a JSON object", label, tool_name)));
  }
  return std::move(*parsed);
}

std::uint64_t stream_index(const json& entry) {
  const auto found = entry.find("index");
  // The end check comes first because the iterator may not be read otherwise. A value of -1 or 1.0
  // is not stored as unsigned and gives 0.
  if (found == entry.end() || !found->is_number_unsigned()) return 0;
  return found->get<std::uint64_t>();
}

ModelExpected<std::uint64_t> read_stream_index(std::string_view label, const json& entry) {
  const std::uint64_t index = stream_index(entry);
  // Index 127 passes and 128 is refused. A missing or malformed index has already become 0, so it
  // passes as the first block.
  if (index >= kStreamIndexLimit) {
    return std::unexpected(
        reply_error(fmt::format("{}: content-block index {} exceeds the per-turn limit of {}",
                                label, index, kStreamIndexLimit)));
  }
  return index;
}

}  // namespace vorlik::agent
