/*
 * Makes one model call over the ChatGPT account's responses endpoint and turns the event stream
 * into a ModelTurn. chatgpt_responses_call checks the credentials, sends the body from
 * responses_request_body and feeds each line to a ResponsesStream, which passes text and reasoning
 * on as they arrive and gathers the rest for finish(). The raw output items are kept in the turn;
 * input_items sends them back in later requests, which is how calls and reasoning carry over
 * although the server is told to store nothing.
 */
#include "agent/providers/api/chatgpt_wire.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <initializer_list>
#include <variant>

#include "agent/providers/api/wire_stream.hpp"
#include "core/json_read.hpp"
#include "core/overloaded.hpp"

namespace vorlik::agent {
namespace {

using records::EffortLevel;

// The client version the account backend expects of the command-line client it serves.
constexpr std::string_view kResponsesPath = "/responses?client_version=0.144.0";
// Returned before any request is made when the key or the account id is missing.
constexpr std::string_view kSignInFirst =
    "Sign in with your ChatGPT account in Settings → Providers.";
// Ends in a space because it is put in front of the ordinary status message.
constexpr std::string_view kSessionExpired =
    "ChatGPT session expired — sign in again in Settings. ";
constexpr std::string_view kPrefix = "ChatGPT";
// Only this model reasons at "ultra"; every other takes "xhigh" at most.
constexpr std::string_view kUltraModel = "gpt-5.6-sol";

// Only A to Z are folded, independent of the locale; other bytes must match exactly, and texts of
// different length are unequal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// No effort means "medium". `max` becomes "xhigh" for every model, and so does `ultra` unless the
// model is kUltraModel in any letter case: "GPT-5.6-SOL" gets "ultra", "gpt-5.5" gets "xhigh".
std::string_view effort_word(std::optional<EffortLevel> effort, std::string_view model) {
  if (!effort) return "medium";
  switch (*effort) {
    case EffortLevel::low:
    case EffortLevel::medium:
    case EffortLevel::high:
    case EffortLevel::xhigh:
      return records::wire_name(*effort);
    case EffortLevel::ultra:
      if (equals_ignoring_ascii_case(model, kUltraModel)) return "ultra";
      break;
    case EffortLevel::max:
      break;
  }
  return "xhigh";
}

// The content type depends on the speaker: "input_text" for the user, "output_text" for the
// assistant. The content is a list holding a single part.
json message_item(std::string_view role, std::string_view content_type, const std::string& text) {
  return {{"type", "message"},
          {"role", role},
          {"content", json::array({{{"type", content_type}, {"text", text}}})}};
}

// The conversation as input items; the system text travels as the instructions instead.
json input_items(std::span<const ChatMessage> messages) {
  json items = json::array();
  for (const ChatMessage& message : messages) {
    std::visit(Overloaded{
                   [](const SystemMessage&) {},
                   [&](const UserMessage& m) {
                     items.push_back(message_item("user", "input_text", m.text));
                   },
                   [&](const ToolResultMessage& m) {
                     // The result is tied to its call by call_id alone, so the tool's name is not
                     // sent.
                     items.push_back({{"type", "function_call_output"},
                                      {"call_id", m.call_id},
                                      {"output", m.content}});
                   },
                   [&](const AssistantMessage& m) {
                     // Tool calls are not rebuilt from `tool_calls`: a turn made by this wire
                     // already holds them as function_call items among its native items. A turn
                     // without such items is sent as its text only.
                     if (m.native_items.empty()) {
                       items.push_back(message_item("assistant", "output_text", m.content));
                       return;
                     }
                     // Nothing is stored upstream, so the ids would name items it cannot find.
                     for (const json& item : m.native_items) {
                       json copy = item;
                       // The messages are const, so the id is removed from a copy. Erasing by key
                       // throws on anything but an object, hence the check.
                       if (copy.is_object()) copy.erase("id");
                       items.push_back(std::move(copy));
                     }
                   },
               },
               message);
  }
  return items;
}

// Takes the first system message; without one the instructions are an empty string.
std::string instructions(std::span<const ChatMessage> messages) {
  for (const ChatMessage& message : messages)
    if (const auto* system = std::get_if<SystemMessage>(&message)) return system->text;
  return {};
}

// The member reached through `path` of nested objects, or null.
const json* member_at(const json& value, std::initializer_list<std::string_view> path) {
  // The result points into `value` and is valid only as long as that lives. A member that is
  // present but JSON null gives a non-null pointer, so callers still have to check the type.
  const json* at = &value;
  for (const std::string_view key : path) {
    if (!at->is_object()) return nullptr;
    const auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

ModelCallError status_error(std::string_view display_name, StatusReply reply) {
  // Read before `reply` is moved from on the next line.
  const bool expired = reply.status == 401;
  ModelCallError error = common_status_error(display_name, std::move(reply));
  if (expired) error.message.insert(0, kSessionExpired);
  return error;
}

// Everything one call has gathered from its events so far.
class ResponsesStream {
 public:
  explicit ResponsesStream(const ModelCall& call) : call_(call) {}

  // Returns `more` for whatever it does not use: lines without a payload, "[DONE]", events that
  // are no object or have no type, and unknown types. Only "response.completed" returns `end`.
  // Malformed JSON and the failure events return an error, which ends the call.
  ModelExpected<LineVerdict> handle_line(std::string_view line) {
    const auto payload = sse_payload(line);
    if (!payload || *payload == "[DONE]") return LineVerdict::more;
    auto event = parse_json<json>(*payload);
    if (!event) return std::unexpected(reply_error(json_error_text(event.error())));
    if (!event->is_object()) return LineVerdict::more;
    const json* type = text_member(*event, "type");
    if (type == nullptr) return LineVerdict::more;
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "response.output_text.delta") {
      if (const json* delta = text_member(*event, "delta"))
        texts_.add_text(call_.on_event, delta->get_ref<const std::string&>());
    } else if (kind == "response.reasoning_summary_part.added") {
      // Text taken in earlier is reported before the reasoning event, so that listeners get the
      // two in the order they came.
      report();
      call_.on_event(ReasoningStart{});
    } else if (kind == "response.reasoning_summary_text.delta") {
      // Empty pieces are dropped here, since listeners are promised that a text piece is never
      // empty.
      if (const json* delta = text_member(*event, "delta");
          delta && !delta->get_ref<const std::string&>().empty()) {
        report();
        call_.on_event(ReasoningDelta{delta->get<std::string>()});
      }
    } else if (kind == "response.output_item.done") {
      if (const auto item = event->find("item"); item != event->end()) TRY(add_item(*item));
    } else if (kind == "response.completed") {
      // Usage is optional: if it is missing or holds no counts, the turn still completes, just
      // without it.
      if (const json* usage = member_at(*event, {"response", "usage"});
          usage && usage->is_object()) {
        if (auto read = read_responses_usage(*usage)) usage_ = std::move(read);
      }
      completed_ = true;
      return LineVerdict::end;
    } else if (kind == "response.incomplete") {
      // An incomplete response is an error even if text has already arrived. A missing reason is
      // given as "unknown".
      const json* reason = member_at(*event, {"response", "incomplete_details", "reason"});
      return std::unexpected(reply_error(fmt::format(
          "response incomplete ({})",
          reason && reason->is_string() ? reason->get_ref<const std::string&>() : "unknown")));
    } else if (kind == "response.refusal.delta" || kind == "response.refusal.done") {
      // The text is looked for under "delta" first and then under "refusal". If neither exists, or
      // the one found is not a string, a fixed sentence takes its place.
      const auto delta = event->find("delta");
      const auto chosen = delta != event->end() ? delta : event->find("refusal");
      return std::unexpected(reply_error(fmt::format("{} refusal: {}", kPrefix,
                                                     chosen != event->end() && chosen->is_string()
                                                         ? chosen->get_ref<const std::string&>()
                                                         : "the model declined this request")));
    } else if (kind == "error" || kind == "response.failed") {
      return std::unexpected(reply_error(responses_error_text(*event)));
    }
    return LineVerdict::more;
  }

  // Public because the stream reader calls it too, through the second callback in
  // chatgpt_responses_call.
  void report() { texts_.report(call_.on_event); }

  // Moves the gathered parts out, so call it once, after reading has ended. A stream that closed
  // without "response.completed" is an error however much text it brought.
  ModelExpected<ModelTurn> finish() {
    if (!completed_) {
      return std::unexpected(stream_ended_early(call_.config.display_name, "completion"));
    }
    return ModelTurn{.text = std::move(texts_.text),
                     .tool_calls = std::move(tool_calls_),
                     .native_items = std::move(items_),
                     .usage = std::move(usage_)};
  }

 private:
  // Keeps every item in the order it arrived, not just the calls, because the whole list is sent
  // back later. A function call is also parsed into `tool_calls_`; one that cannot be parsed, or
  // is over the limit, fails the call before its item is kept.
  ModelExpected<void> add_item(const json& item) {
    auto call = TRY(parse_function_call_item(item));
    if (call) {
      if (tool_calls_.size() >= kStreamIndexLimit) {
        return std::unexpected(reply_error(fmt::format(
            "{}: exceeded the per-turn limit of {} tool calls", kPrefix, kStreamIndexLimit)));
      }
      tool_calls_.push_back(std::move(*call));
    }
    items_.push_back(item);
    return {};
  }

  // Held by reference: the call must outlive this object.
  const ModelCall& call_;
  // Reasoning summaries are shown, not kept: the encrypted reasoning items carry it over.
  StreamedTexts texts_;
  std::vector<ToolCall> tool_calls_;
  std::vector<json> items_;
  std::optional<TokenUsage> usage_;
  bool completed_ = false;
};

}  // namespace

std::string responses_request_body(std::string_view model, std::optional<EffortLevel> effort,
                                   bool fast, std::span<const ChatMessage> messages,
                                   std::span<const tools::ToolDefinition> tools) {
  json offered = json::array();
  for (const tools::ToolDefinition& tool : tools) {
    // Strict mode accepts only a restricted form of JSON schema, so with it off a tool's
    // parameters can go in as they are.
    offered.push_back({{"type", "function"},
                       {"name", tool.name},
                       {"description", tool.description},
                       {"parameters", tool.parameters},
                       {"strict", false}});
  }
  // "store" and "include" belong together: as the server keeps nothing, it must return the
  // reasoning in encrypted form for the next request to bring back.
  json body{{"model", model},
            {"instructions", instructions(messages)},
            {"input", input_items(messages)},
            {"tools", std::move(offered)},
            {"tool_choice", "auto"},
            {"stream", true},
            {"store", false},
            {"reasoning", {{"effort", effort_word(effort, model)}, {"summary", "auto"}}},
            {"text", {{"verbosity", "medium"}}},
            {"include", json::array({"reasoning.encrypted_content"})}};
  // Without `fast` the key is left out altogether and the server's default applies.
  if (fast) body["service_tier"] = "priority";
  return to_json_text(body);
}

// Has three results: nothing for an item that is not a function call, an error for a call lacking
// a part, and the call itself otherwise. The name is checked before the arguments so that errors
// about them can say which tool was meant.
ModelExpected<std::optional<ToolCall>> parse_function_call_item(const json& item) {
  if (!item.is_object()) return std::nullopt;
  const json* type = text_member(item, "type");
  if (type == nullptr || *type != "function_call") return std::nullopt;
  const json* call_id = text_member(item, "call_id");
  if (call_id == nullptr || call_id->get_ref<const std::string&>().empty())
    return std::unexpected(
        reply_error(fmt::format("{}: function call is missing call_id", kPrefix)));
  const json* name = text_member(item, "name");
  if (name == nullptr || name->get_ref<const std::string&>().empty())
    return std::unexpected(reply_error(fmt::format("{}: function call is missing name", kPrefix)));
  const std::string& tool = name->get_ref<const std::string&>();
  const json* arguments = text_member(item, "arguments");
  if (arguments == nullptr) {
    return std::unexpected(
        reply_error(fmt::format("{}: function call {} is missing arguments", kPrefix, tool)));
  }
  // The arguments arrive as JSON text inside a string, so "{\"n\":1}" still has to be parsed into
  // an object.
  auto parsed = TRY(parse_tool_arguments(kPrefix, tool, arguments->get_ref<const std::string&>()));
  return ToolCall{call_id->get<std::string>(), tool, std::move(parsed)};
}

// Returns nothing when no count could be read, so an empty usage object is not mistaken for a call
// that used zero tokens.
std::optional<TokenUsage> read_responses_usage(const json& usage) {
  TokenUsage read{
      .input_tokens = usage_count(usage, "input_tokens"),
      .cached_input_tokens = nested_usage_count(usage, "input_tokens_details", "cached_tokens"),
      .output_tokens = usage_count(usage, "output_tokens"),
      .reasoning_output_tokens =
          nested_usage_count(usage, "output_tokens_details", "reasoning_tokens"),
      .total_tokens = usage_count(usage, "total_tokens"),
  };
  if (!has_any_count(read)) return std::nullopt;
  return read;
}

// The first path that exists decides, even if its value is not a string:
// {"error":{"message":null},"message":"x"} gives "stream error", not "x".
std::string responses_error_text(const json& event) {
  for (const auto path : {std::initializer_list<std::string_view>{"error", "message"},
                          {"response", "error", "message"},
                          {"response", "status_details", "error", "message"},
                          {"message"}}) {
    if (const json* found = member_at(event, path))
      return found->is_string() ? found->get<std::string>() : std::string("stream error");
  }
  return "stream error";
}

// Each step returns its error at once, so finish() is reached only after the stream was read
// without one, and it then checks that the answer was complete.
ModelCallResult chatgpt_responses_call(const ModelCall& call) {
  const ProviderConfig& config = call.config;
  if (!config.api_key || !config.account_id)
    return std::unexpected(ModelCallError{.message = std::string(kSignInFirst)});
  std::vector<HttpHeader> headers = chatgpt_account_headers(*config.api_key, *config.account_id);
  headers.push_back({"Accept", "text/event-stream"});
  // The callback words a refused status; only there does a 401 get the sign-in hint.
  auto response = TRY(open_model_stream(
      call, join_base_url(config.base_url, kResponsesPath), std::move(headers),
      responses_request_body(call.model, call.effort, call.fast, call.messages, call.tools),
      [&config](StatusReply reply) {
        return status_error(config.display_name, std::move(reply));
      }));
  ResponsesStream stream(call);
  TRY(read_model_stream(
      call, response, std::string(config.display_name),
      [&stream](std::string_view line) { return stream.handle_line(line); },
      [&stream] { stream.report(); }));
  return stream.finish();
}

}  // namespace vorlik::agent
