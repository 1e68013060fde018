/*
 * Turns a patch of provider settings into encrypted rows, then into effective values, and builds
 * the view the caller gets back. A setting's index in records::kProviderSettings ties the steps
 * together: it picks the patch entry, the database key, the effective field and the stored flag.
 * Patches run one after another under a process-wide mutex, while the settings lock is taken only
 * once the rows are written.
 */
#include "services/provider_config.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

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

// Ties a provider to its "key in effect" flag. The kind is named here, so the order of the table
// below is free, unlike that of kStoredFlags.
struct KeySetFlag {
  ProviderKind kind;
  bool View::*flag;
};

// chatgpt is left out because its key is reported as chatgpt_connected.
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

// One patch at a time, so the stored rows and the effective values never disagree. Held across
// the database writes; the settings lock is taken under it only briefly, as a leaf.
std::mutex& config_writes() {
  // One mutex for the whole process, created on first use, which C++ makes thread-safe for local
  // statics.
  static std::mutex lock;
  return lock;
}

// Stores one change and answers the value it puts in effect (none: back to the default).
Result<std::optional<std::string>> store_change(db::Db& db, const std::filesystem::path& db_path,
                                                std::size_t index,
                                                const std::optional<std::string>& change) {
  const std::string_view key = records::kProviderSettings[index].key;
  // An inner none and a blank text both end up empty here, so "  " deletes the row just as null
  // does, while " abc " is stored as "abc".
  const std::string_view text = change ? trim(*change) : std::string_view{};
  if (text.empty()) {
    TRY(settings::delete_setting(db, key));
    return std::nullopt;
  }
  // Paths and addresses are sealed like keys, because load_provider_setting decrypts whatever it
  // reads.
  const std::string payload = TRY(encrypt_secret(db_path, text));
  TRY(settings::upsert_setting(db, key, json(payload)));
  // Answers the trimmed plaintext, the same text a later load would give.
  return std::string(text);
}

}  // namespace

// Tests only the outer optional, so deleting a path counts as a change too.
bool ProviderConfigPatch::changes_cli_path() const {
  for (std::size_t index = 0; index < changes.size(); ++index) {
    if (changes[index] &&
        records::kProviderSettings[index].field == records::ProviderField::cli_path)
      return true;
  }
  return false;
}

// The "set" flags come from the snapshot and the "stored" flags from the database, so a key that
// comes from a default shows as set but not stored.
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
  // Each check reads and decrypts the row; the plaintext is dropped and only its presence kept.
  for (std::size_t index = 0; index < kStoredFlags.size(); ++index)
    view.*kStoredFlags[index] = load_provider_setting(db, snapshot.db_path, index).has_value();
  return view;
}

Result<ProviderConfigView> apply_provider_config_patch(
    db::Db& db, settings::SharedSettings& settings, const settings::ProviderDefaultsState& defaults,
    const ProviderConfigPatch& patch) {
  std::lock_guard writes(config_writes());
  const std::filesystem::path db_path = settings::settings_snapshot(settings).db_path;
  std::vector<std::pair<std::size_t, std::optional<std::string>>> stored;
  Result<void> outcome;
  // Stops at the first failure. With changes at 2, 5 and 8 and a failure at 5, setting 2 stays
  // stored and 8 is not tried.
  for (std::size_t index = 0; index < patch.changes.size() && outcome; ++index) {
    if (!patch.changes[index]) continue;
    auto value = store_change(db, db_path, index, *patch.changes[index]);
    // Tests for success, not for a value: a deletion succeeds with an inner none and must be
    // queued as well, so that the default comes back.
    if (value)
      stored.emplace_back(index, std::move(*value));
    else
      outcome = std::unexpected(std::move(value.error()));
  }
  {
    // Released before the view is built, since that goes to the database again.
    std::unique_lock lock(settings.lock);
    for (auto& [index, value] : stored)
      effective_provider_value(settings.value, index, std::move(value), defaults);
  }
  // The error is returned only now, after the rows already written took effect; returning earlier
  // would leave them and the running settings in disagreement.
  TRY(std::move(outcome));
  return provider_config_view(settings::settings_snapshot(settings), db);
}

}  // namespace vorlik::services
