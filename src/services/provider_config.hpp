#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/error.hpp"
#include "core/json_shape.hpp"
#include "db/db.hpp"
#include "records/provider_table.hpp"
#include "settings/app_state.hpp"
#include "settings/settings.hpp"

namespace vorlik::services {

// One change per provider setting, by its index: absent keeps the setting, an inner none (JSON
// null, or a text that is blank once trimmed) deletes the stored value, a text stores it.
struct ProviderConfigPatch {
  std::array<std::optional<std::optional<std::string>>, records::kProviderSettings.size()>
      changes{};

  bool changes_cli_path() const;
};

// What the window may see of the provider settings: paths and addresses in clear, of every API
// key only whether one is in effect and whether one is stored.
struct ProviderConfigView {
  std::string claude_bin_path;
  std::string codex_bin_path;
  bool claude_bin_path_stored = false;
  bool codex_bin_path_stored = false;
  bool ollama_api_key_set = false;
  bool ollama_api_key_stored = false;
  bool openrouter_api_key_set = false;
  bool openrouter_api_key_stored = false;
  bool huggingface_api_key_set = false;
  bool huggingface_api_key_stored = false;
  bool cerebras_api_key_set = false;
  bool cerebras_api_key_stored = false;
  bool anthropic_api_key_set = false;
  bool anthropic_api_key_stored = false;
  std::string anthropic_base_url;
  bool anthropic_base_url_stored = false;
  bool openai_api_key_set = false;
  bool openai_api_key_stored = false;
  bool azure_api_key_set = false;
  bool azure_api_key_stored = false;
  std::string azure_base_url;
  bool azure_base_url_stored = false;
  bool grok_api_key_set = false;
  bool grok_api_key_stored = false;
  bool chatgpt_connected = false;
  std::optional<std::string> chatgpt_account_email;
  std::optional<std::string> chatgpt_plan;
};

// Never fails: a stored value that cannot be read counts as not stored.
ProviderConfigView provider_config_view(const settings::EffectiveSettings& snapshot, db::Db& db);

// Stores the patch key by key, then puts what was stored in effect under one brief settings
// write lock, so a run starting meanwhile sees all of it or none. The first failed write ends it;
// the keys before stay written and in effect, and sending the patch again completes the rest.
Result<ProviderConfigView> apply_provider_config_patch(
    db::Db& db, settings::SharedSettings& settings, const settings::ProviderDefaultsState& defaults,
    const ProviderConfigPatch& patch);

}  // namespace vorlik::services

namespace vorlik {

template <>
struct JsonShape<services::ProviderConfigView> {
  using I = services::ProviderConfigView;
  static constexpr std::string_view name = "ProviderConfigView";
  static constexpr auto fields = std::tuple{
      json_field("claudeBinPath", &I::claude_bin_path),
      json_field("codexBinPath", &I::codex_bin_path),
      json_field("claudeBinPathStored", &I::claude_bin_path_stored),
      json_field("codexBinPathStored", &I::codex_bin_path_stored),
      json_field("ollamaApiKeySet", &I::ollama_api_key_set),
      json_field("ollamaApiKeyStored", &I::ollama_api_key_stored),
      json_field("openrouterApiKeySet", &I::openrouter_api_key_set),
      json_field("openrouterApiKeyStored", &I::openrouter_api_key_stored),
      json_field("huggingfaceApiKeySet", &I::huggingface_api_key_set),
      json_field("huggingfaceApiKeyStored", &I::huggingface_api_key_stored),
      json_field("cerebrasApiKeySet", &I::cerebras_api_key_set),
      json_field("cerebrasApiKeyStored", &I::cerebras_api_key_stored),
      json_field("anthropicApiKeySet", &I::anthropic_api_key_set),
      json_field("anthropicApiKeyStored", &I::anthropic_api_key_stored),
      json_field("anthropicBaseUrl", &I::anthropic_base_url),
      json_field("anthropicBaseUrlStored", &I::anthropic_base_url_stored),
      json_field("openaiApiKeySet", &I::openai_api_key_set),
      json_field("openaiApiKeyStored", &I::openai_api_key_stored),
      json_field("azureApiKeySet", &I::azure_api_key_set),
      json_field("azureApiKeyStored", &I::azure_api_key_stored),
      json_field("azureBaseUrl", &I::azure_base_url),
      json_field("azureBaseUrlStored", &I::azure_base_url_stored),
      json_field("grokApiKeySet", &I::grok_api_key_set),
      json_field("grokApiKeyStored", &I::grok_api_key_stored),
      json_field("chatgptConnected", &I::chatgpt_connected),
      json_field("chatgptAccountEmail", &I::chatgpt_account_email),
      json_field("chatgptPlan", &I::chatgpt_plan),
  };
};

}  // namespace vorlik
