/*
 * Keeps settings as JSON text in the database: writers serialise each value before handing it to
 * the db layer, and get_setting parses what comes back, so callers deal in JSON values and
 * failures travel as Result errors.
 */
#include "settings/settings_store.hpp"

#include "core/json_read.hpp"
#include "db/repos/settings.hpp"

namespace vorlik::settings {

Result<std::optional<json>> get_setting(db::Db& db, std::string_view key) {
  const auto text = TRY(db::get_setting_text(db, key));
  if (!text) return std::nullopt;
  auto value = parse_json(*text);
  if (!value) return std::unexpected(json_error_to_app_error(value.error()));
  return std::move(*value);
}

Result<std::optional<std::string>> get_setting_string(db::Db& db, std::string_view key) {
  const auto value = TRY(get_setting(db, key));
  // A number or array under the key reads as none, while a failed read or unparsable text has
  // already returned as an error.
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

Result<void> upsert_setting(db::Db& db, std::string_view key, const json& value) {
  return db::upsert_setting_text(db, key, to_json_text(value));
}

Result<void> delete_setting(db::Db& db, std::string_view key) {
  return db::delete_setting_row(db, key);
}

// The comparison is made on text, so expected is serialised with the same function upsert_setting
// uses.
Result<bool> replace_setting_if(db::Db& db, std::string_view key, const json& expected,
                                const json& value) {
  return db::replace_setting_text_if(db, key, to_json_text(expected), to_json_text(value));
}

Result<bool> delete_setting_if(db::Db& db, std::string_view key, const json& expected) {
  return db::delete_setting_row_if(db, key, to_json_text(expected));
}

}  // namespace vorlik::settings
