#pragma once

#include <optional>
#include <string_view>

#include "agent/providers/api/chat_types.hpp"
#include "core/json.hpp"

namespace vorlik::agent {

// A token report of the Codex CLI in either of its shapes (camelCase from the app-server,
// snake_case from exec); none when it is not an object or names no count. Never priced.
std::optional<TokenUsage> read_token_usage(const json* report);

// `usage` with its estimated cost at OpenAI's prices for `model` and `tier`, unless it has one.
std::optional<TokenUsage> usage_with_cost(std::string_view model, std::optional<TokenUsage> usage,
                                          const std::optional<std::string>& tier);

}  // namespace vorlik::agent
