/*
 * Reads and writes text values by key in the `settings` table. Reading and upserting exist in two
 * layers: the `Connection` overloads do the work, and the `Db` overloads take the lock and call
 * them. The two conditional functions put the comparison into the SQL statement itself, so no
 * other writer can get between the test and the change.
 */
#include "db/repos/settings.hpp"

#include "core/time.hpp"
#include "db/statement.hpp"

namespace vorlik::db {

DbResult<std::optional<std::string>> get_setting_text(Connection& connection,
                                                      std::string_view key) {
  auto statement = TRY(connection.prepare_cached("SELECT value FROM settings WHERE key = ?1"));
  TRY(statement.bind_all(key));
  // A key stored with an empty value gives an empty string, which differs from the empty optional
  // of a key without a row.
  return statement.optional([](const Row& row) { return row.text("value"); });
}

Result<std::optional<std::string>> get_setting_text(Db& db, std::string_view key) {
  auto lock = lock_db(db);
  return TRY(get_setting_text(lock.connection(), key));
}

DbResult<void> upsert_setting_text(Connection& connection, std::string_view key,
                                   std::string_view value) {
  auto statement = TRY(connection.prepare_cached(
      "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at"));
  TRY(statement.bind_all(key, value, now_timestamp()));
  return statement.run();
}

Result<void> upsert_setting_text(Db& db, std::string_view key, std::string_view value) {
  auto lock = lock_db(db);
  TRY(upsert_setting_text(lock.connection(), key, value));
  return {};
}

Result<void> delete_setting_row(Db& db, std::string_view key) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached("DELETE FROM settings WHERE key = ?1"));
  TRY(statement.bind_all(key));
  TRY(statement.run());
  return {};
}

Result<bool> replace_setting_text_if(Db& db, std::string_view key, std::string_view expected,
                                     std::string_view value) {
  const std::string now = now_timestamp();
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached(
      "UPDATE settings SET value = ?1, updated_at = ?2 WHERE key = ?3 AND value = ?4"));
  // The values are bound in the order of the numbers, not of the arguments: `key` is `?3` and
  // `expected` is `?4`.
  TRY(statement.bind_all(value, now, key, expected));
  TRY(statement.run());
  // The key is unique, so the count is 0 or 1. With "b" stored and "a" expected no row matches and
  // the result is false, the same as for a key that has no row.
  return lock->affected_rows() == 1;
}

Result<bool> delete_setting_row_if(Db& db, std::string_view key, std::string_view expected) {
  auto lock = lock_db(db);
  auto statement = TRY(lock->prepare_cached("DELETE FROM settings WHERE key = ?1 AND value = ?2"));
  TRY(statement.bind_all(key, expected));
  TRY(statement.run());
  return lock->affected_rows() == 1;
}

}  // namespace vorlik::db
