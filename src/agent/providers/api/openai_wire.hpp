#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/providers/api/model_call.hpp"
#include "core/expected.hpp"

namespace vorlik::agent {

// One tool call being assembled from stream fragments.
struct ToolCallSlot {
  std::string id;
  std::string name;
  std::string arguments;
};

// The OpenAI-compatible chat-completions call: the request, its server-sent events and the
// checks at their end.
ModelCallResult openai_chat_call(const ModelCall& call);

// The request body, its keys in ascending order.
std::string openai_chat_body(const ModelCall& call);

json openai_tools_json(std::span<const tools::ToolDefinition> tools);

// The assembled calls in slot order; slots no fragment used are skipped.
ModelExpected<std::vector<ToolCall>> collect_tool_call_slots(std::string_view label,
                                                             std::span<const ToolCallSlot> slots);

}  // namespace vorlik::agent
