#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "db/db.hpp"

namespace vorlik::db {

// The stored text of the key's value; none when the key has no row.
Result<std::optional<std::string>> get_setting_text(Db& db, std::string_view key);

// Inserts or replaces the key's value and stamps the time.
Result<void> upsert_setting_text(Db& db, std::string_view key, std::string_view value);

// Removing a key that has no row is not an error.
Result<void> delete_setting_row(Db& db, std::string_view key);

}  // namespace vorlik::db
