#pragma once

#include <optional>
#include <string_view>

#include "agent/providers/api/chat_types.hpp"

namespace vorlik::agent {

// USD per 1,000,000 tokens. Without a cached rate cached tokens cost the input rate; reasoning
// tokens are part of the output count.
struct ModelRates {
  std::optional<double> cached_input;
  double input = 0;
  double output = 0;

  friend bool operator==(const ModelRates&, const ModelRates&) = default;
};

// The price of `usage` at `rates`; none when neither input nor output tokens were counted.
// `input_tokens` includes the cached ones.
std::optional<double> cost_at(const ModelRates& rates, const TokenUsage& usage);

std::optional<double> ollama_cloud_price(std::string_view model, const TokenUsage& usage);
std::optional<double> cerebras_price(std::string_view model, const TokenUsage& usage);
std::optional<double> anthropic_price(std::string_view model, const TokenUsage& usage);
std::optional<double> xai_price(std::string_view model, const TokenUsage& usage);
// Dated snapshots ("-2025-08-07") are priced as their model, at standard prices.
std::optional<double> openai_api_price(std::string_view model, const TokenUsage& usage);

// "flex" picks the flex prices, "priority" and "fast" the priority prices, anything else the
// standard ones; a model the chosen tier lacks is priced at its standard price.
std::optional<double> openai_price(std::string_view model, const TokenUsage& usage,
                                   std::optional<std::string_view> tier = std::nullopt);

// The OpenAI table of `tier` ("standard", "flex" or "priority"), by exact model id.
std::optional<ModelRates> openai_tier_rates(std::string_view tier, std::string_view model);

}  // namespace vorlik::agent
