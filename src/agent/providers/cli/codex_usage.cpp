/*
 * Reads token counts out of a JSON report and, in a separate step, puts an estimated price on
 * them. Both steps hand a missing usage on as nullopt, so the result of the first can go straight
 * into the second.
 */
#include "agent/providers/cli/codex_usage.hpp"

#include <cmath>

#include "agent/providers/api/price_tables.hpp"

namespace vorlik::agent {
namespace {

// A value that is missing, not a number or not finite falls through to the snake_case name, so a
// null under one spelling does not hide a count under the other.
std::optional<double> count(const json& report, std::string_view camel, std::string_view snake) {
  for (const std::string_view name : {camel, snake}) {
    const auto found = report.find(name);
    if (found == report.end() || !found->is_number()) continue;
    const double value = found->get<double>();
    if (std::isfinite(value)) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<TokenUsage> read_token_usage(const json* report) {
  if (report == nullptr || !report->is_object()) return std::nullopt;
  TokenUsage usage{
      .input_tokens = count(*report, "inputTokens", "input_tokens"),
      .cached_input_tokens = count(*report, "cachedInputTokens", "cached_input_tokens"),
      .output_tokens = count(*report, "outputTokens", "output_tokens"),
      .reasoning_output_tokens = count(*report, "reasoningOutputTokens", "reasoning_output_tokens"),
      .total_tokens = count(*report, "totalTokens", "total_tokens"),
  };
  // Input 100 and output 20 without a total give 120; the cached and reasoning counts are not
  // added.
  if (!usage.total_tokens && (usage.input_tokens || usage.output_tokens)) {
    usage.total_tokens = usage.input_tokens.value_or(0) + usage.output_tokens.value_or(0);
  }
  // A count of 0 is still set, so a report of zeros is kept.
  if (usage == TokenUsage{}) return std::nullopt;
  return usage;
}

std::optional<TokenUsage> usage_with_cost(std::string_view model, std::optional<TokenUsage> usage,
                                          const std::optional<std::string>& tier) {
  if (!usage || usage->cost_usd) return usage;
  usage->cost_usd =
      openai_price(model, *usage, tier ? std::optional<std::string_view>(*tier) : std::nullopt);
  return usage;
}

}  // namespace vorlik::agent
