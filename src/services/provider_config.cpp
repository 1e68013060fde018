#include "services/provider_config.hpp"

#include <mutex>
#include <shared_mutex>

#include "core/text.hpp"
#include "services/provider_settings.hpp"
#include "services/secrets.hpp"
#include "settings/settings_store.hpp"

namespace vorlik::services {
namespace {

using records::ProviderKind;
using View = ProviderConfigView;

// The view's stored flags, in the settings' fixed order.
constexpr std::array<bool View::*, records::kProviderSettings.size()> kStoredFlags{
    &View::claude_bin_path_stored,     &View::codex_bin_path_stored,
    &View::ollama_api_key_stored,      &View::openrouter_api_key_stored,
    &View::huggingface_api_key_stored, &View::cerebras_api_key_stored,
    &View::anthropic_api_key_stored,   &View::anthropic_base_url_stored,
    &View::openai_api_key_stored,      &View::azure_api_key_stored,
    &View::azure_base_url_stored,      &View::grok_api_key_stored,
};

struct KeySetFlag {
  ProviderKind kind;
  bool View::*flag;
};

constexpr std::array kKeySetFlags{
    KeySetFlag{ProviderKind::ollama, &View::ollama_api_key_set},
    KeySetFlag{ProviderKind::openrouter, &View::openrouter_api_key_set},
    KeySetFlag{ProviderKind::huggingface, &View::huggingface_api_key_set},
    KeySetFlag{ProviderKind::cerebras, &View::cerebras_api_key_set},
    KeySetFlag{ProviderKind::anthropic, &View::anthropic_api_key_set},
    KeySetFlag{ProviderKind::openai, &View::openai_api_key_set},
    KeySetFlag{ProviderKind::azure, &View::azure_api_key_set},
    KeySetFlag{ProviderKind::grok, &View::grok_api_key_set},
};

// Writes one change and places the new effective value; the caller holds the write lock.
Result<void> apply_change(db::Db& db, settings::EffectiveSettings& settings,
                          const settings::ProviderDefaultsState& defaults, std::size_t index,
                          const std::optional<std::string>& change) {
  const std::string_view key = records::kProviderSettings[index].key;
  const std::string_view text = change ? trim(*change) : std::string_view{};
  if (text.empty()) {
    TRY(settings::delete_setting(db, key));
    effective_provider_value(settings, index, std::nullopt, defaults);
    return {};
  }
  const std::string payload = TRY(encrypt_secret(settings.db_path, text));
  TRY(settings::upsert_setting(db, key, json(payload)));
  effective_provider_value(settings, index, std::string(text), defaults);
  return {};
}

}  // namespace

bool ProviderConfigPatch::changes_cli_path() const {
  for (std::size_t index = 0; index < changes.size(); ++index) {
    if (changes[index] && records::kProviderSettings[index].field == records::ProviderField::cli_path)
      return true;
  }
  return false;
}

ProviderConfigView provider_config_view(const settings::EffectiveSettings& snapshot, db::Db& db) {
  const auto& providers = snapshot.providers;
  View view;
  view.claude_bin_path = providers[ProviderKind::claude].cli_path;
  view.codex_bin_path = providers[ProviderKind::codex].cli_path;
  view.anthropic_base_url = providers[ProviderKind::anthropic].base_url;
  view.azure_base_url = providers[ProviderKind::azure].base_url;
  for (const auto& [kind, flag] : kKeySetFlags) view.*flag = providers[kind].api_key.has_value();
  view.chatgpt_connected = providers[ProviderKind::chatgpt].api_key.has_value();
  view.chatgpt_account_email = snapshot.chatgpt_email;
  view.chatgpt_plan = snapshot.chatgpt_plan;
  for (std::size_t index = 0; index < kStoredFlags.size(); ++index)
    view.*kStoredFlags[index] = load_provider_setting(db, snapshot.db_path, index).has_value();
  return view;
}

Result<ProviderConfigView> apply_provider_config_patch(
    db::Db& db, settings::SharedSettings& settings,
    const settings::ProviderDefaultsState& defaults, const ProviderConfigPatch& patch) {
  settings::EffectiveSettings snapshot;
  {
    std::unique_lock lock(settings.lock);
    for (std::size_t index = 0; index < patch.changes.size(); ++index) {
      if (patch.changes[index])
        TRY(apply_change(db, settings.value, defaults, index, *patch.changes[index]));
    }
    snapshot = settings.value;
  }
  return provider_config_view(snapshot, db);
}

}  // namespace vorlik::services
