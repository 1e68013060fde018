#include "settings/settings_store.hpp"

#include "core/json_read.hpp"
#include "core/time.hpp"
#include "db/query.hpp"

namespace vorlik::settings {

Result<std::optional<json>> get_setting(db::Db& db, std::string_view key) {
  const auto text = TRY(db::query_optional(
      db, "SELECT value FROM settings WHERE key = ?1",
      [](const db::Row& row) { return row.text("value"); }, key));
  if (!text) return std::nullopt;
  auto value = parse_json(*text);
  if (!value) return std::unexpected(json_error_to_app_error(value.error()));
  return std::move(*value);
}

Result<std::optional<std::string>> get_setting_string(db::Db& db, std::string_view key) {
  const auto value = TRY(get_setting(db, key));
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

Result<void> upsert_setting(db::Db& db, std::string_view key, const json& value) {
  const std::string text = to_json_text(value);
  const std::string now = now_timestamp();
  auto lock = db::lock_db(db);
  auto statement = TRY(lock->prepare_cached(
      "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at"));
  TRY(statement.bind_all(key, text, now));
  TRY(statement.run());
  return {};
}

Result<void> delete_setting(db::Db& db, std::string_view key) {
  auto lock = db::lock_db(db);
  auto statement = TRY(lock->prepare_cached("DELETE FROM settings WHERE key = ?1"));
  TRY(statement.bind_all(key));
  TRY(statement.run());
  return {};
}

}  // namespace vorlik::settings
