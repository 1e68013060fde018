#include "services/provider_settings.hpp"

#include <mutex>

#include "services/secrets.hpp"
#include "settings/settings_store.hpp"

namespace vorlik::services {

namespace {

// The effective field and the default each setting index pairs up, in key order.
template <typename Apply>
void with_field(settings::EffectiveSettings& s, const settings::ProviderDefaultsState& d,
                std::size_t index, Apply&& apply) {
  switch (index) {
    case 0:
      return apply(s.claude_bin_path, d.claude_bin_path);
    case 1:
      return apply(s.codex_bin_path, d.codex_bin_path);
    case 2:
      return apply(s.ollama_api_key, d.ollama_api_key);
    case 3:
      return apply(s.openrouter_api_key, d.openrouter_api_key);
    case 4:
      return apply(s.huggingface_api_key, d.huggingface_api_key);
    case 5:
      return apply(s.cerebras_api_key, d.cerebras_api_key);
    case 6:
      return apply(s.anthropic_api_key, d.anthropic_api_key);
    case 7:
      return apply(s.anthropic_base_url, d.anthropic_base_url);
    case 8:
      return apply(s.openai_api_key, d.openai_api_key);
    case 9:
      return apply(s.azure_api_key, d.azure_api_key);
    case 10:
      return apply(s.azure_base_url, d.azure_base_url);
    case 11:
      return apply(s.grok_api_key, d.grok_api_key);
    default:
      return;
  }
}

}  // namespace

std::optional<std::string> load_provider_setting(db::Db& db, const std::filesystem::path& db_path,
                                                 std::size_t index) {
  if (index >= settings::kProviderSettingKeys.size()) return std::nullopt;
  const auto payload = settings::get_setting_string(db, settings::kProviderSettingKeys[index]);
  if (!payload || !*payload) return std::nullopt;
  auto plain = decrypt_secret(db_path, **payload);
  if (!plain) return std::nullopt;
  return std::move(*plain);
}

void effective_provider_value(settings::EffectiveSettings& settings, std::size_t index,
                              std::optional<std::string> stored,
                              const settings::ProviderDefaultsState& defaults) {
  with_field(settings, defaults, index, [&](auto& field, const auto& fallback) {
    if (stored)
      field = std::move(*stored);
    else
      field = fallback;
  });
}

void apply_stored_provider_settings(db::Db& db, settings::SharedSettings& settings,
                                    const settings::ProviderDefaultsState& defaults) {
  std::unique_lock lock(settings.lock);
  const std::filesystem::path db_path = settings.value.db_path;
  for (std::size_t index = 0; index < settings::kProviderSettingKeys.size(); ++index) {
    if (auto stored = load_provider_setting(db, db_path, index))
      effective_provider_value(settings.value, index, std::move(stored), defaults);
  }
}

}  // namespace vorlik::services
