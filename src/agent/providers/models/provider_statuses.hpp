#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json_shape.hpp"
#include "core/process.hpp"
#include "db/db.hpp"
#include "records/provider_table.hpp"
#include "records/session_settings.hpp"
#include "settings/app_state.hpp"
#include "settings/settings.hpp"

namespace vorlik::agent {

// Whether a provider can be used now, and what it offers.
struct ProviderStatus {
  records::ProviderKind provider = records::ProviderKind::ollama;
  std::string label;
  bool available = false;
  std::string detail;
  std::vector<std::string> models;
  std::vector<std::string> fast_models;
  std::vector<std::string> hidden_models;
  std::optional<std::string> config_hint;
};

// The order every status list is given in.
inline constexpr std::array<records::ProviderKind, records::kProviderCount> kStatusOrder = {
    records::ProviderKind::claude,     records::ProviderKind::codex,
    records::ProviderKind::chatgpt,    records::ProviderKind::anthropic,
    records::ProviderKind::openai,     records::ProviderKind::azure,
    records::ProviderKind::grok,       records::ProviderKind::ollama,
    records::ProviderKind::openrouter, records::ProviderKind::huggingface,
    records::ProviderKind::cerebras,
};

// The eleven statuses in `kStatusOrder`, the checks that ask a program or a service run side by
// side. Never fails: whatever cannot be listed falls back to built-in lists.
std::vector<ProviderStatus> collect_provider_statuses(const settings::EffectiveSettings& settings,
                                                      const Environment& login_env);

// For the settings screen: the ChatGPT account refreshed first when due; a failed refresh shows
// as the ChatGPT entry's detail, with no models offered.
std::vector<ProviderStatus> provider_statuses_after_refresh(db::Db& db,
                                                            settings::SharedSettings& settings,
                                                            const Environment& login_env);

ProviderStatus provider_status(records::ProviderKind kind,
                               const settings::EffectiveSettings& settings,
                               const Environment& login_env);

// One API provider's status (not the command-line agents, not the ChatGPT account).
ProviderStatus api_provider_status(const settings::EffectiveSettings& settings,
                                   records::ProviderKind kind);

}  // namespace vorlik::agent

namespace vorlik {

template <>
struct JsonShape<agent::ProviderStatus> {
  using S = agent::ProviderStatus;
  static constexpr std::string_view name = "ProviderStatus";
  static constexpr auto fields = std::tuple{
      json_field("provider", &S::provider),
      json_field("label", &S::label),
      json_field("available", &S::available),
      json_field("detail", &S::detail),
      json_field("models", &S::models),
      json_field("fastModels", &S::fast_models),
      json_field("hiddenModels", &S::hidden_models),
      json_field("configHint", &S::config_hint),
  };
};

}  // namespace vorlik
