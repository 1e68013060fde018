/*
 * Speaks Ollama's chat API in two ways: a streamed call, whose rows pass one by one through a
 * stream object that reports text and gathers tool calls and usage until a row says done, and a
 * single request without streaming that returns just the reply's text. Both build their body with
 * the same function and word an unsuccessful status the same way. In the streamed call the final
 * check must follow the reading, since it tests whether the done row was seen and moves the
 * gathered parts out.
 */
#include "agent/providers/api/ollama_wire.hpp"

#include <fmt/core.h>

#include <array>

#include "agent/providers/api/chat_messages.hpp"
#include "agent/providers/api/openai_wire.hpp"
#include "agent/providers/api/wire_stream.hpp"
#include "core/http_error_body.hpp"
#include "core/http_status.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"

namespace vorlik::agent {
namespace {

// The label of every message of this wire, whatever the provider's display name.
constexpr std::string_view kLabel = "Ollama";
constexpr std::string_view kChatPath = "/api/chat";

// No effort leaves the think key out of the body altogether, which is not the same as sending
// false: low gives false, any other level true.
std::optional<bool> think_for(std::optional<records::EffortLevel> effort) {
  if (!effort) return std::nullopt;
  return *effort != records::EffortLevel::low;
}

// The wire knows calls only by their tool, and takes the model's earlier reasoning back.
constexpr MessageDialect kDialect{.reasoning_key = "thinking", .call_ids = false};

std::string messages_text(std::span<const ChatMessage> messages) {
  std::string out;
  // An estimate to save regrowth; a longer text still fits, as the string grows.
  out.reserve(conversation_bytes(messages) + messages.size() * 64 + 2);
  append_chat_messages(out, messages, kDialect);
  return out;
}

// The kind keeps its default, reply, and the status travels beside the message: 500 with the body
// "boom" reads "Ollama 500 Internal Server Error: boom".
ModelCallError status_error(StatusReply reply) {
  // No Retry-After hint on this wire: its retries back off by themselves.
  return ModelCallError{
      .message = fmt::format("{} {}: {}", kLabel, http_status_text(reply.status), reply.body),
      .status = reply.status};
}

// Everything one call has gathered from its rows so far.
class OllamaStream {
 public:
  explicit OllamaStream(const ModelCall& call) : call_(call) {}

  // Answers more to go on reading, end once a row is done, or an error. The order inside matters:
  // an error text wins over the rest of its row, and the message is read before done, so text and
  // tool calls in the last row still count.
  ModelExpected<LineVerdict> handle_line(std::string_view line) {
    line = trim(line);
    if (line.empty()) return LineVerdict::more;
    auto row = parse_json<json>(line);
    if (!row) {
      return std::unexpected(reply_error(
          fmt::format("{}: malformed NDJSON row: {}", kLabel, json_error_text(row.error()))));
    }
    // Valid JSON that is no object, or an empty one, is skipped rather than refused.
    if (!row->is_object() || row->empty()) return LineVerdict::more;
    // Just a text counts as an error here; a row such as {"error": 5} is read on as if the member
    // were absent.
    if (const json* error = text_member(*row, "error"))
      return std::unexpected(reply_error(error->get<std::string>()));
    if (const auto message = row->find("message"); message != row->end() && message->is_object()) {
      if (const json* thinking = text_member(*message, "thinking"))
        texts_.add_reasoning(call_.on_event, thinking->get_ref<const std::string&>());
      if (const json* content = text_member(*message, "content"))
        texts_.add_text(call_.on_event, content->get_ref<const std::string&>());
      if (const auto calls = message->find("tool_calls");
          calls != message->end() && calls->is_array()) {
        for (const json& element : *calls) {
          // The first bad call fails the turn, even when the calls before it were good.
          auto call = tool_call(element);
          if (!call) return std::unexpected(std::move(call).error());
          tool_calls_.push_back(std::move(*call));
        }
      }
    }
    const auto done = row->find("done");
    // Done must be the boolean true. A 1 does not count, and a stream with no better ending fails
    // in finish().
    if (done == row->end() || !done->is_boolean() || !done->get<bool>()) return LineVerdict::more;
    if (const json* reason = text_member(*row, "done_reason"))
      done_reason_ = reason->get<std::string>();
    const auto input = usage_count(*row, "prompt_eval_count");
    const auto output = usage_count(*row, "eval_count");
    std::optional<double> total;
    // A missing count adds 0 to the total: 12 and 3 give 15, and a lone output of 4 gives 4. With
    // neither count the total stays unset instead of becoming 0.
    if (input || output) total = input.value_or(0) + output.value_or(0);
    replace_usage(usage_, {.input_tokens = input, .output_tokens = output, .total_tokens = total});
    done_ = true;
    return LineVerdict::end;
  }

  void report() { texts_.report(call_.on_event); }

  // Meant to be called once, after the rows are read, because it moves the texts and tool calls
  // out of this object.
  ModelExpected<ModelTurn> finish() {
    if (!done_) return std::unexpected(stream_ended_early(kLabel, "done"));
    // A reply cut off at the token limit did reach its done row, so it needs its own check;
    // otherwise half an answer would pass as a whole one. Any other reason, or none, is accepted.
    if (done_reason_ == "length") {
      return std::unexpected(reply_error(fmt::format(
          "{}: response hit the output token limit and was truncated (done_reason: length)",
          kLabel)));
    }
    return ModelTurn{.text = std::move(texts_.text),
                     .reasoning = std::move(texts_.reasoning),
                     .tool_calls = std::move(tool_calls_),
                     .usage = usage_};
  }

 private:
  // Checks one entry from the outside in, so the message names the first thing that is wrong: the
  // function, its name, then its arguments.
  ModelExpected<ToolCall> tool_call(const json& element) {
    // An entry may be a bare text such as "grep", so its kind is tested before anything is looked
    // up in it.
    const auto function = element.is_object() ? element.find("function") : element.end();
    if (!element.is_object() || function == element.end())
      return std::unexpected(
          reply_error(fmt::format("{}: tool call is missing function details", kLabel)));
    // A function that is no object, a name that is no text and an empty name share one message.
    // Past this check the function is known to be an object, which the lookup of its arguments
    // relies on.
    const json* name = function->is_object() ? text_member(*function, "name") : nullptr;
    if (name == nullptr || name->get_ref<const std::string&>().empty())
      return std::unexpected(reply_error(fmt::format("{}: tool call is missing name", kLabel)));
    const std::string& tool = name->get_ref<const std::string&>();
    const auto arguments = function->find("arguments");
    if (arguments == function->end())
      return std::unexpected(
          reply_error(fmt::format("{}: tool call {} is missing arguments", kLabel, tool)));
    // A text holding JSON is refused too: this wire sends arguments as objects.
    if (!arguments->is_object()) {
      return std::unexpected(reply_error(
          fmt::format("{}: arguments for tool {} must be a JSON object", kLabel, tool)));
    }
    // Tested before counting, over all rows of the turn: with a limit of 128, the 128th call finds
    // 127 accepted and passes, the 129th is refused.
    if (accepted_ >= kStreamIndexLimit) {
      return std::unexpected(reply_error(fmt::format(
          "{}: exceeded the per-turn limit of {} tool calls", kLabel, kStreamIndexLimit)));
    }
    // Counted before the id is built, so places start at 1: grep, read_file, grep become grep-1,
    // read_file-2, grep-3, and two calls of one tool stay distinct.
    ++accepted_;
    // The wire gives calls no ids; the tool's name and the call's place in the answer stand in.
    return ToolCall{fmt::format("{}-{}", tool, accepted_), tool, *arguments};
  }

  // A reference, so the ModelCall must outlive this object; in ollama_chat_call the stream is a
  // local and ends first.
  const ModelCall& call_;
  StreamedTexts texts_;
  std::vector<ToolCall> tool_calls_;
  std::uint64_t accepted_ = 0;
  bool done_ = false;
  std::optional<std::string> done_reason_;
  std::optional<TokenUsage> usage_;
};

}  // namespace

// The messages and tools go in as they are, being JSON already, while the model is plain text and
// gets quoted and escaped. Messages are always written first, which is why each later key can
// start with a comma. A new key belongs at its alphabetical place.
std::string ollama_request_body(std::string_view model, std::string_view messages,
                                std::string_view tools, std::optional<double> temperature,
                                std::optional<bool> think, bool stream) {
  std::string body;
  body.reserve(messages.size() + tools.size() + model.size() + 128);
  body += R"({"messages":)";
  body += messages;
  body += R"(,"model":)";
  append_json_string(body, model);
  // Tests for presence, not value: a temperature of 0.0 is sent.
  if (temperature) {
    body += R"(,"options":{"temperature":)";
    body += to_json_text(json(*temperature));  // null when not finite
    body += '}';
  }
  body += stream ? R"(,"stream":true)" : R"(,"stream":false)";
  if (think) body += *think ? R"(,"think":true)" : R"(,"think":false)";
  if (!tools.empty()) {
    body += R"(,"tools":)";
    body += tools;
  }
  body += '}';
  return body;
}

ModelCallResult ollama_chat_call(const ModelCall& call) {
  // An empty text, not an empty JSON array, is what makes the body leave the tools key out.
  const std::string tools =
      call.tools.empty() ? std::string() : to_json_text(openai_tools_json(call.tools));
  auto response = TRY(open_model_stream(
      call, join_base_url(call.config.base_url, kChatPath), bearer_headers(call.config.api_key),
      ollama_request_body(call.model, messages_text(call.messages), tools, call.temperature,
                          think_for(call.effort), true),
      status_error));
  OllamaStream stream(call);
  TRY(read_model_stream(
      call, response, std::string(kLabel),
      [&stream](std::string_view line) { return stream.handle_line(line); },
      [&stream] { stream.report(); }));
  // Reached only when opening and reading both succeeded, as TRY returns their errors at once.
  return stream.finish();
}

ModelExpected<std::string> ollama_chat_once(std::optional<double> temperature,
                                            const settings::EffectiveSettings& settings,
                                            std::string_view model, std::string_view system_text,
                                            std::string_view user_text, std::stop_token cancel,
                                            std::optional<bool> think) {
  const ProviderConfig ollama = *provider_config(records::ProviderKind::ollama, settings);
  const std::array<ChatMessage, 2> messages{SystemMessage{std::string(system_text)},
                                            UserMessage{std::string(user_text)}};
  auto response = send_model_request(
      join_base_url(ollama.base_url, kChatPath), bearer_headers(ollama.api_key),
      ollama_request_body(model.empty() ? ollama.model : model, messages_text(messages), {},
                          temperature, think, false),
      cancel, ModelCallLimits{}.header_timeout, kLabel);
  if (!response) return std::unexpected(std::move(response).error());
  // Even a successful reply is read under the error bound: it is one short object.
  auto body = read_error_body(*response, cancel, kErrorBodyMaxBytes);
  // This failure is still an HttpError and needs converting, unlike the one from sending, which is
  // passed on as it is.
  if (!body) return std::unexpected(model_call_error(std::move(body).error()));
  const std::uint16_t status = response->status();
  // Judged after the body is read, so that the message can quote the server's words.
  if (status < 200 || status > 299)
    return std::unexpected(status_error({.status = status, .body = std::move(*body)}));
  auto reply = parse_json<json>(*body);
  // Worded without the Ollama label that the streamed call puts before its parse errors.
  if (!reply) return std::unexpected(reply_error(json_error_text(reply.error())));
  // From here on, JSON without a usable text (no object, no message, no text content) gives an
  // empty string, not an error.
  if (!reply->is_object()) return std::string();
  if (const json* error = text_member(*reply, "error"))
    return std::unexpected(reply_error(error->get<std::string>()));
  const auto message = reply->find("message");
  if (message == reply->end() || !message->is_object()) return std::string();
  const json* content = text_member(*message, "content");
  return content ? content->get<std::string>() : std::string();
}

}  // namespace vorlik::agent
