/*
 * Carries provider settings from their encrypted rows into the effective settings in memory.
 * Loading finds the row by the setting's index and decrypts it; placing uses the same index to
 * find the provider and field it backs. Start-up does both for the whole table, reading first and
 * placing afterwards under the write lock.
 */
#include "services/provider_settings.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/secrets.hpp"
#include "settings/settings_store.hpp"

namespace vorlik::services {

namespace {

// A template because the fields differ in type: an API key is optional, so its default may itself
// be none, and removing the stored key then leaves no key at all. The default is copied, as it
// must serve again.
template <typename Field>
void place(Field& field, std::optional<std::string> stored, const Field& fallback) {
  if (stored)
    field = std::move(*stored);
  else
    field = fallback;
}

}  // namespace

std::optional<std::string> load_provider_setting(db::Db& db, const std::filesystem::path& db_path,
                                                 std::size_t index) {
  if (index >= records::kProviderSettings.size()) return std::nullopt;
  const auto payload = settings::get_setting_string(db, records::kProviderSettings[index].key);
  // Two layers: the read may have failed, or it may have found no usable string.
  if (!payload || !*payload) return std::nullopt;
  auto plain = decrypt_secret(db_path, **payload);
  if (!plain) return std::nullopt;
  return std::move(*plain);
}

// The table entry gives provider and field; index 10, for example, leads to azure's base_url. An
// index past the table changes nothing.
void effective_provider_value(settings::EffectiveSettings& settings, std::size_t index,
                              std::optional<std::string> stored,
                              const settings::ProviderDefaultsState& defaults) {
  if (index >= records::kProviderSettings.size()) return;
  const auto& setting = records::kProviderSettings[index];
  settings::ProviderSettings& target = settings.providers[setting.kind];
  const settings::ProviderSettings& fallback = defaults.providers[setting.kind];
  switch (setting.field) {
    case records::ProviderField::cli_path:
      return place(target.cli_path, std::move(stored), fallback.cli_path);
    case records::ProviderField::api_key:
      return place(target.api_key, std::move(stored), fallback.api_key);
    case records::ProviderField::base_url:
      return place(target.base_url, std::move(stored), fallback.base_url);
  }
}

void apply_stored_provider_settings(db::Db& db, settings::SharedSettings& settings,
                                    const settings::ProviderDefaultsState& defaults) {
  // Read everything first: the write lock is held only to apply, never across the database.
  const std::filesystem::path db_path = settings::settings_snapshot(settings).db_path;
  // One slot per setting, so a slot's position is the setting's index.
  std::vector<std::optional<std::string>> stored(records::kProviderSettings.size());
  for (std::size_t index = 0; index < stored.size(); ++index) {
    stored[index] = load_provider_setting(db, db_path, index);
  }
  std::unique_lock lock(settings.lock);
  for (std::size_t index = 0; index < stored.size(); ++index) {
    // A none is skipped rather than placed, so the field keeps what it held before this call.
    if (stored[index])
      effective_provider_value(settings.value, index, std::move(stored[index]), defaults);
  }
}

}  // namespace vorlik::services
