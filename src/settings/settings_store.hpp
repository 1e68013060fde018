#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/json.hpp"
#include "db/db.hpp"

namespace vorlik::settings {

// The stored JSON value of `key`; none when the key has no row.
Result<std::optional<json>> get_setting(db::Db& db, std::string_view key);

// The stored value when it is a JSON string (how every sealed secret is kept); none otherwise.
Result<std::optional<std::string>> get_setting_string(db::Db& db, std::string_view key);

// Inserts or replaces the key's value (as compact JSON text) and stamps the time.
Result<void> upsert_setting(db::Db& db, std::string_view key, const json& value);

// Removing a key that has no row is not an error.
Result<void> delete_setting(db::Db& db, std::string_view key);

// Replace or delete the key's value only while it still is `expected`; true when the row changed.
Result<bool> replace_setting_if(db::Db& db, std::string_view key, const json& expected,
                                const json& value);
Result<bool> delete_setting_if(db::Db& db, std::string_view key, const json& expected);

}  // namespace vorlik::settings
