#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "records/run_state.hpp"

namespace vorlik::agent {

// Token counts of one model call or one step, and the step's price; the run state stores the same
// record.
using TokenUsage = records::StepUsage;

struct ToolCall {
  std::string id;
  std::string name;
  json arguments;  // always an object

  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

struct SystemMessage {
  std::string text;
};

struct UserMessage {
  std::string text;
};

struct AssistantMessage {
  std::string content;
  std::string reasoning;
  std::vector<ToolCall> tool_calls;
  // Provider items replayed only by the wire that produced them.
  std::vector<json> native_items;
};

struct ToolResultMessage {
  std::string call_id;
  std::string name;
  std::string content;
};

using ChatMessage = std::variant<SystemMessage, UserMessage, AssistantMessage, ToolResultMessage>;

// What a model call reports while its answer streams. Text pieces are never empty.
struct TextDelta {
  std::string text;
};
struct ReasoningDelta {
  std::string text;
};
// A new reasoning text begins and replaces what was shown before.
struct ReasoningStart {};

using StreamEvent = std::variant<TextDelta, ReasoningDelta, ReasoningStart>;
using StreamCallback = std::function<void(const StreamEvent&)>;

// One assistant turn as a successful model call returns it.
struct ModelTurn {
  std::string text;
  std::string reasoning;
  std::vector<ToolCall> tool_calls;
  std::vector<json> native_items;
  std::optional<TokenUsage> usage;
};

}  // namespace vorlik::agent
