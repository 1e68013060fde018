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

// The same two on a connection the caller holds, for a transaction that spans other tables.
DbResult<std::optional<std::string>> get_setting_text(Connection& connection, std::string_view key);
DbResult<void> upsert_setting_text(Connection& connection, std::string_view key,
                                   std::string_view value);

// Removing a key that has no row is not an error.
Result<void> delete_setting_row(Db& db, std::string_view key);

// Compare-and-swap on one row: the value is replaced (and the time stamped) or the row deleted
// only while it still holds `expected`. True when the row changed.
Result<bool> replace_setting_text_if(Db& db, std::string_view key, std::string_view expected,
                                     std::string_view value);
Result<bool> delete_setting_row_if(Db& db, std::string_view key, std::string_view expected);

}  // namespace vorlik::db
