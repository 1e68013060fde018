#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "db/db.hpp"

namespace vorlik::settings {

// The twelve provider settings, in the fixed order other code indexes them by.
inline constexpr std::array<std::string_view, 12> kProviderSettingKeys = {
    "provider.claudeBinPath",    "provider.codexBinPath",      "provider.ollamaApiKey",
    "provider.openrouterApiKey", "provider.huggingfaceApiKey", "provider.cerebrasApiKey",
    "provider.anthropicApiKey",  "provider.anthropicBaseUrl",  "provider.openaiApiKey",
    "provider.azureApiKey",      "provider.azureBaseUrl",      "provider.grokApiKey"};

// The stored JSON value of `key`; none when the key has no row.
Result<std::optional<json>> get_setting(db::Db& db, std::string_view key);

// The stored value when it is a JSON string (how every sealed secret is kept); none otherwise.
Result<std::optional<std::string>> get_setting_string(db::Db& db, std::string_view key);

// Inserts or replaces the key's value (as compact JSON text) and stamps the time.
Result<void> upsert_setting(db::Db& db, std::string_view key, const json& value);

// Removing a key that has no row is not an error.
Result<void> delete_setting(db::Db& db, std::string_view key);

}  // namespace vorlik::settings
