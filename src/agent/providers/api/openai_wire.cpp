/*
 * Makes one streaming chat-completions call: it renders the request, opens the stream and folds
 * the server-sent events into a ModelTurn or an error. openai_chat_call creates one OpenAiStream
 * per call, whose handle_line takes the lines and whose report hands on gathered text; finish
 * comes last, as it judges the ending and moves the texts out. Text, reasoning and the finish
 * reason come from the quick event reader or from a full JSON document, tool-call fragments and
 * usage only from the latter. Fragments gather in slots, which collect_tool_call_slots turns into
 * calls once the stream is over.
 */
#include "agent/providers/api/openai_wire.hpp"

#include <fmt/core.h>

#include "agent/providers/api/chat_messages.hpp"
#include "agent/providers/api/openai_event_reader.hpp"
#include "agent/providers/api/wire_stream.hpp"
#include "core/json_read.hpp"
#include "core/text.hpp"

namespace vorlik::agent {
namespace {

using records::EffortLevel;

// Levels above high have no word of their own here, so ultra is sent as "high".
std::string_view effort_word(EffortLevel effort) {
  switch (effort) {
    case EffortLevel::low:
      return "low";
    case EffortLevel::medium:
      return "medium";
    case EffortLevel::high:
    case EffortLevel::xhigh:
    case EffortLevel::max:
    case EffortLevel::ultra:
      break;
  }
  return "high";
}

// The empty key tells append_chat_messages to leave earlier reasoning out of the messages.
MessageDialect dialect_of(records::ProviderKind provider) {
  // Cerebras reasons better when it sees its earlier reasoning; nobody else takes it.
  return {.reasoning_key = provider == records::ProviderKind::cerebras ? "reasoning" : ""};
}

// The cached and reasoning counts sit one level deeper than the rest, inside the two details
// objects, hence the nested lookup.
void apply_usage(std::optional<TokenUsage>& stored, const json& report) {
  replace_usage(stored, TokenUsage{
                            .input_tokens = usage_count(report, "prompt_tokens"),
                            .cached_input_tokens = nested_usage_count(
                                report, "prompt_tokens_details", "cached_tokens"),
                            .output_tokens = usage_count(report, "completion_tokens"),
                            .reasoning_output_tokens = nested_usage_count(
                                report, "completion_tokens_details", "reasoning_tokens"),
                            .total_tokens = usage_count(report, "total_tokens"),
                        });
}

// Everything one call has gathered from its stream so far.
class OpenAiStream {
 public:
  OpenAiStream(const ModelCall& call) : call_(call), label_(call.config.display_name) {}

  // Tries the cheap answers first: no payload, the end marker, the plain reader, and only then a
  // full parse. Malformed JSON and a bad tool call end the call with an error, while well-formed
  // JSON without the expected members is passed over.
  ModelExpected<LineVerdict> handle_line(std::string_view line) {
    const auto payload = sse_payload(line);
    if (!payload) return LineVerdict::more;
    // Must come before the parsing, because [DONE] is not valid JSON and would be reported as a
    // malformed event.
    if (*payload == "[DONE]") {
      done_ = true;
      return LineVerdict::end;
    }
    // Most events carry a piece of text and nothing else: read without building a document.
    if (const auto plain = plain_events_.read(*payload)) {
      // Copied into a string of its own, because finish needs it long after this line is gone.
      if (plain->finish_reason) finish_reason_ = std::string(*plain->finish_reason);
      // Reasoning goes before content, as in handle_delta, so an event with both gives the same
      // order on either path.
      if (plain->reasoning) texts_.add_reasoning(call_.on_event, *plain->reasoning);
      if (plain->content) texts_.add_text(call_.on_event, *plain->content);
      return LineVerdict::more;
    }
    auto event = parse_json<json>(*payload);
    if (!event) {
      return std::unexpected(reply_error(
          fmt::format("{}: malformed SSE event: {}", label_, json_error_text(event.error()))));
    }
    if (!event->is_object() || event->empty()) return LineVerdict::more;
    // Usage is read before the choices, since an event may carry usage with an empty choices array
    // and the returns below would lose it.
    if (const auto usage = event->find("usage");
        usage != event->end() && usage->is_object() && !usage->empty()) {
      apply_usage(usage_, *usage);
    }
    const auto choices = event->find("choices");
    if (choices == event->end() || !choices->is_array() || choices->empty())
      return LineVerdict::more;
    const json& choice = choices->front();
    if (!choice.is_object()) return LineVerdict::more;
    if (const json* reason = text_member(choice, "finish_reason"))
      finish_reason_ = reason->get<std::string>();
    const auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object()) return LineVerdict::more;
    if (auto handled = handle_delta(*delta); !handled)
      return std::unexpected(std::move(handled).error());
    return LineVerdict::more;
  }

  // Pieces pile up between two reports, so a packet of many events reaches on_event as a few
  // updates.
  void report() { texts_.report(call_.on_event); }

  // The checks run from the broadest failure to the narrowest, so a reply cut at the token limit
  // is reported as truncated and not as a tool call with malformed arguments. Call it once, as it
  // moves the texts away.
  ModelExpected<ModelTurn> finish() {
    // Either sign of completion is enough: a finish reason without [DONE], or [DONE] without a
    // finish reason.
    if (!done_ && !finish_reason_) {
      return std::unexpected(stream_ended_early(label_, "completion"));
    }
    if (finish_reason_) {
      const std::string& reason = *finish_reason_;
      if (reason == "length") {
        return std::unexpected(reply_error(fmt::format(
            "{}: response hit the output token limit and was truncated (finish_reason: length)",
            label_)));
      }
      if (reason == "content_filter") {
        return std::unexpected(reply_error(fmt::format(
            "{}: the response was blocked by a content filter (finish_reason: content_filter)",
            label_)));
      }
      if (reason != "stop" && reason != "tool_calls" && reason != "function_call") {
        return std::unexpected(reply_error(fmt::format(
            "{}: provider ended the stream with unsupported finish_reason: {}", label_, reason)));
      }
    }
    auto calls = collect_tool_call_slots(label_, slots_);
    if (!calls) return std::unexpected(std::move(calls).error());
    // Reasoning alone does not count as an answer.
    if (texts_.text.empty() && calls->empty()) {
      return std::unexpected(
          reply_error(fmt::format("{}: provider completed without text or tool calls", label_)));
    }
    return ModelTurn{.text = std::move(texts_.text),
                     .reasoning = std::move(texts_.reasoning),
                     .tool_calls = std::move(*calls),
                     .usage = usage_};
  }

 private:
  // The choice between the two reasoning keys turns on presence, not value: a null
  // reasoning_content hides a string under reasoning.
  ModelExpected<void> handle_delta(const json& delta) {
    const auto reasoning_content = delta.find("reasoning_content");
    const auto reasoning =
        reasoning_content != delta.end() ? reasoning_content : delta.find("reasoning");
    if (reasoning != delta.end() && reasoning->is_string())
      texts_.add_reasoning(call_.on_event, reasoning->get_ref<const std::string&>());
    if (const json* content = text_member(delta, "content"))
      texts_.add_text(call_.on_event, content->get_ref<const std::string&>());
    const auto tool_calls = delta.find("tool_calls");
    if (tool_calls == delta.end() || !tool_calls->is_array()) return {};
    for (const json& fragment : *tool_calls) {
      if (!fragment.is_object()) continue;
      auto slot = slot_for(fragment);
      if (!slot) return std::unexpected(std::move(slot).error());
      add_fragment(**slot, fragment);
    }
    return {};
  }

  // Finds or creates the slot a fragment belongs to. The pointer holds only until the next call,
  // because growing slots_ may move its elements, so handle_delta uses it at once.
  ModelExpected<ToolCallSlot*> slot_for(const json& fragment) {
    const json* id = text_member(fragment, "id");
    const bool new_id = id != nullptr && !id->get_ref<const std::string&>().empty();
    std::uint64_t index = stream_index(fragment);
    if (!fragment.contains("index")) {
      // Providers that leave out the index send each call whole, one after another: a fragment
      // with an id of its own after a named call begins the next call.
      if (index_free_slot_ < slots_.size()) {
        const ToolCallSlot& current = slots_[index_free_slot_];
        // With call "a" named "x" in slot 0, a fragment with id "b" opens slot 1, and a second one
        // with id "b" stays there. Until the current slot has a name, a new id replaces the old
        // one instead.
        if (new_id && !current.name.empty() && !current.id.empty() &&
            current.id != id->get_ref<const std::string&>()) {
          // One past the last slot, counting those opened by an index, so the new call cannot land
          // on a used one.
          index_free_slot_ = slots_.size();
        }
      }
      index = index_free_slot_;
    }
    // Checked before the resize, so a huge index from the provider cannot make slots_ grow to
    // match. Index-free calls are held to the same limit.
    if (index >= kStreamIndexLimit) {
      return std::unexpected(
          reply_error(fmt::format("{}: tool-call index {} exceeds the per-turn limit of {}", label_,
                                  index, kStreamIndexLimit)));
    }
    // An index may skip ahead: index 2 on an empty list makes three slots, and those left blank
    // are skipped at the end.
    if (slots_.size() <= index) slots_.resize(index + 1);
    return &slots_[index];
  }

  // A later id replaces the earlier one, and an empty id changes nothing, while names and
  // arguments are joined: "read_" and then "file" give "read_file".
  static void add_fragment(ToolCallSlot& slot, const json& fragment) {
    if (const json* id = text_member(fragment, "id");
        id && !id->get_ref<const std::string&>().empty())
      slot.id = id->get<std::string>();
    const auto function = fragment.find("function");
    if (function == fragment.end() || !function->is_object()) return;
    if (const json* name = text_member(*function, "name"))
      slot.name += name->get_ref<const std::string&>();
    if (const json* arguments = text_member(*function, "arguments"))
      slot.arguments += arguments->get_ref<const std::string&>();
  }

  // Held by reference, as label_ is held by view, so the call and its display name must outlive
  // this object.
  const ModelCall& call_;
  std::string_view label_;
  OpenAiEventReader plain_events_;
  StreamedTexts texts_;
  std::vector<ToolCallSlot> slots_;
  // The slot that fragments without an index go to; it moves on only when a new id begins another
  // call.
  std::size_t index_free_slot_ = 0;
  std::optional<std::string> finish_reason_;
  bool done_ = false;
  std::optional<TokenUsage> usage_;
};

}  // namespace

json openai_tools_json(std::span<const tools::ToolDefinition> tools) {
  json rendered = json::array();
  for (const tools::ToolDefinition& tool : tools) {
    rendered.push_back({{"type", "function"},
                        {"function",
                         {{"name", tool.name},
                          {"description", tool.description},
                          {"parameters", tool.parameters}}}});
  }
  return rendered;
}

// Each piece after the messages brings its own leading comma, which works because messages are
// written unconditionally. A new key must go in its alphabetical place to keep the order.
std::string openai_chat_body(const ModelCall& call) {
  std::string body;
  // An estimate that spares regrowth; the string still grows past it when needed.
  body.reserve(conversation_bytes(call.messages) + call.messages.size() * 64 + 4096);
  body += R"({"messages":)";
  append_chat_messages(body, call.messages, dialect_of(call.config.provider));
  body += R"(,"model":)";
  append_json_string(body, call.model);
  if (call.effort) {
    body += R"(,"reasoning_effort":")";
    body += effort_word(*call.effort);
    body += '"';
  }
  // include_usage asks the provider for token counts in the stream, which handle_line then stores.
  body += R"(,"stream":true,"stream_options":{"include_usage":true})";
  if (call.temperature) {
    body += R"(,"temperature":)";
    body += to_json_text(json(*call.temperature));  // null when not finite
  }
  if (!call.tools.empty()) {
    body += R"(,"tools":)";
    body += to_json_text(openai_tools_json(call.tools));
  }
  body += '}';
  return body;
}

// Skips a slot only when its id, name and arguments are all empty. Arguments are parsed here
// because a single fragment need not be valid JSON, and the first bad slot fails the whole turn.
ModelExpected<std::vector<ToolCall>> collect_tool_call_slots(std::string_view label,
                                                             std::span<const ToolCallSlot> slots) {
  std::vector<ToolCall> calls;
  for (const ToolCallSlot& slot : slots) {
    if (slot.id.empty()) {
      if (!slot.name.empty() || !slot.arguments.empty())
        return std::unexpected(reply_error(fmt::format("{}: tool call is missing id", label)));
      continue;
    }
    if (slot.name.empty())
      return std::unexpected(reply_error(fmt::format("{}: tool call is missing name", label)));
    auto arguments = parse_tool_arguments(label, slot.name, slot.arguments);
    if (!arguments) return std::unexpected(std::move(arguments).error());
    calls.push_back({slot.id, slot.name, std::move(*arguments)});
  }
  return calls;
}

ModelCallResult openai_chat_call(const ModelCall& call) {
  auto response = open_model_stream(call, join_base_url(call.config.base_url, "/chat/completions"),
                                    provider_headers(call.config), openai_chat_body(call));
  if (!response) return std::unexpected(std::move(response).error());
  OpenAiStream stream(call);
  // A failed read returns its own error here, so finish does not judge a stream whose reading
  // broke off.
  TRY(read_model_stream(
      call, *response, std::string(call.config.display_name),
      [&stream](std::string_view line) { return stream.handle_line(line); },
      [&stream] { stream.report(); }));
  return stream.finish();
}

}  // namespace vorlik::agent
