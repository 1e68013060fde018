#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "db/db.hpp"
#include "settings/app_state.hpp"
#include "settings/settings.hpp"

namespace vorlik::services {

// The plaintext stored for provider setting `index` (its place in `records::kProviderSettings`),
// or none when it is absent, not a JSON string, unreadable or cannot be opened. Never reports an
// error: such a value counts as not stored, and the next update of the key replaces it.
std::optional<std::string> load_provider_setting(db::Db& db, const std::filesystem::path& db_path,
                                                 std::size_t index);

// Places the stored value of setting `index`, or its default when none is stored, into the
// provider field it backs. The caller holds the settings write lock.
void effective_provider_value(settings::EffectiveSettings& settings, std::size_t index,
                              std::optional<std::string> stored,
                              const settings::ProviderDefaultsState& defaults);

// Start-up: under the settings write lock, every readable stored value replaces its default.
void apply_stored_provider_settings(db::Db& db, settings::SharedSettings& settings,
                                    const settings::ProviderDefaultsState& defaults);

}  // namespace vorlik::services
