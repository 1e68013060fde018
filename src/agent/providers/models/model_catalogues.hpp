#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "records/provider_table.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {

// What an API provider offers when it cannot be asked or gives no ids (azure is never asked).
std::span<const std::string_view> default_model_ids(records::ProviderKind kind);

// The ids the provider lists for the configured key, sorted; none on any failure (no key,
// transport, the 5-second bound, a status outside 2xx, a body over 2 MiB or not JSON).
std::optional<std::vector<std::string>> list_provider_models(
    records::ProviderKind kind, const settings::EffectiveSettings& settings);

bool keep_openai_model(const json& element);
bool keep_openrouter_model(const json& element);

// One model of the ChatGPT account's catalogue.
struct ChatgptCatalogEntry {
  std::string id;
  // The service tier that makes the model fast.
  std::optional<std::string> fast_tier;

  friend bool operator==(const ChatgptCatalogEntry&, const ChatgptCatalogEntry&) = default;
};

std::vector<ChatgptCatalogEntry> read_chatgpt_catalogue(const json& body);

// The account's catalogue; none without an account or on any failure.
std::optional<std::vector<ChatgptCatalogEntry>> list_chatgpt_catalogue(
    const settings::EffectiveSettings& settings);

}  // namespace vorlik::agent
