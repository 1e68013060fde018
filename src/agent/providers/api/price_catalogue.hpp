#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/providers/api/chat_types.hpp"
#include "agent/providers/api/price_tables.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/wait.hpp"

namespace vorlik::agent {

// How a provider's model listing states its prices.
enum class CatalogueFormat {
  // USD per token under each model's "pricing".
  openrouter,
  // USD per 1M tokens under each serving provider of a model.
  huggingface,
};

// A provider's price list as last downloaded, kept for the life of the process.
struct PriceCatalogue {
  std::mutex mutex;  // held across a download, so concurrent steps wait for one fetch
  std::optional<Clock::time_point> fetched_at;
  // Keyed by lower-cased model id; absent until a download succeeds.
  std::optional<std::map<std::string, ModelRates>> table;
};

PriceCatalogue& openrouter_catalogue();
PriceCatalogue& huggingface_catalogue();

// The "data" array of "{base}/models", bounded by 5 seconds.
Result<std::vector<json>> fetch_model_catalogue(std::string_view base_url);

std::map<std::string, ModelRates> price_table_from_catalogue(CatalogueFormat format,
                                                             const std::vector<json>& models);

// Prices `usage` from the catalogue, downloading it first when it was never downloaded or the
// last attempt is more than an hour old. A failed download keeps the old table for another hour.
std::optional<double> catalogue_price(PriceCatalogue& catalogue, CatalogueFormat format,
                                      std::string_view base_url, std::string_view model,
                                      const TokenUsage& usage,
                                      Clock::time_point now = Clock::now());

}  // namespace vorlik::agent
