/*
 * Works out what counted tokens cost from built-in rate tables. The provider functions reduce a
 * model name to the id their table uses, find_rates picks a row, and cost_at turns rates and
 * counts into dollars. An unknown model travels through priced as nullopt, so callers can tell a
 * missing price from a price of zero. The OpenAI functions share openai_tier_rates, which matches
 * ids exactly and leaves prefix and tier handling to openai_price. The tables are compile-time
 * constants, so no locking is needed.
 */
#include "agent/providers/api/price_tables.hpp"

#include <algorithm>
#include <span>
#include <string>

#include "core/text.hpp"

namespace vorlik::agent {
namespace {

// Fills the cached rate of rows that have none; cost_at then charges cached tokens at the input
// rate.
constexpr std::optional<double> none = std::nullopt;

// The tables fill `rates` by position, in the order cached input, input, output: {0.2, 1.0, 3.2}
// charges 0.2 for cached tokens, 1.0 for other input and 3.2 for output. Ids are compared byte for
// byte, so they must be written in the form the lookup functions produce.
struct PriceRow {
  std::string_view model;
  ModelRates rates;
  // Inclusive limit on the input tokens priced at this row; none: no limit.
  std::optional<double> up_to_input_tokens = std::nullopt;
};

// Ollama Cloud: a model's rows stand in ascending order of their limit, the last without one.
constexpr PriceRow kOllamaCloud[] = {
    {"glm-5", {0.2, 1.0, 3.2}},
    {"glm-4.7", {0.11, 0.6, 2.2}},
    {"glm-5.1", {0.26, 1.4, 4.4}},
    {"glm-5.2", {0.26, 1.4, 4.4}},
    {"qwen3.5", {none, 0.172, 1.032}, 128'000},
    {"qwen3.5", {none, 0.43, 2.58}},
    {"qwen3.5:397b", {none, 0.172, 1.032}, 128'000},
    {"qwen3.5:397b", {none, 0.43, 2.58}},
    {"gemma4", {none, 0.12, 0.35}},
    {"gemma4:31b", {none, 0.12, 0.35}},
    {"minimax-m3", {0.06, 0.3, 1.2}, 512'000},
    {"minimax-m3", {0.12, 0.6, 2.4}},
    {"minimax-m2.1", {0.03, 0.3, 1.2}},
    {"minimax-m2.5", {0.03, 0.3, 1.2}},
    {"minimax-m2.7", {0.06, 0.3, 1.2}},
    {"gpt-oss:20b", {none, 0.029, 0.14}},
    {"gpt-oss:120b", {none, 0.03, 0.15}},
    {"mistral-large-3:675b", {none, 0.5, 1.5}},
    {"nemotron-3-nano:30b", {none, 0.05, 0.2}},
    {"nemotron-3-super", {none, 0.08, 0.45}},
    {"nemotron-3-ultra", {none, 0.5, 2.2}},
    {"kimi-k2.5", {0.1, 0.6, 3.0}},
    {"kimi-k2.6", {0.16, 0.95, 4.0}},
    {"kimi-k2.7-code", {0.19, 0.95, 4.0}},
    {"deepseek-v4-flash", {0.0028, 0.14, 0.28}},
    {"deepseek-v4-pro", {0.003625, 0.435, 0.87}},
    {"gemini-3-flash-preview", {0.05, 0.5, 3.0}},
    {"qwen3-coder-next", {none, 0.3, 1.5}, 32'000},
    {"qwen3-coder-next", {none, 0.5, 2.5}, 128'000},
    {"qwen3-coder-next", {none, 0.8, 4.0}},
    {"qwen3-coder:480b", {none, 0.861, 3.441}, 32'000},
    {"qwen3-coder:480b", {none, 1.291, 5.161}, 128'000},
    {"qwen3-coder:480b", {none, 2.151, 8.602}},
};

// Also the fallback for models that the flex and priority tables lack, so a model listed only
// there would have no standard price.
constexpr PriceRow kOpenAiStandard[] = {
    {"o3", {0.5, 2.0, 8.0}},
    {"o3-mini", {0.55, 1.1, 4.4}},
    {"o4-mini", {0.275, 1.1, 4.4}},
    {"gpt-4o", {1.25, 2.5, 10.0}},
    {"gpt-4o-mini", {0.075, 0.15, 0.6}},
    {"gpt-4.1", {0.5, 2.0, 8.0}},
    {"gpt-4.1-mini", {0.1, 0.4, 1.6}},
    {"gpt-4.1-nano", {0.025, 0.1, 0.4}},
    {"gpt-5", {0.125, 1.25, 10.0}},
    {"gpt-5-mini", {0.025, 0.25, 2.0}},
    {"gpt-5-nano", {0.005, 0.05, 0.4}},
    {"gpt-5.1", {0.125, 1.25, 10.0}},
    {"gpt-5.2", {0.175, 1.75, 14.0}},
    {"gpt-5.3-codex", {0.175, 1.75, 14.0}},
    {"gpt-5.4", {0.25, 2.5, 15.0}},
    {"gpt-5.4-mini", {0.075, 0.75, 4.5}},
    {"gpt-5.4-nano", {0.02, 0.2, 1.25}},
    {"gpt-5.4-pro", {none, 30.0, 180.0}},
    {"gpt-5.5", {0.5, 5.0, 30.0}},
    {"gpt-5.5-pro", {none, 30.0, 180.0}},
    {"gpt-5.6-sol", {0.5, 5.0, 30.0}},
    {"gpt-5.6-terra", {0.25, 2.5, 15.0}},
    {"gpt-5.6-luna", {0.1, 1.0, 6.0}},
    {"gpt-oss-120b", {none, 0.15, 0.6}},
};

// Holds only models with a flex price of their own.
constexpr PriceRow kOpenAiFlex[] = {
    {"gpt-5.5", {0.25, 2.5, 15.0}},          {"gpt-5.4", {0.13, 1.25, 7.5}},
    {"gpt-5.5-pro", {none, 15.0, 90.0}},     {"gpt-5.4-pro", {none, 15.0, 90.0}},
    {"gpt-5.4-mini", {0.0375, 0.375, 2.25}}, {"gpt-5.4-nano", {0.01, 0.1, 0.625}},
};

// Reached for the tier "fast" as well as "priority".
constexpr PriceRow kOpenAiPriority[] = {
    {"gpt-5.5", {1.25, 12.5, 75.0}},
    {"gpt-5.4", {0.5, 5.0, 30.0}},
    {"gpt-5.4-mini", {0.15, 1.5, 9.0}},
    {"gpt-5.3-codex", {0.35, 3.5, 28.0}},
};

constexpr PriceRow kCerebras[] = {
    {"gpt-oss-120b", {none, 0.35, 0.75}}, {"qwen-3-235b-a22b-instruct-2507", {none, 0.6, 1.2}},
    {"qwen-3-32b", {none, 0.4, 0.8}},     {"qwen-3-coder-480b", {none, 2.0, 2.0}},
    {"llama-3.3-70b", {none, 0.85, 1.2}}, {"llama3.1-8b", {none, 0.1, 0.1}},
    {"zai-glm-4.6", {none, 2.25, 2.75}},  {"zai-glm-4.7", {none, 2.25, 2.75}},
    {"gemma-4-31b", {none, 0.99, 1.49}},
};

// Ids stand without a date, because anthropic_price cuts an eight-digit one off before the lookup.
constexpr PriceRow kAnthropic[] = {
    {"claude-mythos-5", {1.0, 10.0, 50.0}},  {"claude-fable-5", {1.0, 10.0, 50.0}},
    {"claude-opus-4-8", {0.5, 5.0, 25.0}},   {"claude-opus-4-7", {0.5, 5.0, 25.0}},
    {"claude-opus-4-6", {0.5, 5.0, 25.0}},   {"claude-opus-4-5", {0.5, 5.0, 25.0}},
    {"claude-sonnet-5", {0.3, 3.0, 15.0}},   {"claude-sonnet-4-6", {0.3, 3.0, 15.0}},
    {"claude-sonnet-4-5", {0.3, 3.0, 15.0}}, {"claude-haiku-4-5", {0.1, 1.0, 5.0}},
};

constexpr PriceRow kXai[] = {
    {"grok-4", {0.2, 1.25, 2.5}},        {"grok-4-1", {0.2, 1.25, 2.5}},
    {"grok-4.3", {0.2, 1.25, 2.5}},      {"grok-code-fast-1", {0.2, 1.25, 2.5}},
    {"grok-4.5", {0.5, 2.0, 6.0}},       {"grok-4-1-fast", {0.05, 0.2, 0.5}},
    {"grok-build-0.1", {0.2, 1.0, 2.0}},
};
// Kept out of the table because xai_price matches it by prefix, while find_rates needs the full
// id.
constexpr ModelRates kXaiGrok420{0.2, 1.25, 2.5};

// The first row of `model` whose limit admits `input_tokens`.
std::optional<ModelRates> find_rates(std::span<const PriceRow> table, std::string_view model,
                                     double input_tokens = 0) {
  const PriceRow* last = nullptr;
  for (const PriceRow& row : table) {
    if (row.model != model) continue;
    // The chosen row prices the whole request, not just the part above the previous limit. With
    // limits of 32'000 and 128'000, an input of 100'000 passes over the first row and takes the
    // second. The default of 0 tokens takes a model's first row.
    if (!row.up_to_input_tokens || *row.up_to_input_tokens >= input_tokens) return row.rates;
    last = &row;
  }
  // Reached with a row only when the model's last row has a limit and the input exceeds it; that
  // last row then applies.
  if (last) return last->rates;
  return std::nullopt;
}

std::optional<double> priced(const std::optional<ModelRates>& rates, const TokenUsage& usage) {
  if (!rates) return std::nullopt;
  return cost_at(*rates, usage);
}

// True for empty text as well, so callers fix the length themselves.
bool all_ascii_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// "-YYYY-MM-DD" at the end, by shape alone.
bool ends_with_date_suffix(std::string_view id) {
  // Keeps the subtraction below from wrapping around on short ids.
  if (id.size() < 11) return false;
  const std::string_view tail = id.substr(id.size() - 11);
  // In "-2024-08-06" the dashes sit at offsets 0, 5 and 8, with the year at 1, the month at 6 and
  // the day at 9.
  return tail[0] == '-' && all_ascii_digits(tail.substr(1, 4)) && tail[5] == '-' &&
         all_ascii_digits(tail.substr(6, 2)) && tail[8] == '-' &&
         all_ascii_digits(tail.substr(9, 2));
}

std::span<const PriceRow> openai_table(std::string_view tier) {
  if (tier == "flex") return kOpenAiFlex;
  if (tier == "priority") return kOpenAiPriority;
  // Any other tier name lands here, so the lookup always has a table.
  return kOpenAiStandard;
}

}  // namespace

std::optional<double> cost_at(const ModelRates& rates, const TokenUsage& usage) {
  const double input = usage.input_tokens.value_or(0);
  const double output = usage.output_tokens.value_or(0);
  const double cached = usage.cached_input_tokens.value_or(0);
  // Cached tokens alone do not make a price, since they are a part of the input count.
  if (input == 0 && output == 0) return std::nullopt;
  // Capped so that a cached count above the input cannot be charged beyond it: 1000 input with
  // 1500 cached is billed as 1000 cached and 0 uncached.
  const double cached_used = std::min(cached, input);
  const double uncached = std::max(input - cached_used, 0.0);
  // At input 5.0 and cached 0.5, a million input tokens of which 400,000 are cached cost (600,000
  // * 5.0 + 400,000 * 0.5) / 1,000,000 = 3.2.
  return (uncached * rates.input + cached_used * rates.cached_input.value_or(rates.input) +
          output * rates.output) /
         1'000'000;
}

std::optional<double> ollama_cloud_price(std::string_view model, const TokenUsage& usage) {
  std::string id = to_lower(trim(model));
  // Both suffixes are six characters long, so one resize serves either: "glm-5.1:cloud" becomes
  // "glm-5.1".
  if (id.ends_with(":cloud") || id.ends_with("-cloud")) id.resize(id.size() - 6);
  // The row is chosen by the full input count, cached tokens included.
  return priced(find_rates(kOllamaCloud, id, usage.input_tokens.value_or(0)), usage);
}

std::optional<double> cerebras_price(std::string_view model, const TokenUsage& usage) {
  return priced(find_rates(kCerebras, to_lower(trim(model))), usage);
}

std::optional<double> anthropic_price(std::string_view model, const TokenUsage& usage) {
  std::string_view id = trim(model);
  if (const auto dash = id.rfind('-'); dash != std::string_view::npos) {
    const std::string_view date = id.substr(dash + 1);
    // The eight-digit test protects version numbers: "claude-sonnet-4-5-20250929" loses its date,
    // while "claude-sonnet-4-5" keeps its final "-5".
    if (date.size() == 8 && all_ascii_digits(date)) id = id.substr(0, dash);
  }
  // The lower-cased temporary may end with this statement, because find_rates returns the rates by
  // value.
  return priced(find_rates(kAnthropic, to_lower(id)), usage);
}

std::optional<double> xai_price(std::string_view model, const TokenUsage& usage) {
  std::string id = to_lower(trim(model));
  if (id.ends_with("-latest")) id.resize(id.size() - 7);
  // Must come before the table lookup, which has no row for these ids and would yield no price.
  if (id.starts_with("grok-4.20")) return cost_at(kXaiGrok420, usage);
  return priced(find_rates(kXai, id), usage);
}

std::optional<double> openai_api_price(std::string_view model, const TokenUsage& usage) {
  std::string_view id = trim(model);
  // The date goes first because the table match is exact. Case is kept, so "GPT-4o" finds nothing.
  if (ends_with_date_suffix(id)) id.remove_suffix(11);
  return openai_price(id, usage);
}

std::optional<double> openai_price(std::string_view model, const TokenUsage& usage,
                                   std::optional<std::string_view> tier) {
  constexpr std::string_view codex = "gpt-5.3-codex";
  // Variants share the base model's row: "gpt-5.3-codex-spark" is priced as "gpt-5.3-codex".
  if (model.starts_with(codex)) model = codex;
  std::string_view table = "standard";
  // An absent tier compares unequal to every name, which leaves the standard table selected.
  if (tier == "flex") table = "flex";
  if (tier == "priority" || tier == "fast") table = "priority";
  auto rates = openai_tier_rates(table, model);
  // "gpt-5.2" has no priority row, so under "priority" it is charged the standard 1.75 and 14.0.
  if (!rates) rates = openai_tier_rates("standard", model);
  return priced(rates, usage);
}

std::optional<ModelRates> openai_tier_rates(std::string_view tier, std::string_view model) {
  return find_rates(openai_table(tier), model);
}

}  // namespace vorlik::agent
