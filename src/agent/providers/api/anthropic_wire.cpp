/*
 * Makes one streaming call to Anthropic's Messages API and turns the event stream back into a
 * ModelTurn. The request side renders the chat messages into JSON, with system text apart, and
 * posts it with the key and version headers. The reply side feeds each line to an AnthropicStream,
 * which reports text and reasoning through on_event as they arrive and collects blocks by index.
 * finish() may run only after reading is over: it rejects a stream that was cut off, refused or
 * truncated, then moves the collected blocks into the turn.
 */
#include "agent/providers/api/anthropic_wire.hpp"

#include <fmt/core.h>

#include <map>
#include <variant>

#include "agent/providers/api/wire_stream.hpp"
#include "core/json_read.hpp"
#include "core/overloaded.hpp"
#include "core/text.hpp"

namespace vorlik::agent {
namespace {

constexpr std::string_view kMessagesPath = "/v1/messages";
constexpr std::string_view kApiVersion = "2023-06-01";
// Goes out as a header only together with the body's "speed" field; sends_fast decides both.
constexpr std::string_view kFastBeta = "fast-mode-2026-02-01";
// Only this model family has the fast mode; longer ids that begin so qualify too.
constexpr std::string_view kFastModelPrefix = "claude-opus-4-8";
// Sent with every request. A reply that reaches it is reported as an error by finish(), not
// returned as a shorter turn.
constexpr int kMaxOutputTokens = 64000;

using records::EffortLevel;

// The effort's own name; the highest this API knows is "max".
std::string_view effort_word(EffortLevel effort) {
  return effort == EffortLevel::ultra ? "max" : records::wire_name(effort);
}

// Body and headers both ask this one test, so they can't disagree. A fast flag on a model outside
// the family is dropped without an error.
bool sends_fast(const ModelCall& call) {
  return call.fast && call.model.starts_with(kFastModelPrefix);
}

const json& ephemeral() {
  static const json marker{{"type", "ephemeral"}};
  return marker;
}

// The conversation as Anthropic messages: system texts gathered apart, consecutive tool results
// in one user message.
struct RenderedConversation {
  // Stays unset when there is no system message, and the request then has no "system" field at
  // all.
  std::optional<std::string> system;
  json messages = json::array();
};

// Called before a user or assistant message is added and once at the end, which keeps results
// ahead of whatever followed them. The reset to an array matters because the moved-from value is
// filled again by later results.
void flush_tool_results(json& messages, json& pending) {
  if (pending.empty()) return;
  messages.push_back({{"role", "user"}, {"content", std::move(pending)}});
  pending = json::array();
}

// Native items are replayed as they are, which preserves thinking blocks and their signatures;
// text and tool calls are used only when there are none. A message with neither gives an empty
// array, which the caller skips.
json assistant_content(const AssistantMessage& message) {
  if (!message.native_items.empty()) return message.native_items;
  json content = json::array();
  if (!message.content.empty()) content.push_back({{"type", "text"}, {"text", message.content}});
  for (const ToolCall& call : message.tool_calls) {
    content.push_back(
        {{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", call.arguments}});
  }
  return content;
}

// The prompt cache is marked at the end of the conversation, so each request reuses what the
// one before it cached.
void mark_last_message(json& messages) {
  if (messages.empty()) return;
  json& content = messages.back()["content"];
  // The marker belongs to a content block, so plain string content is first rewrapped as a single
  // text block. In an array only the last block is marked.
  if (content.is_string()) {
    content = json::array(
        {{{"type", "text"}, {"text", std::move(content)}, {"cache_control", ephemeral()}}});
  } else if (content.is_array() && !content.empty()) {
    content.back()["cache_control"] = ephemeral();
  }
}

// Two tool results followed by a user text "next" become two user messages: one holding both
// tool_result blocks, then one with "next". A system message in between would not split the
// results, as it never flushes them.
RenderedConversation render_conversation(std::span<const ChatMessage> messages) {
  RenderedConversation rendered;
  json pending = json::array();
  for (const ChatMessage& message : messages) {
    std::visit(
        Overloaded{
            [&](const SystemMessage& m) {
              // Several system messages keep their order and are separated by a blank line.
              if (rendered.system) {
                *rendered.system += "\n\n";
                *rendered.system += m.text;
              } else {
                rendered.system = m.text;
              }
            },
            [&](const UserMessage& m) {
              flush_tool_results(rendered.messages, pending);
              rendered.messages.push_back({{"role", "user"}, {"content", m.text}});
            },
            [&](const ToolResultMessage& m) {
              pending.push_back(
                  {{"type", "tool_result"}, {"tool_use_id", m.call_id}, {"content", m.content}});
            },
            [&](const AssistantMessage& m) {
              // Results still waiting belong to an earlier turn, so they must go out before this
              // reply.
              flush_tool_results(rendered.messages, pending);
              json content = assistant_content(m);
              if (!content.empty()) {
                rendered.messages.push_back(
                    {{"role", "assistant"}, {"content", std::move(content)}});
              }
            },
        },
        message);
  }
  // A conversation often ends with tool results, and without this last flush they would be lost.
  // It has to precede the cache mark, which would otherwise land on an older message.
  flush_tool_results(rendered.messages, pending);
  mark_last_message(rendered.messages);
  return rendered;
}

struct TextBlock {
  std::string text;
};
// The signature arrives in pieces of its own and is sent back with the thinking text in later
// requests.
struct ThinkingBlock {
  std::string thinking;
  std::string signature;
};
// Kept as the whole JSON block, since its content is passed back untouched.
struct RedactedThinkingBlock {
  json block;
};
// Arguments can come whole in the start event as input or in pieces as partial_json; tool_call
// chooses between them once the stream is over.
struct ToolUseBlock {
  std::string id;
  std::string name;
  std::string partial_json;
  std::optional<json> input;
};
using AnthropicBlock = std::variant<TextBlock, ThinkingBlock, RedactedThinkingBlock, ToolUseBlock>;

std::string text_or_empty(const json& object, std::string_view key) {
  const json* member = text_member(object, key);
  return member ? member->get<std::string>() : std::string();
}

// The pointer reaches into the given object and is valid only as long as that object is. A missing
// member and one of another type both give null.
const json* object_member(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_object() ? &*found : nullptr;
}

// Everything one call has gathered from its events so far.
class AnthropicStream {
 public:
  // The call is held by reference, so it must outlive the stream.
  explicit AnthropicStream(const ModelCall& call) : call_(call), label_(call.config.display_name) {}

  // Lines without a payload, events that aren't objects or have no text type, and unknown event
  // kinds are passed over, so new kinds don't break a call. Malformed JSON, a bad block index and
  // an "error" event end it with an error.
  ModelExpected<LineVerdict> handle_line(std::string_view line) {
    const auto payload = sse_payload(line);
    if (!payload) return LineVerdict::more;
    auto event = parse_json<json>(*payload);
    if (!event) {
      return std::unexpected(reply_error(
          fmt::format("{}: malformed SSE event: {}", label_, json_error_text(event.error()))));
    }
    if (!event->is_object()) return LineVerdict::more;
    const json* type = text_member(*event, "type");
    if (type == nullptr) return LineVerdict::more;
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "message_start") {
      if (const json* message = object_member(*event, "message"))
        if (const json* usage = object_member(*message, "usage"))
          read_anthropic_usage(*usage, usage_);
    } else if (kind == "message_delta") {
      // Counts from message_start are kept unless this later report carries them again.
      if (const json* usage = object_member(*event, "usage")) read_anthropic_usage(*usage, usage_);
      if (const json* delta = object_member(*event, "delta"))
        if (const json* reason = text_member(*delta, "stop_reason"))
          stop_reason_ = reason->get<std::string>();
    } else if (kind == "content_block_start") {
      const auto index = read_stream_index(label_, *event);
      if (!index) return std::unexpected(index.error());
      start_block(*index, *event);
    } else if (kind == "content_block_delta") {
      const auto index = read_stream_index(label_, *event);
      if (!index) return std::unexpected(index.error());
      if (const json* delta = object_member(*event, "delta")) add_delta(*index, *delta);
    } else if (kind == "error") {
      const json* error = object_member(*event, "error");
      const json* message = error ? text_member(*error, "message") : nullptr;
      return std::unexpected(reply_error(fmt::format(
          "{}: {}", label_, message ? message->get_ref<const std::string&>() : "stream error")));
    } else if (kind == "message_stop") {
      // Only this event marks the reply as complete; finish() refuses a stream that ended without
      // it.
      stopped_ = true;
      return LineVerdict::end;
    }
    return LineVerdict::more;
  }

  // The stop reason is judged, then the blocks become the turn's tool calls and native items in
  // index order.
  ModelExpected<ModelTurn> finish() {
    // Completeness is checked first because a stop reason may already have arrived when the
    // connection broke off.
    if (!stopped_) {
      return std::unexpected(stream_ended_early(label_, "message_stop"));
    }
    if (stop_reason_ == "refusal") {
      return std::unexpected(reply_error(
          fmt::format("{}: the model declined this request (stop_reason: refusal)", label_)));
    }
    if (stop_reason_ == "max_tokens") {
      return std::unexpected(reply_error(fmt::format(
          "{}: response hit the max_tokens output limit and was truncated (stop_reason: "
          "max_tokens)",
          label_)));
    }
    ModelTurn turn{.text = std::move(text_)};
    // Usage stays unset when the stream reported no counts, which keeps "unknown" apart from zero.
    if (has_any_count(usage_)) turn.usage = usage_;
    // The map iterates by ascending index, so blocks come out in reply order even if their deltas
    // were interleaved. Their contents are moved out, so finish() can be used once.
    for (auto& [index, block] : blocks_) {
      auto finished = std::visit(
          Overloaded{
              [&](ThinkingBlock& b) -> ModelExpected<void> {
                turn.native_items.push_back({{"type", "thinking"},
                                             {"thinking", std::move(b.thinking)},
                                             {"signature", std::move(b.signature)}});
                return {};
              },
              [&](TextBlock& b) -> ModelExpected<void> {
                // Empty text blocks are left out of the native items, while thinking blocks are
                // kept even when their text is empty.
                if (!b.text.empty())
                  turn.native_items.push_back({{"type", "text"}, {"text", std::move(b.text)}});
                return {};
              },
              [&](RedactedThinkingBlock& b) -> ModelExpected<void> {
                turn.native_items.push_back(std::move(b.block));
                return {};
              },
              [&](ToolUseBlock& b) -> ModelExpected<void> {
                // TRY returns from this lambda only; the error reaches the caller through the
                // check after the visit.
                auto call = TRY(tool_call(b));
                // The native item copies the fields, so it has to be built before the call is
                // moved into tool_calls.
                turn.native_items.push_back({{"type", "tool_use"},
                                             {"id", call.id},
                                             {"name", call.name},
                                             {"input", call.arguments}});
                turn.tool_calls.push_back(std::move(call));
                return {};
              },
          },
          block);
      if (!finished) return std::unexpected(std::move(finished).error());
    }
    return turn;
  }

 private:
  void start_block(std::uint64_t index, const json& event) {
    const json* block = object_member(event, "content_block");
    const json* type = block ? text_member(*block, "type") : nullptr;
    // A block without a type is ignored here, as is one of an unknown type, and neither gets an
    // entry in the map.
    if (type == nullptr) return;
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "text") {
      blocks_[index] = TextBlock{text_or_empty(*block, "text")};
    } else if (kind == "tool_use") {
      ToolUseBlock tool{.id = text_or_empty(*block, "id"), .name = text_or_empty(*block, "name")};
      // Stored whatever its type; tool_call rejects a value that isn't an object if it ends up
      // being used.
      if (const auto input = block->find("input"); input != block->end()) tool.input = *input;
      blocks_[index] = std::move(tool);
    } else if (kind == "thinking") {
      // Every thinking block begins a new reasoning text.
      call_.on_event(ReasoningStart{});
      // Thinking text already present in the start event is reported as a delta, so listeners see
      // the same text the block stores.
      std::string thinking = text_or_empty(*block, "thinking");
      if (!thinking.empty()) call_.on_event(ReasoningDelta{thinking});
      blocks_[index] = ThinkingBlock{std::move(thinking), text_or_empty(*block, "signature")};
    } else if (kind == "redacted_thinking") {
      blocks_[index] = RedactedThinkingBlock{*block};
    }
  }

  void add_delta(std::uint64_t index, const json& delta) {
    const json* type = text_member(delta, "type");
    if (type == nullptr) return;
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "text_delta") {
      const std::string piece = text_or_empty(delta, "text");
      if (piece.empty()) return;
      // text_ runs across all text blocks and becomes the turn's text, while each block keeps its
      // own part for the native items.
      text_ += piece;
      call_.on_event(TextDelta{piece});
      // A delta without a start event still gets a block, and an existing block is left as it is.
      // If the index holds another kind, the piece is not added to that block.
      auto [found, added] = blocks_.try_emplace(index, TextBlock{});
      if (auto* text = std::get_if<TextBlock>(&found->second)) text->text += piece;
    } else if (kind == "thinking_delta") {
      const std::string piece = text_or_empty(delta, "thinking");
      if (piece.empty()) return;
      // Listeners get the piece even when no thinking block exists at the index; storing it needs
      // that block, because a delta doesn't create one.
      call_.on_event(ReasoningDelta{piece});
      if (auto* thinking = block_at<ThinkingBlock>(index)) thinking->thinking += piece;
    } else if (kind == "signature_delta") {
      if (auto* thinking = block_at<ThinkingBlock>(index))
        thinking->signature += text_or_empty(delta, "signature");
    } else if (kind == "input_json_delta") {
      // A block created here has no id or name, so tool_call later reports the missing name
      // instead of the arguments vanishing unnoticed.
      auto [found, added] = blocks_.try_emplace(index, ToolUseBlock{});
      if (auto* tool = std::get_if<ToolUseBlock>(&found->second))
        tool->partial_json += text_or_empty(delta, "partial_json");
    }
  }

  // Null means either that nothing is stored at the index or that the block there is of another
  // kind.
  template <typename Block>
  Block* block_at(std::uint64_t index) {
    const auto found = blocks_.find(index);
    return found == blocks_.end() ? nullptr : std::get_if<Block>(&found->second);
  }

  // Streamed arguments win over the start event's input, and with neither the call gets an empty
  // object. With partial_json "{\"a\":1}" and input {}, the result is {"a":1}; with blank
  // partial_json, it is {}. The block's strings are moved out, so each block is converted once.
  ModelExpected<ToolCall> tool_call(ToolUseBlock& block) const {
    if (block.name.empty())
      return std::unexpected(reply_error(fmt::format("{}: tool call is missing name", label_)));
    if (block.id.empty())
      return std::unexpected(reply_error(fmt::format("{}: tool call is missing id", label_)));
    json arguments = json::object();
    if (!trim(block.partial_json).empty()) {
      arguments = TRY(parse_tool_arguments(label_, block.name, block.partial_json));
    } else if (block.input) {
      if (!block.input->is_object()) {
        return std::unexpected(reply_error(
            fmt::format("{}: arguments for tool {} must be a JSON object", label_, block.name)));
      }
      arguments = std::move(*block.input);
    }
    return ToolCall{std::move(block.id), std::move(block.name), std::move(arguments)};
  }

  const ModelCall& call_;
  std::string_view label_;
  std::string text_;
  // Ordered by the stream's block index; finish() relies on that order.
  std::map<std::uint64_t, AnthropicBlock> blocks_;
  TokenUsage usage_;
  std::optional<std::string> stop_reason_;
  bool stopped_ = false;
};

}  // namespace

std::string anthropic_request_body(const ModelCall& call) {
  RenderedConversation conversation = render_conversation(call.messages);
  json body{{"model", call.model},
            {"max_tokens", kMaxOutputTokens},
            {"stream", true},
            {"messages", std::move(conversation.messages)}};
  // The system text is sent as a block rather than a string so that it can carry its own cache
  // marker, separate from the one at the end of the conversation.
  if (conversation.system) {
    body["system"] = json::array({{{"type", "text"},
                                   {"text", std::move(*conversation.system)},
                                   {"cache_control", ephemeral()}}});
  }
  if (!call.tools.empty()) {
    json tools = json::array();
    for (const tools::ToolDefinition& tool : call.tools) {
      tools.push_back({{"name", tool.name},
                       {"description", tool.description},
                       {"input_schema", tool.parameters}});
    }
    body["tools"] = std::move(tools);
  }
  // Without a chosen effort the field is left out, and the API's own default applies.
  if (call.effort) body["output_config"] = {{"effort", effort_word(*call.effort)}};
  if (sends_fast(call)) body["speed"] = "fast";
  return to_json_text(body);
}

// Merges one report into the stored counts. The API reports cached tokens apart from input_tokens,
// so they are summed: 10 input, 200 read and 30 created are stored as 240 input with 200 of them
// cached. A report holding only output_tokens leaves the input counts alone.
void read_anthropic_usage(const json& report, TokenUsage& stored) {
  const auto input = usage_count(report, "input_tokens");
  const auto cache_read = usage_count(report, "cache_read_input_tokens");
  const auto cache_creation = usage_count(report, "cache_creation_input_tokens");
  if (input || cache_read || cache_creation)
    stored.input_tokens = input.value_or(0) + cache_read.value_or(0) + cache_creation.value_or(0);
  if (cache_read) stored.cached_input_tokens = cache_read;
  if (const auto output = usage_count(report, "output_tokens")) stored.output_tokens = output;
}

ModelCallResult anthropic_messages_call(const ModelCall& call) {
  // A missing key fails with the setup hint before any connection is opened.
  if (!call.config.api_key)
    return std::unexpected(ModelCallError{.message = std::string(call.config.setup_hint)});
  // The key travels in its own header; this provider takes no bearer and no extra headers.
  std::vector<HttpHeader> headers{{"x-api-key", *call.config.api_key},
                                  {"anthropic-version", std::string(kApiVersion)}};
  if (sends_fast(call)) headers.push_back({"anthropic-beta", std::string(kFastBeta)});
  auto response = TRY(open_model_stream(call, join_base_url(call.config.base_url, kMessagesPath),
                                        std::move(headers), anthropic_request_body(call)));
  // The reader's callback captures this stream by reference, and finish() is reached only if
  // reading succeeded, so a transport or event error is returned as it is.
  AnthropicStream stream(call);
  TRY(read_model_stream(call, response, std::string(call.config.display_name),
                        [&stream](std::string_view line) { return stream.handle_line(line); }));
  return stream.finish();
}

}  // namespace vorlik::agent
