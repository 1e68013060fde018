#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent/providers/api/model_call.hpp"

namespace vorlik::agent {

// The ChatGPT account's Responses call: the request, its server-sent events and the checks at
// their end. Every output item comes back as a native item and is replayed, without its id, in
// the next request, so the encrypted reasoning carries over while nothing is stored upstream.
ModelCallResult chatgpt_responses_call(const ModelCall& call);

// The request body, its keys in ascending order.
std::string responses_request_body(std::string_view model,
                                   std::optional<records::EffortLevel> effort, bool fast,
                                   std::span<const ChatMessage> messages,
                                   std::span<const tools::ToolDefinition> tools);

// A "function_call" output item as a tool call; none for any other item.
ModelExpected<std::optional<ToolCall>> parse_function_call_item(const json& item);

// None when the report carries no count.
std::optional<TokenUsage> read_responses_usage(const json& usage);

// The message of an "error" or "response.failed" event, else "stream error".
std::string responses_error_text(const json& event);

}  // namespace vorlik::agent
