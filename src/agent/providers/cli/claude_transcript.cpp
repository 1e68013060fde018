#include "agent/providers/cli/claude_transcript.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "agent/providers/api/anthropic_wire.hpp"
#include "agent/providers/cli/cli_json.hpp"

namespace vorlik::agent {
namespace {

// What the CLI prints when it will not skip its permission prompts for root.
constexpr std::string_view kRootRefusal =
    "--dangerously-skip-permissions cannot be used with root/sudo privileges";

const json& content_blocks(const json& message) {
  static const json none = json::array();
  if (!message.is_object()) return none;
  const auto content = message.find("content");
  return content != message.end() && content->is_array() ? *content : none;
}

bool has_block(const json& blocks, std::string_view type) {
  for (const auto& block : blocks)
    if (text_field(block, "type") == type) return true;
  return false;
}

std::optional<double> finite_number(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  const double value = found->get<double>();
  return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

bool is_true(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found != object.end() && *found == true;
}

}  // namespace

bool ClaudeTranscript::handle(std::string_view record) {
  if (is_blank_record(record)) return true;
  const auto value = parse_cli_record(record);
  if (!value) {
    sinks_.log("claude emitted a malformed stream-json record");
    return true;
  }
  const std::string type = text_field(*value, "type").value_or("");
  if (type == "result") {
    result_ = std::move(*value);
  } else if (type == "stream_event") {
    return stream_event(object_member(*value, "event"));
  } else if (type == "assistant") {
    return assistant(object_member(*value, "message"));
  } else if (type == "user") {
    tool_results(object_member(*value, "message"));
  }
  return true;
}

// A record without a message id is a message of its own.
void ClaudeTranscript::begin_message(const std::optional<std::string>& id) {
  if (id && id == message_id_) return;
  message_id_ = id;
  message_output_.clear();
  message_output_started_ = false;
  message_calls_tool_ = false;
}

bool ClaudeTranscript::stream_event(const json& event) {
  const std::string type = text_field(event, "type").value_or("");
  if (type == "message_start") {
    begin_message(text_field(object_member(event, "message"), "id"));
  } else if (type == "content_block_start") {
    if (text_field(object_member(event, "content_block"), "type") == "thinking") {
      sinks_.thought_reset();
    }
  } else if (type == "content_block_delta") {
    const json& delta = object_member(event, "delta");
    const std::string delta_type = text_field(delta, "type").value_or("");
    if (delta_type == "text_delta") {
      if (auto text = text_field(delta, "text")) return stream_text(*text);
    } else if (delta_type == "thinking_delta") {
      const auto thinking = text_field(delta, "thinking");
      if (thinking && !thinking->empty()) sinks_.thought(*thinking);
    }
  }
  return true;
}

bool ClaudeTranscript::stream_text(const std::string& text) {
  if (text_.size() + streamed_.size() + text.size() > kClaudeMaxTextBytes) return false;
  const bool block_begins = streamed_.empty();
  streamed_ += text;
  if (!message_calls_tool_) {
    show_text(text);
  } else if (!text.empty()) {
    if (block_begins) sinks_.thought_reset();
    sinks_.thought(text);
  }
  return true;
}

void ClaudeTranscript::show_text(const std::string& text) {
  if (!message_output_started_) {
    sinks_.output_reset();
    message_output_started_ = true;
  }
  message_output_ += text;
  sinks_.output(text);
}

bool ClaudeTranscript::assistant(const json& message) {
  begin_message(text_field(message, "id"));
  const json& blocks = content_blocks(message);
  if (!message_calls_tool_ && has_block(blocks, "tool_use")) {
    // Text beside a tool call is the model thinking aloud: it leaves the answer for the thoughts.
    message_calls_tool_ = true;
    if (!message_output_.empty()) {
      sinks_.output_reset();
      sinks_.thought_reset();
      sinks_.thought(message_output_);
    }
  }
  if (!message_calls_tool_ && !message_output_started_ && streamed_.empty() &&
      has_block(blocks, "text")) {
    sinks_.output_reset();
    message_output_started_ = true;
  }
  for (const auto& block : blocks) {
    const std::string type = text_field(block, "type").value_or("");
    if (type == "text") {
      const auto text = text_field(block, "text");
      if (!text) continue;
      if (text_.size() + text->size() > kClaudeMaxTextBytes) return false;
      text_ += *text;
      if (!streamed_.empty()) {
        streamed_.clear();  // shown already, delta by delta
      } else if (!message_calls_tool_) {
        show_text(*text);
      } else if (!text->empty()) {
        sinks_.thought_reset();
        sinks_.thought(*text);
      }
    } else if (type == "thinking") {
      const auto thinking = text_field(block, "thinking");
      if (!thinking) continue;
      sinks_.thought_reset();
      if (!thinking->empty()) sinks_.thought(*thinking);
    } else if (type == "tool_use") {
      tool_started(block);
    }
  }
  return true;
}

void ClaudeTranscript::tool_started(const json& block) {
  std::string id = id_text(block);
  std::string name = text_field(block, "name").value_or("tool");
  if (!id.empty()) tool_names_[id] = name;
  const auto input = block.find("input");
  sinks_.tool(ToolEvent{.call_id = std::move(id),
                        .name = std::move(name),
                        .input = input == block.end() ? std::nullopt : std::optional(*input)});
}

void ClaudeTranscript::tool_results(const json& message) {
  for (const auto& block : content_blocks(message)) {
    if (text_field(block, "type") != "tool_result") continue;
    const auto id = text_field(block, "tool_use_id");
    if (!id || id->empty()) continue;
    const auto name = tool_names_.find(*id);
    // The tool convention: a failure's text begins "Error: ".
    std::string result =
        is_true(block, "is_error")
            ? fmt::format("Error: {}", text_field(block, "content").value_or("the tool failed"))
            : std::string();
    sinks_.tool(ToolEvent{.call_id = *id,
                          .name = name == tool_names_.end() ? "tool" : name->second,
                          .result = std::move(result)});
  }
}

StepOutcome ClaudeTranscript::finish(int exit_code, std::string_view stderr_tail,
                                     bool writing_step) const {
  const auto subtype = result_ ? text_field(*result_, "subtype") : std::nullopt;
  const bool failed_result = result_ && (subtype != "success" || is_true(*result_, "is_error"));
  // A failing CLI says why in its result ("Not logged in", the API's error), then exits 1.
  if (failed_result) {
    const auto said_why = text_field(*result_, "result");
    if (said_why && !said_why->empty())
      return StepFailed{fmt::format("claude failed: {}", *said_why)};
  }
  if (exit_code != 0) {
    if (writing_step && stderr_tail.find(kRootRefusal) != std::string_view::npos) {
      return StepFailed{
          "claude: Claude Code refuses to skip its permission prompts when run as root, so it "
          "cannot run a step that may change files. Run Vorlik as a regular user, or give the "
          "step a read-only role."};
    }
    return StepFailed{fmt::format("claude: CLI exited {}{}", exit_code,
                                  stderr_tail.empty() ? "" : fmt::format(": {}", stderr_tail))};
  }
  if (!result_) {
    return StepFailed{fmt::format("claude: stream ended without a result message (exit {})", 0)};
  }
  if (failed_result) {
    return StepFailed{fmt::format("claude failed: {}", subtype.value_or("missing result subtype"))};
  }
  TokenUsage usage;
  if (const auto reported = result_->find("usage"); reported != result_->end()) {
    read_anthropic_usage(*reported, usage);
  }
  usage.cost_usd = finite_number(*result_, "total_cost_usd");
  const auto result_text = text_field(*result_, "result");
  std::string final_text = result_text && !result_text->empty() ? *result_text : said();
  if (final_text.size() > kClaudeMaxTextBytes) {
    return StepFailed{
        fmt::format("claude result exceeded the {} MiB safety limit", kClaudeMaxTextMiB)};
  }
  return StepCompleted{usage, std::move(final_text)};
}

}  // namespace vorlik::agent
